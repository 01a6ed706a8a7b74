/*
 * Checks the settings reader and writer: the key table, the number and list parsers, the validated
 * record and the text that saving produces. Tests that load settings first create a TempHome,
 * because LoadSettings with a null path reads Lumeric.ini from there; a path given as third
 * argument is read on top of it. The save tests then compare the written text, the key order as
 * KeyNames lists it, or a second load of the same file. The cursor test works on state shared by
 * the process, so its on and off calls have to end balanced.
 */
#include "settings/settingsfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel/profile.h"
#include "platform/user/cursor.h"
#include "support/temp_home.h"

namespace {

using namespace lumeric;
using lumeric::test::ReadFile;
using lumeric::test::TempHome;
using lumeric::test::WriteFile;

// The body follows the section header directly, so callers pass key lines only. The record is left
// uninitialised on purpose: LoadSettings has to fill it, with defaults for the keys the body
// lacks.
LASERDEVMODE ReadIni(const TempHome& home, const std::string& body) {
  WriteFile(home.file("Lumeric.ini"), "[Lumeric]\r\n" + body);
  LASERDEVMODE dm;
  LoadSettings(dm, "Lumeric", nullptr);
  return dm;
}

// Passing a null key makes the profile call return the key names of the section in file order,
// each ended by a zero byte, with n as the number of characters stored.
std::vector<std::string> KeyNames(const std::string& file) {
  std::vector<char> buf(4096);
  const int n = win16::GetPrivateProfileString("Lumeric", nullptr, "", buf.data(), int16_t(buf.size()), file.c_str());
  std::vector<std::string> names;
  for (int i = 0; i < n;) {
    std::string name(&buf[i]);
    if (name.empty()) break;
    names.push_back(name);
    // Steps over the name and its zero byte: after "MajorSteps" at 0, the next name starts at 11.
    i += int(name.size()) + 1;
  }
  return names;
}

// The table index doubles as the key's number, so a few fixed positions are pinned and then each
// entry must find itself. Lookup ignores case and answers -1 for an unknown name.
TEST(SettingsFile, KeyTable) {
  EXPECT_STREQ(SettingsKeyTable[0], "MotionSystem");
  EXPECT_STREQ(SettingsKeyTable[17], "NoMirror");
  EXPECT_STREQ(SettingsKeyTable[26], "PenSpeedsCips");
  EXPECT_STREQ(SettingsKeyTable[33], "Rotory");
  EXPECT_STREQ(SettingsKeyTable[43], "Version");
  EXPECT_EQ(FindSettingsKey("pagewidth"), kKeyPageWidth);
  EXPECT_EQ(FindSettingsKey("Colour"), -1);
  for (int i = 0; i < kSettingsKeyCount; ++i) EXPECT_EQ(FindSettingsKey(SettingsKeyTable[i]), i);
}

// The parser takes the cursor by reference and leaves it after the number, any blanks and at most
// one comma, which is what lets a list be read by repeated calls. Thus "7 ,, 8" gives 7 and leaves
// ", 8".
TEST(SettingsFile, ParseNumber) {
  struct Case {
    const char* text;
    int16_t value;
    const char* rest;
  };
  // Values wrap to 16 bits instead of saturating: 40000 - 65536 = -25536, and 65537 becomes 1.
  // Text before the first digit is skipped, so "yes" is used up and gives 0, while "0x1F" stops at
  // the x.
  const Case cases[] = {
      {"12", 12, ""},         {"  12 , 5", 12, " 5"},   {"-7", -7, ""},      {"- 5", -5, ""},
      {"yes", 0, ""},         {"", 0, ""},            {"-", 0, ""},        {"40000", -25536, ""},
      {"65537", 1, ""},       {"5-3", 5, "-3"},       {"7 ,, 8", 7, ", 8"}, {"x12y", 12, "y"},
      {"0x1F", 0, "x1F"},     {"--3", -3, ""},        {"90", 90, ""},      {"9", 9, ""},
  };
  for (const Case& c : cases) {
    const char* cursor = c.text;
    EXPECT_EQ(ParseNumber(cursor), c.value) << '"' << c.text << '"';
    EXPECT_STREQ(cursor, c.rest) << '"' << c.text << '"';
  }
}

TEST(SettingsFile, ParseList) {
  struct Case {
    const char* text;
    int16_t values[8];
  };
  // Separators do not create entries: "1,,3" yields 1 and 3, not 1, 0, 3. Missing entries become 0
  // and those beyond the eighth are dropped.
  const Case cases[] = {
      {"10,20, 30 40", {10, 20, 30, 40, 0, 0, 0, 0}},
      {"1,,3", {1, 3, 0, 0, 0, 0, 0, 0}},
      {"1;2/3 x 4", {1, 2, 3, 4, 0, 0, 0, 0}},
      {"-1 -2 300 1 2 3 4 5 6 7", {-1, -2, 300, 1, 2, 3, 4, 5}},
      {"", {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    int16_t words[8];
    // Fills each word with 0x5555 so that an entry ParseList fails to write cannot pass for the
    // expected 0.
    std::memset(words, 0x55, sizeof words);
    ParseList(c.text, 8, words, ListElement::kWords);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(words[i], c.values[i]) << '"' << c.text << "\" entry " << i;
  }
  // With byte elements only the low eight bits are kept: -1 becomes 255 and 300 becomes 300 - 256
  // = 44. The fourth byte is a sentinel behind the count of 3.
  uint8_t bytes[4] = {9, 9, 9, 9};
  ParseList("-1 300", 3, bytes, ListElement::kBytes);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 300 & 0xFF);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[3], 9);  // only count entries are written
}

TEST(SettingsFile, ReaderEdgeCases) {
  TempHome home;
  // The field function widens a member of any integer type to int, so one table can compare bytes,
  // signed words and values such as 40000. A case may also fold several entries into one number.
  struct Case {
    const char* body;
    std::function<int(const LASERDEVMODE&)> field;
    int expected;
  };
  // Several results depend on narrowing or on a second key. Resolution=259 keeps its low byte, 3;
  // PenSpeeds=50 with SpeedRef=200 gives 1000; SpeedMax=250 gives 2500, yet 5000 ends at the lower
  // limit 100. NoMirror affects TMirror only if Taper is given too, and an explicit TMirror wins
  // over it. The GrayPowers case sums 5 * 1000 + 0 + 0, so entries 2 and 15 must not keep their
  // defaults.
  const Case cases[] = {
      {"Advanced=yes\r\n", [](auto& d) { return d.Advanced; }, 0},
      {"Advanced=-1\r\n", [](auto& d) { return d.Advanced; }, 0},
      {"Advanced=2\r\n", [](auto& d) { return d.Advanced; }, 1},
      {"SoftwareControls=-1\r\n", [](auto& d) { return d.SoftwareControls; }, 1},
      {"SoftwareControls=256\r\n", [](auto& d) { return d.SoftwareControls; }, 0},
      {"Exhaust=-1\r\n", [](auto& d) { return d.Exhaust; }, 0},
      {"Orientation=1\r\nPageHeight=4000\r\n", [](auto& d) { return d.dmPaperLength; }, 4000},
      {"Orientation=1\r\nPageHeight=4000\r\n", [](auto& d) { return d.dmPaperWidth; }, 2794},
      {"Orientation=2\r\nPageHeight=2000\r\n", [](auto& d) { return d.dmPaperWidth; }, 2000},
      {"Orientation=1\r\nPageWidth=1000\r\n", [](auto& d) { return d.dmPaperWidth; }, 1000},
      {"PageWidth=3000\r\n", [](auto& d) { return d.dmPaperLength; }, 3000},
      {"PenSpeeds=50 50 50 50 50 50 50 50\r\nSpeedRef=200\r\n", [](auto& d) { return d.PenSpeeds[7]; }, 1000},
      {"PenSpeeds=50\r\nPenSpeedsCips=700\r\n", [](auto& d) { return d.PenSpeeds[0]; }, 700},
      {"NoMirror=1\r\nTaper=0\r\n", [](auto& d) { return d.TMirror; }, 0},
      {"NoMirror=1\r\nTaper=0\r\nTMirror=1\r\n", [](auto& d) { return d.TMirror; }, 1},
      {"NoMirror=0\r\nTaper=0\r\n", [](auto& d) { return d.TMirror; }, 1},
      {"Taper=0\r\n", [](auto& d) { return d.TMirror; }, 0},
      {"NoMirror=0\r\n", [](auto& d) { return d.TMirror; }, 0},
      {"SpeedMax=250\r\n", [](auto& d) { return d.SpeedMax; }, 2500},
      {"SpeedMax=5000\r\n", [](auto& d) { return d.SpeedMax; }, 100},
      {"SlewScan=0\r\n", [](auto& d) { return d.SlewScan; }, 1},
      {"SlewScan=0\r\nDebugOptions=1\r\n", [](auto& d) { return d.SlewScan; }, 0},
      {"Rotory=1\r\n", [](auto& d) { return d.Rotary; }, 1},
      {"Rotary=0\r\nRotory=1\r\n", [](auto& d) { return d.Rotary; }, 1},
      {"MotionSystem=junk\r\n", [](auto& d) { return d.MotionSystem; }, 2},
      {"BandKBytes=40000\r\n", [](auto& d) { return d.BandKBytes; }, 256},
      {"Resolution=7\r\n", [](auto& d) { return d.Resolution; }, 12},
      {"Resolution=259\r\n", [](auto& d) { return d.Resolution; }, 3},
      {"MajorSteps=40000\r\n", [](auto& d) { return d.MajorSteps; }, 40000},
      {"RotorCircumference=8000\r\n", [](auto& d) { return d.RotorCircumference; }, 8000},
      {"GrayPowers=5\r\n", [](auto& d) { return d.GrayPowers[1] * 1000 + d.GrayPowers[2] + d.GrayPowers[15]; }, 5000},
      {"LandTweaks=-5 30\r\n", [](auto& d) { return d.LandTweaks[0] * 100 + d.LandTweaks[1]; }, -480},
      {"Technology=1\r\n", [](auto& d) { return d.Technology; }, 2},
      {"Advanced=\r\n", [](auto& d) { return d.Advanced; }, 0},
      {"PenPowers=90\r\n", [](auto& d) { return d.PenPowers[0]; }, 90},
      // An empty quoted value is empty: the list keeps its defaults.
      {"PenPowers=\"\"\r\n", [](auto& d) { return d.PenPowers[0] + d.PenPowers[7]; }, 100},
      {"advanced=1\r\n", [](auto& d) { return d.Advanced; }, 1},
  };
  for (const Case& c : cases) {
    const LASERDEVMODE dm = ReadIni(home, c.body);
    EXPECT_EQ(c.field(dm), c.expected) << c.body;
  }

  // A partly filled list replaces the whole default: the last four powers become 0, not the
  // default 50. Only an empty value leaves the defaults in place.
  LASERDEVMODE dm = ReadIni(home, "PenPowers=10,20, 30 40\r\n");
  const int16_t powers[8] = {10, 20, 30, 40, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(dm.PenPowers[i], powers[i]) << i;
}

// The reader's later files overlay the earlier ones and every read validates.
TEST(SettingsFile, SetupFileOverlaysSettingsFile) {
  TempHome home;
  WriteFile(home.file("Lumeric.ini"), "[Lumeric]\nPenPowers=11 12\nResolution=1\n");
  WriteFile(home.file("a.las"), "[Lumeric]\nResolution=2\n");
  LASERDEVMODE dm;
  // The fill makes the device name a run of 0x33 bytes without a terminator, so the load has to
  // cut it at 31 characters, and has to take it before it overwrites the record that holds it.
  std::memset(&dm, 0x33, sizeof dm);
  LoadSettings(dm, dm.dmDeviceName, home.file("a.las").c_str());  // the name may lie in the record itself
  EXPECT_EQ(dm.PenPowers[0], 11);
  EXPECT_EQ(dm.Resolution, 2);
  // Neither file names ScanResolution, so it has to follow the final Resolution, not the 1 of the
  // first file.
  EXPECT_EQ(dm.ScanResolution, 2);
  EXPECT_EQ(std::string(dm.dmDeviceName), std::string(31, '\x33'));
}

// Whatever the file holds, the record comes out inside its limits.
TEST(SettingsFile, HostileFilesStayInLimits) {
  TempHome home;
  // The fixed seed gives the same files on each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  const std::string alphabet = "0123456789-, =\r\n[]Lumeric;x\t";
  // Hand-made bodies: no section at all, an overlong value, lone carriage returns as line ends,
  // and a zero byte inside the text. The explicit length 29 is what keeps the part after that zero
  // in the string.
  std::vector<std::string> bodies = {
      std::string(5000, '9'),
      "[Lumeric]\nPenPowers=" + std::string(100000, '1') + "\n",
      "[Lumeric]\nPenSpeeds=" + std::string(300, ' ') + "50\n",  // beyond the 100-byte value buffer
      "[Lumeric]\rResolution=1\rResolution=3\rDebugOptions=1\rDebugDriver=5\r",
      std::string("[Lumeric]\nTaper=1\0PixelBits=8\n", 29),
      "[Lumeric]\nPixelBits=8\nTaper=1\nInvertColor=1\nRubberOK=0\n",
  };
  // These files use real key names with junk values. The alphabet contains line ends, brackets and
  // '=', so a value can break off and start a new line or section.
  for (int n = 0; n < 40; ++n) {
    std::string s = "[Lumeric]\n";
    for (int k = 0; k < 30; ++k) {
      s += SettingsKeyTable[rng() % kSettingsKeyCount];
      s += '=';
      for (int j = rng() % 40; j > 0; --j) s += alphabet[rng() % alphabet.size()];
      s += '\n';
    }
    bodies.push_back(s);
  }
  // Here the bytes after the header are fully random, zero bytes included.
  for (int n = 0; n < 10; ++n) {
    std::string s(rng() % 2000, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    bodies.push_back("[Lumeric]\n" + s);
  }
  for (const std::string& body : bodies) {
    WriteFile(home.file("Lumeric.ini"), body);
    LASERDEVMODE dm;
    LoadSettings(dm, "x", nullptr);
    const MaxPageSize max = GetMaxPageSize(dm);
    // Resolution is 1 to 5 or the special value 12, for which the scan resolution is 4.
    ASSERT_TRUE((dm.Resolution >= 1 && dm.Resolution <= 5) || dm.Resolution == 12);
    EXPECT_EQ(dm.ScanResolution, dm.Resolution == 12 ? 4 : dm.Resolution);
    EXPECT_TRUE(dm.PixelBits == 1 || dm.PixelBits == 4 || dm.PixelBits == 8);
    for (uint8_t f : {dm.Advanced, dm.DebugDriver, dm.DebugOptions, dm.DmCompatible, dm.Exhaust, dm.Halftone,
                      dm.InvertColor, dm.MetricPage, dm.TMirror, dm.Override, dm.Rotary, dm.RubberOK, dm.SlewScan,
                      dm.SoftwareControls, dm.Taper, dm.PenSpeedsPercent})
      EXPECT_LE(f, 1);
    // Taper forces one bit per pixel; the last hand-made body asks for both Taper=1 and
    // PixelBits=8 to provoke the conflict.
    if (dm.Taper) {
      EXPECT_EQ(dm.PixelBits, 1);
    }
    for (int pen = 0; pen < 8; ++pen) {
      EXPECT_GE(dm.PenPowers[pen], 0);
      EXPECT_LE(dm.PenPowers[pen], 100);
      EXPECT_GE(dm.PenSpeeds[pen], 2);
      // Speeds are even, so the bound allows one above SpeedMax: with an odd maximum of 101, a
      // speed of 102 passes.
      EXPECT_LE(dm.PenSpeeds[pen], dm.SpeedMax + 1);
      EXPECT_EQ(dm.PenSpeeds[pen] % 2, 0);
      EXPECT_LE(dm.PenFlags[pen], 3);
    }
    EXPECT_GE(dm.SpeedMax, 100);
    EXPECT_LE(dm.SpeedMax, 20000);
    // The lower limit of 100 can only be demanded when the largest page itself reaches 100; the
    // same holds for the length below.
    if (max.width >= 100) {
      EXPECT_GE(dm.dmPaperWidth, 100);
      EXPECT_LE(dm.dmPaperWidth, max.width);
    }
    if (max.length >= 100) {
      EXPECT_GE(dm.dmPaperLength, 100);
      EXPECT_LE(dm.dmPaperLength, max.length);
    }
    EXPECT_EQ(dm.Signature, 0x4775);
  }
}

// The exact text expected from saving the defaults into a new file. Lists end in a blank before
// the line end and Version in two, and both count in the comparison.
const char kNewFile[] =
    "[Lumeric]\r\n"
    "Advanced=0\r\nDmCompatible=0\r\nExhaust=0\r\nInvertColor=0\r\nSoftwareControls=0\r\nMetricPage=0\r\n"
    "Orientation=2\r\nOverride=0\r\nPageHeight=2794\r\nPageWidth=4318\r\n"
    "PenFlags=0 0 0 0 0 0 0 0 \r\nPenPowers=50 50 50 50 50 50 50 50 \r\nPenRates=0 0 0 0 0 0 0 0 \r\n"
    "PenSpeedsCips=2500 2500 2500 2500 2500 2500 2500 2500 \r\nPixelBits=1\r\nResolution=4\r\nRotary=0\r\n"
    "RotorCircumference=11000\r\nScanResolution=4\r\nTaper=0\r\nTechnology=0\r\nTMirror=0\r\nVersion=1.23  \r\n";

// Saves the defaults and compares byte for byte, then changes fields to reach the conditional keys
// and loads the result again.
TEST(SettingsFile, SaveIntoNewFile) {
  TempHome home;
  LASERDEVMODE dm;
  LoadSettings(dm, "Lumeric", nullptr);
  const std::string path = home.file("new.las");
  SaveSettings(dm, path.c_str());
  EXPECT_EQ(ReadFile(path), kNewFile);

  // Debug keys appear only when set, SlewScan only when clear; the rotor is unsigned.
  dm.DebugOptions = dm.DebugDriver = 1;
  dm.SlewScan = 0;
  // Does not fit a signed word: printed as one it would read -25536.
  dm.RotorCircumference = 40000;
  dm.dmOrientation = 1;
  dm.dmPaperLength = 4000;
  dm.dmPaperWidth = 2500;
  // Saving writes the record as it stands, so the negative power appears in the text although
  // loading limits powers to 0..100.
  dm.PenPowers[2] = -3;
  const std::string other = home.file("debug.las");
  SaveSettings(dm, other.c_str());
  const std::vector<std::string> names = KeyNames(other);
  // Ends the test here if the list is too short, before names[1] and names[2] are read.
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(names[1], "DebugDriver");
  EXPECT_EQ(names[2], "DebugOptions");
  const std::string text = ReadFile(other);
  EXPECT_NE(text.find("\r\nSlewScan=0\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nRotorCircumference=40000\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nPageHeight=4000\r\nPageWidth=2500\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nPenPowers=50 50 -3 50 50 50 50 50 \r\n"), std::string::npos);
  // And the record reads back the same.
  LASERDEVMODE back;
  LoadSettings(back, "Lumeric", other.c_str());
  EXPECT_EQ(back.dmPaperLength, 4000);
  EXPECT_EQ(back.dmPaperWidth, 2500);
  EXPECT_EQ(back.SlewScan, 0);
  EXPECT_EQ(back.DebugDriver, 1);
}

// Saving into a used file must leave comments, other sections and keys it does not write
// untouched. Older spellings such as PenSpeeds with SpeedRef, NoMirror and Rotory disappear, since
// their values now stand under the current keys.
TEST(SettingsFile, SaveIntoExistingFileKeepsTheRest) {
  TempHome home;
  const std::string path = home.file("Lumeric.ini");
  WriteFile(path,
            "; engraver setup\r\n"
            "[Lumeric]\r\n"
            "MajorSteps=24000\r\n"
            "PenSpeeds=50 50 50 50 50 50 50 50\r\n"
            "SpeedRef=200\r\n"
            "NoMirror=1\r\n"
            "Rotory=0\r\n"
            "Resolution=2\r\n"
            "; the installer's note\r\n"
            "GrayPowers=1 2 3\r\n"
            "DebugDriver=1\r\n"
            "[OEM]\r\n"
            "Line1=Maker\r\n");
  LASERDEVMODE dm;
  LoadSettings(dm, "Lumeric", nullptr);
  EXPECT_EQ(dm.PenSpeeds[0], 1000);
  SaveSettings(dm, nullptr);

  const std::string text = ReadFile(path);
  // A search from the end limited to position 0 is a test for "starts with".
  EXPECT_EQ(text.rfind("; engraver setup\r\n[Lumeric]\r\nMajorSteps=24000\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("; the installer's note\r\n"), std::string::npos);
  EXPECT_NE(text.find("[OEM]\r\nLine1=Maker\r\n"), std::string::npos);
  EXPECT_NE(text.find("PenSpeedsCips=1000 1000 1000 1000 1000 1000 1000 1000 \r\n"), std::string::npos);
  // MajorSteps and GrayPowers stay in place, while Resolution moves from between them to its place
  // in the written block, so old lines are removed and new ones appended. DebugDriver=1 is gone as
  // well, as it stood without DebugOptions.
  const std::vector<std::string> expected = {
      "MajorSteps", "GrayPowers", "Advanced", "DmCompatible", "Exhaust", "InvertColor", "SoftwareControls",
      "MetricPage", "Orientation", "Override", "PageHeight", "PageWidth", "PenFlags", "PenPowers", "PenRates",
      "PenSpeedsCips", "PixelBits", "Resolution", "Rotary", "RotorCircumference", "ScanResolution", "Taper",
      "Technology", "TMirror", "Version"};
  EXPECT_EQ(KeyNames(path), expected);
  char value[100];
  win16::GetPrivateProfileString("OEM", "Line1", "", value, sizeof value, path.c_str());
  EXPECT_STREQ(value, "Maker");
}

TEST(SettingsFile, WaitCursorNests) {
  using win16::testing::CurrentCursor;
  using win16::testing::CursorDisplayCount;
  const win16::HCURSOR wait = win16::LoadCursor(0, IDC_WAIT);
  const win16::HCURSOR arrow = win16::LoadCursor(0, IDC_ARROW);
  ASSERT_NE(wait, arrow);
  // Compared again after the balanced calls, so that showing the wait cursor does not shift the
  // display count.
  const int16_t shown = CursorDisplayCount();
  ShowWaitCursor(true);
  EXPECT_EQ(CurrentCursor(), wait);
  ShowWaitCursor(true);
  ShowWaitCursor(false);
  EXPECT_EQ(CurrentCursor(), wait);
  ShowWaitCursor(false);
  EXPECT_EQ(CurrentCursor(), arrow);
  EXPECT_EQ(CursorDisplayCount(), shown);
  // An unmatched "off" neither underflows the nesting nor leaves the hourglass.
  ShowWaitCursor(false);
  EXPECT_EQ(CurrentCursor(), arrow);
  // If the stray "off" had taken the nesting to -1, this "on" would only bring it back to 0 and
  // the arrow would stay.
  ShowWaitCursor(true);
  EXPECT_EQ(CurrentCursor(), wait);
  ShowWaitCursor(false);
  EXPECT_EQ(CurrentCursor(), arrow);

  // Reading and saving leave the arrow.
  TempHome home;
  LASERDEVMODE dm;
  LoadSettings(dm, "x", nullptr);
  SaveSettings(dm, nullptr);
  EXPECT_EQ(CurrentCursor(), arrow);
}

}  // namespace
