#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "import/input_file.h"
#include "import/picture.h"
#include "import/svg/clip.h"
#include "import/svg/encoding.h"
#include "import/svg/entities.h"
#include "import/svg/numbers.h"
#include "import/svg/reader.h"
#include "import/svg/svgz.h"

namespace lumeric::import::svg {

namespace {

std::string Base64Decode(std::string_view s, bool& ok) {
  // Each character's six bits; 64 for '=', 65 for white space, 66 for the
  // rest. Both alphabets, the standard and the URL-safe one.
  static const auto kValue = [] {
    std::array<uint8_t, 256> t{};
    t.fill(66);
    for (int c = 0; c < 256; ++c)
      if (IsSpace(static_cast<char>(c))) t[c] = 65;
    for (int i = 0; i < 26; ++i) t['A' + i] = static_cast<uint8_t>(i), t['a' + i] = static_cast<uint8_t>(26 + i);
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<uint8_t>(52 + i);
    t['+'] = t['-'] = 62;
    t['/'] = t['_'] = 63;
    t['='] = 64;
    return t;
  }();
  std::string out;
  out.resize(s.size() / 4 * 3 + 3);
  size_t n = 0;
  uint32_t acc = 0;
  int bits = 0;
  ok = true;
  for (char c : s) {
    unsigned v = kValue[static_cast<unsigned char>(c)];
    if (v >= 64) {
      if (v == 64) break;
      if (v == 65) continue;
      ok = false;
      out.resize(n);
      return out;
    }
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[n++] = static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  out.resize(n);
  return out;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// SVG text, plain or compressed: its first character (past a byte order
// mark and white space) opens markup.
bool LooksLikeDrawing(std::string_view b) {
  if (IsGzip(b)) return true;
  if (b.substr(0, 3) == "\xEF\xBB\xBF") b.remove_prefix(3);
  size_t i = 0;
  while (i < b.size() && IsSpace(b[i])) ++i;
  return i < b.size() && b[i] == '<';
}

// A drawing's own size in its user units, as a picture: its width and
// height, a percentage or a side not given following its viewBox (100
// units where it has none, as browsers size such a picture). False when a
// side given is zero or less: the picture shows nothing.
bool PictureSize(pugi::xml_node root, const std::vector<double>& vb, double& w, double& h) {
  const bool hasVb = vb.size() == 4 && vb[2] > 0 && vb[3] > 0;
  auto side = [&](const char* name, int axis, double& out) {
    std::string v = Trim(root.attribute(name).value());
    if (v.empty() || v == "auto") return 0;
    if (v.back() == '%') {
      std::vector<double> p = NumberList(std::string_view(v).substr(0, v.size() - 1));
      if (p.size() != 1) return 0;
      out = p[0] / 100 * (hasVb ? vb[2 + axis] : 100);
    } else if (!Length(v, out, 0, 16)) {
      return 0;
    }
    return out > 0 && std::isfinite(out) ? 1 : -1;
  };
  w = h = 100;
  const int hw = side("width", 0, w), hh = side("height", 1, h);
  if (hw < 0 || hh < 0) return false;
  if (!hw && !hh && hasVb) {
    w = vb[2];
    h = vb[3];
  } else if (!hw && hasVb) {
    w = h * vb[2] / vb[3];
  } else if (!hh && hasVb) {
    h = w * vb[3] / vb[2];
  }
  return true;
}

std::string Number(double v) {
  std::ostringstream os;
  os.precision(17);
  os << v;
  return os.str();
}

// A picture drawn by place (its pixels' grid to mm) that is not upright,
// as an upright one: the pixels of its bounding box at about the
// engraver's finest dot, each the picture's pixel under its centre, and
// clipped to the picture's outline (so that the box's corners leave no
// white over what lies under them).
std::optional<ImagePlacement> Turned(const Picture& src, const Matrix& place,
                                     const std::shared_ptr<const Clip>& clip) {
  const PointD corner[4] = {place.Apply({0, 0}), place.Apply({static_cast<double>(src.width), 0}),
                            place.Apply({static_cast<double>(src.width), static_cast<double>(src.height)}),
                            place.Apply({0, static_cast<double>(src.height)})};
  double l = corner[0].x, r = l, t = corner[0].y, b = t;
  for (const PointD& p : corner) {
    l = std::min(l, p.x), r = std::max(r, p.x);
    t = std::min(t, p.y), b = std::max(b, p.y);
  }
  // A cell as fine as the picture's pixels on the page, but no finer than
  // a 600 dpi dot nor coarser than a 250 dpi one; larger where the picture
  // would pass the pixels a decoded picture may have.
  // Flattened to nothing, or placed beyond reach, it shows nothing.
  const double det = place.a * place.d - place.b * place.c;
  if (!(std::fabs(det) > 0) || !std::isfinite(det) || !std::isfinite((r - l) * (b - t))) return std::nullopt;
  const double pixel = std::min(std::hypot(place.a, place.b), std::hypot(place.c, place.d));
  double cell = std::clamp(pixel, 25.4 / 600, 25.4 / 250);
  const auto cells = [&] { return std::ceil((r - l) / cell) * std::ceil((b - t) / cell); };
  while (cells() > static_cast<double>(kMaxPicturePixels) / 4) cell *= 1.25;
  Picture out;
  out.width = std::max(1, static_cast<int32_t>(std::ceil((r - l) / cell)));
  out.height = std::max(1, static_cast<int32_t>(std::ceil((b - t) / cell)));
  out.dpiX = out.dpiY = 25.4 / cell;
  out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 255);
  {
    // From mm back to the picture's pixels.
    const double ia = place.d / det, ib = -place.b / det, ic = -place.c / det, id = place.a / det;
    for (int32_t y = 0; y < out.height; ++y) {
      const double py = t + (y + 0.5) * cell - place.f;
      for (int32_t x = 0; x < out.width; ++x) {
        const double px = l + (x + 0.5) * cell - place.e;
        const double sx = ia * px + ic * py, sy = ib * px + id * py;
        if (!(sx >= 0 && sx < src.width && sy >= 0 && sy < src.height)) continue;
        const size_t from = (static_cast<size_t>(sy) * src.width + static_cast<size_t>(sx)) * 3;
        std::memcpy(&out.rgb[(static_cast<size_t>(y) * out.width + x) * 3], &src.rgb[from], 3);
      }
    }
  }
  ImagePlacement im;
  im.x = l;
  im.y = t;
  im.width = out.width * cell;
  im.height = out.height * cell;
  im.picture = std::make_shared<const Picture>(std::move(out));
  Clip outline = clip ? *clip : Clip{};
  ClipArea area4;
  SubPath sp;
  sp.start = corner[0];
  for (int i = 1; i < 4; ++i) sp.segments.push_back({false, {}, {}, corner[i]});
  sp.closed = true;
  area4.path.subpaths.push_back(std::move(sp));
  outline.areas.push_back(std::move(area4));
  im.clip = std::make_shared<const Clip>(std::move(outline));
  return im;
}

}  // namespace

void Reader::SvgPicture(pugi::xml_node n, const Style& s, const Matrix& ctm, const std::string& bytes,
                        const std::string& label) {
  const std::string what = Name(n) + ": the picture \"" + label + "\"";
  // A drawing as a picture may hold drawings in turn, but only embedded
  // ones (it reads no files), so that a chain of them ends; it is bounded in
  // depth, and all of them in number.
  if (pictureDepth_ >= kMaxPictureNesting) {
    Warn("picture-depth", what + " is a drawing within " + std::to_string(kMaxPictureNesting) +
                              " others; skipped");
    return;
  }
  if (++svgPictures_ > kMaxSvgPictures) {
    Warn("picture-count", "the drawing holds more than " + std::to_string(kMaxSvgPictures) +
                              " drawings as pictures; " + what + " and the rest are skipped");
    return;
  }
  std::string inflated;
  if (IsGzip(bytes)) {
    std::string why;
    if (!Inflate(bytes, inflated, opt_.maxInflatedBytes, why)) throw Fail{what + ": " + why};
  }
  const std::string& unzipped = IsGzip(bytes) ? inflated : bytes;
  std::string recoded, why;
  const Recoded recode = RecodeToUtf8(unzipped, recoded, why);
  if (recode == Recoded::Failed) throw Fail{what + ": " + why};
  const std::string& text = recode == Recoded::Yes ? recoded : unzipped;
  ExpandedText expanded = ExpandEntities(text, {opt_.maxEntityText, opt_.maxEntityNesting});
  if (!expanded.error.empty()) throw Fail{what + ": " + expanded.error};
  const std::string& source = expanded.changed ? expanded.text : text;
  pugi::xml_document doc;
  // Parsed as the drawing itself is.
  const pugi::xml_parse_result r = doc.load_buffer(source.data(), source.size(), pugi::parse_default | pugi::parse_ws_pcdata,
                                                   recode == Recoded::Yes ? pugi::encoding_utf8 : pugi::encoding_auto);
  if (!r) throw Fail{what + " is not well-formed XML (" + r.description() + ")"};
  pugi::xml_node root = doc.document_element();
  BindNamespaces(root);
  if (SvgTag(root) != "svg") throw Fail{what + " is not a picture nor an SVG drawing"};

  const char* viewBox = root.attribute("viewBox").value();
  std::vector<double> vb = NumberList(viewBox);
  double iw, ih;
  if (!PictureSize(root, vb, iw, ih)) return;
  // The image's box; a side not given follows the drawing's proportions.
  auto given = [&](const char* name) {
    std::string v = Trim(n.attribute(name).value());
    return !v.empty() && v != "auto";
  };
  const bool hasW = given("width"), hasH = given("height");
  const double x = Len(n, "x", vpW_, 0, s), y = Len(n, "y", vpH_, 0, s);
  double w = hasW ? Len(n, "width", vpW_, iw, s) : iw, h = hasH ? Len(n, "height", vpH_, ih, s) : ih;
  if (hasW && !hasH) h = w * ih / iw;
  if (hasH && !hasW) w = h * iw / ih;
  if (!(w > 0) || !(h > 0)) return;
  // The image's preserveAspectRatio fits the drawing's viewport into the
  // box, as a nested svg's fits its viewBox.
  Matrix fit;
  if (!ViewBoxTransform("0 0 " + Number(iw) + " " + Number(ih), n.attribute("preserveAspectRatio").value(), w, h,
                        fit, why))
    return;
  const Matrix place = ctm * Matrix::Translate(x, y) * fit;

  SvgOptions within = opt_;
  within.pictureRead = nullptr;  // its pictures are placed as read
  // Its share of the time style sheets may take, so that all of them
  // together take at most twice the drawing's.
  within.maxStyleMatching = opt_.maxStyleMatching / kMaxSvgPictures;
  Reader inner({}, within);
  inner.pictureDepth_ = pictureDepth_ + 1;
  inner.svgPictures_ = svgPictures_;
  inner.segments_ = segments_;
  inner.tiles_ = tiles_;
  inner.nesting_ = nesting_;
  inner.clip_ = clip_;
  inner.maskContent_ = maskContent_;
  inner.maskAlpha_ = maskAlpha_;
  try {
    inner.ReadAsPicture(root, place, iw, ih, s.opacity);
  } catch (const Fail& f) {
    throw Fail{what + ": " + f.message};
  }
  svgPictures_ = inner.svgPictures_;
  segments_ = inner.segments_;
  tiles_ = inner.tiles_;
  for (const std::string& warning : expanded.warnings) Warn("picture:" + warning, what + ": " + warning);
  for (const std::string& warning : inner.drawing_.warnings) Warn("picture:" + warning, what + ": " + warning);
  const size_t first = drawing_.items.size();
  for (Item& item : inner.drawing_.items) drawing_.items.push_back(std::move(item));
  if (ClipsOverflow(n)) ClipToViewport(first, ctm, x, y, w, h);
}

void Reader::ReadAsPicture(pugi::xml_node root, const Matrix& place, double w, double h, double opacity) {
  IndexIds(root);
  ReadStyleSheets(root);
  Matrix m = place;
  vpW_ = w;
  vpH_ = h;
  if (const char* viewBox = root.attribute("viewBox").value(); *viewBox) {
    Matrix vb;
    std::string why;
    if (!ViewBoxTransform(viewBox, root.attribute("preserveAspectRatio").value(), w, h, vb, why)) {
      Warn("vb:" + why, why + " (" + Name(root) + "); not drawn");
      return;
    }
    std::vector<double> v = NumberList(viewBox);
    vpW_ = v[2];
    vpH_ = v[3];
    m = m * vb;
  }
  // Nothing is inherited from the document the picture is in; its opacity
  // is the picture's.
  Style outer;
  outer.opacity = opacity;
  Style rs;
  Css css;
  if (ComputeStyle(root, outer, rs, css)) {
    Matrix local;
    if (const char* t = root.attribute("transform").value(); *t && ParseTransform(t, local)) m = m * local;
    Effects effects(*this, root, outer, rs, place, m);
    if (!effects.refused()) Children(root, rs, m, 0);
  }
  ClipToViewport(0, place, 0, 0, w, h);
  if (sheets_.exhausted())
    Warn("css-budget", "the style sheets take too long to match; later elements are drawn without them");
}

void Reader::Image(pugi::xml_node n, const Style& s, const Matrix& ctm) {
  // An unseen picture is not drawn, as unseen paint is not.
  if (!s.visible || !(s.opacity > 0)) return;
  // Pictures as they are stored are drawn upright; any other is resampled
  // once decoded, in its turn.
  const bool upright = ctm.AxisAligned() && ctm.a > 0 && ctm.d > 0;
  if (ahead_ && !upright) return;
  std::optional<ImagePlacement> early;
  if (!ahead_) {
    if (auto it = readAhead_.find(n.internal_object()); it != readAhead_.end()) {
      early = std::move(it->second);
      readAhead_.erase(it);
    }
    // A picture that could not be read ahead fails here, in its turn, as it
    // would have.
    if (auto it = failedAhead_.find(n.internal_object()); it != failedAhead_.end()) throw Fail{it->second};
  }
  std::string href = n.attribute("xlink:href").value();
  if (href.empty()) href = n.attribute("href").value();
  href = Trim(href);
  if (href.empty()) {
    Warn("image-nohref", Name(n) + " has no picture; skipped");
    return;
  }
  // A size of zero (or less) given disables the picture: it is not read.
  for (const char* name : {"width", "height"}) {
    std::string v = Trim(n.attribute(name).value());
    if (!v.empty() && v != "auto" && Len(n, name, name[0] == 'w' ? vpW_ : vpH_, 1, s) <= 0) return;
  }
  std::string bytes, meta;
  // A file named relative to the drawing, in the drawing's folder or above.
  const bool data = href.rfind("data:", 0) == 0;
  std::string ref = data || href.rfind("file:", 0) == 0 ? "" : PercentDecode(href);
  std::filesystem::path rel = std::filesystem::path(ref).lexically_normal();
  const bool local = !ref.empty() && rel.is_relative() && ref.find("://") == std::string::npos &&
                     ref.find('\0') == std::string::npos;
  const bool above = local && rel.begin() != rel.end() && *rel.begin() == "..";
  const std::filesystem::path full = std::filesystem::path(baseDir_) / rel;
  if (early) {
    // Read, decoded and its dots started ahead.
  } else if (data) {
    size_t comma = href.find(',');
    if (comma == std::string::npos) throw Fail{Name(n) + ": the data: address holds no data"};
    meta = Lower(href.substr(5, comma - 5));
    std::string_view data(href.data() + comma + 1, href.size() - comma - 1);
    if (meta.find(";base64") != std::string::npos) {
      bool ok;
      bytes = Base64Decode(data, ok);
      if (!ok) throw Fail{Name(n) + ": the embedded picture is not valid base64"};
    } else {
      bytes = PercentDecode(data);
    }
  } else if (pictureDepth_ > 0) {
    // A drawing shown as a picture is drawn on its own, as browsers draw it:
    // the files it names are not read (nor, through them, itself again).
    Warn("picture-files:" + href, Name(n) + " in a drawing shown as a picture names the file \"" + href +
                                      "\", which is not read there; skipped");
    return;
  } else {
    // Pictures are local files named relative to the drawing: an absolute
    // path or a network address is refused, so that where a drawing came
    // from does not decide which files of this machine it reads. One that
    // climbs above the drawing's folder ("../pictures/a.png", as editors
    // write for a shared folder) is read only where the caller allows it
    // (the user printing drawings of their own disk), and said. A device or
    // a pipe is refused at once: it would be read without end, or block.
    if (!local || (above && !opt_.picturesAboveDrawing))
      throw Fail{Name(n) + ": picture \"" + href + "\" is not a file beside the drawing"};
    std::string why;
    if (!ReadInputFile(full.string(), bytes, why, true)) throw Fail{Name(n) + ": the picture " + why};
  }
  if (above && !ahead_)
    Warn("image-above:" + full.string(),
         Name(n) + ": picture \"" + href + "\" is outside the drawing's folder; read from " + full.string());
  // A drawing, by its type or, without one, by its content; pixels by their
  // signature whatever the type says, as browsers sniff them.
  if (!early && !LooksLikePicture(bytes) &&
      (meta.rfind("image/svg+xml", 0) == 0 || (!(data && !meta.empty() && meta[0] != ';') && LooksLikeDrawing(bytes)))) {
    if (ahead_) return;  // drawn as vectors, in its turn
    return SvgPicture(n, s, ctm, bytes, data ? "data:" + meta : href);
  }
  // Where a picture's dots may be started as soon as it is placed, its size
  // is taken from its header and its pixels are decoded once it is placed,
  // so that its dots follow the decode; otherwise it is decoded first.
  std::shared_ptr<const Picture> pic;
  std::shared_ptr<Picture> decodeInto;  // the picture whose pixels are still to come
  std::shared_ptr<DecodedRows> rows;
  if (early) {
    pic = early->picture;
  } else if (opt_.pictureRead && s.opacity >= 1 && upright) {  // seen through an opacity, it is decoded first
    if (std::optional<Picture> head = ReadPictureHeader(bytes)) {
      auto headed = std::make_shared<Picture>(std::move(*head));
      headed->rgb.resize(static_cast<size_t>(headed->width) * headed->height * 3);
      decodeInto = headed;
      pic = std::move(headed);
      rows = std::make_shared<DecodedRows>();
    }
  }
  // Left before the decode (an allocation failing on the way), the rows say
  // so: dots already started from them would wait for them for ever.
  struct FailUnlessDecoded {
    std::shared_ptr<DecodedRows>& rows;
    ~FailUnlessDecoded() {
      if (rows) rows->Failed();
    }
  } unlessDecoded{rows};
  // The same failure as decoding first: nothing below can fail.
  auto decode = [&] {
    if (!rows) return;
    std::shared_ptr<DecodedRows> counted = std::move(rows);
    if (std::optional<ImportError> e = DecodePictureInto(bytes, *decodeInto, *counted))
      throw Fail{Name(n) + ": " + e->message};
  };
  if (!pic) {
    auto decoded = DecodePicture(bytes);
    if (auto* e = std::get_if<ImportError>(&decoded)) throw Fail{Name(n) + ": " + e->message};
    Picture& p = std::get<Picture>(decoded);
    // Opacity blends the pixels with the material's white, as it blends
    // a shape's colour.
    if (s.opacity < 1)
      for (uint8_t& v : p.rgb) v = static_cast<uint8_t>(std::lround(v * s.opacity + 255 * (1 - s.opacity)));
    pic = std::make_shared<Picture>(std::move(p));
  }
  double x = Len(n, "x", vpW_, 0, s), y = Len(n, "y", vpH_, 0, s);
  // A size not given (or auto) follows the other through the picture's
  // proportions, and is the picture's own where neither is given.
  auto given = [&](const char* name) {
    std::string v = Trim(n.attribute(name).value());
    return !v.empty() && v != "auto";
  };
  const bool hasW = given("width"), hasH = given("height");
  double w = hasW ? Len(n, "width", vpW_, pic->width, s) : pic->width;
  double h = hasH ? Len(n, "height", vpH_, pic->height, s) : pic->height;
  if (hasW && !hasH && pic->width > 0) h = w * pic->height / pic->width;
  if (hasH && !hasW && pic->height > 0) w = h * pic->width / pic->height;
  if (w <= 0 || h <= 0) return decode();
  // preserveAspectRatio (default xMidYMid meet) fits the picture into the box.
  std::string par = Trim(n.attribute("preserveAspectRatio").value());
  // Sliced, the picture covers its box and the box clips it (as overflow
  // says).
  const double boxX = x, boxY = y, boxW = w, boxH = h;
  bool slice = false;
  if (par != "none") {
    double sx = w / pic->width, sy = h / pic->height;
    slice = par.find("slice") != std::string::npos;
    double k = slice ? std::max(sx, sy) : std::min(sx, sy);
    double pw = pic->width * k, ph = pic->height * k;
    std::string align = par.empty() ? "xMidYMid" : par.substr(0, 8);
    double fx = align.find("xMin") == 0 ? 0 : align.find("xMax") == 0 ? 1 : 0.5;
    double fy = align.find("YMin") != std::string::npos ? 0 : align.find("YMax") != std::string::npos ? 1 : 0.5;
    x += (w - pw) * fx;
    y += (h - ph) * fy;
    w = pw;
    h = ph;
  }
  Matrix toMm = Matrix::Scaling(kMmPerPx, kMmPerPx) * ctm;
  if (!upright) {
    // Turned, skewed or mirrored: the pixels as they lie on the page.
    std::optional<ImagePlacement> turned =
        Turned(*pic, toMm * Matrix::Translate(x, y) * Matrix::Scaling(w / pic->width, h / pic->height), clip_);
    if (!turned) return;
    drawing_.items.push_back(std::move(*turned));
    if (slice && ClipsOverflow(n)) ClipToViewport(drawing_.items.size() - 1, ctm, boxX, boxY, boxW, boxH);
    return;
  }
  PointD a = toMm.Apply({x, y}), b = toMm.Apply({x + w, y + h}), c = toMm.Apply({x + w, y}), d = toMm.Apply({x, y + h});
  double l = std::min({a.x, b.x, c.x, d.x}), r = std::max({a.x, b.x, c.x, d.x});
  double t = std::min({a.y, b.y, c.y, d.y}), bt = std::max({a.y, b.y, c.y, d.y});
  ImagePlacement im{l, t, r - l, bt - t, pic, true, nullptr, nullptr, nullptr};
  if (ahead_) {
    if (opt_.pictureRead) opt_.pictureRead(im, rows);
    decode();
    readAhead_[n.internal_object()] = std::move(im);
    return;
  }
  im.clip = clip_;
  if (early) {
    // Its dots were started for the place found ahead, which is this one
    // unless the pass ahead saw the element otherwise.
    if (early->x == im.x && early->y == im.y && early->width == im.width && early->height == im.height)
      im.dots = std::move(early->dots);
    drawing_.items.push_back(std::move(im));
    if (slice && ClipsOverflow(n)) ClipToViewport(drawing_.items.size() - 1, ctm, boxX, boxY, boxW, boxH);
    return;
  }
  drawing_.items.push_back(std::move(im));
  if (slice && ClipsOverflow(n)) ClipToViewport(drawing_.items.size() - 1, ctm, boxX, boxY, boxW, boxH);
  if (opt_.pictureRead) opt_.pictureRead(std::get<ImagePlacement>(drawing_.items.back()), rows);
  decode();
}

}  // namespace lumeric::import::svg
