/*
 * Turns the text of an SVG document into a Drawing measured in millimetres, or into an
 * ImportError. ReadSvg parses the XML and gives the root to a Reader, which walks the tree
 * recursively, handing a computed Style and a Matrix down while members keep the viewport, the
 * warnings and the segment count. Shapes are built in user units through PathBuilder and become
 * millimetres in EmitShape. What can be left out becomes a warning; what cannot is thrown as Fail
 * and ends the import. If the caller takes pictures early, a pass over the groups prepares them
 * before the ordered walk.
 */
#include "import/svg.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "import/picture.h"

namespace lumeric::import {
namespace {

using win16::COLORREF;
using win16::FillRule;
using win16::LineCap;
using win16::LineJoin;

// Millimetres in one CSS pixel, about 0.2646, since 96 pixels make an inch. Coordinates stay in
// user units while the tree is walked and are multiplied by this as an item is made, so applying
// it earlier as well would shrink the drawing twice.
constexpr double kMmPerPx = 25.4 / 96;
// A drawing larger than this on a side is a broken file, not a job.
constexpr double kMaxDrawingMm = 10000;

// Thrown to end the import from however deep in the recursion. ReadSvg turns the message into its
// ImportError, so nothing of a half-read drawing reaches the caller; what may simply be skipped
// goes through Reader::Warn instead.
struct Fail {
  std::string message;
};

// ---------------------------------------------------------------- numbers

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A cursor over text it does not own: the characters must outlive it. The readers take what they
// recognise and leave the cursor at the first character they do not, which is how Length finds its
// unit and path data its next command.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  void SkipSpace() {
    while (i_ < s_.size() && IsSpace(s_[i_])) ++i_;
  }
  // Passes over at most one comma with the space around it. A second comma is left standing, so in
  // "1,,2" the next Number fails and the list ends after the 1.
  void SkipSeparator() {
    SkipSpace();
    if (i_ < s_.size() && s_[i_] == ',') ++i_;
    SkipSpace();
  }
  bool AtEnd() {
    SkipSpace();
    return i_ >= s_.size();
  }
  char Peek() const { return i_ < s_.size() ? s_[i_] : 0; }
  void Advance() { ++i_; }
  size_t pos() const { return i_; }
  // An SVG number: sign, digits, fraction, exponent. No "inf", "nan" or hex.
  bool Number(double& v) {
    SkipSpace();
    // From b to j is the number itself; i_ moves past it only on success. The scan stops where the
    // grammar does, so "10-20" gives 10 and then -20, and "1.5.5" gives 1.5 and then .5, as
    // compact path data needs.
    size_t b = i_, j = i_;
    if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
    size_t digits = 0, fraction = 0;
    uint64_t mantissa = 0;  // of the first 19 digits, for the exact case below
    auto digit = [&] {
      if (j >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[j]))) return false;
      if (digits < 19) mantissa = mantissa * 10 + static_cast<unsigned>(s_[j] - '0');
      ++j, ++digits;
      return true;
    };
    while (digit()) {
    }
    if (j < s_.size() && s_[j] == '.') {
      ++j;
      size_t before = digits;
      while (digit()) {
      }
      fraction = digits - before;
    }
    if (!digits) return false;
    // Few digits and no exponent: the digits and the power of ten are both
    // exact doubles, so one division rounds the quotient exactly as
    // from_chars does.
    constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (digits <= 15 && fraction <= 22 && !(j < s_.size() && (s_[j] == 'e' || s_[j] == 'E'))) {
      // For "12.50" the mantissa is 1250 and two digits are in the fraction, so 1250 / 100 gives
      // 12.5. For "-.5" it is 5 / 10, and the sign is put on afterwards.
      v = static_cast<double>(mantissa) / kTens[fraction];
      if (s_[b] == '-') v = -v;
      i_ = j;
      return true;
    }
    if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
      // The exponent is taken only if a digit follows the e and its sign. In "2em" none does, so
      // the number ends after the 2 and "em" is left for the unit.
      size_t k = j + 1;
      if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
      if (k < s_.size() && std::isdigit(static_cast<unsigned char>(s_[k]))) {
        while (k < s_.size() && std::isdigit(static_cast<unsigned char>(s_[k]))) ++k;
        j = k;
      }
    }
    // from_chars accepts a minus but no leading plus, so the plus is stepped over. Ending at j
    // keeps it to the characters the scan above accepted.
    const char* first = s_.data() + b;
    if (*first == '+') ++first;
    auto r = std::from_chars(first, s_.data() + j, v);
    if (r.ec == std::errc::result_out_of_range) v = (*first == '-') ? -HUGE_VAL : HUGE_VAL;
    else if (r.ec != std::errc()) return false;
    i_ = j;
    return true;
  }
  // An arc flag is one character and needs no separator after it: from "0110" two calls take 0 and
  // 1, and Number then reads 10. Reading flags with Number would swallow the whole run.
  bool Flag(bool& f) {
    SkipSeparator();
    char c = Peek();
    if (c != '0' && c != '1') return false;
    f = c == '1';
    ++i_;
    return true;
  }
  std::string_view Rest() const { return s_.substr(i_); }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// Reads numbers until the first thing that is not one and drops the rest without a word. Callers
// learn of a bad list by its count: a viewBox must give four, a transform the count its name calls
// for.
std::vector<double> NumberList(std::string_view s) {
  std::vector<double> v;
  Scanner sc(s);
  double d;
  while (true) {
    sc.SkipSeparator();
    if (!sc.Number(d)) break;
    v.push_back(d);
  }
  return v;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A length in user units (CSS pixels). percentOf gives what 100% is.
bool Length(std::string_view text, double& out, double percentOf = 0, double fontSize = 16) {
  Scanner sc(text);
  double v;
  if (!sc.Number(v)) return false;
  // What follows the number has to be a known unit and nothing else, so "5 mm" is read while "5 mm
  // 3" is refused. out is written only on success.
  std::string unit = Lower(Trim(sc.Rest()));
  // The factor from the unit to pixels: 10mm becomes 10 * 96 / 25.4, about 37.8. With percentOf
  // left at 0 a percentage comes out as 0, and em and ex depend on the caller passing the right
  // font size.
  double k = 1;
  if (unit.empty() || unit == "px") k = 1;
  else if (unit == "mm") k = 96 / 25.4;
  else if (unit == "cm") k = 96 / 2.54;
  else if (unit == "in") k = 96;
  else if (unit == "pt") k = 96.0 / 72;
  else if (unit == "pc") k = 16;
  else if (unit == "em") k = fontSize;
  else if (unit == "ex") k = fontSize / 2;
  else if (unit == "%") k = percentOf / 100;
  else return false;
  out = v * k;
  return true;
}

// ---------------------------------------------------------------- matrix

struct Matrix {
  // The order is that of SVG's matrix(a b c d e f): x' = a*x + c*y + e and y' = b*x + d*y + f. The
  // default is the identity, which callers rely on where a transform or viewBox is absent.
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  PointD Apply(PointD p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  // this after m: (this * m)(p) = this(m(p))
  Matrix operator*(const Matrix& m) const {
    return {a * m.a + c * m.b, b * m.a + d * m.b, a * m.c + c * m.d, b * m.c + d * m.d, a * m.e + c * m.f + e,
            b * m.e + d * m.f + f};
  }
  // One factor for lengths that have no direction, such as stroke widths, dashes and font sizes:
  // the root of the change in area. scale(4,1) gives 2, and a rotation or a mirror gives 1.
  double Scale() const { return std::sqrt(std::fabs(a * d - b * c)); }
  // True for mirrors and a half turn too, whose b and c come out as about 1e-16 rather than 0,
  // hence the tolerance. A quarter turn is not axis aligned by this test.
  bool AxisAligned() const { return std::fabs(b) < 1e-9 && std::fabs(c) < 1e-9; }
  static Matrix Translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static Matrix Scaling(double x, double y) { return {x, 0, 0, y, 0, 0}; }
};

// Reads a list of name(numbers) items. An unknown name, a wrong count of numbers or a missing
// bracket refuses the whole list and leaves out untouched; an empty string succeeds with the
// identity.
bool ParseTransform(std::string_view s, Matrix& out) {
  Matrix m;
  size_t i = 0;
  while (true) {
    while (i < s.size() && (IsSpace(s[i]) || s[i] == ',')) ++i;
    if (i >= s.size()) break;
    size_t n = i;
    while (n < s.size() && std::isalpha(static_cast<unsigned char>(s[n]))) ++n;
    std::string name(s.substr(i, n - i));
    while (n < s.size() && IsSpace(s[n])) ++n;
    if (n >= s.size() || s[n] != '(') return false;
    size_t close = s.find(')', n);
    if (close == std::string_view::npos) return false;
    std::vector<double> v = NumberList(s.substr(n + 1, close - n - 1));
    Matrix t;
    auto rad = [](double deg) { return deg * M_PI / 180; };
    if (name == "matrix" && v.size() == 6) {
      t = {v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (name == "translate" && (v.size() == 1 || v.size() == 2)) {
      t = Matrix::Translate(v[0], v.size() == 2 ? v[1] : 0);
    } else if (name == "scale" && (v.size() == 1 || v.size() == 2)) {
      t = Matrix::Scaling(v[0], v.size() == 2 ? v[1] : v[0]);
    } else if (name == "rotate" && (v.size() == 1 || v.size() == 3)) {
      double a = rad(v[0]), cs = std::cos(a), sn = std::sin(a);
      t = {cs, sn, -sn, cs, 0, 0};
      // Turning about a centre is moving it to the origin, turning, and moving back.
      // rotate(90,10,10) takes (20,10) to (10,0), then to (0,10), then to (10,20).
      if (v.size() == 3) t = Matrix::Translate(v[1], v[2]) * t * Matrix::Translate(-v[1], -v[2]);
    } else if (name == "skewX" && v.size() == 1) {
      t = {1, 0, std::tan(rad(v[0])), 1, 0, 0};
    } else if (name == "skewY" && v.size() == 1) {
      t = {1, std::tan(rad(v[0])), 0, 1, 0, 0};
    } else {
      return false;
    }
    // Multiplying on the right makes the last item written the first applied: "translate(10,0)
    // scale(2)" takes x = 3 to 6 and then to 16. The other order would give 26.
    m = m * t;
    i = close + 1;
  }
  out = m;
  return true;
}

// ---------------------------------------------------------------- colours

const std::map<std::string, COLORREF>& NamedColors() {
  // Built once, on the first call, and shared from then on. The keys are in lower case because
  // ParseColor lowers its text before looking here.
  static const std::map<std::string, COLORREF> m = [] {
    struct N {
      const char* n;
      uint32_t rgb;
    } t[] = {
        {"aliceblue", 0xF0F8FF}, {"antiquewhite", 0xFAEBD7}, {"aqua", 0x00FFFF}, {"aquamarine", 0x7FFFD4},
        {"azure", 0xF0FFFF}, {"beige", 0xF5F5DC}, {"bisque", 0xFFE4C4}, {"black", 0x000000},
        {"blanchedalmond", 0xFFEBCD}, {"blue", 0x0000FF}, {"blueviolet", 0x8A2BE2}, {"brown", 0xA52A2A},
        {"burlywood", 0xDEB887}, {"cadetblue", 0x5F9EA0}, {"chartreuse", 0x7FFF00}, {"chocolate", 0xD2691E},
        {"coral", 0xFF7F50}, {"cornflowerblue", 0x6495ED}, {"cornsilk", 0xFFF8DC}, {"crimson", 0xDC143C},
        {"cyan", 0x00FFFF}, {"darkblue", 0x00008B}, {"darkcyan", 0x008B8B}, {"darkgoldenrod", 0xB8860B},
        {"darkgray", 0xA9A9A9}, {"darkgreen", 0x006400}, {"darkgrey", 0xA9A9A9}, {"darkkhaki", 0xBDB76B},
        {"darkmagenta", 0x8B008B}, {"darkolivegreen", 0x556B2F}, {"darkorange", 0xFF8C00},
        {"darkorchid", 0x9932CC}, {"darkred", 0x8B0000}, {"darksalmon", 0xE9967A}, {"darkseagreen", 0x8FBC8F},
        {"darkslateblue", 0x483D8B}, {"darkslategray", 0x2F4F4F}, {"darkslategrey", 0x2F4F4F},
        {"darkturquoise", 0x00CED1}, {"darkviolet", 0x9400D3}, {"deeppink", 0xFF1493},
        {"deepskyblue", 0x00BFFF}, {"dimgray", 0x696969}, {"dimgrey", 0x696969}, {"dodgerblue", 0x1E90FF},
        {"firebrick", 0xB22222}, {"floralwhite", 0xFFFAF0}, {"forestgreen", 0x228B22}, {"fuchsia", 0xFF00FF},
        {"gainsboro", 0xDCDCDC}, {"ghostwhite", 0xF8F8FF}, {"gold", 0xFFD700}, {"goldenrod", 0xDAA520},
        {"gray", 0x808080}, {"grey", 0x808080}, {"green", 0x008000}, {"greenyellow", 0xADFF2F},
        {"honeydew", 0xF0FFF0}, {"hotpink", 0xFF69B4}, {"indianred", 0xCD5C5C}, {"indigo", 0x4B0082},
        {"ivory", 0xFFFFF0}, {"khaki", 0xF0E68C}, {"lavender", 0xE6E6FA}, {"lavenderblush", 0xFFF0F5},
        {"lawngreen", 0x7CFC00}, {"lemonchiffon", 0xFFFACD}, {"lightblue", 0xADD8E6}, {"lightcoral", 0xF08080},
        {"lightcyan", 0xE0FFFF}, {"lightgoldenrodyellow", 0xFAFAD2}, {"lightgray", 0xD3D3D3},
        {"lightgreen", 0x90EE90}, {"lightgrey", 0xD3D3D3}, {"lightpink", 0xFFB6C1}, {"lightsalmon", 0xFFA07A},
        {"lightseagreen", 0x20B2AA}, {"lightskyblue", 0x87CEFA}, {"lightslategray", 0x778899},
        {"lightslategrey", 0x778899}, {"lightsteelblue", 0xB0C4DE}, {"lightyellow", 0xFFFFE0},
        {"lime", 0x00FF00}, {"limegreen", 0x32CD32}, {"linen", 0xFAF0E6}, {"magenta", 0xFF00FF},
        {"maroon", 0x800000}, {"mediumaquamarine", 0x66CDAA}, {"mediumblue", 0x0000CD},
        {"mediumorchid", 0xBA55D3}, {"mediumpurple", 0x9370DB}, {"mediumseagreen", 0x3CB371},
        {"mediumslateblue", 0x7B68EE}, {"mediumspringgreen", 0x00FA9A}, {"mediumturquoise", 0x48D1CC},
        {"mediumvioletred", 0xC71585}, {"midnightblue", 0x191970}, {"mintcream", 0xF5FFFA},
        {"mistyrose", 0xFFE4E1}, {"moccasin", 0xFFE4B5}, {"navajowhite", 0xFFDEAD}, {"navy", 0x000080},
        {"oldlace", 0xFDF5E6}, {"olive", 0x808000}, {"olivedrab", 0x6B8E23}, {"orange", 0xFFA500},
        {"orangered", 0xFF4500}, {"orchid", 0xDA70D6}, {"palegoldenrod", 0xEEE8AA}, {"palegreen", 0x98FB98},
        {"paleturquoise", 0xAFEEEE}, {"palevioletred", 0xDB7093}, {"papayawhip", 0xFFEFD5},
        {"peachpuff", 0xFFDAB9}, {"peru", 0xCD853F}, {"pink", 0xFFC0CB}, {"plum", 0xDDA0DD},
        {"powderblue", 0xB0E0E6}, {"purple", 0x800080}, {"red", 0xFF0000}, {"rosybrown", 0xBC8F8F},
        {"royalblue", 0x4169E1}, {"saddlebrown", 0x8B4513}, {"salmon", 0xFA8072}, {"sandybrown", 0xF4A460},
        {"seagreen", 0x2E8B57}, {"seashell", 0xFFF5EE}, {"sienna", 0xA0522D}, {"silver", 0xC0C0C0},
        {"skyblue", 0x87CEEB}, {"slateblue", 0x6A5ACD}, {"slategray", 0x708090}, {"slategrey", 0x708090},
        {"snow", 0xFFFAFA}, {"springgreen", 0x00FF7F}, {"steelblue", 0x4682B4}, {"tan", 0xD2B48C},
        {"teal", 0x008080}, {"thistle", 0xD8BFD8}, {"tomato", 0xFF6347}, {"turquoise", 0x40E0D0},
        {"violet", 0xEE82EE}, {"wheat", 0xF5DEB3}, {"white", 0xFFFFFF}, {"whitesmoke", 0xF5F5F5},
        {"yellow", 0xFFFF00}, {"yellowgreen", 0x9ACD32},
    };
    std::map<std::string, COLORREF> r;
    // The table holds 0xRRGGBB as CSS writes it; the three bytes are taken apart and passed to RGB
    // so that the order inside a COLORREF is its affair and not the table's.
    for (const N& n : t)
      r[n.n] = win16::RGB(static_cast<uint8_t>(n.rgb >> 16), static_cast<uint8_t>(n.rgb >> 8),
                          static_cast<uint8_t>(n.rgb));
    return r;
  }();
  return m;
}

// A CSS colour; alpha (rgba) multiplies opacity.
bool ParseColor(const std::string& text, COLORREF& out, double& alpha) {
  // Takes #rgb, #rrggbb, rgb(), rgba() and the names, in upper or lower case. alpha is set to 1
  // even if the text is refused, while out is written only on success, so a caller may keep its
  // former colour.
  std::string s = Lower(Trim(text));
  alpha = 1;
  if (s.empty()) return false;
  if (s[0] == '#') {
    std::string h = s.substr(1);
    if (!std::all_of(h.begin(), h.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      return false;
    unsigned v = 0;
    if (h.size() == 3) {
      // In the short form each digit stands for a pair: #f80 is read as ff, 88, 00. Multiplying by
      // 256 moves the earlier channels up one byte.
      for (char c : h) v = v * 256 + std::stoul(std::string(2, c), nullptr, 16);
    } else if (h.size() == 6) {
      v = static_cast<unsigned>(std::stoul(h, nullptr, 16));
    } else {
      return false;
    }
    out = win16::RGB(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
    return true;
  }
  if (s.rfind("rgb(", 0) == 0 || s.rfind("rgba(", 0) == 0) {
    size_t open = s.find('('), close = s.find(')');
    if (close == std::string::npos) return false;
    std::string body = s.substr(open + 1, close - open - 1);
    std::vector<std::string> parts;
    std::string cur;
    for (char c : body) {
      if (c == ',' || c == '/') {
        parts.push_back(Trim(cur));
        cur.clear();
      } else {
        cur += c;
      }
    }
    parts.push_back(Trim(cur));
    // No comma or slash was found, so the one part is split again at its spaces: "255 0 0" becomes
    // three parts.
    if (parts.size() == 1) {  // space separated
      std::istringstream is(parts[0]);
      parts.clear();
      for (std::string p; is >> p;) parts.push_back(p);
    }
    if (parts.size() < 3 || parts.size() > 4) return false;
    int c[3];
    for (int i = 0; i < 3; ++i) {
      Scanner sc(parts[i]);
      double v;
      if (!sc.Number(v)) return false;
      if (Trim(sc.Rest()) == "%") v = v * 255 / 100;
      // Clamped before rounding, so 300 becomes 255 and -5 becomes 0 instead of wrapping in the
      // cast to a byte. A percentage is brought to the same scale first: 50% is 127.5, which
      // rounds to 128.
      c[i] = static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0)));
    }
    if (parts.size() == 4) {
      Scanner sc(parts[3]);
      double a;
      if (!sc.Number(a)) return false;
      if (Trim(sc.Rest()) == "%") a /= 100;
      alpha = std::clamp(a, 0.0, 1.0);
    }
    out = win16::RGB(static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2]));
    return true;
  }
  auto it = NamedColors().find(s);
  if (it == NamedColors().end()) return false;
  out = it->second;
  return true;
}

// A colour seen through an opacity, on the white of the material.
COLORREF OnWhite(COLORREF c, double a) {
  // The opacity is mixed into the colour here, so items carry solid colours and what lies beneath
  // does not show through. Black at 0.5 gives 255 * 0.5 = 127.5, rounded to 128 in all three
  // channels.
  if (a >= 1) return c;
  a = std::clamp(a, 0.0, 1.0);
  auto mix = [a](uint8_t v) { return static_cast<uint8_t>(std::lround(v * a + 255 * (1 - a))); };
  return win16::RGB(mix(win16::GetRValue(c)), mix(win16::GetGValue(c)), mix(win16::GetBValue(c)));
}

// ---------------------------------------------------------------- style

struct Paint {
  // Current is kept as such and looked up in Style::color only when an item is made, so an
  // inherited currentColor follows the color of the element that is drawn, not of the one that set
  // it.
  enum Kind { None, Color, Current } kind = None;
  COLORREF color = 0;
  double alpha = 1;
};

// The computed properties of one element, in user units. The defaults are what the root inherits:
// filled in black, no stroke, a stroke width of 1. Children start from a copy, so a property that
// is absent or unreadable keeps its parent's value.
struct Style {
  Paint fill{Paint::Color, 0, 1};
  Paint stroke;
  COLORREF color = 0;  // currentColor
  FillRule fillRule = FillRule::Winding;
  double fillOpacity = 1, strokeOpacity = 1;
  double strokeWidth = 1;
  LineJoin join = LineJoin::Miter;
  LineCap cap = LineCap::Butt;
  double miterLimit = 4;
  std::vector<double> dashes;
  double dashOffset = 0;
  bool visible = true;
  std::string fontFamily = "sans-serif";
  double fontSize = 16;
  int fontWeight = 400;
  bool italic = false;
  TextRun::Anchor anchor = TextRun::Anchor::Start;
  // Not inherited: the product of the group opacities down to here.
  double opacity = 1;
};

// ---------------------------------------------------------------- path data

class PathBuilder {
 public:
  PathBuilder(Path& p, size_t limit) : path_(p), limit_(limit) {}
  // Starts a subpath and remembers its start, to which Close returns. Moves are not counted
  // against the limit; lines and curves are.
  void Move(PointD p) {
    path_.subpaths.push_back({p, {}, false});
    cur_ = start_ = p;
  }
  // False means that the segment limit was hit and nothing was added. Callers that do not look at
  // the answer must make sure beforehand that their segments fit.
  bool Line(PointD p) {
    Ensure();
    if (!Count()) return false;
    path_.subpaths.back().segments.push_back({false, {}, {}, p});
    cur_ = p;
    return true;
  }
  bool Cubic(PointD c1, PointD c2, PointD p) {
    Ensure();
    if (!Count()) return false;
    path_.subpaths.back().segments.push_back({true, c1, c2, p});
    cur_ = p;
    return true;
  }
  // The current point goes back to the start of the subpath, which is where SVG lets the next
  // command begin. Closing before anything was drawn does nothing.
  void Close() {
    if (path_.subpaths.empty()) return;
    path_.subpaths.back().closed = true;
    cur_ = start_;
  }
  bool Arc(double rx, double ry, double angle, bool large, bool sweep, PointD p);
  PointD current() const { return cur_; }
  bool overflow() const { return overflow_; }

 private:
  // A segment needs an open subpath. After a close without a moveto a new one begins at the
  // current point: in "M0 0H10V10zL5 5" the last line runs from (0,0) in a subpath of its own.
  void Ensure() {
    if (path_.subpaths.empty() || (path_.subpaths.back().closed)) Move(cur_);
  }
  // Exactly limit_ segments pass; the next one sets overflow_, which stays set. That is how a path
  // that is too long is told from one with bad numbers, as both make the drawing calls answer
  // false.
  bool Count() {
    if (++count_ > limit_) {
      overflow_ = true;
      return false;
    }
    return true;
  }
  Path& path_;
  PointD cur_, start_;
  size_t limit_, count_ = 0;
  bool overflow_ = false;
};

// Endpoint arc to cubics, pieces of at most 90 degrees.
bool PathBuilder::Arc(double rx, double ry, double angle, bool large, bool sweep, PointD p) {
  PointD p0 = cur_;
  // An arc to the point it starts from draws nothing, and the centre would not be defined. One
  // with a zero radius is a straight line; without this test the divisions below would be by zero.
  if (p0.x == p.x && p0.y == p.y) return true;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0 || ry == 0) return Line(p);
  double phi = angle * M_PI / 180, cs = std::cos(phi), sn = std::sin(phi);
  // Half the chord, turned into the ellipse's own axes. In that frame the centre lies on the
  // chord's perpendicular after scaling by the radii, and the two ends are (x1,y1) and (-x1,-y1).
  double dx = (p0.x - p.x) / 2, dy = (p0.y - p.y) / 2;
  double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
  // Above 1 the ellipse is too small to reach both ends, and the radii grow together by its root.
  // From (0,0) to (10,0) with radius 1, x1 is -5 and lambda 25, so the radius becomes 5 and the
  // arc a half circle.
  double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  if (lambda > 1) {
    double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // For radii that were just enlarged the numerator is zero in theory and may come out slightly
  // negative; max keeps the root real. The centre is then the middle of the chord.
  double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  // Two ellipses pass through both ends. The two flags together pick one of the two centres, and
  // this sign is that choice.
  if (large == sweep) k = -k;
  double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
  double cx = cs * cx1 - sn * cy1 + (p0.x + p.x) / 2, cy = sn * cx1 + cs * cy1 + (p0.y + p.y) / 2;
  // The signed angle from the first vector to the second, between -pi and pi. It cannot tell the
  // short way round from the long one, so a whole turn is added or taken off below until the sign
  // agrees with sweep.
  auto ang = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  double t1 = ang(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double dt = ang((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  if (!sweep && dt > 0) dt -= 2 * M_PI;
  if (sweep && dt < 0) dt += 2 * M_PI;
  // A quarter turn at most per cubic: a half circle gives 2. The small subtraction keeps an angle
  // that rounding made a hair larger than a quarter turn from costing another piece.
  int n = static_cast<int>(std::ceil(std::fabs(dt) / (M_PI / 2) - 1e-9));
  n = std::max(n, 1);
  // The distance of the control points along the tangent, as a part of the derivative: for a
  // quarter turn 4/3 * tan(22.5 degrees), about 0.5523. step is negative for an arc against the
  // sweep, and kappa with it, which keeps the control points on the right side.
  double step = dt / n, kappa = 4.0 / 3 * std::tan(step / 4);
  auto at = [&](double t) {
    double x = rx * std::cos(t), y = ry * std::sin(t);
    return PointD{cs * x - sn * y + cx, sn * x + cs * y + cy};
  };
  auto deriv = [&](double t) {
    double x = -rx * std::sin(t), y = ry * std::cos(t);
    return PointD{cs * x - sn * y, sn * x + cs * y};
  };
  for (int i = 0; i < n; ++i) {
    double a = t1 + step * i, b = a + step;
    // The last piece ends on the very point that was asked for, not on the computed one, so
    // rounding leaves no gap before the next segment and does not build up over relative commands.
    PointD pa = at(a), pb = i == n - 1 ? p : at(b);
    if (!Cubic(pa + deriv(a) * kappa, pb - deriv(b) * kappa, pb)) return false;
  }
  return true;
}

// Reads path data; stops at the first error, keeping what came before, as
// SVG asks. Answers false with a reason for the warning.
bool ParsePathData(std::string_view d, PathBuilder& b, std::string& why) {
  Scanner sc(d);
  char cmd = 0;
  PointD lastCtrl;
  char lastCmd = 0;
  bool first = true;
  while (!sc.AtEnd()) {
    char c = sc.Peek();
    if (std::isalpha(static_cast<unsigned char>(c))) {
      cmd = c;
      sc.Advance();
    } else if (cmd == 0) {
      why = "path data does not start with a command";
      return false;
    } else if (cmd == 'z' || cmd == 'Z') {
      why = "numbers after a close command";
      return false;
    }
    if (first && cmd != 'M' && cmd != 'm') {
      why = "path data does not start with a moveto";
      return false;
    }
    first = false;
    // A lower-case command counts from the current point. cur is taken once per round, before
    // anything is drawn, so the three pairs of a "c" are all measured from where the curve starts,
    // not from one another.
    bool rel = std::islower(static_cast<unsigned char>(cmd));
    PointD cur = b.current();
    auto pt = [&](PointD& p) {
      double x, y;
      sc.SkipSeparator();
      if (!sc.Number(x)) return false;
      sc.SkipSeparator();
      if (!sc.Number(y)) return false;
      p = rel ? PointD{cur.x + x, cur.y + y} : PointD{x, y};
      return true;
    };
    auto num = [&](double& v) {
      sc.SkipSeparator();
      return sc.Number(v);
    };
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
    bool ok = true;
    PointD p, c1, c2;
    switch (up) {
      case 'M':
        if (!(ok = pt(p))) break;
        b.Move(p);
        // cmd outlives the round, which is what lets numbers follow without a new letter: "M0 0 10
        // 0 10 10" is a move and two lines. A repeated move would otherwise start a subpath per
        // pair.
        cmd = rel ? 'l' : 'L';  // further pairs are lines
        break;
      case 'L':
        if ((ok = pt(p))) ok = b.Line(p);
        break;
      case 'H': {
        double x;
        if ((ok = num(x))) ok = b.Line({rel ? cur.x + x : x, cur.y});
        break;
      }
      case 'V': {
        double y;
        if ((ok = num(y))) ok = b.Line({cur.x, rel ? cur.y + y : y});
        break;
      }
      case 'C':
        if ((ok = pt(c1) && pt(c2) && pt(p))) ok = b.Cubic(c1, c2, p), lastCtrl = c2;
        break;
      case 'S':
        // The control point mirrored in the current point, so that the joint is smooth: at (10,0)
        // after a control point of (8,4) it is (12,-4). If the command before was no cubic there
        // is nothing to mirror, and the current point serves.
        c1 = (lastCmd == 'C' || lastCmd == 'S') ? cur * 2 - lastCtrl : cur;
        if ((ok = pt(c2) && pt(p))) ok = b.Cubic(c1, c2, p), lastCtrl = c2;
        break;
      case 'Q':
        // A quadratic curve as a cubic: both control points lie two thirds of the way from an end
        // to the one control point. From (0,0) by (3,3) to (6,0) they are (2,2) and (4,2).
        // lastCtrl keeps the quadratic's own point, which a following T mirrors.
        if ((ok = pt(c1) && pt(p))) ok = b.Cubic(cur + (c1 - cur) * (2.0 / 3), p + (c1 - p) * (2.0 / 3), p), lastCtrl = c1;
        break;
      case 'T':
        // Only a quadratic before it gives a point to mirror; lastCtrl may hold a cubic's point,
        // which must not be used here. A T after anything else is thus a straight line.
        c1 = (lastCmd == 'Q' || lastCmd == 'T') ? cur * 2 - lastCtrl : cur;
        if ((ok = pt(p))) ok = b.Cubic(cur + (c1 - cur) * (2.0 / 3), p + (c1 - p) * (2.0 / 3), p), lastCtrl = c1;
        break;
      case 'A': {
        double rx, ry, a;
        bool large, sweep;
        // The reads run in the order of the arguments and stop at the first that fails, so flags
        // are read as single characters between the numbers. Nothing is drawn for an incomplete
        // arc.
        if (!(ok = num(rx) && num(ry) && num(a) && sc.Flag(large) && sc.Flag(sweep) && pt(p))) {
          if (sc.AtEnd()) why = "path data ends inside an arc";
          break;
        }
        ok = b.Arc(rx, ry, a, large, sweep, p);
        break;
      }
      case 'Z':
        b.Close();
        break;
      default:
        why = std::string("unknown path command '") + cmd + "'";
        return false;
    }
    if (!ok) {
      // The limit was hit, not a syntax error. The caller has to ask overflow() before it uses the
      // reason, which may be empty here.
      if (b.overflow()) return false;
      if (why.empty()) why = std::string("bad numbers after path command '") + cmd + "'";
      return false;
    }
    // The letter as it was at the start of the round, in upper case, so S and T look at the kind
    // of curve drawn last and not at whether it was relative.
    lastCmd = up;
    sc.SkipSeparator();
  }
  return true;
}

// ---------------------------------------------------------------- reader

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
  // Room for the largest result, so the loop can write by index: four characters give three bytes,
  // and up to three characters left over give at most two more. It is cut to the true length at
  // the end.
  out.resize(s.size() / 4 * 3 + 3);
  size_t n = 0;
  uint32_t acc = 0;
  int bits = 0;
  ok = true;
  for (char c : s) {
    unsigned v = kValue[static_cast<unsigned char>(c)];
    // The decoder stops at the first '=' and drops leftover bits, and it passes over white space,
    // since long data is often broken into lines. Another character sets ok to false and returns
    // what was decoded so far.
    if (v >= 64) {
      if (v == 64) break;
      if (v == 65) continue;
      ok = false;
      out.resize(n);
      return out;
    }
    // Six bits enter at the bottom and a byte leaves from the top as soon as eight are waiting.
    // For "TW" twelve bits are in, the first eight are written as 'M' and four stay. Older bits
    // further up are masked off.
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
    // A percent sign without two hex digits behind it is kept as it stands. The text is gone
    // through once, so "%2541" becomes "%41" and not "A".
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

// Declarations of the style attribute, by lower-case property name.
using Css = std::map<std::string, std::string, std::less<>>;

// The properties a style is computed from, presentation attributes of the
// same names.
constexpr std::array<std::string_view, 27> kProperties = {"display", "visibility", "color", "fill", "stroke", "fill-opacity", "stroke-opacity", "opacity", "fill-rule", "font-size", "stroke-width", "stroke-linejoin", "stroke-linecap", "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset", "font-family", "font-weight", "font-style", "text-anchor", "filter", "mask", "clip-path", "marker-start", "marker-mid", "marker-end", "marker"};

// The index of a property in the table, found while compiling, so the lookups in ComputeStyle are
// plain array accesses and a misspelt name does not build.
consteval size_t Property(std::string_view name) {
  for (size_t i = 0; i < kProperties.size(); ++i)
    if (kProperties[i] == name) return i;
  throw "not a property";  // at compile time: a name missing from the table
}

// The presentation attributes of an element, read in one pass over them (the
// first of a name counts, as a lookup by name finds it).
struct Presentation {
  // One pointer per entry of kProperties, null where the element lacks the attribute. They point
  // into the XML document and are good only while it lives and is not changed.
  std::array<const char*, kProperties.size()> value{};
  explicit Presentation(pugi::xml_node n) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      std::string_view name = a.name();
      for (size_t i = 0; i < kProperties.size(); ++i)
        if (kProperties[i].size() == name.size() && kProperties[i] == name) {
          if (!value[i]) value[i] = a.value();
          break;
        }
    }
  }
};

// The state of one import: Read moves the drawing out at the end, so a Reader serves a single
// document. The node handles and the element keys in its maps belong to the pugixml document,
// which must outlive it.
class Reader {
 public:
  Reader(const std::string& baseDir, const SvgOptions& o) : baseDir_(baseDir), opt_(o) {}
  Drawing Read(pugi::xml_node root);

 private:
  // The key decides what counts as the same complaint: with "gradient" the drawing gets one
  // warning however many gradients it has, with "color:" and the value one per distinct colour.
  // The text is that of the first case.
  void Warn(const std::string& key, const std::string& text) {
    if (ahead_) return;  // said when the element is read in its turn
    if (warned_.insert(key).second) drawing_.warnings.push_back(text);
  }
  // How messages point at an element: its tag and, if there is one, its id, as in <rect id="lid">.
  static std::string Name(pugi::xml_node n) {
    std::string s = std::string("<") + n.name();
    if (const char* id = n.attribute("id").value(); *id) s += std::string(" id=\"") + id + "\"";
    return s + ">";
  }
  void Element(pugi::xml_node n, const Style& parent, const Matrix& ctm, int depth);
  void Children(pugi::xml_node n, const Style& s, const Matrix& ctm, int depth) {
    // Each level costs stack: a document nested absurdly deep is refused.
    if (++nesting_ > kMaxNesting)
      throw Fail{"elements are nested more than " + std::to_string(kMaxNesting) + " deep"};
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) Element(c, s, ctm, depth);
    --nesting_;
  }
  static constexpr int kMaxNesting = 500;
  // Raised on the way into Children and lowered on the way out. A throw skips the lowering, which
  // does no harm because the import ends with it.
  int nesting_ = 0;
  bool ComputeStyle(pugi::xml_node n, const Style& parent, Style& s, Css& css);
  bool ParsePaint(pugi::xml_node n, const std::string& v, Paint& p, const char* prop);
  void EmitShape(pugi::xml_node n, Path&& userPath, const Style& s, const Matrix& ctm);
  void Text(pugi::xml_node n, const Style& s, const Matrix& ctm);
  void Image(pugi::xml_node n, const Style& s, const Matrix& ctm);
  // Pictures ahead: before the drawing is read in order, the pictures among
  // the root's descendants through groups are read, placed and decoded, so
  // that their dots (pictureRead) start before the rest of the drawing has
  // been read; a picture is the slowest item to make ready. The pass says
  // nothing and throws nothing: what goes wrong in it is found again, and
  // said, when the element is read in its turn, which takes the picture up.
  void PicturesAhead(pugi::xml_node n, const Style& parent, const Matrix& ctm, int depth);
  bool ahead_ = false;
  std::map<const void*, ImagePlacement> readAhead_;  // by element
  std::map<const void*, std::string> failedAhead_;   // by element: why it cannot be read
  void Use(pugi::xml_node n, const Style& s, const Matrix& ctm, int depth);
  void NestedSvg(pugi::xml_node n, const Style& s, const Matrix& ctm, int depth, double w, double h);
  // A missing attribute gives dflt, an unreadable one gives 0 with a warning. The two differ where
  // it matters: a picture without a width takes its own size, while one with width="abc" has no
  // width and is not drawn.
  double Len(pugi::xml_node n, const char* name, double percentOf, double dflt, const Style& s) {
    const char* v = n.attribute(name).value();
    double out;
    if (!*v) return dflt;
    if (!Length(v, out, percentOf, s.fontSize)) {
      Warn(std::string("len:") + name, "bad length " + std::string(name) + "=\"" + v + "\" in " + Name(n) + "; 0 used");
      return 0;
    }
    return out;
  }
  // An empty node when no element has the id; it tests as false, and its name is an empty string,
  // so callers can go on with it.
  pugi::xml_node FindId(const std::string& id) {
    auto it = ids_.find(id);
    return it == ids_.end() ? pugi::xml_node() : it->second;
  }
  // Runs before anything is drawn, so a reference may point to an element further on. It keeps its
  // own list instead of calling itself, because the limit on nesting is enforced later, in
  // Children.
  void IndexIds(pugi::xml_node root) {
    std::vector<pugi::xml_node> todo{root};
    while (!todo.empty()) {
      pugi::xml_node n = todo.back();
      todo.pop_back();
      if (n.type() != pugi::node_element) continue;
      if (const char* id = n.attribute("id").value(); *id) ids_.emplace(id, n);
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) todo.push_back(c);
    }
  }

  std::string baseDir_;
  SvgOptions opt_;
  Drawing drawing_;
  std::set<std::string> warned_;
  std::map<std::string, pugi::xml_node> ids_;
  // The elements being drawn by way of a use just now, outermost first. Use looks here for its
  // target before it goes in, which is what ends a chain of references that leads back to itself.
  std::vector<pugi::xml_node> useStack_;
  // Segments of the whole document so far, across elements and across repeated uses, as against
  // the limit for a single path that PathBuilder keeps.
  size_t segments_ = 0;
  double vpW_ = 0, vpH_ = 0;  // viewport for percentages, user units
};

// Answers false where p should stay as inherited: for an empty value, "inherit" and an unknown
// colour. True means that p was set, possibly to no paint at all. References to gradients and
// patterns end up as a plain colour or as nothing.
bool Reader::ParsePaint(pugi::xml_node n, const std::string& raw, Paint& p, const char* prop) {
  std::string v = Trim(raw);
  if (v.empty() || v == "inherit") return false;
  if (v == "none") {
    p = {Paint::None};
    return true;
  }
  if (v == "currentColor") {
    p = {Paint::Current};
    return true;
  }
  if (v.rfind("url(", 0) == 0) {
    size_t close = v.find(')');
    std::string ref = close == std::string::npos ? "" : Trim(v.substr(4, close - 4));
    if (!ref.empty() && (ref.front() == '"' || ref.front() == '\'')) ref = ref.substr(1, ref.size() - 2);
    std::string fallback = close == std::string::npos ? "" : Trim(v.substr(close + 1));
    pugi::xml_node target = ref.size() > 1 && ref[0] == '#' ? FindId(ref.substr(1)) : pugi::xml_node();
    std::string kind = target ? target.name() : "";
    COLORREF c;
    double a;
    if (kind == "linearGradient" || kind == "radialGradient") {
      // Follow the gradient's href for stops it inherits.
      pugi::xml_node g = target;
      // The hop limit ends a ring of gradients that refer to each other. A gradient without a stop
      // along the chain is painted black.
      for (int hops = 0; g && !g.child("stop") && hops < 8; ++hops) {
        std::string h = g.attribute("xlink:href").value();
        if (h.empty()) h = g.attribute("href").value();
        g = h.size() > 1 && h[0] == '#' ? FindId(h.substr(1)) : pugi::xml_node();
      }
      pugi::xml_node stop = g ? g.child("stop") : pugi::xml_node();
      std::string sc = stop ? stop.attribute("stop-color").value() : "";
      std::string st = stop ? stop.attribute("style").value() : "";
      // The stop's style attribute wins over its stop-color attribute, as it does for elements.
      // Eleven is the length of "stop-color:", and the value runs up to the next semicolon.
      if (size_t k = st.find("stop-color:"); k != std::string::npos) {
        sc = st.substr(k + 11);
        sc = sc.substr(0, sc.find(';'));
      }
      if (sc.empty()) sc = "black";
      Warn("gradient", "gradients are not supported (" + Name(target) + ", used by " + Name(n) +
                           "); painted in the colour of their first stop");
      if (ParseColor(sc, c, a)) {
        p = {Paint::Color, c, a};
        return true;
      }
    } else {
      Warn("paint:" + kind, (kind.empty() ? "paint " + v : "<" + kind + "> paint") + " in " + Name(n) +
                                " is not supported; " +
                                (fallback.empty() ? std::string("nothing is painted") : "its fallback is used"));
    }
    // Reached for other kinds of paint, for a missing target and for a gradient whose first stop
    // has no readable colour. The fallback is what stands after the bracket, as in "url(#p) red";
    // without one nothing is painted.
    if (!fallback.empty() && ParseColor(fallback, c, a)) {
      p = {Paint::Color, c, a};
      return true;
    }
    p = {Paint::None};
    return true;
  }
  COLORREF c;
  double a;
  if (!ParseColor(v, c, a)) {
    Warn(std::string("color:") + v, "unknown colour \"" + v + "\" for " + prop + " in " + Name(n) + "; ignored");
    return false;
  }
  p = {Paint::Color, c, a};
  return true;
}

// Computes s from the parent's style and the element's own declarations. False means
// display="none": the caller then drops the element with its whole subtree. The order within
// matters, since lengths given in em need the font size first.
bool Reader::ComputeStyle(pugi::xml_node n, const Style& parent, Style& s, Css& css) {
  s = parent;
  s.opacity = parent.opacity;
  // The style attribute overrides presentation attributes.
  std::string style = n.attribute("style").value();
  size_t i = 0;
  while (i < style.size()) {
    // Splits at semicolons, the last of which may be missing, and then at the first colon. A piece
    // without a colon is passed over, and of two declarations of one property the later counts.
    size_t semi = style.find(';', i);
    if (semi == std::string::npos) semi = style.size();
    std::string decl = style.substr(i, semi - i);
    size_t colon = decl.find(':');
    if (colon != std::string::npos) {
      std::string k = Lower(Trim(decl.substr(0, colon))), v = Trim(decl.substr(colon + 1));
      // There are no style sheets to outrank, so the mark changes nothing and is cut off; left in,
      // it would spoil the value for the parsers below.
      if (size_t imp = v.find("!important"); imp != std::string::npos) v = Trim(v.substr(0, imp));
      css[k] = v;
    }
    i = semi + 1;
  }
  const Presentation pres(n);
  // The style attribute's declaration of property i, else the attribute.
  auto prop = [&](size_t i) -> std::string_view {
    if (!css.empty())
      if (auto it = css.find(kProperties[i]); it != css.end()) return it->second;
    return pres.value[i] ? pres.value[i] : "";
  };
  std::string v;
  if (!(v = Trim(prop(Property("display")))).empty() && v == "none") return false;
  // A hidden element is still walked, unlike one with display="none", because a child may set
  // itself visible again. EmitShape, Text and Image test the flag as they come to make an item.
  if (!(v = Trim(prop(Property("visibility")))).empty() && v != "inherit") s.visible = v == "visible";
  if (!(v = prop(Property("color"))).empty()) {
    double a;
    COLORREF c;
    if (ParseColor(v, c, a)) s.color = c;
  }
  if (!(v = prop(Property("fill"))).empty()) ParsePaint(n, v, s.fill, "fill");
  if (!(v = prop(Property("stroke"))).empty()) ParsePaint(n, v, s.stroke, "stroke");
  // Leaves out as it was if the value is missing or no number. A percentage is divided by 100, and
  // the result is held between 0 and 1, so "50%" gives 0.5 and "1.7" gives 1.
  auto opacity = [&](size_t k, double& out) {
    std::string t = Trim(prop(k));
    if (t.empty() || t == "inherit") return;
    Scanner sc(t);
    double d;
    if (sc.Number(d)) out = std::clamp(Trim(sc.Rest()) == "%" ? d / 100 : d, 0.0, 1.0);
  };
  opacity(Property("fill-opacity"), s.fillOpacity);
  opacity(Property("stroke-opacity"), s.strokeOpacity);
  double own = 1;
  opacity(Property("opacity"), own);
  // Opacity is not inherited but builds up: a group at 0.5 holding a shape at 0.5 gives 0.25. It
  // is applied to the items one by one, not to the group as a whole.
  s.opacity = parent.opacity * own;
  if (!(v = Trim(prop(Property("fill-rule")))).empty()) {
    if (v == "evenodd") s.fillRule = FillRule::Alternate;
    else if (v == "nonzero") s.fillRule = FillRule::Winding;
  }
  // Both em and % refer to the parent's size here: under 16, "2em" is 32 and "150%" is 24. It has
  // to come before the stroke properties, whose em is the element's own font size.
  if (!(v = prop(Property("font-size"))).empty()) {
    double fs;
    std::string t = Trim(v);
    if (Length(t, fs, parent.fontSize, parent.fontSize) && fs > 0) s.fontSize = fs;
  }
  if (!(v = Trim(prop(Property("stroke-width")))).empty() && v != "inherit") {
    double w;
    // Lengths that are neither across nor down take their percentage of this mean of the
    // viewport's sides: for 300 x 400 it is about 353.6, so a width of 10% is about 35.4.
    double diag = std::sqrt((vpW_ * vpW_ + vpH_ * vpH_) / 2);
    if (Length(v, w, diag, s.fontSize) && w >= 0) s.strokeWidth = w;
  }
  if (!(v = Trim(prop(Property("stroke-linejoin")))).empty()) {
    if (v == "miter" || v == "miter-clip" || v == "arcs") s.join = LineJoin::Miter;
    else if (v == "round") s.join = LineJoin::Round;
    else if (v == "bevel") s.join = LineJoin::Bevel;
  }
  if (!(v = Trim(prop(Property("stroke-linecap")))).empty()) {
    if (v == "butt") s.cap = LineCap::Butt;
    else if (v == "round") s.cap = LineCap::Round;
    else if (v == "square") s.cap = LineCap::Square;
  }
  if (!(v = Trim(prop(Property("stroke-miterlimit")))).empty()) {
    Scanner sc(v);
    double m;
    if (sc.Number(m) && m >= 1) s.miterLimit = m;
  }
  if (!(v = Trim(prop(Property("stroke-dasharray")))).empty() && v != "inherit") {
    s.dashes.clear();
    if (v != "none") {
      std::string t = v;
      // Commas become spaces so that "5,3" and "5 3" split alike, and the pieces may carry units.
      // One bad piece discards the whole pattern.
      std::replace(t.begin(), t.end(), ',', ' ');
      std::istringstream is(t);
      bool bad = false;
      for (std::string part; is >> part;) {
        double d;
        if (!Length(part, d, std::sqrt((vpW_ * vpW_ + vpH_ * vpH_) / 2), s.fontSize) || d < 0) bad = true;
        else s.dashes.push_back(d);
      }
      double sum = 0;
      for (double d : s.dashes) sum += d;
      if (bad || sum <= 0) s.dashes.clear();  // an invalid or all-zero pattern draws solid
    }
  }
  if (!(v = Trim(prop(Property("stroke-dashoffset")))).empty()) {
    double d;
    if (Length(v, d, 0, s.fontSize)) s.dashOffset = d;
  }
  if (!(v = Trim(prop(Property("font-family")))).empty() && v != "inherit") {
    std::string f = v.substr(0, v.find(','));
    f = Trim(f);
    // A quoted family name loses its quotes. Of a list of families only the first is kept, as the
    // fallbacks are cut off above.
    if (f.size() >= 2 && (f.front() == '\'' || f.front() == '"')) f = f.substr(1, f.size() - 2);
    s.fontFamily = f;
  }
  if (!(v = Trim(prop(Property("font-weight")))).empty()) {
    if (v == "bold" || v == "bolder") s.fontWeight = 700;
    else if (v == "normal" || v == "lighter") s.fontWeight = 400;
    else if (std::isdigit(static_cast<unsigned char>(v[0]))) s.fontWeight = std::clamp(std::atoi(v.c_str()), 1, 1000);
  }
  if (!(v = Trim(prop(Property("font-style")))).empty()) s.italic = v == "italic" || v == "oblique";
  if (!(v = Trim(prop(Property("text-anchor")))).empty()) {
    if (v == "middle") s.anchor = TextRun::Anchor::Middle;
    else if (v == "end") s.anchor = TextRun::Anchor::End;
    else if (v == "start") s.anchor = TextRun::Anchor::Start;
  }
  // Leans on the order of kProperties: whatever stands from "filter" on is reported and not
  // applied. A property that gains support must be moved in front of it.
  for (size_t i = Property("filter"); i < kProperties.size(); ++i) {  // the unsupported ones, to the end
    // data() serves as a C string here, which holds because the table's entries are views of whole
    // string literals and so end in a zero.
    const char* k = kProperties[i].data();
    std::string t = Trim(prop(i));
    if (!t.empty() && t != "none")
      Warn(std::string("attr:") + k, std::string(k) + " is not supported (" + Name(n) + "); drawn without it");
  }
  return true;
}

// Turns a finished path in user units into a Shape in millimetres and takes the path over. A shape
// with neither fill nor stroke leaves no item, though its segments have been counted by then.
void Reader::EmitShape(pugi::xml_node n, Path&& user, const Style& s, const Matrix& ctm) {
  if (!s.visible || user.subpaths.empty()) return;
  // Counted for every drawing of an element, not once per element, so copies made by use add up:
  // six levels of ten uses each would be a million copies from a short document.
  segments_ += user.segmentCount();
  if (segments_ > opt_.maxDocumentSegments)
    throw Fail{"the drawing has more than " + std::to_string(opt_.maxDocumentSegments) + " path segments"};
  Shape sh;
  sh.element = Name(n);
  // Gives the colour on the material, with the property's opacity, the paint's own alpha and the
  // product of the group opacities multiplied together. False means that there is nothing to
  // paint.
  auto paint = [&](const Paint& p, double alpha, COLORREF& out) {
    if (p.kind == Paint::None) return false;
    COLORREF c = p.kind == Paint::Current ? s.color : p.color;
    out = OnWhite(c, alpha * p.alpha * s.opacity);
    return true;
  };
  sh.fill = paint(s.fill, s.fillOpacity, sh.fillColor);
  sh.stroke = paint(s.stroke, s.strokeOpacity, sh.strokeColor) && s.strokeWidth > 0;
  std::string tag = n.name();
  if (tag == "line" || tag == "polyline") {
    // Open figures are filled as SVG asks, though it rarely shows.
  }
  if (!sh.fill && !sh.stroke) return;
  sh.fillRule = s.fillRule;
  // Widths and dashes have no direction, so they are scaled by one factor even where the transform
  // stretches unevenly. A stroke of 1 under scale(2,8) becomes 4 pixels wide, about 1.06 mm.
  double k = ctm.Scale();
  sh.strokeWidth = s.strokeWidth * k * kMmPerPx;
  sh.strokeStyle.join = s.join;
  sh.strokeStyle.cap = s.cap;
  sh.strokeStyle.miterLimit = s.miterLimit;
  for (double d : s.dashes) sh.dashes.push_back(d * k * kMmPerPx);
  sh.dashOffset = s.dashOffset * k * kMmPerPx;
  // The element's transform first, then pixels to millimetres. The points are changed in place,
  // which is why the path is handed over and not used again by the caller.
  Matrix toMm = Matrix::Scaling(kMmPerPx, kMmPerPx) * ctm;
  for (SubPath& sp : user.subpaths) {
    sp.start = toMm.Apply(sp.start);
    for (Segment& seg : sp.segments) {
      seg.to = toMm.Apply(seg.to);
      if (seg.cubic) seg.c1 = toMm.Apply(seg.c1), seg.c2 = toMm.Apply(seg.c2);
    }
  }
  sh.path = std::move(user);
  drawing_.items.push_back(std::move(sh));
}

// A rectangle, circle or ellipse as path in user space.
void Ellipse(PathBuilder& b, double cx, double cy, double rx, double ry) {
  // The control distance for a quarter circle of radius 1, 4/3 * (sqrt(2) - 1), the same that Arc
  // finds for 90 degrees. Four cubics go round from the right-hand end through (cx, cy + ry).
  const double k = 0.5522847498307936;
  b.Move({cx + rx, cy});
  b.Cubic({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
  b.Cubic({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
  b.Cubic({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
  b.Cubic({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
  b.Close();
}

// Runs of spaces and tabs become one space, and line breaks vanish without counting as space.
// leadingSpace goes in and out, so the rule holds across pieces: "a " followed by " b" gives "a "
// and "b".
std::string CollapseSpace(const std::string& in, bool& leadingSpace) {
  std::string out;
  bool space = leadingSpace;
  for (char c : in) {
    if (c == '\n' || c == '\r') continue;
    if (c == '\t' || c == ' ') {
      if (!space) out.push_back(' ');
      space = true;
    } else {
      out.push_back(c);
      space = false;
    }
  }
  leadingSpace = space;
  return out;
}

void Reader::Text(pugi::xml_node n, const Style& base, const Matrix& ctm) {
  if (!ctm.AxisAligned())
    Warn("text-rotate", "rotated or skewed text is not supported (" + Name(n) + "); it is set upright");
  double x = Len(n, "x", vpW_, 0, base), y = Len(n, "y", vpH_, 0, base);
  // Starts as if a space had gone before, which drops the white space at the beginning of the
  // text.
  bool space = true;
  bool placed = true;  // the next run has a position of its own
  double shift = 0;    // dx given since the last run, user units
  Matrix toMm = Matrix::Scaling(kMmPerPx, kMmPerPx) * ctm;
  double k = toMm.Scale();
  // Goes through text and tspans in document order. The position, the pending shift and the space
  // state are shared by the whole walk and are not put back when a tspan ends, so the text after
  // it carries on from there.
  std::function<void(pugi::xml_node, const Style&)> walk = [&](pugi::xml_node e, const Style& st) {
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
        std::string t = CollapseSpace(c.value(), space);
        if (t.empty() || !st.visible) continue;
        COLORREF color;
        const Paint& p = st.fill;
        if (p.kind == Paint::None) continue;
        color = OnWhite(p.kind == Paint::Current ? st.color : p.color, st.fillOpacity * p.alpha * st.opacity);
        TextRun r;
        r.origin = toMm.Apply({x, y});
        r.text = t;
        r.family = st.fontFamily;
        r.size = st.fontSize * k;
        r.weight = st.fontWeight;
        r.italic = st.italic;
        r.anchor = st.anchor;
        r.color = color;
        // A run with no position of its own is marked as following the one before, and r.shift
        // carries the dx since then. Its origin rests on the estimated width, so the mark tells
        // the two cases apart.
        r.follows = !placed;
        r.shift = shift * k;
        placed = false;
        shift = 0;
        drawing_.items.push_back(r);
        // Without metrics here, the next run follows at an estimate of the
        // width (half an em per character).
        x += 0.5 * st.fontSize * static_cast<double>(t.size());
      } else if (c.type() == pugi::node_element) {
        std::string name = c.name();
        if (name == "tspan") {
          Style ts;
          Css css;
          if (!ComputeStyle(c, st, ts, css)) continue;
          // An x of its own puts the next run at a known place and cancels any shift still
          // waiting. Below, dx enters x in either case, but is kept as a shift only if the run
          // follows another.
          if (*c.attribute("x").value()) {
            x = Len(c, "x", vpW_, x, ts);
            placed = true;
            shift = 0;
          }
          if (*c.attribute("y").value()) y = Len(c, "y", vpH_, y, ts);
          double dx = Len(c, "dx", vpW_, 0, ts);
          x += dx;
          if (!placed) shift += dx;
          y += Len(c, "dy", vpH_, 0, ts);
          walk(c, ts);
        } else if (name != "title" && name != "desc") {
          Warn("text:" + name, "<" + name + "> inside text is not supported (" + Name(c) + ")");
        }
      }
    }
  };
  walk(n, base);
}

// The element's name without an svg: prefix; empty for another vocabulary's
// (editors' metadata).
std::string SvgTag(pugi::xml_node n) {
  std::string tag = n.name();
  if (size_t colon = tag.find(':'); colon != std::string::npos) {
    if (tag.compare(0, colon, "svg") != 0) return {};
    tag = tag.substr(colon + 1);
  }
  return tag;
}

// The element's transform after its parent's into ctm; false when its
// transform= cannot be read.
bool ElementCtm(pugi::xml_node n, const Matrix& parentCtm, Matrix& ctm) {
  ctm = parentCtm;
  if (const char* t = n.attribute("transform").value(); *t) {
    Matrix local;
    if (!ParseTransform(t, local)) return false;
    // Multiplied on the right, so the element's own transform is applied to its points before its
    // parents'.
    ctm = ctm * local;
  }
  return true;
}

// Makes an ImagePlacement and is used twice: ahead of the walk, where the result is stored by
// element, and in the walk, where it goes into the drawing. In its turn a picture that was read
// ahead skips the loading, but its place is computed again.
void Reader::Image(pugi::xml_node n, const Style& s, const Matrix& ctm) {
  if (!s.visible) return;
  std::optional<ImagePlacement> early;
  if (!ahead_) {
    // Taken out as it is used, so if the same element is drawn again through a use its picture is
    // loaded afresh, for its other place.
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
  std::string bytes;
  if (early) {
    // Read, decoded and its dots started ahead.
  } else if (href.rfind("data:", 0) == 0) {
    size_t comma = href.find(',');
    if (comma == std::string::npos) throw Fail{Name(n) + ": the data: address holds no data"};
    // Between "data:" and the comma stand the type and perhaps ";base64"; without that mark the
    // data is percent-encoded. The view points into href, which has to stay unchanged until it is
    // decoded.
    std::string meta = href.substr(5, comma - 5);
    std::string_view data(href.data() + comma + 1, href.size() - comma - 1);
    if (meta.find(";base64") != std::string::npos) {
      bool ok;
      bytes = Base64Decode(data, ok);
      if (!ok) throw Fail{Name(n) + ": the embedded picture is not valid base64"};
    } else {
      bytes = PercentDecode(data);
    }
  } else {
    // Pictures are read from beside the drawing only: a relative reference
    // inside its directory. Anything else (an absolute path, a step out with
    // "..", a network address) is refused.
    std::string ref = href.rfind("file:", 0) == 0 ? "" : PercentDecode(href);
    // The tests look at the decoded reference, the same text that is opened. A step out written as
    // "%2e%2e" is thereby seen as "..", which it would not be if href itself were tested. A
    // "file:" reference was made empty above and fails the first of them.
    std::filesystem::path rel(ref);
    bool inside = !ref.empty() && rel.is_relative() && ref.find("://") == std::string::npos;
    for (const auto& part : rel)
      if (part == "..") inside = false;
    if (!inside) throw Fail{Name(n) + ": picture \"" + href + "\" is not a file beside the drawing"};
    std::filesystem::path full = std::filesystem::path(baseDir_) / rel;
    std::ifstream f(full, std::ios::binary);
    if (!f) throw Fail{Name(n) + ": cannot read the picture " + full.string()};
    std::ostringstream ss;
    ss << f.rdbuf();
    bytes = ss.str();
  }
  // Where a picture's dots may be started as soon as it is placed, its size
  // is taken from its header and its pixels are decoded once it is placed,
  // so that its dots follow the decode; otherwise it is decoded first.
  std::shared_ptr<const Picture> pic;
  std::shared_ptr<Picture> decodeInto;  // the picture whose pixels are still to come
  std::shared_ptr<DecodedRows> rows;
  if (early) {
    pic = early->picture;
  } else if (opt_.pictureRead) {
    if (std::optional<Picture> head = ReadPictureHeader(bytes)) {
      auto headed = std::make_shared<Picture>(std::move(*head));
      // The pixel storage gets its full size, three bytes per pixel, before the picture is handed
      // to pictureRead, which may have it read while the rows are still being filled in.
      headed->rgb.resize(static_cast<size_t>(headed->width) * headed->height * 3);
      decodeInto = headed;
      pic = std::move(headed);
      rows = std::make_shared<DecodedRows>();
    }
  }
  // The same failure as decoding first: nothing below can fail.
  auto decode = [&] {
    // rows is set only while the pixels are still to come. Moving it out makes a second call do
    // nothing, and for a picture that is already decoded this has no effect.
    if (!rows) return;
    std::shared_ptr<DecodedRows> counted = std::move(rows);
    if (std::optional<ImportError> e = DecodePictureInto(bytes, *decodeInto, *counted))
      throw Fail{Name(n) + ": " + e->message};
  };
  if (!pic) {
    auto decoded = DecodePicture(bytes);
    if (auto* e = std::get_if<ImportError>(&decoded)) throw Fail{Name(n) + ": " + e->message};
    pic = std::make_shared<Picture>(std::move(std::get<Picture>(decoded)));
  }
  double x = Len(n, "x", vpW_, 0, s), y = Len(n, "y", vpH_, 0, s);
  double w = Len(n, "width", vpW_, pic->width, s), h = Len(n, "height", vpH_, pic->height, s);
  // A box without area draws nothing, but the pixels are decoded all the same, so a damaged
  // picture is still reported as an error.
  if (w <= 0 || h <= 0) return decode();
  // preserveAspectRatio (default xMidYMid meet) fits the picture into the box.
  std::string par = Trim(n.attribute("preserveAspectRatio").value());
  if (par != "none") {
    double sx = w / pic->width, sy = h / pic->height;
    bool slice = par.find("slice") != std::string::npos;
    if (slice) Warn("image-slice", "preserveAspectRatio \"slice\" on pictures is drawn as \"meet\" (" + Name(n) + ")");
    // The smaller factor makes the whole picture fit, and the room left over is shared out by fx
    // and fy. A picture of 200 x 100 in a box of 100 x 100 is drawn 100 x 50 and, by default, 25
    // further down.
    double k = std::min(sx, sy);
    double pw = pic->width * k, ph = pic->height * k;
    std::string align = par.empty() ? "xMidYMid" : par.substr(0, 8);
    double fx = align.find("xMin") == 0 ? 0 : align.find("xMax") == 0 ? 1 : 0.5;
    double fy = align.find("YMin") != std::string::npos ? 0 : align.find("YMax") != std::string::npos ? 1 : 0.5;
    x += (w - pw) * fx;
    y += (h - ph) * fy;
    w = pw;
    h = ph;
  }
  if (!ctm.AxisAligned())
    Warn("image-rotate", "rotated or skewed pictures are not supported (" + Name(n) + "); drawn in their bounding box");
  Matrix toMm = Matrix::Scaling(kMmPerPx, kMmPerPx) * ctm;
  // All four corners are needed: under a rotation or skew the extremes may be any of them, and a
  // mirror swaps left with right. Taking the minimum and maximum keeps the width and height from
  // turning negative.
  PointD a = toMm.Apply({x, y}), b = toMm.Apply({x + w, y + h}), c = toMm.Apply({x + w, y}), d = toMm.Apply({x, y + h});
  double l = std::min({a.x, b.x, c.x, d.x}), r = std::max({a.x, b.x, c.x, d.x});
  double t = std::min({a.y, b.y, c.y, d.y}), bt = std::max({a.y, b.y, c.y, d.y});
  if (s.opacity < 1) Warn("image-opacity", "opacity on pictures is not supported (" + Name(n) + ")");
  ImagePlacement im{l, t, r - l, bt - t, pic, true, nullptr};
  if (ahead_) {
    // The callback comes before the decoding so that work on the rows can begin as they arrive.
    // The placement is stored only after decoding succeeded; if that throws, the walk finds the
    // failure and not a half-filled picture.
    if (opt_.pictureRead) opt_.pictureRead(im, rows);
    decode();
    readAhead_[n.internal_object()] = std::move(im);
    return;
  }
  if (early) {
    // Its dots were started for the place found ahead, which is this one
    // unless the pass ahead saw the element otherwise.
    if (early->x == im.x && early->y == im.y && early->width == im.width && early->height == im.height)
      im.dots = std::move(early->dots);
    drawing_.items.push_back(std::move(im));
    return;
  }
  drawing_.items.push_back(std::move(im));
  // Called on the item in its place in the drawing and not on the local one, which was moved from,
  // so what the callback writes is kept with the drawing.
  if (opt_.pictureRead) opt_.pictureRead(std::get<ImagePlacement>(drawing_.items.back()), rows);
  decode();
}

void Reader::PicturesAhead(pugi::xml_node n, const Style& parent, const Matrix& parentCtm, int depth) {
  // A bound on the recursion of this pass. Pictures nested deeper lose the head start but are read
  // in their turn.
  if (depth > 64) return;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string tag = SvgTag(c);
    if (tag != "g" && tag != "a" && tag != "image") continue;  // nothing else holds pictures here
    Style s;
    Css css;
    Matrix ctm;
    // Style and transform are worked out as Element does it, so the place found here matches the
    // later one. A group that is not displayed or has a bad transform is left out with its
    // contents, as it will be in the walk.
    if (!ComputeStyle(c, parent, s, css) || !ElementCtm(c, parentCtm, ctm)) continue;
    if (tag == "image") {
      try {
        Image(c, s, ctm);
      } catch (const Fail& f) {
        // Kept instead of thrown, because an element before this one may fail too. Raising it in
        // the element's turn makes the error reported the first in document order.
        failedAhead_[c.internal_object()] = f.message;
      } catch (...) {
        // Found again in its turn.
      }
    } else {
      PicturesAhead(c, s, ctm, depth + 1);
    }
  }
}

// The transform of a viewBox with preserveAspectRatio into a viewport.
bool ViewBoxTransform(const std::string& vb, const std::string& parIn, double w, double h, Matrix& m,
                      std::string& why) {
  std::vector<double> v = NumberList(vb);
  if (v.size() != 4) {
    why = "viewBox=\"" + vb + "\" is not four numbers";
    return false;
  }
  // Written as "not greater" so that a NaN fails too. The divisions below need both sides to be
  // finite and above zero.
  if (!(v[2] > 0) || !(v[3] > 0) || !std::isfinite(v[2]) || !std::isfinite(v[3])) {
    why = "viewBox=\"" + vb + "\" has no area";
    return false;
  }
  std::string par = Trim(parIn);
  double sx = w / v[2], sy = h / v[3];
  if (par.rfind("defer", 0) == 0) par = Trim(par.substr(5));
  if (par == "none") {
    m = Matrix::Scaling(sx, sy) * Matrix::Translate(-v[0], -v[1]);
    return true;
  }
  std::string align = par.empty() ? "xMidYMid" : par.substr(0, par.find(' '));
  bool slice = par.find("slice") != std::string::npos;
  // The smaller factor shows the whole box, the larger one (slice) fills the viewport. For "0 0
  // 200 100" in 100 x 100 the first gives 0.5 and moves the content down by 25; the second gives 1
  // and moves it left by 50.
  double k = slice ? std::max(sx, sy) : std::min(sx, sy);
  double fx = 0.5, fy = 0.5;
  // An alignment is eight characters, such as xMinYMax. Anything of another length is centred both
  // ways.
  if (align.size() == 8) {
    std::string ax = align.substr(0, 4), ay = align.substr(4);
    fx = ax == "xMin" ? 0 : ax == "xMax" ? 1 : 0.5;
    fy = ay == "YMin" ? 0 : ay == "YMax" ? 1 : 0.5;
  }
  double tx = (w - v[2] * k) * fx, ty = (h - v[3] * k) * fy;
  // Read from the right: the box's corner goes to the origin, is scaled, and is then placed by the
  // alignment.
  m = Matrix::Translate(tx, ty) * Matrix::Scaling(k, k) * Matrix::Translate(-v[0], -v[1]);
  return true;
}

// Draws the target again, in the style and at the position of the use. A symbol or svg gets a
// viewport of its own; another element goes through Element as if it stood here.
void Reader::Use(pugi::xml_node n, const Style& s, const Matrix& ctm, int depth) {
  std::string href = n.attribute("xlink:href").value();
  if (href.empty()) href = n.attribute("href").value();
  if (href.size() < 2 || href[0] != '#') {
    Warn("use-ext:" + href, Name(n) + " refers to \"" + href + "\", which is not in this drawing; skipped");
    return;
  }
  pugi::xml_node target = FindId(href.substr(1));
  if (!target) {
    Warn("use-missing:" + href, Name(n) + " refers to a missing element " + href + "; skipped");
    return;
  }
  // depth grows by one with each use entered and is passed on unchanged by groups, so it limits
  // references inside references, not ordinary nesting.
  if (depth > opt_.maxUseDepth || std::find(useStack_.begin(), useStack_.end(), target) != useStack_.end()) {
    Warn("use-loop", Name(n) + " refers to itself through " + href + "; skipped");
    return;
  }
  // x and y act as a translation inside the element's own transform: they are applied to the
  // target first, then scaled or turned with it.
  Matrix m = ctm * Matrix::Translate(Len(n, "x", vpW_, 0, s), Len(n, "y", vpH_, 0, s));
  useStack_.push_back(target);
  std::string tag = target.name();
  if (tag == "symbol" || tag == "svg") {
    double w = Len(n, "width", vpW_, vpW_, s), h = Len(n, "height", vpH_, vpH_, s);
    // For an svg the size on the use wins, then the target's own. Without either it is the whole
    // viewport, as it is for a symbol.
    if (tag == "svg") {
      if (!*n.attribute("width").value()) w = Len(target, "width", vpW_, vpW_, s);
      if (!*n.attribute("height").value()) h = Len(target, "height", vpH_, vpH_, s);
    }
    Style ss;
    Css css;
    if (ComputeStyle(target, s, ss, css)) {
      Matrix vb;
      std::string why;
      const char* viewBox = target.attribute("viewBox").value();
      if (*viewBox) {
        if (!ViewBoxTransform(viewBox, target.attribute("preserveAspectRatio").value(), w, h, vb, why)) {
          Warn("vb:" + why, why + " (" + Name(target) + "); not drawn");
          useStack_.pop_back();
          return;
        }
      }
      // Percentages inside refer to the viewBox, so the viewport is changed for the children and
      // put back after them; the siblings that follow are measured against the old one.
      // ViewBoxTransform has already made sure that there are four numbers.
      double sw = vpW_, sh = vpH_;
      if (*viewBox) {
        std::vector<double> v = NumberList(viewBox);
        vpW_ = v[2];
        vpH_ = v[3];
      }
      Children(target, ss, m * vb, depth + 1);
      vpW_ = sw;
      vpH_ = sh;
    }
  } else {
    Element(target, s, m, depth + 1);
  }
  useStack_.pop_back();
}

// Handles one element in the order its children depend on: style, then transform, then content.
// Elements that only define something end here without a warning, and unknown ones end with a
// warning.
void Reader::Element(pugi::xml_node n, const Style& parent, const Matrix& parentCtm, int depth) {
  const std::string tag = SvgTag(n);
  if (tag.empty()) return;
  static const std::set<std::string> skipped = {"defs", "symbol", "title", "desc", "metadata",
                                                "linearGradient", "radialGradient", "stop", "clipPath",
                                                "mask", "filter", "pattern", "marker", "script", "font",
                                                "font-face", "cursor", "view", "animate", "set",
                                                "animateTransform", "animateColor", "animateMotion"};
  if (tag == "style") {
    Warn("style", "CSS style sheets (<style>) are not supported; presentation attributes and style= are used");
    return;
  }
  if (skipped.count(tag)) return;
  Style s;
  Css css;
  if (!ComputeStyle(n, parent, s, css)) return;
  Matrix ctm;
  if (!ElementCtm(n, parentCtm, ctm)) {
    const std::string t = n.attribute("transform").value();
    Warn("transform:" + t, "bad transform=\"" + t + "\" in " + Name(n) + "; not drawn");
    return;
  }
  Path path;
  // b writes straight into path, so path must not be moved until the drawing calls are done.
  PathBuilder b(path, opt_.maxPathSegments);
  auto overflow = [&]() {
    throw Fail{Name(n) + ": a path of more than " + std::to_string(opt_.maxPathSegments) + " segments"};
  };
  if (tag == "g" || tag == "a") {
    Children(n, s, ctm, depth);
  } else if (tag == "switch") {
    // The first child that can be drawn stands for all of them (the others
    // are fallbacks, typically for a foreignObject).
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      std::string ct = c.name();
      if (ct == "foreignObject" || *c.attribute("requiredExtensions").value()) continue;
      Element(c, s, ctm, depth);
      break;
    }
  } else if (tag == "svg") {
    // Size and position are worked out here, against the outer viewport, before NestedSvg replaces
    // it with the inner one.
    double w = Len(n, "width", vpW_, vpW_, s), h = Len(n, "height", vpH_, vpH_, s);
    NestedSvg(n, s, ctm * Matrix::Translate(Len(n, "x", vpW_, 0, s), Len(n, "y", vpH_, 0, s)), depth, w, h);
  } else if (tag == "use") {
    Use(n, s, ctm, depth);
  } else if (tag == "path") {
    std::string why;
    // A syntax error keeps what was drawn before it, with a warning, but a path over the limit
    // ends the import. overflow has to be asked first, since both answer false.
    if (!ParsePathData(n.attribute("d").value(), b, why)) {
      if (b.overflow()) overflow();
      Warn("d:" + Name(n), Name(n) + ": " + why + "; drawn up to there");
    }
    EmitShape(n, std::move(path), s, ctm);
  } else if (tag == "rect") {
    double x = Len(n, "x", vpW_, 0, s), y = Len(n, "y", vpH_, 0, s);
    double w = Len(n, "width", vpW_, 0, s), h = Len(n, "height", vpH_, 0, s);
    if (w <= 0 || h <= 0) return;
    bool hasRx = *n.attribute("rx").value(), hasRy = *n.attribute("ry").value();
    double rx = Len(n, "rx", vpW_, 0, s), ry = Len(n, "ry", vpH_, 0, s);
    // A radius given alone serves for both directions, and each is then held to half its side. The
    // copy comes before the clamping: in a 100 x 20 rectangle rx = 15 gives corners of 15 x 10.
    if (hasRx && !hasRy) ry = rx;
    if (hasRy && !hasRx) rx = ry;
    rx = std::clamp(rx, 0.0, w / 2);
    ry = std::clamp(ry, 0.0, h / 2);
    if (rx > 0 && ry > 0) {
      // Clockwise from the end of the top left corner, with y pointing down, so the four corners
      // take the arc flags small and sweep.
      b.Move({x + rx, y});
      b.Line({x + w - rx, y});
      b.Arc(rx, ry, 0, false, true, {x + w, y + ry});
      b.Line({x + w, y + h - ry});
      b.Arc(rx, ry, 0, false, true, {x + w - rx, y + h});
      b.Line({x + rx, y + h});
      b.Arc(rx, ry, 0, false, true, {x, y + h - ry});
      b.Line({x, y + ry});
      b.Arc(rx, ry, 0, false, true, {x + rx, y});
    } else {
      b.Move({x, y});
      b.Line({x + w, y});
      b.Line({x + w, y + h});
      b.Line({x, y + h});
    }
    b.Close();
    EmitShape(n, std::move(path), s, ctm);
  } else if (tag == "circle" || tag == "ellipse") {
    double cx = Len(n, "cx", vpW_, 0, s), cy = Len(n, "cy", vpH_, 0, s);
    double rx, ry;
    if (tag == "circle") {
      rx = ry = Len(n, "r", std::sqrt((vpW_ * vpW_ + vpH_ * vpH_) / 2), 0, s);
    } else {
      rx = Len(n, "rx", vpW_, 0, s);
      ry = Len(n, "ry", vpH_, 0, s);
    }
    if (rx <= 0 || ry <= 0) return;
    Ellipse(b, cx, cy, rx, ry);
    EmitShape(n, std::move(path), s, ctm);
  } else if (tag == "line") {
    b.Move({Len(n, "x1", vpW_, 0, s), Len(n, "y1", vpH_, 0, s)});
    b.Line({Len(n, "x2", vpW_, 0, s), Len(n, "y2", vpH_, 0, s)});
    Style ls = s;
    ls.fill = {Paint::None};  // a line has no inside
    EmitShape(n, std::move(path), ls, ctm);
  } else if (tag == "polyline" || tag == "polygon") {
    std::vector<double> v = NumberList(n.attribute("points").value());
    if (v.size() % 2) {
      Warn("points:" + Name(n), Name(n) + ": an odd count of coordinates; the last is ignored");
      v.pop_back();
    }
    if (v.size() < 4) return;
    // Tested beforehand because the answers of Line below are not looked at; without it a list
    // that is too long would be cut off silently.
    if (v.size() / 2 > opt_.maxPathSegments) overflow();
    b.Move({v[0], v[1]});
    for (size_t i = 2; i + 1 < v.size(); i += 2) b.Line({v[i], v[i + 1]});
    if (tag == "polygon") b.Close();
    EmitShape(n, std::move(path), s, ctm);
  } else if (tag == "text") {
    Text(n, s, ctm);
  } else if (tag == "image") {
    Image(n, s, ctm);
  } else if (tag == "foreignObject" || tag == "textPath" || tag == "altGlyph") {
    Warn("el:" + tag, "<" + tag + "> is not supported (" + Name(n) + "); skipped");
  } else {
    Warn("el:" + tag, "unknown element <" + tag + "> (" + Name(n) + "); skipped");
  }
}

// Lays the contents out in a box of w x h at the origin of ctm. Percentages inside refer to the
// viewBox if there is one, else to the box, and the outer viewport is put back at the end.
void Reader::NestedSvg(pugi::xml_node n, const Style& s, const Matrix& ctm, int depth, double w, double h) {
  Matrix vb;
  double sw = vpW_, sh = vpH_;
  if (const char* viewBox = n.attribute("viewBox").value(); *viewBox) {
    std::string why;
    if (!ViewBoxTransform(viewBox, n.attribute("preserveAspectRatio").value(), w, h, vb, why)) {
      Warn("vb:" + why, why + " (" + Name(n) + "); not drawn");
      return;
    }
    std::vector<double> v = NumberList(viewBox);
    vpW_ = v[2];
    vpH_ = v[3];
  } else {
    vpW_ = w;
    vpH_ = h;
  }
  Children(n, s, ctm * vb, depth);
  vpW_ = sw;
  vpH_ = sh;
}

// Settles the size of the drawing and the mapping from its units, then walks the contents. Unlike
// elements further in, the root may not have an unreadable size or a viewBox without area: there
// would be nothing to measure by.
Drawing Reader::Read(pugi::xml_node root) {
  IndexIds(root);
  // The outermost svg: its size in mm is the drawing's size; percentages are
  // of the page.
  double pw = opt_.pageWidth / kMmPerPx, ph = opt_.pageHeight / kMmPerPx;
  Style s;
  const char* wa = root.attribute("width").value();
  const char* ha = root.attribute("height").value();
  const char* viewBox = root.attribute("viewBox").value();
  std::vector<double> vb = NumberList(viewBox);
  double w = 0, h = 0;
  // False means the attribute is missing, which is allowed and filled in below. A value that is
  // there but unreadable ends the import, because guessing the size would engrave the work at the
  // wrong scale.
  auto size = [&](const char* v, const char* name, double pct, double& out) {
    if (!*v) return false;
    if (!Length(v, out, pct, 16)) throw Fail{std::string("bad ") + name + "=\"" + v + "\" on the svg element"};
    return true;
  };
  bool hw = size(wa, "width", pw, w), hh = size(ha, "height", ph, h);
  bool hasVb = *viewBox;
  if (hasVb && (vb.size() != 4 || !(vb[2] > 0) || !(vb[3] > 0)))
    throw Fail{std::string("viewBox=\"") + viewBox + "\" on the svg element has no area"};
  // A single missing side follows the proportions of the viewBox: width="100mm" with "0 0 200 100"
  // gives a height of 50 mm. With both missing the viewBox counts as pixels, so 960 x 480 units
  // become 254 x 127 mm.
  if (!hw && !hh) {
    if (hasVb) {
      w = vb[2];
      h = vb[3];
    } else {
      Warn("nosize", "the drawing gives no size (no width, height or viewBox); the page size is used");
      w = pw;
      h = ph;
    }
  } else if (!hw) {
    w = hasVb ? h * vb[2] / vb[3] : pw;
  } else if (!hh) {
    h = hasVb ? w * vb[3] / vb[2] : ph;
  }
  double wmm = w * kMmPerPx, hmm = h * kMmPerPx;
  // Catches sizes that came out infinite or NaN as well as zero and negative ones, before the size
  // is stored or divided by.
  if (!std::isfinite(wmm) || !std::isfinite(hmm) || wmm <= 0 || hmm <= 0 || wmm > kMaxDrawingMm ||
      hmm > kMaxDrawingMm) {
    std::ostringstream os;
    os << "the drawing's size (" << wmm << " x " << hmm << " mm) is absurd";
    throw Fail{os.str()};
  }
  drawing_.width = wmm;
  drawing_.height = hmm;
  Matrix m;
  vpW_ = w;
  vpH_ = h;
  if (hasVb) {
    std::string why;
    if (!ViewBoxTransform(viewBox, root.attribute("preserveAspectRatio").value(), w, h, m, why)) throw Fail{why};
    vpW_ = vb[2];
    vpH_ = vb[3];
  }
  Style rs;
  Css css;
  if (ComputeStyle(root, s, rs, css)) {
    Matrix local;
    if (const char* t = root.attribute("transform").value(); *t && ParseTransform(t, local)) m = m * local;
    if (opt_.pictureRead) {
      // Runs after the viewport and matrix are set, since the places found must be those of the
      // walk. While the flag is up Warn is silent and Image stores its result instead of adding an
      // item.
      ahead_ = true;
      try {
        PicturesAhead(root, rs, m, 0);
      } catch (...) {
      }
      // Reached after a throw too, as the handler above lets nothing past. If the flag stayed up,
      // the walk would add no pictures and give no warnings.
      ahead_ = false;
    }
    Children(root, rs, m, 0);
  }
  // A member is not moved from by a plain return; without the move the whole drawing would be
  // copied.
  return std::move(drawing_);
}

size_t LineOf(const std::string& text, ptrdiff_t offset) {
  if (offset < 0) return 1;
  size_t end = std::min(text.size(), static_cast<size_t>(offset));
  return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(end), '\n'));
}

}  // namespace

// Answers with the drawing, warnings included, or with one error. baseDir is the directory in
// which pictures referred to by name are looked for.
std::variant<Drawing, ImportError> ReadSvg(const std::string& text, const std::string& baseDir,
                                           const SvgOptions& options) {
  // Entities are never expanded (pugixml does not read DTD declarations);
  // a document that declares any is refused rather than read half.
  size_t dt = text.find("<!DOCTYPE");
  if (dt != std::string::npos && text.find("<!ENTITY", dt) != std::string::npos)
    return ImportError{"the document declares XML entities, which are not expanded; refused"};
  // Declared outside the try block and before the Reader, so it outlives the node handles that the
  // Reader keeps.
  pugi::xml_document doc;
  pugi::xml_parse_result r =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default);
  if (!r) return ImportError{"line " + std::to_string(LineOf(text, r.offset)) + ": not well-formed XML (" + r.description() + ")"};
  pugi::xml_node root = doc.document_element();
  std::string name = root.name();
  if (name != "svg" && name != "svg:svg") return ImportError{"not an SVG drawing (the document is <" + name + ">)"};
  try {
    Reader reader(baseDir, options);
    return reader.Read(root);
  } catch (const Fail& f) {
    // Where the throws of the Reader end: whatever it had collected, warnings too, is dropped, and
    // only the message is passed on.
    return ImportError{f.message};
  } catch (const std::bad_alloc&) {
    return ImportError{"out of memory"};
  }
}

}  // namespace lumeric::import
