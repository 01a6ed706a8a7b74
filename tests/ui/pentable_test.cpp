// The pen table and the Laser Control group.
#include <gtest/gtest.h>

#include <string>

#include "dialog_fixture.h"

namespace {

using namespace lumeric;
using lumeric::test::SetupDialogTest;
using lumeric::test::WriteFile;
using win16::HWND;

class PenTableTest : public SetupDialogTest {
 protected:
  // Call this before Prompt, so that the dialog opens with a record built from these keys. Keys
  // left out keep their defaults.
  void Ini(const std::string& keys) { WriteFile(home_.file("Lumeric.ini"), "[Lumeric]\r\n" + keys); }
  // Software Override on and one pen picked: the editors are on.
  static void EditPen(HWND d, int pen) {
    // The button toggles, so it is clicked only while unchecked. A second click would switch the
    // override off again and disable the pen list.
    if (!Checked(d, IDC_OVERRIDE)) win16::ClickButton(d, IDC_OVERRIDE);
    win16::ClickListLine(d, IDC_PENLIST, pen);
  }
};

TEST_F(PenTableTest, LinesShowThePensAsTheSwitchesSay) {
  // The first four pens differ on purpose. Flag bit 1 fills the first yes/no column and bit 2 the
  // second, so flags 1, 3 and 2 give yes/no, yes/yes and no/yes. The rate of 500 must stay hidden
  // behind "auto" until Advanced is on.
  Ini("PenFlags=1,3,2,0,0,0,0,0\r\nPenRates=500,0,9,0,0,0,0,0\r\nPenPowers=50,100,7,0,0,0,0,0\r\n");
  Prompt([&](HWND d) {
    EXPECT_EQ(Line(d, 0), "1\tBlack\t   50\t 100\t auto\t(yes)\t(no)");
    EXPECT_EQ(Line(d, 1), "2\tRed\t  100\t 100\t auto\t(yes)\t(yes)");
    EXPECT_EQ(Line(d, 7), "8\tOrange\t    0\t 100\t auto\t(no)\t(no)");
    EXPECT_FALSE(Enabled(d, IDC_PENLIST));  // Software Override is off
    EXPECT_EQ(win16::GetWindowState(win16::GetDlgItem(d, IDC_PENLIST))->tabStops,
              (std::vector<int16_t>{8, 39, 59, 75, 97, 115}));
    // Only the colour names react to this switch: every pen but Black gets its name in
    // parentheses.
    win16::ClickButton(d, IDC_BWRASTER);
    EXPECT_EQ(Line(d, 0), "1\tBlack\t   50\t 100\t auto\t(yes)\t(no)");
    EXPECT_EQ(Line(d, 1), "2\t(Red)\t  100\t 100\t auto\t(yes)\t(yes)");
    // The parentheses around yes and no mean that Software Controls is off, so they go once it is
    // on.
    win16::ClickButton(d, IDC_SOFTWARECONTROLS);
    EXPECT_EQ(Line(d, 2), "3\t(Green)\t    7\t 100\t auto\tno\tyes");
    win16::ClickButton(d, IDC_ADVANCED);
    EXPECT_EQ(Line(d, 0), "1\tBlack\t   50\t 100\t  500\tyes\tno");
    // A rate of 0 reads "auto" even with Advanced on, unlike the 500 of the first pen.
    EXPECT_EQ(Line(d, 1), "2\t(Red)\t  100\t 100\t auto\tyes\tyes");
  });
}

TEST_F(PenTableTest, SpeedsShowAndReadAsPercentages) {
  Prompt([&](HWND d) {
    const LASERDEVMODE& dm = Working();
    // All numbers below are worked out for this maximum, hence the assertion that ends the test at
    // once if it differs.
    ASSERT_EQ(dm.SpeedMax, 2500);
    struct Shown {
      int16_t speed;
      const char* text;
    } shown[] = {{2500, "100"}, {1250, "50"}, {125, "5.0"}, {2, "0.1"}, {0, "0.1"}, {133, "5.4"}, {2499, "100"}};
    // Speeds show in tenths of a percent, rounded up: 133 * 1000 / 2500 is 53.2 and shows as
    // "5.4", and 2499 gives 999.6 and shows as "100". The decimal is dropped from 10 percent on,
    // and nothing shows below "0.1".
    for (const Shown& s : shown) {
      ShowSpeedPercent(d, IDC_SPEED, s.speed, dm);
      EXPECT_EQ(Text(d, IDC_SPEED), s.text) << s.speed;
    }
    struct Read {
      const char* text;
      int16_t speed;
    } read[] = {{"5.3", 133}, {"100", 2500}, {"150", 2500}, {"fast", 2}, {"", 2}, {"5.35", 2}, {"0", 2}, {"50", 1250}};
    // Reading rounds to the nearest speed: "5.3" gives (2500 * 53 + 500) / 1000 = 133. Too large a
    // number is capped at the maximum, while an unreadable text, an empty one, 0 or one with too
    // many decimals gives the slowest speed, 2.
    for (const Read& r : read) {
      win16::SetDlgItemText(d, IDC_SPEED, r.text);
      EXPECT_EQ(ReadSpeedPercent(d, IDC_SPEED, dm), r.speed) << r.text;
    }
  });
}

TEST_F(PenTableTest, FieldsAreCheckedWhenLeft) {
  Ini("Advanced=1\r\n");
  Prompt([&](HWND d) {
    EditPen(d, 0);
    ASSERT_TRUE(Enabled(d, IDC_PPI));
    struct Case {
      int field;
      const char* typed;
      const char* shown;
    } cases[] = {
        {IDC_POWER, "150", "50"}, {IDC_POWER, "0", "0"},     {IDC_POWER, "abc", "0"}, {IDC_POWER, "100", "100"},
        {IDC_SPEED, "5.3", "5.4"}, {IDC_SPEED, "x", "0.1"},  {IDC_PPI, "5", "auto"},  {IDC_PPI, "1000", "1000"},
        {IDC_PPI, "1001", "auto"}, {IDC_PPI, "10", "10"},
    };
    // The cases share one dialog, so their order matters: a refused power brings back the value
    // before it, which is why "abc" shows the 0 accepted just above. Speed and PPI do not go back:
    // a bad speed becomes the slowest one, and a PPI outside 10 to 1000 becomes "auto".
    for (const Case& c : cases) {
      Enter(d, c.field, c.typed);
      EXPECT_EQ(Text(d, c.field), c.shown) << c.field << " " << c.typed;
    }
    // The bars follow the fields (upside down: the top is the maximum).
    EXPECT_EQ(GetInvertedScrollPos(win16::GetDlgItem(d, IDC_PPIBAR)), 10);
    // The raw position counts from the top of a range of 0 to 1000, so a PPI of 10 sits at 1000 -
    // 10 = 990.
    EXPECT_EQ(win16::GetScrollPos(win16::GetDlgItem(d, IDC_PPIBAR), win16::SB_CTL), 990);
    EXPECT_EQ(GetInvertedScrollPos(win16::GetDlgItem(d, IDC_SPEEDBAR)), 2);
    EXPECT_EQ(GetInvertedScrollPos(win16::GetDlgItem(d, IDC_POWERBAR)), 100);
    // The editors hold values; no pen changed.
    EXPECT_EQ(Working().PenPowers[0], 50);
  });
}

TEST_F(PenTableTest, SetGivesTheEditedValuesOfTheFirstPenToEverySelectedPen) {
  // The pens start with different powers, flags and rates, so a value copied to the wrong pen, or
  // not copied, shows up below.
  Ini("PenPowers=10,20,30,40,50,60,70,80\r\nPenFlags=0,2,0,0,0,0,0,0\r\nPenRates=111,222,333,0,0,0,0,0\r\n"
      "SoftwareControls=1\r\n");
  LASERDEVMODE out;
  Prompt([&](HWND d) {
    EditPen(d, 1);  // Red
    EXPECT_EQ(Text(d, IDC_POWER), "20");
    EXPECT_EQ(Text(d, IDC_SPEED), "100");
    // Red's flag value of 2 is the Aux bit; Gas is bit 1.
    EXPECT_TRUE(Checked(d, IDC_AUX));
    EXPECT_FALSE(Enabled(d, IDC_PPI));  // Advanced is off
    win16::ClickListLine(d, IDC_PENLIST, 2);  // Green too: the editors keep Red's values
    EXPECT_EQ(Text(d, IDC_POWER), "20");
    win16::TypeText(d, IDC_SPEED, "5.3");
    // This click also takes the focus from the speed field, which is then checked: "5.3" reads as
    // 133 and is shown again as "5.4". Set works from that new text.
    win16::ClickButton(d, IDC_GAS);
    win16::ClickButton(d, IDC_SET);
    // Set drops the selection and empties the editors, and with no pen selected there is nothing
    // left to set.
    EXPECT_FALSE(Enabled(d, IDC_SET));
    EXPECT_EQ(Text(d, IDC_POWER), "");
    EXPECT_EQ(win16::SendDlgItemMessage(d, IDC_PENLIST, win16::LB_GETSELCOUNT, 0, 0), 0);
    EXPECT_EQ(Line(d, 2), "3\tGreen\t   20\t 5.4\t auto\tyes\tyes");
    win16::ClickButton(d, win16::IDOK);
  }, &out);
  for (int pen : {1, 2}) {
    EXPECT_EQ(out.PenPowers[pen], 20) << pen;
    EXPECT_EQ(out.PenSpeeds[pen], 135) << pen;  // "5.4" read back: (2500 * 54 + 500) / 1000
    // Both get the editors' Gas and Aux bits, 1 + 2, although Green had no flag at all.
    EXPECT_EQ(out.PenFlags[pen], 3) << pen;
  }
  EXPECT_EQ(out.PenPowers[0], 10);
  EXPECT_EQ(out.PenSpeeds[0], 2500);
  EXPECT_EQ(out.PenFlags[0], 0);
  // Without Advanced the rates stay as they were.
  EXPECT_EQ(out.PenRates[1], 222);
  EXPECT_EQ(out.PenRates[2], 333);
  EXPECT_EQ(out.Override, 1);
}

TEST_F(PenTableTest, WithAdvancedSetAlsoGivesTheRate) {
  Ini("Advanced=1\r\nOverride=1\r\n");
  LASERDEVMODE out;
  Prompt([&](HWND d) {
    EXPECT_TRUE(Enabled(d, IDC_PENLIST));
    win16::ClickListLine(d, IDC_PENLIST, 4);
    EXPECT_EQ(Text(d, IDC_PPI), "auto");
    win16::TypeText(d, IDC_PPI, "250");
    win16::ClickButton(d, IDC_SET);
    EXPECT_EQ(Line(d, 4), "5\tBlue\t   50\t 100\t  250\t(no)\t(no)");
    // Advanced off: the rates show "auto" and the PPI editors stay off.
    win16::ClickButton(d, IDC_ADVANCED);
    EXPECT_EQ(Line(d, 4), "5\tBlue\t   50\t 100\t auto\t(no)\t(no)");
    // Set cleared the selection, so the pen has to be picked again before its editors can be used.
    win16::ClickListLine(d, IDC_PENLIST, 4);
    EXPECT_TRUE(Enabled(d, IDC_SET));
    EXPECT_FALSE(Enabled(d, IDC_PPI));
    // This second Set runs while the rate shows only "auto". It must not write that back, so the
    // 250 stored earlier has to survive.
    win16::ClickButton(d, IDC_SET);
    win16::ClickButton(d, win16::IDOK);
  }, &out);
  EXPECT_EQ(out.PenRates[4], 250);
  EXPECT_EQ(out.Advanced, 0);
}

TEST_F(PenTableTest, ScrollBarsStepFinelyNearTheSlowEnd) {
  Ini("Advanced=1\r\n");
  Prompt([&](HWND d) {
    EditPen(d, 0);
    const HWND speed = win16::GetDlgItem(d, IDC_SPEEDBAR);
    const HWND power = win16::GetDlgItem(d, IDC_POWERBAR);
    const HWND ppi = win16::GetDlgItem(d, IDC_PPIBAR);
    int16_t min = 0, max = 0;
    win16::GetScrollRange(speed, win16::SB_CTL, &min, &max);
    ASSERT_EQ(min, 2);
    ASSERT_EQ(max, 2500);
    // A step first rounds the position to the nearest multiple of the step, then adds or subtracts
    // one step and limits the result to the range. So 240 in pages of 25 rounds to 250 and ends at
    // 225, and 260 in pages of 250 rounds to 250, reaches 0 and is limited to 2.
    struct Case {
      HWND bar;
      int id;
      int16_t from;
      win16::WPARAM code;
      // Counts from the top like the raw position, so 30 on the power bar means 100 - 30 = 70. It
      // matters only for SB_THUMBTRACK.
      int16_t thumb;
      int16_t to;
      const char* shown;
    } cases[] = {
        {speed, IDC_SPEEDBAR, 25, win16::SB_LINEUP, 0, 27, "1.1"},       // fine: 25 rounds to 24, plus 3
        {speed, IDC_SPEEDBAR, 1000, win16::SB_LINEUP, 0, 1025, "41"},    // normal: 25
        {speed, IDC_SPEEDBAR, 25, win16::SB_LINEDOWN, 0, 21, "0.9"},     // shown rounded to the step: 22
        {speed, IDC_SPEEDBAR, 240, win16::SB_PAGEDOWN, 0, 225, "9.0"},   // near the end: pages of 1%
        {speed, IDC_SPEEDBAR, 260, win16::SB_PAGEDOWN, 0, 2, "0.1"},     // normal pages of 10%
        {speed, IDC_SPEEDBAR, 1000, win16::SB_PAGEUP, 0, 1250, "50"},
        {speed, IDC_SPEEDBAR, 2490, win16::SB_PAGEUP, 0, 2500, "100"},   // limited to the range
        {speed, IDC_SPEEDBAR, 3, win16::SB_LINEDOWN, 0, 2, "0.1"},
        {power, IDC_POWERBAR, 50, win16::SB_LINEUP, 0, 51, "51"},
        {power, IDC_POWERBAR, 55, win16::SB_PAGEDOWN, 0, 50, "50"},
        {power, IDC_POWERBAR, 50, win16::SB_THUMBTRACK, 30, 70, "70"},
        {power, IDC_POWERBAR, 50, win16::SB_TOP, 0, 100, "100"},
        {ppi, IDC_PPIBAR, 500, win16::SB_BOTTOM, 0, 0, nullptr},
        {ppi, IDC_PPIBAR, 500, win16::SB_ENDSCROLL, 0, 500, nullptr},
    };
    for (const Case& c : cases) {
      // Each case sets its own start, so no result depends on the case before it.
      SetInvertedScrollPos(c.bar, c.from, false);
      ASSERT_TRUE(win16::ScrollBarAction(d, c.id, c.code, c.thumb)) << c.id;
      EXPECT_EQ(GetInvertedScrollPos(c.bar), c.to) << c.id << " from " << c.from << " code " << c.code;
      if (c.shown) {
        EXPECT_EQ(Text(d, c.id == IDC_SPEEDBAR ? IDC_SPEED : IDC_POWER), c.shown) << c.from;
      }
    }
    // SB_ENDSCROLL moves nothing, yet the field is brought in line with the bar, which was set to
    // 500 after SB_BOTTOM had taken it to 0.
    EXPECT_EQ(Text(d, IDC_PPI), "500");
    // The bars only change the editors.
    EXPECT_EQ(Working().PenSpeeds[0], 2500);
    EXPECT_EQ(Working().PenPowers[0], 50);
  });
}

}  // namespace
