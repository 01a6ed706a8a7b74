/*
 * Turns the drawing calls of poppler's PDF interpreter into items of a Drawing, in paint order and
 * with colours already blended over white. Paths, glyphs and images pass the page's limits before
 * they are placed; the first limit passed or the deadline sets failure_, after which painting
 * calls add nothing. Glyphs of a string gather in one pending shape, which must be flushed before
 * anything else is added or a group changes. The clip follows the interpreter's save and restore
 * calls, while group opacity is kept on a stack of its own.
 */
#include "import/pdf/device.h"

#include <poppler/GfxFont.h>
#include <poppler/GfxState.h>
#include <poppler/Stream.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

namespace lumeric::import::pdf {
namespace {

using win16::COLORREF;

// A CMYK colour whose black is full: black, as a viewer shows it, where the
// colour space's own conversion would give the dark grey of ink on paper.
// A separation or DeviceN colour counts through its alternate space (one of
// RGB or gray gives full black only for black itself).
bool FullBlack(GfxColorSpace* cs, const GfxColor* c) {
  GfxColorSpaceMode m = cs->getMode();
  bool cmyk = m == csDeviceCMYK || (m == csICCBased && cs->getNComps() == 4) || m == csSeparation || m == csDeviceN;
  if (!cmyk) return false;
  GfxCMYK k;
  cs->getCMYK(c, &k);
  return colToDbl(k.k) >= 0.999;
}

// Paint of a given opacity over white paper.
uint8_t OverWhite(uint8_t c, double alpha) {
  alpha = std::clamp(alpha, 0.0, 1.0);
  // Black at opacity 0.5 gives 255 - 127.5, rounded to 128; white stays 255 at any opacity.
  return static_cast<uint8_t>(std::lround(255 - alpha * (255 - c)));
}

COLORREF ColorOf(GfxColorSpace* cs, const GfxColor* c, double alpha) {
  uint8_t r = 0, g = 0, b = 0;
  // Full black skips the conversion and keeps the zeros set above; it is still lightened by the
  // opacity.
  if (!FullBlack(cs, c)) {
    GfxRGB rgb;
    cs->getRGB(c, &rgb);
    r = colToByte(rgb.r);
    g = colToByte(rgb.g);
    b = colToByte(rgb.b);
  }
  return win16::RGB(OverWhite(r, alpha), OverWhite(g, alpha), OverWhite(b, alpha));
}

PointD Device(GfxState* state, double x, double y) {
  PointD p;
  state->transform(x, y, &p.x, &p.y);
  return p;
}

Path ToPath(GfxState* state, const GfxPath* gp) {
  Path path;
  for (int i = 0; i < gp->getNumSubpaths(); ++i) {
    const GfxSubpath* sp = gp->getSubpath(i);
    int n = sp->getNumPoints();
    // A lone point, left by a move with nothing drawn after it, has no segment to keep.
    if (n < 2) continue;
    SubPath s;
    s.start = Device(state, sp->getX(0), sp->getY(0));
    for (int j = 1; j < n;) {
      // The curve flag on a point marks the first control point of a cubic, followed by the second
      // and the end point. The bound keeps a curve cut short from reading past the last point; its
      // points are then taken as lines.
      if (sp->getCurve(j) && j + 2 < n) {
        s.segments.push_back({true, Device(state, sp->getX(j), sp->getY(j)),
                              Device(state, sp->getX(j + 1), sp->getY(j + 1)),
                              Device(state, sp->getX(j + 2), sp->getY(j + 2))});
        j += 3;
      } else {
        s.segments.push_back({false, {}, {}, Device(state, sp->getX(j), sp->getY(j))});
        ++j;
      }
    }
    s.closed = sp->isClosed();
    path.subpaths.push_back(std::move(s));
  }
  return path;
}

void SetStroke(GfxState* state, Shape& s, double groupOpacity) {
  s.stroke = true;
  s.strokeColor =
      ColorOf(state->getStrokeColorSpace(), state->getStrokeColor(), state->getStrokeOpacity() * groupOpacity);
  // Width 0 is the thinnest line the device can draw: a cut, whatever the CTM.
  s.strokeWidth = state->getLineWidth() <= 0 ? 0 : state->getTransformedLineWidth();
  switch (state->getLineJoin()) {
    case 1: s.strokeStyle.join = win16::LineJoin::Round; break;
    case 2: s.strokeStyle.join = win16::LineJoin::Bevel; break;
    default: s.strokeStyle.join = win16::LineJoin::Miter; break;
  }
  switch (state->getLineCap()) {
    case 1: s.strokeStyle.cap = win16::LineCap::Round; break;
    case 2: s.strokeStyle.cap = win16::LineCap::Square; break;
    default: s.strokeStyle.cap = win16::LineCap::Butt; break;
  }
  // A miter is never shorter than the line is wide, so a ratio below 1 has no meaning.
  s.strokeStyle.miterLimit = std::max(1.0, state->getMiterLimit());
  double start = 0;
  const std::vector<double>& dash = state->getLineDash(&start);
  // Dashes are given in user space, so they take the same scale as the page does.
  double scale = state->transformWidth(1);
  bool on = false, bad = false;
  for (double d : dash) {
    if (d < 0 || !std::isfinite(d)) bad = true;
    if (d > 0) on = true;
  }
  // A pattern without a positive length would never advance along the line, and a negative or
  // non-finite one cannot be laid out; such a stroke stays solid.
  if (on && !bad) {
    for (double d : dash) s.dashes.push_back(d * scale);
    s.dashOffset = start * scale;
  }
}

// A picture's pixels in the order its placement on the page shows them:
// transposed and mirrored as the CTM turns image space.
Picture Reordered(const Picture& in, bool transpose, bool flipX, bool flipY) {
  if (!transpose && !flipX && !flipY) return in;
  Picture out;
  out.width = transpose ? in.height : in.width;
  out.height = transpose ? in.width : in.height;
  out.rgb.resize(in.rgb.size());
  for (int32_t y = 0; y < out.height; ++y)
    for (int32_t x = 0; x < out.width; ++x) {
      // The mirroring is done in the output's own axes, before the transpose swaps them. A 4 x 2
      // picture transposed is 2 x 4: output pixel (1, 3) reads input (3, 1), or (3, 0) with flipX.
      int32_t ox = flipX ? out.width - 1 - x : x, oy = flipY ? out.height - 1 - y : y;
      int32_t sx = transpose ? oy : ox, sy = transpose ? ox : oy;
      const uint8_t* s = &in.rgb[(size_t(sy) * in.width + sx) * 3];
      std::copy(s, s + 3, &out.rgb[(size_t(y) * out.width + x) * 3]);
    }
  return out;
}

}  // namespace

// The time allowed runs from construction, not from the first drawing call.
DrawingDevice::DrawingDevice(const PdfOptions& options, GlyphOutlines& glyphs, Drawing& out)
    : options_(options),
      out_(out),
      glyphs_(glyphs),
      deadline_(std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(options.maxSeconds))) {}

void DrawingDevice::Warn(const std::string& w) {
  if (said_.insert(w).second) out_.warnings.push_back(w);
}

bool DrawingDevice::Stopped() {
  // A failure stays set, so the clock is read only while nothing has gone wrong and the first
  // reason is not replaced by the timeout.
  if (!failure_.empty()) return true;
  if (std::chrono::steady_clock::now() > deadline_) {
    std::ostringstream os;
    os << "reading the page takes longer than " << options_.maxSeconds << " s";
    failure_ = os.str();
  }
  return !failure_.empty();
}

// False inside a soft mask's group as well: its content describes the mask and must not appear on
// the page.
bool DrawingDevice::Painting() const { return failure_.empty() && maskGroups_ == 0; }

win16::COLORREF DrawingDevice::Color(GfxColorSpace* cs, const GfxColor* c, double opacity) const {
  return ColorOf(cs, c, opacity * groupOpacity_);
}

// Charges segments to the page's running total and tells whether to go on. The item test uses >=
// because the caller is about to add one; a charge of 0 still tests the item cap and the clock.
bool DrawingDevice::Count(size_t segments) {
  segments_ += segments;
  if (segments_ > options_.maxPageSegments)
    failure_ = "the page holds more than " + std::to_string(options_.maxPageSegments) + " path segments";
  else if (out_.items.size() >= options_.maxPageItems)
    failure_ = "the page holds more than " + std::to_string(options_.maxPageItems) + " objects";
  return !Stopped();
}

// The fill opacity is saved for beginTransparencyGroup, which needs the value from before the
// interpreter reset it; restoreState brings back the clip alone.
void DrawingDevice::saveState(GfxState* state) { saved_.push_back({clip_, state->getFillOpacity()}); }

void DrawingDevice::restoreState(GfxState*) {
  if (saved_.empty()) return;
  clip_ = std::move(saved_.back().clip);
  saved_.pop_back();
}

void DrawingDevice::updateBlendMode(GfxState* state) {
  if (state->getBlendMode() != gfxBlendNormal) Warn("blend modes other than Normal are drawn as Normal");
}

void DrawingDevice::AddClip(ClipArea area) {
  // Each clip holds its own copy of the areas it narrows: counted whole, so
  // that clips nested without end are bounded as paths are.
  size_t n = area.path.segmentCount();
  // The 1 added per area charges for clips with empty paths too. A third nested clip, with 4
  // segments in each area, costs 4 + 5 + 5 = 14.
  if (clip_)
    for (const ClipArea& a : clip_->areas) n += a.path.segmentCount() + 1;
  if (!failure_.empty() || !Count(n)) return;
  // Items already placed share the old clip, so narrowing makes a new one and leaves theirs as it
  // was.
  auto c = std::make_shared<Clip>(clip_ ? *clip_ : Clip{});
  c->areas.push_back(std::move(area));
  clip_ = std::move(c);
}

void DrawingDevice::clip(GfxState* state) { AddClip({ToPath(state, state->getPath()), win16::FillRule::Winding}); }

void DrawingDevice::eoClip(GfxState* state) {
  AddClip({ToPath(state, state->getPath()), win16::FillRule::Alternate});
}

void DrawingDevice::clipToStrokePath(GfxState*) {
  Warn("a clip to the outline of a stroke is left out: what it would hide is drawn");
}

void DrawingDevice::Paint(GfxState* state, bool fill, bool evenOdd, bool stroke) {
  if (!Painting()) return;
  // Pending glyphs were drawn before this path and must come before it in the list.
  FlushText();
  Shape s;
  s.path = ToPath(state, state->getPath());
  size_t n = s.path.segmentCount();
  if (n == 0 || !Count(n)) return;
  s.element = "path";
  if (fill) {
    s.fill = true;
    s.fillColor = Color(state->getFillColorSpace(), state->getFillColor(), state->getFillOpacity());
    s.fillRule = evenOdd ? win16::FillRule::Alternate : win16::FillRule::Winding;
  }
  if (stroke) SetStroke(state, s, groupOpacity_);
  s.clip = clip_;
  out_.items.push_back(std::move(s));
}

void DrawingDevice::stroke(GfxState* state) { Paint(state, false, false, true); }
void DrawingDevice::fill(GfxState* state) { Paint(state, true, false, false); }
void DrawingDevice::eoFill(GfxState* state) { Paint(state, true, true, false); }

// Text render modes: bit 0 off fills, bit 1 strokes (modes 0-2 and 4-6),
// 3 and 7 neither; from 4 on the glyphs also clip.
void DrawingDevice::beginTextObject(GfxState*) {
  textClip_ = {};
  textClips_ = false;
}

void DrawingDevice::endTextObject(GfxState*) {
  FlushText();
  // The glyphs of the whole text object clip together, as one union, and only from its end on. The
  // flush comes first so that the object's own text is not cut by them.
  if (textClips_) AddClip({std::move(textClip_), win16::FillRule::Winding});
  textClip_ = {};
  textClips_ = false;
}

void DrawingDevice::beginString(GfxState* state, const GooString*) {
  FlushText();
  // Masking with 3 drops the clipping bit: mode 6 becomes 2, fill and stroke.
  int mode = state->getRender() & 3;
  text_ = Shape{};
  text_.element = "text";
  if (mode == 0 || mode == 2) {
    text_.fill = true;
    text_.fillColor = Color(state->getFillColorSpace(), state->getFillColor(), state->getFillOpacity());
  }
  if (mode == 1 || mode == 2) SetStroke(state, text_, groupOpacity_);
  text_.clip = clip_;
  textOpen_ = true;
}

void DrawingDevice::endString(GfxState*) { FlushText(); }

// Ends the pending string's shape and adds it to the drawing if it has ink. Calling it again does
// nothing until beginString opens another, so other methods call it freely. Its segments were
// counted glyph by glyph in drawChar.
void DrawingDevice::FlushText() {
  if (!textOpen_) return;
  textOpen_ = false;
  if (text_.path.subpaths.empty() || (!text_.fill && !text_.stroke) || !Painting()) return;
  text_.clip = clip_;
  out_.items.push_back(std::move(text_));
  text_ = Shape{};
}

void DrawingDevice::drawChar(GfxState* state, double x, double y, double, double, double originX, double originY,
                             CharCode code, int, const Unicode* u, int uLen) {
  int render = state->getRender();
  bool paints = (render & 3) != 3, clips = render >= 4;
  // This tests failure_ and not Painting(), so glyphs inside a mask's group still gather for the
  // text clip; FlushText discards their ink.
  if ((!paints && !clips) || !failure_.empty() || !state->getFont()) return;
  std::string warning;
  const Path* glyph = glyphs_.Outline(state->getFont(), code, u, uLen, warning);
  if (!warning.empty()) Warn(warning);
  // A glyph without an outline, such as a space, leaves nothing to place.
  if (!glyph || glyph->subpaths.empty()) return;
  if (!Count(glyph->segmentCount())) return;
  // Ems of glyph space to text space, to user space at the glyph's origin.
  const double* tm = state->getTextMat();
  double fs = state->getFontSize(), th = state->getHorizScaling();
  // Font size scales both axes, horizontal scaling only the glyph's x. At size 12 and scaling 0.5
  // with an identity text matrix, the em point (1, 1) lands at (6, 12) from the glyph's origin.
  double a = fs * th * tm[0], b = fs * th * tm[1], c = fs * tm[2], d = fs * tm[3];
  double ox = x - originX, oy = y - originY;
  auto map = [&](PointD p) { return Device(state, a * p.x + c * p.y + ox, b * p.x + d * p.y + oy); };
  Path placed;
  placed.subpaths.reserve(glyph->subpaths.size());
  for (const SubPath& s : glyph->subpaths) {
    SubPath t;
    t.start = map(s.start);
    t.closed = s.closed;
    t.segments.reserve(s.segments.size());
    for (const Segment& g : s.segments) t.segments.push_back({g.cubic, map(g.c1), map(g.c2), map(g.to)});
    placed.subpaths.push_back(std::move(t));
  }
  if (clips) {
    textClips_ = true;
    // Copied, not moved: in modes 4 to 6 the same outlines are painted too, and the step below
    // moves them away.
    for (const SubPath& s : placed.subpaths) textClip_.subpaths.push_back(s);
  }
  if (paints && textOpen_)
    for (SubPath& s : placed.subpaths) text_.path.subpaths.push_back(std::move(s));
}

// Answering false lets the interpreter run the glyph's own drawing operators, which then arrive
// here as ordinary paths and images.
bool DrawingDevice::beginType3Char(GfxState* state, double, double, double, double, CharCode, const Unicode*, int) {
  // true leaves the glyph undrawn: invisible text draws nothing.
  return (state->getRender() & 3) == 3;
}

bool DrawingDevice::PicturePixels(int width, int height) {
  // An empty image is skipped without failing the page; going over either limit below ends the
  // page.
  if (width <= 0 || height <= 0) return false;
  size_t n = size_t(width) * size_t(height);
  if (n > options_.maxPicturePixels) {
    failure_ = "an image of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels is larger than the " + std::to_string(options_.maxPicturePixels) +
               " pixels a picture may have";
    return false;
  }
  // The page total counts pictures, their masks and resampled copies alike, and is charged before
  // the buffers are allocated.
  pixels_ += n;
  if (pixels_ > options_.maxPagePixels) {
    failure_ = "the page's images hold more than " + std::to_string(options_.maxPagePixels) + " pixels";
    return false;
  }
  return Count(0);
}

// Places a fully decoded picture by the CTM. The pixels may be reordered or replaced in place, so
// pic must not be in use elsewhere yet.
void DrawingDevice::PlacePicture(GfxState* state, std::shared_ptr<Picture> pic) {
  FlushText();
  const double* m = state->getCTM();
  double size = std::abs(m[0]) + std::abs(m[1]) + std::abs(m[2]) + std::abs(m[3]);
  // Written as a negation so that NaN is turned away along with zero.
  if (!(size > 0) || !std::isfinite(size)) return;
  // Relative to the matrix, so that the rounding left by a quarter turn still counts as zero at
  // any scale.
  double eps = size * 1e-9;
  ImagePlacement im;
  // The unit square's corner (u, v) is at m applied to it; image rows run
  // from v = 1 down to v = 0.
  if (std::abs(m[1]) <= eps && std::abs(m[2]) <= eps) {
    *pic = Reordered(*pic, false, m[0] < 0, m[3] > 0);
    // A negative scale puts the far edge first: m[4] = 50 with m[0] = -30 gives x = 20 and width
    // 30. Rows are turned over for a positive m[3], since the top row, v = 1, then lies lowest on
    // the page.
    im.x = std::min(m[4], m[4] + m[0]);
    im.width = std::abs(m[0]);
    im.y = std::min(m[5], m[5] + m[3]);
    im.height = std::abs(m[3]);
  } else if (std::abs(m[0]) <= eps && std::abs(m[3]) <= eps) {
    *pic = Reordered(*pic, true, m[2] > 0, m[1] < 0);
    // In a quarter turn image rows run along the page's x and columns along its y, so m[2] gives
    // the width and m[1] the height.
    im.x = std::min(m[4], m[4] + m[2]);
    im.width = std::abs(m[2]);
    im.y = std::min(m[5], m[5] + m[1]);
    im.height = std::abs(m[1]);
  } else {
    // Turned or skewed: resampled upright into its bounding box, at about
    // its own density, white around it.
    Warn("a turned or skewed image is drawn upright in its bounding box, with white around it");
    double xs[4] = {m[4], m[4] + m[0], m[4] + m[2], m[4] + m[0] + m[2]};
    double ys[4] = {m[5], m[5] + m[1], m[5] + m[3], m[5] + m[1] + m[3]};
    double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    double det = m[0] * m[3] - m[1] * m[2];
    // The determinant is the image's area on the page. Near zero it has collapsed to a line, and
    // the inverse mapping below would divide by nothing.
    if (std::abs(det) <= eps * eps) return;
    // A 300 x 200 image covering 30 x 20 mm has 60,000 pixels on 600 square mm, so 10 per mm.
    // Turned by 45 degrees its box is about 35.36 mm each way, or 354 x 354 pixels.
    double density = std::sqrt(double(pic->width) * pic->height / std::abs(det));  // pixels per mm
    int32_t w = std::max(1, int32_t(std::ceil((x1 - x0) * density)));
    int32_t h = std::max(1, int32_t(std::ceil((y1 - y0) * density)));
    // Charged anew because the box can hold far more pixels than the image: 125,316 against 60,000
    // in that example.
    if (!PicturePixels(w, h)) return;
    Picture out;
    out.width = w;
    out.height = h;
    out.rgb.assign(size_t(w) * h * 3, 255);
    for (int32_t r = 0; r < h; ++r)
      for (int32_t q = 0; q < w; ++q) {
        // Works backwards from each output pixel's centre, so no output pixel inside the image is
        // left unfilled.
        double X = x0 + (q + 0.5) * (x1 - x0) / w - m[4], Y = y0 + (r + 0.5) * (y1 - y0) / h - m[5];
        // The inverse of the CTM's 2 x 2 part takes the page offset back to the unit square.
        double u = (m[3] * X - m[2] * Y) / det, v = (m[0] * Y - m[1] * X) / det;
        // The open end is at 0 for v but at 1 for u, because rows are counted down from v = 1: v =
        // 1 is row 0, while v = 0 would be one row too many.
        if (u < 0 || u >= 1 || v <= 0 || v > 1) continue;
        int32_t sx = std::min(pic->width - 1, int32_t(u * pic->width));
        int32_t sy = std::min(pic->height - 1, int32_t((1 - v) * pic->height));
        const uint8_t* s = &pic->rgb[(size_t(sy) * pic->width + sx) * 3];
        std::copy(s, s + 3, &out.rgb[(size_t(r) * w + q) * 3]);
      }
    *pic = std::move(out);
    im.x = x0;
    im.y = y0;
    im.width = x1 - x0;
    im.height = y1 - y0;
  }
  if (!(im.width > 0) || !(im.height > 0)) return;
  im.picture = std::move(pic);
  im.clip = clip_;
  // No rows are passed, as the pixels are complete. The call comes before the move because im is
  // empty of its picture afterwards.
  if (options_.pictureRead) options_.pictureRead(im, nullptr);
  out_.items.push_back(std::move(im));
}

namespace {

// The samples of an image compressed by Flate alone, inflated by zlib, which
// is several times faster than the library's own decoder: only where the
// stream is just that (no other filter, no predictor) and holds all the
// samples; otherwise nothing, and the library decodes it.
bool Inflate(Stream* str, size_t expected, std::vector<char>& out) {
  if (str->getKind() != strFlate || expected == 0) return false;
  Stream* raw = str->getNextStream();
  if (!raw) return false;
  // A decryption layer may lie under the Flate filter; beneath that must be the plain data, or
  // zlib would be fed the output of the wrong filter.
  Stream* below = raw->getKind() == strCrypt ? raw->getNextStream() : raw;
  if (!below || below->getNextStream()) return false;
  if (Dict* dict = str->getDict()) {
    Object parms = dict->lookup("DecodeParms");
    // Inline images may use the short key DP for the same entry.
    if (parms.isNull()) parms = dict->lookup("DP");
    if (parms.isArray()) return false;
    if (parms.isDict()) {
      Object predictor = parms.dictLookup("Predictor");
      // Predictor 1 means none. The others store differences between samples, which zlib does not
      // undo.
      if (!predictor.isNull() && !(predictor.isInt() && predictor.getInt() == 1)) return false;
    }
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  out.resize(expected);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(expected);
  raw->reset();
  unsigned char in[16384];
  int status = Z_OK;
  // Stops once the expected samples are there, whether or not the stream has more to give.
  while (z.avail_out > 0 && status == Z_OK) {
    int n = raw->doGetChars(sizeof in, in);
    if (n <= 0) break;
    z.next_in = in;
    z.avail_in = static_cast<uInt>(n);
    status = inflate(&z, Z_NO_FLUSH);
  }
  bool whole = z.avail_out == 0;
  inflateEnd(&z);
  raw->close();
  // A short or damaged stream returns false, and ReadRows then lets the library decode it from the
  // start.
  return whole;
}

// Reads an image's samples row by row; a stream that ends early leaves the
// rest of the rows as they were (white).
template <class Row>
void ReadRows(Stream* str, int width, int height, int comps, int bits, Row row) {
  // Declared before mem, which reads from this buffer without owning it, so that it is destroyed
  // after it.
  std::vector<char> inflated;
  std::unique_ptr<Stream> mem;
  // Rows are padded to whole bytes: 10 one-bit samples take (10 + 7) / 8 = 2 bytes.
  if (Inflate(str, size_t(height) * ((size_t(width) * comps * bits + 7) / 8), inflated)) {
    mem = std::make_unique<MemStream>(inflated.data(), 0, static_cast<Goffset>(inflated.size()), Object(objNull));
    str = mem.get();
  }
  // Unpacks the samples to one byte each, so the row callbacks index them directly at any bit
  // depth.
  ImageStream img(str, width, comps, bits);
  img.reset();
  for (int y = 0; y < height; ++y) {
    unsigned char* line = img.getLine();
    if (!line) break;
    row(y, line);
  }
  img.close();
}

// An image's pixels as RGB; where its colour key masks a pixel, white.
// With done, each row is handed to it once final (the rows the stream does
// not hold stay white).
std::shared_ptr<Picture> ColorPixels(Stream* str, int width, int height, GfxImageColorMap* map,
                                     const int* maskColors, std::shared_ptr<Picture> pic = nullptr,
                                     const std::function<void(int y, uint8_t* row)>& done = {}) {
  // A pic passed in is already shared with a reader, so it is filled in place; it must have the
  // image's size and start white.
  if (!pic) {
    pic = std::make_shared<Picture>();
    pic->width = width;
    pic->height = height;
    pic->rgb.assign(size_t(width) * height * 3, 255);
  }
  int n = map->getNumPixelComps();
  std::vector<unsigned int> packed(width);
  // Full black ink is black, as for fills.
  GfxColorSpaceMode mode = map->getColorSpace()->getMode();
  bool cmyk = mode == csDeviceCMYK || (mode == csICCBased && map->getColorSpace()->getNComps() == 4) ||
              mode == csSeparation || mode == csDeviceN;
  ReadRows(str, width, height, n, map->getBits(), [&](int y, unsigned char* line) {
    uint8_t* out = &pic->rgb[size_t(y) * width * 3];
    if (map->useRGBLine()) {
      map->getRGBLine(line, packed.data(), width);
      for (int x = 0; x < width; ++x) {
        out[x * 3] = (packed[x] >> 16) & 0xff;
        out[x * 3 + 1] = (packed[x] >> 8) & 0xff;
        out[x * 3 + 2] = packed[x] & 0xff;
      }
    } else {
      for (int x = 0; x < width; ++x) {
        GfxRGB rgb;
        map->getRGB(line + size_t(x) * n, &rgb);
        out[x * 3] = colToByte(rgb.r);
        out[x * 3 + 1] = colToByte(rgb.g);
        out[x * 3 + 2] = colToByte(rgb.b);
      }
    }
    // Overrides the conversion above, and comes before the colour key so that a masked pixel ends
    // white even when its ink is black.
    if (cmyk)
      for (int x = 0; x < width; ++x) {
        GfxCMYK k;
        map->getCMYK(line + size_t(x) * n, &k);
        if (colToDbl(k.k) >= 0.999) std::fill(out + x * 3, out + x * 3 + 3, 0);
      }
    if (maskColors)
      for (int x = 0; x < width; ++x) {
        bool masked = true;
        for (int i = 0; i < n && masked; ++i) {
          int v = line[size_t(x) * n + i];
          // The key holds a low and high bound per component, compared with the raw samples. With
          // 250 to 255 for each of three, a pixel of 252, 255, 249 is kept because its third is
          // outside.
          masked = v >= maskColors[2 * i] && v <= maskColors[2 * i + 1];
        }
        if (masked) std::fill(out + x * 3, out + x * 3 + 3, 255);
      }
    // Last of the steps, since whoever gets the row may publish it.
    if (done) done(y, out);
  });
  return pic;
}

// Each pixel's opacity, 0-255, where the mask covers the image: a mask of
// other dimensions is stretched over it.
void ApplyAlpha(Picture& pic, const std::vector<uint8_t>& alpha, int mw, int mh, double opacity) {
  for (int32_t y = 0; y < pic.height; ++y) {
    // Takes the nearest mask row, in 64 bits so the product cannot overflow. A 2-row mask over 5
    // picture rows gives 0, 0, 0, 1, 1.
    int32_t my = int32_t(int64_t(y) * mh / pic.height);
    for (int32_t x = 0; x < pic.width; ++x) {
      int32_t mx = int32_t(int64_t(x) * mw / pic.width);
      // Mask and opacity multiply: a mask value of 128 at opacity 0.5 is about 0.25, which turns
      // black into 191.
      double a = alpha[size_t(my) * mw + mx] / 255.0 * opacity;
      uint8_t* p = &pic.rgb[(size_t(y) * pic.width + x) * 3];
      for (int i = 0; i < 3; ++i) p[i] = OverWhite(p[i], a);
    }
  }
}

void ApplyOpacity(Picture& pic, double opacity) {
  if (opacity >= 1) return;
  for (uint8_t& c : pic.rgb) c = OverWhite(c, opacity);
}

}  // namespace

void DrawingDevice::drawImageMask(GfxState* state, Object*, Stream* str, int width, int height, bool invert, bool,
                                  bool) {
  if (!Painting() || !PicturePixels(width, height)) return;
  // The opacity is already blended into this colour, so the stencil's pixels need no further
  // fading.
  COLORREF c = Color(state->getFillColorSpace(), state->getFillColor(), state->getFillOpacity());
  // A COLORREF keeps red in its lowest byte, while the picture stores red first.
  uint8_t ink[3] = {uint8_t(c & 0xff), uint8_t((c >> 8) & 0xff), uint8_t((c >> 16) & 0xff)};
  auto pic = std::make_shared<Picture>();
  pic->width = width;
  pic->height = height;
  pic->rgb.assign(size_t(width) * height * 3, 255);
  // Samples of 0 mark the page, unless the decode array turns them round.
  ReadRows(str, width, height, 1, 1, [&](int y, unsigned char* line) {
    for (int x = 0; x < width; ++x)
      if ((line[x] == 0) != invert) std::copy(ink, ink + 3, &pic->rgb[(size_t(y) * width + x) * 3]);
  });
  PlacePicture(state, std::move(pic));
}

void DrawingDevice::drawImage(GfxState* state, Object*, Stream* str, int width, int height,
                              GfxImageColorMap* colorMap, bool, const int* maskColors, bool) {
  if (!Painting() || !PicturePixels(width, height)) return;
  const double* m = state->getCTM();
  double opacity = state->getFillOpacity() * groupOpacity_;
  // Asks for exact zeros, with no tolerance; a matrix slightly off goes the slower way through
  // PlacePicture.
  if (options_.pictureRead && m[0] > 0 && m[1] == 0 && m[2] == 0 && m[3] < 0 && std::isfinite(m[4] + m[5])) {
    // Upright as drawn, as pictures nearly always are: placed before its
    // pixels are decoded, so that its dots can follow the decode row by row.
    FlushText();
    auto pic = std::make_shared<Picture>();
    pic->width = width;
    pic->height = height;
    pic->rgb.assign(size_t(width) * height * 3, 255);
    // The top edge is m[5] + m[3] because m[3] is negative: 100 and -40 give y = 60 and height 40.
    ImagePlacement im{m[4], m[5] + m[3], m[0], -m[3], pic, true, nullptr, clip_, nullptr};
    auto rows = std::make_shared<DecodedRows>();
    // If decoding is left by an exception, this reports the failure to whoever follows the rows,
    // who would otherwise wait for rows that never come.
    struct Finish {
      DecodedRows& rows;
      bool done = false;
      ~Finish() {
        if (!done) rows.Failed();
      }
    } finish{*rows};
    // Called before decoding starts, so the picture already has its final size and white pixels,
    // and only the rows announced later are final.
    options_.pictureRead(im, rows);
    ColorPixels(str, width, height, colorMap, maskColors, pic, [&](int y, uint8_t* row) {
      // Faded before the row is announced, as an announced row may already be in use.
      if (opacity < 1)
        for (int i = 0; i < width * 3; ++i) row[i] = OverWhite(row[i], opacity);
      // Announced 16 rows at a time to keep the signalling cheap: row 15 reports 16 rows ready.
      if ((y & 15) == 15) rows->Decoded(y + 1);
    });
    rows->Decoded(height);  // rows past the stream's end stay white
    finish.done = true;
    out_.items.push_back(std::move(im));
    return;
  }
  // The other placements may reorder or resample the pixels, so they wait for the whole picture.
  auto pic = ColorPixels(str, width, height, colorMap, maskColors);
  ApplyOpacity(*pic, opacity);
  PlacePicture(state, std::move(pic));
}

void DrawingDevice::drawMaskedImage(GfxState* state, Object*, Stream* str, int width, int height,
                                    GfxImageColorMap* colorMap, bool, Stream* maskStr, int maskWidth,
                                    int maskHeight, bool maskInvert, bool) {
  if (!Painting() || !PicturePixels(width, height) || !PicturePixels(maskWidth, maskHeight)) return;
  // Starts opaque, so where the mask's stream ends early the image shows in full.
  std::vector<uint8_t> alpha(size_t(maskWidth) * maskHeight, 255);
  // As a stencil mask: samples of 1 leave the page as it was.
  ReadRows(maskStr, maskWidth, maskHeight, 1, 1, [&](int y, unsigned char* line) {
    for (int x = 0; x < maskWidth; ++x)
      if ((line[x] != 0) != maskInvert) alpha[size_t(y) * maskWidth + x] = 0;
  });
  auto pic = ColorPixels(str, width, height, colorMap, nullptr);
  ApplyAlpha(*pic, alpha, maskWidth, maskHeight, state->getFillOpacity() * groupOpacity_);
  PlacePicture(state, std::move(pic));
}

void DrawingDevice::drawSoftMaskedImage(GfxState* state, Object*, Stream* str, int width, int height,
                                        GfxImageColorMap* colorMap, bool, Stream* maskStr, int maskWidth,
                                        int maskHeight, GfxImageColorMap* maskColorMap, bool) {
  if (!Painting() || !PicturePixels(width, height) || !PicturePixels(maskWidth, maskHeight)) return;
  std::vector<uint8_t> alpha(size_t(maskWidth) * maskHeight, 255);
  int n = maskColorMap->getNumPixelComps();
  ReadRows(maskStr, maskWidth, maskHeight, n, maskColorMap->getBits(), [&](int y, unsigned char* line) {
    for (int x = 0; x < maskWidth; ++x) {
      GfxGray g;
      // The mask's gray is the opacity: 0 leaves white paper, 255 the image's own colour.
      maskColorMap->getGray(line + size_t(x) * n, &g);
      alpha[size_t(y) * maskWidth + x] = colToByte(g);
    }
  });
  auto pic = ColorPixels(str, width, height, colorMap, nullptr);
  ApplyAlpha(*pic, alpha, maskWidth, maskHeight, state->getFillOpacity() * groupOpacity_);
  PlacePicture(state, std::move(pic));
}

// The interpreter draws a group's content at full opacity (it saved the
// state, group opacity and all, just before), leaving it to the device to
// paint the group with that opacity: here, what is in it over white.
void DrawingDevice::beginTransparencyGroup(GfxState*, const double*, GfxColorSpace*, bool, bool, bool forSoftMask) {
  // Flushed before the mask count changes, or text drawn ahead of a mask's group would be dropped
  // with it.
  FlushText();
  double opacity = forSoftMask || saved_.empty() ? 1 : std::clamp(saved_.back().fillOpacity, 0.0, 1.0);
  groups_.push_back({forSoftMask, opacity});
  if (forSoftMask) ++maskGroups_;
  // Nested groups multiply: 0.5 within 0.5 paints at 0.25.
  groupOpacity_ *= opacity;
}

void DrawingDevice::endTransparencyGroup(GfxState*) {
  if (groups_.empty()) return;
  // Must precede the decrement: text pending in a mask's group would otherwise pass Painting() and
  // land on the page.
  FlushText();
  if (groups_.back().softMask) --maskGroups_;
  groups_.pop_back();
  // Multiplied afresh from the groups still open, as an opacity of 0 could not be divided out
  // again.
  groupOpacity_ = 1;
  for (const Group& g : groups_) groupOpacity_ *= g.opacity;
}

void DrawingDevice::setSoftMask(GfxState*, const double*, bool, Function*, GfxColor*) {
  // The mask's own content was already withheld by Painting(), so only the warning remains to be
  // given.
  Warn("a soft mask is left out: what it would fade or hide is drawn in full");
}

}  // namespace lumeric::import::pdf
