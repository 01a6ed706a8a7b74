// Setup files ("*.las"): whole engraving setups in the settings file's form,
// saved and loaded from the setup dialog's File menu.
#pragma once

#include <cstdint>

#include "platform/commdlg/commdlg.h"
#include "platform/win16/types.h"
#include "settings/laserdevmode.h"

namespace lumeric {

inline constexpr char kInvalidSetupFile[] = "Invalid setup file";
inline constexpr char kSetupCaption[] = "Engraver Setup";

// The file dialogs' record and buffers live as long as the driver, so each
// use reopens on the last file name and custom pattern.
struct SetupFileDialogData {
  win16::OPENFILENAME ofn;
  char file[256];
  char fileTitle[60];
  char customFilter[60];
};
SetupFileDialogData& SetupFileDialog();

// 0 when file holds a [Lumeric] section with at least one key, else 1 after
// telling the user so.
int16_t CheckSetupFile(win16::HWND owner, const char* file);

// The File menu's "Save setup file...": asks for a name, then writes the
// record there. Answers whether a file was written to.
bool SaveSetupFile(win16::HWND owner, const LASERDEVMODE& dm);

// The File menu's "Load setup file...": asks for a file and, when it is a
// setup file, rebuilds dm from the defaults, "Lumeric.ini" and the file,
// keeping dm's device name. Answers whether dm was reloaded.
bool LoadSetupFile(win16::HWND owner, LASERDEVMODE& dm);

}  // namespace lumeric
