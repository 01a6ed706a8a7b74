// Affine transforms: the transform attribute and the viewBox fit.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include "import/drawing.h"

namespace lumeric::import::svg {

struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  PointD Apply(PointD p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  // this after m: (this * m)(p) = this(m(p))
  Matrix operator*(const Matrix& m) const {
    return {a * m.a + c * m.b, b * m.a + d * m.b, a * m.c + c * m.d, b * m.c + d * m.d, a * m.e + c * m.f + e,
            b * m.e + d * m.f + f};
  }
  double Scale() const { return std::sqrt(std::fabs(a * d - b * c)); }
  bool AxisAligned() const { return std::fabs(b) < 1e-9 && std::fabs(c) < 1e-9; }
  static Matrix Translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static Matrix Scaling(double x, double y) { return {x, 0, 0, y, 0, 0}; }
};

bool ParseTransform(std::string_view s, Matrix& out);

// The point a transform-origin value names: keywords, lengths and
// percentages of the reference box (w x h from x, y); false when it cannot
// be read. A third value (z) is allowed and ignored.
bool ParseTransformOrigin(std::string_view v, double x, double y, double w, double h, PointD& out);

// t applied about o instead of the origin.
inline Matrix About(const Matrix& t, PointD o) {
  return Matrix::Translate(o.x, o.y) * t * Matrix::Translate(-o.x, -o.y);
}

// The transform of a viewBox with preserveAspectRatio into a viewport.
bool ViewBoxTransform(const std::string& vb, const std::string& parIn, double w, double h, Matrix& m,
                      std::string& why);

}  // namespace lumeric::import::svg
