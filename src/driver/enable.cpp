// ENABLE and DISABLE: the inquiry that tells GDI what the device can do, and
// the building and taking down of a device context with its band surface and
// the DIB engine's device over it.
#include <algorithm>
#include <cstring>

#include "driver/datasegment.h"
#include "driver/dctable.h"
#include "driver/devicestate.h"
#include "driver/debuglog.h"
#include "driver/dibimport.h"
#include "driver/drawentries.h"
#include "driver/export.h"
#include "driver/geometry.h"
#include "driver/pdevice.h"
#include "platform/kernel/globalmem.h"
#include "platform/user/messagebox.h"
#include "platform/win16/ddi.h"
#include "platform/win16/int16.h"
#include "settings/extdevicemode.h"
#include "raster/bandsend.h"

using namespace lumeric;

namespace {

constexpr uint16_t kInquiry = 0x0001;      // fill a GDIINFO
constexpr uint16_t kInfoContext = 0x8000;  // no drawing will be asked for
constexpr uint16_t kCreateFlags = 4;       // handed to the engine's surface creation
constexpr uint16_t kSelectorIncrement = 8; // step between the selectors of a huge block
constexpr win16::UINT kStopBox = win16::MB_SYSTEMMODAL | win16::MB_ICONHAND;

// Rows of the band surface. With edge taper each band overlaps its
// neighbours; a page too short for a band of its own beyond the overlaps gets
// a surface one row taller than both overlaps, so that the band step stays
// positive.
int16_t SurfaceRows(uint16_t rowBytes, const PageGeometry& g, int16_t bandKBytes, int16_t overlap) {
  const int16_t rows = BandRows(rowBytes, g.cyPage, bandKBytes);
  return std::max<int16_t>(rows, static_cast<int16_t>(2 * overlap + 1));
}

void FillDeviceBlock(PDEVICE* dev, const LASERDEVMODE& dm, const PageGeometry& g, uint16_t dibSize, bool infoContext,
                     const char* port) {
  const win16::HFILE log = dev->hLogFile;
  std::memset(dev, 0, sizeof(PDEVICE));
  dev->hLogFile = log;
  dev->wMarker = kDeviceMarker;
  dev->cxPage = g.cxPage;
  dev->cyPage = g.cyPage;
  dev->xRasterLimit = RasterLimitSteps(g, dm.MajorSteps, dm.ScanResolution);
  dev->wMinorOrigin = win16::wrap16(g.landscape ? int32_t{g.minorTravel}
                                                : int32_t{g.minorTravel} - int32_t{dm.ScanResolution} * g.cxPage);
  auto* base = reinterpret_cast<uint8_t*>(dev);
  dev->lpDibEngine = base + kPDeviceFixedSize;
  dev->lpLineBuf = base + kPDeviceFixedSize + dibSize;
  dev->rgbLastColor = 0xFFFFFFFF;
  std::memcpy(dev->rgPenColor, kPenColors, sizeof dev->rgPenColor);
  for (int i = 0; i < kNumPens; ++i) {
    dev->rgPenSpeed[i] = dm.PenSpeeds[i];
    dev->rgPenPower[i] = dm.PenPowers[i];
    dev->rgPenRate[i] = (dm.Advanced && dm.PenRates[i] != 0) ? dm.PenRates[i] : 1000;
    dev->rgPenFlags[i] = static_cast<uint16_t>(dm.PenFlags[i]);
  }
  dev->wSpeedMax = static_cast<uint16_t>(dm.SpeedMax);
  dev->wMajorPitch = g.majorPitch;
  dev->wMinorPitch = g.minorPitch;
  dev->wScanPitch = g.scanPitch;
  dev->wLinePitch = g.linePitch;
  dev->wScanStep = 1;

  dev->xRasterStart = RasterStartColumn(g, dm.ScanResolution, dm.InvertColor != 0);
  dev->yRasterStart = dm.InvertColor ? static_cast<int16_t>(14 / g.linePitch + 1) : 0;

  const int16_t* margins = g.landscape ? dm.LandRasterMargins : dm.PortRasterMargins;
  const int8_t* tweaks = g.landscape ? dm.LandTweaks : dm.PortTweaks;
  const int32_t perUnit = int32_t{g.unit} * dm.ScanResolution;
  for (int i = 0; i < 10; ++i) {
    dev->rgTweak[i] = tweaks[i];
    dev->rgRasterMargin[i] = win16::wrap16(perUnit ? margins[i] / perUnit : 0);
  }
  std::memcpy(dev->rgGrayPower, dm.GrayPowers, sizeof dev->rgGrayPower);

  dev->fLandscape = g.landscape;
  dev->bPenState = 1;
  dev->nPens = kNumPens;
  dev->iCurPen = -2;
  dev->fDmCompatible = dm.DmCompatible != 0;
  dev->fHalftone = dm.Halftone != 0;
  dev->fInvertColor = dm.InvertColor != 0;
  dev->fMirror = dm.TMirror != 0;
  dev->fOverride = dm.Override != 0;
  dev->fDebugDriver = dm.DebugDriver != 0;
  dev->fExhaust = dm.Exhaust != 0;
  dev->fSoftwareControls = dm.SoftwareControls != 0;
  dev->cBitsPixel = g.bits;
  dev->cPixelsPerByte = g.pixelsPerByte;
  dev->fSlewScan = dm.SlewScan || g.taper || g.bits != 1;
  dev->fTaper = g.taper;
  dev->cTaperPasses = (dm.Resolution == 1 && dm.ScanResolution == 1) ? 2 : 1;
  dev->fNewFrame = 1;
  dev->iBandPen = -1;

  // The surface as GDI's physical bitmap. An information context draws
  // nothing: its header is only 8 pixels wide.
  const int16_t width = infoContext ? 8 : g.cxPage;
  const int16_t overlap = BandOverlap(g, dm.Resolution, dm.ScanResolution);
  const uint16_t rowBytes = RowBytes(width, g.bits);
  const int16_t rows = SurfaceRows(rowBytes, g, dm.BandKBytes, overlap);
  win16::BITMAP& bm = dev->bmBand;
  bm.bmWidth = width;
  bm.bmHeight = rows;
  bm.bmWidthBytes = static_cast<uint16_t>(rowBytes);
  bm.bmPlanes = 1;
  bm.bmBitsPixel = g.bits;
  bm.bmWidthPlanes = uint32_t(rows) * rowBytes;
  if (RowsPerSegment(rowBytes) < rows) {
    bm.bmSegmentIndex = kSelectorIncrement;
    bm.bmScanSegment = RowsPerSegment(rowBytes);
    bm.bmFillBytes = static_cast<uint16_t>(65536u % rowBytes);
  }
  dev->cyBandOverlap = overlap;
  dev->cyBandStep = static_cast<int16_t>(rows - 2 * overlap);
  dev->cyBandSurface = rows;

  if (port) {
    std::strncpy(dev->szPort, port, sizeof dev->szPort - 1);
    dev->szPort[sizeof dev->szPort - 1] = 0;
  } else {
    std::strcpy(dev->szPort, "None");
  }
}

void FillBandInfo(PDEVICE* dev) {
  const int n = 1 << dev->cBitsPixel;
  const int step = 255 / (n - 1);
  for (int i = 0; i < n; ++i) {
    const auto v = static_cast<uint8_t>((i * step) % 256);
    dev->rgbBandColors[i] = win16::RGBQUAD{v, v, v, 0};
  }
  win16::BITMAPINFOHEADER& bi = dev->biBand;
  bi.biSize = sizeof(win16::BITMAPINFOHEADER);
  // One pixel more than a row holds: the engine, told to keep whole words,
  // makes rows of exactly bmWidthBytes from it.
  bi.biWidth = int32_t{dev->bmBand.bmWidthBytes} * dev->cPixelsPerByte + 1;
  bi.biHeight = -int32_t{dev->cyBandSurface};
  bi.biPlanes = 1;
  bi.biBitCount = dev->cBitsPixel;
  bi.biXPelsPerMeter = 39370 / int32_t{dev->wMajorPitch};
  bi.biYPelsPerMeter = 39370 / int32_t{dev->wMinorPitch};
}

}  // namespace

LUMERIC_ENTRY uint16_t ENABLE(void* lpDevInfo, uint16_t wStyle, const char* lpDestDevType, const char* lpOutputFile,
                              void* lpData) {
  if (!lpDevInfo) return 0;
  // A block enabled again starts afresh: the bands under way go first, and
  // its side state with them (the block's own fields are not read yet).
  EnterDevice(nullptr, Sending::kTakeBack);
  DropDeviceState(lpDevInfo);
  LASERDEVMODE dm;
  if (ExtDeviceMode(0, 0, &dm, lpDestDevType, lpOutputFile, lpData, nullptr, win16::DM_COPY | win16::DM_MODIFY) < 0)
    return 0;
  PageGeometry g;
  if (!ComputePageGeometry(GeometryOf(dm), &g)) {
    // RotorSteps sets the page scale even without the rotary fixture; at 0
    // (or where its scale wraps to 0) no page can be worked out.
    win16::MessageBox(0, "Invalid RotorSteps", "Laser Engraver", kStopBox);
    return 0;
  }

  DataSegmentPin pin;
  const bool inquiry = (wStyle & kInquiry) != 0;
  const bool infoContext = (wStyle & kInfoContext) != 0;
  PDEVICE* dev = inquiry ? nullptr : static_cast<PDEVICE*>(lpDevInfo);
  if (dev) {
    dev->hLogFile = win16::HFILE_ERROR;
    if (dm.DebugDriver) {
      dev->wMarker = kDeviceMarker;
      LogOpen(dev);
      LogValue(dev, "Enable", wStyle);
      LogValue(dev, lpDestDevType, PointerValue(lpDestDevType));
      LogValue(dev, lpOutputFile, PointerValue(lpOutputFile));
      LogValue(dev, "iTall", g.cyPage);
    }
  }
  LogValue(dev, "Tl0", dm.LandTweaks[0]);
  win16::GDIINFO engine{};
  dib::Enable(&engine, kInquiry, lpDestDevType, lpOutputFile, nullptr);
  LogValue(dev, "\r\nDIBeng: Crv", engine.dpCurves);
  LogValue(dev, "Lin", engine.dpLines);
  LogValue(dev, "Ply", engine.dpPolygonals);
  LogValue(dev, "Txt", engine.dpText);
  LogValue(dev, "Clp", engine.dpClip);
  LogValue(dev, "Rst", engine.dpRaster);
  LogValue(dev, "AsX", engine.dpAspectX);
  LogValue(dev, "AsY", engine.dpAspectY);
  LogValue(dev, "AXY", engine.dpAspectXY);
  LogValue(dev, "StyLn", engine.dpStyleLen);
  // Region 2 must hold at least the header members the driver touches.
  const uint16_t dibSize = std::max<uint16_t>(engine.dpDEVICEsize, sizeof(win16::DIBENGINE));

  if (inquiry) {
    FillGdiInfo(g, static_cast<uint8_t>(dm.Technology), engine.dpRaster, DeviceBlockSize(g, dibSize, !infoContext),
                static_cast<win16::GDIINFO*>(lpDevInfo));
    return sizeof(win16::GDIINFO);
  }

  if (DCTableCount() >= kMaxDeviceContexts) {
    win16::MessageBox(0, "Too many DCs", "Laser Engraver", kStopBox);
    LogValue(dev, "TooManyDCs", DCTableCount());
    LogClose(dev);
    return 0;
  }
  RegisterDC(dev);
  FillDeviceBlock(dev, dm, g, dibSize, infoContext, lpOutputFile);
  if (!MakeDeviceState(dev)) {
    win16::MessageBox(0, "Out of memory", "Printing", kStopBox);
    DISABLE(dev);
    return 0;
  }
  const uint16_t result = DeviceBlockSize(g, dibSize, !infoContext);

  // The memory is sized for the full page width, also for an information
  // context.
  const uint16_t rowBytes = RowBytes(g.cxPage, g.bits);
  const int16_t rows = SurfaceRows(rowBytes, g, dm.BandKBytes, dev->cyBandOverlap);
  LogValue(dev, "\r\nuBytesWide", rowBytes);
  LogValue(dev, "uScansPerSeg", RowsPerSegment(rowBytes));
  LogValue(dev, "uHeight", rows);
  const uint32_t bytes = SurfaceBytes(rowBytes, rows);
  const win16::HGLOBAL hMem = win16::GlobalAlloc(win16::GMEM_MOVEABLE, bytes);
  void* bits = hMem ? win16::GlobalLock(hMem) : nullptr;
  if (!bits) {
    if (hMem) win16::GlobalFree(hMem);
    win16::MessageBox(0, "Out of memory", "Printing", kStopBox);
    DISABLE(dev);
    return 0;
  }
  dev->bmBand.bmBits = bits;
  dev->hBandMem = hMem;
  FillBandInfo(dev);

  auto* de = static_cast<win16::DIBENGINE*>(dev->lpDibEngine);
  const uint32_t dibBytes =
      dib::CreateSurface(reinterpret_cast<win16::BITMAPINFO*>(&dev->biBand), de, bits, kCreateFlags);
  LogValue(dev, "\r\nDibBytes", static_cast<int32_t>(dibBytes));
  LogValue(dev, "DibAlloc", static_cast<int32_t>(bytes));
  LogValue(dev, "lpDibEngine", PointerValue(de));
  LogValue(dev, "\r\ndeHeight", de->deHeight);
  LogValue(dev, "biHeight", de->deBitmapInfo ? de->deBitmapInfo->bmiHeader.biHeight : 0);
  LogValue(dev, "deBitsSelector", de->deBitsSelector);
  LogValue(dev, "deBitsOffset", static_cast<int32_t>(de->deBitsOffset));
  LogValue(dev, "bmBits", PointerValue(bits));
  LogValue(dev, "deFlags", de->deFlags);
  de->deDeltaScan = dev->bmBand.bmWidthBytes;
  if (dibBytes == 0 || dibBytes > bytes) {
    win16::MessageBox(0, "DIB engine problem", "Printing", kStopBox);
    DISABLE(dev);
    return 0;
  }

  dib::ColorInfo(de, 0x00FFFFFF, &dev->dwPhysWhite);
  dib::ColorInfo(de, 0x00000000, &dev->dwPhysBlack);
  LogValue(dev, "rtn", result);
  return result;
}
LUMERIC_PLT_ALIAS(uint16_t, ENABLE, (void*, uint16_t, const char*, const char*, void*))

LUMERIC_ENTRY int16_t DISABLE(void* lpDevice) {
  EnterDevice(lpDevice, Sending::kLeave);
  LogValue(lpDevice, "\r\nDisable()", PointerValue(lpDevice));
  LogValue(lpDevice, "\r\n", 0);
  PDEVICE* dev = AsDeviceBlock(lpDevice);
  if (!dev) return 0;
  FinishSending(dev);
  DropDeviceState(dev);
  dev->lpState = nullptr;
  if (dev->hBandMem != 0) {
    win16::GlobalUnlock(dev->hBandMem);
    win16::GlobalFree(dev->hBandMem);
    dev->hBandMem = 0;
    dev->bmBand.bmBits = nullptr;
    if (auto* de = static_cast<win16::DIBENGINE*>(dev->lpDibEngine)) {
      de->deBitsOffset = 0;
      de->deBitsSelector = 0;
    }
  }
  LogClose(dev);
  return UnregisterDC(dev);
}
LUMERIC_PLT_ALIAS(int16_t, DISABLE, (void*))
