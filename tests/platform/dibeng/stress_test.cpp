// Random calls with the arguments GDI can give, on small surfaces fenced by
// guard bytes: whatever the coordinates, nothing is written outside the bits.
#include <random>

#include "dibeng_fixture.h"

namespace dibtest {
namespace {

// Fires random drawing calls at small surfaces and checks after each one that the bytes around the
// destination's bits are unchanged. Fenced keeps the header, the memory and the DIBENGINE
// together, with the bits placed between two guard areas, and Coord supplies coordinates that
// favour the surface's neighbourhood and the 16-bit limits. The surfaces are built once and live
// through the whole run, so each call draws over what earlier ones left, and source and
// destination may be the same surface.
struct Fenced {
  GreyInfo gi;
  std::vector<BYTE> mem;
  DIBENGINE de{};
  static constexpr size_t kGuard = 64;
  Fenced(int w, int h, int bpp) : gi(w, (w + h) % 2 ? -h : h, bpp) {
    const size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    // For 33 by 17 at one bit the stride is 8 bytes, so 136 bytes of pixels sit between two guards
    // of 64, 264 bytes in all.
    mem.assign(stride * h + 2 * kGuard, 0xA5);
    EXPECT_NE(dibeng::CreateSurface(gi.info(), &de, mem.data() + kGuard, 0), 0u);
  }
  // The DIBENGINE was set up with addresses inside gi and mem. A copy would still refer to the
  // first object's memory, so the surfaces are held by pointer and never copied.
  Fenced(const Fenced&) = delete;
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (mem[i] != 0xA5 || mem[mem.size() - 1 - i] != 0xA5) return false;
    return true;
  }
};

int16_t Coord(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0: return static_cast<int16_t>(rng());                       // anywhere in 16 bits
    case 1: return static_cast<int16_t>(static_cast<int>(rng() % 60) - 20);  // around the surface
    case 2: return static_cast<int16_t>(rng() % 2 ? 32767 : -32768);
    default: return static_cast<int16_t>(rng() % 24);
  }
}

TEST(DibStress, RandomCallsStayInsideTheirSurfaces) {
  std::mt19937 rng(2024);
  std::vector<std::unique_ptr<Fenced>> surfaces;
  for (int bpp : {1, 4, 8})
    for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {13, 9}, {33, 17}}) surfaces.push_back(std::make_unique<Fenced>(w, h, bpp));
  LOGFONT lf{};
  lf.lfHeight = -12;
  std::strcpy(lf.lfFaceName, "DejaVu Sans");
  BYTE font[kDibFontSize];
  ASSERT_EQ(dibeng::RealizeObject(nullptr, OBJ_FONT, &lf, font, 0, nullptr), 1);
  const BYTE pat[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};

  for (int iter = 0; iter < 20000; ++iter) {
    Fenced& d = *surfaces[rng() % surfaces.size()];
    Fenced& s = *surfaces[rng() % surfaces.size()];
    // The codes run from 0 to 17, one beyond the sixteen defined ones on each side, and the
    // colours may exceed what 1-bit and 4-bit pixels hold.
    DRAWMODE dm = Mode(static_cast<int16_t>(rng() % 18), rng() & 0xFF, rng() & 0xFF, rng() % 2 ? OPAQUE : TRANSPARENT);
    Brush solid = SolidBrush(&d.de, rng() & 0xFFFFFF);
    Brush pattern = PatternBrush(&d.de, pat, rng());
    Pen pen = SolidPen(&d.de, rng() & 0xFFFFFF);
    void* brush = rng() % 2 ? solid.b : pattern.b;
    switch (rng() % 6) {
      case 0: {
        const int r = dibeng::BitBlt(&d.de, Coord(rng), Coord(rng), &s.de, Coord(rng), Coord(rng), Coord(rng),
                                     Coord(rng), static_cast<DWORD>(rng() % 256) << 16, brush, &dm);
        EXPECT_EQ(r, 1);
        break;
      }
      case 1: {
        std::vector<POINT> rec{POINT{0, Coord(rng)}};
        for (int k = static_cast<int>(rng() % 4); k > 0; --k) rec.push_back(POINT{Coord(rng), Coord(rng)});
        RECT clip{Coord(rng), Coord(rng), Coord(rng), Coord(rng)};
        EXPECT_EQ(dibeng::Output(&d.de, OS_SCANLINES, static_cast<int16_t>(rec.size()), rec.data(), nullptr, brush, &dm,
                                 rng() % 2 ? &clip : nullptr),
                  1);
        break;
      }
      case 2: {
        std::vector<POINT> pts;
        // Between zero and four points are made, so an empty list and a single point occur, and
        // both must still return 1.
        for (int k = static_cast<int>(rng() % 5); k > 0; --k) pts.push_back(POINT{Coord(rng), Coord(rng)});
        RECT clip{Coord(rng), Coord(rng), Coord(rng), Coord(rng)};
        EXPECT_EQ(dibeng::Output(&d.de, OS_POLYLINE, static_cast<int16_t>(pts.size()), pts.data(), pen.b, nullptr, &dm,
                                 rng() % 2 ? &clip : nullptr),
                  1);
        break;
      }
      case 3: {
        RECT clip{Coord(rng), Coord(rng), Coord(rng), Coord(rng)};
        dibeng::StrBlt(&d.de, Coord(rng), Coord(rng), rng() % 2 ? &clip : nullptr, "Wg", 2, font, &dm, nullptr);
        break;
      }
      case 4:
        dibeng::Pixel(&d.de, Coord(rng), Coord(rng), rng(), rng() % 2 ? &dm : nullptr);
        dibeng::ScanLR(&d.de, Coord(rng), Coord(rng), rng(), static_cast<int16_t>(rng() % 4));
        break;
      default: {
        BYTE dib[64 * 4 * 3 + 64] = {};
        GreyInfo info(static_cast<LONG>(rng() % 70) + 1, static_cast<LONG>(rng() % 9) + 1, 8);
        info.h.biBitCount = static_cast<WORD>(std::array<int, 4>{1, 4, 8, 24}[rng() % 4]);
        if (info.h.biWidth * info.h.biBitCount > 64 * 32) info.h.biWidth = 8;
        // The widest row, 70 pixels at 24 bits, is 1680 bits, or 212 bytes once padded to whole
        // words. Two rows need 424 of the buffer's 832 bytes. The first row can be as high as 9,
        // past the end of a shorter image.
        const WORD start = static_cast<WORD>(rng() % 10), count = static_cast<WORD>(rng() % 3);
        // The bits hold count rows at most 3 * 64 * 4 bytes.
        dibeng::DibBlt(&d.de, static_cast<WORD>(rng() % 2), start, count, dib, info.info(), &dm, nullptr, 0);
        break;
      }
    }
    ASSERT_TRUE(d.GuardsIntact()) << "iteration " << iter;
  }
}

}  // namespace
}  // namespace dibtest
