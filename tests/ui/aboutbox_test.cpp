// The About box, its OEM lines and their integrity tags.
#include <gtest/gtest.h>

#include <string>

#include "dialog_fixture.h"
#include "platform/kernel/profile.h"
#include "settings/settingsfile.h"
#include "ui/oemlines.h"
#include "ui/sha256.h"

namespace {

using namespace lumeric;
using lumeric::test::SetupDialogTest;
using lumeric::test::WriteFile;
using win16::HWND;

// FIPS 180-4 examples and RFC 4231 test cases 1, 2 and 6.
TEST(Sha256, KnownAnswers) {
  // No input bytes at all: the digest is that of the padding block alone.
  EXPECT_EQ(ToHex(Sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(ToHex(Sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length (56 + 1 +
  // 8 = 65), so the padding runs into a second block.
  EXPECT_EQ(ToHex(Sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes are exactly 15625 blocks of 64, so the padding makes a block of its own after
  // a long run of full ones.
  EXPECT_EQ(ToHex(Sha256(std::string(1000000, 'a'))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(ToHex(HmacSha256(std::string(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(ToHex(HmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // 131 bytes exceed the 64-byte block, so HMAC hashes the key first; the two keys above are short
  // and get filled up with zeros.
  EXPECT_EQ(ToHex(HmacSha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

// Tags made by the driver's earlier digest code: lines signed then still verify.
TEST(OemTag, LinesSignedBeforeStillVerify) {
  // The 32 characters are the key itself here, not hex digits to be decoded.
  const std::string key = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(OemTag(key, "Company", "Laser Works GmbH"), "838d6c1a317585ae25e8f8b483a63d8fd04c6c3a93481555d6c7230a1b73ef61");
  // The city holds a two-byte UTF-8 letter (C3 B6), so the digest must take the text as raw bytes,
  // whatever the signedness of char.
  EXPECT_EQ(OemTag(key, "City", "K\xc3\xb6ln"), "95e16e08de4a715158b44eb4711a4274e1cdbad9c705f5317066c0df46e524f8");
  // The 100-byte key is longer than a SHA-256 block, unlike the 32-byte one above.
  EXPECT_EQ(OemTag(std::string(100, '\x5a'), "Company", "A"),
            "13d899e93e90b686f82a446151ad9f8b652427aa860c170053c425d86d5a5c84");
}

class AboutBoxTest : public SetupDialogTest {
 protected:
  const std::string key_ = std::string("0123456789abcdef0123456789abcdef");

  // The key file holds the 32 bytes as 64 hex digits; the newline after them must not count as
  // part of the key.
  void WriteKey() { WriteFile(home_.file(kOemKeyFile), ToHexKey(key_) + "\n"); }
  static std::string ToHexKey(const std::string& k) {
    // Bytes are taken as unsigned, or one above 0x7F would shift to a negative index. The
    // character '0' (0x30) comes out as "30".
    std::string s;
    for (unsigned char c : k) {
      static constexpr char kHex[] = "0123456789abcdef";
      s += kHex[c >> 4];
      s += kHex[c & 15];
    }
    return s;
  }

  // Texts copied out while the box is open, because its controls are gone once it has ended.
  struct Shown {
    std::string device, version, rights, company, city;
    int16_t result = 0;
  };
  // Prompt runs the setup dialog; choosing the menu item there opens the About box, whose script
  // is about. That script writes into this call's s, so it is set anew here before each run.
  Shown OpenAbout(bool close = false) {
    Shown s;
    about = [&](HWND box) {
      s.device = Text(box, IDC_ABOUTDEVICE);
      s.version = Text(box, IDC_ABOUTVERSION);
      s.rights = Text(box, IDC_ABOUTRIGHTS);
      s.company = Text(box, IDC_ABOUTCOMPANY);
      s.city = Text(box, IDC_ABOUTCITY);
      // The box has to be ended on either path, so that control comes back to the setup dialog's
      // script.
      if (close) {
        win16::SystemCommand(box, win16::SC_CLOSE);
      } else {
        win16::ClickButton(box, win16::IDOK);
      }
    };
    Prompt([&](HWND d) {
      EXPECT_TRUE(win16::ChooseMenuItem(d, IDM_ABOUT));
      // The box has gone and the setup dialog is active again before it is closed in its turn.
      EXPECT_EQ(win16::ActiveDialog(), d);
      win16::ClickButton(d, win16::IDOK);
    });
    return s;
  }
};

TEST_F(AboutBoxTest, WithoutOemLinesTheMakerLinesStay) {
  const Shown s = OpenAbout();
  EXPECT_EQ(s.device, "Lumeric Driver");
  EXPECT_EQ(s.version, "Version 1.23  ");
  // Compared with the template's own texts, so the test holds whatever the maker lines say:
  // control 4 is the company, control 5 the city.
  EXPECT_EQ(s.company, AboutDialogTemplate().controls[4].text);
  EXPECT_EQ(s.city, AboutDialogTemplate().controls[5].text);
  EXPECT_FALSE(s.rights.empty());
  // The system menu's Close ends it like OK.
  EXPECT_EQ(OpenAbout(true).device, "Lumeric Driver");
}

TEST_F(AboutBoxTest, OemLinesShowOnlyWhenTheirTagsPass) {
  WriteKey();
  ASSERT_EQ(ReadOemKey(), key_);
  // Writes the lines together with their tags; the lines read back later are checked with the key
  // from the key file.
  ASSERT_TRUE(WriteOemLines(key_, {"Laser Works Ltd", "Leeds"}));
  Shown s = OpenAbout();
  EXPECT_EQ(s.company, "Laser Works Ltd");
  EXPECT_EQ(s.city, "Leeds");

  // A changed line keeps its old tag: that line is not shown, the other is.
  win16::WritePrivateProfileString(kOemSection, kOemCompanyKey, "Laser Works Limited", kSettingsFile);
  s = OpenAbout();
  EXPECT_EQ(s.company, AboutDialogTemplate().controls[4].text);
  EXPECT_EQ(s.city, "Leeds");

  // A tag moved from one line to the other does not fit it.
  char tag[80];
  // The buffer has room for the 64 hex digits of a tag and the closing zero. Below, the company
  // gets the city's text as well as its tag, so the name of the line is all that differs.
  win16::GetPrivateProfileString(kOemSection, "CityTag", "", tag, sizeof tag, kSettingsFile);
  win16::WritePrivateProfileString(kOemSection, kOemCompanyKey, "Leeds", kSettingsFile);
  win16::WritePrivateProfileString(kOemSection, "CompanyTag", tag, kSettingsFile);
  EXPECT_EQ(OpenAbout().company, AboutDialogTemplate().controls[4].text);

  // Under another key nothing passes.
  WriteFile(home_.file(kOemKeyFile), std::string(64, 'f') + "\n");
  EXPECT_EQ(OpenAbout().city, AboutDialogTemplate().controls[5].text);
}

TEST_F(AboutBoxTest, AMissingOrMalformedKeyPassesNothing) {
  // The tags are good, but this test's fresh home has no key file yet to check them with.
  ASSERT_TRUE(WriteOemLines(key_, {"Laser Works Ltd", "Leeds"}));
  EXPECT_EQ(ReadOemKey(), "");
  EXPECT_EQ(OpenAbout().company, AboutDialogTemplate().controls[4].text);
  // Too few digits, letters that are not hex digits, and digits followed by more text: each must
  // read as no key, not as part of one.
  for (const char* bad : {"0123", "zz23456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef extra"}) {
    WriteFile(home_.file(kOemKeyFile), bad);
    EXPECT_EQ(ReadOemKey(), "") << bad;
  }
  // An empty tag never passes, even under an empty key.
  EXPECT_TRUE(ReadOemLines().company.empty());
}

}  // namespace
