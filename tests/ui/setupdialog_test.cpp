// The setup dialog's general part, driven as a user would drive it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dialog_fixture.h"
#include "platform/commdlg/commdlg.h"
#include "platform/kernel/profile.h"
#include "platform/user/paint.h"
#include "platform/user/winhelp.h"
#include "settings/settingsfile.h"

namespace {

using namespace lumeric;
using lumeric::test::SetupDialogTest;
using lumeric::test::WriteFile;
using win16::HWND;

// Controls are looked up by id, so an id used twice would leave one of the two out of reach. A
// control reaching past its dialog's edge would be cut off.
TEST(DialogResources, ControlsAreUniqueAndInsideTheirDialog) {
  for (const win16::DialogTemplate* t : {&SetupDialogTemplate(), &AboutDialogTemplate()}) {
    std::set<win16::UINT> ids;
    for (const win16::ControlTemplate& c : t->controls) {
      EXPECT_TRUE(ids.insert(c.id).second) << t->id << ": " << c.id << " twice";
      EXPECT_LE(c.x + c.cx, t->cx) << t->id << ": " << c.id;
      EXPECT_LE(c.y + c.cy, t->cy) << t->id << ": " << c.id;
      EXPECT_TRUE(c.style & win16::WS_VISIBLE) << c.id;
    }
  }
  // Adding or removing a control means changing this count too.
  EXPECT_EQ(SetupDialogTemplate().controls.size(), 31u + 31u);
  // The addresses are compared: the lookup by number must return the very template that the
  // accessor hands out, not an equal copy.
  EXPECT_EQ(win16::FindDialogTemplate(win16::MAKEINTRESOURCE(101)), &SetupDialogTemplate());
  EXPECT_EQ(win16::FindDialogTemplate(win16::MAKEINTRESOURCE(102)), &AboutDialogTemplate());
}

TEST_F(SetupDialogTest, PageFieldsInInchesAndCentimetres) {
  LASERDEVMODE out;
  Prompt([&](HWND d) {
    // The defaults are landscape: Width is the long side.
    EXPECT_EQ(Text(d, IDC_WIDTH), "17.000");
    EXPECT_EQ(Text(d, IDC_HEIGHT), "11.000");
    EXPECT_TRUE(Checked(d, IDC_LANDSCAPE));
    win16::ClickButton(d, IDC_PORTRAIT);
    EXPECT_FALSE(Checked(d, IDC_LANDSCAPE));
    EXPECT_EQ(Text(d, IDC_WIDTH), "11.000");
    EXPECT_EQ(Text(d, IDC_HEIGHT), "17.000");
    EXPECT_EQ(Text(d, IDC_WIDTHUNITS), "inches");
    win16::ClickButton(d, IDC_METRIC);
    EXPECT_EQ(Text(d, IDC_WIDTH), "27.94");
    EXPECT_EQ(Text(d, IDC_HEIGHT), "43.18");
    for (int id : {IDC_WIDTHUNITS, IDC_HEIGHTUNITS, IDC_DIAMETERUNITS}) EXPECT_EQ(Text(d, id), "cm");
    // Centimetres have two decimals, so five characters hold "27.94".
    EXPECT_EQ(win16::GetWindowState(win16::GetDlgItem(d, IDC_WIDTH))->textLimit, 5);
    win16::ClickButton(d, win16::IDOK);
  }, &out);
  EXPECT_EQ(out.dmOrientation, win16::DMORIENT_PORTRAIT);
  EXPECT_EQ(out.MetricPage, 1);
  EXPECT_EQ(out.dmPaperWidth, 2794);  // switching sides or units moves no value
  EXPECT_EQ(out.dmPaperLength, 4318);
}

TEST_F(SetupDialogTest, WidthIsReadWhenTheFieldIsLeft) {
  struct Case {
    const char* typed;
    int16_t stored;
    const char* shown;
  } cases[] = {
      {"8.5", 2159, "8.500"},
      {"8.5005", 2794, "11.000"},  // more decimals than the field has: the old value
      {"eleven", 2794, "11.000"},
      {"99", 2794, "11.000"},      // beyond the travel: refused, the old value kept
      {" 0.5", 127, "0.500"},
  };
  for (const Case& c : cases) {
    LASERDEVMODE out;
    Prompt([&](HWND d) {
      // In portrait the Width field writes dmPaperWidth, the member checked here.
      win16::ClickButton(d, IDC_PORTRAIT);
      win16::TypeText(d, IDC_WIDTH, c.typed);
      // Typing alone stores nothing; the text counts only once the focus moves on.
      EXPECT_EQ(Working().dmPaperWidth, 2794) << "stored before leaving: " << c.typed;
      win16::FocusControl(d, IDC_HEIGHT);
      // The field is rewritten from the stored value, so an accepted text gets its full decimals
      // and a refused one gives way to the old size.
      EXPECT_EQ(Text(d, IDC_WIDTH), c.shown) << c.typed;
      win16::ClickButton(d, win16::IDOK);
    }, &out);
    EXPECT_EQ(out.dmPaperWidth, c.stored) << c.typed;
  }
}

TEST_F(SetupDialogTest, OkWhileAFieldHasTheFocusStoresItFirst) {
  LASERDEVMODE out;
  // Enter runs OK without moving the focus: the dialog must move it itself.
  EXPECT_EQ(Prompt([&](HWND d) {
              win16::TypeText(d, IDC_HEIGHT, "10");
              win16::PressEnter(d);
            }, &out),
            win16::IDOK);
  // Ten inches are 10 * 254 = 2540.
  EXPECT_EQ(out.dmPaperWidth, 2540);  // landscape: Height is the short side
}

TEST_F(SetupDialogTest, AThousandDpiOnALongPageFallsBackTo500) {
  // The larger MajorSteps makes room for a page of 33 inches, and Orientation=1 is portrait, so
  // that Height stands for the page length.
  WriteFile(home_.file("Lumeric.ini"), "[Lumeric]\r\nMajorSteps=40000\r\nOrientation=1\r\n");
  LASERDEVMODE out;
  Prompt([&](HWND d) {
    EXPECT_EQ(Text(d, IDC_RESOLUTION), "250 DPI");
    win16::SelectComboEntry(d, IDC_RESOLUTION, 5);
    EXPECT_EQ(Text(d, IDC_RESOLUTION), "1000 DPI");  // a short page takes it
    // Resolution divides 1000 DPI: 1 is 1000 DPI, 2 is 500, 4 is 250 and 5 is 200.
    EXPECT_EQ(Working().Resolution, 1);
    Enter(d, IDC_HEIGHT, "33");  // 8382 tenths of a millimetre
    EXPECT_EQ(Working().dmPaperLength, 8382);
    EXPECT_EQ(Text(d, IDC_RESOLUTION), "500 DPI");  // the long page has already lowered it
    // The limit also holds the other way round: on a page that is already long, picking 1000 DPI
    // ends at 500.
    win16::SelectComboEntry(d, IDC_RESOLUTION, 5);
    EXPECT_EQ(Text(d, IDC_RESOLUTION), "500 DPI");
    win16::SelectComboEntry(d, IDC_RESOLUTION, 0);
    EXPECT_EQ(Working().Resolution, kResolutionDraft);
    EXPECT_EQ(Working().ScanResolution, 4);
    // Moves on from the draft entry, so the values below show that both resolution members follow
    // an ordinary choice.
    win16::SelectComboEntry(d, IDC_RESOLUTION, 4);
    win16::ClickButton(d, win16::IDOK);
  }, &out);
  EXPECT_EQ(out.Resolution, 2);
  EXPECT_EQ(out.ScanResolution, 2);
}

TEST_F(SetupDialogTest, RotorDiameterInInches) {
  LASERDEVMODE out;
  Prompt([&](HWND d) {
    EXPECT_FALSE(Enabled(d, IDC_DIAMETER));
    EXPECT_EQ(Text(d, IDC_DIAMETER), "");
    win16::ClickButton(d, IDC_ROTARY);
    EXPECT_TRUE(Enabled(d, IDC_DIAMETER));
    // The default 11684 is limited to the short travel, 11000.
    EXPECT_EQ(Text(d, IDC_DIAMETER), "3.446");
    // With the rotor, the short side is limited to a quarter turn.
    EXPECT_EQ(Working().dmPaperWidth, 11000 / 4 + 1);
    // 11000 / 4 + 1 is 2751 tenths of a millimetre, or 10.831 inches. The page is landscape, so
    // Height shows the short side.
    EXPECT_EQ(Text(d, IDC_HEIGHT), "10.831");
    Enter(d, IDC_DIAMETER, "3.000");
    // 3 * pi * 1016 is 9575.6, and the fraction is dropped. The diameter worked out from it still
    // shows as "3.000".
    EXPECT_EQ(Working().RotorCircumference, 9575);
    EXPECT_EQ(Text(d, IDC_DIAMETER), "3.000");
    EXPECT_EQ(Working().dmPaperWidth, 9575 / 4 + 1);
    // 0.05 * pi * 1016 is about 160 units. A refused diameter leaves the circumference alone, and
    // the field shows the old value again.
    Enter(d, IDC_DIAMETER, "0.050");  // below 192 units
    EXPECT_EQ(Working().RotorCircumference, 9575);
    EXPECT_EQ(Text(d, IDC_DIAMETER), "3.000");
    Enter(d, IDC_DIAMETER, "x");
    EXPECT_EQ(Working().RotorCircumference, 9575);
    win16::ClickButton(d, IDC_METRIC);
    EXPECT_EQ(Text(d, IDC_DIAMETER), "7.62");
    win16::ClickButton(d, win16::IDOK);
  }, &out);
  EXPECT_EQ(out.Rotary, 1);
  EXPECT_EQ(out.RotorCircumference, 9575);
}

TEST_F(SetupDialogTest, AHugeDiameterDoesNotWrapIntoRange) {
  // 400.00 cm: the circumference's product passes 32 bits.
  Prompt([&](HWND d) {
    win16::ClickButton(d, IDC_METRIC);
    win16::ClickButton(d, IDC_ROTARY);
    const uint16_t before = Working().RotorCircumference;
    // The metric field takes five characters and "500.00" has six, so the limit is raised to get
    // the whole text in. As 50000 hundredths it still fits 16 bits, so the refusal has to come
    // from the circumference worked out of it.
    win16::SendDlgItemMessage(d, IDC_DIAMETER, win16::EM_LIMITTEXT, 9, 0);
    Enter(d, IDC_DIAMETER, "500.00");
    EXPECT_EQ(Working().RotorCircumference, before);
  });
}

TEST_F(SetupDialogTest, GrayscaleAndEdgeTaperExcludeEachOther) {
  LASERDEVMODE out;
  Prompt([&](HWND d) {
    ASSERT_TRUE(Visible(d, IDC_TAPER));  // RubberOK shows them without debugging
    // Edge Taper brings Invert and Mirror with it, and Grayscale takes all three away. The two
    // modes also need different pixel depths, 1 and 8 bits, so each click has to undo the other
    // mode completely.
    win16::ClickButton(d, IDC_TAPER);
    EXPECT_TRUE(Checked(d, IDC_INVERT));
    EXPECT_TRUE(Checked(d, IDC_MIRROR));
    EXPECT_EQ(Working().Taper, 1);
    EXPECT_EQ(Working().TMirror, 1);
    win16::ClickButton(d, IDC_GRAYSCALE);
    EXPECT_FALSE(Checked(d, IDC_TAPER));
    EXPECT_FALSE(Checked(d, IDC_INVERT));
    EXPECT_FALSE(Checked(d, IDC_MIRROR));
    EXPECT_EQ(Working().PixelBits, 8);
    EXPECT_EQ(Working().InvertColor, 0);
    // Back from Grayscale to Edge Taper, to see the exclusion work in this direction too.
    win16::ClickButton(d, IDC_TAPER);
    EXPECT_FALSE(Checked(d, IDC_GRAYSCALE));
    EXPECT_EQ(Working().PixelBits, 1);
    win16::ClickButton(d, win16::IDOK);
  }, &out);
  EXPECT_EQ(out.Taper, 1);
  EXPECT_EQ(out.InvertColor, 1);
  EXPECT_EQ(out.PixelBits, 1);
}

TEST_F(SetupDialogTest, CaptionNamesDeviceAndPortAndMarksAnUpdate) {
  struct Case {
    win16::UINT mode;
    const char* port;
    std::string caption;
  } cases[] = {
      {win16::DM_PROMPT, "LPT1:", "Lumeric on LPT1:"},
      {win16::DM_PROMPT | win16::DM_UPDATE, "LPT1:", "Lumeric on LPT1:  *"},
      // The port keeps its first 30 characters.
      {win16::DM_PROMPT | win16::DM_UPDATE, "\\\\server\\a-share-with-a-long-name-indeed",
       "Lumeric on \\\\server\\a-share-with-a-long-n  *"},
  };
  // The asterisk marks a prompt whose OK also updates the stored settings; a plain DM_PROMPT goes
  // without it.
  for (const Case& c : cases) {
    std::string caption;
    Prompt([&](HWND d) { caption = win16::GetWindowState(d)->text; }, nullptr, c.mode, c.port);
    EXPECT_EQ(caption, c.caption);
  }
}

TEST_F(SetupDialogTest, TheHiddenWordShowsTheDebugControls) {
  // The word is matched with its case: "Kelp" is just a width that cannot be read.
  for (const char* word : {"kelp", "Kelp"}) {
    const bool shows = std::string(word) == "kelp";
    LASERDEVMODE out;
    Prompt([&](HWND d) {
      for (int id : {IDC_SHOW, IDC_DEBUGDRIVER, IDC_DEBUG, IDC_RASTEROPTION}) EXPECT_FALSE(Visible(d, id)) << id;
      // The word works as soon as it is typed, with no change of focus. A match puts the old width
      // back into the field, while any other text stays until the field is left.
      win16::TypeText(d, IDC_WIDTH, word);
      for (int id : {IDC_SHOW, IDC_DEBUGDRIVER, IDC_DEBUG, IDC_RASTEROPTION})
        EXPECT_EQ(Visible(d, id), shows) << word << " " << id;
      EXPECT_EQ(Checked(d, IDC_DEBUG), shows);
      EXPECT_EQ(Text(d, IDC_WIDTH), shows ? "17.000" : word);
      // Unchecking the box hides the debug controls, itself among them.
      if (shows) {
        win16::ClickButton(d, IDC_DEBUG);
        EXPECT_FALSE(Visible(d, IDC_DEBUG));
        EXPECT_EQ(Working().DebugOptions, 0);
        // Typed again because unchecking the box has just cleared DebugOptions, and the check
        // after OK expects it set.
        win16::TypeText(d, IDC_WIDTH, word);
      }
      win16::ClickButton(d, win16::IDOK);
    }, &out);
    EXPECT_EQ(out.DebugOptions, shows ? 1 : 0) << word;
    // The width typed over in landscape stands for the page length, which neither word may change.
    EXPECT_EQ(out.dmPaperLength, 4318) << word;
  }
}

TEST_F(SetupDialogTest, SwitchesWriteTheirFields) {
  LASERDEVMODE out;
  Prompt([&](HWND d) {
    win16::ClickButton(d, IDC_CORELBITMAPS);
    // Has to come before the Exhaust click, as that control is disabled until Software Controls is
    // on.
    win16::ClickButton(d, IDC_SOFTWARECONTROLS);
    win16::ClickButton(d, IDC_EXHAUST);  // enabled by the switch before
    win16::ClickButton(d, IDC_RASTEROPTION);  // hidden: nobody can click it
    win16::ClickButton(d, win16::IDOK);
  }, &out);
  EXPECT_EQ(out.Technology, 2);
  EXPECT_EQ(out.SoftwareControls, 1);
  EXPECT_EQ(out.Exhaust, 1);
  EXPECT_EQ(out.SlewScan, 1);
}

TEST_F(SetupDialogTest, ClosingQuitsHelpOnlyWhenItWasOpened) {
  for (bool help : {false, true}) {
    // The list of calls outlasts a dialog, so it is emptied before each round.
    win16::testing::ClearWinHelpCalls();
    Prompt([&](HWND d) {
      if (help) win16::ChooseMenuItem(d, IDM_HELP);
      win16::SystemCommand(d, win16::SC_CLOSE);
    });
    const auto& calls = win16::testing::WinHelpCalls();
    // With help opened, two calls are expected, the contents and then the quit; without it there
    // must be none, not even a quit.
    ASSERT_EQ(calls.size(), help ? 2u : 0u);
    if (help) {
      EXPECT_EQ(calls[0].helpFile, "Lumeric.hlp");
      EXPECT_EQ(calls[0].command, win16::HELP_CONTENTS);
      EXPECT_EQ(calls[1].command, win16::HELP_QUIT);
    }
  }
}

TEST_F(SetupDialogTest, ColourSwatchesArePaintedInThePenColours) {
  // Taken before the dialog opens and compared after it has closed, so a brush that painting
  // creates and does not free is noticed.
  const int brushes = win16::testing::LiveBrushCount();
  Prompt([&](HWND d) {
    const win16::COLORREF expected[] = {win16::RGB(0, 0, 0),     win16::RGB(255, 0, 0),   win16::RGB(0, 255, 0),
                                        win16::RGB(255, 255, 0), win16::RGB(0, 0, 255),   win16::RGB(255, 0, 255),
                                        win16::RGB(0, 255, 255), win16::RGB(255, 102, 0)};
    for (int pen = 0; pen < 8; ++pen) {
      // The swatch ids follow one another in pen order.
      const win16::WindowState* w = win16::GetWindowState(win16::GetDlgItem(d, IDC_SWATCH0 + pen));
      ASSERT_EQ(w->painted.size(), 1u) << pen;
      EXPECT_EQ(w->painted[0].color, expected[pen]) << pen;
      EXPECT_EQ(w->painted[0].rect.right, 9) << pen;
    }
  });
  EXPECT_EQ(win16::testing::LiveBrushCount(), brushes);
}

TEST_F(SetupDialogTest, TheDialogIsCentredOnItsOwner) {
  // Without an owner: on the screen, two fifths of the spare height above.
  Prompt([&](HWND d) {
    win16::RECT r;
    win16::GetWindowRect(d, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // The screen is 640 by 480 here.
    EXPECT_EQ(r.left, (640 - w) / 2);
    EXPECT_EQ(r.top, (480 - h) * 2 / 5);
  });
  // An owner wider than the dialog: over its client area.
  const win16::HWND host = win16::CreateHostWindow("App", win16::RECT{100, 50, 600, 470});
  // ExtDeviceMode is called directly in this part to hand over the owner window, so the modal loop
  // has to be set by hand first.
  win16::SetModalLoop([&](HWND d) {
    win16::RECT r, client;
    win16::GetWindowRect(d, &r);
    win16::GetClientRect(host, &client);
    const int w = r.right - r.left, h = r.bottom - r.top;
    EXPECT_EQ(r.left, 100 + (client.right - w) / 2);
    // Placing by the owner could push the dialog off the screen, so its top is kept between 0 and
    // 480 - h. The host's client area is taken to start at 100, 50.
    EXPECT_EQ(r.top, std::max(0, std::min(50 + (client.bottom - h) * 2 / 5, 480 - h)));
  });
  ExtDeviceMode(host, 0, nullptr, "Lumeric", "LPT1:", nullptr, nullptr, win16::DM_PROMPT);
  win16::DestroyWindow(host);
}

TEST_F(SetupDialogTest, FileMenuSavesLoadsAndReloads) {
  WriteFile(home_.file("Lumeric.ini"), "[Lumeric]\r\nResolution=3\r\n");
  const std::string file = home_.file("job.las");
  std::vector<std::string> titles;
  // Stands in for the file dialogs. Both get the same name, so Load reads what Save has just
  // written, and the titles record which dialog asked and in what order.
  win16::SetFileNameProvider([&](win16::FileDialogKind, const win16::OPENFILENAME& ofn) -> std::optional<std::string> {
    titles.push_back(ofn.lpstrTitle);
    return file;
  });
  LASERDEVMODE out;
  Prompt([&](HWND d) {
    win16::SelectComboEntry(d, IDC_RESOLUTION, 1);  // 200 DPI
    win16::ChooseMenuItem(d, IDM_SAVESETUP);
    // Goes back to the 333 DPI of the ini file, so that the 200 DPI seen after loading can come
    // only from the saved file.
    win16::ChooseMenuItem(d, IDM_RELOADINI);
    EXPECT_EQ(Text(d, IDC_RESOLUTION), "333 DPI");
    win16::ChooseMenuItem(d, IDM_LOADSETUP);
    EXPECT_EQ(Text(d, IDC_RESOLUTION), "200 DPI");
    EXPECT_EQ(win16::GetWindowState(d)->text, "Lumeric on LPT1:");
    win16::ClickButton(d, win16::IDOK);
  }, &out);
  // The provider refers to local variables of this test and must not outlive them.
  win16::SetFileNameProvider({});
  EXPECT_EQ(titles, (std::vector<std::string>{"Save Engraving Setup", "Load Engraving Setup"}));
  // 1000 / 200 DPI.
  EXPECT_EQ(out.Resolution, 5);
  // Loading a setup must leave the device name intact.
  EXPECT_STREQ(out.dmDeviceName, "Lumeric");
}

}  // namespace
