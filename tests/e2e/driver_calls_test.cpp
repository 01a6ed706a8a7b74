// GDI and the real driver module: the calls of one page, seen through a
// recording wrapper around the module's export table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/gdi/printdc.h"
#include "support/temp_home.h"

namespace win16 {
namespace {

struct Call {
  std::string what;
  int32_t a = 0, b = 0;  // what the call was given or answered, by kind
  RECT rect{};
};
std::vector<Call> calls;
DriverEntries real;
RECT band{};

uint16_t REnable(void* info, uint16_t style, LPCSTR dev, LPCSTR port, void* dm) {
  uint16_t r = real.Enable(info, style, dev, port, dm);
  calls.push_back({"ENABLE", style, r});
  return r;
}
int32_t RControl(void* d, int16_t esc, void* in, void* out) {
  int32_t r = real.Control(d, esc, in, out);
  Call c{"CONTROL", esc, r};
  if (esc == NEXTBAND) band = c.rect = *static_cast<RECT*>(out);
  calls.push_back(c);
  return r;
}
int32_t ROutput(void* d, int16_t style, int16_t n, POINT* p, void* pen, void* brush, DRAWMODE* dm, RECT* clip) {
  Call c{"OUTPUT", style, 0};
  if (style == OS_SCANLINES) {
    c.b = p[0].y;
    // A scan line outside the band, or a span outside the clip, is GDI's fault.
    if (p[0].y < band.top || p[0].y >= band.bottom) c.what = "OUTPUT outside the band";
    for (int i = 1; i < n; ++i)
      if (p[i].x < clip->left || p[i].y > clip->right) c.what = "OUTPUT outside the clip";
  }
  calls.push_back(c);
  return real.Output(d, style, n, p, pen, brush, dm, clip);
}
int32_t RRealize(void* d, int16_t style, void* in, void* out, uint32_t origin) {
  int32_t r = real.RealizeObject(d, style, in, out, origin);
  calls.push_back({out ? "REALIZE" : "REALIZE size", style, r});
  return r;
}

TEST(DriverCalls, OnePageThroughTheRealDriver) {
  lumeric::test::TempHome home;
  std::string why = "a reason left from before";
  auto module = DriverModule::Load(LUMERIC_DRIVER_MODULE, &why);
  ASSERT_TRUE(module) << why;
  EXPECT_EQ(why, "");  // a module that loads gives no reason
  real = module->entries();
  DriverEntries e = real;
  e.Enable = REnable;
  e.Control = RControl;
  e.Output = ROutput;
  e.RealizeObject = RRealize;
  calls.clear();
  std::string out = home.file("job.prn");
  auto dc = PrintDC::Create(e, "Lumeric", out, nullptr, &why);
  ASSERT_TRUE(dc) << why;

  // ENABLE twice: the GDIINFO (its size the answer), then the device block of
  // the size the GDIINFO asked for (that size the answer).
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].a, 1);
  EXPECT_EQ(calls[0].b, static_cast<int32_t>(sizeof(GDIINFO)));
  EXPECT_EQ(calls[1].a, 0);
  EXPECT_EQ(calls[1].b, dc->info().dpDEVICEsize);

  ASSERT_TRUE(dc->StartDoc("Lumeric - calls.svg", out));
  ASSERT_TRUE(dc->StartPage());
  dc->SelectPen({0x000000FF, PS_SOLID, 0, {}, {}, 0});
  dc->SelectBrush({BS_SOLID, 0, 0, 0});
  // Two squares straddling the first band's end, each filled and outlined.
  int16_t bandEnd = 2048;
  for (double x : {100.0, 400.0}) {
    PointD sq[] = {{x, bandEnd - 50.0}, {x + 200, bandEnd - 50.0}, {x + 200, bandEnd + 50.0}, {x, bandEnd + 50.0}};
    dc->Polygon(sq, 4);
  }
  ASSERT_TRUE(dc->EndPage());
  ASSERT_TRUE(dc->EndDoc());
  dc.reset();

  std::vector<std::string> seq;
  int realized = 0, deleted = 0, sized = 0;
  for (const Call& c : calls) {
    EXPECT_EQ(c.what.find("outside"), std::string::npos) << c.what << " row " << c.b;
    if (c.what == "REALIZE size") ++sized;
    if (c.what == "REALIZE" && c.a > 0) {
      ++realized;
      EXPECT_LT(0, sized) << "realized before its size was asked";
    }
    if (c.what == "REALIZE" && c.a < 0) ++deleted;
    if (c.what == "CONTROL" && c.a == NEXTBAND)
      seq.push_back("NEXTBAND " + std::to_string(c.rect.top) + ".." + std::to_string(c.rect.bottom));
    else if (c.what == "CONTROL")
      seq.push_back("CONTROL " + std::to_string(c.a));
  }
  // One brush and one pen, realized once for the page and deleted after it.
  EXPECT_EQ(sized, 2);
  EXPECT_EQ(realized, 2);
  EXPECT_EQ(deleted, 2);
  // The page: marking pass, pen 0's two bands, vector pass, the empty band,
  // NEWFRAME; each band followed by BANDINFO.
  std::vector<std::string> want = {"CONTROL 9",         "CONTROL 10",        "NEXTBAND 0..2750", "CONTROL 24",
                                   "NEXTBAND 0..2048",  "CONTROL 24",        "NEXTBAND 2048..2750", "CONTROL 24",
                                   "NEXTBAND 0..2750",  "CONTROL 24",        "NEXTBAND 0..0",    "CONTROL 1",
                                   "CONTROL 11"};
  EXPECT_EQ(seq, want);
  // Deletions come after NEWFRAME, before ENDDOC.
  size_t newframe = 0, firstDelete = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].what == "CONTROL" && calls[i].a == NEWFRAME) newframe = i;
    if (calls[i].what == "REALIZE" && calls[i].a < 0 && !firstDelete) firstDelete = i;
  }
  EXPECT_GT(firstDelete, newframe);
  // Scan lines were played in every band the squares touch.
  int rowsBand0 = 0, rowsBand1 = 0;
  RECT cur{};
  for (const Call& c : calls) {
    if (c.what == "CONTROL" && c.a == NEXTBAND) cur = c.rect;
    if (c.what == "OUTPUT" && c.a == OS_SCANLINES && cur.top == 0 && cur.bottom == 2048) ++rowsBand0;
    if (c.what == "OUTPUT" && c.a == OS_SCANLINES && cur.top == 2048) ++rowsBand1;
  }
  EXPECT_EQ(rowsBand0, 2 * 50);
  EXPECT_EQ(rowsBand1, 2 * 50);
}

}  // namespace
}  // namespace win16

namespace win16 {
namespace {

std::vector<std::pair<int, int>> textAt;
int32_t RStrBlt(void* d, int16_t x, int16_t y, RECT* clip, LPCSTR s, int16_t n, void* font, DRAWMODE* dm, void* xf) {
  if (n > 0) textAt.push_back({x, y});
  return real.StrBlt(d, x, y, clip, s, n, font, dm, xf);
}

TEST(DriverCalls, TextIsPlacedByItsRealizedFont) {
  // The same word at one origin, anchored at its start, middle and end: the
  // cell moves left by half its width, then by all of it, and its top stands
  // above the baseline by the font's ascent.
  lumeric::test::TempHome home;
  std::string why = "a reason left from before";
  auto module = DriverModule::Load(LUMERIC_DRIVER_MODULE, &why);
  ASSERT_TRUE(module) << why;
  EXPECT_EQ(why, "");  // a module that loads gives no reason
  real = module->entries();
  DriverEntries e = real;
  e.StrBlt = RStrBlt;
  std::string out = home.file("text.prn");
  auto dc = PrintDC::Create(e, "Lumeric", out, nullptr, &why);
  ASSERT_TRUE(dc) << why;
  ASSERT_TRUE(dc->StartDoc("t", out));
  int xs[3], ys[3];
  for (int align = 0; align < 3; ++align) {
    textAt.clear();
    ASSERT_TRUE(dc->StartPage());
    Font f;
    f.face = "DejaVu Sans";
    f.height = 40;
    dc->SelectFont(f);
    dc->TextOut({1000, 500}, "Engrave", align);
    ASSERT_TRUE(dc->EndPage());
    ASSERT_FALSE(textAt.empty());
    for (auto& p : textAt) EXPECT_EQ(p, textAt.front());  // every band gets the same cell
    xs[align] = textAt.front().first;
    ys[align] = textAt.front().second;
  }
  // A run that follows starts where the last one ended (plus its shift).
  textAt.clear();
  ASSERT_TRUE(dc->StartPage());
  dc->TextOut({1000, 500}, "Engrave", 0);
  dc->TextOut({0, 700}, "Engrave", 0, true, 5);
  ASSERT_TRUE(dc->EndPage());
  int followX = 0, followY = 0;
  for (auto& p : textAt)
    if (p.first != 1000) followX = p.first, followY = p.second;
  EXPECT_EQ(followX, 1000 + (1000 - xs[2]) + 5);
  EXPECT_EQ(followY, ys[0] + 200);
  // Anchored at its end, the line of both runs ends at the origin.
  textAt.clear();
  ASSERT_TRUE(dc->StartPage());
  dc->TextOut({3000, 500}, "Engrave", 2);
  dc->TextOut({0, 500}, "Engrave", 0, true, 0);
  ASSERT_TRUE(dc->EndPage());
  std::set<int> starts;
  for (auto& p : textAt) starts.insert(p.first);
  ASSERT_EQ(starts.size(), 2u);
  int w = 1000 - xs[2];
  EXPECT_EQ(*starts.begin(), 3000 - 2 * w);
  EXPECT_EQ(*starts.rbegin(), 3000 - w);
  ASSERT_TRUE(dc->EndDoc());
  EXPECT_EQ(xs[0], 1000);
  EXPECT_LT(xs[2], xs[1]);
  EXPECT_GT(1000 - xs[2], 40 * 3);  // seven letters are wider than three ems
  EXPECT_NEAR(xs[0] + xs[2], 2 * xs[1], 1);
  EXPECT_EQ(ys[0], ys[1]);
  EXPECT_GT(500 - ys[0], 40 / 2);  // the ascent of a 40-pixel face
  EXPECT_LT(500 - ys[0], 40 * 3 / 2);
}

}  // namespace
}  // namespace win16
