// The About box: the device name, the driver's version and the maker's lines,
// or a reseller's where the OEM lines pass their integrity test.
#include <cstring>
#include <string>

#include "platform/kernel/globalmem.h"
#include "platform/user/dialog.h"
#include "platform/user/messagebox.h"
#include "platform/user/window.h"
#include "settings/extdevicemode.h"
#include "settings/settingsfile.h"
#include "ui/dmodedlg.h"
#include "ui/oemlines.h"

using namespace lumeric;

// Locks the setup block for each message and unlocks it at the one exit at the end, so a case must
// break, with its answer in result, rather than return.
LUMERIC_ENTRY win16::BOOL ABOUTFN(win16::HWND dialog, win16::UINT message, win16::WPARAM wParam,
                                  win16::LPARAM lParam) {
  const win16::HGLOBAL handle = SetupBlockHandle();
  auto* block = static_cast<SetupBlock*>(win16::GlobalLock(handle));
  if (!block) {
    win16::EndDialog(dialog, -5);
    return win16::TRUE;
  }
  win16::BOOL result = win16::FALSE;
  switch (message) {
    case win16::WM_INITDIALOG: {
      CenterDialog(dialog);
      // The name may fill its array without a NUL, so the array size bounds the search for its
      // end.
      const std::string device(block->dm.dmDeviceName, strnlen(block->dm.dmDeviceName, sizeof block->dm.dmDeviceName));
      win16::SetDlgItemText(dialog, IDC_ABOUTDEVICE, (device + " Driver").c_str());
      win16::SetDlgItemText(dialog, IDC_ABOUTVERSION, (std::string("Version ") + kSettingsVersion).c_str());
      const OemLines oem = ReadOemLines();
      // An empty line leaves the template's own text in place.
      if (!oem.company.empty()) win16::SetDlgItemText(dialog, IDC_ABOUTCOMPANY, oem.company.c_str());
      if (!oem.city.empty()) win16::SetDlgItemText(dialog, IDC_ABOUTCITY, oem.city.c_str());
      // The focus is set here, and result stays FALSE so that the dialog manager does not move it
      // to the first control.
      win16::SetFocus(dialog);
      break;
    }
    case win16::WM_COMMAND:
      if (wParam == static_cast<win16::WPARAM>(win16::IDOK)) {
        win16::EndDialog(dialog, 1);
        result = win16::TRUE;
      }
      break;
    case win16::WM_SYSCOMMAND:
      // The system uses the low four bits itself: 0xF063 masks to 0xF060, SC_CLOSE.
      if ((wParam & 0xFFF0) == win16::SC_CLOSE) {
        win16::EndDialog(dialog, 1);
        result = win16::TRUE;
      }
      break;
    default:
      break;
  }
  win16::GlobalUnlock(handle);
  return result;
}
