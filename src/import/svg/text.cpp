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
#include <map>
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
  // Where it turns about, from its origin: its cluster's place on the
  // line, so that a base and its marks turn as one.
  double pivotX = 0, pivotY = 0;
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
        const std::string kind = target ? SvgTag(target) : std::string();
        if (kind == "path") {
          ParsePathData(target.attribute("d").value(), b, why);
        } else if (kind == "rect") {
          // A basic shape's path starts where SVG says its outline does and
          // runs clockwise.
          double x = Len(target, "x", vpW_, 0, *cs), y = Len(target, "y", vpH_, 0, *cs);
          double w = Len(target, "width", vpW_, 0, *cs), h = Len(target, "height", vpH_, 0, *cs);
          bool hasRx = *target.attribute("rx").value(), hasRy = *target.attribute("ry").value();
          double rx = Len(target, "rx", vpW_, 0, *cs), ry = Len(target, "ry", vpH_, 0, *cs);
          if (hasRx && !hasRy) ry = rx;
          if (hasRy && !hasRx) rx = ry;
          rx = std::clamp(rx, 0.0, w / 2);
          ry = std::clamp(ry, 0.0, h / 2);
          if (w > 0 && h > 0) {
            b.Move({x + rx, y});
            b.Line({x + w - rx, y});
            if (rx > 0 && ry > 0) b.Arc(rx, ry, 0, false, true, {x + w, y + ry});
            b.Line({x + w, y + h - ry});
            if (rx > 0 && ry > 0) b.Arc(rx, ry, 0, false, true, {x + w - rx, y + h});
            b.Line({x + rx, y + h});
            if (rx > 0 && ry > 0) b.Arc(rx, ry, 0, false, true, {x, y + h - ry});
            b.Line({x, y + ry});
            if (rx > 0 && ry > 0) b.Arc(rx, ry, 0, false, true, {x + rx, y});
            b.Close();
          }
        } else if (kind == "circle" || kind == "ellipse") {
          double cx = Len(target, "cx", vpW_, 0, *cs), cy = Len(target, "cy", vpH_, 0, *cs), rx, ry;
          if (kind == "circle") {
            rx = ry = Len(target, "r", std::sqrt((vpW_ * vpW_ + vpH_ * vpH_) / 2), 0, *cs);
          } else {
            rx = Len(target, "rx", vpW_, 0, *cs), ry = Len(target, "ry", vpH_, 0, *cs);
            if (!*target.attribute("rx").value()) rx = ry;
            if (!*target.attribute("ry").value()) ry = rx;
          }
          if (rx > 0 && ry > 0) Ellipse(b, cx, cy, rx, ry);
        } else if (kind == "line") {
          b.Move({Len(target, "x1", vpW_, 0, *cs), Len(target, "y1", vpH_, 0, *cs)});
          b.Line({Len(target, "x2", vpW_, 0, *cs), Len(target, "y2", vpH_, 0, *cs)});
        } else if (kind == "polyline" || kind == "polygon") {
          std::vector<double> v = NumberList(target.attribute("points").value());
          if (v.size() >= 4) {
            b.Move({v[0], v[1]});
            for (size_t i = 2; i + 1 < v.size(); i += 2) b.Line({v[i], v[i + 1]});
            if (kind == "polygon") b.Close();
          }
        }
        if (p.subpaths.empty()) {
          Warn("textpath:" + href, Name(c) + " refers to no path or shape (\"" + href + "\"); its text is not drawn");
          continue;
        }
        Matrix pm;
        if (target && !ElementCtm(target, Css{}, Matrix{}, pm, vpW_, vpH_)) pm = Matrix{};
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
    if (SvgTag(h.node) == "textPath") continue;  // it has no positions of its own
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
  // On a path, places are along it: a position along the line is a
  // distance along the path, one across it does not apply, and each path
  // starts a chunk at its own beginning.
  for (size_t k = 0; k < chars.size(); ++k)
    if (chars[k].along >= 0) {
      bool starts = k == 0 || chars[k - 1].along != chars[k].along;
      if (starts && std::isnan(chars[k].x)) chars[k].x = 0;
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
      // What follows without a position of its own goes on from the
      // anchored chunk's end.
      penX += shift;
      for (size_t g = chunkStart; g < placed.size(); ++g) placed[g].x += shift;
      for (size_t s = chunkSpan; s < spans.size(); ++s) spans[s].x0 += shift, spans[s].x1 += shift;
    }
    chunkStart = placed.size();
    chunkSpan = spans.size();
    chunkEnds.push_back(placed.size());
  };

  // The face each style asks for, found once per style.
  struct Found {
    FaceRequest req;
    Face* face;
  };
  std::map<const Style*, Found> found;
  auto faceOf = [&](const Style* st) -> Found* {
    auto it = found.find(st);
    if (it != found.end()) return &it->second;
    FaceRequest req = RequestOf(*st);
    typeset::FaceMatch m = fonts.Find(req);
    if (m.face && !m.substituted.empty())
      Warn("font:" + m.substituted, "font \"" + m.substituted + "\" is not installed; \"" + m.face->family() +
                                        "\" is used for " + Name(n));
    return &found.emplace(st, Found{req, m.face}).first->second;
  };
  // Characters shape together when their fonts agree, whatever element
  // holds them: a word split by a tspan that only changes its colour keeps
  // its joins and ligatures. Shaping is in font units, each glyph scaled by
  // its own size, so a size alone does not part them, but for a face whose
  // design varies with the size.
  auto sameFont = [](const Style& a, const Style& b, bool sized) {
    return &a == &b || (a.fontFamily == b.fontFamily && (a.fontSize == b.fontSize || !sized) && a.fontWeight == b.fontWeight &&
                        a.italic == b.italic && a.oblique == b.oblique && a.fontStretch == b.fontStretch &&
                        a.variations == b.variations && a.smallCaps == b.smallCaps && a.kerning == b.kerning &&
                        (a.letterSpacing == 0) == (b.letterSpacing == 0) && a.glyphOrientation == b.glyphOrientation);
  };
  auto upright = [&](const Style& st, char32_t c) {
    return vertical && (st.glyphOrientation == 0 || (st.glyphOrientation < 0 && typeset::UprightInVertical(c)));
  };

  // The elements that embed, override or isolate their characters, in
  // document order (outer ones first), and those open at the chunk's start.
  std::vector<const Holder*> bidiHolders, bidiOpen;
  for (const Holder& h : holders)
    if (h.style->unicodeBidi != Style::kBidiNormal && h.to > h.from) bidiHolders.push_back(&h);
  size_t nextBidi = 0;

  // Chunks: an absolute position, or the start or end of a path, begins one.
  size_t cs = 0;
  while (cs < chars.size()) {
    size_t ce = cs + 1;
    while (ce < chars.size() && chars[ce].along == chars[cs].along && std::isnan(chars[ce].x) &&
           std::isnan(chars[ce].y))
      ++ce;
    if (cs > 0) {
      if (chars[cs - 1].along >= 0 && chars[cs].along < 0) {
        // Text after a path goes on from where the path's text ended.
        const Track& t = tracks[chars[cs - 1].along];
        PointD at;
        double angle;
        if (t.Locate(std::clamp(t.startOffset + penX, 0.0, t.Length()), at, angle)) penX = at.x, penY = at.y;
      }
      closeChunk();
    }
    if (!std::isnan(chars[cs].x)) penX = chars[cs].x;
    if (!std::isnan(chars[cs].y)) penY = chars[cs].y;
    chunkStyle = chars[cs].style;

    // The chunk's text as it is shaped (small capitals as capitals), with
    // its own characters only as context: text set apart does not join.
    std::u32string text;
    std::vector<bool> small(ce - cs, false);
    for (size_t k = cs; k < ce; ++k) {
      char32_t c = chars[k].c;
      if (chars[k].style->smallCaps && c < 128 && std::islower(int(c))) {
        c = char32_t(std::toupper(int(c)));
        small[k - cs] = true;
      }
      text.push_back(c);
    }
    // Embedding levels, with the controls that unicode-bidi asks for
    // around each element's characters.
    std::vector<int> levels(ce - cs, base.rightToLeft ? 1 : 0);
    {
      std::u32string marked;
      std::vector<size_t> at(ce - cs);
      auto opening = [](const Style& s) -> char32_t {
        switch (s.unicodeBidi) {
          case Style::kBidiEmbed: return s.rightToLeft ? 0x202B : 0x202A;
          case Style::kBidiOverride: return s.rightToLeft ? 0x202E : 0x202D;
          case Style::kBidiIsolate:
          case Style::kBidiIsolateOverride: return s.rightToLeft ? 0x2067 : 0x2066;
          case Style::kBidiPlaintext: return 0x2068;
          default: return 0;
        }
      };
      // The elements open here: those still open from the chunk before
      // open again, as the chunk is a paragraph of its own.
      while (!bidiOpen.empty() && bidiOpen.back()->to <= cs) bidiOpen.pop_back();
      auto open = [&](const Holder& h) {
        marked.push_back(opening(*h.style));
        if (h.style->unicodeBidi == Style::kBidiIsolateOverride) marked.push_back(h.style->rightToLeft ? 0x202E : 0x202D);
      };
      for (const Holder* h : bidiOpen) open(*h);
      for (size_t k = cs; k < ce; ++k) {
        while (!bidiOpen.empty() && bidiOpen.back()->to <= k) {
          Style::Bidi b = bidiOpen.back()->style->unicodeBidi;
          if (b == Style::kBidiIsolateOverride) marked.push_back(0x202C);
          marked.push_back(b == Style::kBidiEmbed || b == Style::kBidiOverride ? 0x202C : 0x2069);
          bidiOpen.pop_back();
        }
        for (; nextBidi < bidiHolders.size() && bidiHolders[nextBidi]->from <= k; ++nextBidi) {
          const Holder* h = bidiHolders[nextBidi];
          if (h->to <= k) continue;  // empty, or within a chunk before
          open(*h);
          bidiOpen.push_back(h);
        }
        at[k - cs] = marked.size();
        marked.push_back(chars[k].c);
      }
      bool any = !bidiHolders.empty();
      bool strong = any;
      for (char32_t c : marked) strong = strong || c >= 0x0590;
      // Text with nothing right to left in it keeps its order.
      if (strong || base.rightToLeft) {
        std::vector<int> all = typeset::BidiLevels(marked, base.rightToLeft);
        for (size_t k = 0; k < at.size(); ++k) levels[k] = all[at[k]];
      }
    }

    // Runs: characters alike in font, face, level and orientation.
    struct Run {
      size_t from, to;  // chunk positions
      int level;
      Face* face;
      const Found* font;
      bool up;
      std::vector<typeset::ShapedGlyph> glyphs;
    };
    std::vector<Run> runs;
    std::vector<Face*> faces(ce - cs, nullptr);
    bool noFont = false;
    for (size_t k = cs; k < ce; ++k) {
      const Style& st = *chars[k].style;
      if (!(st.fontSize > 0)) continue;
      Found* f = faceOf(&st);
      if (!f->face) {
        noFont = true;
        break;
      }
      Face* face = f->face;
      char32_t c = text[k - cs];
      if (c > ' ' && !face->HasChar(c))
        if (Face* other = fonts.ForChar(f->req, c)) face = other;
      // Marks and joiners stay with the face of what they join.
      if (k > cs && faces[k - cs - 1] && typeset::Combining(c) && faces[k - cs - 1]->HasChar(c)) face = faces[k - cs - 1];
      faces[k - cs] = face;
      // A face with small capitals of its own sets them, not shrunken ones.
      if (small[k - cs] && face->HasChar(chars[k].c) && typeset::HasSmallCaps(*face)) {
        text[k - cs] = chars[k].c;
        small[k - cs] = false;
      }
    }
    if (noFont) {
      Warn("font:none", "no font is installed for text (" + Name(n) + "); it is not drawn");
      return;
    }
    for (size_t k = cs; k < ce; ++k) {
      if (!faces[k - cs]) continue;  // nothing to see, and nothing moves the pen
      const Style& st = *chars[k].style;
      const bool up = upright(st, text[k - cs]);
      if (!runs.empty()) {
        Run& r = runs.back();
        const Style& rs = *chars[cs + r.from].style;
        if (r.to == k - cs && r.level == levels[k - cs] && r.face == faces[k - cs] && r.up == up &&
            small[r.from] == small[k - cs] && sameFont(rs, st, !r.face->axes().empty()) &&
            std::string_view(chars[cs + r.from].node.attribute("xml:lang").value()) ==
                chars[k].node.attribute("xml:lang").value()) {
          ++r.to;
          continue;
        }
      }
      runs.push_back({k - cs, k - cs + 1, levels[k - cs], faces[k - cs], faceOf(&st), up, {}});
    }
    std::vector<int> runLevels;
    for (Run& r : runs) {
      const Style& st = *chars[cs + r.from].style;
      r.face = fonts.Vary(r.face, r.font->req);
      typeset::ShapeOptions so;
      so.rightToLeft = r.level % 2 == 1;
      so.vertical = r.up;
      so.kerning = st.kerning;
      // Spacing undoes ligatures, but not the joins of a cursive script.
      so.ligatures = st.letterSpacing == 0 || typeset::Cursive(text[r.from]);
      so.smallCaps = st.smallCaps && typeset::HasSmallCaps(*r.face);
      if (const char* lang = chars[cs + r.from].node.attribute("xml:lang").value(); *lang) so.language = lang;
      r.glyphs = typeset::ShapeRun(*r.face, text, r.from, r.to - r.from, so);
      runLevels.push_back(r.level);
    }

    double clusterX = 0, clusterY = 0;
    // The runs left to right, their glyphs placed in turn.
    for (size_t ri : typeset::VisualOrder(runLevels)) {
      Run& r = runs[ri];
      Face* face = r.face;
      const bool up = r.up;
      for (size_t g = 0; g < r.glyphs.size(); ++g) {
        const typeset::ShapedGlyph& sg = r.glyphs[g];
        size_t ci = cs + std::min(sg.cluster, ce - cs - 1);
        const Style& st = *chars[ci].style;
        double size = st.fontSize * (small[ci - cs] ? 0.8 : 1);
        double scale = size / face->unitsPerEm();
        const bool clusterStarts = g == 0 || r.glyphs[g - 1].cluster != sg.cluster;
        if (clusterStarts) {
          penX += chars[ci].dx;
          penY += chars[ci].dy;
        }
        // A vertical line's glyphs sit on its middle: upright ones as the
        // font centres them, those on their side by the central baseline.
        std::string baseline = st.dominantBaseline;
        if (vertical && (baseline.empty() || baseline == "auto")) baseline = "central";
        double drop = up ? 0 : BaselineDrop(baseline, *face) * scale;
        // Shifts count from the text element's own baseline: one given to
        // the text or outside it does not move it.
        const double shift = st.baselineShift - base.baselineShift +
                             ((st.superShift - base.superShift) * face->superscriptOffset() -
                              (st.subShift - base.subShift) * face->subscriptOffset()) /
                                 face->unitsPerEm();
        // A span: glyphs of one element and face in a row, drawn as one
        // shape in that element's style.
        if (spans.empty() || spans.back().style != &st || spans.back().face != face || g == 0 ||
            spans.size() == chunkSpan) {
          spans.push_back(Span{&st, chars[ci].node, face, penX, penX, penY - shift + drop, chars[ci].along, ci, ci + 1});
        }
        Span& span = spans.back();
        span.from = std::min(span.from, ci);
        span.to = std::max(span.to, ci + 1);
        // A list's last value goes on over the rest of its element's
        // characters (given them above), not over those after the element.
        lastRotate = std::isnan(chars[ci].rotate) ? 0 : chars[ci].rotate;
        if (clusterStarts) clusterX = penX, clusterY = penY - shift + drop;
        // A mark set apart from its base (in another face) turns with it.
        const bool mark = clusterStarts && typeset::Combining(chars[ci].c) && placed.size() > chunkStart;
        if (mark) {
          const Placed& b = placed.back();
          clusterX = b.x + b.pivotX, clusterY = b.y + b.pivotY;
          lastRotate = b.rotate;
        }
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
        p.pivotX = clusterX - p.x, p.pivotY = clusterY - p.y;
        placed.push_back(p);
        penX += advance;
        // Spacing after each cluster: the next glyph starts another. A
        // cursive script's letters keep joined.
        bool clusterEnds = g + 1 == r.glyphs.size() || r.glyphs[g + 1].cluster != sg.cluster;
        if (clusterEnds) {
          double ls = typeset::Cursive(chars[ci].c) ? 0 : st.letterSpacing;
          penX += ls;
          trailing = ls;
          if (IsSpace(chars[ci].c)) penX += st.wordSpacing;
        }
        span.x1 = penX;
      }
    }
    cs = ce;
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
    // And the spans after it in its chunk.
    for (size_t q = g1, last = spans.size(); q < end; ++q)
      if (placed[q].span != last && !(spans[placed[q].span].from < h.to && spans[placed[q].span].to > h.from)) {
        last = placed[q].span;
        spans[last].x0 += delta, spans[last].x1 += delta;
      }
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
      } else {
        // Characters a tspan fits to its own length keep their spacing:
        // the rest take up the difference.
        std::vector<bool> fitted(chars.size(), false);
        for (const Holder& h : holders)
          if (h.node != n && *h.node.attribute("textLength").value())
            for (size_t c = h.from; c < h.to; ++c) fitted[c] = true;
        size_t free = 0;
        for (const Placed& p : placed) free += !fitted[p.ci];
        if (free > 1) {
          double extra = (want - have) / double(free - 1);
          size_t k = 0;
          bool first = true;
          for (Placed& p : placed) {
            if (!fitted[p.ci] && !first) ++k;
            if (!fitted[p.ci]) first = false;
            p.x += extra * double(k);
          }
          spans.back().x1 += extra * double(k);
        }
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
    if (p.rotate == 0) return Matrix::Translate(p.x, p.y) * g;
    return Matrix::Translate(p.x + p.pivotX, p.y + p.pivotY) * r * Matrix::Translate(-p.pivotX, -p.pivotY) * g;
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
            while (r + 1 < g && placed[r + 1].base == p.base && placed[r + 1].rotate == 0) {
              ++r;
              x1 = placed[r].x + placed[r].advance;
            }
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
