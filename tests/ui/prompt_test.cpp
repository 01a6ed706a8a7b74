// ExtDeviceMode running the real setup dialog.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "platform/kernel/globalmem.h"

namespace {

using namespace lumeric;
using lumeric::test::FileExists;
using lumeric::test::ReadFile;
using lumeric::test::SetupDialogTest;
using win16::DM_COPY;
using win16::DM_MODIFY;
using win16::DM_PROMPT;
using win16::DM_UPDATE;
using win16::HWND;

class PromptTest : public SetupDialogTest {
 protected:
  void SetUp() override {
    // The base class goes first here and last in TearDown, so the listener lives only while the
    // fixture's surroundings exist.
    SetupDialogTest::SetUp();
    listener_ = win16::AddMessageListener([this](HWND, win16::UINT msg, win16::WPARAM, win16::LPARAM lp) {
      // The text is copied into a string, so nothing depends on the message's pointer once the
      // broadcast is over.
      if (msg == win16::WM_DEVMODECHANGE) broadcasts_.push_back(reinterpret_cast<const char*>(lp));
      return win16::LRESULT{0};
    });
  }
  void TearDown() override {
    // The listener captures this fixture and must be gone before the fixture is destroyed.
    win16::RemoveMessageListener(listener_);
    SetupDialogTest::TearDown();
  }
  LASERDEVMODE Stored() {
    LASERDEVMODE dm{};
    // A full record is 334 bytes. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    EXPECT_EQ(win16::GetEnvironment(kEnvironmentPort, &dm, sizeof dm), 334);
    return dm;
  }
  // The user's edits: landscape to portrait, a width, Edge Taper.
  static void Edit(HWND d) {
    win16::ClickButton(d, IDC_PORTRAIT);
    win16::TypeText(d, IDC_WIDTH, "8.5");
    win16::ClickButton(d, IDC_TAPER);
  }

  int listener_ = 0;
  std::vector<std::string> broadcasts_;
};

TEST_F(PromptTest, CancelStoresNothingAndHandsOutNothingEdited) {
  LASERDEVMODE before;
  ASSERT_EQ(ExtDeviceMode(0, 0, &before, "Lumeric", "LPT1:", nullptr, nullptr, DM_COPY), 1);
  // Cancel, Escape and the system menu are three ways out that must all end alike. The plus signs
  // turn the lambdas into plain function pointers, as the list needs one common type.
  for (auto close : {+[](HWND d) { win16::ClickButton(d, win16::IDCANCEL); },
                     +[](HWND d) { win16::PressEscape(d); },
                     +[](HWND d) { win16::SystemCommand(d, win16::SC_CLOSE); }}) {
    LASERDEVMODE out;
    EXPECT_EQ(Prompt([&](HWND d) {
                Edit(d);
                // Proves that the edit reached the working record; otherwise the comparisons below
                // would pass without testing anything.
                EXPECT_EQ(Working().Taper, 1);
                close(d);
              }, &out, DM_PROMPT | DM_UPDATE | DM_COPY),
              win16::IDCANCEL);
    // Even after a cancel the output block is filled, with the record as it was before the dialog.
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    const LASERDEVMODE stored = Stored();
    EXPECT_EQ(std::memcmp(&stored, &before, sizeof before), 0);
  }
  EXPECT_FALSE(FileExists(home_.file("Lumeric.ini")));
  EXPECT_TRUE(broadcasts_.empty());
}

TEST_F(PromptTest, CancelAfterAMergeStoresTheMergeOnly) {
  LASERDEVMODE in;
  ASSERT_EQ(ExtDeviceMode(0, 0, &in, "Lumeric", "LPT1:", nullptr, nullptr, DM_COPY), 1);
  in.PenPowers[3] = 77;
  EXPECT_EQ(ExtDeviceMode(0, 0, nullptr, "Lumeric", "LPT1:", &in, nullptr, DM_PROMPT | DM_UPDATE | DM_MODIFY),
            -1);  // no dialog can be made yet: nothing is run
  win16::SetModalLoop([](HWND d) {
    Edit(d);
    win16::ClickButton(d, win16::IDCANCEL);
  });
  EXPECT_EQ(ExtDeviceMode(0, 0, nullptr, "Lumeric", "LPT1:", &in, nullptr, DM_PROMPT | DM_UPDATE | DM_MODIFY),
            win16::IDCANCEL);
  // The caller's merge and the user's edits are kept apart: the power of 77 from the input block
  // outlives the cancel, while Edge Taper and Portrait are dropped.
  const LASERDEVMODE stored = Stored();
  EXPECT_EQ(stored.PenPowers[3], 77);
  EXPECT_EQ(stored.Taper, 0);
  EXPECT_EQ(stored.dmOrientation, win16::DMORIENT_LANDSCAPE);
}

TEST_F(PromptTest, OkStoresWritesTheFileAndBroadcasts) {
  EXPECT_EQ(Prompt([&](HWND d) {
              Edit(d);
              win16::ClickButton(d, win16::IDOK);
            }, nullptr, DM_PROMPT | DM_UPDATE),
            win16::IDOK);
  const LASERDEVMODE stored = Stored();
  EXPECT_EQ(stored.dmOrientation, win16::DMORIENT_PORTRAIT);
  // In tenths of a millimetre, like the other paper sizes.
  EXPECT_EQ(stored.dmPaperWidth, 2159);
  EXPECT_EQ(stored.Taper, 1);
  const std::string ini = ReadFile(home_.file("Lumeric.ini"));
  EXPECT_NE(ini.find("Taper=1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Orientation=1"), std::string::npos) << ini;
  EXPECT_EQ(broadcasts_, (std::vector<std::string>{"Lumeric"}));
  // DeviceMode says the same in its own words.
  win16::SetModalLoop([](HWND d) { win16::ClickButton(d, win16::IDOK); });
  // The results differ from those of ExtDeviceMode: a cancel gives 0 here and not IDCANCEL.
  EXPECT_EQ(DEVICEMODE(0, 0, "Lumeric", "LPT1:"), 1);
  win16::SetModalLoop([](HWND d) { win16::ClickButton(d, win16::IDCANCEL); });
  EXPECT_EQ(DEVICEMODE(0, 0, "Lumeric", "LPT1:"), 0);
}

TEST_F(PromptTest, ASecondPromptWhileTheDialogIsOpenIsTurnedAway) {
  int16_t nested = 0;
  LASERDEVMODE seen;
  EXPECT_EQ(Prompt([&](HWND d) {
              Edit(d);
              // Called from within the first dialog's modal loop. The other port makes no
              // difference: one open dialog blocks any further prompt, but not a plain copy.
              nested = ExtDeviceMode(0, 0, nullptr, "Lumeric", "LPT2:", nullptr, nullptr, DM_PROMPT);
              // A copy sees the record as stored before the dialog.
              EXPECT_EQ(ExtDeviceMode(0, 0, &seen, "Lumeric", "LPT2:", nullptr, nullptr, DM_COPY), 1);
              win16::ClickButton(d, win16::IDOK);
            }, nullptr, DM_PROMPT | DM_UPDATE),
            win16::IDOK);
  EXPECT_EQ(nested, -1);
  // Edge Taper was already checked in the open dialog, so a 1 here would mean that unsaved edits
  // leak out to other callers.
  EXPECT_EQ(seen.Taper, 0);
  EXPECT_EQ(Stored().Taper, 1);
}

TEST_F(PromptTest, ABlockThatCannotBeLockedEndsTheDialog) {
  EXPECT_EQ(Prompt([&](HWND d) {
              // The next lock fails: the message that needs it ends the dialog.
              win16::testing::FailGlobalLockAt(1);
              win16::ClickButton(d, IDC_TAPER);
              // Switches the failure off again, so that later locks work. Nothing here closes the
              // dialog: the click's failed lock alone ends it, and Prompt returns -5.
              win16::testing::FailGlobalLockAt(0);
            }, nullptr, DM_PROMPT),
            -5);
}

}  // namespace
