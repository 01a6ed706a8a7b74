#include "settings/extdevicemode.h"

#include <cstddef>
#include <cstring>
#include <strings.h>

#include "platform/gdi/environment.h"
#include "platform/kernel/globalmem.h"
#include "platform/user/dialog.h"
#include "platform/user/message.h"
#include "platform/user/messagebox.h"
#include "settings/settingsfile.h"
#include "ui/dmodedlg.h"

namespace lumeric {

int16_t ExtDeviceModeBusy = -1;

namespace {

// Set just around DialogBox. The EXTDEVICEMODE call that allocated the block also frees it, and
// the busy guard admits one prompting call at a time, so a single variable is enough.
win16::HGLOBAL published_block = 0;

// At most max_chars characters and the NUL; a null source gives "".
void CopyName(char* dst, const char* src, size_t max_chars) {
  size_t n = 0;
  if (src)
    while (n < max_chars && src[n]) ++n;
  // dst needs max_chars + 1 bytes; the callers pass 30 for 32-byte fields. With a null source n is
  // 0 and memcpy is not reached.
  if (n) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// Case-insensitive, reading no further than the record's 32 bytes.
bool SameDeviceName(const char (&stored)[32], const char* device) {
  const char* name = device ? device : "";
  // A stored name may fill all 32 bytes without a NUL, hence strnlen. Testing the lengths first
  // keeps a mere prefix from matching; a null device matches an empty stored name.
  const size_t n = strnlen(stored, sizeof stored);
  return strlen(name) == n && strncasecmp(stored, name, n) == 0;
}


}  // namespace

win16::HGLOBAL SetupBlockHandle() { return published_block; }


}  // namespace lumeric

using namespace lumeric;

LUMERIC_ENTRY int16_t EXTDEVICEMODE(win16::HWND hwnd, win16::HINSTANCE instance, win16::DEVMODE* out,
                                    const char* device, const char* port, const win16::DEVMODE* in,
                                    const char* profile, win16::UINT mode) {
  if (mode == 0) return static_cast<int16_t>(sizeof(LASERDEVMODE));

  // One prompting or updating call at a time: the dialog's message loop lets
  // other programs call in while it is open.
  const bool guarded = (mode & (win16::DM_UPDATE | win16::DM_PROMPT)) != 0;
  if (guarded) {
    // The first caller moves the counter from -1 to 0. A second one sees 1, takes its own
    // increment back and leaves. A call without DM_UPDATE or DM_PROMPT, such as a plain DM_COPY,
    // bypasses the counter and goes through while a dialog is open.
    if (++ExtDeviceModeBusy != 0) {
      --ExtDeviceModeBusy;
      return -1;
    }
  }
  auto release = [&] {
    if (guarded) --ExtDeviceModeBusy;
  };

  const win16::HGLOBAL handle = win16::GlobalAlloc(win16::GMEM_MOVEABLE, sizeof(SetupBlock));
  if (!handle) {
    release();
    return -5;
  }
  auto* block = static_cast<SetupBlock*>(win16::GlobalLock(handle));
  if (!block) {
    win16::GlobalFree(handle);
    release();
    return -5;
  }
  std::memset(block, 0, sizeof *block);
  block->mode = static_cast<win16::WORD>(mode);
  CopyName(block->port, port, 30);
  CopyName(block->dm.dmDeviceName, device, 30);

  // The environment holds the current record unless a profile asks for a
  // fresh read, or what is stored is not ours for this device.
  bool stored = false;
  if (!profile) {
    // GetEnvironment writes over the name copied above, so the comparison sees the name the record
    // was stored under.
    stored = win16::GetEnvironment(kEnvironmentPort, &block->dm, sizeof block->dm) != 0 &&
             block->dm.Signature == kLaserSignature && SameDeviceName(block->dm.dmDeviceName, device);
  }
  if (!stored) {
    LoadSettings(block->dm, device, profile);
    // A freshly loaded record becomes the current one even without DM_UPDATE, also when a profile
    // contributed to it.
    win16::SetEnvironment(kEnvironmentPort, &block->dm, sizeof block->dm);
  }

  bool changed = false;
  if ((mode & win16::DM_MODIFY) && in) {
    MergeInputDevMode(block->dm, *in);
    changed = true;
  }

  int16_t result = win16::IDOK;
  if (mode & win16::DM_PROMPT) {
    // The dialog edits the record in place; a dialog that does not end with
    // OK must leave it as it found it, or a cancelled edit would be copied
    // out and, after a merge, stored.
    const LASERDEVMODE before = block->dm;
    // The dialog procedures take their own locks. The block may move while it is unlocked, so the
    // pointer must not be used again until GlobalLock has returned a new one.
    win16::GlobalUnlock(handle);
    published_block = handle;
    result = win16::DialogBox(instance, win16::MAKEINTRESOURCE(kSetupDialogId), hwnd, DIALOGFN);
    published_block = 0;
    block = static_cast<SetupBlock*>(win16::GlobalLock(handle));
    if (!block) {
      win16::GlobalFree(handle);
      release();
      return -5;
    }
    if (result == win16::IDOK) {
      changed = true;
    } else {
      // After a merge, changed is already true, so with DM_UPDATE a cancelled dialog still stores
      // the merged input; just the dialog's edits are dropped.
      block->dm = before;
    }
  }

  // Writes 334 bytes, more than the 148 of the public type, so the caller's buffer must have the
  // size that mode 0 answers.
  if ((mode & win16::DM_COPY) && out) std::memcpy(out, &block->dm, sizeof block->dm);

  if (changed && (mode & win16::DM_UPDATE)) {
    // Environment and file are written before the broadcast so that a receiver can already find
    // the new record. The guard is still held, so a prompting or updating call made in reply gets
    // -1.
    win16::SetEnvironment(kEnvironmentPort, &block->dm, sizeof block->dm);
    SaveSettings(block->dm, profile);
    win16::SendMessage(win16::HWND_BROADCAST, win16::WM_DEVMODECHANGE, 0, reinterpret_cast<win16::LPARAM>(device));
  }

  win16::GlobalUnlock(handle);
  win16::GlobalFree(handle);
  release();
  return result;
}
LUMERIC_PLT_ALIAS(int16_t, EXTDEVICEMODE,
                  (win16::HWND, win16::HINSTANCE, win16::DEVMODE*, const char*, const char*, const win16::DEVMODE*,
                   const char*, win16::UINT))

LUMERIC_ENTRY int16_t DEVICEMODE(win16::HWND hwnd, win16::HINSTANCE instance, const char* device, const char* port) {
  const int16_t r =
      EXTDEVICEMODE(hwnd, instance, nullptr, device, port, nullptr, nullptr, win16::DM_PROMPT | win16::DM_UPDATE);
  // Busy (-1) and no memory (-5) become 0 here, just like a cancelled dialog.
  return r == win16::IDOK ? 1 : 0;
}
LUMERIC_PLT_ALIAS(int16_t, DEVICEMODE, (win16::HWND, win16::HINSTANCE, const char*, const char*))
