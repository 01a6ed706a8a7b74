/*
 * Pins down the byte layout of LASERDEVMODE and the rules that bring its fields into range. The
 * tests start from the default record, change a few fields, run ValidateDevMode or one of the
 * smaller helpers, and compare the outcome with tables of expected values. The order inside
 * validation matters and is tested through its results: speeds depend on the clamped SpeedMax, and
 * the page size on the travel and the rotor.
 */
#include "settings/laserdevmode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace lumeric;

// Puts the word together from single bytes, low byte first, so the check depends on the offset and
// not on the field declarations. Negative fields show up as unsigned: -4 reads as 0xFFFC.
uint16_t WordAt(const LASERDEVMODE& dm, size_t offset) {
  const auto* p = reinterpret_cast<const uint8_t*>(&dm);
  return static_cast<uint16_t>(p[offset] | (p[offset + 1] << 8));
}
uint8_t ByteAt(const LASERDEVMODE& dm, size_t offset) { return reinterpret_cast<const uint8_t*>(&dm)[offset]; }

LASERDEVMODE Defaults() {
  LASERDEVMODE dm;
  SetDefaultDevMode(dm, "Lumeric Laser");
  return dm;
}

// The defaults read back as little-endian bytes at the offsets applications see.
TEST(LaserDevMode, DefaultsAtTheirOffsets) {
  const LASERDEVMODE dm = Defaults();
  EXPECT_STREQ(dm.dmDeviceName, "Lumeric Laser");
  struct Word {
    size_t offset;
    uint16_t value;
  };
  const Word words[] = {
      {32, 0x0400}, {34, 0x0117}, {36, 148}, {38, 186}, {40, 0x481D}, {42, 0}, {44, 2}, {46, 0}, {48, 4318},
      {50, 2794}, {52, 100}, {54, 1}, {56, 0}, {58, 0xFFFC}, {60, 2}, {62, 1}, {64, 0}, {66, 1}, {148, 0},
      {150, 0}, {152, 17000}, {154, 11000}, {156, 11500}, {158, 2}, {160, 0}, {266, 11684}, {268, 2500},
      {270, 2}, {272, 2}, {274, 2500}, {332, 0x4775},
  };
  // 148 at offset 36 and 186 at offset 38 add up to 334, and the signature at 332 is the last word
  // of the record.
  for (const Word& w : words) EXPECT_EQ(WordAt(dm, w.offset), w.value) << "offset " << w.offset;
  // Four tables of eight words follow each other from 162 on: 162 + 2 * 8 = 178, then 194 and 210,
  // ending where the margins begin at 226.
  for (int pen = 0; pen < 8; ++pen) {
    EXPECT_EQ(WordAt(dm, 162 + 2 * pen), 50) << pen;
    EXPECT_EQ(WordAt(dm, 178 + 2 * pen), 0) << pen;
    EXPECT_EQ(WordAt(dm, 194 + 2 * pen), 2500) << pen;
    EXPECT_EQ(WordAt(dm, 210 + 2 * pen), 0) << pen;
  }
  const uint16_t margins[10] = {96, 96, 96, 96, 512, 512, 512, 512, 512, 512};
  for (int c = 0; c < 10; ++c) {
    EXPECT_EQ(WordAt(dm, 226 + 2 * c), margins[c]) << c;
    EXPECT_EQ(WordAt(dm, 246 + 2 * c), margins[c]) << c;
    EXPECT_EQ(ByteAt(dm, 276 + c), 0) << c;
    EXPECT_EQ(ByteAt(dm, 286 + c), 0) << c;
  }
  const uint8_t gray[16] = {0, 10, 25, 75, 150, 180, 220, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  for (int g = 0; g < 16; ++g) EXPECT_EQ(ByteAt(dm, 296 + g), gray[g]) << g;
  // Advanced .. Taper: only Halftone, PixelBits, Resolution, RubberOK, ScanResolution and SlewScan are set.
  const uint8_t flags[20] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 4, 0, 1, 4, 1, 0, 0, 0};
  for (int f = 0; f < 20; ++f) EXPECT_EQ(ByteAt(dm, 312 + f), flags[f]) << "offset " << 312 + f;
  // The rest of the 148-byte public part is cleared, so no leftover memory reaches an application.
  for (size_t o = 68; o < 148; ++o) EXPECT_EQ(ByteAt(dm, o), 0) << o;
}

TEST(LaserDevMode, DeviceNameKeepsThirtyOneCharacters) {
  LASERDEVMODE dm;
  // Filled with a nonzero pattern so that any byte SetDefaultDevMode fails to write can be seen.
  std::memset(&dm, 0x5A, sizeof dm);
  SetDefaultDevMode(dm, "0123456789012345678901234567890123456789");
  // 31 characters and the terminating zero fill the 32 bytes in front of the next field.
  EXPECT_EQ(std::string(dm.dmDeviceName), "0123456789012345678901234567890");
  SetDefaultDevMode(dm, nullptr);
  EXPECT_EQ(dm.dmDeviceName[0], '\0');
  EXPECT_EQ(ByteAt(dm, 100), 0);  // the whole record is rewritten
}

TEST(LaserDevMode, ValidationOfTheDefaultsChangesOnlyTheRotor) {
  const LASERDEVMODE raw = Defaults();
  LASERDEVMODE dm = raw;
  ValidateDevMode(dm);
  // The default is 11684, above the limit of 11000. It is the one default that validation does not
  // accept as it stands.
  EXPECT_EQ(dm.RotorCircumference, 11000);
  // Restored so that the comparison of the whole records proves that nothing else moved.
  dm.RotorCircumference = raw.RotorCircumference;
  EXPECT_EQ(std::memcmp(&dm, &raw, sizeof dm), 0);
}

TEST(LaserDevMode, ClampAndRound) {
  int16_t v = 5;
  // The return value tells whether the value had to be changed.
  EXPECT_TRUE(ClampShort(v, 10, 20));
  EXPECT_EQ(v, 10);
  v = -1;
  EXPECT_FALSE(ClampShort(v, -5, 5));
  v = 300;
  EXPECT_TRUE(ClampShort(v, 10, 20));
  EXPECT_EQ(v, 20);
  // Above high wins over below low when the range is empty.
  v = 15;
  EXPECT_TRUE(ClampShort(v, 20, 10));
  EXPECT_EQ(v, 10);
  uint16_t u = 40000;  // would be negative as a signed value
  EXPECT_TRUE(ClampUShort(u, 192, 11000));
  EXPECT_EQ(u, 11000);
  u = 100;
  EXPECT_TRUE(ClampUShort(u, 192, 11000));
  EXPECT_EQ(u, 192);

  struct Case {
    int16_t value, step, result;
  };
  const Case cases[] = {{7, 2, 8}, {1, 2, 2}, {2500, 2, 2500}, {25, 2, 26}, {24, 5, 25}, {22, 5, 20},
                        {-3, 2, -2}, {-7, 4, -4}, {32767, 2, -32768}, {9, 0, 9}};
  // The results fit adding half the step and then dividing toward zero. 22 with step 5 gives 24 /
  // 5 = 4 and so 20; -7 with step 4 gives -5 / 4 = -1 and so -4, although -8 is nearer. 32767
  // wraps around to -32768, and step 0 returns the value unchanged.
  for (const Case& c : cases) EXPECT_EQ(RoundToMultiple(c.value, c.step), c.result) << c.value << " step " << c.step;
}

TEST(LaserDevMode, MaxPageSize) {
  LASERDEVMODE dm = Defaults();
  MaxPageSize max = GetMaxPageSize(dm);
  // Steps become page units by 254 / 1000, rounded down: 11000 gives 2794 and 17000 gives 4318.
  EXPECT_EQ(max.width, 2794);
  EXPECT_EQ(max.length, 4318);
  dm.Rotary = 1;
  dm.RotorCircumference = 8000;
  EXPECT_EQ(GetMaxPageSize(dm).width, 2001);
  dm.RotorCircumference = 8003;
  // 8000 and 8003 give the same width, so the rotor limit is rounded down too.
  EXPECT_EQ(GetMaxPageSize(dm).width, 2001);
  dm.Rotary = 0;
  dm.MajorSteps = 65535;  // product beyond 16 bits before the division
  // 65535 * 254 = 16645890, divided by 1000 and cut off. The product needs more than 16 bits.
  EXPECT_EQ(GetMaxPageSize(dm).length, 16645);
}

TEST(LaserDevMode, PageSetters) {
  struct Case {
    int16_t old, requested, fallback, stored;
    bool changed;
  };
  // Maximum width with the defaults: 2794.
  const Case widths[] = {
      {2000, 1500, -1, 1500, true}, {2000, 99, -1, 2000, false}, {2000, 2795, -1, 2000, false},
      {50, 60, -1, 2794, true},     {50, 60, 1200, 1200, true},  {3000, 3000, -1, 2794, true},
      {2000, 100, -1, 100, true},   {2000, 2794, -1, 2794, true}, {-5, -7, -1, 2794, true},
      {2794, 2794, -1, 2794, false},
  };
  // A request from 100 up to the maximum is stored. Otherwise the old value stays if it is itself
  // in that range; if not, the fallback is used, and -1 as fallback means the maximum. So 60 over
  // an old 50 gives 2794, or 1200 when that is the fallback. The result tells whether the stored
  // value changed, not whether the request was accepted.
  for (const Case& c : widths) {
    LASERDEVMODE dm = Defaults();
    dm.dmPaperWidth = c.old;
    EXPECT_EQ(SetPageWidth(dm, c.requested, c.fallback), c.changed) << c.old << " " << c.requested;
    EXPECT_EQ(dm.dmPaperWidth, c.stored) << c.old << " " << c.requested;
    // Setting one side must not touch the other.
    EXPECT_EQ(dm.dmPaperLength, 4318);
  }
  // Maximum length with the defaults: 4318.
  const Case lengths[] = {
      {2000, 4318, -1, 4318, true}, {2000, 4319, -1, 2000, false}, {5000, 4319, -1, 4318, true},
      {5000, 4319, 700, 700, true}, {4000, 0, -1, 4000, false},
  };
  for (const Case& c : lengths) {
    LASERDEVMODE dm = Defaults();
    dm.dmPaperLength = c.old;
    EXPECT_EQ(SetPageLength(dm, c.requested, c.fallback), c.changed) << c.old << " " << c.requested;
    EXPECT_EQ(dm.dmPaperLength, c.stored) << c.old << " " << c.requested;
    EXPECT_EQ(dm.dmPaperWidth, 2794);
  }
}

TEST(LaserDevMode, LargePagesDropTo500Dpi) {
  struct Case {
    uint8_t resolution;
    int16_t length;
    uint8_t after;
  };
  const Case cases[] = {{1, 9000, 2}, {4, 9000, 4}, {1, 8305, 1}, {1, 8306, 2}, {2, 9000, 2}};
  // Only resolution 1 is affected: it becomes 2 as soon as the length exceeds 8305, while 2 and 4
  // stay.
  for (const Case& c : cases) {
    LASERDEVMODE dm = Defaults();
    // Raises the longest page to 40000 * 254 / 1000 = 10160. With the default travel, validation
    // would cut these lengths to 4318 before the rule could apply.
    dm.MajorSteps = 40000;
    dm.Resolution = c.resolution;
    dm.ScanResolution = c.resolution;
    dm.dmPaperLength = c.length;
    ValidateDevMode(dm);
    EXPECT_EQ(dm.dmPaperLength, c.length);
    EXPECT_EQ(dm.Resolution, c.after) << int(c.resolution) << " " << c.length;
    EXPECT_EQ(dm.ScanResolution, c.after);
  }
  // The page setters apply the rule on their own.
  LASERDEVMODE dm = Defaults();
  dm.MinorSteps = 40000;
  dm.Resolution = dm.ScanResolution = 1;
  EXPECT_TRUE(SetPageWidth(dm, 8400, -1));
  EXPECT_EQ(dm.Resolution, 2);
  // Already lowered to 2 by the setter, so a second pass has nothing to change.
  EXPECT_TRUE(ForceLargePageResolution(dm) == false);
}

TEST(LaserDevMode, ResolutionAndSwitches) {
  struct Res {
    uint8_t resolution, scanBefore, resolutionAfter, scanAfter;
  };
  const Res res[] = {{0, 4, 12, 4}, {6, 6, 12, 4}, {7, 1, 12, 4}, {255, 3, 12, 4}, {12, 1, 12, 4},
                     {3, 1, 3, 3},  {1, 4, 1, 1},  {5, 0, 5, 5}};
  // Values that are not accepted, such as 0, 6, 7 and 255, become 12. With 12 the scan resolution
  // is always 4; with the others tested here it copies the resolution.
  for (const Res& r : res) {
    LASERDEVMODE dm = Defaults();
    dm.Resolution = r.resolution;
    dm.ScanResolution = r.scanBefore;
    ValidateDevMode(dm);
    EXPECT_EQ(dm.Resolution, r.resolutionAfter) << int(r.resolution);
    EXPECT_EQ(dm.ScanResolution, r.scanAfter) << int(r.resolution);
  }

  // Conditional flags: (DebugOptions, RubberOK, PixelBits, flag in) -> flag out.
  struct Cond {
    uint8_t debug, rubber, bits, in, taper, invert, slew, driver;
  };
  const Cond conds[] = {
      {0, 1, 1, 1, 1, 1, 1, 0}, {0, 1, 8, 1, 0, 1, 1, 0}, {0, 0, 1, 1, 0, 0, 1, 0}, {5, 0, 1, 1, 1, 1, 1, 1},
      {1, 0, 4, 1, 0, 1, 1, 1}, {0, 1, 1, 0, 0, 0, 1, 0}, {1, 1, 1, 0, 0, 0, 0, 0}, {0, 1, 1, 7, 1, 1, 1, 0},
  };
  // Taper needs one pixel bit and either RubberOK or debugging; InvertColor needs only the latter.
  // DebugDriver is kept only while debugging. SlewScan works the other way round: it is forced on
  // without debugging, and can be switched off only with it.
  for (const Cond& c : conds) {
    LASERDEVMODE dm = Defaults();
    dm.DebugOptions = c.debug;
    dm.RubberOK = c.rubber;
    dm.PixelBits = c.bits;
    dm.Taper = dm.InvertColor = dm.SlewScan = dm.DebugDriver = c.in;
    ValidateDevMode(dm);
    const std::string at = "debug " + std::to_string(c.debug) + " rubber " + std::to_string(c.rubber) + " bits " +
                           std::to_string(c.bits) + " in " + std::to_string(c.in);
    EXPECT_EQ(dm.Taper, c.taper) << at;
    EXPECT_EQ(dm.InvertColor, c.invert) << at;
    EXPECT_EQ(dm.SlewScan, c.slew) << at;
    EXPECT_EQ(dm.DebugDriver, c.driver) << at;
    // Any nonzero DebugOptions is reduced to 1, as with the 5 in the table.
    EXPECT_EQ(dm.DebugOptions, c.debug ? 1 : 0) << at;
  }

  LASERDEVMODE dm = Defaults();
  dm.Technology = -3;
  dm.MotionSystem = 9;
  dm.PixelBits = 2;
  // 0x80 has its low bit clear, so a switch that comes out as 1 was tested for nonzero and not
  // masked.
  dm.Advanced = dm.DmCompatible = dm.Exhaust = dm.Halftone = dm.MetricPage = dm.TMirror = dm.Override = dm.Rotary =
      dm.SoftwareControls = 0x80;
  dm.dmCopies = 4;
  dm.dmOrientation = 0;
  ValidateDevMode(dm);
  EXPECT_EQ(dm.Technology, 2);
  EXPECT_EQ(dm.MotionSystem, 2);
  EXPECT_EQ(dm.PixelBits, 1);
  for (uint8_t f : {dm.Advanced, dm.DmCompatible, dm.Exhaust, dm.Halftone, dm.MetricPage, dm.TMirror, dm.Override,
                    dm.Rotary, dm.SoftwareControls})
    EXPECT_EQ(f, 1);
  EXPECT_EQ(dm.dmCopies, 1);
  EXPECT_EQ(dm.dmOrientation, 2);
  dm.dmOrientation = 1;
  dm.PixelBits = 4;
  // A second pass with allowed values shows that portrait and 4 pixel bits are left alone.
  ValidateDevMode(dm);
  EXPECT_EQ(dm.dmOrientation, 1);
  EXPECT_EQ(dm.PixelBits, 4);
}

TEST(LaserDevMode, NumericLimits) {
  struct Band {
    int16_t in, out;
  };
  // 0 is kept as a value of its own, while anything else below 256 is raised to 256. 40000 does
  // not fit into 16 signed bits and arrives as -25536, so it ends at the lower limit and not at
  // the upper one.
  for (const Band& b : {Band{0, 0}, Band{100, 256}, Band{static_cast<int16_t>(40000), 256}, Band{300, 300},
                        Band{32767, 32767}}) {
    LASERDEVMODE dm = Defaults();
    dm.BandKBytes = b.in;
    ValidateDevMode(dm);
    EXPECT_EQ(dm.BandKBytes, b.out) << b.in;
  }
  LASERDEVMODE dm = Defaults();
  // Arrives as -15536 and is therefore raised to the minimum of 100.
  dm.SpeedMax = static_cast<int16_t>(50000);
  dm.RotorCircumference = 100;
  dm.LandRasterMargins[0] = -1;
  dm.PortRasterMargins[9] = 5000;
  dm.LandTweaks[3] = 21;
  dm.PortTweaks[4] = -100;
  dm.PenPowers[0] = -1;
  dm.PenPowers[1] = 101;
  dm.PenRates[0] = 9;
  dm.PenRates[1] = 10;
  dm.PenRates[2] = 1000;
  dm.PenRates[3] = 1001;
  dm.PenRates[4] = -20;
  dm.PenFlags[0] = 0xFF;
  dm.GrayPowers[0] = 99;
  ValidateDevMode(dm);
  EXPECT_EQ(dm.SpeedMax, 100);
  EXPECT_EQ(dm.RotorCircumference, 192);
  EXPECT_EQ(dm.LandRasterMargins[0], 0);
  EXPECT_EQ(dm.PortRasterMargins[9], 4096);
  EXPECT_EQ(dm.LandTweaks[3], 20);
  EXPECT_EQ(dm.PortTweaks[4], -20);
  EXPECT_EQ(dm.PenPowers[0], 0);
  EXPECT_EQ(dm.PenPowers[1], 100);
  const int16_t rates[5] = {0, 10, 1000, 0, 0};
  // Rates outside 10 to 1000 are switched to 0 instead of being moved to the nearest limit: 9 and
  // 1001 both give 0.
  for (int pen = 0; pen < 5; ++pen) EXPECT_EQ(dm.PenRates[pen], rates[pen]) << pen;
  EXPECT_EQ(dm.PenFlags[0], 3);
  EXPECT_EQ(dm.GrayPowers[0], 0);
  // Speeds follow the clamped SpeedMax.
  EXPECT_EQ(dm.PenSpeeds[0], 100);

  dm = Defaults();
  dm.Rotary = 1;
  dm.RotorCircumference = 8000;
  ValidateDevMode(dm);
  // The default width of 2794 exceeds the rotor's limit of 2001 and is replaced by it; the length
  // does not depend on the rotor.
  EXPECT_EQ(dm.dmPaperWidth, 2001);
  EXPECT_EQ(dm.dmPaperLength, 4318);

  dm = Defaults();
  dm.dmPaperWidth = 50;
  ValidateDevMode(dm);
  // 50 is below the minimum of 100 and is replaced by the maximum width, not raised to 100.
  EXPECT_EQ(dm.dmPaperWidth, 2794);
}

TEST(LaserDevMode, PenSpeeds) {
  struct Case {
    uint8_t percent;
    int16_t speedRef, speedMax, in, out;
  };
  const Case cases[] = {
      {1, 2500, 2500, 50, 1250}, {1, 2500, 2500, 0, 26},   {1, 2500, 2500, 150, 2500}, {1, 2000, 2500, 50, 1000},
      {1, 2500, 2000, 100, 2000}, {0, 2500, 2500, 2501, 2500}, {0, 2500, 2500, 7, 8}, {0, 2500, 2500, 1, 2},
      {0, 2500, 2500, -40, 2},   {1, -3000, 2500, 50, 2},
  };
  // With the percent flag a speed is a share of SpeedRef: 50 percent of 2500 is 1250. A share of 0
  // counts as 1 percent, which is 25 and rounds to 26. The result is then held between 2 and
  // SpeedMax, so 100 percent of 2500 under a maximum of 2000 gives 2000, and a negative reference
  // ends at 2.
  for (const Case& c : cases) {
    LASERDEVMODE dm = Defaults();
    dm.PenSpeedsPercent = c.percent;
    dm.SpeedRef = c.speedRef;
    dm.SpeedMax = c.speedMax;
    for (int16_t& s : dm.PenSpeeds) s = c.in;
    ValidateDevMode(dm);
    for (int pen = 0; pen < 8; ++pen) EXPECT_EQ(dm.PenSpeeds[pen], c.out) << int(c.percent) << " " << c.in;
    // The flag is cleared along with the conversion; otherwise the next validation would take the
    // absolute speeds for percentages and scale them again.
    EXPECT_EQ(dm.PenSpeedsPercent, 0);
  }
}

}  // namespace
