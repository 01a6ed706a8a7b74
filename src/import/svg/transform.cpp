/*
 * Turns the text of SVG's transform, transform-origin and viewBox values into matrices and points.
 * The three parsers work independently and share only the number helpers and Matrix, whose
 * products apply the right-hand factor first. Each reports a value it cannot use by returning
 * false, and the viewBox one also says why. Callers should use the result only after true.
 */
#include "import/svg/transform.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "import/svg/numbers.h"

namespace lumeric::import::svg {

// Functions are multiplied in the order written, so the last one acts on a point first:
// "translate(10) scale(2)" takes x = 3 to 16. An empty list gives the identity and true; on
// failure out is left as it was.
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
    // The argument count is part of each test, so a known name with the wrong number of values
    // falls through to the final else and rejects the whole list.
    if (name == "matrix" && v.size() == 6) {
      t = {v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (name == "translate" && (v.size() == 1 || v.size() == 2)) {
      t = Matrix::Translate(v[0], v.size() == 2 ? v[1] : 0);
    } else if (name == "scale" && (v.size() == 1 || v.size() == 2)) {
      t = Matrix::Scaling(v[0], v.size() == 2 ? v[1] : v[0]);
    } else if (name == "rotate" && (v.size() == 1 || v.size() == 3)) {
      double a = rad(v[0]), cs = std::cos(a), sn = std::sin(a);
      t = {cs, sn, -sn, cs, 0, 0};
      // Moves the centre to the origin, turns, and moves back: rotate(90 10 0) takes (20, 0) to
      // (10, 10) and leaves (10, 0) where it is.
      if (v.size() == 3) t = Matrix::Translate(v[1], v[2]) * t * Matrix::Translate(-v[1], -v[2]);
    } else if (name == "skewX" && v.size() == 1) {
      t = {1, 0, std::tan(rad(v[0])), 1, 0, 0};
    } else if (name == "skewY" && v.size() == 1) {
      t = {1, std::tan(rad(v[0])), 0, 1, 0, 0};
    } else {
      return false;
    }
    m = m * t;
    i = close + 1;
  }
  out = m;
  return true;
}

bool ParseTransformOrigin(std::string_view v, double x, double y, double w, double h, PointD& out) {
  std::vector<std::string> words;
  for (size_t i = 0; i < v.size();) {
    while (i < v.size() && IsSpace(v[i])) ++i;
    size_t j = i;
    while (j < v.size() && !IsSpace(v[j])) ++j;
    if (j > i) words.push_back(Lower(std::string(v.substr(i, j - i))));
    i = j;
  }
  if (words.empty() || words.size() > 3) return false;
  if (words.size() == 3) {
    double z;
    // The depth is checked before it is dropped: it must be a length and may not be a percentage.
    if (!Length(words[2], z) || words[2].find('%') != std::string::npos) return false;
    words.pop_back();
  }
  // Each word as a fraction of the box (keywords) or a length; which axes
  // it may stand for.
  struct Word {
    bool x, y, keyword;
    double fraction, length;
  };
  // The axis only chooses what a percentage is taken of, the width for the first word and the
  // height for the second.
  auto read = [&](const std::string& t, int axis, Word& out) {
    if (t == "left") out = {true, false, true, 0, 0};
    else if (t == "right") out = {true, false, true, 1, 0};
    else if (t == "top") out = {false, true, true, 0, 0};
    else if (t == "bottom") out = {false, true, true, 1, 0};
    else if (t == "center") out = {true, true, true, 0.5, 0};
    else {
      double d;
      if (!Length(t, d, axis == 0 ? w : h)) return false;
      out = {true, true, false, 0, d};
    }
    return true;
  };
  // The second word starts as "center", so a single "left" means the left edge at half the height.
  Word a{}, b{true, true, true, 0.5, 0};
  if (!read(words[0], 0, a)) return false;
  if (words.size() == 2 && !read(words[1], 1, b)) return false;
  // Keywords may come in either order ("top left"); a length in the first
  // place is always the horizontal one.
  if (words.size() == 1 && !a.x) std::swap(a, b);
  else if (words.size() == 2 && a.keyword && b.keyword && (!a.x || !b.y)) std::swap(a, b);
  // After any swap the first word must suit x and the second y. "left right" fails even when
  // swapped; "top 10" is not swapped, and fails because top cannot be horizontal.
  if (!a.x || !b.y) return false;
  out.x = a.keyword ? x + w * a.fraction : x + a.length;
  out.y = b.keyword ? y + h * b.fraction : y + b.length;
  if (!std::isfinite(out.x) || !std::isfinite(out.y)) return false;
  return true;
}

bool ViewBoxTransform(const std::string& vb, const std::string& parIn, double w, double h, Matrix& m,
                      std::string& why) {
  std::vector<double> v = NumberList(vb);
  if (v.size() != 4) {
    why = "viewBox=\"" + vb + "\" is not four numbers";
    return false;
  }
  // Written as a negated comparison so that NaN fails too.
  if (!(v[2] > 0) || !(v[3] > 0) || !std::isfinite(v[2]) || !std::isfinite(v[3])) {
    why = "viewBox=\"" + vb + "\" has no area";
    return false;
  }
  std::string par = Trim(parIn);
  double sx = w / v[2], sy = h / v[3];
  if (par.rfind("defer", 0) == 0) par = Trim(par.substr(5));
  if (par == "none") {
    // Each axis is stretched on its own, so the box fills the viewport exactly and its proportions
    // may change.
    m = Matrix::Scaling(sx, sy) * Matrix::Translate(-v[0], -v[1]);
    return true;
  }
  std::string align = par.empty() ? "xMidYMid" : par.substr(0, par.find(' '));
  bool slice = par.find("slice") != std::string::npos;
  // The smaller scale shows the whole box, the larger covers the viewport. A 100 x 50 box in 200 x
  // 200 has scales 2 and 4: meet takes 2 and leaves 100 spare in height, slice takes 4 and
  // overhangs by 200 in width.
  double k = slice ? std::max(sx, sy) : std::min(sx, sy);
  double fx = 0.5, fy = 0.5;
  // Eight characters split into an x half and a y half, as in xMinYMax; a half that is not
  // recognised, or a word of another length, is centred.
  if (align.size() == 8) {
    std::string ax = align.substr(0, 4), ay = align.substr(4);
    fx = ax == "xMin" ? 0 : ax == "xMax" ? 1 : 0.5;
    fy = ay == "YMin" ? 0 : ay == "YMax" ? 1 : 0.5;
  }
  // The spare room is shared out by the alignment. With slice it is negative, so a centred box
  // overhangs both sides equally.
  double tx = (w - v[2] * k) * fx, ty = (h - v[3] * k) * fy;
  m = Matrix::Translate(tx, ty) * Matrix::Scaling(k, k) * Matrix::Translate(-v[0], -v[1]);
  return true;
}

}  // namespace lumeric::import::svg
