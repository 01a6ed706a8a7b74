/*
 * Tests the commands that save and load a setup file, with the user's part played by code. The
 * fixture replaces message boxes and file dialogs by functions that record each call and return a
 * prepared answer, then loads a record from a small ini file. Its tests run SaveSetupFile and
 * LoadSetupFile on that record and examine the file, the dialog data, the boxes shown and the
 * record afterwards. A last test calls the common file dialog itself, without the fixture.
 */
#include "settings/setupfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/commdlg/commdlg.h"
#include "platform/user/messagebox.h"
#include "settings/settingsfile.h"
#include "support/temp_home.h"

namespace {

using namespace lumeric;
using lumeric::test::FileExists;
using lumeric::test::ReadFile;
using lumeric::test::TempHome;
using lumeric::test::WriteFile;

struct Shown {
  std::string text, caption;
  win16::UINT type;
};

class SetupFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both functions capture this, so TearDown has to take them out before the fixture is
    // destroyed. The former sink is kept to be put back.
    old_sink_ = win16::SetMessageBoxSink([this](const std::string& text, const std::string& caption, win16::UINT type) {
      shown_.push_back({text, caption, type});
      return win16::IDOK;
    });
    win16::SetFileNameProvider([this](win16::FileDialogKind kind, const win16::OPENFILENAME& ofn) {
      kinds_.push_back(kind);
      // The text is copied now, because the OPENFILENAME stored below holds just a pointer to a
      // buffer that receives the answer later.
      seen_file_.push_back(ofn.lpstrFile);
      seen_.push_back(ofn);
      // An empty optional stands for Cancel.
      return answer_;
    });
    WriteFile(home_.file("Lumeric.ini"), "[Lumeric]\r\nPenPowers=21 22\r\nResolution=1\r\n");
    // The list names two pens, so the other six powers are 0.
    LoadSettings(dm_, "Shop Laser", nullptr);
  }
  void TearDown() override {
    win16::SetMessageBoxSink(old_sink_);
    win16::SetFileNameProvider({});
  }

  TempHome home_;
  win16::MessageBoxSink old_sink_;
  std::vector<Shown> shown_;
  std::vector<win16::FileDialogKind> kinds_;
  std::vector<std::string> seen_file_;
  std::vector<win16::OPENFILENAME> seen_;
  std::optional<std::string> answer_;
  LASERDEVMODE dm_;
};

TEST_F(SetupFileTest, SaveToANewNameAndReopenOnIt) {
  dm_.PenPowers[0] = 90;
  answer_ = home_.file("job");  // the default extension is added
  ASSERT_TRUE(SaveSetupFile(3, dm_));
  const std::string path = home_.file("job.las");
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.rfind("[Lumeric]\r\nAdvanced=0\r\n", 0), 0u) << text;
  EXPECT_EQ(text.find('['), text.rfind('['));  // the only section
  EXPECT_NE(text.find("\r\nPenPowers=90 22 0 0 0 0 0 0 \r\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 16), "Version=1.23  \r\n");

  const win16::OPENFILENAME& ofn = seen_[0];
  EXPECT_EQ(kinds_[0], win16::FileDialogKind::kSave);
  EXPECT_EQ(ofn.lStructSize, 72u);
  EXPECT_EQ(ofn.hwndOwner, 3);
  EXPECT_STREQ(ofn.lpstrTitle, "Save Engraving Setup");
  EXPECT_EQ(ofn.Flags, win16::OFN_OVERWRITEPROMPT | win16::OFN_HIDEREADONLY | win16::OFN_PATHMUSTEXIST);
  // Filters are lists of NUL-ended strings, and a plain string comparison would stop after the
  // first part. The 27 bytes are 19 of description, 5 of pattern and 3 NULs.
  EXPECT_EQ(std::memcmp(ofn.lpstrFilter, "Setup files (*.las)\0*.las\0\0", 27), 0);
  EXPECT_EQ(std::memcmp(ofn.lpstrCustomFilter, "\0*.kvr\0", 7), 0);
  EXPECT_EQ(ofn.nMaxCustFilter, 60u);
  EXPECT_EQ(ofn.nFilterIndex, 0u);
  EXPECT_EQ(ofn.nMaxFile, 255u);
  EXPECT_EQ(ofn.nMaxFileTitle, 60u);
  EXPECT_EQ(ofn.lpstrInitialDir, nullptr);
  EXPECT_STREQ(ofn.lpstrDefExt, "las");
  EXPECT_EQ(seen_file_[0], "");
  EXPECT_STREQ(SetupFileDialog().fileTitle, "job.las");

  // Both commands open on the last chosen file.
  answer_.reset();
  // A cancelled dialog returns false but keeps the file name, so the save after it opens on the
  // same path.
  EXPECT_FALSE(LoadSetupFile(3, dm_));
  EXPECT_EQ(seen_file_[1], path);
  EXPECT_STREQ(seen_[1].lpstrTitle, "Load Engraving Setup");
  EXPECT_EQ(seen_[1].Flags, win16::OFN_HIDEREADONLY | win16::OFN_PATHMUSTEXIST | win16::OFN_FILEMUSTEXIST);
  EXPECT_FALSE(SaveSetupFile(3, dm_));
  EXPECT_EQ(seen_file_[2], path);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(SetupFileTest, LoadLayersDefaultsSettingsFileAndSetupFile) {
  dm_.PenPowers[0] = 99;  // an edit in the dialog: a load replaces it
  dm_.Exhaust = 1;
  const std::string path = home_.file("res2.las");
  WriteFile(path, "[Lumeric]\r\nResolution=2\r\n");
  answer_ = path;
  // The load starts again from the defaults, then reads the ini file, then the setup file.
  // Resolution=2 comes from the last, 21 from the middle one and Exhaust=0 from the defaults,
  // while the device name is carried over.
  ASSERT_TRUE(LoadSetupFile(0, dm_));
  EXPECT_EQ(dm_.Resolution, 2);
  EXPECT_EQ(dm_.ScanResolution, 2);
  EXPECT_EQ(dm_.PenPowers[0], 21);
  EXPECT_EQ(dm_.PenPowers[2], 0);  // missing list entries read as 0
  EXPECT_EQ(dm_.Exhaust, 0);
  EXPECT_STREQ(dm_.dmDeviceName, "Shop Laser");

  // Keys outside the table still make a setup file.
  WriteFile(path, "[Lumeric]\r\nColour=blue\r\n");
  dm_.PenPowers[0] = 99;
  // The unknown key passes the check but sets nothing, so Resolution returns to the ini file's 1
  // and does not keep the 2 of the earlier load.
  ASSERT_TRUE(LoadSetupFile(0, dm_));
  EXPECT_EQ(dm_.PenPowers[0], 21);
  EXPECT_EQ(dm_.Resolution, 1);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(SetupFileTest, InvalidFilesAreRefusedAndChangeNothing) {
  dm_.PenPowers[0] = 99;
  const LASERDEVMODE before = dm_;
  // A setup file needs at least one key under the expected section. The last body is given with a
  // length so that its three NULs are kept.
  const std::vector<std::string> bodies = {"", "[Other]\r\nResolution=2\r\n", "[Lumeric]\r\n; only a comment\r\n",
                                           "Resolution=2\r\n", std::string("\0\0\0", 3)};
  for (const std::string& body : bodies) {
    shown_.clear();
    const std::string path = home_.file("bad.las");
    WriteFile(path, body);
    answer_ = path;
    EXPECT_FALSE(LoadSetupFile(4, dm_));
    // The check has to come before the record is touched: even the edited 99 stays, which a
    // reading of the ini file would have replaced by 21.
    EXPECT_EQ(std::memcmp(&dm_, &before, sizeof dm_), 0);
    ASSERT_EQ(shown_.size(), 1u) << body;
    EXPECT_EQ(shown_[0].text, "Invalid setup file");
    EXPECT_EQ(shown_[0].caption, "Engraver Setup");
    EXPECT_EQ(shown_[0].type, win16::MB_OK | win16::MB_ICONSTOP);
    EXPECT_EQ(CheckSetupFile(0, path.c_str()), 1);
  }
  shown_.clear();
  // A file that is not there never reaches the check; Cancel does nothing.
  answer_ = home_.file("missing.las");
  // OFN_FILEMUSTEXIST makes the dialog refuse the missing file, so the command ends as after a
  // Cancel and shows no box.
  EXPECT_FALSE(LoadSetupFile(4, dm_));
  answer_.reset();
  EXPECT_FALSE(LoadSetupFile(4, dm_));
  EXPECT_EQ(std::memcmp(&dm_, &before, sizeof dm_), 0);
  EXPECT_TRUE(shown_.empty());
  EXPECT_FALSE(FileExists(home_.file("missing.las")));
}

TEST(CommonDialog, ChoosingAFile) {
  TempHome home;
  WriteFile(home.file("a.txt"), "x");
  // Room for 15 characters and the NUL; the title below has room for three and the NUL.
  char file[16] = "";
  char title[4];
  win16::OPENFILENAME ofn{};
  ofn.lStructSize = 72;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = sizeof title;
  ofn.lpstrDefExt = "las";
  std::string answer;
  // The provider refers to answer, so each later assignment changes what the dialog returns.
  win16::SetFileNameProvider([&](win16::FileDialogKind, const win16::OPENFILENAME&) { return std::optional(answer); });

  answer = "/tmp/ab";
  ASSERT_TRUE(win16::GetSaveFileName(&ofn));
  EXPECT_STREQ(file, "/tmp/ab.las");
  EXPECT_STREQ(title, "ab.");  // cut to its buffer
  // In "/tmp/ab.las" the name starts at index 5 and the extension, after the dot, at 8.
  EXPECT_EQ(ofn.nFileOffset, 5u);
  EXPECT_EQ(ofn.nFileExtension, 8u);

  answer = "/tmp/much-too-long-a-name";
  // A name that does not fit is refused whole, and the buffer keeps the former one.
  EXPECT_FALSE(win16::GetSaveFileName(&ofn));
  EXPECT_EQ(win16::CommDlgExtendedError(), win16::FNERR_BUFFERTOOSMALL);
  EXPECT_STREQ(file, "/tmp/ab.las");

  ofn.Flags = win16::OFN_PATHMUSTEXIST;
  answer = "/no/such/dir/x";
  EXPECT_FALSE(win16::GetSaveFileName(&ofn));

  ofn.lStructSize = 70;
  answer = "/tmp/x";
  EXPECT_FALSE(win16::GetOpenFileName(&ofn));
  EXPECT_EQ(win16::CommDlgExtendedError(), win16::CDERR_STRUCTSIZE);
  win16::SetFileNameProvider({});
  // The size has to be right again, or the call would fail on it before asking for a name. The
  // Cancel then clears the earlier error code.
  ofn.lStructSize = 72;
  EXPECT_FALSE(win16::GetOpenFileName(&ofn));  // no provider: Cancel
  EXPECT_EQ(win16::CommDlgExtendedError(), 0u);
}

}  // namespace
