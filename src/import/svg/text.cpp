// Text: characters collected from the text element and its tspans, placed
// as SVG places them (absolute and relative position lists, rotation, text
// chunks with their anchor, spacing, text along a path), shaped run by run
// and drawn as the outlines of their glyphs: shapes like any other, so that
// colours, tints, strokes and transforms apply to text as to a rectangle.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>

#include "import/svg/color.h"
#include "import/svg/conditions.h"
#include "import/svg/path_data.h"
#include "import/svg/reader.h"
#include "import/typeset/shaper.h"

namespace lumeric::import::svg {

namespace {

using typeset::Face;
using typeset::FaceRequest;
using typeset::FontLibrary;

constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

struct Char {
  char32_t c = 0;
  const Style* style = nullptr;
  pugi::xml_node node;  // the element whose text it is
  double x = kUnset, y = kUnset, dx = 0, dy = 0, rotate = kUnset;
  int along = -1;  // the text path it is set on, if any
};

// A text path: the path in the text's user space, flattened, with the
// distance along it at each point.
struct Track {
  std::vector<PointD> points;
  std::vector<double> at;  // cumulative length
  double startOffset = 0;
  double Length() const { return at.empty() ? 0 : at.back(); }
  // The point at distance d and the direction there; false off the path.
  bool Locate(double d, PointD& p, double& angle) const {
    if (points.size() < 2 || d < 0 || d > Length()) return false;
    size_t i = std::upper_bound(at.begin(), at.end(), d) - at.begin();
    i = std::clamp<size_t>(i, 1, points.size() - 1);
    while (i > 1 && at[i] - at[i - 1] <= 0) --i;
    double seg = at[i] - at[i - 1];
    double t = seg > 0 ? (d - at[i - 1]) / seg : 0;
    PointD a = points[i - 1], b = points[i];
    p = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    angle = std::atan2(b.y - a.y, b.x - a.x);
    return true;
  }
};

void Flatten(const Path& path, const Matrix& m, Track& t) {
  auto add = [&](PointD p) {
    p = m.Apply(p);
    if (!t.points.empty()) {
      PointD q = t.points.back();
      t.at.push_back(t.at.back() + std::hypot(p.x - q.x, p.y - q.y));
    } else {
      t.at.push_back(0);
    }
    t.points.push_back(p);
  };
  // Text follows the first subpath; a move within the path jumps, as the
  // glyphs then do.
  for (const SubPath& sp : path.subpaths) {
    if (t.points.empty()) add(sp.start);
    else {
      t.points.push_back(m.Apply(sp.start));
      t.at.push_back(t.at.back());
    }
    PointD cur = sp.start;
    for (const Segment& s : sp.segments) {
      if (s.cubic) {
        constexpr int kSteps = 32;
        for (int k = 1; k <= kSteps; ++k) {
          double u = double(k) / kSteps, v = 1 - u;
          add({v * v * v * cur.x + 3 * v * v * u * s.c1.x + 3 * v * u * u * s.c2.x + u * u * u * s.to.x,
               v * v * v * cur.y + 3 * v * v * u * s.c1.y + 3 * v * u * u * s.c2.y + u * u * u * s.to.y});
        }
      } else {
        add(s.to);
      }
      cur = s.to;
    }
    if (sp.closed) add(sp.start);
  }
}

// One glyph placed: where its origin is (in the chunk's frame: along the
// line, or along the path for text on a path) and how it turns.
struct Placed {
  Face* face;
  uint32_t glyph;
  double x, y;      // origin, user units
  double rotate;    // degrees, from the rotate list
  double scale;     // user units per font unit
  double advance;   // user units
  bool upright;     // standing in a vertical line: turned back a quarter
  double base;      // its baseline, where decorations are measured from
  size_t ci;        // its first character
  double stretch;   // across, by lengthAdjust
  size_t span;      // index of its span
};

struct Span {
  const Style* style;
  pugi::xml_node node;
  Face* face;
  double x0, x1, y;  // the pen's extent along the line, and its baseline
  int along;
  size_t from, to;  // its characters
};

void AddRect(Path& p, double x0, double y0, double x1, double y1) {
  p.subpaths.push_back({{x0, y0}, {{false, {}, {}, {x1, y0}}, {false, {}, {}, {x1, y1}}, {false, {}, {}, {x0, y1}}}, true});
}

FaceRequest RequestOf(const Style& s) {
  FaceRequest r;
  r.families = s.fontFamily;
  r.weight = s.fontWeight;
  r.italic = s.italic;
  r.stretch = s.fontStretch;
  r.oblique = s.oblique;
  r.size = s.fontSize;
  r.variations = s.variations;
  return r;
}

bool IsSpace(char32_t c) { return c == ' ' || c == 0xA0; }

// A list of plain numbers only: a unit or a word spoils it ("5mm").
bool ValidNumberList(std::string_view v) {
  for (char c : v)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E' ||
          c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r'))
      return false;
  return true;
}

// The shift of the baseline a dominant-baseline asks for, in font units
// downward from the alphabetic baseline.
double BaselineDrop(const std::string& b, const Face& f) {
  if (b == "middle") return f.xHeight() / 2;
  if (b == "central") return (f.ascender() + f.descender()) / 2;
  if (b == "hanging") return 0.8 * f.ascender();
  if (b == "mathematical") return 0.5 * f.ascender();
  if (b == "text-before-edge" || b == "text-top" || b == "before-edge") return f.ascender();
  if (b == "text-after-edge" || b == "text-bottom" || b == "after-edge" || b == "ideographic")
    return f.descender();
  return 0;
}

}  // namespace

void Reader::Text(pugi::xml_node n, const Style& base, const Matrix& ctm) {
  std::deque<Style> styles;  // stable addresses for the characters' styles
  std::vector<Char> chars;
  std::vector<Track> tracks;
  // Elements in document order with the characters each holds, for their
  // position lists.
  struct Holder {
    pugi::xml_node node;
    size_t from, to;
    const Style* style;
  };
  std::vector<Holder> holders;
  bool space = true;  // the last character kept is a space (or there is none)

  auto addText = [&](const char* text, const Style* st, pugi::xml_node owner, bool preserve, int along) {
    for (char32_t c : DecodeUtf8(text)) {
      if (preserve) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
      } else {
        if (c == '\n' || c == '\r') continue;
        if (c == '\t') c = ' ';
        if (c == ' ') {
          if (space) continue;
          space = true;
        } else {
          space = false;
        }
      }
      Char ch;
      ch.c = c;
      ch.style = st;
      ch.node = owner;
      ch.along = along;
      chars.push_back(ch);
    }
  };

  std::function<void(pugi::xml_node, const Style*, bool, int, int)> walk = [&](pugi::xml_node e, const Style* st,
                                                                               bool preserve, int along, int depth) {
    if (depth > 32) return;
    if (const char* xs = e.attribute("xml:space").value(); *xs) preserve = std::string(xs) == "preserve";
    holders.push_back({e, chars.size(), 0, st});
    size_t me = holders.size() - 1;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
        addText(c.value(), st, e, preserve, along);
        continue;
      }
      if (c.type() != pugi::node_element) continue;
      std::string name = SvgTag(c);
      if (name.empty() || name == "title" || name == "desc" || name == "metadata") continue;
      if (name != "tspan" && name != "textPath" && name != "a" && name != "tref") {
        Warn("text:" + name, "<" + name + "> inside text is not supported (" + Name(c) + ")");
        continue;
      }
      Style ts;
      Css css;
      if (!ConditionsHold(c, opt_.language) || !ComputeStyle(c, *st, ts, css)) continue;
      styles.push_back(ts);
      const Style* cs = &styles.back();
      int inner = along;
      if (name == "textPath") {
        if (along >= 0) continue;  // a text path inside another draws nothing
        std::string href = c.attribute("xlink:href").value();
        if (href.empty()) href = c.attribute("href").value();
        pugi::xml_node target = href.size() > 1 && href[0] == '#' ? FindId(href.substr(1)) : pugi::xml_node();
        Path p;
        PathBuilder b(p, opt_.maxPathSegments);
        std::string why;
        if (target && std::string(target.name()) == "path") ParsePathData(target.attribute("d").value(), b, why);
        if (p.subpaths.empty()) {
          Warn("textpath:" + href, Name(c) + " refers to no path (\"" + href + "\"); its text is not drawn");
          continue;
        }
        Matrix pm;
        if (target) ParseTransform(target.attribute("transform").value(), pm);
        Track t;
        Flatten(p, pm, t);
        double off = 0;
        if (const char* so = c.attribute("startOffset").value(); *so) {
          std::string sv = Trim(so);
          if (!sv.empty() && sv.back() == '%') off = std::atof(sv.c_str()) / 100 * t.Length();
          else Length(sv, off, t.Length(), cs->fontSize);
        }
        t.startOffset = off;
        tracks.push_back(std::move(t));
        inner = static_cast<int>(tracks.size()) - 1;
        // Text on a path is a chunk of its own.
        walk(c, cs, preserve, inner, depth + 1);
        continue;
      }
      if (name == "tref") {
        std::string href = c.attribute("xlink:href").value();
        if (href.empty()) href = c.attribute("href").value();
        pugi::xml_node target = href.size() > 1 && href[0] == '#' ? FindId(href.substr(1)) : pugi::xml_node();
        // Only the text of text elements is taken.
        std::string kind = target ? SvgTag(target) : std::string();
        if (kind != "text" && kind != "tspan" && kind != "textPath" && kind != "tref" && kind != "a") continue;
        bool keep = preserve;
        if (const char* xs = c.attribute("xml:space").value(); *xs) keep = std::string(xs) == "preserve";
        holders.push_back({c, chars.size(), 0, cs});
        size_t h = holders.size() - 1;
        std::function<void(pugi::xml_node)> all = [&](pugi::xml_node t) {
          for (pugi::xml_node k = t.first_child(); k; k = k.next_sibling())
            if (k.type() == pugi::node_pcdata || k.type() == pugi::node_cdata) addText(k.value(), cs, c, keep, along);
            else if (k.type() == pugi::node_element) all(k);
        };
        all(target);
        holders[h].to = chars.size();
        continue;
      }
      walk(c, cs, preserve, inner, depth + 1);
    }
    holders[me].to = chars.size();
  };
  styles.push_back(base);
  walk(n, &styles.back(), false, -1, 0);
  // Trailing spaces of the whole text are not set.
  if (!chars.empty()) {
    bool preserved = std::string(n.attribute("xml:space").value()) == "preserve";
    while (!preserved && !chars.empty() && chars.back().c == ' ') chars.pop_back();
  }
  if (chars.empty()) return;
  for (Holder& h : holders) h.to = std::min(h.to, chars.size());

  // Position lists: each element's values go to its characters in order,
  // an inner element's over an outer's.
  for (const Holder& h : holders) {
    auto lengths = [&](const char* name, double percentOf, auto set) {
      const char* v = h.node.attribute(name).value();
      if (!*v) return;
      std::string t = v;
      for (char& c : t)
        if (c == ',') c = ' ';
      std::istringstream is(t);
      size_t i = h.from;
      for (std::string part; is >> part && i < h.to; ++i) {
        double d;
        if (!Length(part, d, percentOf, h.style->fontSize)) break;
        set(chars[i], d);
      }
    };
    lengths("x", vpW_, [](Char& c, double d) { c.x = d; });
    lengths("y", vpH_, [](Char& c, double d) { c.y = d; });
    lengths("dx", vpW_, [](Char& c, double d) { c.dx = d; });
    lengths("dy", vpH_, [](Char& c, double d) { c.dy = d; });
    if (const char* r = h.node.attribute("rotate").value(); *r && ValidNumberList(r)) {
      std::vector<double> list = NumberList(r);
      for (size_t i = h.from, k = 0; i < h.to && !list.empty(); ++i, ++k)
        chars[i].rotate = list[std::min(k, list.size() - 1)];
    }
  }
  // Vertical text is laid out as a horizontal line turned a quarter
  // clockwise: along the line is down the page, across it is leftward.
  const bool vertical = base.vertical;
  if (vertical)
    for (Char& c : chars) {
      double x = c.x, dx = c.dx;
      c.x = c.y, c.dx = c.dy;
      c.y = -x, c.dy = -dx;
    }
  // On a path, places are along it: absolute positions do not apply, and
  // each path starts a chunk at its own beginning.
  for (size_t k = 0; k < chars.size(); ++k)
    if (chars[k].along >= 0) {
      bool starts = k == 0 || chars[k - 1].along != chars[k].along;
      chars[k].x = starts ? 0 : kUnset;
      chars[k].y = starts ? 0 : kUnset;
    }
  if (std::isnan(chars[0].x)) chars[0].x = 0;
  if (std::isnan(chars[0].y)) chars[0].y = 0;

  FontLibrary& fonts = FontLibrary::Shared();
  std::vector<Placed> placed;
  std::vector<Span> spans;
  double penX = 0, penY = 0;
  size_t chunkStart = 0;  // first glyph of the current chunk
  size_t chunkSpan = 0;
  const Style* chunkStyle = chars[0].style;
  double lastRotate = 0;
  std::string textLengthAttr = n.attribute("textLength").value();

  std::vector<size_t> chunkEnds;  // the glyph after each chunk
  double trailing = 0;  // the letter spacing after the last glyph set
  auto closeChunk = [&]() {
    if (chunkSpan >= spans.size()) return;
    // Spacing after the last letter is no part of the chunk's length.
    double w = penX - trailing - spans[chunkSpan].x0;
    TextRun::Anchor a = chunkStyle->anchor;
    if (chunkStyle->rightToLeft) {
      if (a == TextRun::Anchor::Start) a = TextRun::Anchor::End;
      else if (a == TextRun::Anchor::End) a = TextRun::Anchor::Start;
    }
    double shift = a == TextRun::Anchor::Middle ? -w / 2 : a == TextRun::Anchor::End ? -w : 0;
    if (shift != 0) {
      for (size_t g = chunkStart; g < placed.size(); ++g) placed[g].x += shift;
      for (size_t s = chunkSpan; s < spans.size(); ++s) spans[s].x0 += shift, spans[s].x1 += shift;
    }
    chunkStart = placed.size();
    chunkSpan = spans.size();
    chunkEnds.push_back(placed.size());
  };

  size_t i = 0;
  while (i < chars.size()) {
    const Char& first = chars[i];
    if (i > 0 && chars[i - 1].along >= 0 && first.along < 0) {
      // Text after a path goes on from where the path's text ended.
      const Track& t = tracks[chars[i - 1].along];
      PointD at;
      double angle;
      if (t.Locate(std::clamp(t.startOffset + penX, 0.0, t.Length()), at, angle)) penX = at.x, penY = at.y;
    }
    bool newChunk = !std::isnan(first.x) || !std::isnan(first.y);
    if (newChunk && i > 0) closeChunk();
    if (!std::isnan(first.x)) penX = first.x;
    if (!std::isnan(first.y)) penY = first.y;
    if (newChunk) chunkStyle = first.style;
    // A run: characters of one style that no absolute position sets apart,
    // so that they shape together; relative moves apply glyph by glyph.
    size_t end = i + 1;
    while (end < chars.size() && chars[end].style == first.style && chars[end].along == first.along &&
           std::isnan(chars[end].x) && std::isnan(chars[end].y))
      ++end;
    const Style& st = *first.style;
    if (!(st.fontSize > 0)) {
      // Nothing to see, and nothing moves the pen.
      i = end;
      continue;
    }
    FaceRequest req = RequestOf(st);
    typeset::FaceMatch m = fonts.Find(req);
    if (!m.face) {
      Warn("font:none", "no font is installed for text (" + Name(n) + "); it is not drawn");
      return;
    }
    if (!m.substituted.empty())
      Warn("font:" + m.substituted, "font \"" + m.substituted + "\" is not installed; \"" + m.face->family() +
                                        "\" is used for " + Name(first.node));
    std::u32string text;
    text.reserve(chars.size());
    for (const Char& c : chars) text.push_back(st.smallCaps && c.c < 128 ? std::toupper(int(c.c)) : c.c);
    // Within the run, pieces by the face that has their characters.
    size_t k = i;
    while (k < end) {
      Face* face = m.face;
      auto upright = [&](char32_t c) {
        return vertical && (st.glyphOrientation == 0 || (st.glyphOrientation < 0 && typeset::UprightInVertical(c)));
      };
      const bool up = upright(text[k]);
      if (!face->HasChar(text[k]) && text[k] > ' ')
        if (Face* f = fonts.ForChar(req, text[k])) face = f;
      size_t stop = k + 1;
      while (stop < end) {
        char32_t c = text[stop];
        bool has = face == m.face ? (m.face->HasChar(c) || c <= ' ' || !fonts.ForChar(req, c))
                                  : (face->HasChar(c) && !m.face->HasChar(c));
        if (!has || upright(c) != up) break;
        ++stop;
      }
      face = fonts.Vary(face, req);
      double size = st.fontSize;
      if (st.smallCaps) size *= 0.8;
      double scale = size / face->unitsPerEm();
      typeset::ShapeOptions so;
      so.rightToLeft = typeset::RightToLeft(text, k, stop - k);
      so.vertical = up;
      so.kerning = st.kerning;
      so.ligatures = st.letterSpacing == 0;
      if (const char* lang = first.node.attribute("xml:lang").value(); *lang) so.language = lang;
      std::vector<typeset::ShapedGlyph> glyphs = typeset::ShapeRun(*face, text, k, stop - k, so);
      // A vertical line's glyphs sit on its middle: upright ones as the
      // font centres them, those on their side by the central baseline.
      std::string baseline = st.dominantBaseline;
      if (vertical && (baseline.empty() || baseline == "auto")) baseline = "central";
      double drop = up ? 0 : BaselineDrop(baseline, *face) * scale;
      // Shifts count from the text element's own baseline: one given to the
      // text or outside it does not move it.
      const double shift = st.baselineShift - base.baselineShift +
                           ((st.superShift - base.superShift) * face->superscriptOffset() -
                            (st.subShift - base.subShift) * face->subscriptOffset()) /
                               face->unitsPerEm();
      Span span{&st, first.node, face, penX, penX, penY - shift + drop, first.along, k, stop};
      spans.push_back(span);
      for (size_t g = 0; g < glyphs.size(); ++g) {
        const typeset::ShapedGlyph& sg = glyphs[g];
        size_t ci = std::min(sg.cluster, chars.size() - 1);
        if (g == 0 || glyphs[g - 1].cluster != sg.cluster) {
          penX += chars[ci].dx;
          penY += chars[ci].dy;
          if (g == 0) spans.back().x0 = penX;
        }
        // A list's last value goes on over the rest of its element's
        // characters (given them above), not over those after the element.
        lastRotate = std::isnan(chars[ci].rotate) ? 0 : chars[ci].rotate;
        // Upright, the font's vertical offsets are across the line (x) and
        // along it (y, up).
        const double advance = (up ? -sg.advanceY : sg.advance) * scale;
        Placed p{face,
                 sg.glyph,
                 penX + (up ? -sg.offsetY : sg.offsetX) * scale,
                 penY - shift + drop - (up ? sg.offsetX : sg.offsetY) * scale,
                 lastRotate,
                 scale,
                 advance,
                 up,
                 penY - shift + drop,
                 ci,
                 1,
                 spans.size() - 1};
        placed.push_back(p);
        penX += advance;
        // Spacing after each cluster: the next glyph starts another.
        bool clusterEnds = g + 1 == glyphs.size() || glyphs[g + 1].cluster != sg.cluster;
        if (clusterEnds) {
          penX += st.letterSpacing;
          trailing = st.letterSpacing;
          if (IsSpace(chars[ci].c)) penX += st.wordSpacing;
        }
      }
      spans.back().x1 = penX;
      k = stop;
    }
    i = end;
  }
  closeChunk();

  // textLength on a tspan fits its own glyphs, and what follows in their
  // chunk moves with their end.
  for (const Holder& h : holders) {
    if (h.node == n) continue;
    const char* tl = h.node.attribute("textLength").value();
    double want;
    if (!*tl || !Length(tl, want, vpW_, h.style->fontSize) || !(want >= 0)) continue;
    size_t g0 = 0;
    while (g0 < placed.size() && !(placed[g0].ci >= h.from && placed[g0].ci < h.to)) ++g0;
    size_t g1 = g0;
    while (g1 < placed.size() && placed[g1].ci >= h.from && placed[g1].ci < h.to) ++g1;
    if (g1 == g0) continue;
    double x0 = placed[g0].x, have = placed[g1 - 1].x + placed[g1 - 1].advance - x0;
    auto after = std::upper_bound(chunkEnds.begin(), chunkEnds.end(), g0);
    size_t end = after == chunkEnds.end() ? placed.size() : *after;
    double delta = want - have;
    if (std::string(h.node.attribute("lengthAdjust").value()) == "spacingAndGlyphs" && have > 0 && want > 0) {
      double f = want / have;
      for (size_t q = g0; q < g1; ++q) placed[q].x = x0 + (placed[q].x - x0) * f, placed[q].advance *= f, placed[q].stretch *= f;
    } else if (g1 - g0 > 1) {
      double extra = delta / double(g1 - g0 - 1);
      for (size_t q = g0; q < g1; ++q) placed[q].x += extra * double(q - g0);
    } else {
      delta = 0;
    }
    for (size_t q = g1; q < end; ++q) placed[q].x += delta;
    for (Span& sp : spans)
      if (sp.from < h.to && sp.to > h.from) sp.x1 += delta;
  }
  // textLength on the text stretches (or squeezes) its spacing to the length.
  if (!textLengthAttr.empty() && !placed.empty()) {
    double want;
    if (Length(textLengthAttr, want, vpW_, base.fontSize) && want >= 0) {
      double x0 = spans.front().x0, x1 = spans.back().x1;
      double have = x1 - x0;
      if (std::string(n.attribute("lengthAdjust").value()) == "spacingAndGlyphs" && have > 0 && want > 0) {
        double f = want / have;
        for (Placed& p : placed) p.x = x0 + (p.x - x0) * f, p.advance *= f, p.stretch *= f;
        for (Span& s : spans) s.x0 = x0 + (s.x0 - x0) * f, s.x1 = x0 + (s.x1 - x0) * f;
      } else if (placed.size() > 1) {
        double extra = (want - have) / double(placed.size() - 1);
        for (size_t g = 0; g < placed.size(); ++g) placed[g].x += extra * double(g);
        spans.back().x1 += extra * double(placed.size() - 1);
      }
    }
  }

  // Outlines, span by span, in the text's user space.
  auto glyphTo = [&](const Placed& p, double stretchX) -> std::optional<Matrix> {
    // Font units (y up) to the glyph's place.
    Matrix g = Matrix::Scaling(p.scale * stretchX, -p.scale);
    if (p.upright) g = Matrix{0, -1, 1, 0, 0, 0} * g;
    double rot = p.rotate * M_PI / 180;
    Matrix r{std::cos(rot), std::sin(rot), -std::sin(rot), std::cos(rot), 0, 0};
    const Span& s = spans[p.span];
    if (s.along >= 0) {
      const Track& t = tracks[s.along];
      PointD at;
      double angle;
      double mid = t.startOffset + p.x + p.advance / 2;
      if (!t.Locate(mid, at, angle)) return std::nullopt;
      Matrix turn{std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), at.x, at.y};
      return turn * Matrix::Translate(-p.advance / 2, p.y) * r * g;
    }
    return Matrix::Translate(p.x, p.y) * r * g;
  };
  auto transformed = [](const Path& src, const Matrix& m, Path& out) {
    for (const SubPath& sp : src.subpaths) {
      SubPath d{m.Apply(sp.start), {}, sp.closed};
      d.segments.reserve(sp.segments.size());
      for (const Segment& s : sp.segments)
        d.segments.push_back({s.cubic, m.Apply(s.c1), m.Apply(s.c2), m.Apply(s.to)});
      out.subpaths.push_back(std::move(d));
    }
  };
  size_t g = 0;
  for (size_t s = 0; s < spans.size(); ++s) {
    const Span& sp = spans[s];
    const Style& st = *sp.style;
    Path outline;
    const size_t first = g;
    for (; g < placed.size() && placed[g].span == s; ++g) {
      const Placed& p = placed[g];
      std::optional<Matrix> m = glyphTo(p, p.stretch);
      if (!m) continue;
      transformed(p.face->Outline(p.glyph), *m, outline);
    }
    Path under, through;
    if (st.decoration) {
      double k = st.fontSize / sp.face->unitsPerEm();
      // One line under the span while its glyphs keep to its baseline;
      // else a piece under each glyph, moved and turned with it (relative
      // moves, rotations, a path).
      bool straight = sp.along < 0;
      for (size_t q = first; q < g && straight; ++q)
        straight = placed[q].rotate == 0 && !placed[q].upright && placed[q].base == sp.y;
      auto line = [&](Path& into, double pos, double thick) {
        if (straight) {
          AddRect(into, sp.x0, sp.y - (pos + thick / 2) * k, sp.x1, sp.y - (pos - thick / 2) * k);
          return;
        }
        for (size_t q = first; q < g; ++q) {
          const Placed& p = placed[q];
          if (p.rotate == 0 && !p.upright && sp.along < 0) {
            // Glyphs in a row on one baseline share a piece.
            double x1 = p.x + p.advance;
            size_t r = q;
            while (r + 1 < g && placed[r + 1].base == p.base && placed[r + 1].rotate == 0) x1 = placed[++r].x + placed[r].advance;
            AddRect(into, p.x, p.base - (pos + thick / 2) * k, x1, p.base - (pos - thick / 2) * k);
            q = r;
            continue;
          }
          std::optional<Matrix> m = glyphTo(p, 1);
          if (!m) continue;
          // In font units about the glyph's origin, as its outline is.
          Path piece;
          double w = p.advance / p.scale, lo = (pos - thick / 2) * k / p.scale, hi = (pos + thick / 2) * k / p.scale;
          AddRect(piece, 0, lo, w, hi);
          transformed(piece, *m, into);
        }
      };
      if (st.decoration & Style::kUnderline)
        line(under, sp.face->underlinePosition(), sp.face->underlineThickness());
      if (st.decoration & Style::kOverline) line(under, sp.face->ascender(), sp.face->underlineThickness());
      if (st.decoration & Style::kLineThrough)
        line(through, sp.face->strikeoutPosition(), sp.face->strikeoutThickness());
    }
    Style deco = st;
    deco.fill = st.decorationFill;
    deco.stroke = st.decorationStroke;
    deco.fillRule = FillRule::Winding;
    std::string label = Name(sp.node) + " \"";
    for (size_t c = sp.from; c < sp.to; ++c) AppendUtf8(label, chars[c].c);
    label += '"';
    const Matrix m = vertical && sp.along < 0 ? ctm * Matrix{0, 1, -1, 0, 0, 0} : ctm;
    if (capture_ && noEffects_) {
      // Text's bounding box is its glyphs' cells: each advance by the
      // face's ascent and descent, not the ink of the outlines.
      Path cells;
      double k = st.fontSize / sp.face->unitsPerEm();
      for (size_t q = first; q < g; ++q) {
        const Placed& p = placed[q];
        std::optional<Matrix> gm = glyphTo(p, 1);
        if (!gm || !(p.scale > 0)) continue;
        Path cell;
        AddRect(cell, 0, sp.face->descender() * k / p.scale, p.advance / p.scale, sp.face->ascender() * k / p.scale);
        transformed(cell, *gm, cells);
      }
      if (!cells.subpaths.empty()) outline = std::move(cells);
    }
    if (!under.subpaths.empty()) EmitShape(sp.node, std::move(under), deco, m, label);
    if (!outline.subpaths.empty()) EmitShape(sp.node, std::move(outline), st, m, label);
    if (!through.subpaths.empty()) EmitShape(sp.node, std::move(through), deco, m, label);
  }
}

}  // namespace lumeric::import::svg
