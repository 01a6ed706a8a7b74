/*
 * Exercises the driver's ExtDeviceMode entry, and DEVICEMODE and EXTDEVICEMODE beside it, against
 * a temporary Lumeric.ini and the print environment kept for kEnvironmentPort. A test usually
 * makes one DM_COPY call to have a record built from the ini file and stored, then changes the
 * file, the stored record or the caller's input and calls again. Results are read from the
 * returned record, the stored one, the ini text and the WM_DEVMODECHANGE messages heard. The
 * environment, dialog runner, busy guard and allocation fault hook outlive a test, so the fixture
 * resets or checks them.
 */
#include "settings/extdevicemode.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/environment.h"
#include "platform/kernel/globalmem.h"
#include "platform/user/dialog.h"
#include "platform/user/message.h"
#include "platform/user/messagebox.h"
#include "settings/settingsfile.h"
#include "support/temp_home.h"

namespace {

using namespace lumeric;
using lumeric::test::FileExists;
using lumeric::test::ReadFile;
using lumeric::test::TempHome;
using lumeric::test::WriteFile;
using win16::DM_COPY;
using win16::DM_MODIFY;
using win16::DM_PROMPT;
using win16::DM_UPDATE;

constexpr char kDevice[] = "Lumeric";

class ExtDeviceModeTest : public ::testing::Test {
 protected:
  // The environment has to be empty at the start: a record left in it under the same device name
  // would be used instead of the ini file written here.
  void SetUp() override {
    win16::SetEnvironment(kEnvironmentPort, nullptr, 0);
    listener_ = win16::AddMessageListener([this](win16::HWND hwnd, win16::UINT msg, win16::WPARAM wp, win16::LPARAM lp) {
      // The name is copied into a std::string, so the record of the message does not depend on the
      // sender's pointer once the listener has returned.
      if (msg == win16::WM_DEVMODECHANGE) broadcasts_.push_back({hwnd, wp, reinterpret_cast<const char*>(lp)});
      return win16::LRESULT{0};
    });
    WriteFile(ini(), "[Lumeric]\r\nResolution=2\r\n");
  }
  // The listener captures this and must be gone before the fixture is destroyed. The last check
  // runs after every test: -1 is the idle value of the guard, so a path that returns without
  // releasing it fails its own test.
  void TearDown() override {
    win16::RemoveMessageListener(listener_);
    win16::SetDialogRunner({});
    win16::testing::FailGlobalAllocAt(0);
    win16::SetEnvironment(kEnvironmentPort, nullptr, 0);
    EXPECT_EQ(ExtDeviceModeBusy, -1);
  }

  std::string ini() const { return home_.file("Lumeric.ini"); }

  // Zeroed first, so that a failed read gives an empty record and not stray stack bytes. EXPECT is
  // used because gtest's ASSERT macros cannot stand in a function that returns a value.
  LASERDEVMODE Stored() {
    LASERDEVMODE dm;
    std::memset(&dm, 0, sizeof dm);
    EXPECT_EQ(win16::GetEnvironment(kEnvironmentPort, &dm, sizeof dm), 334);
    return dm;
  }

  // Takes mode before profile, the reverse of ExtDeviceMode, so that the rarely needed profile can
  // be left out.
  int16_t Call(LASERDEVMODE* out, const char* device, const void* in, win16::UINT mode, const char* profile = nullptr) {
    return ExtDeviceMode(0, 0, out, device, "LPT1:", in, profile, mode);
  }

  struct Broadcast {
    win16::HWND hwnd;
    win16::WPARAM wParam;
    std::string device;
  };
  TempHome home_;
  int listener_ = 0;
  std::vector<Broadcast> broadcasts_;
};

// Compares every byte, including what follows the terminator in the device name, so two records
// are the same only if they were filled alike.
bool Same(const LASERDEVMODE& a, const LASERDEVMODE& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(ExtDeviceModeTest, ModeZeroAnswersTheSize) {
  EXPECT_EQ(EXTDEVICEMODE(0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 334);
  // Unusable arguments on purpose: mode 0 has to answer before looking at any of them.
  EXPECT_EQ(EXTDEVICEMODE(7, 9, nullptr, "x", "y", nullptr, "nowhere.ini", 0), 334);
  EXPECT_EQ(win16::GetEnvironment(kEnvironmentPort, nullptr, 0), 0);  // nothing read or stored
}

TEST_F(ExtDeviceModeTest, CopyBuildsOnceThenUsesTheEnvironment) {
  LASERDEVMODE first;
  ASSERT_EQ(Call(&first, kDevice, nullptr, DM_COPY), 1);
  EXPECT_EQ(first.Resolution, 2);
  EXPECT_STREQ(first.dmDeviceName, kDevice);
  // Stored although the call had no DM_UPDATE: a freshly built record goes into the environment in
  // any case.
  EXPECT_TRUE(Same(Stored(), first));

  WriteFile(ini(), "[Lumeric]\r\nResolution=3\r\n");
  LASERDEVMODE second;
  ASSERT_EQ(Call(&second, kDevice, nullptr, DM_COPY), 1);
  EXPECT_TRUE(Same(second, first));  // the file was not read again
  ASSERT_EQ(Call(&second, "LUMERIC", nullptr, DM_COPY), 1);  // names match in any case
  EXPECT_EQ(second.Resolution, 2);

  // A profile always rebuilds: defaults, Lumeric.ini, then the profile.
  const std::string setup = home_.file("a.las");
  WriteFile(setup, "[Lumeric]\r\nPenPowers=7\r\n");
  // The profile names only PenPowers and the ini file says Resolution=3 by now, so finding both 3
  // and 7 shows that both files were read. The record is stored again, but without DM_UPDATE
  // nobody is told.
  ASSERT_EQ(Call(&second, kDevice, nullptr, DM_COPY, setup.c_str()), 1);
  EXPECT_EQ(second.Resolution, 3);
  EXPECT_EQ(second.PenPowers[0], 7);
  EXPECT_TRUE(Same(Stored(), second));
  EXPECT_TRUE(broadcasts_.empty());
}

TEST_F(ExtDeviceModeTest, OtherDeviceNamesRebuild) {
  LASERDEVMODE dm;
  ASSERT_EQ(Call(&dm, kDevice, nullptr, DM_COPY), 1);
  WriteFile(ini(), "[Lumeric]\r\nResolution=3\r\n");
  // The new name fails to match the stored record and forces a rebuild. Resolution=3 still comes
  // from the [Lumeric] section, whatever device name is asked for.
  ASSERT_EQ(Call(&dm, "Other Engraver", nullptr, DM_COPY), 1);
  EXPECT_EQ(dm.Resolution, 3);
  EXPECT_STREQ(Stored().dmDeviceName, "Other Engraver");

  // Beyond 31 characters the stored name can never match.
  const std::string longName(40, 'L');
  ASSERT_EQ(Call(&dm, longName.c_str(), nullptr, DM_COPY), 1);
  EXPECT_EQ(std::string(dm.dmDeviceName), std::string(31, 'L'));
  WriteFile(ini(), "[Lumeric]\r\nResolution=5\r\n");
  ASSERT_EQ(Call(&dm, longName.c_str(), nullptr, DM_COPY), 1);
  EXPECT_EQ(dm.Resolution, 5);

  // A stored record without the signature is not ours.
  LASERDEVMODE foreign = Stored();
  // sizeof counts the terminator, so the name matches fully and the missing signature alone can
  // cause the rebuild. Resolution 1 is a marker: the 5 found below can only come from the ini
  // file.
  std::memcpy(foreign.dmDeviceName, kDevice, sizeof kDevice);
  foreign.Signature = 0;
  foreign.Resolution = 1;
  win16::SetEnvironment(kEnvironmentPort, &foreign, sizeof foreign);
  ASSERT_EQ(Call(&dm, kDevice, nullptr, DM_COPY), 1);
  EXPECT_EQ(dm.Resolution, 5);
  EXPECT_EQ(Stored().Signature, 0x4775);
}

TEST_F(ExtDeviceModeTest, ForeignRecordContributesOrientationOnly) {
  LASERDEVMODE stored;
  ASSERT_EQ(Call(&stored, kDevice, nullptr, DM_COPY), 1);
  ASSERT_EQ(stored.dmOrientation, 2);
  // Another driver's record of the Windows 3.0 size, nothing behind it.
  std::vector<uint8_t> bytes(68, 0);
  auto* other = reinterpret_cast<win16::DEVMODE*>(bytes.data());
  other->dmSize = 68;
  other->dmDriverExtra = 0;
  other->dmFields = win16::DM_ORIENTATION;
  other->dmOrientation = 1;
  other->dmPaperWidth = 500;  // not in dmFields: ignored
  LASERDEVMODE out;
  ASSERT_EQ(Call(&out, kDevice, bytes.data(), DM_COPY | DM_MODIFY), 1);
  EXPECT_EQ(out.dmOrientation, 1);
  // Puts back the one field that was expected to change, so that comparing whole records proves
  // nothing else did.
  out.dmOrientation = 2;
  EXPECT_TRUE(Same(out, stored));
  EXPECT_TRUE(Same(Stored(), stored));  // without DM_UPDATE nothing is stored

  // DM_ORIENTATION is no longer among the flags, so the 1 set below is ignored and the stored 2
  // returns. The earlier merge left no trace, since it was not stored.
  other->dmFields = win16::DM_PAPERWIDTH | win16::DM_PAPERLENGTH | 0x10000;  // only the low byte counts
  other->dmOrientation = 1;
  other->dmPaperWidth = 2000;
  other->dmPaperLength = 9999;  // beyond the travel: the old length stays
  ASSERT_EQ(Call(&out, kDevice, bytes.data(), DM_COPY | DM_MODIFY), 1);
  EXPECT_EQ(out.dmOrientation, 2);
  EXPECT_EQ(out.dmPaperWidth, 2000);
  EXPECT_EQ(out.dmPaperLength, 4318);
}

TEST_F(ExtDeviceModeTest, OwnRecordMergesUserSettingsNotMachineConfiguration) {
  LASERDEVMODE stored;
  ASSERT_EQ(Call(&stored, kDevice, nullptr, DM_COPY), 1);
  LASERDEVMODE in = stored;
  in.Resolution = 1;
  in.PenPowers[3] = 77;
  in.PenSpeeds[1] = 1001;  // rounds to 1002
  // The first gray power is held at 0 whatever the caller sends; the 42 in entry 5 passes.
  in.GrayPowers[0] = 9;
  in.GrayPowers[5] = 42;
  in.TMirror = 1;
  in.Rotary = 1;
  in.RotorCircumference = 8000;
  in.MajorSteps = 40000;  // machine configuration: never from a caller
  in.SpeedMax = 9000;
  // Not taken from the caller either: 0 goes in and 1 comes out.
  in.Halftone = 0;
  in.dmPaperWidth = 2794;
  LASERDEVMODE out;
  ASSERT_EQ(Call(&out, kDevice, &in, DM_COPY | DM_MODIFY), 1);
  EXPECT_EQ(out.Resolution, 1);
  // The caller's record never sets ScanResolution itself; it has to agree with the merged
  // Resolution.
  EXPECT_EQ(out.ScanResolution, 1);
  EXPECT_EQ(out.PenPowers[3], 77);
  EXPECT_EQ(out.PenSpeeds[1], 1002);
  EXPECT_EQ(out.GrayPowers[0], 0);
  EXPECT_EQ(out.GrayPowers[5], 42);
  EXPECT_EQ(out.TMirror, 1);
  EXPECT_EQ(out.Rotary, 1);
  // 2794 was asked for and 2001 comes out, so the width has to be checked with the rotary settings
  // of the same record already merged.
  EXPECT_EQ(out.dmPaperWidth, 2001);  // the rotor now limits the width
  EXPECT_EQ(out.MajorSteps, 17000);
  EXPECT_EQ(out.SpeedMax, 2500);
  EXPECT_EQ(out.Halftone, 1);
}

// A full-size record without the signature is not ours either.
TEST_F(ExtDeviceModeTest, RecordWithoutSignatureGivesOnlyPageAndOrientation) {
  LASERDEVMODE stored;
  ASSERT_EQ(Call(&stored, kDevice, nullptr, DM_COPY), 1);
  LASERDEVMODE in = stored;
  // One below the real signature, so a near miss counts as foreign too. The pen power stays 50 and
  // the resolution 2, while the public page fields still pass.
  in.Signature = 0x4774;
  in.PenPowers[0] = 5;
  in.Resolution = 1;
  in.dmOrientation = 7;  // normalised to landscape
  in.dmPaperWidth = 1500;
  LASERDEVMODE out;
  ASSERT_EQ(Call(&out, kDevice, &in, DM_COPY | DM_MODIFY), 1);
  EXPECT_EQ(out.PenPowers[0], 50);
  EXPECT_EQ(out.Resolution, 2);
  EXPECT_EQ(out.dmOrientation, 2);
  EXPECT_EQ(out.dmPaperWidth, 1500);

  // The signature is right again and PenPowers[0] is still 5, so only the wrong size can keep the
  // private part out.
  in.Signature = 0x4775;
  in.dmDriverExtra = 180;  // sizes that do not add up to this driver's record
  ASSERT_EQ(Call(&out, kDevice, &in, DM_COPY | DM_MODIFY), 1);
  EXPECT_EQ(out.PenPowers[0], 50);
}

// A shorter record ends before the public fields it lacks: what follows its
// dmSize is another driver's private part, whatever it looks like.
TEST_F(ExtDeviceModeTest, ShortRecordsGiveOnlyTheFieldsTheyHold) {
  LASERDEVMODE stored;
  ASSERT_EQ(Call(&stored, kDevice, nullptr, DM_COPY), 1);
  // A dmSize to claim, and which of the three fields lie wholly inside a record of that size.
  struct Case {
    uint16_t dmSize;
    bool orientation, width, length;
  };
  // dmFields takes bytes 40 to 43, the orientation 44 and 45, the length 48 and 49, the width 50
  // and 51. A size of 40 therefore lacks even the flags, 44 has flags but no field, and 50 holds
  // the length without the width, which comes last.
  for (const Case c : {Case{40, false, false, false}, Case{44, false, false, false}, Case{46, true, false, false},
                       Case{50, true, false, true}, Case{52, true, true, true}}) {
    SCOPED_TRACE(c.dmSize);
    win16::SetEnvironment(kEnvironmentPort, nullptr, 0);
    LASERDEVMODE in = stored;
    in.dmSize = c.dmSize;
    in.dmDriverExtra = 16;
    // Claims all three fields in every case, so that the size alone decides which are taken.
    in.dmFields = win16::DM_ORIENTATION | win16::DM_PAPERWIDTH | win16::DM_PAPERLENGTH;
    in.dmOrientation = win16::DMORIENT_PORTRAIT;
    in.dmPaperWidth = 1500;
    in.dmPaperLength = 1600;
    // Exactly as long as it says, so that a read past it is seen.
    std::vector<uint8_t> record(c.dmSize + in.dmDriverExtra);
    // For dmSize 40 this copies 56 bytes, so the portrait, 1600 and 1500 really are in the buffer,
    // but in the part the record calls private. Code that trusted the flags alone would pick them
    // up.
    std::memcpy(record.data(), &in, record.size());
    LASERDEVMODE out;
    ASSERT_EQ(Call(&out, kDevice, record.data(), DM_COPY | DM_MODIFY), 1);
    EXPECT_EQ(out.dmOrientation, c.orientation ? win16::DMORIENT_PORTRAIT : stored.dmOrientation);
    EXPECT_EQ(out.dmPaperWidth, c.width ? 1500 : stored.dmPaperWidth);
    EXPECT_EQ(out.dmPaperLength, c.length ? 1600 : stored.dmPaperLength);
  }
}

TEST_F(ExtDeviceModeTest, ModifyStoresOnlyWithUpdate) {
  LASERDEVMODE stored;
  ASSERT_EQ(Call(&stored, kDevice, nullptr, DM_COPY), 1);
  const std::string fileBefore = ReadFile(ini());
  LASERDEVMODE in = stored;
  in.PenPowers[0] = 12;

  // The output may be null here because DM_COPY is not asked for. The merge is made and then
  // dropped: environment, file and listeners stay as they were.
  ASSERT_EQ(Call(nullptr, kDevice, &in, DM_MODIFY), 1);
  EXPECT_TRUE(Same(Stored(), stored));
  EXPECT_EQ(ReadFile(ini()), fileBefore);
  EXPECT_TRUE(broadcasts_.empty());

  ASSERT_EQ(Call(nullptr, kDevice, &in, DM_MODIFY | DM_UPDATE), 1);
  EXPECT_EQ(Stored().PenPowers[0], 12);
  // The fixture's file had no PenPowers line, so the update wrote it: all eight values, each
  // followed by a space.
  EXPECT_NE(ReadFile(ini()).find("PenPowers=12 50 50 50 50 50 50 50 \r\n"), std::string::npos);
  ASSERT_EQ(broadcasts_.size(), 1u);
  EXPECT_EQ(broadcasts_[0].hwnd, win16::HWND_BROADCAST);
  EXPECT_EQ(broadcasts_[0].wParam, 0);
  EXPECT_EQ(broadcasts_[0].device, kDevice);

  // An update without anything merged changes nothing.
  ASSERT_EQ(Call(nullptr, kDevice, nullptr, DM_UPDATE), 1);
  EXPECT_EQ(broadcasts_.size(), 1u);
}

TEST_F(ExtDeviceModeTest, PromptWithoutADialogAnswersMinusOne) {
  // No runner is installed, so the prompt cannot open. ExtDeviceMode reports that as -1, which
  // DEVICEMODE turns into a plain 0.
  EXPECT_EQ(Call(nullptr, kDevice, nullptr, DM_PROMPT | DM_UPDATE), -1);
  EXPECT_EQ(DEVICEMODE(0, 0, kDevice, "LPT1:"), 0);
  EXPECT_TRUE(broadcasts_.empty());
}

// The dialog edits the block it finds through the published handle.
struct FakeDialog {
  int16_t answer = win16::IDOK;
  int16_t powers = 33;
  std::function<void()> during;
  win16::WORD seenMode = 0;
  std::string seenPort;
  int16_t seenTemplate = 0;
  win16::HWND seenOwner = 0;

  // The runner captures this, so the FakeDialog must outlive every prompt made through it. The
  // answer and powers are read when the dialog runs, so a test can change them between prompts
  // without installing again.
  void Install() {
    win16::SetDialogRunner([this](win16::HINSTANCE, const char* name, win16::HWND owner, win16::DLGPROC, win16::LPARAM) {
      seenTemplate = static_cast<int16_t>(win16::RESOURCE_ID(name));
      seenOwner = owner;
      const win16::HGLOBAL h = SetupBlockHandle();
      auto* block = static_cast<SetupBlock*>(win16::GlobalLock(h));
      // Neither IDOK nor IDCANCEL, so a missing block shows up as a wrong answer. The int16_t
      // matches the type of answer, as all returns of the lambda must deduce to one type.
      if (!block) return int16_t{-5};
      seenMode = block->mode;
      seenPort = block->port;
      block->dm.PenPowers[0] = powers;
      // The edit is made and the block unlocked before during runs, so nested calls meet an open
      // dialog whose changes are not yet accepted.
      win16::GlobalUnlock(h);
      // Once only: a nested prompt that got through would reopen this dialog.
      if (during) std::exchange(during, nullptr)();
      return answer;
    });
  }
};

TEST_F(ExtDeviceModeTest, PromptOkStoresCancelDoesNot) {
  LASERDEVMODE stored;
  ASSERT_EQ(Call(&stored, kDevice, nullptr, DM_COPY), 1);
  FakeDialog dialog;
  dialog.Install();

  dialog.answer = win16::IDCANCEL;
  LASERDEVMODE out;
  // Called directly, not through Call, to pass an owner window and a port name too long for the
  // block, which keeps its first 30 characters.
  EXPECT_EQ(ExtDeviceMode(5, 0, &out, kDevice, "a-port-name-longer-than-thirty-characters", nullptr, nullptr,
                          DM_PROMPT | DM_UPDATE | DM_COPY),
            win16::IDCANCEL);
  EXPECT_EQ(dialog.seenTemplate, 101);
  EXPECT_EQ(dialog.seenOwner, 5);
  EXPECT_EQ(dialog.seenMode, DM_PROMPT | DM_UPDATE | DM_COPY);
  EXPECT_EQ(dialog.seenPort, std::string("a-port-name-longer-than-thirty-characters").substr(0, 30));
  EXPECT_EQ(out.PenPowers[0], stored.PenPowers[0]);  // Cancel undoes the edit in the copy too
  EXPECT_TRUE(Same(Stored(), stored));
  EXPECT_TRUE(broadcasts_.empty());
  // The handle is published only while a prompt runs; it has to be withdrawn after Cancel too.
  EXPECT_EQ(SetupBlockHandle(), 0);

  dialog.answer = win16::IDOK;
  EXPECT_EQ(Call(nullptr, kDevice, nullptr, DM_PROMPT | DM_UPDATE), win16::IDOK);
  EXPECT_EQ(Stored().PenPowers[0], 33);
  EXPECT_NE(ReadFile(ini()).find("PenPowers=33 "), std::string::npos);
  EXPECT_EQ(broadcasts_.size(), 1u);

  // With a merge, the merged record is stored but a cancelled dialog's edits are not.
  dialog.answer = win16::IDCANCEL;
  dialog.powers = 44;
  LASERDEVMODE in = Stored();
  in.PenPowers[1] = 55;
  // The merge is accepted before the dialog opens, so Cancel falls back to the merged record:
  // entry 1 becomes 55, while entry 0 keeps 33 and not the dialog's 44.
  EXPECT_EQ(Call(nullptr, kDevice, &in, DM_PROMPT | DM_UPDATE | DM_MODIFY), win16::IDCANCEL);
  EXPECT_EQ(Stored().PenPowers[0], 33);
  EXPECT_EQ(Stored().PenPowers[1], 55);

  dialog.answer = win16::IDOK;
  EXPECT_EQ(DEVICEMODE(0, 0, kDevice, "LPT1:"), 1);
  dialog.answer = win16::IDCANCEL;
  EXPECT_EQ(DEVICEMODE(0, 0, kDevice, "LPT1:"), 0);
}

TEST_F(ExtDeviceModeTest, BusyGuardTurnsAwayNestedPromptsOnly) {
  LASERDEVMODE before;
  ASSERT_EQ(Call(&before, kDevice, nullptr, DM_COPY), 1);
  FakeDialog dialog;
  int16_t nestedPrompt = 0, nestedUpdate = 0, nestedCopy = 0;
  LASERDEVMODE seen;
  // Runs inside the open dialog. The prompt and the update are turned away with -1, as either
  // could change settings under the outer prompt; a plain DM_COPY is still answered.
  dialog.during = [&] {
    nestedPrompt = Call(nullptr, kDevice, nullptr, DM_PROMPT);
    nestedUpdate = Call(nullptr, kDevice, &before, DM_MODIFY | DM_UPDATE);
    nestedCopy = Call(&seen, kDevice, nullptr, DM_COPY);
  };
  dialog.Install();
  EXPECT_EQ(Call(nullptr, kDevice, nullptr, DM_PROMPT | DM_UPDATE), win16::IDOK);
  EXPECT_EQ(nestedPrompt, -1);
  EXPECT_EQ(nestedUpdate, -1);
  EXPECT_EQ(nestedCopy, 1);
  EXPECT_TRUE(Same(seen, before));  // the environment as stored before the dialog
  // The one message is the outer prompt's, sent on OK; the refused update sent none.
  EXPECT_EQ(broadcasts_.size(), 1u);
}

TEST_F(ExtDeviceModeTest, AllocationFailureLeavesTheGuardIdle) {
  // Taken before the fault is armed, so the last check covers both calls: neither the failed one
  // nor the one that succeeds may keep a block.
  const int live = win16::testing::LiveGlobalBlocks();
  win16::testing::FailGlobalAllocAt(1);
  LASERDEVMODE out;
  EXPECT_EQ(Call(&out, kDevice, nullptr, DM_COPY | DM_UPDATE), -5);
  EXPECT_EQ(ExtDeviceModeBusy, -1);
  EXPECT_EQ(win16::GetEnvironment(kEnvironmentPort, nullptr, 0), 0);
  // The same call goes through once the single armed failure is spent, which it could not if the
  // failed call had left the guard busy.
  EXPECT_EQ(Call(&out, kDevice, nullptr, DM_COPY | DM_UPDATE), 1);
  EXPECT_EQ(win16::testing::LiveGlobalBlocks(), live);
}

}  // namespace
