// The setup dialog's procedure. Every change of a control goes into the
// working record of the SetupBlock at once; OK and Cancel only end the
// dialog, and ExtDeviceMode decides what is kept.
#include "ui/dmodedlg.h"

#include <cstring>
#include <string>

#include "platform/kernel/globalmem.h"
#include "platform/user/dialog.h"
#include "platform/user/messagebox.h"
#include "platform/user/window.h"
#include "platform/user/winhelp.h"
#include "settings/extdevicemode.h"
#include "settings/settingsfile.h"
#include "settings/setupfile.h"

namespace lumeric {
namespace {

using win16::HWND;

// The templates are in force from loading the driver to unloading it.
struct DialogResources {
  DialogResources() { RegisterDriverDialogs(); }
  ~DialogResources() { UnregisterDriverDialogs(); }
} dialog_resources;

// The order is tied to UpdateResolutionCombo, which picks the name at 6 - Resolution: 5 gives "200
// DPI", 1 gives "1000 DPI". OnResolution reads the leading number back, so a new name must begin
// with its number.
constexpr const char* kResolutionNames[] = {"Draft", "200 DPI", "250 DPI", "333 DPI", "500 DPI", "1000 DPI"};
constexpr int kResolutionCount = 6;

bool Checked(HWND dialog, int id) { return win16::IsDlgButtonChecked(dialog, id) != 0; }
void Check(HWND dialog, int id, bool on) { win16::CheckDlgButton(dialog, id, on ? 1 : 0); }
void Enable(HWND dialog, int id, bool on) { win16::EnableWindow(win16::GetDlgItem(dialog, id), on); }
void Limit(HWND dialog, int id, int chars) {
  win16::SendDlgItemMessage(dialog, id, win16::EM_LIMITTEXT, static_cast<win16::WPARAM>(chars), 0);
}
bool Portrait(const LASERDEVMODE& dm) { return dm.dmOrientation == win16::DMORIENT_PORTRAIT; }

// The page's horizontal and vertical sizes as the two fields show them.
int16_t Horizontal(const LASERDEVMODE& dm) { return Portrait(dm) ? dm.dmPaperWidth : dm.dmPaperLength; }
int16_t Vertical(const LASERDEVMODE& dm) { return Portrait(dm) ? dm.dmPaperLength : dm.dmPaperWidth; }

// Landscape swaps only what the fields show; the two sizes keep their places in the record. A
// stored width of 2400 and length of 1200 put 2400 in the width field in portrait and in the
// height field in landscape.
void ShowPageFields(HWND dialog, const LASERDEVMODE& dm) {
  ShowLength(dialog, IDC_WIDTH, Horizontal(dm), dm.MetricPage != 0);
  ShowLength(dialog, IDC_HEIGHT, Vertical(dm), dm.MetricPage != 0);
}

void ShowDebugControls(HWND dialog, const LASERDEVMODE& dm) {
  const bool on = dm.DebugOptions != 0;
  for (int id : {IDC_SHOW, IDC_DEBUGDRIVER, IDC_DEBUG, IDC_RASTEROPTION}) ShowControl(dialog, id, on);
  for (int id : {IDC_TAPER, IDC_INVERT}) ShowControl(dialog, id, on || dm.RubberOK);
}

// The block of the running ExtDeviceMode call, locked for one message.
class BlockAccess {
 public:
  BlockAccess() : handle_(SetupBlockHandle()), block_(static_cast<SetupBlock*>(win16::GlobalLock(handle_))) {}
  ~BlockAccess() {
    // A failed lock left nothing to release.
    if (block_) win16::GlobalUnlock(handle_);
  }
  // A copy would unlock the block a second time.
  BlockAccess(const BlockAccess&) = delete;
  BlockAccess& operator=(const BlockAccess&) = delete;
  SetupBlock* get() const { return block_; }

 private:
  // Must stay declared before block_: members are initialised in this order, and block_ is locked
  // from handle_.
  win16::HGLOBAL handle_;
  SetupBlock* block_;
};

// Takes the Taper box into the record. InvertColor and TMirror follow it only when its state
// changes, so a later choice of the user for either one survives further calls. Taper also needs
// one bit per pixel, so it switches gray scale off.
void OnTaper(HWND dialog, LASERDEVMODE& dm) {
  const bool t = Checked(dialog, IDC_TAPER);
  if (t != (dm.Taper != 0)) {
    dm.Taper = dm.InvertColor = dm.TMirror = t;
    Check(dialog, IDC_INVERT, t);
    Check(dialog, IDC_MIRROR, t);
  }
  if (t && dm.PixelBits != 1) {
    dm.PixelBits = 1;
    Check(dialog, IDC_GRAYSCALE, false);
  }
}

// After the rotor changed, the page width is brought back into the travel.
void RotaryTail(HWND dialog, LASERDEVMODE& dm, bool changed) {
  // In landscape the paper width stands in the height field, so the orientation decides which
  // field is refreshed.
  if (changed && SetPageWidth(dm, dm.dmPaperWidth, -1))
    ShowLength(dialog, Portrait(dm) ? IDC_WIDTH : IDC_HEIGHT, dm.dmPaperWidth, dm.MetricPage != 0);
  UpdateResolutionCombo(dialog, dm);
}

// Runs for each notification of the field, not just on leaving it, so that the word tested below
// works as soon as its last letter is typed. The size itself is stored only when the field loses
// the focus.
void OnWidth(HWND dialog, LASERDEVMODE& dm, win16::WORD code) {
  const bool metric = dm.MetricPage != 0;
  const int16_t v = ReadLength(dialog, IDC_WIDTH, Horizontal(dm), metric);
  char text[10];
  win16::GetDlgItemText(dialog, IDC_WIDTH, text, sizeof text);
  // The word switches the debug controls on. The length goes back into the field before the
  // message is sent, because the IDC_DEBUG case moves the focus: a resulting EN_KILLFOCUS then
  // finds a number here and not the word again.
  if (std::strcmp(text, "kelp") == 0) {
    Check(dialog, IDC_DEBUG, true);
    ShowLength(dialog, IDC_WIDTH, v, metric);
    win16::SendMessage(dialog, WM_SETUPCOMMAND, IDC_DEBUG, 0);
    dm.DebugOptions = 1;
  }
  // Stops half-typed sizes from reaching the record: 12 passes through 1 on its way.
  if (code != win16::EN_KILLFOCUS) return;
  if (Portrait(dm)) {
    SetPageWidth(dm, v, -1);
  } else {
    SetPageLength(dm, v, -1);
  }
  // Shown from the record and not from v, so the field displays the size that was really stored.
  ShowLength(dialog, IDC_WIDTH, Horizontal(dm), metric);
  UpdateResolutionCombo(dialog, dm);
}

void OnHeight(HWND dialog, LASERDEVMODE& dm) {
  const bool metric = dm.MetricPage != 0;
  const int16_t v = ReadLength(dialog, IDC_HEIGHT, Vertical(dm), metric);
  if (Portrait(dm)) {
    SetPageLength(dm, v, -1);
  } else {
    SetPageWidth(dm, v, -1);
  }
  ShowLength(dialog, IDC_HEIGHT, Vertical(dm), metric);
  UpdateResolutionCombo(dialog, dm);
}

// Turns the chosen name into a divisor of 1000: "333 DPI" gives 1000 / 333 = 3 and "1000 DPI"
// gives 1. "Draft" has no digits and parses as 0, which must be caught before the division.
void OnResolution(HWND dialog, LASERDEVMODE& dm) {
  char text[10];
  win16::GetDlgItemText(dialog, IDC_RESOLUTION, text, sizeof text);
  const char* cursor = text;
  const int16_t n = ParseNumber(cursor);
  if (n != 0) {
    dm.Resolution = dm.ScanResolution = static_cast<uint8_t>(1000 / n);
  } else {
    dm.Resolution = kResolutionDraft;
    // The same scan step as "250 DPI", 1000 / 250 = 4.
    dm.ScanResolution = 4;
  }
  if (ForceLargePageResolution(dm)) UpdateResolutionCombo(dialog, dm);
}

// The field shows a diameter, but the record keeps the circumference. A value below 192 or above
// MinorSteps is dropped for the stored one, and the field is then rewritten, so a refused entry
// vanishes. In that case changed is false and the page width is left alone.
void OnDiameter(HWND dialog, LASERDEVMODE& dm) {
  uint32_t circ = ReadCircumference(dialog, dm.MetricPage != 0);
  if (circ < 192 || circ > dm.MinorSteps) circ = dm.RotorCircumference;
  const bool changed = circ != dm.RotorCircumference;
  dm.RotorCircumference = static_cast<uint16_t>(circ);
  ShowDiameter(dialog, dm.RotorCircumference, dm.MetricPage != 0);
  RotaryTail(dialog, dm, changed);
}

win16::BOOL Close(HWND dialog, LASERDEVMODE& dm, int16_t result) {
  // The field being left stores its text before the dialog ends.
  win16::SetFocus(win16::GetDlgItem(dialog, win16::IDOK));
  // HelpOpened is part of the record, so it is cleared before the dialog ends and ExtDeviceMode
  // decides what to keep.
  if (dm.HelpOpened) win16::WinHelp(dialog, kHelpFile, win16::HELP_QUIT, 0);
  dm.HelpOpened = 0;
  win16::EndDialog(dialog, result);
  return win16::TRUE;
}

// Carries out one control or menu command on the working record. Text fields other than the width
// act only on EN_KILLFOCUS, so a WM_SETUPCOMMAND sent with lParam 0, which gives code 0, does
// nothing for them.
void OnCommand(HWND dialog, SetupBlock& block, int id, win16::WORD code) {
  LASERDEVMODE& dm = block.dm;
  const bool leaving = code == win16::EN_KILLFOCUS;
  switch (id) {
    case IDC_MIRROR: dm.TMirror = Checked(dialog, id); break;
    case IDC_DEBUGDRIVER: dm.DebugDriver = Checked(dialog, id); break;
    case IDC_DEBUG:
      dm.DebugOptions = Checked(dialog, id);
      ShowDebugControls(dialog, dm);
      win16::SetFocus(dialog);
      break;
    case IDC_BWRASTER:
      // Only a real change refills the pen list, since that also disables the pen editors.
      if (Checked(dialog, id) != (dm.DmCompatible != 0)) {
        dm.DmCompatible = Checked(dialog, id);
        FillPenList(dialog, dm);
        EnablePenEditors(dialog, false, false);
      }
      break;
    case IDC_EXHAUST: dm.Exhaust = Checked(dialog, id); break;
    case IDC_INVERT: dm.InvertColor = Checked(dialog, id); break;
    case IDC_SOFTWARECONTROLS:
      dm.SoftwareControls = Checked(dialog, id);
      EnableControlSwitches(dialog, dm);
      FillPenList(dialog, dm);
      EnablePenEditors(dialog, false, false);
      break;
    case IDC_METRIC: ShowUnits(dialog, dm, Checked(dialog, id)); break;
    case IDC_RASTEROPTION: dm.SlewScan = Checked(dialog, id); break;
    case IDC_CORELBITMAPS: dm.Technology = Checked(dialog, id) ? 2 : 0; break;
    case IDC_GRAYSCALE:
      dm.PixelBits = Checked(dialog, id) ? 8 : 1;
      // Gray scale and Taper exclude each other. The Taper box is cleared first because OnTaper
      // reads it; if Taper was on, InvertColor and TMirror go off with it. PixelBits stays 8, as
      // OnTaper forces 1 only while its box is checked.
      if (Checked(dialog, id)) {
        Check(dialog, IDC_TAPER, false);
        OnTaper(dialog, dm);
      }
      break;
    case IDC_TAPER: OnTaper(dialog, dm); break;
    case IDM_ABOUT: {
      const win16::WindowState* w = win16::GetWindowState(dialog);
      // ABOUTFN finds the block through SetupBlockHandle, so nothing has to be passed to it.
      win16::DialogBox(w ? w->instance : 0, win16::MAKEINTRESOURCE(kAboutDialogTemplate), dialog, ABOUTFN);
      break;
    }
    case IDM_HELP:
      dm.HelpOpened = 1;
      win16::WinHelp(dialog, kHelpFile, win16::HELP_CONTENTS, 0);
      break;
    case IDM_RELOADINI: {
      ShowWaitCursor(true);
      // The copy always ends in a NUL, even when the name fills its array; the last character is
      // then lost.
      char name[sizeof dm.dmDeviceName];
      std::memcpy(name, dm.dmDeviceName, sizeof name);
      name[sizeof name - 1] = '\0';
      // Without an extra file the record is rebuilt from the defaults and "Lumeric.ini", so
      // changes made in the dialog so far are dropped.
      LoadSettings(dm, name, nullptr);
      FillControls(dialog, dm);
      ShowWaitCursor(false);
      break;
    }
    case IDM_LOADSETUP:
      // After a cancelled dialog or a refused file the record is as before, and the controls need
      // no refill.
      if (LoadSetupFile(dialog, dm)) FillControls(dialog, dm);
      break;
    case IDM_SAVESETUP: SaveSetupFile(dialog, dm); break;
    case IDC_PORTRAIT:
    case IDC_LANDSCAPE: {
      // The group is given as first and last id, so IDC_LANDSCAPE has to be the lower of the two.
      win16::CheckRadioButton(dialog, IDC_LANDSCAPE, IDC_PORTRAIT, id);
      const int16_t orientation = id == IDC_PORTRAIT ? win16::DMORIENT_PORTRAIT : win16::DMORIENT_LANDSCAPE;
      // The fields are rewritten from a copy holding the new orientation, and dm itself changes
      // only afterwards.
      LASERDEVMODE shown = dm;
      shown.dmOrientation = orientation;
      ShowPageFields(dialog, shown);
      dm.dmOrientation = orientation;
      break;
    }
    case IDC_WIDTH: OnWidth(dialog, dm, code); break;
    case IDC_HEIGHT:
      if (leaving) OnHeight(dialog, dm);
      break;
    case IDC_RESOLUTION: OnResolution(dialog, dm); break;
    case IDC_ROTARY: {
      const bool r = Checked(dialog, id);
      const bool changed = r != (dm.Rotary != 0);
      dm.Rotary = r;
      ShowRotary(dialog, dm, r);
      RotaryTail(dialog, dm, changed);
      break;
    }
    case IDC_DIAMETER:
      if (leaving) OnDiameter(dialog, dm);
      break;
    case IDC_ADVANCED:
    case IDC_OVERRIDE: OnAdvancedOverride(dialog, dm); break;
    case IDC_PENLIST:
      if (code == win16::LBN_SELCHANGE) OnPenSelection(dialog, dm);
      break;
    case IDC_POWER:
      if (leaving) OnPowerField(dialog);
      break;
    case IDC_SPEED:
      if (leaving) OnSpeedField(dialog, dm);
      break;
    case IDC_PPI:
      if (leaving) OnPpiField(dialog);
      break;
    case IDC_SET: OnSet(dialog, dm); break;
    default: break;  // "Show" among them: nothing to do
  }
}

}  // namespace

// Enabling goes along with showing: a hidden control left enabled could still be reached through
// its mnemonic.
void ShowControl(HWND dialog, int id, bool on) {
  const HWND control = win16::GetDlgItem(dialog, id);
  win16::EnableWindow(control, on);
  win16::ShowWindow(control, on ? win16::SW_SHOW : win16::SW_HIDE);
}

void EnableControlSwitches(HWND dialog, const LASERDEVMODE& dm) {
  for (int id : {IDC_EXHAUST, IDC_GAS, IDC_AUX}) Enable(dialog, id, dm.SoftwareControls != 0);
}

void UpdateResolutionCombo(HWND dialog, const LASERDEVMODE& dm) {
  // Records that passed validation hold 1..5 or Draft; 0 is taken as Draft
  // too rather than reading past the names.
  const int index = (dm.Resolution > 5 || dm.Resolution == 0) ? 0 : 6 - dm.Resolution;
  // The search starts after the given item, wraps round and matches beginnings. No name begins
  // another, so the right one is found wherever it starts.
  win16::SendDlgItemMessage(dialog, IDC_RESOLUTION, win16::CB_SELECTSTRING, static_cast<win16::WPARAM>(index),
                            reinterpret_cast<win16::LPARAM>(kResolutionNames[index]));
}

void ShowUnits(HWND dialog, LASERDEVMODE& dm, bool metric) {
  // Set first, because ShowPageFields takes the unit from the record. The stored sizes do not
  // change, only their display.
  dm.MetricPage = metric;
  Limit(dialog, IDC_WIDTH, metric ? 5 : 6);
  Limit(dialog, IDC_HEIGHT, metric ? 5 : 6);
  for (int id : {IDC_WIDTHUNITS, IDC_HEIGHTUNITS, IDC_DIAMETERUNITS})
    win16::SetDlgItemText(dialog, id, metric ? "cm" : "inches");
  ShowPageFields(dialog, dm);
  // With Rotary off the diameter field stays blank, as ShowRotary left it.
  if (dm.Rotary) ShowDiameter(dialog, dm.RotorCircumference, metric);
}

// Switching off empties the field but leaves RotorCircumference in the record, so switching on
// again brings the last diameter back.
void ShowRotary(HWND dialog, LASERDEVMODE& dm, bool on) {
  Check(dialog, IDC_ROTARY, on);
  Limit(dialog, IDC_DIAMETER, 5);
  for (int id : {IDC_DIAMETERLABEL, IDC_DIAMETER, IDC_DIAMETERUNITS}) Enable(dialog, id, on);
  if (on) {
    ShowDiameter(dialog, dm.RotorCircumference, dm.MetricPage != 0);
  } else {
    win16::SetDlgItemText(dialog, IDC_DIAMETER, "");
  }
}

// Brings all the controls in line with the record, when the dialog opens and again after a reload
// or a loaded setup. It must therefore work on controls that are already filled.
void FillControls(HWND dialog, LASERDEVMODE& dm) {
  ShowWaitCursor(true);
  Check(dialog, IDC_DEBUGDRIVER, dm.DebugDriver);
  Check(dialog, IDC_DEBUG, dm.DebugOptions);
  ShowDebugControls(dialog, dm);
  win16::CheckRadioButton(dialog, IDC_LANDSCAPE, IDC_PORTRAIT, Portrait(dm) ? IDC_PORTRAIT : IDC_LANDSCAPE);
  ShowRotary(dialog, dm, dm.Rotary != 0);
  ShowUnits(dialog, dm, dm.MetricPage != 0);

  ShowControl(dialog, IDC_RESOLUTION, true);
  win16::SetDlgItemText(dialog, IDC_RESOLUTIONGROUP, "R&esolution");
  // Emptied first, or a second run would add the six names again. The selection has to wait until
  // the names are in.
  win16::SendDlgItemMessage(dialog, IDC_RESOLUTION, win16::CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < kResolutionCount; ++i)
    win16::SendDlgItemMessage(dialog, IDC_RESOLUTION, win16::CB_INSERTSTRING, static_cast<win16::WPARAM>(i),
                              reinterpret_cast<win16::LPARAM>(kResolutionNames[i]));
  UpdateResolutionCombo(dialog, dm);

  EnablePenEditors(dialog, false, false);
  EnableControlSwitches(dialog, dm);

  // Each range is set before its position, because a scroll bar keeps its position within the
  // current range. SpeedMax may differ after a setup was loaded, so the range is set on each run.
  win16::SetScrollRange(win16::GetDlgItem(dialog, IDC_SPEEDBAR), win16::SB_CTL, dm.MinPenSpeed, dm.SpeedMax, 0);
  SetInvertedScrollPos(win16::GetDlgItem(dialog, IDC_SPEEDBAR), 1, false);
  win16::SetScrollRange(win16::GetDlgItem(dialog, IDC_POWERBAR), win16::SB_CTL, 0, 100, 0);
  SetInvertedScrollPos(win16::GetDlgItem(dialog, IDC_POWERBAR), 1, false);
  win16::SetScrollRange(win16::GetDlgItem(dialog, IDC_PPIBAR), win16::SB_CTL, 0, 1000, 0);
  SetInvertedScrollPos(win16::GetDlgItem(dialog, IDC_PPIBAR), 0, false);

  FillPenList(dialog, dm);

  // Setting a box this way sends no click, so OnCommand does not run and the record is not altered
  // by these lines.
  Check(dialog, IDC_ADVANCED, dm.Advanced);
  Check(dialog, IDC_BWRASTER, dm.DmCompatible);
  Check(dialog, IDC_EXHAUST, dm.Exhaust);
  Check(dialog, IDC_GRAYSCALE, dm.PixelBits != 1);
  Check(dialog, IDC_INVERT, dm.InvertColor);
  Check(dialog, IDC_METRIC, dm.MetricPage);
  Check(dialog, IDC_MIRROR, dm.TMirror);
  Check(dialog, IDC_OVERRIDE, dm.Override);
  Check(dialog, IDC_RASTEROPTION, dm.SlewScan);
  Check(dialog, IDC_SOFTWARECONTROLS, dm.SoftwareControls);
  Check(dialog, IDC_TAPER, dm.Taper);
  Check(dialog, IDC_CORELBITMAPS, dm.Technology == 2);

  // Sent only after Advanced and Override are both checked from the record, since one handler
  // serves the two boxes.
  win16::SendMessage(dialog, WM_SETUPCOMMAND, IDC_OVERRIDE, 0);
  Limit(dialog, IDC_SPEED, 3);
  Limit(dialog, IDC_POWER, 3);
  // On opening and on reload the caller has already put up the hourglass: the depth falls from 2
  // to 1 here and it stays.
  ShowWaitCursor(false);
}

}  // namespace lumeric

using namespace lumeric;

// Locks the block anew for each message. Messages sent while one is being handled, such as
// WM_SETUPCOMMAND, enter here again and take their own lock, which BlockAccess releases on every
// way out.
LUMERIC_ENTRY win16::BOOL DIALOGFN(win16::HWND dialog, win16::UINT message, win16::WPARAM wParam,
                                   win16::LPARAM lParam) {
  BlockAccess access;
  SetupBlock* block = access.get();
  if (!block) {
    win16::EndDialog(dialog, -5);
    return win16::TRUE;
  }
  LASERDEVMODE& dm = block->dm;
  switch (message) {
    case win16::WM_DRAWITEM:
      return DrawSwatch(lParam);
    case win16::WM_INITDIALOG: {
      ShowWaitCursor(true);
      CenterDialog(dialog);
      std::string caption(dm.dmDeviceName, strnlen(dm.dmDeviceName, sizeof dm.dmDeviceName));
      caption += " on ";
      caption += std::string(block->port, strnlen(block->port, sizeof block->port));
      if (block->mode & win16::DM_UPDATE) caption += "  *";
      // Cuts the caption to 63 characters without padding shorter ones; a long name can push the
      // port or the asterisk off the end.
      caption.resize(std::min<size_t>(caption.size(), 63));
      win16::SetWindowText(dialog, caption.c_str());
      FillControls(dialog, dm);
      ShowWaitCursor(false);
      win16::SetFocus(dialog);
      // FALSE keeps the dialog manager from moving the focus that was just set.
      return win16::FALSE;
    }
    case win16::WM_COMMAND:
    case WM_SETUPCOMMAND: {
      // wParam is the bare id here; the notification code comes in the high word of lParam.
      const int id = static_cast<int>(wParam);
      if (id == win16::IDOK || id == win16::IDCANCEL) return Close(dialog, dm, static_cast<int16_t>(id));
      OnCommand(dialog, *block, id, win16::HIWORD(static_cast<win16::DWORD>(lParam)));
      return win16::FALSE;
    }
    case win16::WM_SYSCOMMAND:
      // Closing from the system menu takes the same way as Cancel, so the field being left and the
      // help window are dealt with too.
      if ((wParam & 0xFFF0) == win16::SC_CLOSE) return Close(dialog, dm, win16::IDCANCEL);
      return win16::FALSE;
    case win16::WM_VSCROLL:
      return OnPenScroll(dialog, dm, wParam, lParam);
    default:
      return win16::FALSE;
  }
}
