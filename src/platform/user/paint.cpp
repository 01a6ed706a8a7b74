/*
 * Hands out display DCs and solid brushes as 16-bit handles kept in two maps, and records fills
 * instead of drawing pixels. FillRect and PatBlt both end in Fill, which appends a rectangle and
 * its colour to the window's painted list and bumps the window's revision. A DC names the brush it
 * holds and a brush counts the DCs holding it; SelectObject and ReleaseDC keep the two in step so
 * that DeleteObject can refuse a brush in use.
 */
#include "platform/user/paint.h"

#include <map>

#include "platform/user/window.h"
#include "platform/user/window_table.h"

namespace win16 {
namespace {

struct Brush {
  COLORREF color;
  int selected = 0;  // DCs that hold it
};
struct DisplayDC {
  HWND hwnd;
  HGDIOBJ brush;
};

// The stock white brush every DC starts with; it is never deleted.
constexpr HGDIOBJ kWhiteBrush = 1;

std::map<HGDIOBJ, Brush>& Brushes() {
  static auto* brushes = new std::map<HGDIOBJ, Brush>{{kWhiteBrush, {RGB(255, 255, 255), 0}}};
  return *brushes;
}
std::map<HDC, DisplayDC>& DCs() {
  static auto* dcs = new std::map<HDC, DisplayDC>;
  return *dcs;
}

// Takes the lowest unused handle from first up to 0xFFFE, so a released handle is soon given out
// again. 0 means the whole range is taken.
template <typename Map>
uint16_t FreeHandle(const Map& map, uint16_t first) {
  for (uint32_t h = first; h < 0xFFFF; ++h)
    if (!map.count(static_cast<uint16_t>(h))) return static_cast<uint16_t>(h);
  return 0;
}

void Fill(HDC hdc, const RECT& rect, HGDIOBJ brush) {
  auto dc = DCs().find(hdc);
  auto b = Brushes().find(brush);
  if (dc == DCs().end() || b == Brushes().end()) return;
  if (WindowState* w = detail::FindWindowState(dc->second.hwnd)) {
    // The colour is copied into the record, so the caller may delete the brush right after
    // filling.
    w->painted.push_back({rect, b->second.color});
    detail::Touch(*w);
  }
}

}  // namespace

HDC GetDC(HWND hwnd) {
  if (!IsWindow(hwnd)) return 0;
  const HDC h = FreeHandle(DCs(), 0x0200);
  if (!h) return 0;
  DCs()[h] = {hwnd, kWhiteBrush};
  return h;
}

int16_t ReleaseDC(HWND, HDC hdc) {
  auto it = DCs().find(hdc);
  if (it == DCs().end()) return 0;
  if (auto b = Brushes().find(it->second.brush); b != Brushes().end()) --b->second.selected;
  DCs().erase(it);
  return 1;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  const HGDIOBJ h = FreeHandle(Brushes(), 0x0400);
  if (!h) return 0;
  Brushes()[h] = {color & 0x00FFFFFF, 0};
  return h;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  auto dc = DCs().find(hdc);
  auto b = Brushes().find(object);
  if (dc == DCs().end() || b == Brushes().end()) return 0;
  const HGDIOBJ old = dc->second.brush;
  // The old brush is let go before the new one is counted, so selecting the brush already held
  // leaves its count unchanged.
  if (auto ob = Brushes().find(old); ob != Brushes().end()) --ob->second.selected;
  ++b->second.selected;
  dc->second.brush = object;
  return old;
}

BOOL DeleteObject(HGDIOBJ object) {
  if (object == kWhiteBrush) return TRUE;
  auto b = Brushes().find(object);
  if (b == Brushes().end() || b->second.selected > 0) return FALSE;
  Brushes().erase(b);
  return TRUE;
}

int16_t FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  if (!rect || !DCs().count(hdc) || !Brushes().count(brush)) return 0;
  Fill(hdc, *rect, brush);
  return 1;
}

BOOL PatBlt(HDC hdc, int16_t x, int16_t y, int16_t width, int16_t height, DWORD rop) {
  auto dc = DCs().find(hdc);
  if (dc == DCs().end() || rop != PATCOPY) return FALSE;
  Fill(hdc, RECT{x, y, static_cast<int16_t>(x + width), static_cast<int16_t>(y + height)}, dc->second.brush);
  return TRUE;
}

namespace testing {
int LiveBrushCount() { return static_cast<int>(Brushes().size()) - 1; }
int LiveDisplayDCCount() { return static_cast<int>(DCs().size()); }
}  // namespace testing

}  // namespace win16
