/*
 * Stands in for the DIB engine: the functions log their arguments as a Call in one shared Engine
 * and return either a result preset there or one computed from the arguments. DibEngineEntry hands
 * them out by ordinal. No pixels are drawn; only ColorInfo, Enable and CreateSurface write to
 * memory the caller passed in. A test resets the engine, presets results if it needs to, runs a
 * driver entry and then reads the log.
 */
#include "fake_dibeng.h"

#include <cstring>

#include "platform/kernel/globalmem.h"

namespace fake {

Engine& engine() {
  static Engine e;
  return e;
}

// Returns copies in call order, so the result stays valid after a Reset or further calls.
std::vector<Call> Engine::Of(uint16_t ordinal) const {
  std::vector<Call> out;
  for (const Call& c : calls)
    if (c.ordinal == ordinal) out.push_back(c);
  return out;
}

namespace {

// The reference points into the calls vector, and the next Record may move its elements, so
// callers must fill in their fields before anything else is recorded. The draw mode is copied
// because the caller's may be gone when the test looks.
Call& Record(uint16_t ordinal, void* dst, win16::DRAWMODE* dm) {
  Call c;
  c.ordinal = ordinal;
  c.dst = dst;
  if (dm) {
    c.hasDrawMode = true;
    c.dm = *dm;
  }
  engine().calls.push_back(c);
  return engine().calls.back();
}

int16_t BitBlt(void* dst, int16_t dx, int16_t dy, void* src, int16_t sx, int16_t sy, int16_t xExt, int16_t yExt,
               uint32_t rop, void* brush, win16::DRAWMODE* dm) {
  Call& c = Record(win16::kDibBitBlt, dst, dm);
  c.x = dx, c.y = dy, c.src = src, c.sx = sx, c.sy = sy, c.xExt = xExt, c.yExt = yExt, c.rop = rop, c.object = brush;
  return engine().bitbltResult;
}

// A two-entry grey ramp: black 0, white 1.
uint32_t ColorInfo(void* dst, uint32_t colour, uint32_t* phys) {
  Call& c = Record(win16::kDibColorInfo, dst, nullptr);
  c.colour = colour;
  c.out = phys;
  // With phys the colour is RGB, and whatever is not pure white counts as black: 0x00FF0000 stores
  // 0 and returns 0. Without phys it is an index, and a nonzero one returns white.
  if (phys) {
    *phys = (colour & 0xFFFFFF) == 0xFFFFFF ? 1 : 0;
    return *phys ? 0xFFFFFF : 0;
  }
  return colour ? 0xFFFFFF : 0;
}

uint16_t Enable(void* info, uint16_t style, const char*, const char*, void*) {
  Record(win16::kDibEnable, info, nullptr).count = static_cast<int16_t>(style);
  // Bit 0 of the style asks for the GDIINFO; without it the call is only logged and info is left
  // untouched.
  if (!(style & 1)) return 0;
  auto* gi = static_cast<win16::GDIINFO*>(info);
  *gi = win16::GDIINFO{};
  gi->dpDEVICEsize = engine().dibDeviceSize;
  gi->dpRaster = engine().engineRaster;
  return sizeof(win16::GDIINFO);
}

uint32_t Pixel(void* dst, int16_t x, int16_t y, uint32_t colour, win16::DRAWMODE* dm) {
  Call& c = Record(win16::kDibPixel, dst, dm);
  c.x = x, c.y = y, c.colour = colour;
  return 1;
}

// The preset extent is returned for measuring and drawing alike; only the sign of the recorded
// count tells them apart.
uint32_t StrBlt(void* dst, int16_t x, int16_t y, win16::RECT* clip, const char* text, int16_t count, void* font,
                win16::DRAWMODE* dm, void*) {
  Call& c = Record(win16::kDibStrBlt, dst, dm);
  c.x = x, c.y = y, c.count = count, c.object = font;
  if (clip) c.clip = *clip, c.hasClip = true;
  return engine().strbltExtent;
}

int16_t ScanLR(void* dst, int16_t x, int16_t y, uint32_t colour, int16_t style) {
  Call& c = Record(win16::kDibScanLR, dst, nullptr);
  c.x = x, c.y = y, c.colour = colour, c.count = style;
  return engine().scanlrResult;
}

int16_t SelectBitmap(void* dev, void* prev, void* bitmap, uint32_t flags) {
  Call& c = Record(win16::kDibSelectBitmap, dev, nullptr);
  c.src = prev, c.object = bitmap, c.extra = flags;
  return engine().selectResult;
}

uint32_t BitmapBits(void* dev, uint32_t flags, uint32_t count, void* bits) {
  Call& c = Record(win16::kDibBitmapBits, dev, nullptr);
  c.extra = flags, c.colour = count, c.object = bits;
  return count;
}

uint32_t CreateSurface(win16::BITMAPINFO* info, void* dev, void* bits, uint16_t flags) {
  Call& c = Record(win16::kDibCreateSurface, dev, nullptr);
  c.object = bits, c.src = info, c.extra = flags;
  // Keeps the first 32 bytes of the header, since the caller may change or free it afterwards.
  std::memcpy(c.in, info, sizeof c.in);
  auto* de = static_cast<win16::DIBENGINE*>(dev);
  *de = win16::DIBENGINE{};
  if (engine().createResult == 0) return 0;  // refused: the record is left empty, as the engine leaves it
  de->deType = win16::kDibEngineType;
  de->deWidth = static_cast<int16_t>(info->bmiHeader.biWidth);
  // Expects a top-down DIB, whose biHeight is negative: -100 gives a surface of 100 rows.
  de->deHeight = static_cast<int16_t>(-info->bmiHeader.biHeight);
  de->deBitsPixel = static_cast<uint8_t>(info->bmiHeader.biBitCount);
  // Rounds down to whole 32-bit units, so it is exact only when a row fills them: 2400 pixels at 1
  // bit give 75 * 4 = 300 bytes.
  de->deWidthBytes = static_cast<uint16_t>((info->bmiHeader.biWidth * info->bmiHeader.biBitCount) / 32 * 4);
  de->deBitsSelector = win16::GlobalHandle(bits);
  de->deBitmapInfo = info;
  de->deBits = static_cast<uint8_t*>(bits);
  // 0xFFFFFFFF means that no result was preset, and the surface size in bytes is returned, such as
  // 300 * 100 = 30000.
  if (engine().createResult != 0xFFFFFFFF) return engine().createResult;
  return uint32_t{de->deWidthBytes} * static_cast<uint16_t>(de->deHeight);
}

uint16_t RealizeObject(void* dst, int16_t style, void* in, void* out, uint32_t origin, void* surface) {
  Call& c = Record(win16::kDibRealizeObject, dst, nullptr);
  c.count = style, c.object = in, c.out = out, c.extra = origin, c.surface = surface;
  // Style 1 is a pen with 10 bytes of input and style 2 a brush with 12; input of other styles is
  // kept only as a pointer.
  if (in && (style == 1 || style == 2)) std::memcpy(c.in, in, style == 1 ? 10 : 12);
  if (in && style == 2) {
    win16::LOGBRUSH lb;
    std::memcpy(&lb, in, sizeof lb);
    if (lb.lbStyle == win16::BS_PATTERN) {
      // For a pattern brush lbColor holds a global memory handle to a BITMAP. Its bits are copied
      // now, while the handle is valid, and the lock is released again.
      if (auto* bm = static_cast<win16::BITMAP*>(win16::GlobalLock(static_cast<win16::HGLOBAL>(lb.lbColor)))) {
        std::memcpy(c.pattern, bm->bmBits, 16);
        c.hadPattern = true;
        win16::GlobalUnlock(static_cast<win16::HGLOBAL>(lb.lbColor));
      }
    }
  }
  // A null out asks for the size of the realized object, so nothing is realized.
  if (!out) return style == 1 ? win16::kDibPenSize : style == 2 ? win16::kDibBrushSize : win16::kDibFontSize;
  return 1;
}

uint32_t DibBlt(void* bitmap, uint16_t get, uint16_t first, uint16_t count, void* bits, win16::BITMAPINFO* info,
                win16::DRAWMODE* dm, void*, uint16_t extra) {
  // Call has no fields of its own for these arguments: x holds the get flag, y the first scan and
  // count the number of scans.
  Call& c = Record(win16::kDibDibBlt, bitmap, dm);
  c.x = static_cast<int16_t>(get), c.y = static_cast<int16_t>(first), c.count = static_cast<int16_t>(count);
  c.object = bits, c.src = info, c.extra = extra;
  return engine().dibbltResult;
}

// The callback is never invoked, so a test sees only the logged arguments and the preset result.
int16_t EnumObj(void* dst, int16_t style, win16::DibEnumProc cb, uint32_t data, void* surface) {
  Call& c = Record(win16::kDibEnumObj, dst, nullptr);
  c.count = style, c.extra = data, c.surface = surface;
  return engine().enumResult;
}

}  // namespace
}  // namespace fake

// Takes the place of the platform's engine in this program.
void* win16::DibEngineEntry(uint16_t ordinal) {
  // The pointers lose their type here, so each function's signature must match what the driver
  // casts it to; the compiler cannot check this. Ordinals without a fake give null.
  switch (ordinal) {
    case kDibBitBlt: return reinterpret_cast<void*>(&fake::BitBlt);
    case kDibColorInfo: return reinterpret_cast<void*>(&fake::ColorInfo);
    case kDibEnable: return reinterpret_cast<void*>(&fake::Enable);
    case kDibPixel: return reinterpret_cast<void*>(&fake::Pixel);
    case kDibStrBlt: return reinterpret_cast<void*>(&fake::StrBlt);
    case kDibScanLR: return reinterpret_cast<void*>(&fake::ScanLR);
    case kDibSelectBitmap: return reinterpret_cast<void*>(&fake::SelectBitmap);
    case kDibBitmapBits: return reinterpret_cast<void*>(&fake::BitmapBits);
    case kDibCreateSurface: return reinterpret_cast<void*>(&fake::CreateSurface);
    case kDibRealizeObject: return reinterpret_cast<void*>(&fake::RealizeObject);
    case kDibDibBlt: return reinterpret_cast<void*>(&fake::DibBlt);
    case kDibEnumObj: return reinterpret_cast<void*>(&fake::EnumObj);
    default: return nullptr;
  }
}
