/*
 * Sets up a printer context on a driver's entry points and carries a document from opening to its
 * end or withdrawal. Public calls pass straight to the Impl, which keeps the selected attributes,
 * the page's item list and the tables its items point into by index. Create must obtain the device
 * block before any other driver call, and StartDoc must succeed before StartPage. Starting a page
 * empties the tables; recording then appends to them, so indices hold until the next page.
 * Driver-side objects are made from the recorded logical ones by RealizeObjects and given back by
 * DeleteObjects.
 */
#include "platform/gdi/printdc.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/dibeng/dibeng.h"
#include "platform/gdi/printdc_impl.h"
#include "platform/gdi/spooler.h"
#include "platform/kernel/globalmem.h"
#include "platform/win16/logfont.h"

namespace win16 {

using namespace printdc_detail;

// Makes a zeroed top-down bitmap, the negative biHeight marking row 0 as the top. The grey ramp
// spreads the indices over 0 to 255: at 1 bit the entries are 0 and 255, at 8 bits each entry
// equals its index. At 24 bits there are no colours, so the loop and its division by colors - 1
// are not reached.
Dib Dib::Make(int32_t width, int32_t height, int bitCount) {
  Dib d;
  int colors = bitCount <= 8 ? 1 << bitCount : 0;
  d.header.assign(sizeof(BITMAPINFOHEADER) + colors * sizeof(RGBQUAD), 0);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(d.header.data());
  h->biSize = sizeof(BITMAPINFOHEADER);
  h->biWidth = width;
  h->biHeight = -height;
  h->biPlanes = 1;
  h->biBitCount = static_cast<WORD>(bitCount);
  h->biClrUsed = static_cast<DWORD>(colors);
  auto* pal = reinterpret_cast<RGBQUAD*>(d.header.data() + sizeof(BITMAPINFOHEADER));
  for (int i = 0; i < colors; ++i) {
    BYTE v = static_cast<BYTE>(i * 255 / (colors - 1));
    pal[i] = {v, v, v, 0};
  }
  // stride() reads width and depth back from the header, so the header must be filled in first.
  // Ten pixels at 1 bit give (10 + 31) / 32 * 4 = 4 bytes a row.
  d.bits.assign(d.stride() * static_cast<size_t>(height), 0);
  return d;
}

PrintDC::PrintDC(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Calls ENABLE twice: with 1 to fill the GDIINFO, then with 0 to initialize a block of the size
// that GDIINFO names. Each failure returns null and, if error is given, a reason; an empty port
// reaches the driver as a null pointer.
std::unique_ptr<PrintDC> PrintDC::Create(const DriverEntries& driver, const std::string& device,
                                         const std::string& port, void* devMode, std::string* error) {
  // The context is whole from the start, so that an exception out of ENABLE
  // (no memory) or after it is disabled by the destructor like any other.
  std::unique_ptr<PrintDC> out(new PrintDC(std::make_unique<Impl>()));
  Impl* dc = out->impl_.get();
  dc->driver_ = driver;
  dc->deviceName_ = device;
  dc->port_ = port;
  const char* portName = port.empty() ? nullptr : dc->port_.c_str();
  // First call: the capabilities and the size of the device block.
  if (driver.Enable(&dc->info_, 1, dc->deviceName_.c_str(), portName, devMode) == 0) {
    if (error) *error = "the driver does not describe the device (ENABLE)";
    return nullptr;
  }
  size_t size = dc->info_.dpDEVICEsize;
  if (size == 0) {
    if (error) *error = "the driver asks for an empty device block";
    return nullptr;
  }
  dc->device_ = std::make_unique<uint8_t[]>(size);
  std::memset(dc->device_.get(), 0, size);
  if (driver.Enable(dc->device_.get(), 0, dc->deviceName_.c_str(), portName, devMode) == 0) {
    // Dropping the block keeps the destructor from calling Disable on a device that was not
    // enabled.
    dc->device_.reset();
    if (error) *error = "the driver cannot build the device context (ENABLE)";
    return nullptr;
  }
  dc->clip_ = {0, 0, dc->info_.dpHorzRes, dc->info_.dpVertRes};
  return out;
}

// The order matters: the helper threads stop while the tables still exist, an open job is
// withdrawn while the driver still has its device block, and Disable comes last.
PrintDC::~PrintDC() {
  Impl& d = *impl_;
  d.StopFigureHelpers();
  if (d.docOpen_) d.AbortDoc();
  if (d.device_) d.driver_.Disable(d.device_.get());
}

const GDIINFO& PrintDC::info() const { return impl_->info_; }
void* PrintDC::deviceBlock() const { return impl_->device_.get(); }
const std::string& PrintDC::error() const { return impl_->error_; }

bool PrintDC::StartDoc(const std::string& title, const std::string& output) { return impl_->StartDoc(title, output); }
bool PrintDC::StartPage() { return impl_->StartPage(); }
bool PrintDC::EndPage() { return impl_->EndPage(); }
bool PrintDC::EndDoc() { return impl_->EndDoc(); }
void PrintDC::AbortDoc() { impl_->AbortDoc(); }

// The attribute setters only store a value and tell the driver nothing. A drawing call takes what
// it needs when it is made, as StretchDIB copies the clip and region, so a later change leaves
// recorded items as they were.
void PrintDC::SelectPen(const Pen& pen) { impl_->pen_ = pen; }
void PrintDC::SelectBrush(const LOGBRUSH& brush) { impl_->brush_ = brush; }
void PrintDC::SelectFont(const Font& font) { impl_->font_ = font; }
void PrintDC::SetTextColor(COLORREF c) { impl_->textColor_ = c; }
void PrintDC::SetPolyFillMode(FillRule rule) { impl_->fillRule_ = rule; }
void PrintDC::SetClipRect(const RECT& r) { impl_->clip_ = r; }
void PrintDC::SelectClipRegion(std::shared_ptr<const Region> r) { impl_->region_ = std::move(r); }

void PrintDC::MoveTo(PointD p) { impl_->current_ = p; }
void PrintDC::LineTo(PointD p) { impl_->LineTo(p); }
void PrintDC::Polyline(const PointD* points, size_t count) { impl_->Polyline(points, count); }
void PrintDC::PolyBezier(const PointD* points, size_t count) { impl_->PolyBezier(points, count); }
void PrintDC::Polygon(const PointD* points, size_t count) { impl_->Polygon(points, count); }
void PrintDC::PolyPolygon(const std::vector<win16::Polyline>& contours) { impl_->PolyPolygon(contours); }
void PrintDC::FillContours(const std::vector<win16::Polyline>& contours) { impl_->FillContours(contours); }
void PrintDC::StrokeLine(const win16::Polyline& line, bool closed) { impl_->StrokeLine(line, closed); }
void PrintDC::TextOut(PointD origin, const std::string& text, int align, bool follows, double shift) {
  impl_->TextOut(origin, text, align, follows, shift);
}
void PrintDC::StretchDIB(const PixelBounds& dst, std::shared_ptr<const Dib> dib, std::shared_future<void> ready) {
  impl_->StretchDIB(dst, std::move(dib), std::move(ready));
}

void PrintDC::SetProgress(std::function<void(const BandEvent&)> f) { impl_->progress_ = std::move(f); }
void PrintDC::SetAbortProc(std::function<bool()> f) { impl_->abortProc_ = std::move(f); }
void PrintDC::SetSpanCacheBudget(size_t bytes) { impl_->spanCacheBudget_ = bytes; }
void PrintDC::SetSpanWorkers(int n) { impl_->spanWorkers_ = n; }
size_t PrintDC::recordedItems() const { return impl_->items_.size(); }
std::vector<ColorUse> PrintDC::ColorsUsed() const { return impl_->ColorsUsed(); }
int16_t PrintDC::PenOfColor(COLORREF c) const { return impl_->PenOfColor(c); }
int PrintDC::PicturesDrawn() const { return impl_->picturesDrawn_; }

// Gives the tail of an error message, beginning with a colon, or an empty string when the spooler
// has no failure to report. Callers can therefore append it unconditionally.
std::string printdc_detail::SpoolReason() {
  const SpoolFailure f = LastSpoolFailure();
  if (f.error == 0) return "";
  std::string s = std::string(": ") + std::strerror(f.error);
  switch (f.error) {
    case ENOSPC:
    case EDQUOT: return s + " (the disk is full)";
    case EFBIG: return s + " (larger than the file system takes)";
    case ENXIO: return f.action == "open" ? s + " (nothing reads the pipe)" : s;
    default: return s;
  }
}

// Keeps the first reason, since later failures usually follow from it. The result is false in
// every case, so callers can write return Fail(...).
bool PrintDC::Impl::Fail(const std::string& why) {
  if (error_.empty()) error_ = why;
  return false;
}

// docOpen_ is set only once STARTDOC has answered with a positive value. Until then AbortDoc does
// nothing, which is why the exception path sends ABORTDOC to the driver directly.
bool PrintDC::Impl::StartDoc(const std::string& title, const std::string& output) {
  if (docOpen_) return Fail("a document is already open");
  driver_.Control(device_.get(), SETABORTPROC, &hdc_, nullptr);
  DOCINFO di{static_cast<int16_t>(sizeof(DOCINFO)), title.c_str(), output.empty() ? nullptr : output.c_str()};
  int32_t r;
  try {
    r = driver_.Control(device_.get(), STARTDOC, const_cast<char*>(title.c_str()), &di);
  } catch (...) {
    // Left part way (no memory), the job the driver may have opened is
    // withdrawn: nobody else would.
    driver_.Control(device_.get(), ABORTDOC, nullptr, nullptr);
    throw;
  }
  if (r <= 0) return Fail("cannot open the job file" + SpoolReason());
  docOpen_ = true;
  page_ = 0;
  // The colours and the picture count belong to the document, so they are reset here and not in
  // ClearPage; they add up over its pages.
  colorsUsed_.clear();
  colorIndex_.clear();
  picturesDrawn_ = 0;
  return true;
}

bool PrintDC::Impl::StartPage() {
  if (!docOpen_) return Fail("no document is open");
  ClearPage();
  pageOpen_ = true;
  ++page_;
  return true;
}

// Empties all that the last page recorded. The helpers are stopped first, because they work on the
// page's records and must not run while these are cleared.
void PrintDC::Impl::ClearPage() {
  StopFigureHelpers();
  figuresInline_ = 0;
  items_.clear();
  objects_.clear();
  drawModeColors_.clear();
  drawModes_.clear();
  fills_.clear();
  fillRules_.clear();
  spanCache_.clear();
  spanCacheBytes_.store(0, std::memory_order_relaxed);
  mainWork_.arena.Clear();
  for (auto& w : workerWork_) w->arena.Clear();
  lines_.clear();
  texts_.clear();
  images_.clear();
  regions_.clear();
  hasText_ = false;
  // The index pointed into objects_, now empty. UINT32_MAX makes the first picture of the new page
  // record its black brush again.
  imageBrush_ = UINT32_MAX;
  graphics_ = {};
  current_ = {};
}

// Returns the index of an equal object, or appends a new one with no physical form yet. Equality
// means same style, size and bytes, so records that differ in a single byte are realized
// separately.
uint32_t PrintDC::Impl::ObjectFor(int16_t style, const void* logical, size_t size) {
  const auto* p = static_cast<const uint8_t*>(logical);
  for (size_t i = 0; i < objects_.size(); ++i)
    if (objects_[i].style == style && objects_[i].logical.size() == size &&
        std::memcmp(objects_[i].logical.data(), p, size) == 0)
      return static_cast<uint32_t>(i);
  objects_.push_back({style, std::vector<uint8_t>(p, p + size), {}});
  return static_cast<uint32_t>(objects_.size() - 1);
}

// The index returned also serves for drawModes_, which RealizeObjects builds in the order of these
// colours.
uint32_t PrintDC::Impl::DrawModeFor(COLORREF text) {
  for (size_t i = 0; i < drawModeColors_.size(); ++i)
    if (drawModeColors_[i] == text) return static_cast<uint32_t>(i);
  drawModeColors_.push_back(text);
  return static_cast<uint32_t>(drawModeColors_.size() - 1);
}

void PrintDC::Impl::NoteColor(COLORREF c, bool cut) {
  // The size is taken before the push below, so a new colour's index is the place it is about to
  // get. A known colour keeps its index and only gains a flag.
  auto [it, fresh] = colorIndex_.try_emplace(c, colorsUsed_.size());
  if (fresh) colorsUsed_.push_back({c, -1, false, false});
  ColorUse& u = colorsUsed_[it->second];
  (cut ? u.cut : u.raster) = true;
}

// Counts the band walk by ticking, for each of eight pens, the band slots its items touch, then
// adding the two whole-page passes. A band height of zero or less gives 0, meaning unknown.
int PrintDC::Impl::EstimateBands(int32_t bandHeight) {
  if (bandHeight <= 0) return 0;
  // The driver walks one band for every band row of every pen that has
  // raster there; a figure's bounds stand for the rows it covers. (Rows a
  // band shares with the next under the edge taper are not counted: an
  // estimate, which the walk corrects as it goes.)
  std::map<COLORREF, int16_t> pens;
  auto penOf = [&](COLORREF c) {
    auto [it, fresh] = pens.try_emplace(c, -1);
    if (fresh) {
      // If the driver has no ColorInfo, the low word stays 0xFFFF, which is -1 as int16_t, and the
      // item is left out of the count.
      uint32_t physical = 0xFFFFFFFF;
      if (driver_.ColorInfo) driver_.ColorInfo(device_.get(), c, &physical);
      it->second = static_cast<int16_t>(physical & 0xFFFF);
    }
    return it->second;
  };
  const int32_t rows = std::max(1, height());
  const size_t slots = static_cast<size_t>((rows + bandHeight - 1) / bandHeight);
  std::vector<std::vector<bool>> used(8, std::vector<bool>(slots, false));
  for (const Item& item : items_) {
    COLORREF color = 0;  // pictures are dots of black
    if (item.kind == Kind::Line) continue;  // cuts: the vector pass
    if (item.kind == Kind::Text) color = drawModeColors_[item.drawMode];
    if (item.kind == Kind::Fill) {
      LOGBRUSH lb;
      // The logical record is stored as plain bytes, so it is copied out rather than read through
      // a cast pointer.
      std::memcpy(&lb, objects_[item.object].logical.data(), sizeof lb);
      color = lb.lbColor;
    }
    const int16_t pen = penOf(color);
    if (pen < 0 || pen >= 8 || item.bounds.empty()) continue;
    int32_t first = item.bounds.top, last = item.bounds.bottom - 1;
    if (item.kind == Kind::Fill && item.data < spanCache_.size()) {
      // The rows the marking pass handed on, where they were remembered.
      const SpanCache& c = spanCache_[item.data];
      // Remembered spans give tighter limits than the item's bounds: the first row, and the y of
      // the first record in the last row. A figure built with no rows ticks no band.
      if (c.built && c.rowCount > 0) first = c.top, last = c.records[c.rows[c.rowCount - 1]].y;
      if (c.built && c.rowCount == 0) continue;
    }
    // As the driver marks a row y: the bands of rows y and y + 1.
    const int32_t top = std::clamp<int32_t>(first, 0, rows);
    const int32_t bottom = std::clamp<int32_t>(last + 1, 0, rows);
    // With bands of 100 rows, an item on rows 95 to 99 has bottom 100 and ticks bands 0 and 1. On
    // a page of 3300 rows an item ending at row 3299 reaches k = 33, which the check against the
    // 33 slots stops.
    for (int32_t k = top / bandHeight; k <= bottom / bandHeight && k < static_cast<int32_t>(slots); ++k)
      used[pen][static_cast<size_t>(k)] = true;
  }
  int count = 2;  // the marking and vector passes
  for (const auto& pen : used) count += static_cast<int>(std::count(pen.begin(), pen.end(), true));
  return count;
}

// The pens are filled in on a copy, by asking the driver at each call; the recorded entries keep
// -1.
std::vector<ColorUse> PrintDC::Impl::ColorsUsed() const {
  std::vector<ColorUse> out = colorsUsed_;
  for (ColorUse& u : out) u.pen = PenOfColor(u.color);
  return out;
}

int16_t PrintDC::Impl::PenOfColor(COLORREF c) const {
  uint32_t physical = 0xFFFFFFFF;
  if (driver_.ColorInfo) driver_.ColorInfo(device_.get(), c, &physical);
  return static_cast<int16_t>(physical & 0xFFFF);
}

// Asks the driver for each object's physical size, then has it fill a buffer of that size. Objects
// not reached after a failure keep an empty buffer, which DeleteObjects takes to mean nothing to
// release.
bool PrintDC::Impl::RealizeObjects() {
  for (Object& o : objects_) {
    int32_t size = driver_.RealizeObject(device_.get(), o.style, o.logical.data(), nullptr, 0);
    if (size <= 0) return Fail("the driver cannot realize a drawing object");
    o.physical.assign(static_cast<size_t>(size), 0);
    if (driver_.RealizeObject(device_.get(), o.style, o.logical.data(), o.physical.data(), 0) == 0)
      return Fail("the driver cannot realize a drawing object");
  }
  PlaceTexts();
  drawModes_.clear();
  uint32_t white = 0;
  driver_.ColorInfo(device_.get(), 0x00FFFFFF, &white);
  for (COLORREF c : drawModeColors_) {
    uint32_t text = 0;
    driver_.ColorInfo(device_.get(), c, &text);
    DRAWMODE dm{};
    dm.Rop2 = R2_COPYPEN;
    dm.bkMode = TRANSPARENT;
    dm.bkColor = white;
    dm.TextColor = text;
    dm.LbkColor = 0x00FFFFFF;
    dm.LTextColor = c;
    drawModes_.push_back(dm);
  }
  return true;
}

// The negated style asks the driver to delete the object. Clearing the buffer afterwards means a
// second call finds nothing left to release.
void PrintDC::Impl::DeleteObjects() {
  for (Object& o : objects_) {
    if (o.physical.empty()) continue;
    if (o.style == OBJ_FONT) {  // nothing of the driver's to give back
      o.physical.clear();
      continue;
    }
    driver_.RealizeObject(device_.get(), static_cast<int16_t>(-o.style), o.logical.data(), o.physical.data(), 0);
    o.physical.clear();
  }
}

bool PrintDC::Impl::EndDoc() {
  if (!docOpen_) return Fail(error_.empty() ? "no document is open" : error_);
  bool ok = true;
  if (pageOpen_) ok = EndPage();
  // EndPage can withdraw the job when it fails; the document is then closed already and must not
  // be sent ENDDOC.
  if (!docOpen_) return false;
  int32_t r = driver_.Control(device_.get(), ENDDOC, nullptr, nullptr);
  // Cleared before the result is checked, so that even after a failed ENDDOC the destructor does
  // not abort the job as well.
  docOpen_ = false;
  if (r <= 0) return Fail("the job could not be finished" + SpoolReason());
  return ok;
}

// Does nothing without an open document, so it can be called twice. The page's records stay until
// the next ClearPage.
void PrintDC::Impl::AbortDoc() {
  if (!docOpen_) return;
  driver_.Control(device_.get(), ABORTDOC, nullptr, nullptr);
  docOpen_ = false;
  pageOpen_ = false;
}

}  // namespace win16
