// Runs the setup dialog through ExtDeviceMode with a script standing in for
// the user, the way a front end drives it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/gdi/environment.h"
#include "platform/kernel/globalmem.h"
#include "platform/user/dialog.h"
#include "platform/user/messagebox.h"
#include "platform/user/window.h"
#include "settings/extdevicemode.h"
#include "support/temp_home.h"
#include "ui/dmodedlg.h"

namespace lumeric::test {

class SetupDialogTest : public ::testing::Test {
 protected:
  using Script = std::function<void(win16::HWND)>;

  void SetUp() override { win16::SetEnvironment(kEnvironmentPort, nullptr, 0); }
  void TearDown() override {
    win16::SetModalLoop({});
    win16::SetEnvironment(kEnvironmentPort, nullptr, 0);
    EXPECT_EQ(ExtDeviceModeBusy, -1);
  }

  // The setup dialog runs script; the About box, when opened, about. A
  // script that does not close its dialog leaves it by the system menu.
  int16_t Prompt(Script script, LASERDEVMODE* out = nullptr,
                 win16::UINT mode = win16::DM_PROMPT | win16::DM_COPY, const char* port = "LPT1:") {
    win16::SetModalLoop([&](win16::HWND d) {
      const win16::WindowState* w = win16::GetWindowState(d);
      ASSERT_NE(w, nullptr);
      if (w->dialogTemplate->id == kSetupDialogTemplate) {
        if (script) script(d);
      } else if (about) {
        about(d);
      }
    });
    return ExtDeviceMode(0, 0, out, "Lumeric", port, nullptr, nullptr, mode);
  }

  // The record the dialog is editing, while it runs.
  static LASERDEVMODE& Working() {
    auto* block = static_cast<SetupBlock*>(win16::GlobalLock(SetupBlockHandle()));
    EXPECT_NE(block, nullptr);
    win16::GlobalUnlock(SetupBlockHandle());  // movable in name only: the pointer stays good
    return block->dm;
  }

  static std::string Text(win16::HWND d, int id) {
    const win16::WindowState* w = win16::GetWindowState(win16::GetDlgItem(d, id));
    return w ? w->text : "<no control>";
  }
  static bool Checked(win16::HWND d, int id) { return win16::IsDlgButtonChecked(d, id) != 0; }
  static bool Visible(win16::HWND d, int id) { return win16::IsWindowVisible(win16::GetDlgItem(d, id)) != 0; }
  static bool Enabled(win16::HWND d, int id) { return win16::IsWindowEnabled(win16::GetDlgItem(d, id)) != 0; }
  static std::string Line(win16::HWND d, int i) {
    const win16::WindowState* w = win16::GetWindowState(win16::GetDlgItem(d, IDC_PENLIST));
    return w && i < static_cast<int>(w->lines.size()) ? w->lines[i].text : "<no line>";
  }
  // Types into a field and leaves it for the dialog itself.
  static void Enter(win16::HWND d, int id, const std::string& text) {
    EXPECT_TRUE(win16::TypeText(d, id, text)) << id;
    win16::SetFocus(d);
  }

  Script about;
  TempHome home_;
};

}  // namespace lumeric::test
