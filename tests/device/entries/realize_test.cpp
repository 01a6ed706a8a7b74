// RealizeObject and EnumObj: the physical pens and brushes handed to the DIB
// engine, and the objects the device offers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/dctable.h"
#include "driver/drawentries.h"
#include "driver/pdevice.h"
#include "fake_dibeng.h"
#include "platform/kernel/globalmem.h"
#include "platform/kernel/task.h"
#include "platform/win16/ddi.h"
#include "support/device_fixture.h"
#include "vector/physobj.h"
#include "vector/realize.h"

namespace lumeric {
namespace {

using fake::engine;
using win16::RGB;

// The casts through uint16_t keep a negative x out of the high word: Origin(-1, 2) is 0x0002FFFF.
constexpr uint32_t Origin(int16_t x, int16_t y) { return static_cast<uint16_t>(x) | (uint32_t{static_cast<uint16_t>(y)} << 16); }

class Realize : public ::testing::Test {
 protected:
  // Runs after fx is constructed, so any engine calls made while building the device are dropped
  // too.
  void SetUp() override {
    engine().Reset();
    ResetDCTable();
  }
  // Runs before fx is destroyed, so the table is reset while a registered device still exists.
  void TearDown() override { ResetDCTable(); }

  // Returns a view of out, which the next pen or brush overwrites. The 0xCC fill makes a field the
  // driver did not write stand out from an earlier result.
  LASERPEN* RealizePen(void* dst, win16::COLORREF colour, int32_t* result = nullptr) {
    win16::LOGPEN lp{win16::PS_SOLID, {1, 1}, colour};
    std::memset(out, 0xCC, sizeof out);
    const int32_t r = REALIZEOBJECT(dst, win16::OBJ_PEN, &lp, out, 0);
    if (result) *result = r;
    return reinterpret_cast<LASERPEN*>(out);
  }
  // For BS_PATTERN the colour argument is the bitmap handle. A zero result fails the test here, so
  // callers need not check it.
  LASERBRUSH* RealizeBrush(void* dst, win16::COLORREF colour, uint32_t origin = 0, uint16_t style = win16::BS_SOLID) {
    win16::LOGBRUSH lb{style, colour, 0, 0};
    std::memset(out, 0xCC, sizeof out);
    EXPECT_NE(REALIZEOBJECT(dst, win16::OBJ_BRUSH, &lb, out, origin), 0);
    return reinterpret_cast<LASERBRUSH*>(out);
  }
  // Of returns a temporary, so the record is copied into last. Each further call overwrites it,
  // and references from earlier calls then show the newer record. With nothing recorded the result
  // is an empty Call.
  const fake::Call& LastRealize() {
    static fake::Call none;
    const auto calls = engine().Of(win16::kDibRealizeObject);
    if (calls.empty()) return none;
    last = calls.back();
    return last;
  }
  // The brush as the engine received it, after the driver's mapping, not the one the test passed
  // in.
  win16::LOGBRUSH EngineBrush() {
    win16::LOGBRUSH lb;
    std::memcpy(&lb, LastRealize().in, sizeof lb);
    return lb;
  }

  test::DeviceFixture fx;
  // Must hold the driver's header and the engine's object behind it.
  alignas(8) uint8_t out[128];
  fake::Call last;
};

TEST_F(Realize, PensKeepTheirPenAndDrawBlack) {
  struct Case {
    win16::COLORREF colour;
    int16_t pen;
    win16::COLORREF drawn;
  };
  const Case cases[] = {
      {RGB(255, 0, 0), kPenRed, 0},
      {RGB(255, 128, 128), kPenRed, 0},
      {RGB(0, 0, 128), kPenBlue, 0},
      {RGB(255, 255, 255), kPenBlack, RGB(255, 255, 255)},  // white stays white
      {0x01000003, kPenBlack, 0x01000003},                  // not an RGB colour: left alone
  };
  for (const Case& c : cases) {
    engine().Reset();
    int32_t r = 0;
    LASERPEN* p = RealizePen(fx.dev(), c.colour, &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(p->wSignature, kLaserPenSignature);
    EXPECT_EQ(p->iPen, c.pen) << std::hex << c.colour;
    const fake::Call& call = LastRealize();
    // The driver's own device is swapped for its engine surface, both as destination and as
    // surface.
    EXPECT_EQ(call.dst, fx->lpDibEngine);
    EXPECT_EQ(call.surface, fx->lpDibEngine);
    // The engine's object starts behind the driver's header, which holds the signature and the pen
    // number.
    EXPECT_EQ(call.out, out + kLaserPenHeader);
    win16::LOGPEN lp;
    std::memcpy(&lp, call.in, sizeof lp);
    // In a 10-byte LOGPEN the colour is not aligned to 4 bytes. The unary plus hands the macro a
    // copy instead of a reference to the field.
    EXPECT_EQ(+lp.lopnColor, c.drawn) << std::hex << c.colour;
    EXPECT_EQ(+p->lp.lopnColor, c.drawn);
  }
}

TEST_F(Realize, OnAMemoryBitmapThroughTheTaskDevice) {
  uint8_t bitmap[64] = {};
  int32_t r = 7;
  RealizePen(bitmap, RGB(255, 0, 0), &r);
  EXPECT_EQ(r, 0);  // no device context of this task
  EXPECT_TRUE(engine().calls.empty());

  // The device is found through the current task, so the task must be set before RegisterDC.
  win16::SetCurrentTask(0x31);
  ASSERT_EQ(RegisterDC(fx.dev()), 1);
  LASERPEN* p = RealizePen(bitmap, RGB(255, 0, 0), &r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(p->iPen, 0);           // no pen matching for bitmaps
  EXPECT_EQ(+p->lp.lopnColor, 0u);  // but still black
  // The bitmap stays the destination; the task's device only supplies the surface.
  EXPECT_EQ(LastRealize().dst, bitmap);
  EXPECT_EQ(LastRealize().surface, fx->lpDibEngine);
  // A null destination is refused even though the task now has a device.
  EXPECT_EQ(REALIZEOBJECT(nullptr, win16::OBJ_PEN, out, out, 0), 0);
}

TEST_F(Realize, SizeQueriesAddOurHeader) {
  win16::LOGPEN lp{win16::PS_SOLID, {1, 1}, 0};
  win16::LOGBRUSH lb{win16::BS_SOLID, 0, 0, 0};
  uint8_t font[50] = {};
  // The fake gives a size only for a null out and 1 otherwise, so these sums also show that the
  // null was not moved on by the header.
  EXPECT_EQ(REALIZEOBJECT(fx.dev(), win16::OBJ_PEN, &lp, nullptr, 0), win16::kDibPenSize + 16);
  EXPECT_EQ(REALIZEOBJECT(fx.dev(), win16::OBJ_BRUSH, &lb, nullptr, 0), win16::kDibBrushSize + 18);
  EXPECT_EQ(REALIZEOBJECT(fx.dev(), win16::OBJ_FONT, font, nullptr, 0), win16::kDibFontSize);
  EXPECT_EQ(LastRealize().out, nullptr);
}

TEST_F(Realize, DeletionHandsTheEngineItsOwnPart) {
  // A negated type deletes. The engine must get the address it realized its object at, which lies
  // past our header.
  REALIZEOBJECT(fx.dev(), -win16::OBJ_PEN, nullptr, out, 0);
  EXPECT_EQ(LastRealize().out, out + 16);
  REALIZEOBJECT(fx.dev(), -win16::OBJ_BRUSH, nullptr, out, 0);
  EXPECT_EQ(LastRealize().out, out + 18);
  // Fonts have no header of ours, so both pointers go through unchanged.
  REALIZEOBJECT(fx.dev(), win16::OBJ_FONT, out + 64, out, 0);
  EXPECT_EQ(LastRealize().out, out);
  EXPECT_EQ(LastRealize().object, out + 64);
}

TEST_F(Realize, HalftonePinkBrush) {
  // Pink is Red with 128 of white: gray 128, n = 2 * (132 * 32 / 255) = 32.
  const int blocks = win16::testing::LiveGlobalBlocks();
  LASERBRUSH* b = RealizeBrush(fx.dev(), RGB(255, 128, 128));
  EXPECT_EQ(b->wSignature, kLaserBrushSignature);
  EXPECT_EQ(b->iPen, kPenRed);
  const fake::Call& call = LastRealize();
  EXPECT_EQ(call.out, out + kLaserBrushHeader);
  EXPECT_EQ(+EngineBrush().lbStyle, win16::BS_PATTERN);
  ASSERT_TRUE(call.hadPattern);
  // Each row has four white bits, so the eight rows make up the 32 white cells.
  const uint8_t rows[8] = {0x3C, 0x3C, 0xC3, 0xC3, 0xC3, 0xC3, 0x3C, 0x3C};
  // Rows of the one-bit pattern are two bytes apart; only the first byte of each holds cells.
  for (int r = 0; r < 8; ++r) EXPECT_EQ(call.pattern[2 * r], rows[r]) << r;
  EXPECT_EQ(call.extra, 0u);  // already aligned: the engine must not shift it again
  // The engine has copied the pattern; its block is gone.
  EXPECT_EQ(win16::testing::LiveGlobalBlocks(), blocks);
}

TEST_F(Realize, HalftoneFollowsTheBrushOrigin) {
  // Origin (3, 2): each row rotated right by 3, rows moved down by 2.
  RealizeBrush(fx.dev(), RGB(255, 128, 128), Origin(3, 2));
  const uint8_t rows[8] = {0x3C, 0x3C, 0xC3, 0xC3, 0xC3, 0xC3, 0x3C, 0x3C};
  auto ror3 = [](uint8_t v) { return static_cast<uint8_t>((v >> 3) | (v << 5)); };
  // Row 0 as an example: 0x3C rotated right by 3 is 0x87, expected in row 2, at pattern[4]. The
  // modulo brings rows 6 and 7 round to 0 and 1.
  for (int r = 0; r < 8; ++r) EXPECT_EQ(LastRealize().pattern[2 * ((r + 2) % 8)], ror3(rows[r])) << r;
}

TEST_F(Realize, NearlyBlackAndNearlyWhiteGrays) {
  // Grays 1..3 round to no white cell, 251..254 to all white: still pattern
  // brushes, of one colour.
  for (uint8_t g : {uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{251}, uint8_t{252}, uint8_t{253}, uint8_t{254}}) {
    // By the pink brush's formula, gray 3 gives 2 * (7 * 32 / 255) = 0 white cells and gray 251
    // gives 2 * (255 * 32 / 255) = 64, the full cell.
    RealizeBrush(fx.dev(), RGB(g, g, g));
    ASSERT_TRUE(LastRealize().hadPattern) << int(g);
    EXPECT_EQ(+EngineBrush().lbStyle, win16::BS_PATTERN);
    for (int r = 0; r < 8; ++r) EXPECT_EQ(LastRealize().pattern[2 * r], g < 128 ? 0x00 : 0xFF) << int(g) << " " << r;
  }
}

// Colours that need no pattern reach the engine as solid brushes, black or white.
TEST_F(Realize, BrushGrays) {
  struct Case {
    win16::COLORREF colour;
    int16_t pen;
    win16::COLORREF sent;
    const char* why;
  };
  const Case cases[] = {
      {RGB(255, 0, 0), kPenRed, RGB(0, 0, 0), "a pen's exact colour is solid"},
      {RGB(255, 255, 255), kPenBlack, RGB(255, 255, 255), "white is gray 255"},
      {RGB(0, 0, 0), kPenBlack, RGB(0, 0, 0), "black"},
  };
  for (const Case& c : cases) {
    RealizeBrush(fx.dev(), c.colour);
    EXPECT_EQ(reinterpret_cast<LASERBRUSH*>(out)->iPen, c.pen) << c.why;
    EXPECT_EQ(+EngineBrush().lbStyle, win16::BS_SOLID) << c.why;
    EXPECT_EQ(+EngineBrush().lbColor, c.sent) << c.why;
  }
  // Without halftoning the same pink goes out as solid gray 128, while the pen is still matched to
  // red.
  fx->fHalftone = 0;
  RealizeBrush(fx.dev(), RGB(255, 128, 128));
  EXPECT_EQ(reinterpret_cast<LASERBRUSH*>(out)->iPen, kPenRed);
  EXPECT_EQ(+EngineBrush().lbColor, 0x00808080u);
}

TEST_F(Realize, GraySurfacesTakeTheLightness) {
  // On 4 and 8 bits every brush is pen 0 and the gray (R + 2G + B) / 4.
  for (uint8_t bits : {uint8_t{4}, uint8_t{8}}) {
    fx->cBitsPixel = bits;
    RealizeBrush(fx.dev(), RGB(255, 128, 128));
    EXPECT_EQ(reinterpret_cast<LASERBRUSH*>(out)->iPen, 0);
    EXPECT_EQ(+EngineBrush().lbStyle, win16::BS_SOLID);
    // 255 + 2 * 128 + 128 = 639, and the division drops the remainder.
    EXPECT_EQ(+EngineBrush().lbColor, RGB(159, 159, 159));  // 639 / 4
  }
}

TEST_F(Realize, BrushesLeftAsGiven) {
  // Not enough memory for the pattern: the brush goes as it came.
  win16::testing::FailGlobalAllocAt(1);
  RealizeBrush(fx.dev(), RGB(255, 128, 128));
  // Turned off before the next cases, so that their allocations are not made to fail.
  win16::testing::FailGlobalAllocAt(0);
  EXPECT_EQ(+EngineBrush().lbStyle, win16::BS_SOLID);
  EXPECT_EQ(+EngineBrush().lbColor, RGB(255, 128, 128));
  // The pen is matched even though the gray could not be made.
  EXPECT_EQ(reinterpret_cast<LASERBRUSH*>(out)->iPen, kPenRed);
  // A pattern brush carries its bitmap's handle where a colour would be.
  RealizeBrush(fx.dev(), 0x1234, Origin(5, 6), win16::BS_PATTERN);
  EXPECT_EQ(+EngineBrush().lbStyle, win16::BS_PATTERN);
  EXPECT_EQ(+EngineBrush().lbColor, 0x1234u);
  // The origin is passed on here, unlike with a halftone, whose pattern the driver has already
  // shifted.
  EXPECT_EQ(LastRealize().extra, Origin(5, 6));
  // Palette colours (top byte set) are not mapped.
  RealizeBrush(fx.dev(), 0x01000002);
  EXPECT_EQ(+EngineBrush().lbColor, 0x01000002u);
  EXPECT_EQ(reinterpret_cast<LASERBRUSH*>(out)->iPen, 0);
}

// With this flag set even a pen's exact colour gets pen 0.
TEST_F(Realize, DmCompatibleMapsNothing) {
  fx->fDmCompatible = 1;
  RealizeBrush(fx.dev(), RGB(255, 128, 128));
  EXPECT_EQ(reinterpret_cast<LASERBRUSH*>(out)->iPen, 0);
  EXPECT_EQ(RealizePen(fx.dev(), RGB(255, 0, 0))->iPen, 0);
}

// EnumObj

struct Offered {
  // Byte copies, so the checks do not depend on the driver keeping a record after its callback
  // returns.
  std::vector<std::vector<uint8_t>> records;
  int stopAt = -1;        // 0-based callback that answers 0
  size_t recordSize = 0;  // a LOGPEN's 10 bytes or a LOGBRUSH's 12
};

// The callback is a plain function and reaches its collector through this pointer. It refers to a
// local of the running test, so each test must set it before enumerating.
Offered* gOffered = nullptr;
// Serves pens and brushes alike: recordSize decides how many bytes are copied, so it must match
// the type being enumerated.
int16_t CollectPen(void* record, uint32_t) {
  const auto* p = static_cast<const uint8_t*>(record);
  gOffered->records.emplace_back(p, p + gOffered->recordSize);
  // With stopAt 2 the third record answers 0. The default of -1 matches no index, so the
  // enumeration runs to its end.
  return static_cast<int>(gOffered->records.size()) - 1 == gOffered->stopAt ? 0 : 1;
}

TEST_F(Realize, EnumObjPens) {
  Offered offered;
  offered.recordSize = sizeof(win16::LOGPEN);
  gOffered = &offered;
  EXPECT_EQ(ENUMOBJ(fx.dev(), win16::OBJ_PEN, CollectPen, 0), 1);
  ASSERT_EQ(offered.records.size(), 9u);
  // Red is the low byte of a COLORREF: 0x0000FF is red and 0x0066FF is red 255 with green 102.
  const win16::COLORREF colours[9] = {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000,
                                      0xFF00FF, 0xFFFF00, 0x0066FF, 0xFFFFFF};
  for (int i = 0; i < 9; ++i) {
    win16::LOGPEN lp;
    std::memcpy(&lp, offered.records[i].data(), sizeof lp);
    EXPECT_EQ(+lp.lopnStyle, i < 8 ? win16::PS_SOLID : win16::PS_NULL) << i;
    EXPECT_EQ(+lp.lopnWidth.x, 1);
    EXPECT_EQ(+lp.lopnWidth.y, 1);
    EXPECT_EQ(+lp.lopnColor, colours[i]) << i;
  }
  // Assigned in place, so gOffered stays valid, but recordSize falls back to 0 and has to be set
  // again.
  offered = Offered{};
  offered.recordSize = sizeof(win16::LOGPEN);
  offered.stopAt = 2;
  // The callback's 0 ends the enumeration and becomes its result.
  EXPECT_EQ(ENUMOBJ(fx.dev(), win16::OBJ_PEN, CollectPen, 0), 0);
  EXPECT_EQ(offered.records.size(), 3u);
  EXPECT_TRUE(engine().calls.empty());
}

TEST_F(Realize, EnumObjBrushes) {
  Offered offered;
  offered.recordSize = sizeof(win16::LOGBRUSH);
  gOffered = &offered;
  EXPECT_EQ(ENUMOBJ(fx.dev(), win16::OBJ_BRUSH, CollectPen, 0), 1);
  ASSERT_EQ(offered.records.size(), 9u);
  win16::LOGBRUSH lb;
  // Index 7 is the last solid brush; index 8 is the null brush that closes the list.
  std::memcpy(&lb, offered.records[7].data(), sizeof lb);
  EXPECT_EQ(+lb.lbStyle, win16::BS_SOLID);
  EXPECT_EQ(+lb.lbColor, 0x0066FFu);
  EXPECT_EQ(+lb.lbHatch, 0);
  std::memcpy(&lb, offered.records[8].data(), sizeof lb);
  EXPECT_EQ(+lb.lbStyle, win16::BS_NULL);
  EXPECT_EQ(+lb.lbColor, 0xFFFFFFu);
  EXPECT_TRUE(engine().calls.empty());

  // The grays of deeper surfaces are the engine's to offer.
  for (uint8_t bits : {uint8_t{4}, uint8_t{8}}) {
    engine().Reset();
    offered = Offered{};
    fx->cBitsPixel = bits;
    // 7 is the fake's own result. It never runs the callback, so an empty record list shows that
    // the driver offered nothing itself.
    EXPECT_EQ(ENUMOBJ(fx.dev(), win16::OBJ_BRUSH, CollectPen, 0x55), 7);
    EXPECT_TRUE(offered.records.empty());
    const auto calls = engine().Of(win16::kDibEnumObj);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].surface, fx->lpDibEngine);
    EXPECT_EQ(calls[0].extra, 0x55u);
  }
}

TEST_F(Realize, EnumObjOtherTypesAndBitmaps) {
  Offered offered;
  gOffered = &offered;
  // An unsupported type and a missing callback both answer 0 without reaching the engine.
  EXPECT_EQ(ENUMOBJ(fx.dev(), win16::OBJ_FONT, CollectPen, 0), 0);
  EXPECT_EQ(ENUMOBJ(fx.dev(), win16::OBJ_PEN, nullptr, 0), 0);
  EXPECT_TRUE(offered.records.empty());
  EXPECT_TRUE(engine().calls.empty());

  uint8_t bitmap[64] = {};
  win16::SetCurrentTask(0x41);
  // Unlike realization, enumeration on a bitmap goes to the engine even when the task has no
  // device; the surface is then null.
  EXPECT_EQ(ENUMOBJ(bitmap, win16::OBJ_PEN, CollectPen, 9), 7);
  ASSERT_EQ(engine().calls.size(), 1u);
  EXPECT_EQ(engine().calls[0].dst, bitmap);
  EXPECT_EQ(engine().calls[0].surface, nullptr);  // no device context of this task
  ASSERT_EQ(RegisterDC(fx.dev()), 1);
  ENUMOBJ(bitmap, win16::OBJ_BRUSH, CollectPen, 9);
  EXPECT_EQ(engine().calls.back().surface, fx->lpDibEngine);
}

TEST_F(Realize, LibMainEmptiesTheTable) {
  win16::SetCurrentTask(0x51);
  // Registered first, so that a count of 0 afterwards shows the table was emptied rather than
  // never filled.
  ASSERT_EQ(RegisterDC(fx.dev()), 1);
  const int depth = win16::testing::SegmentLockDepth();
  EXPECT_EQ(LIBMAIN(1, 2, 0, ""), 1);
  EXPECT_EQ(DCTableCount(), 0);
  // LIBMAIN must leave the segment lock depth as it found it, so the check is against the earlier
  // value and not a fixed number.
  EXPECT_EQ(win16::testing::SegmentLockDepth(), depth);
  EXPECT_EQ(WEP(0), 1);
}

}  // namespace
}  // namespace lumeric
