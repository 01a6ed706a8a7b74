// Surfaces, colours, bitmaps, realization, enumeration and the entry table.
#include <algorithm>

#include "dibeng_fixture.h"

namespace dibtest {
namespace {

// Covers what surrounds the drawing itself: describing memory as a surface, mapping colours,
// realizing bitmaps, pens and brushes, listing objects and looking up entry points. The tests
// check both the returned number and the header fields, and often draw or read a pixel to show
// that the surface really works or really refuses. Realization takes two calls: without an output
// it returns the size to allocate, and with one it fills the memory and returns 1. The enumeration
// callbacks log through a shared pointer, which has to be set before the first enumeration.
TEST(DibSurface, BandSurfaceOverGlobalMemory) {
  // A band as a driver describes it: one pixel more than the power-of-two
  // rows hold, top-down, whole words asked for.
  // Up to 32768-byte rows: a 1-bit row then says 262145 pixels, more than
  // deWidth holds; the surface keeps what a 16-bit width can say.
  for (auto [bpp, row_bytes] : {std::pair{1, 512}, {4, 512}, {8, 512}, {1, 4096}, {1, 32768}, {8, 32768}}) {
    const int rows = 8, per_byte = 8 / bpp;
    // For 512-byte rows at one bit this asks for 4097 pixels, while the rows hold 4096. The
    // negative height makes the surface top-down.
    GreyInfo gi(row_bytes * per_byte + 1, -rows, bpp);
    const HGLOBAL h = GlobalAlloc(GHND, row_bytes * rows);
    auto* bits = static_cast<BYTE*>(GlobalLock(h));
    DIBENGINE de{};
    EXPECT_EQ(dibeng::CreateSurface(gi.info(), &de, bits, kCreateWholeWords), static_cast<DWORD>(row_bytes * rows));
    EXPECT_EQ(de.deType, 0x5250);
    EXPECT_EQ(de.deWidth, std::min(row_bytes * per_byte, 0x7FFF));
    EXPECT_EQ(de.deHeight, rows);
    EXPECT_EQ(de.deWidthBytes, row_bytes);
    EXPECT_EQ(de.deBitsPixel, bpp);
    EXPECT_EQ(de.deDeltaScan, row_bytes);
    EXPECT_EQ(de.deBitsSelector, h);
    EXPECT_EQ(de.deBitsOffset, 0u);
    EXPECT_EQ(de.deBitmapInfo, gi.info());
    EXPECT_NE(GlobalHandle(&de), de.deBitsSelector);  // the header lives elsewhere
    // Row 1, last pixel: one byte of the second row changes, no other.
    DRAWMODE dm = Mode();
    // In the widest 1-bit case the width is cut to 32767, so the last pixel is 32766 and lies in
    // byte 4095 of its row. The second row still begins a full 32768 bytes on, because the stride
    // isn't cut.
    const int last = de.deWidth - 1;
    EXPECT_EQ(dibeng::Pixel(&de, static_cast<int16_t>(last), 1, 1, &dm), 1u);
    EXPECT_NE(bits[row_bytes + last * bpp / 8], 0);
    // The block starts zeroed, so exactly one nonzero byte proves that the pixel touched nothing
    // else.
    EXPECT_EQ(std::count(bits, bits + row_bytes * rows, 0), row_bytes * rows - 1);
    // Columns run from 0 to deWidth - 1, so a column equal to the width is already an error.
    EXPECT_EQ(dibeng::Pixel(&de, de.deWidth, 1, 1, &dm), kPixelError);
    // Freed bits: the driver clears the selector and the surface draws no more.
    de.deBitsSelector = 0;
    EXPECT_EQ(dibeng::Pixel(&de, 0, 0, 1, &dm), kPixelError);
    EXPECT_EQ(dibeng::BitBlt(&de, 0, 0, nullptr, 0, 0, 8, 8, WHITENESS, nullptr, nullptr), 0);
    GlobalUnlock(h);
    GlobalFree(h);
  }
}

TEST(DibSurface, CreationRefusesWhatItCannotDraw) {
  std::vector<BYTE> bits(4096);
  DIBENGINE de{};
  struct Case {
    const char* what;
    LONG w, h;
    WORD bpp, planes;
    DWORD compression;
  };
  const Case cases[] = {{"16 bits", 8, 8, 16, 1, 0}, {"24 bits", 8, 8, 24, 1, 0},  {"2 planes", 8, 8, 1, 2, 0},
                        {"RLE", 8, 8, 8, 1, 1},        {"no width", 0, 8, 1, 1, 0}, {"negative width", -8, 8, 1, 1, 0},
                        {"no rows", 8, 0, 1, 1, 0},    {"too wide", 40000, 1, 1, 1, 0}};
  for (const Case& c : cases) {
    GreyInfo gi(c.w, c.h, 1);
    gi.h.biBitCount = c.bpp;
    gi.h.biPlanes = c.planes;
    gi.h.biCompression = c.compression;
    EXPECT_EQ(dibeng::CreateSurface(gi.info(), &de, bits.data(), 0), 0u) << c.what;
  }
  // Eight one-bit pixels fill one byte, padded to four, so eight rows take the 32 bytes that the
  // successful call below returns. Until then each call leaves out one required pointer.
  GreyInfo gi(8, 8, 1);
  EXPECT_EQ(dibeng::CreateSurface(nullptr, &de, bits.data(), 0), 0u);
  EXPECT_EQ(dibeng::CreateSurface(gi.info(), nullptr, bits.data(), 0), 0u);
  EXPECT_EQ(dibeng::CreateSurface(gi.info(), &de, nullptr, 0), 0u);
  // Bits that are not global memory are drawn through their address alone.
  EXPECT_EQ(dibeng::CreateSurface(gi.info(), &de, bits.data(), 0), 32u);
  EXPECT_EQ(de.deBitsSelector, 0);
  EXPECT_TRUE(de.deFlags & kDeNativeBits);
  EXPECT_TRUE(de.deFlags & kDeBottomUp);
}

TEST(DibSurface, ColorInfoNearestGreyAndBack) {
  struct Case {
    int bpp;
    COLORREF in;
    DWORD index;
    COLORREF out;
  };
  const Case cases[] = {
      {1, 0x00FFFFFF, 1, 0x00FFFFFF}, {1, 0, 0, 0}, {1, RGB(200, 200, 200), 1, 0x00FFFFFF},
      {1, RGB(100, 100, 100), 0, 0},  {1, RGB(255, 0, 0), 0, 0},  // mean 85
      {4, RGB(136, 136, 136), 8, RGB(136, 136, 136)},
      {4, RGB(8, 8, 8), 0, 0},        // 8 is nearer 0 than 17
      {4, RGB(9, 9, 9), 1, RGB(17, 17, 17)},
      {8, RGB(10, 20, 60), 30, RGB(30, 30, 30)},
      {8, 0x01000007, 7, RGB(7, 7, 7)},  // a palette index
  };
  for (const Case& c : cases) {
    TestSurface s(8, 1, c.bpp);
    // The starting value matches none of the expected indexes, so a call that fails to store the
    // index is noticed.
    DWORD phys = 0xDEAD;
    EXPECT_EQ(dibeng::ColorInfo(&s.de, c.in, &phys), c.out) << c.bpp << " " << std::hex << c.in;
    EXPECT_EQ(phys, c.index) << c.bpp << " " << std::hex << c.in;
    // Without a place for the index, the number passed in is itself read as an index and its
    // colour comes back: at four bits, 8 gives grey 136.
    EXPECT_EQ(dibeng::ColorInfo(&s.de, c.index, nullptr), c.out);
  }
}

TEST(DibSurface, PhysicalBitmapsAreOneBlockWhenSmall) {
  BITMAP bm{};
  bm.bmWidth = 10;
  bm.bmHeight = 3;
  bm.bmWidthBytes = 10;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = 8;
  BYTE init[30];
  for (int i = 0; i < 30; ++i) init[i] = static_cast<BYTE>(i);
  bm.bmBits = init;
  const WORD size = dibeng::RealizeObject(nullptr, OBJ_PBITMAP, &bm, nullptr, 0, nullptr);
  // The parts are the 48-byte header, three rows of 10 pixels padded to 12 bytes, the 40-byte info
  // header and 256 four-byte colours, 1148 bytes in all.
  EXPECT_EQ(size, 48 + 12 * 3 + 40 + 256 * 4);
  const HGLOBAL h = GlobalAlloc(GHND, size);
  auto* de = static_cast<DIBENGINE*>(GlobalLock(h));
  ASSERT_EQ(dibeng::RealizeObject(nullptr, OBJ_PBITMAP, &bm, de, 0, nullptr), 1);
  EXPECT_EQ(GlobalHandle(de), de->deBitsSelector);
  EXPECT_EQ(de->deBitsOffset, 48u);
  EXPECT_EQ(de->deWidthBytes, 12);
  // Bottom-up storage: memory row 0 holds the bottom image row.
  const BYTE* bits = reinterpret_cast<BYTE*>(de) + 48;
  // The source rows start at 0, 10 and 20. Stored bottom-up, the row starting at 20 comes first
  // and the top row begins at byte 24, so its last pixel, 9, is at 24 + 9.
  EXPECT_EQ(bits[0], 20);
  EXPECT_EQ(bits[24 + 9], 9);
  // With a null DRAWMODE, Pixel reads and returns the stored value; with a mode it draws and
  // returns 1.
  EXPECT_EQ(dibeng::Pixel(de, 9, 0, 0, nullptr), 9u);
  EXPECT_EQ(de->deBitmapInfo->bmiHeader.biHeight, 3);
  EXPECT_EQ(de->deBitmapInfo->bmiColors[200].rgbRed, 200);

  // BitmapBits moves memory rows as stored.
  std::vector<BYTE> out(100, 0xEE);
  // The request is for 100 bytes, but only the 36 that exist are copied and reported, and the byte
  // after them stays 0xEE.
  EXPECT_EQ(dibeng::BitmapBits(de, DBB_GET, 100, out.data()), 36u);
  EXPECT_EQ(out[0], 20);
  EXPECT_EQ(out[36], 0xEE);
  out[0] = 77;
  EXPECT_EQ(dibeng::BitmapBits(de, DBB_SET, 1, out.data()), 1u);
  // The one byte written is the first in memory, which in bottom-up order is the left pixel of
  // image row 2.
  EXPECT_EQ(dibeng::Pixel(de, 0, 2, 0, nullptr), 77u);
  EXPECT_EQ(dibeng::BitmapBits(de, 0, 1, out.data()), 0u);
  EXPECT_EQ(dibeng::BitmapBits(nullptr, DBB_GET, 1, out.data()), 0u);
  GlobalUnlock(h);
  GlobalFree(h);

  // Too large for one 16-bit size: the bits get a block of their own, freed on delete.
  bm.bmWidth = 400;
  bm.bmHeight = 400;
  bm.bmBits = nullptr;
  // The bits would take 160,000 bytes, more than a WORD can count, so the size covers only the
  // header, the info header and the colours: 1112 bytes.
  const WORD small = dibeng::RealizeObject(nullptr, OBJ_PBITMAP, &bm, nullptr, 0, nullptr);
  EXPECT_EQ(small, 48 + 40 + 1024);
  const int before = win16::testing::LiveGlobalBlocks();
  std::vector<BYTE> hdr(small);
  auto* big = reinterpret_cast<DIBENGINE*>(hdr.data());
  ASSERT_EQ(dibeng::RealizeObject(nullptr, OBJ_PBITMAP, &bm, big, 0, nullptr), 1);
  EXPECT_EQ(win16::testing::LiveGlobalBlocks(), before + 1);
  EXPECT_NE(big->deBitsSelector, 0);
  EXPECT_EQ(big->deBitsOffset, 0u);
  DRAWMODE dm = Mode();
  EXPECT_EQ(dibeng::Pixel(big, 399, 399, 5, &dm), 1u);
  // A negated object type deletes. The bits' own block has to be released here, since the caller
  // owns only the header memory, and later drawing through that header must fail.
  EXPECT_EQ(dibeng::RealizeObject(nullptr, -OBJ_PBITMAP, nullptr, big, 0, nullptr), 1);
  EXPECT_EQ(win16::testing::LiveGlobalBlocks(), before);
  EXPECT_EQ(dibeng::Pixel(big, 0, 0, 5, &dm), kPixelError);
}

TEST(DibSurface, SelectBitmapMakesADeviceDrawIntoTheBitmap) {
  TestSurface s(16, 2, 1);
  DIBENGINE dc{};
  EXPECT_EQ(dibeng::SelectBitmap(&dc, nullptr, &s.de, 0), 1);
  EXPECT_EQ(dibeng::BitBlt(&dc, 0, 1, nullptr, 0, 0, 16, 1, WHITENESS, nullptr, nullptr), 1);
  EXPECT_EQ(s.Get(3, 1), 1);
  EXPECT_EQ(s.Get(3, 0), 0);
  // A GDI bitmap: top-down rows of bmWidthBytes.
  BYTE raw[4] = {0, 0, 0, 0};
  BITMAP bm{0, 16, 2, 2, 1, 1, raw, 4, nullptr, 0, 0, 0, {0, 0}};
  EXPECT_EQ(dibeng::SelectBitmap(&dc, nullptr, &bm, 0), 1);
  EXPECT_EQ(dibeng::BitBlt(&dc, 4, 1, nullptr, 0, 0, 4, 1, WHITENESS, nullptr, nullptr), 1);
  // Row 1 starts at byte 2, as each row is two bytes wide. Pixels 4 to 7 are the low half of that
  // byte, the leftmost pixel being the highest bit.
  EXPECT_EQ(raw[2], 0x0F);
  EXPECT_EQ(dibeng::SelectBitmap(&dc, nullptr, nullptr, 0), 0);
  EXPECT_EQ(dibeng::SelectBitmap(nullptr, nullptr, &bm, 0), 0);
}

TEST(DibSurface, RealizationSizesAndObjects) {
  TestSurface s(8, 8, 4);
  LOGPEN lp{PS_SOLID, {1, 1}, RGB(0, 0, 0)};
  LOGBRUSH lb{BS_SOLID, RGB(0, 0, 0), 0, 0};
  LOGFONT lf{};
  EXPECT_EQ(dibeng::RealizeObject(&s.de, OBJ_PEN, &lp, nullptr, 0, nullptr), kDibPenSize);
  EXPECT_EQ(dibeng::RealizeObject(&s.de, OBJ_BRUSH, &lb, nullptr, 0, nullptr), kDibBrushSize);
  EXPECT_EQ(dibeng::RealizeObject(&s.de, OBJ_FONT, &lf, nullptr, 0, nullptr), kDibFontSize);
  EXPECT_EQ(dibeng::RealizeObject(&s.de, OBJ_PEN, nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(dibeng::RealizeObject(&s.de, 4, &lp, nullptr, 0, nullptr), 0);
  // A pattern brush whose handle is no block is refused.
  Brush br;
  LOGBRUSH bad{BS_PATTERN, 0xBEEF, 0, 0};
  EXPECT_EQ(dibeng::RealizeObject(&s.de, OBJ_BRUSH, &bad, br.b, 0, nullptr), 0);
  LOGBRUSH hatch{BS_HATCHED, 0, 9, 0};
  EXPECT_EQ(dibeng::RealizeObject(&s.de, OBJ_BRUSH, &hatch, br.b, 0, nullptr), 0);
  // The colour format comes from the device surface when the destination is none.
  Brush grey;
  LOGBRUSH g{BS_SOLID, RGB(119, 119, 119), 0, 0};
  ASSERT_EQ(dibeng::RealizeObject(nullptr, OBJ_BRUSH, &g, grey.b, 0, &s.de), 1);
  POINT scan[2] = {{0, 0}, {0, 8}};
  DRAWMODE dm = Mode();
  EXPECT_EQ(dibeng::Output(&s.de, OS_SCANLINES, 2, scan, nullptr, grey.b, &dm, nullptr), 1);
  // Grey 119 is 7 times 17, so it is index 7 on a 4-bit surface; the brush got that depth from the
  // last argument.
  EXPECT_EQ(s.Get(7, 0), 7);
}

struct EnumLog {
  std::vector<std::pair<WORD, COLORREF>> seen;
  // A count of logged calls is never negative, so -1 means the callback never asks to stop.
  int stop_at = -1;
};
// Points at a local of the running test and owns nothing. The callbacks use it unchecked, so it
// must be set before enumerating, and the test clears it before the local goes away.
EnumLog* g_log = nullptr;
int16_t PenProc(void* obj, DWORD) {
  const auto* lp = static_cast<LOGPEN*>(obj);
  const WORD style = lp->lopnStyle;
  const COLORREF colour = lp->lopnColor;
  g_log->seen.push_back({style, colour});
  // Returning 7 where any nonzero value would continue shows that EnumObj hands back the
  // callback's own last result. Returning 0 ends the listing after that object.
  return static_cast<int16_t>(static_cast<int>(g_log->seen.size()) == g_log->stop_at ? 0 : 7);
}
int16_t BrushProc(void* obj, DWORD) {
  const auto* lb = static_cast<LOGBRUSH*>(obj);
  const WORD style = lb->lbStyle;
  const COLORREF colour = lb->lbColor;
  g_log->seen.push_back({style, colour});
  return 1;
}

TEST(DibSurface, EnumeratesTheSurfacesGreys) {
  TestSurface mono(8, 1, 1), grey(8, 1, 8);
  EnumLog log;
  g_log = &log;
  EXPECT_EQ(dibeng::EnumObj(nullptr, OBJ_PEN, PenProc, 0, &mono.de), 7);
  ASSERT_EQ(log.seen.size(), 3u);
  EXPECT_EQ(log.seen[0], (std::pair<WORD, COLORREF>{PS_SOLID, 0}));
  EXPECT_EQ(log.seen[1], (std::pair<WORD, COLORREF>{PS_SOLID, 0xFFFFFF}));
  EXPECT_EQ(log.seen[2], (std::pair<WORD, COLORREF>{PS_NULL, 0xFFFFFF}));
  log = EnumLog{};
  EXPECT_EQ(dibeng::EnumObj(&grey.de, OBJ_BRUSH, BrushProc, 0, nullptr), 1);
  // An 8-bit surface lists sixteen greys in steps of 17, not all 256, followed by one null object.
  // The mono surface gave its two greys and the null pen.
  ASSERT_EQ(log.seen.size(), 17u);
  EXPECT_EQ(log.seen[1].second, RGB(17, 17, 17));
  EXPECT_EQ(log.seen[15].second, RGB(255, 255, 255));
  EXPECT_EQ(log.seen[16].first, BS_NULL);
  log = EnumLog{};
  log.stop_at = 2;
  EXPECT_EQ(dibeng::EnumObj(nullptr, OBJ_PEN, PenProc, 0, &grey.de), 0);
  EXPECT_EQ(log.seen.size(), 2u);
  EXPECT_EQ(dibeng::EnumObj(nullptr, OBJ_FONT, PenProc, 0, &grey.de), 0);
  EXPECT_EQ(dibeng::EnumObj(nullptr, OBJ_PEN, nullptr, 0, &grey.de), 0);
  g_log = nullptr;
}

TEST(DibSurface, EnableAndTheEntryTable) {
  GDIINFO gi{};
  // The second argument selects the output: 1 fills a GDIINFO and 0 a device header. Either way
  // the size of what was filled is returned.
  EXPECT_EQ(dibeng::Enable(&gi, 1, "DIB", nullptr, nullptr), sizeof(GDIINFO));
  EXPECT_EQ(gi.dpDEVICEsize, sizeof(DIBENGINE));
  EXPECT_EQ(gi.dpRaster, kDibEngineRaster);
  EXPECT_EQ(gi.dpPolygonals, PC_SCANLINE);
  DIBENGINE de{};
  EXPECT_EQ(dibeng::Enable(&de, 0, "DIB", nullptr, nullptr), sizeof(DIBENGINE));
  EXPECT_EQ(de.deType, kDibEngineType);
  EXPECT_EQ(dibeng::BitBlt(&de, 0, 0, nullptr, 0, 0, 1, 1, WHITENESS, nullptr, nullptr), 0);  // no bits
  EXPECT_EQ(dibeng::Enable(nullptr, 1, "DIB", nullptr, nullptr), 0);

  EXPECT_EQ(DibEngineEntry(kDibBitBlt), reinterpret_cast<void*>(&dibeng::BitBlt));
  EXPECT_EQ(DibEngineEntry(kDibCreateSurface), reinterpret_cast<void*>(&dibeng::CreateSurface));
  EXPECT_EQ(DibEngineEntry(kDibEnumObj), reinterpret_cast<void*>(&dibeng::EnumObj));
  // These ordinals have no entry and must give null; they include the neighbours of valid ones,
  // such as 299 and 301 around 300, and 403 just past 402.
  for (uint16_t o : {0, 3, 4, 13, 299, 301, 403, 65535}) EXPECT_EQ(DibEngineEntry(o), nullptr) << o;
  for (uint16_t o : {1, 2, 5, 8, 9, 11, 12, 29, 30, 300, 400, 401, 402}) EXPECT_NE(DibEngineEntry(o), nullptr) << o;
}

}  // namespace
}  // namespace dibtest
