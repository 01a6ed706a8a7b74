// The DIB engine's entries by ordinal, and the small ones: Enable, surface
// creation, colours, pixels, bitmap selection and bits, realization and
// enumeration.
#include <algorithm>
#include <cstring>

#include "platform/dibeng/objects.h"
#include "platform/kernel/globalmem.h"

namespace win16 {

// Looks up the engine's entries by ordinal and implements those that make surfaces, answer colour
// questions and touch single pixels or raw bits. Control starts with a DIBENGINE header written by
// CreateSurface, RealizeObject or SelectBitmap into the caller's memory; Pixel, ScanLR and
// BitmapBits then resolve that header afresh on each call and work on its rows. ColorInfo,
// RealizeObject and EnumObj need only the palette of such an object. No state is kept here between
// calls, so a bitmap whose bits have their own block must come back through RealizeObject with the
// negative style to release them.
void* DibEngineEntry(uint16_t ordinal) {
  switch (ordinal) {
    case kDibBitBlt: return reinterpret_cast<void*>(static_cast<DibBitBltProc>(dibeng::BitBlt));
    case kDibColorInfo: return reinterpret_cast<void*>(static_cast<DibColorInfoProc>(dibeng::ColorInfo));
    case kDibEnable: return reinterpret_cast<void*>(static_cast<DibEnableProc>(dibeng::Enable));
    case kDibOutput: return reinterpret_cast<void*>(static_cast<DibOutputProc>(dibeng::Output));
    case kDibPixel: return reinterpret_cast<void*>(static_cast<DibPixelProc>(dibeng::Pixel));
    case kDibStrBlt: return reinterpret_cast<void*>(static_cast<DibStrBltProc>(dibeng::StrBlt));
    case kDibScanLR: return reinterpret_cast<void*>(static_cast<DibScanLRProc>(dibeng::ScanLR));
    case kDibSelectBitmap: return reinterpret_cast<void*>(static_cast<DibSelectBitmapProc>(dibeng::SelectBitmap));
    case kDibBitmapBits: return reinterpret_cast<void*>(static_cast<DibBitmapBitsProc>(dibeng::BitmapBits));
    case kDibCreateSurface: return reinterpret_cast<void*>(static_cast<DibCreateSurfaceProc>(dibeng::CreateSurface));
    case kDibRealizeObject: return reinterpret_cast<void*>(static_cast<DibRealizeObjectProc>(dibeng::RealizeObject));
    case kDibDibBlt: return reinterpret_cast<void*>(static_cast<DibDibBltProc>(dibeng::DibBlt));
    case kDibEnumObj: return reinterpret_cast<void*>(static_cast<DibEnumObjProc>(dibeng::EnumObj));
    default: return nullptr;
  }
}

namespace dibeng {
namespace {

// Handle and offset of an address in global memory; 0 when it is not there.
HGLOBAL BlockOf(const void* p, DWORD* offset) {
  *offset = 0;
  const HGLOBAL h = GlobalHandle(p);
  if (!h) return 0;
  const BYTE* base = static_cast<const BYTE*>(GlobalLock(h));
  if (!base) return 0;
  *offset = static_cast<DWORD>(static_cast<const BYTE*>(p) - base);
  GlobalUnlock(h);
  return h;
}

// Sets native address, handle and offset together. Bits outside global memory have handle 0, which
// alone would turn the surface off, so kDeNativeBits marks them as drawable. The flag is ORed in,
// so deFlags must be assigned before this call.
void SetBitsAddress(DIBENGINE* de, BYTE* bits) {
  de->deBits = bits;
  de->deBitsSelector = BlockOf(bits, &de->deBitsOffset);
  if (!de->deBitsSelector) {
    de->deFlags |= kDeNativeBits;
    de->deBitsOffset = 0;
  }
}

// Rounds a row up to whole 32-bit words: 33 pixels at 1 bit give (33 + 31) / 32 * 4 = 8 bytes.
DWORD StrideOf(int width, int bpp) { return ((static_cast<DWORD>(width) * bpp + 31) / 32) * 4; }

// Physical bitmaps: header, bits, BITMAPINFO with the grey table in one block
// when that fits the 16-bit size; else the bits get a block of their own.
DWORD PhysBitmapBytes(const BITMAP& bm, bool* separate) {
  const DWORD bits = StrideOf(bm.bmWidth, bm.bmBitsPixel) * static_cast<DWORD>(bm.bmHeight);
  const DWORD info = sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD) * (1u << bm.bmBitsPixel);
  // 100 x 100 pixels at 8 bits need 48 + 10000 + 1064 = 11112 bytes and stay in one block; 300 x
  // 300 would need 90000 bytes for the bits alone, so the answer is 48 + 1064 = 1112 and the bits
  // go elsewhere.
  const DWORD whole = sizeof(DIBENGINE) + bits + info;
  *separate = whole > 0xFFFF;
  return *separate ? sizeof(DIBENGINE) + info : whole;
}

bool BitmapOk(const BITMAP* bm) {
  return bm && bm->bmPlanes == 1 && DepthOk(bm->bmBitsPixel) && bm->bmWidth > 0 && bm->bmHeight > 0;
}

WORD RealizeBitmap(const BITMAP* in, DIBENGINE* out) {
  if (!BitmapOk(in)) return 0;
  bool separate;
  const DWORD size = PhysBitmapBytes(*in, &separate);
  if (!out) return static_cast<WORD>(size);
  const int bpp = in->bmBitsPixel;
  const DWORD stride = StrideOf(in->bmWidth, bpp);
  const DWORD bits_bytes = stride * static_cast<DWORD>(in->bmHeight);
  BYTE* block = reinterpret_cast<BYTE*>(out);
  BYTE* bits;
  HGLOBAL own = 0;
  if (separate) {
    // GHND memory arrives zeroed. The lock taken here stays held until DeleteBitmap, which keeps
    // the address stored in deBits valid.
    own = GlobalAlloc(GHND, bits_bytes);
    bits = own ? static_cast<BYTE*>(GlobalLock(own)) : nullptr;
    if (!bits) {
      if (own) GlobalFree(own);
      return 0;
    }
  } else {
    bits = block + sizeof(DIBENGINE);
    std::memset(bits, 0, bits_bytes);
  }
  auto* info = reinterpret_cast<BITMAPINFO*>(block + (separate ? sizeof(DIBENGINE) : sizeof(DIBENGINE) + bits_bytes));
  const int colours = 1 << bpp;
  std::memcpy(info, GreyInfo(bpp), sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD) * colours);
  info->bmiHeader.biWidth = in->bmWidth;
  info->bmiHeader.biHeight = in->bmHeight;

  DIBENGINE de{};
  de.deType = kDibEngineType;
  de.deWidth = in->bmWidth;
  de.deHeight = in->bmHeight;
  de.deWidthBytes = static_cast<WORD>(stride);
  de.dePlanes = 1;
  de.deBitsPixel = static_cast<BYTE>(bpp);
  de.deFlags = kDeBottomUp | (separate ? kDeOwnsBits : kDeMemoryBitmap);
  de.deDeltaScan = -static_cast<int32_t>(stride);
  de.deVersion = 0x0400;
  de.deBitmapInfo = info;
  SetBitsAddress(&de, bits);
  // The handle is already known here, so it replaces whatever the address lookup found;
  // DeleteBitmap later frees exactly this handle.
  if (separate) de.deBitsSelector = own, de.deBitsOffset = 0, de.deFlags &= ~kDeNativeBits;
  std::memcpy(out, &de, sizeof de);

  // Initial image: GDI's top-down rows of bmWidthBytes.
  Surface dst, src;
  // Resolving out reads the header just copied, so this must follow the memcpy. Without bmBits the
  // bitmap stays all index 0.
  if (in->bmBits && ResolveSurface(out, &dst) && ResolveSurface(in, &src)) {
    const size_t row_bytes = (static_cast<size_t>(in->bmWidth) * bpp + 7) / 8;
    // Strides can differ, a source row of 10 one-bit pixels may be 2 bytes long against 4 here, so
    // only the bytes that hold pixels are copied. Row(y) addresses image rows, which turns the
    // top-down source into bottom-up storage.
    for (int y = 0; y < dst.height; ++y) std::memcpy(dst.Row(y), src.Row(y), row_bytes);
  }
  return 1;
}

// Releases only bits in a block of the engine's own. One-block bitmaps have nothing separate to
// free, and a selected view shares its handle with the bitmap it shows, so freeing through it
// would pull the bits from under that bitmap.
void DeleteBitmap(DIBENGINE* de) {
  if (!de || de->deType != kDibEngineType || !(de->deFlags & kDeOwnsBits) || (de->deFlags & kDeSelectedView)) return;
  const HGLOBAL h = de->deBitsSelector;
  if (h) {
    GlobalUnlock(h);
    GlobalFree(h);
  }
  de->deBitsSelector = 0;
  de->deBits = nullptr;
  de->deFlags &= ~kDeOwnsBits;
}

const void* FormatObject(const void* dest, const void* device) {
  Palette p;
  int bpp;
  if (ResolvePalette(dest, &p, &bpp)) return dest;
  return device;
}

}  // namespace

WORD Enable(void* lpDevInfo, WORD wStyle, LPCSTR lpDestDevType, LPCSTR lpOutputFile, void* lpData) {
  if (!lpDevInfo) return 0;
  if (wStyle & 1) {
    GDIINFO gi{};
    gi.dpVersion = 0x0400;
    gi.dpTechnology = DT_RASDISPLAY;
    gi.dpHorzSize = 254;  // a nominal 96-dpi, 10-inch square surface
    gi.dpVertSize = 254;
    gi.dpHorzRes = 960;
    gi.dpVertRes = 960;
    gi.dpBitsPixel = 8;
    gi.dpPlanes = 1;
    gi.dpNumBrushes = -1;
    gi.dpNumPens = 16;
    gi.dpNumFonts = 0;
    gi.dpNumColors = 256;
    gi.dpDEVICEsize = kDibDeviceSize;
    gi.dpCurves = 0;
    gi.dpLines = LC_POLYLINE;
    gi.dpPolygonals = PC_SCANLINE;
    gi.dpText = TC_RA_ABLE;
    gi.dpClip = 1;  // rectangles
    gi.dpRaster = kDibEngineRaster;
    gi.dpAspectX = 10;
    gi.dpAspectY = 10;
    gi.dpAspectXY = 14;
    gi.dpStyleLen = 30;
    gi.dpLogPixelsX = 96;
    gi.dpLogPixelsY = 96;
    for (POINT* p : {&gi.dpMLoWin, &gi.dpMHiWin, &gi.dpELoWin, &gi.dpEHiWin, &gi.dpTwpWin}) *p = POINT{1, 1};
    gi.dpMLoVpt = POINT{96, -96};  // not used by the driver; an isotropic 1:1 mapping
    gi.dpMHiVpt = gi.dpMLoVpt;
    gi.dpELoVpt = gi.dpMLoVpt;
    gi.dpEHiVpt = gi.dpMLoVpt;
    gi.dpTwpVpt = gi.dpMLoVpt;
    std::memcpy(lpDevInfo, &gi, sizeof gi);
    return sizeof(GDIINFO);
  }
  // deBitsSelector stays 0 and kDeNativeBits is clear, so drawing on this header fails until
  // SelectBitmap or CreateSurface fills it.
  DIBENGINE de{};
  de.deType = kDibEngineType;
  de.dePlanes = 1;
  de.deBitsPixel = 1;
  de.deVersion = 0x0400;
  std::memcpy(lpDevInfo, &de, sizeof de);
  return kDibDeviceSize;
}

// Both lpInfo and lpBits are kept by address, not copied, so they must outlive the surface.
DWORD CreateSurface(BITMAPINFO* lpInfo, void* lpDevice, void* lpBits, WORD wFlags) {
  if (!lpInfo || !lpDevice || !lpBits) return 0;
  const BITMAPINFOHEADER& h = lpInfo->bmiHeader;
  const int bpp = h.biBitCount;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || !DepthOk(bpp) || h.biCompression != 0) return 0;
  // With whole words a row may be described one pixel wider than it holds
  // (a band surface of 4096 bytes a row says 32769); the row's width is cut
  // to what deWidth can hold below.
  const LONG maxWidth = (wFlags & kCreateWholeWords) ? 0x80000 : 0x7FFF;
  if (h.biWidth <= 0 || h.biWidth > maxWidth || h.biHeight == 0 || h.biHeight < -0x7FFF || h.biHeight > 0x7FFF)
    return 0;
  const DWORD bits = static_cast<DWORD>(h.biWidth) * bpp;
  // For 32769 one-bit pixels whole words give 32769 / 32 * 4 = 4096 bytes, while rounding up would
  // give 4100 and step past the band's real rows.
  const DWORD stride = (wFlags & kCreateWholeWords) ? bits / 32 * 4 : (bits + 31) / 32 * 4;
  // Whole-word rounding yields 0 for a row shorter than one word, such as 31 one-bit pixels; the
  // upper limit is what deWidthBytes can hold.
  if (stride == 0 || stride > 0xFFFF) return 0;
  // 4096 bytes hold 32768 one-bit pixels, one more than deWidth can express, so the width becomes
  // 32767.
  const int width = (wFlags & kCreateWholeWords) ? static_cast<int>(std::min<DWORD>(stride * 8 / bpp, 0x7FFF))
                                                 : static_cast<int>(h.biWidth);
  const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;

  DIBENGINE de{};
  de.deType = kDibEngineType;
  de.deWidth = static_cast<int16_t>(width);
  de.deHeight = static_cast<int16_t>(height);
  de.deWidthBytes = static_cast<WORD>(stride);
  de.dePlanes = 1;
  de.deBitsPixel = static_cast<BYTE>(bpp);
  de.deFlags = kDeSurfaceOverBits | (h.biHeight > 0 ? kDeBottomUp : 0);
  de.deDeltaScan = h.biHeight > 0 ? -static_cast<int32_t>(stride) : static_cast<int32_t>(stride);
  de.deVersion = 0x0400;
  de.deBitmapInfo = lpInfo;
  SetBitsAddress(&de, static_cast<BYTE*>(lpBits));
  std::memcpy(lpDevice, &de, sizeof de);
  return stride * static_cast<DWORD>(height);
}

DWORD ColorInfo(void* lpDestDev, DWORD dwColor, DWORD* lpPColor) {
  Palette p;
  int bpp;
  ResolvePalette(lpDestDev, &p, &bpp);
  if (lpPColor) {
    const uint32_t index = LogicalToIndex(p, bpp, dwColor);
    *lpPColor = index;
    return IndexColour(p, index);
  }
  return IndexColour(p, dwColor & ((1u << bpp) - 1));
}

DWORD Pixel(void* lpDestDev, int16_t X, int16_t Y, DWORD dwPhysColor, DRAWMODE* lpDrawMode) {
  Surface s;
  // kPixelError has its top bit set, so it can't be mistaken for a pixel, which is at most 255.
  if (!ResolveSurface(lpDestDev, &s) || X < 0 || Y < 0 || X >= s.width || Y >= s.height) return kPixelError;
  const DepthOps& ops = Ops(s.bpp);
  BYTE* row = s.Row(Y);
  if (!lpDrawMode) return ops.get(row, X);
  const SpanOp op = SolidOp(s.bpp, dwPhysColor & s.Mask(), lpDrawMode->Rop2);
  // Every Rop2 reduces to new = (old & a) ^ x. On a 4-bit pixel, old 5 with a = 15 and x = 3 gives
  // 6, an exclusive or; a = 0 simply stores x. The masks confine the result to this one pixel.
  ops.put(row, X, (ops.get(row, X) & op.a[0] & s.Mask()) ^ (op.x[0] & s.Mask()));
  return 1;
}

int16_t ScanLR(void* lpDestDev, int16_t X, int16_t Y, DWORD dwPhysColor, int16_t Style) {
  Surface s;
  if (!ResolveSurface(lpDestDev, &s) || X < 0 || Y < 0 || X >= s.width || Y >= s.height)
    return static_cast<int16_t>(kScanOutside);
  const DepthOps& ops = Ops(s.bpp);
  const BYTE* row = s.Row(Y);
  const uint32_t colour = dwPhysColor & s.Mask();
  const bool want_equal = !(Style & kScanNotColour);
  const int step = (Style & kScanLeft) ? -1 : 1;
  for (int x = X; x >= 0 && x < s.width; x += step)
    if ((ops.get(row, x) == colour) == want_equal) return static_cast<int16_t>(x);
  return kScanNotFound;
}

int16_t SelectBitmap(void* lpDevice, void* lpPrevBitmap, void* lpBitmap, DWORD fFlags) {
  if (!lpDevice || !lpBitmap) return 0;
  Surface s;
  // Resolved only as a check: a bitmap that cannot be drawn on is refused before lpDevice is
  // touched, so the old selection survives a failure.
  if (!ResolveSurface(lpBitmap, &s)) return 0;
  DIBENGINE view{};
  WORD type;
  std::memcpy(&type, lpBitmap, sizeof type);
  if (type == kDibEngineType) {
    std::memcpy(&view, lpBitmap, sizeof view);
    // The view borrows the bits, so it gives up the ownership flag, and its bits do not follow it
    // in memory. It is a snapshot: the bitmap must outlive it, since deleting the bitmap does not
    // clear the copy.
    view.deFlags = static_cast<WORD>((view.deFlags & ~(kDeOwnsBits | kDeMemoryBitmap)) | kDeSelectedView);
  } else {
    const auto* bm = static_cast<const BITMAP*>(lpBitmap);
    view.deType = kDibEngineType;
    view.deWidth = bm->bmWidth;
    view.deHeight = bm->bmHeight;
    view.deWidthBytes = static_cast<WORD>(bm->bmWidthBytes);
    view.dePlanes = 1;
    view.deBitsPixel = bm->bmBitsPixel;
    view.deFlags = kDeSelectedView;
    view.deDeltaScan = bm->bmWidthBytes;
    view.deVersion = 0x0400;
    view.deBitmapInfo = GreyInfo(bm->bmBitsPixel);
    SetBitsAddress(&view, static_cast<BYTE*>(bm->bmBits));
  }
  std::memcpy(lpDevice, &view, sizeof view);
  return 1;
}

DWORD BitmapBits(void* lpDevice, DWORD fFlags, DWORD dwCount, void* lpBits) {
  Surface s;
  if (!ResolveSurface(lpDevice, &s) || !lpBits) return 0;
  const size_t total = s.StrideBytes() * static_cast<size_t>(s.height);
  const size_t n = std::min<size_t>(dwCount, total);
  if (fFlags & DBB_SET) {
    std::memmove(s.Lowest(), lpBits, n);
  } else if (fFlags & DBB_GET) {
    std::memmove(lpBits, s.Lowest(), n);
  } else if (fFlags & DBB_COPY) {
    Surface from;
    // Raw memory is copied without regard to image rows, so the layouts must agree completely;
    // opposite row directions would turn the picture upside down.
    if (!ResolveSurface(lpBits, &from) || from.bpp != s.bpp || from.width != s.width || from.height != s.height ||
        from.StrideBytes() != s.StrideBytes() || (from.delta < 0) != (s.delta < 0))
      return 0;
    std::memmove(s.Lowest(), from.Lowest(), n);
  } else {
    return 0;
  }
  return static_cast<DWORD>(n);
}

WORD RealizeObject(void* lpDestDev, int16_t wStyle, void* lpInObj, void* lpOutObj, DWORD dwOrigin,
                   void* lpDeviceSurface) {
  if (wStyle < 0) {
    if (wStyle == -OBJ_PBITMAP) DeleteBitmap(static_cast<DIBENGINE*>(lpOutObj ? lpOutObj : lpInObj));
    return 1;  // pens, brushes and fonts hold nothing to release
  }
  Palette pal;
  int bpp;
  ResolvePalette(FormatObject(lpDestDev, lpDeviceSurface), &pal, &bpp);
  switch (wStyle) {
    case OBJ_PEN: return RealizePen(static_cast<LOGPEN*>(lpInObj), static_cast<PhysPen*>(lpOutObj), pal, bpp);
    case OBJ_BRUSH:
      return RealizeBrush(static_cast<LOGBRUSH*>(lpInObj), static_cast<PhysBrush*>(lpOutObj), pal, bpp, dwOrigin);
    case OBJ_FONT: return RealizeFont(static_cast<LOGFONT*>(lpInObj), static_cast<PhysFont*>(lpOutObj));
    case OBJ_PBITMAP: return RealizeBitmap(static_cast<BITMAP*>(lpInObj), static_cast<DIBENGINE*>(lpOutObj));
    default: return 0;
  }
}

int16_t EnumObj(void* lpDestDev, int16_t wStyle, DibEnumProc lpCallback, DWORD dwData, void* lpDeviceSurface) {
  if (!lpCallback || (wStyle != OBJ_PEN && wStyle != OBJ_BRUSH)) return 0;
  Palette pal;
  int bpp;
  ResolvePalette(lpDeviceSurface ? lpDeviceSurface : lpDestDev, &pal, &bpp);
  // At most 16 colours: the whole table of a 1- or 4-bit surface, every
  // seventeenth grey of an 8-bit one.
  const int n = std::min(pal.count, 16);
  // A table of 256 gives 255 / 15 = 17, so the sixteen picks run 0, 17, ... 255 and include both
  // ends.
  const int step = pal.count > 16 ? (pal.count - 1) / 15 : 1;
  int16_t last = 1;
  // The loop runs once past n to offer the null pen or brush last, so a 1-bit surface makes three
  // calls and an 8-bit one seventeen.
  for (int i = 0; i <= n; ++i) {
    const bool null_object = i == n;
    const COLORREF c = null_object ? 0x00FFFFFF : IndexColour(pal, static_cast<uint32_t>(std::min(i * step, pal.count - 1)));
    if (wStyle == OBJ_PEN) {
      LOGPEN lp{static_cast<WORD>(null_object ? PS_NULL : PS_SOLID), POINT{1, 1}, c};
      last = lpCallback(&lp, dwData);
    } else {
      LOGBRUSH lb{static_cast<WORD>(null_object ? BS_NULL : BS_SOLID), c, 0, 0};
      last = lpCallback(&lb, dwData);
    }
    if (last == 0) return 0;
  }
  return last;
}

}  // namespace dibeng
}  // namespace win16
