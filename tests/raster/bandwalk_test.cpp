// The band walk as GDI sees it through NEXTBAND and BANDINFO, the band map,
// and the draw modes and rectangles the drawing entries get in a band.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/gdi/spooler.h"
#include "platform/win16/ddi.h"
#include "raster/bandwalk.h"
#include "raster_helpers.h"
#include "support/device_fixture.h"
#include "support/job_capture.h"

namespace lumeric {
namespace {

using test::DeviceFixture;
using test::JobCapture;
using test::SmallSurface;
using win16::RECT;

// One band as GDI gets it.
struct Band {
  RECT rc;
  int pen;     // iBandPen while a raster band is out, else -9
  bool raster, vector;
  std::string str() const {
    if (rc.left == 0 && rc.top == 0 && rc.right == 0 && rc.bottom == 0) return "empty";
    std::string s = raster ? "pen " + std::to_string(pen) + " " : (vector ? "vector " : "mark ");
    return s + std::to_string(rc.top) + ".." + std::to_string(rc.bottom);
  }
};

// Calls NEXTBAND until an empty band (or `limit` bands), running `draw` in
// each band as GDI would render it.
std::vector<std::string> Walk(PDEVICE* dev, const std::function<void(PDEVICE*)>& draw = {}, int limit = 100) {
  std::vector<std::string> out;
  for (int i = 0; i < limit; ++i) {
    RECT rc{-1, -1, -1, -1};
    win16::POINT pt{7, 7};
    if (NextBandEscape(dev, &pt, &rc) != 1) {
      out.push_back("error");
      break;
    }
    EXPECT_EQ(pt.x, 0);
    EXPECT_EQ(pt.y, 0);
    Band b{rc, dev->fRasterBand ? dev->iBandPen : -9, dev->fRasterBand != 0, dev->fVectorPass != 0};
    out.push_back(b.str());
    if (b.str() == "empty") break;
    if (draw) draw(dev);
  }
  return out;
}

using Seq = std::vector<std::string>;

// Page 4250 x 2750; the surface cut down to 256 rows of 32 bytes: 11 bands.
struct WalkTest : ::testing::Test {
  DeviceFixture f;
  SmallSurface s{f.dev(), 256, 32, 0};
  JobCapture job{f.dev()};
};

TEST_F(WalkTest, PageWithoutRaster) {
  EXPECT_EQ(Walk(f.dev()), (Seq{"mark 0..2750", "vector 0..2750", "empty"}));
  EXPECT_EQ(f->fNewFrame, 1);
}

TEST_F(WalkTest, PensInOrderBandsTopToBottom) {
  auto mark = [](PDEVICE* d) {
    if (d->nBand != 1) return;  // only the marking pass marks
    MarkBands(d, 0, 2 * 256 + 10, 2 * 256 + 20);
    MarkBands(d, 3, 600, 601);
    MarkBands(d, 0, 5 * 256 + 1, 5 * 256 + 2);
  };
  EXPECT_EQ(Walk(f.dev(), mark), (Seq{"mark 0..2750", "pen 0 512..768", "pen 0 1280..1536", "pen 3 512..768",
                                      "vector 0..2750", "empty"}));
  // The next page starts over with a marking pass.
  const uint16_t page = f->nPage;
  EXPECT_EQ(Walk(f.dev(), {}, 1), (Seq{"mark 0..2750"}));
  EXPECT_EQ(f->nPage, page + 1);
}

TEST_F(WalkTest, FirstAndLastBandWithOverlap) {
  SmallSurface t(f.dev(), 256, 32, 8);  // step 240: 12 bands
  auto mark = [](PDEVICE* d) {
    if (d->nBand != 1) return;
    MarkBands(d, 0, 5, 6);
    MarkBands(d, 0, 2700, 2701);
  };
  EXPECT_EQ(Walk(f.dev(), mark), (Seq{"mark 0..2750", "pen 0 0..248", "pen 0 2632..2750", "vector 0..2750", "empty"}));
}

TEST_F(WalkTest, VectorPassClipsInPageRows) {
  // With overlap (edge taper) the walk leaves yBandTop at -overlap once it is
  // through; the vector pass must still clip cuts in page rows.
  SmallSurface t(f.dev(), 256, 32, 8);
  auto mark = [](PDEVICE* d) {
    if (d->nBand == 1) MarkBands(d, 0, 300, 301);
  };
  std::vector<RECT> clips;
  Walk(f.dev(), [&](PDEVICE* d) {
    mark(d);
    if (d->fVectorPass) {
      RECT page{0, 0, d->cxPage, d->cyPage}, clip{};
      PageRectToBand(d, &clip, &page);
      clips.push_back(clip);
    }
  });
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].top, 0);
  EXPECT_EQ(clips[0].bottom, 2750);
}

TEST_F(WalkTest, DmCompatibleVisitsEveryBandThenWaitsForNewFrame) {
  f->fDmCompatible = 1;
  Seq want;
  for (int k = 0; k < 11; ++k) want.push_back("pen 0 " + std::to_string(256 * k) + ".." + std::to_string(std::min(256 * k + 256, 2750)));
  want.push_back("empty");
  EXPECT_EQ(Walk(f.dev()), want);
  EXPECT_EQ(f->fNewFrame, 0);
  EXPECT_EQ(Walk(f.dev(), {}, 2), (Seq{"empty"}));  // still the same page
  const uint16_t page = f->nPage;
  f->fNewFrame = 1;  // NEWFRAME
  EXPECT_EQ(Walk(f.dev(), {}, 1), (Seq{"pen 0 0..256"}));
  EXPECT_EQ(f->nPage, page + 1);
}

TEST_F(WalkTest, BandInfoNarrowsTheMapInDmCompatibleMode) {
  f->fDmCompatible = 1;
  RECT rc;
  ASSERT_EQ(NextBandEscape(f.dev(), nullptr, &rc), 1);
  win16::BANDINFOSTRUCT in{1, 0, RECT{0, 600, 100, 700}}, out{};
  ASSERT_EQ(BandInfoEscape(f.dev(), &in, &out), 1);
  EXPECT_EQ(out.fGraphics, 1);
  EXPECT_EQ(out.fText, 1);
  EXPECT_EQ(out.rcGraphics.top, 0);
  EXPECT_EQ(out.rcGraphics.bottom, 256);
  EXPECT_EQ(Walk(f.dev()), (Seq{"pen 0 512..768", "empty"}));
}

TEST_F(WalkTest, BandInfoWithTextOrEmptyGraphicsKeepsTheMap) {
  f->fDmCompatible = 1;
  RECT rc;
  ASSERT_EQ(NextBandEscape(f.dev(), nullptr, &rc), 1);
  const win16::BANDINFOSTRUCT ins[] = {{1, 1, RECT{0, 600, 100, 700}}, {1, 0, RECT{0, 600, 100, 600}},
                                       {1, 0, RECT{50, 600, 50, 700}}};
  for (const auto& in : ins) {
    win16::BANDINFOSTRUCT out{};
    ASSERT_EQ(BandInfoEscape(f.dev(), &in, &out), 1);
    EXPECT_EQ(out.fText, 1);
  }
  EXPECT_EQ(Walk(f.dev()).size(), 11u);  // bands 1 to 10, then empty
  win16::BANDINFOSTRUCT out{};
  EXPECT_EQ(BandInfoEscape(f.dev(), nullptr, &out), 1);
  EXPECT_EQ(out.fGraphics, 1);
}

TEST_F(WalkTest, DroppedJobAnswersAnErrorAndAnEmptyBand) {
  f->hJob = 0;
  RECT rc{1, 2, 3, 4};
  win16::POINT pt{7, 7};
  EXPECT_EQ(NextBandEscape(f.dev(), &pt, &rc), -1);
  EXPECT_EQ(rc.left | rc.top | rc.right | rc.bottom, 0);
  EXPECT_EQ(pt.x, 7);  // not written on this path
}

TEST_F(WalkTest, RenderedBandIsSentAtTheNextBand) {
  f->iCurPen = 0;  // keeps the job to the raster itself
  auto draw = [&](PDEVICE* d) {
    if (d->nBand == 1) MarkBands(d, 0, 300, 301);
    if (d->fRasterBand) s.Black(300 - d->yBandTop, 40, 48);
  };
  EXPECT_EQ(Walk(f.dev(), draw), (Seq{"mark 0..2750", "pen 0 256..512", "vector 0..2750", "empty"}));
  EXPECT_EQ(f->yRasterPending, -1);
  const auto lines = test::OfKind(test::ReadJob(job.Finish()), test::JobToken::kRasterLine);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].y, 11000 - 4 * 300);
}

TEST_F(WalkTest, RowsBelowThePageAreNotEngraved) {
  // InvertColor engraves white: the last band's rows below row 2750 are no
  // part of the page.
  f->fInvertColor = 1;
  f->iCurPen = 0;
  f->xRasterStart = 0;
  auto mark = [](PDEVICE* d) {
    if (d->nBand == 1) MarkBands(d, 0, 2700, 2701);
  };
  Walk(f.dev(), mark);
  const auto lines = test::OfKind(test::ReadJob(job.Finish()), test::JobToken::kRasterLine);
  ASSERT_EQ(lines.size(), 2750u - 2560u);
  EXPECT_EQ(lines.back().y, 11000 - 4 * 2749);
}

TEST_F(WalkTest, EveryRasterBandStartsOnWhite) {
  // Every row of every band scribbled over, the last band's rows below the
  // page included: whatever the send leaves behind, the next band is white.
  const struct {
    uint8_t slew, invert;
  } modes[] = {{1, 0}, {1, 1}, {0, 0}, {0, 1}};
  for (const auto& m : modes) {
    DeviceFixture g;
    SmallSurface t(g.dev(), 256, 32, 0);
    JobCapture capture(g.dev());
    g->fSlewScan = m.slew;
    g->fInvertColor = m.invert;
    g->iCurPen = 0;
    uint32_t seed = 1;
    int bands = 0;
    Walk(g.dev(), [&](PDEVICE* d) {
      if (d->nBand == 1) {
        MarkBands(d, 0, 100, 2749);
        MarkBands(d, 2, 600, 900);
      }
      if (!d->fRasterBand) return;
      ++bands;
      for (size_t k = 0; k < t.bits().size(); ++k)
        ASSERT_EQ(t.bits()[k], 0xFF) << "slew " << int{m.slew} << " invert " << int{m.invert} << ", pen "
                                     << int{d->iBandPen} << " band at " << d->yBandTop << ", byte " << k;
      // Rows of each kind: random, random inside margins of white or black,
      // all white, all black.
      for (int r = 0; r < 256; ++r) {
        uint8_t* row = t.row(r);
        for (int k = 0; k < 32; ++k) {
          seed = seed * 1103515245u + 12345u;
          row[k] = static_cast<uint8_t>(seed >> 16);
        }
        const int kind = r % 5;
        if (kind == 1 || kind == 2) {
          std::memset(row, kind == 1 ? 0xFF : 0x00, 5);
          std::memset(row + 25, kind == 1 ? 0xFF : 0x00, 7);
        }
        if (kind == 3) std::memset(row, 0xFF, 32);
        if (kind == 4) std::memset(row, 0x00, 32);
      }
    });
    EXPECT_EQ(bands, 11 + 2) << "slew " << int{m.slew} << " invert " << int{m.invert};
  }
}

TEST_F(WalkTest, FailedBandWithdrawsTheJob) {
  f->iCurPen = 0;
  auto draw = [&](PDEVICE* d) {
    if (d->nBand == 1) MarkBands(d, 0, 10, 11);
    if (d->fRasterBand) {
      s.Black(10, 40, 48);
      s.Black(20, 40, 48);
      win16::testing::FailSpoolerCallAt(1);
    }
  };
  EXPECT_EQ(Walk(f.dev(), draw), (Seq{"mark 0..2750", "pen 0 0..256", "error"}));
  win16::testing::FailSpoolerCallAt(0);
  EXPECT_EQ(f->hJob, 0);
  EXPECT_EQ(win16::testing::LastJob().end, win16::testing::JobTrace::End::kDeleted);
}

TEST(MarkBands, RowsToBands) {
  DeviceFixture f;
  SmallSurface s(f.dev(), 256, 32, 0);
  auto marked = [&](int pen) {
    std::vector<int> bands;
    for (int b = 0; b < 256; ++b)
      if (f->abBandPenMap[b] & (1 << pen)) bands.push_back(b);
    std::fill(std::begin(f->abBandPenMap), std::end(f->abBandPenMap), 0);
    return bands;
  };
  MarkBands(f.dev(), 2, 0, 256);
  EXPECT_EQ(marked(2), (std::vector<int>{0, 1}));
  MarkBands(f.dev(), 2, 10, 5);
  EXPECT_EQ(marked(2), (std::vector<int>{0}));
  MarkBands(f.dev(), -1, 0, 2000);
  MarkBands(f.dev(), 8, 0, 2000);
  for (int b = 0; b < 256; ++b) ASSERT_EQ(f->abBandPenMap[b], 0);
  MarkBands(f.dev(), 1, -32768, 32767);  // cut to the page
  EXPECT_EQ(marked(1), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // With overlap, rows near a band's edge mark its neighbour too.
  SmallSurface t(f.dev(), 256, 32, 8);  // step 240
  MarkBands(f.dev(), 0, 475, 476);
  EXPECT_EQ(marked(0), (std::vector<int>{1, 2}));
  // Band numbers wrap at 256.
  SmallSurface u(f.dev(), 8, 32, 0);
  MarkBands(f.dev(), 4, 8 * 300, 8 * 300);
  EXPECT_EQ(marked(4), (std::vector<int>{44}));
}

TEST(MarkBands, EveryStepOverlapAndRowRange) {
  // Band b holds rows b * step .. (b + 1) * step - 1; a range of rows widened
  // by the overlap and cut to the page marks the bands it meets. A range that
  // ends above the page (within one step) still marks band 0.
  DeviceFixture f;
  std::mt19937 rng(31);
  for (int trial = 0; trial < 3000; ++trial) {
    const int rows = 2 + static_cast<int>(rng() % (trial % 10 == 0 ? 32000 : 300));
    const int overlap = static_cast<int>(rng() % std::max(1, std::min(rows / 2 - 1, 40)));
    SmallSurface t(f.dev(), rows, 4, overlap);
    const int step = std::max(1, rows - 2 * overlap);
    const int16_t y1 = static_cast<int16_t>(rng()), y2 = static_cast<int16_t>(trial % 3 ? y1 + 1 : rng());
    const int pen = static_cast<int>(rng() % 8);
    std::fill(std::begin(f->abBandPenMap), std::end(f->abBandPenMap), 0);
    MarkBands(f.dev(), static_cast<int16_t>(pen), y1, y2);
    const int lo = std::max(std::min<int>(y1, y2) - overlap, 0);
    const int hi = std::min(std::max<int>(y1, y2) + overlap, int{f->cyPage});
    std::vector<uint8_t> want(256, 0);
    if (hi >= 0) {
      for (int b = lo / step; b * step <= hi; ++b) want[b & 0xFF] = static_cast<uint8_t>(1 << pen);
    } else if (hi > -step) {
      want[0] = static_cast<uint8_t>(1 << pen);
    }
    for (int b = 0; b < 256; ++b)
      ASSERT_EQ(f->abBandPenMap[b], want[b]) << "step " << step << " overlap " << overlap << " rows " << y1 << ".."
                                             << y2 << " band " << b;
  }
}

TEST(PageRectToBand, RowsMovedIntoTheBandAndCut) {
  DeviceFixture f;
  f->rcBand = RECT{0, 512, 4250, 768};
  f->yBandTop = 512;
  struct Case {
    RECT src;
    int16_t top, bottom;
  };
  const Case cases[] = {
      {{5, 600, 90, 700}, 88, 188},
      {{5, 0, 90, 100}, 0, 0},         // above the band
      {{5, 900, 90, 1000}, 256, 256},  // below it
      {{5, 500, 90, 800}, 0, 256},
      {{5, -32768, 90, 32767}, 0, 256},
      {{5, 32767, 90, -32768}, 0, 0},
  };
  for (const auto& c : cases) {
    RECT dst{};
    EXPECT_EQ(PageRectToBand(f.dev(), &dst, &c.src), &dst);
    EXPECT_EQ(dst.left, c.src.left);
    EXPECT_EQ(dst.right, c.src.right);
    EXPECT_EQ(dst.top, c.top);
    EXPECT_EQ(dst.bottom, c.bottom);
  }
  RECT dst{};
  PageRectToBand(f.dev(), &dst, nullptr);
  EXPECT_EQ(dst.top, 0);
  EXPECT_EQ(dst.bottom, 256);
  EXPECT_EQ(dst.right, 4250);
}

TEST(BandDrawMode, ObjectsOfOtherPensLeaveNoMark) {
  DeviceFixture f;
  f->iBandPen = 2;
  win16::DRAWMODE src{};
  src.Rop2 = win16::R2_COPYPEN;
  src.bkColor = 2;
  src.TextColor = 5;
  src.LbkColor = 0x123456;
  src.LTextColor = 0x654321;
  src.CharExtra = 3;
  struct Case {
    int16_t pen;
    int bits;
    uint32_t bk, text;
    int16_t rop;
  };
  // Physical colours on the 1-bit fixture: black 0, white 1.
  const Case cases[] = {
      {1, 1, 1, 0, win16::R2_WHITE},           // another pen: white, whatever it was
      {2, 1, 0, 0, win16::R2_COPYPEN},         // the band's pen: background and text black
      {kAnyPen, 1, 0, 0, win16::R2_COPYPEN},
      {2, 8, 2, 5, win16::R2_COPYPEN},         // deeper surfaces keep the caller's colours
  };
  for (const auto& c : cases) {
    f->cBitsPixel = static_cast<uint8_t>(c.bits);
    f->dwPhysBlack = 0;
    f->dwPhysWhite = 1;
    win16::DRAWMODE dst{};
    BandDrawMode(f.dev(), c.pen, &src, &dst);
    EXPECT_EQ(dst.Rop2, c.rop);
    EXPECT_EQ(dst.bkColor, c.bk);
    EXPECT_EQ(dst.TextColor, c.text);
    EXPECT_EQ(dst.CharExtra, 3);
  }
  // On a 1-bit band the background is black only for the band's pen, the text for any pen.
  f->cBitsPixel = 1;
  win16::DRAWMODE other = src, dst{};
  other.bkColor = 4;
  other.TextColor = static_cast<uint32_t>(-1);
  BandDrawMode(f.dev(), 2, &other, &dst);
  EXPECT_EQ(dst.bkColor, 1u);
  EXPECT_EQ(dst.LbkColor, 0x00FFFFFFu);
  EXPECT_EQ(dst.TextColor, 1u);
  EXPECT_EQ(dst.LTextColor, 0x00FFFFFFu);
  // A memory bitmap gets the caller's mode unchanged.
  uint16_t bitmap[16] = {0};
  BandDrawMode(bitmap, 1, &src, &dst);
  EXPECT_EQ(std::memcmp(&dst, &src, sizeof dst), 0);
}

}  // namespace
}  // namespace lumeric
