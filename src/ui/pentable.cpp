// The pen table and the Laser Control group of the setup dialog. The editors
// hold one set of values that "&Set" gives to every selected pen; the scroll
// bars and fields only change the editors.
#include <algorithm>
#include <string>

#include "platform/kernel/wsprintf.h"
#include "platform/user/paint.h"
#include "platform/user/window.h"
#include "ui/dmodedlg.h"

namespace lumeric {
namespace {

using win16::HWND;

// Indexed by pen from 0, in step with kPenColors and the swatch ids; the list shows pen + 1.
constexpr const char* kPenNames[kPenCount] = {"Black", "Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "Orange"};
constexpr win16::COLORREF kPenColors[kPenCount] = {
    win16::RGB(0, 0, 0),     win16::RGB(255, 0, 0),   win16::RGB(0, 255, 0),   win16::RGB(255, 255, 0),
    win16::RGB(0, 0, 255),   win16::RGB(255, 0, 255), win16::RGB(0, 255, 255), win16::RGB(255, 102, 0)};
// Six stops for the six tabs in the line that FillPenList formats; a new column needs a stop here
// as well.
constexpr int16_t kPenTabStops[] = {8, 39, 59, 75, 97, 115};

// Kept apart from the other editors because these also need the Advanced switch.
constexpr int kPpiEditors[] = {IDC_PPILABEL, IDC_PPIBAR, IDC_PPI, IDC_PPIUNITS};
constexpr int kOtherEditors[] = {IDC_SET,      IDC_SPEEDLABEL, IDC_SPEEDBAR, IDC_SPEED,      IDC_SPEEDUNITS,
                                 IDC_POWERLABEL, IDC_POWERBAR,  IDC_POWER,    IDC_POWERUNITS, IDC_LASERGROUP};
constexpr int kPenHeadings[] = {IDC_COLORHEAD, IDC_POWERSPEEDHEAD, IDC_PPIHEAD, IDC_GASHEAD, IDC_AUXHEAD};

bool Checked(HWND dialog, int id) { return win16::IsDlgButtonChecked(dialog, id) != 0; }
void Enable(HWND dialog, int id, bool on) { win16::EnableWindow(win16::GetDlgItem(dialog, id), on); }

// The selected lines, at most one per pen.
std::vector<int16_t> SelectedPens(HWND dialog) {
  // A negative answer from LB_GETSELITEMS runs the loop zero times and so reads as no selection.
  // Line numbers serve as pen numbers because FillPenList inserts pen n at line n.
  int16_t items[kPenCount] = {};
  const auto n = win16::SendDlgItemMessage(dialog, IDC_PENLIST, win16::LB_GETSELITEMS, kPenCount,
                                           reinterpret_cast<win16::LPARAM>(items));
  std::vector<int16_t> pens;
  for (int i = 0; i < n; ++i)
    if (items[i] >= 0 && items[i] < kPenCount) pens.push_back(items[i]);
  return pens;
}

// Text that is not a number gives 0, and ok is not looked at. ReadPpi builds on this: "auto" reads
// back as 0, the value that ShowPpi displays as "auto".
win16::UINT FieldNumber(HWND dialog, int id) {
  win16::BOOL ok = win16::FALSE;
  return win16::GetDlgItemInt(dialog, id, &ok, win16::FALSE);
}

}  // namespace

// Mirrors the value within the bar's range: with 0 to 100, a value of 70 is stored as position 30.
// The range must be set before this is called.
void SetInvertedScrollPos(HWND bar, int16_t value, bool redraw) {
  int16_t min = 0, max = 0;
  win16::GetScrollRange(bar, win16::SB_CTL, &min, &max);
  win16::SetScrollPos(bar, win16::SB_CTL, static_cast<int16_t>(min + max - value), redraw);
}

// The same mirroring backwards: position 30 in 0 to 100 answers 70.
int16_t GetInvertedScrollPos(HWND bar) {
  int16_t min = 0, max = 0;
  win16::GetScrollRange(bar, win16::SB_CTL, &min, &max);
  return static_cast<int16_t>(min + max - win16::GetScrollPos(bar, win16::SB_CTL));
}

// Works in tenths of a percent, rounded to nearest and held to 1000. Below 10% one decimal is
// shown, above it whole percents: with SpeedMax 1000, a rounded speed of 50 shows "5.0" and 456
// shows "46". A SpeedMax of zero or less is replaced by 1 to avoid dividing by zero.
void ShowSpeedPercent(HWND dialog, int id, int16_t speed, const LASERDEVMODE& dm) {
  const int16_t v = std::max(RoundToMultiple(speed, dm.PenSpeedStep), dm.MinPenSpeed);
  const int32_t speedMax = dm.SpeedMax > 0 ? dm.SpeedMax : 1;
  const int32_t permille = std::min<int32_t>((int32_t{v} * 1000 + speedMax / 2) / speedMax, 1000);
  if (permille < 100) {
    ShowFixed(dialog, id, permille, 1, 1);
  } else {
    ShowFixed(dialog, id, (permille + 5) / 10, 3, 0);
  }
}

// With SpeedMax 1000, "12.5" parses to 125 tenths and gives speed 125. Unreadable text becomes -1,
// which falls to the lower bound MinPenSpeed; anything over 100% counts as 100%.
int16_t ReadSpeedPercent(HWND dialog, int id, const LASERDEVMODE& dm) {
  char text[10];
  win16::GetDlgItemText(dialog, id, text, sizeof text);
  const uint16_t fixed = ParseFixed(text, 1);
  int32_t p = fixed == kFixedInvalid ? -1 : fixed;  // tenths of a percent
  p = std::min<int32_t>(p, 1000);
  const int32_t speed = (int32_t{dm.SpeedMax} * p + 500) / 1000;
  return static_cast<int16_t>(std::max<int32_t>(speed, dm.MinPenSpeed));
}

void ShowPpi(HWND dialog, win16::UINT value) {
  if (value) {
    win16::SetDlgItemInt(dialog, IDC_PPI, value, win16::FALSE);
  } else {
    win16::SetDlgItemText(dialog, IDC_PPI, "auto");
  }
}

win16::UINT ReadPpi(HWND dialog) { return FieldNumber(dialog, IDC_PPI); }

// Rebuilds all the lines from dm and leaves none selected. It uses the speed field as scratch
// space, so the field ends up with the last pen's speed: read the editors before calling this, and
// clear or refill them afterwards.
void FillPenList(HWND dialog, const LASERDEVMODE& dm) {
  const HWND list = win16::GetDlgItem(dialog, IDC_PENLIST);
  // Painting is off while the lines change. It has to be turned on again at the end, followed by
  // an invalidation, or the list would keep showing its old content.
  win16::SendMessage(list, win16::WM_SETREDRAW, 0, 0);
  win16::SendMessage(list, win16::LB_RESETCONTENT, 0, 0);
  win16::SendMessage(list, win16::LB_SETTABSTOPS, std::size(kPenTabStops),
                     reinterpret_cast<win16::LPARAM>(kPenTabStops));
  const char* yes = dm.SoftwareControls ? "yes" : "(yes)";
  const char* no = dm.SoftwareControls ? "no" : "(no)";
  for (int pen = 0; pen < kPenCount; ++pen) {
    // The speed column reads exactly as the speed field would show it.
    ShowSpeedPercent(dialog, IDC_SPEED, dm.PenSpeeds[pen], dm);
    char speed[10];
    win16::GetDlgItemText(dialog, IDC_SPEED, speed, sizeof speed);
    char ppi[16];
    // A stored rate is shown only in Advanced mode; otherwise the column reads "auto" although dm
    // keeps the number.
    if (dm.PenRates[pen] != 0 && dm.Advanced) {
      win16::wsprintf(ppi, "%4d", dm.PenRates[pen]);
    } else {
      win16::wsprintf(ppi, "auto");
    }
    const bool bracket = dm.DmCompatible && pen > 0;
    char line[128];
    // The %ls items are plain char strings, the Win16 long string format, not wide ones.
    win16::wsprintf(line, "%1d\t%s%s%s\t%5d\t %ls\t %ls\t%ls\t%ls", pen + 1, bracket ? "(" : "", kPenNames[pen],
                    bracket ? ")" : "", dm.PenPowers[pen], speed, ppi, (dm.PenFlags[pen] & 1) ? yes : no,
                    (dm.PenFlags[pen] & 2) ? yes : no);
    win16::SendMessage(list, win16::LB_INSERTSTRING, static_cast<win16::WPARAM>(pen),
                       reinterpret_cast<win16::LPARAM>(line));
  }
  // An lParam of -1 addresses every line, and wParam 0 deselects.
  win16::SendMessage(list, win16::LB_SETSEL, 0, -1);
  win16::SendMessage(list, win16::WM_SETREDRAW, 1, 0);
  win16::InvalidateRect(list, nullptr, win16::TRUE);
}

// Turning the editors off also drops the selection and empties the three fields. The enabled state
// of the speed field then serves as the mark that values are being edited, which OnPenSelection
// and OnAdvancedOverride test.
void EnablePenEditors(HWND dialog, bool on, bool advanced) {
  if (!on) win16::SendDlgItemMessage(dialog, IDC_PENLIST, win16::LB_SETSEL, 0, -1);
  for (int id : kPpiEditors) Enable(dialog, id, on && advanced);
  for (int id : kOtherEditors) Enable(dialog, id, on);
  if (!on) {
    win16::SetDlgItemText(dialog, IDC_SPEED, "");
    win16::SetDlgItemText(dialog, IDC_POWER, "");
    win16::SetDlgItemText(dialog, IDC_PPI, "");
  }
}

// Copies both switches into dm. Editors that were off stay off, since no pen may be selected;
// those that were on stay on only while Override is checked.
void OnAdvancedOverride(HWND dialog, LASERDEVMODE& dm) {
  const bool a = Checked(dialog, IDC_ADVANCED);
  const bool o = Checked(dialog, IDC_OVERRIDE);
  const uint8_t oldAdvanced = dm.Advanced;
  dm.Advanced = a;
  dm.Override = o;
  Enable(dialog, IDC_PENLIST, o);
  for (int id : kPenHeadings) Enable(dialog, id, o);
  EnablePenEditors(dialog, o && win16::IsWindowEnabled(win16::GetDlgItem(dialog, IDC_SPEED)), a);
  if (dm.Advanced != oldAdvanced) {
    FillPenList(dialog, dm);
    // Refilling the list dropped the selection and wrote to the speed field. Replaying a selection
    // change lets OnPenSelection find no pen, turn the editors off and clear the fields.
    win16::SendMessage(dialog, WM_SETUPCOMMAND, IDC_PENLIST,
                       static_cast<win16::LPARAM>(win16::MAKELONG(0, win16::LBN_SELCHANGE)));
    win16::SetFocus(win16::GetDlgItem(dialog, IDC_PENLIST));
  }
}

void OnPenSelection(HWND dialog, LASERDEVMODE& dm) {
  const std::vector<int16_t> pens = SelectedPens(dialog);
  // Editors already on keep their values, so that several pens can be given
  // one set of values.
  if (!pens.empty() && !win16::IsWindowEnabled(win16::GetDlgItem(dialog, IDC_SPEED))) {
    // With several pens selected at once, the first one returned supplies the values.
    const int pen = pens.front();
    ShowSpeedPercent(dialog, IDC_SPEED, dm.PenSpeeds[pen], dm);
    // Going through uint16_t keeps a negative power from being sign-extended in a wider UINT.
    win16::SetDlgItemInt(dialog, IDC_POWER, static_cast<win16::UINT>(static_cast<uint16_t>(dm.PenPowers[pen])),
                         win16::FALSE);
    if (dm.Advanced) ShowPpi(dialog, static_cast<uint16_t>(dm.PenRates[pen]));
    SetInvertedScrollPos(win16::GetDlgItem(dialog, IDC_SPEEDBAR), dm.PenSpeeds[pen], false);
    SetInvertedScrollPos(win16::GetDlgItem(dialog, IDC_POWERBAR), dm.PenPowers[pen], false);
    SetInvertedScrollPos(win16::GetDlgItem(dialog, IDC_PPIBAR), dm.PenRates[pen], false);
    win16::CheckDlgButton(dialog, IDC_GAS, (dm.PenFlags[pen] & 1) ? 1 : 0);
    win16::CheckDlgButton(dialog, IDC_AUX, (dm.PenFlags[pen] & 2) ? 1 : 0);
  }
  // Comes after the test above, which reads the speed field's enabled state; enabling first would
  // keep the pen's values from being loaded.
  EnablePenEditors(dialog, !pens.empty(), dm.Advanced != 0);
}

void OnPowerField(HWND dialog) {
  win16::UINT v = FieldNumber(dialog, IDC_POWER);
  const int16_t s = static_cast<int16_t>(v);
  // Out-of-range numbers fall back to 50: 101 does, and so does 65535, which is -1 as an int16_t.
  // Text without a number reads as 0 and stays 0.
  if (s < 0 || s > 100) v = 50;
  win16::SetDlgItemInt(dialog, IDC_POWER, v, win16::FALSE);
  SetInvertedScrollPos(win16::GetDlgItem(dialog, IDC_POWERBAR), static_cast<int16_t>(v), true);
}

void OnSpeedField(HWND dialog, const LASERDEVMODE& dm) {
  // Reading limits the speed and showing it again rewrites the field in normal form, so text, bar
  // and the value OnSet will read agree.
  const int16_t v = ReadSpeedPercent(dialog, IDC_SPEED, dm);
  ShowSpeedPercent(dialog, IDC_SPEED, v, dm);
  SetInvertedScrollPos(win16::GetDlgItem(dialog, IDC_SPEEDBAR), v, true);
}

void OnPpiField(HWND dialog) {
  win16::UINT v = ReadPpi(dialog);
  // Rates from 10 to 1000 are kept. Others, and text that is no number, become 0 and show as
  // "auto".
  if (v < 10 || v > 1000) v = 0;
  ShowPpi(dialog, v);
  SetInvertedScrollPos(win16::GetDlgItem(dialog, IDC_PPIBAR), static_cast<int16_t>(v), true);
}

// Reads the editors into locals first, because FillPenList overwrites the speed field and clears
// the selection. The dialog is then back at its start: the next pen picked loads its own values.
void OnSet(HWND dialog, LASERDEVMODE& dm) {
  const int16_t speed = ReadSpeedPercent(dialog, IDC_SPEED, dm);
  const auto power = static_cast<int16_t>(FieldNumber(dialog, IDC_POWER));
  const auto ppi = static_cast<int16_t>(ReadPpi(dialog));
  const int16_t gas = Checked(dialog, IDC_GAS) ? 1 : 0;
  const int16_t aux = Checked(dialog, IDC_AUX) ? 2 : 0;
  for (int16_t pen : SelectedPens(dialog)) {
    // Replaces bits 1 and 2 and keeps the rest: flags 7 with Gas on and Aux off become 5.
    dm.PenFlags[pen] = static_cast<int16_t>((dm.PenFlags[pen] & ~3) | gas | aux);
    dm.PenSpeeds[pen] = speed;
    dm.PenPowers[pen] = power;
    // Outside Advanced mode the stored rate survives, so switching Advanced on later brings it
    // back.
    if (dm.Advanced) dm.PenRates[pen] = ppi;
  }
  FillPenList(dialog, dm);
  EnablePenEditors(dialog, false, false);
  win16::SetFocus(win16::GetDlgItem(dialog, IDC_PENLIST));
}

// Moves one of the three bars and writes the new value to its field; dm is not changed until
// OnSet. All arithmetic on pos is in real values, with the maximum at the top, and is mirrored
// only on reading and writing the bar.
win16::BOOL OnPenScroll(HWND dialog, const LASERDEVMODE& dm, win16::WPARAM code, win16::LPARAM lParam) {
  const auto packed = static_cast<win16::DWORD>(lParam);
  // The Win16 packing: bar handle in the high word, thumb position in the low word.
  const HWND bar = win16::HIWORD(packed);
  const auto thumb = static_cast<int16_t>(win16::LOWORD(packed));
  const int id = win16::GetDlgCtrlID(bar);
  int16_t min = 0, max = 0;
  win16::GetScrollRange(bar, win16::SB_CTL, &min, &max);
  int32_t pos = GetInvertedScrollPos(bar);
  int32_t line = 1;
  int32_t page = max / 10;
  if (id == IDC_SPEEDBAR) {
    // Fine steps near the slow end, where a step of 1% is most of the speed.
    const int32_t one = (max + 99) / 100;
    const bool down = code == win16::SB_LINEDOWN || code == win16::SB_PAGEDOWN;
    // With a range of 10 to 1000, page starts as 100 and one is 10. At 500 a line moves 10 and a
    // page 100; at 60 they move 1 and 10. At 105 the fine steps apply only on the way down, so
    // that a page does not jump past the slow end.
    if (page > pos || (pos - min < page && down)) {
      line = (max + 999) / 1000;
      page = one;
    } else {
      line = one;
    }
    // A maximum of 0 would give a step of 0, which is no multiple to round to.
    line = std::max<int32_t>(line, 1);
  } else if (id != IDC_POWERBAR && id != IDC_PPIBAR) {
    return win16::FALSE;
  }
  // Rounds to the step before moving, so positions land on its multiples: from 460 with a step of
  // 10, up gives 470 and down 450.
  auto stepped = [&](int32_t step) {
    return int32_t{RoundToMultiple(static_cast<int16_t>(pos), static_cast<int16_t>(step))};
  };
  switch (code) {
    case win16::SB_LINEUP: pos = stepped(line) + line; break;
    case win16::SB_LINEDOWN: pos = stepped(line) - line; break;
    case win16::SB_PAGEUP: pos = stepped(page) + page; break;
    case win16::SB_PAGEDOWN: pos = stepped(page) - page; break;
    case win16::SB_THUMBPOSITION:
    // The thumb arrives in the bar's own upside-down positions: 30 in a range of 0 to 100 means
    // 70.
    case win16::SB_THUMBTRACK: pos = int32_t{max} + min - thumb; break;
    case win16::SB_TOP: pos = max; break;
    case win16::SB_BOTTOM: pos = min; break;
    default: break;
  }
  // Steps can overshoot either end, so the limit is applied once here for all codes.
  pos = std::clamp<int32_t>(pos, min, max);
  if (id == IDC_PPIBAR) {
    ShowPpi(dialog, static_cast<win16::UINT>(pos));
  } else if (id == IDC_SPEEDBAR) {
    ShowSpeedPercent(dialog, IDC_SPEED, static_cast<int16_t>(pos), dm);
  } else {
    win16::SetDlgItemInt(dialog, IDC_POWER, static_cast<win16::UINT>(pos), win16::FALSE);
  }
  SetInvertedScrollPos(bar, static_cast<int16_t>(pos), true);
  return win16::FALSE;
}

// Answers TRUE on every path, also for a null item or an id outside the eight swatches, where
// nothing is drawn.
win16::BOOL DrawSwatch(win16::LPARAM drawItem) {
  const auto* item = reinterpret_cast<const win16::DRAWITEMSTRUCT*>(drawItem);
  if (!item) return win16::TRUE;
  const int pen = static_cast<int>(item->CtlID) - IDC_SWATCH0;
  if (pen < 0 || pen >= kPenCount) return win16::TRUE;
  const win16::HBRUSH brush = win16::CreateSolidBrush(kPenColors[pen]);
  const win16::HGDIOBJ old = win16::SelectObject(item->hDC, brush);
  win16::FillRect(item->hDC, &item->rcItem, brush);
  // The old brush goes back first, because a brush must not be deleted while selected into a
  // device context.
  win16::SelectObject(item->hDC, old);
  win16::DeleteObject(brush);
  return win16::TRUE;
}

}  // namespace lumeric
