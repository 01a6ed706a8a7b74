/*
 * Runs the file dialogs for saving and loading an engraving setup and hands the chosen name to the
 * settings writer or reader. Both operations first refill one shared OPENFILENAME record, whose
 * name and custom filter buffers sit in a static and survive between calls. Saving writes the
 * caller's record as it stands. Loading first checks that the file has keys in its section, and
 * until that passes the caller's record is untouched.
 */
#include "settings/setupfile.h"

#include <cstring>

#include "platform/kernel/profile.h"
#include "platform/user/messagebox.h"
#include "settings/settingsfile.h"

namespace lumeric {
namespace {

constexpr char kFilter[] = "Setup files (*.las)\0*.las\0";  // the literal adds the second NUL
// An empty description, then the pattern; the zeroed rest of customFilter supplies the second NUL
// that ends the list.
constexpr char kInitialCustomFilter[] = "\0*.kvr";

SetupFileDialogData MakeDialogData() {
  SetupFileDialogData d;
  std::memset(&d, 0, sizeof d);
  std::memcpy(d.customFilter, kInitialCustomFilter, sizeof kInitialCustomFilter);
  return d;
}

void FillRecord(win16::HWND owner, bool save) {
  SetupFileDialogData& d = SetupFileDialog();
  win16::OPENFILENAME& ofn = d.ofn;
  std::memset(&ofn, 0, sizeof ofn);
  ofn.lStructSize = win16::kOpenFileNameSize;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = kFilter;
  ofn.lpstrCustomFilter = d.customFilter;
  ofn.nMaxCustFilter = sizeof d.customFilter;
  ofn.nFilterIndex = 0;  // opens on the custom pattern
  ofn.lpstrFile = d.file;
  ofn.nMaxFile = sizeof d.file - 1;
  ofn.lpstrFileTitle = d.fileTitle;
  ofn.nMaxFileTitle = sizeof d.fileTitle;
  ofn.lpstrInitialDir = nullptr;
  if (save) {
    ofn.lpstrTitle = "Save Engraving Setup";
    ofn.Flags = win16::OFN_OVERWRITEPROMPT | win16::OFN_HIDEREADONLY | win16::OFN_PATHMUSTEXIST;
  } else {
    ofn.lpstrTitle = "Load Engraving Setup";
    ofn.Flags = win16::OFN_HIDEREADONLY | win16::OFN_PATHMUSTEXIST | win16::OFN_FILEMUSTEXIST;
  }
  ofn.lpstrDefExt = "las";
}

}  // namespace

SetupFileDialogData& SetupFileDialog() {
  static SetupFileDialogData data = MakeDialogData();
  return data;
}

int16_t CheckSetupFile(win16::HWND owner, const char* file) {
  char names[80];
  names[0] = '\0';
  // A null key name asks for the names of the section's keys, so a positive length proves that one
  // is there. A list cut to the 80 bytes still answers that.
  if (file && win16::GetPrivateProfileString(kSettingsSection, nullptr, "", names, sizeof names, file) > 0) return 0;
  win16::MessageBox(owner, kInvalidSetupFile, kSetupCaption, win16::MB_OK | win16::MB_ICONSTOP);
  return 1;
}

bool SaveSetupFile(win16::HWND owner, const LASERDEVMODE& dm) {
  FillRecord(owner, true);
  if (!win16::GetSaveFileName(&SetupFileDialog().ofn)) return false;
  SaveSettings(dm, SetupFileDialog().file);
  return true;
}

bool LoadSetupFile(win16::HWND owner, LASERDEVMODE& dm) {
  FillRecord(owner, false);
  if (!win16::GetOpenFileName(&SetupFileDialog().ofn)) return false;
  if (CheckSetupFile(owner, SetupFileDialog().file) != 0) return false;
  // The record keeps its own device name; the loader copies it out first.
  LoadSettings(dm, dm.dmDeviceName, SetupFileDialog().file);
  return true;
}

}  // namespace lumeric
