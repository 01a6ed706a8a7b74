#include "raster/graybits.h"

#include <algorithm>

#include "driver/datasegment.h"
#include "driver/debuglog.h"
#include "driver/dibimport.h"
#include "driver/export.h"
#include "driver/pdevice.h"
#include "platform/kernel/globalmem.h"
#include "platform/win16/int16.h"
#include "raster/bandink.h"
#include "raster/packline.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace lumeric {

namespace {

constexpr uint32_t kHeaderBytes = sizeof(win16::DIBENGINE);  // 48: the bits follow

uint32_t RowStride(const win16::DIBENGINE* s) { return (uint32_t{s->deWidthBytes} + 3u) & ~3u; }

#if defined(__x86_64__) || defined(__i386__)
// ConvertRow 16 pixels a step: each pixel's three bytes spread into a
// 32-bit lane, weighted and summed by multiply-adds, then shifted and packed
// back to bytes. The loads reach four bytes past the 16 pixels, so the last
// two pixels of a row are left to the caller. Returns the pixels done.
__attribute__((target("avx2"))) int16_t ConvertPixelsVectors(uint8_t* dst, const uint8_t* src, int16_t pixels) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i weights = _mm_setr_epi8(2, 9, 5, 0, 2, 9, 5, 0, 2, 9, 5, 0, 2, 9, 5, 0);
  const __m128i ones = _mm_set1_epi16(1);
  int16_t i = 0;
  for (; i + 18 <= pixels; i += 16, src += 48, dst += 16) {
#define LUMERIC_GRAY4(at) \
  _mm_madd_epi16(          \
      _mm_maddubs_epi16(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (at))), spread), weights), ones)
    const __m128i lo = _mm_srli_epi16(_mm_packs_epi32(LUMERIC_GRAY4(0), LUMERIC_GRAY4(12)), 4);
    const __m128i hi = _mm_srli_epi16(_mm_packs_epi32(LUMERIC_GRAY4(24), LUMERIC_GRAY4(36)), 4);
#undef LUMERIC_GRAY4
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
  }
  return i;
}
#endif

}  // namespace

uint8_t* RowAddress(win16::DIBENGINE* surface, int16_t row) {
  return reinterpret_cast<uint8_t*>(surface) + kHeaderBytes + static_cast<uint32_t>(row) * RowStride(surface);
}

void ConvertRow(uint8_t* dst, const uint8_t* src, int16_t pixels) {
  int16_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (WideVectors()) i = ConvertPixelsVectors(dst, src, pixels);
#endif
  // Weights 2 + 9 + 5 = 16, so one shift divides.
  for (src += 3 * i, dst += i; i < pixels; ++i, src += 3)
    *dst++ = static_cast<uint8_t>((2u * src[0] + 9u * src[1] + 5u * src[2]) >> 4);
}

bool QualifiesForTrueToGray(const win16::DIBENGINE* surface, uint16_t direction, const void* bits,
                            const win16::BITMAPINFO* info) {
  if (!bits || !surface || !info) return false;
  if (info->bmiHeader.biHeight < 0 || info->bmiHeader.biBitCount != 24) return false;
  if (surface->deType != win16::kDibEngineType || surface->deBitsPixel != 8 || direction != 0) return false;
  // The bits must follow the header in its own block; the band surface,
  // whose bits are a block of their own, never qualifies.
  const win16::HGLOBAL h = win16::GlobalHandle(surface);
  if (h == 0 || h != surface->deBitsSelector) return false;
  // A header that claims more rows than its block holds goes to the engine,
  // which checks it; we would write past the block.
  const uint64_t need = kHeaderBytes + uint64_t{RowStride(surface)} * static_cast<uint16_t>(std::max<int16_t>(surface->deHeight, 0));
  return surface->deWidth >= 0 && win16::GlobalSize(h) >= need;
}

int16_t TrueToGray(win16::DIBENGINE* surface, int16_t s, int16_t count, const uint8_t* bits,
                   const win16::BITMAPINFO* info) {
  LogValue(surface, "\r\nTrueToGray", PointerValue(surface));
  const int16_t h = surface ? surface->deHeight : 0;
  // A picture taller than the bitmap reaches it from scans past its height.
  const int32_t tall = info ? info->bmiHeader.biHeight : 0;
  if (!surface || !bits || !info || h < 0 || s < 0 || (s >= h && s >= tall) || count <= 0 ||
      win16::wrap16(int32_t{s} + count) < 0) {
    LogValue(surface, "?parms", 1);
    return 0;
  }
  // The DIB's top row meets the bitmap's top row, and the bitmap's memory
  // rows run bottom-up as the DIB's scans do: scan k lands in memory row
  // h - biHeight + k whatever the transfer, so a picture sent in pieces
  // fills the bitmap as one transfer does. Only scans landing on the bitmap
  // are converted and counted.
  const int32_t first = std::max<int32_t>(s, tall - h);
  const int32_t end = std::min<int32_t>(int32_t{s} + count, tall);
  const int16_t n = static_cast<int16_t>(std::max<int32_t>(end - first, 0));
  const int32_t biWidth = info->bmiHeader.biWidth;
  const int16_t width = static_cast<int16_t>(std::min<int32_t>({biWidth, 0x7FFF, surface->deWidth}));
  const uint32_t stride = static_cast<uint32_t>((biWidth + 1) * 3) & ~3u;
  LogValue(surface, "\r\nnScans", n);
  LogValue(surface, "iStart", s);
  LogValue(surface, "iWidth", width);
  LogValue(surface, "deHeight", h);
  const uint8_t* src = bits + static_cast<size_t>(std::max<int32_t>(first - s, 0)) * stride;
  const int32_t row = int32_t{h} - tall + first;
  for (int16_t i = 0; i < n; ++i, src += stride) ConvertRow(RowAddress(surface, static_cast<int16_t>(row + i)), src, width);
  LogValue(surface, "rtn", 0);
  return n;
}

}  // namespace lumeric

using namespace lumeric;

LUMERIC_ENTRY int32_t DEVICEBITMAPBITS(void* lpBitmap, int16_t fGet, int16_t iStart, int16_t cScans, void* lpDIBits,
                                       win16::BITMAPINFO* lpBitmapInfo, win16::DRAWMODE* lpDrawMode,
                                       void* lpTranslate) {
  LogValue(lpBitmap, "\r\nDeviceBitmapBits", fGet);
  if (IsDeviceBlock(lpBitmap)) AddBandInkEverywhere(static_cast<PDEVICE*>(lpBitmap));
  void* target = DibTarget(lpBitmap);
  auto* surface = static_cast<win16::DIBENGINE*>(target);
  if (QualifiesForTrueToGray(surface, static_cast<uint16_t>(fGet), lpDIBits, lpBitmapInfo))
    return TrueToGray(surface, iStart, cScans, static_cast<const uint8_t*>(lpDIBits), lpBitmapInfo);
  LogValue(lpBitmap, "DIB_DibBltExt", surface ? surface->deType : 0);
  LogValue(lpBitmap, "lpPDev", PointerValue(surface));
  LogValue(lpBitmap, "deBitsSelector", surface ? surface->deBitsSelector : 0);
  return static_cast<int32_t>(dib::DibBlt(target, static_cast<uint16_t>(fGet), static_cast<uint16_t>(iStart),
                                          static_cast<uint16_t>(cScans), lpDIBits, lpBitmapInfo, lpDrawMode,
                                          lpTranslate, 0));
}
LUMERIC_PLT_ALIAS(int32_t, DEVICEBITMAPBITS,
                  (void*, int16_t, int16_t, int16_t, void*, win16::BITMAPINFO*, win16::DRAWMODE*, void*))
