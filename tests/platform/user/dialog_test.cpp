/*
 * Runs modal dialogs without a real user: a script stored by SetModalLoop is called with the
 * dialog's window and plays the user by clicking, typing and scrolling. DialogBox builds the
 * window from kToy, sends WM_INITDIALOG to ToyProc, runs the script and returns what EndDialog was
 * given. ToyProc logs messages in a shared list, and the scripts read it to check what was sent,
 * in what order and with which focus. The fixture empties that list before each test and removes
 * the script afterwards.
 */
#include "platform/user/dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/user/dialogtemplate.h"
#include "platform/user/messagebox.h"
#include "platform/user/paint.h"
#include "platform/user/window.h"

namespace {

using namespace win16;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// A small dialog with one control of each kind the modal run treats apart.
const DialogTemplate kToy{
    900, 10, 20, 100, 80, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, "Toy", 8, "MS Sans Serif", "ToyMenu",
    {{"&File", {{50, "&Open"}}}},
    {
        {1, ControlKind::kDefPushButton, "OK", 5, 60, 30, 14, kChild | WS_TABSTOP},
        {2, ControlKind::kPushButton, "Cancel", 40, 60, 30, 14, kChild | WS_TABSTOP},
        {10, ControlKind::kEdit, nullptr, 5, 5, 30, 12, kChild | WS_TABSTOP},
        {11, ControlKind::kEdit, nullptr, 40, 5, 30, 12, kChild | WS_TABSTOP},
        {20, ControlKind::kCheckBox, "Check", 5, 20, 40, 10, kChild | WS_TABSTOP},
        {21, ControlKind::kRadioButton, "A", 5, 30, 20, 10, kChild | WS_GROUP},
        {22, ControlKind::kRadioButton, "B", 25, 30, 20, 10, kChild},
        {23, ControlKind::kRadioButton, "C", 45, 30, 20, 10, kChild | WS_GROUP},
        {30, ControlKind::kListBox, nullptr, 5, 40, 40, 20, kChild | LBS_NOTIFY | LBS_MULTIPLESEL | LBS_USETABSTOPS},
        {31, ControlKind::kComboBox, nullptr, 50, 40, 40, 40, kChild},
        {32, ControlKind::kOwnerDrawButton, nullptr, 90, 5, 6, 6, kChild},
        {33, ControlKind::kScrollBar, nullptr, 90, 20, 6, 30, kChild | SBS_VERT},
        {34, ControlKind::kCheckBox, "Off", 5, 50, 20, 10, kChild | WS_DISABLED},
    }};

// One logged message. The code is the high word of lParam for WM_COMMAND, the low word for
// WM_VSCROLL and 0 otherwise; the focus is sampled on arrival, since it may have moved by the time
// a test looks.
struct Seen {
  UINT message;
  WPARAM wParam;
  WORD code;
  HWND focusThen;
};
// Global because ToyProc is a plain function and can't capture a test's locals.
std::vector<Seen> seen;
COLORREF swatch = RGB(255, 102, 0);

// Logs before it acts, so a click that ends the dialog is in the list too. WM_DRAWITEM is not
// logged, which keeps painting out of the counts the tests compare.
BOOL ToyProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      seen.push_back({message, wParam, 0, GetFocus()});
      return TRUE;
    case WM_COMMAND:
      seen.push_back({message, wParam, HIWORD(static_cast<DWORD>(lParam)), GetFocus()});
      // 71 and 72 differ from the button ids 1 and 2, so a result can only match if it came
      // through EndDialog.
      if (wParam == 1 || wParam == 2) EndDialog(dialog, static_cast<int16_t>(wParam == 1 ? 71 : 72));
      return FALSE;
    case WM_SYSCOMMAND:
      seen.push_back({message, wParam, 0, GetFocus()});
      return FALSE;
    case WM_VSCROLL:
      seen.push_back({message, wParam, LOWORD(static_cast<DWORD>(lParam)), GetFocus()});
      return FALSE;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      const HBRUSH brush = CreateSolidBrush(swatch);
      const HGDIOBJ old = SelectObject(item->hDC, brush);
      EXPECT_FALSE(DeleteObject(brush));  // still selected
      // PatBlt takes a width and a height; right and bottom serve as such for an item rectangle
      // that starts at 0, 0.
      PatBlt(item->hDC, item->rcItem.left, item->rcItem.top, item->rcItem.right, item->rcItem.bottom, PATCOPY);
      // The old brush has to go back first, because a brush still selected into a DC can't be
      // deleted.
      SelectObject(item->hDC, old);
      EXPECT_TRUE(DeleteObject(brush));
      return TRUE;
    }
    default:
      return FALSE;
  }
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDialogTemplate(&kToy);
    seen.clear();
  }
  // Without this a script, and the locals it captured by reference, would stay installed for the
  // next test, and the test that expects no loop would find one.
  void TearDown() override { SetModalLoop({}); }

  // Runs the toy with the script as its user; answers the dialog's result.
  int16_t Run(std::function<void(HWND)> script, HWND owner = 0) {
    SetModalLoop(std::move(script));
    return DialogBox(0, MAKEINTRESOURCE(900), owner, ToyProc);
  }
};

TEST_F(DialogTest, WithoutALoopOrATemplateNoDialogIsCreated) {
  // No script has been set yet, so the registered template alone is not enough and the answer is
  // -1.
  EXPECT_EQ(DialogBox(0, MAKEINTRESOURCE(900), 0, ToyProc), -1);
  SetModalLoop([](HWND) {});
  // Now a loop exists but no template has the number 901. In both cases ToyProc must not have been
  // called, hence the empty list.
  EXPECT_EQ(DialogBox(0, MAKEINTRESOURCE(901), 0, ToyProc), -1);
  EXPECT_TRUE(seen.empty());
}

TEST_F(DialogTest, ControlsComeFromTheTemplateAndTheRunAnswersEndDialog) {
  // Kept outside the script so that the handle can be tested once the dialog is gone.
  HWND dlg = 0;
  const int16_t r = Run([&](HWND d) {
    dlg = d;
    EXPECT_EQ(ActiveDialog(), d);
    ASSERT_EQ(GetChildWindows(d).size(), kToy.controls.size());
    const WindowState* ok = GetWindowState(GetDlgItem(d, 1));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text, "OK");
    EXPECT_EQ(ok->kind, ControlKind::kDefPushButton);
    // 5, 60 dialog units inside the client area: 6 x 13 pixels per 4 x 8 units.
    POINT client{0, 0};
    ClientToScreen(d, &client);
    // Fractions are dropped: 5 x 6 / 4 = 7.5 gives 7, 60 x 13 / 8 = 97.5 gives 97, and the width
    // 30 x 6 / 4 is exactly 45.
    EXPECT_EQ(ok->rect.left, client.x + 7);
    EXPECT_EQ(ok->rect.top, client.y + 97);
    EXPECT_EQ(ok->rect.right - ok->rect.left, 45);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 34)));
    EXPECT_FALSE(ClickButton(d, 34));  // nobody can click a disabled box
    // Answering TRUE put the focus on the first control that takes it.
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 1));
    EXPECT_TRUE(ClickButton(d, 1));
  });
  EXPECT_EQ(r, 71);
  EXPECT_FALSE(IsWindow(dlg));
  EXPECT_EQ(ActiveDialog(), 0);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, WM_INITDIALOG);
}

TEST_F(DialogTest, LeavingAnEditFieldNotifiesAfterTheFocusMoved) {
  Run([&](HWND d) {
    // Drops the WM_INITDIALOG entry, so that the indexes below count from the first user action.
    seen.clear();
    TypeText(d, 10, "abc");
    ClickButton(d, 20);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].code, EN_SETFOCUS);
    EXPECT_EQ(seen[1].code, EN_CHANGE);
    EXPECT_EQ(seen[2].wParam, 10u);
    EXPECT_EQ(seen[2].code, EN_KILLFOCUS);
    // The edit field's notice arrives when the focus is already on the check box, so a procedure
    // that reads GetFocus here sees the new control, not the one being left.
    EXPECT_EQ(seen[2].focusThen, GetDlgItem(d, 20));
    EXPECT_EQ(seen[3].wParam, 20u);
    EXPECT_EQ(seen[3].code, BN_CLICKED);
    EXPECT_EQ(IsDlgButtonChecked(d, 20), 1u);  // toggled before the owner heard
    // Enter runs the default button with the focus left in place.
    TypeText(d, 11, "x");
    seen.clear();
    PressEnter(d);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].wParam, 1u);
  });
}

TEST_F(DialogTest, TypedTextIsCutToTheLimitButSetTextIsNot) {
  Run([&](HWND d) {
    SendDlgItemMessage(d, 10, EM_LIMITTEXT, 3, 0);
    TypeText(d, 10, "12345");
    char buf[16];
    EXPECT_EQ(GetDlgItemText(d, 10, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "123");
    // The limit of 3 is still in force, yet all five characters are stored; the short result below
    // comes from a 4-byte buffer, 3 characters plus the terminator.
    SetDlgItemText(d, 10, "12345");
    EXPECT_EQ(GetDlgItemText(d, 10, buf, 4), 3);  // the buffer's size holds
    EXPECT_STREQ(buf, "123");
    BOOL ok = FALSE;
    // Blanks around a number are accepted, trailing letters are not. Values outside the 16-bit
    // range fail instead of wrapping: 65536 unsigned and 32768 signed both give 0 with the flag
    // FALSE.
    struct Case {
      const char* text;
      BOOL isSigned;
      UINT value;
      BOOL ok;
    } cases[] = {{" 150 ", FALSE, 150, TRUE}, {"-5", FALSE, 0, FALSE}, {"-5", TRUE, static_cast<UINT>(-5), TRUE},
                 {"65535", FALSE, 65535, TRUE}, {"65536", FALSE, 0, FALSE}, {"12a", FALSE, 0, FALSE},
                 {"", FALSE, 0, FALSE}, {"auto", FALSE, 0, FALSE}, {"32768", TRUE, 0, FALSE}};
    for (const Case& c : cases) {
      SetDlgItemText(d, 11, c.text);
      EXPECT_EQ(GetDlgItemInt(d, 11, &ok, c.isSigned), c.value) << c.text;
      EXPECT_EQ(ok, c.ok) << c.text;
    }
  });
}

TEST_F(DialogTest, RadioButtonsUncheckTheirGroupOnly) {
  Run([&](HWND d) {
    // WS_GROUP on 21 and on 23 makes 21 and 22 one group and starts another at 23. Checking 23
    // first shows that the later clicks leave it alone.
    CheckDlgButton(d, 23, 1);
    ClickButton(d, 21);
    ClickButton(d, 22);
    EXPECT_EQ(IsDlgButtonChecked(d, 21), 0u);
    EXPECT_EQ(IsDlgButtonChecked(d, 22), 1u);
    EXPECT_EQ(IsDlgButtonChecked(d, 23), 1u);  // another group
  });
}

TEST_F(DialogTest, ListAndComboBoxesKeepLinesSelectionAndTabStops) {
  Run([&](HWND d) {
    for (const char* s : {"one", "two", "three"}) SendDlgItemMessage(d, 30, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendDlgItemMessage(d, 30, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("zero"));
    const int16_t stops[] = {8, 39};
    EXPECT_EQ(SendDlgItemMessage(d, 30, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops)), TRUE);
    seen.clear();
    SelectListLines(d, 30, {1, 3});
    ClickListLine(d, 30, 1);  // toggles off
    EXPECT_EQ(SendDlgItemMessage(d, 30, LB_GETSELCOUNT, 0, 0), 1);
    int16_t items[4] = {};
    EXPECT_EQ(SendDlgItemMessage(d, 30, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(items)), 1);
    EXPECT_EQ(items[0], 3);
    char line[16];
    SendDlgItemMessage(d, 30, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(line));
    EXPECT_STREQ(line, "zero");
    // An lParam of -1 addresses all lines, and a wParam of 0 deselects them.
    SendDlgItemMessage(d, 30, LB_SETSEL, 0, -1);
    EXPECT_EQ(SendDlgItemMessage(d, 30, LB_GETSELCOUNT, 0, 0), 0);
    EXPECT_EQ(GetWindowState(GetDlgItem(d, 30))->tabStops, (std::vector<int16_t>{8, 39}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].code, LBN_SELCHANGE);

    for (const char* s : {"Draft", "200 DPI", "500 DPI", "1000 DPI"})
      SendDlgItemMessage(d, 31, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    // The search begins after the index given and wraps round to it.
    EXPECT_EQ(SendDlgItemMessage(d, 31, CB_SELECTSTRING, 2, reinterpret_cast<LPARAM>("500 DPI")), 2);
    // Starting at -1 searches from entry 0, and "d" finds "Draft": a prefix is enough and case is
    // ignored.
    EXPECT_EQ(SendDlgItemMessage(d, 31, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("d")), 0);
    char text[10];
    GetDlgItemText(d, 31, text, 10);
    EXPECT_STREQ(text, "Draft");
    SelectComboEntry(d, 31, 3);
    EXPECT_EQ(SendDlgItemMessage(d, 31, CB_GETCURSEL, 0, 0), 3);
    GetDlgItemText(d, 31, text, 10);
    EXPECT_STREQ(text, "1000 DPI");
    EXPECT_EQ(SendDlgItemMessage(d, 31, CB_SELECTSTRING, 0, reinterpret_cast<LPARAM>("x")), CB_ERR);
  });
}

TEST_F(DialogTest, ScrollBarsKeepTheirRangeAndTellTheThumb) {
  Run([&](HWND d) {
    const HWND bar = GetDlgItem(d, 33);
    SetScrollRange(bar, SB_CTL, 2, 2500, FALSE);
    // SetScrollPos answers the previous position. It is 2, the new minimum, since setting the
    // range had already moved the thumb; the requested 3000 is then cut to 2500.
    EXPECT_EQ(SetScrollPos(bar, SB_CTL, 3000, FALSE), 2);  // clamped into the range at once
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 2500);
    seen.clear();
    ScrollBarAction(d, 33, SB_THUMBTRACK, 1234);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].wParam, SB_THUMBTRACK);
    EXPECT_EQ(seen[0].code, 1234);
  });
}

TEST_F(DialogTest, OwnerDrawnButtonsArePaintedWithTheProcedureBrush) {
  // Counted before the run, so that brushes alive for other reasons don't matter; the same count
  // afterwards proves that the painting left none behind.
  const int brushes = win16::testing::LiveBrushCount();
  Run([&](HWND d) {
    const WindowState* w = GetWindowState(GetDlgItem(d, 32));
    ASSERT_EQ(w->painted.size(), 1u);
    EXPECT_EQ(w->painted[0].color, RGB(255, 102, 0));
    EXPECT_EQ(w->painted[0].rect.right, 9);  // 6 units wide
  });
  EXPECT_EQ(win16::testing::LiveBrushCount(), brushes);
  EXPECT_EQ(win16::testing::LiveDisplayDCCount(), 0);
}

TEST_F(DialogTest, ALoopThatGivesUpClosesTheDialog) {
  // The script returns without ending the dialog. A close command is then sent to ToyProc, which
  // declines it, and the run still ends, with IDCANCEL instead of 71 or 72.
  EXPECT_EQ(Run([](HWND) {}), IDCANCEL);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().message, WM_SYSCOMMAND);
  EXPECT_EQ(seen.back().wParam, SC_CLOSE);
}

TEST_F(DialogTest, ANestedDialogRunsItsOwnLoopAndOnlyItTakesInput) {
  const RECT main{0, 0, 600, 400};
  const HWND host = CreateHostWindow("Main", main);
  std::vector<HWND> dialogs;
  int16_t inner = 0;
  // Both dialogs run this same script. The handle is pushed first, so a size of 1 means the outer
  // dialog and anything larger the nested one.
  const int16_t r = Run(
      [&](HWND d) {
        dialogs.push_back(d);
        if (dialogs.size() == 1) {
          EXPECT_EQ(GetParent(d), host);
          // Blocks until the nested dialog has ended, and only then does the outer script go on,
          // active again, to click its own button.
          inner = DialogBox(0, MAKEINTRESOURCE(900), d, ToyProc);
          EXPECT_EQ(ActiveDialog(), d);
          ClickButton(d, 1);
        } else {
          EXPECT_FALSE(ClickButton(dialogs[0], 1));  // the outer one waits
          EXPECT_EQ(GetParent(d), dialogs[0]);
          ClickButton(d, 2);
        }
      },
      host);
  // The nested dialog was cancelled (72) and the outer one confirmed (71), so neither result
  // leaked into the other.
  EXPECT_EQ(inner, 72);
  EXPECT_EQ(r, 71);
  EXPECT_EQ(dialogs.size(), 2u);
  DestroyWindow(host);
}

}  // namespace
