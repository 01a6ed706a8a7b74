/*
 * Turns CSS colour text into a COLORREF and an alpha, and flattens a translucent colour onto
 * white. ParseColor trims and lowers the text once, then tries the forms in turn: hex digits, the
 * rgb and hsl functions, transparent, and last the two name tables, which are built on first use
 * and only read after that. The function forms are cut up by Arguments and each piece read by
 * NumberAndUnit. out is written only when the text parses, while alpha is set to 1 at the start
 * and may change even on failure.
 */
#include "import/svg/color.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <vector>

#include "import/svg/numbers.h"

namespace lumeric::import::svg {

using win16::COLORREF;

namespace {

struct NamedRgb {
  const char* name;
  uint32_t rgb;  // 0xRRGGBB
};

// Splits each row into its three channels and packs them again with RGB(), so the tables can be
// written as CSS hex without relying on how COLORREF orders its bytes: 0xFF7F50 gives 0xFF, 0x7F
// and 0x50. The array is taken by reference so that N is deduced from the rows.
template <size_t N>
std::map<std::string, COLORREF> TableOf(const NamedRgb (&t)[N]) {
  std::map<std::string, COLORREF> r;
  for (const NamedRgb& n : t)
    r[n.name] = win16::RGB(static_cast<uint8_t>(n.rgb >> 16), static_cast<uint8_t>(n.rgb >> 8),
                           static_cast<uint8_t>(n.rgb));
  return r;
}

const std::map<std::string, COLORREF>& NamedColors() {
  // The keys are lower case, so the caller must lower a name before looking it up.
  static const std::map<std::string, COLORREF> m = [] {
    const NamedRgb t[] = {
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
    return TableOf(t);
  }();
  return m;
}

// The CSS system colours, as the classic desktop scheme paints them: a
// drawing that names one gets the same colour on every machine.
const std::map<std::string, COLORREF>& SystemColors() {
  static const std::map<std::string, COLORREF> m = [] {
    const NamedRgb t[] = {
        {"activeborder", 0xC0C0C0}, {"activecaption", 0x000080}, {"appworkspace", 0x808080},
        {"background", 0x008080}, {"buttonface", 0xC0C0C0}, {"buttonhighlight", 0xFFFFFF},
        {"buttonshadow", 0x808080}, {"buttontext", 0x000000}, {"captiontext", 0xFFFFFF},
        {"graytext", 0x808080}, {"highlight", 0x000080}, {"highlighttext", 0xFFFFFF},
        {"inactiveborder", 0xC0C0C0}, {"inactivecaption", 0x808080}, {"inactivecaptiontext", 0xC0C0C0},
        {"infobackground", 0xFFFFE1}, {"infotext", 0x000000}, {"menu", 0xC0C0C0}, {"menutext", 0x000000},
        {"scrollbar", 0xC0C0C0}, {"threeddarkshadow", 0x000000}, {"threedface", 0xC0C0C0},
        {"threedhighlight", 0xFFFFFF}, {"threedlightshadow", 0xDFDFDF}, {"threedshadow", 0x808080},
        {"window", 0xFFFFFF}, {"windowframe", 0x000000}, {"windowtext", 0x000000},
        {"canvas", 0xFFFFFF}, {"canvastext", 0x000000}, {"linktext", 0x0000EE}, {"visitedtext", 0x551A8B},
        {"activetext", 0xFF0000}, {"buttonborder", 0x000000}, {"field", 0xFFFFFF}, {"fieldtext", 0x000000},
        {"mark", 0xFFFF00}, {"marktext", 0x000000}, {"selecteditem", 0x000080}, {"selecteditemtext", 0xFFFFFF},
        {"accentcolor", 0x000080}, {"accentcolortext", 0xFFFFFF},
    };
    return TableOf(t);
  }();
  return m;
}

// Rounds to the nearest byte after clamping, so rgb(300, -5, 127.5) gives 255, 0 and 128. Clamping
// has to come first, since the cast would otherwise wrap 300 to 44.
uint8_t Channel(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// The arguments of rgb(), rgba(), hsl() and hsla(): separated by commas,
// white space or the slash before alpha.
std::vector<std::string> Arguments(const std::string& body) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : body) {
    // Runs of separators count as one, since an empty piece is not stored: "1, 2 / 3" and "1 2 3"
    // both give three parts.
    if (c == ',' || c == '/' || IsSpace(c)) {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// A number and what follows it.
bool NumberAndUnit(const std::string& s, double& v, std::string& unit) {
  Scanner sc(s);
  // Infinities and NaN are refused here, because the later clamp and fmod do not turn a NaN into a
  // usable number.
  if (!sc.Number(v) || !std::isfinite(v)) return false;
  unit = Trim(sc.Rest());
  return true;
}

// Reads an opacity as a fraction or a percentage, so 0.4 and 40% both give 0.4, and clamps it to
// 0..1. alpha is left alone when no number is found.
bool Alpha(const std::string& s, double& alpha) {
  double a;
  std::string unit;
  if (!NumberAndUnit(s, a, unit)) return false;
  if (unit == "%") a /= 100;
  alpha = std::clamp(a, 0.0, 1.0);
  return true;
}

}  // namespace

bool ParseColor(const std::string& text, COLORREF& out, double& alpha) {
  std::string s = Lower(Trim(text));
  alpha = 1;
  if (s.empty()) return false;
  if (s[0] == '#') {
    std::string h = s.substr(1);
    // Checked before stoul, which would stop quietly at the first character that is not a hex
    // digit. A lone # passes here and is caught by the length test below.
    if (!std::all_of(h.begin(), h.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      return false;
    if (h.size() == 3 || h.size() == 4) {  // #rgb, #rgba: each digit doubled
      std::string full;
      // #f80 becomes ff8800 and #f808 becomes ff880088, so the short forms share the path below.
      for (char c : h) full += std::string(2, c);
      h = full;
    }
    if (h.size() != 6 && h.size() != 8) return false;
    auto v = static_cast<uint32_t>(std::stoul(h, nullptr, 16));
    // Alpha sits in the lowest byte: #ff000080 gives 128 / 255, about 0.5, and the shift leaves
    // 0xff0000 to be split like a six-digit colour.
    if (h.size() == 8) {
      alpha = (v & 0xFF) / 255.0;
      v >>= 8;
    }
    out = win16::RGB(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
    return true;
  }
  bool rgb = s.rfind("rgb(", 0) == 0 || s.rfind("rgba(", 0) == 0;
  bool hsl = s.rfind("hsl(", 0) == 0 || s.rfind("hsla(", 0) == 0;
  if (rgb || hsl) {
    size_t open = s.find('('), close = s.find(')');
    if (close == std::string::npos) return false;
    std::vector<std::string> parts = Arguments(s.substr(open + 1, close - open - 1));
    if (parts.size() < 3 || parts.size() > 4) return false;
    if (parts.size() == 4 && !Alpha(parts[3], alpha)) return false;
    double v[3];
    std::string unit[3];
    for (int i = 0; i < 3; ++i)
      if (!NumberAndUnit(parts[i], v[i], unit[i])) return false;
    // A percentage is scaled to 0..255 first, so 50% becomes 127.5 and rounds to 128.
    if (rgb) {
      for (int i = 0; i < 3; ++i)
        if (unit[i] == "%") v[i] = v[i] * 255 / 100;
      out = win16::RGB(Channel(v[0]), Channel(v[1]), Channel(v[2]));
      return true;
    }
    // Hue in degrees unless it says otherwise; saturation and lightness in
    // percent, with or without the sign.
    double h = v[0];
    if (unit[0] == "rad") h = h * 180 / M_PI;
    else if (unit[0] == "grad") h = h * 0.9;
    else if (unit[0] == "turn") h = h * 360;
    else if (!unit[0].empty() && unit[0] != "deg") return false;
    // Brings the hue into one turn. fmod keeps the sign of its first operand, so -30 stays -30 and
    // needs 360 added to become 330.
    h = std::fmod(h, 360);
    if (h < 0) h += 360;
    double sat = std::clamp(v[1] / 100, 0.0, 1.0), light = std::clamp(v[2] / 100, 0.0, 1.0);
    // Gives one channel as a fraction; n picks it, 0 for red, 8 for green and 4 for blue. k is the
    // place on a circle of twelve 30-degree steps, and a is how far the channel swings from the
    // lightness. For hsl(120, 100%, 50%), a is 0.5: f(0) has k = 4 and gives 0, f(8) has k = 0 and
    // gives 1, f(4) has k = 8 and gives 0, which is pure green.
    auto f = [&](double n) {
      double k = std::fmod(n + h / 30, 12);
      double a = sat * std::min(light, 1 - light);
      return light - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
    };
    out = win16::RGB(Channel(f(0) * 255), Channel(f(8) * 255), Channel(f(4) * 255));
    return true;
  }
  // Handled apart from the name tables because they carry no alpha.
  if (s == "transparent") {
    out = win16::RGB(0, 0, 0);
    alpha = 0;
    return true;
  }
  // The system colours are searched only when the named ones miss.
  auto it = NamedColors().find(s);
  if (it == NamedColors().end()) {
    it = SystemColors().find(s);
    if (it == SystemColors().end()) return false;
  }
  out = it->second;
  return true;
}

// A colour seen through an opacity, on the white of the material.
COLORREF OnWhite(COLORREF c, double a) {
  // Returned as it is, so an opaque colour goes through no rounding.
  if (a >= 1) return c;
  a = std::clamp(a, 0.0, 1.0);
  // A weighted mean with 255: black at 0.25 gives 0 * 0.25 + 255 * 0.75 = 191.25, so 191 in each
  // channel.
  auto mix = [a](uint8_t v) { return static_cast<uint8_t>(std::lround(v * a + 255 * (1 - a))); };
  return win16::RGB(mix(win16::GetRValue(c)), mix(win16::GetGValue(c)), mix(win16::GetBValue(c)));
}

}  // namespace lumeric::import::svg
