/*
 * Turns path data text into subpaths of lines and cubic curves. ParsePathData reads one command
 * after another and feeds a PathBuilder, which keeps the current point, the start of the subpath
 * and a running segment count. Elliptical arcs and quadratic curves become cubics on the way, so
 * later code has two kinds of segment to deal with. A bad command stops the reading, but what was
 * built before it stays in the path. Passing the segment limit also answers false, and the
 * builder's overflow() tells that case from bad text.
 */
#include "import/svg/path_data.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "import/svg/numbers.h"

namespace lumeric::import::svg {

// Endpoint arc to cubics, pieces of at most 90 degrees.
bool PathBuilder::Arc(double rx, double ry, double angle, bool large, bool sweep, PointD p) {
  PointD p0 = cur_;
  if (p0.x == p.x && p0.y == p.y) return true;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0 || ry == 0) return Line(p);
  double phi = angle * M_PI / 180, cs = std::cos(phi), sn = std::sin(phi);
  double dx = (p0.x - p.x) / 2, dy = (p0.y - p.y) / 2;
  // Half the chord, turned back by the ellipse's rotation: in this frame the radii lie along x and
  // y, and the centre is the origin's offset from the chord's middle.
  double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
  double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Radii too short to span the two ends grow together until they just do. With rx = ry = 5 and
  // ends 20 apart, the half chord is 10, lambda is 100 / 25 = 4, and both radii double to 10.
  if (lambda > 1) {
    double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // After growing the radii num is zero but for rounding, which may leave it slightly negative;
  // the max keeps the root from giving NaN.
  double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  // Two ellipses pass through both ends; the sign of k picks the one whose centre fits the two
  // flags.
  if (large == sweep) k = -k;
  double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
  double cx = cs * cx1 - sn * cy1 + (p0.x + p.x) / 2, cy = sn * cx1 + cs * cy1 + (p0.y + p.y) / 2;
  auto ang = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  double t1 = ang(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  // The angle comes back between -pi and pi, so it may run the wrong way round. A raw -90 degrees
  // with sweep set becomes 270, which is then cut into three pieces.
  double dt = ang((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  if (!sweep && dt > 0) dt -= 2 * M_PI;
  if (sweep && dt < 0) dt += 2 * M_PI;
  // An end past any double (a number too large to hold) leaves no ellipse
  // to follow: the line to the end, as for a zero radius.
  if (!std::isfinite(dt) || !std::isfinite(cx) || !std::isfinite(cy)) return Line(p);
  // The small allowance keeps a quarter turn that rounding made a hair too long from being cut in
  // two.
  int n = static_cast<int>(std::ceil(std::fabs(dt) / (M_PI / 2) - 1e-9));
  n = std::max(n, 1);
  // The length of the control arms relative to the derivative, about 0.552 for a quarter turn. It
  // is negative when step is, so the arms follow the direction of travel either way.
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
    // The last piece ends on p itself and not on a computed point, so rounding leaves no gap
    // before the next segment.
    PointD pa = at(a), pb = i == n - 1 ? p : at(b);
    if (!Cubic(pa + deriv(a) * kappa, pb - deriv(b) * kappa, pb)) return false;
  }
  return true;
}

bool ParsePathData(std::string_view d, PathBuilder& b, std::string& why) {
  Scanner sc(d);
  char cmd = 0;
  PointD lastCtrl;
  char lastCmd = 0;
  bool first = true;
  while (!sc.AtEnd()) {
    char c = sc.Peek();
    // A letter replaces the command in force; without one, the numbers that follow repeat the last
    // command.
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
    bool rel = std::islower(static_cast<unsigned char>(cmd));
    // Taken once per command, so all points of a relative curve are measured from where the curve
    // starts, not from one another.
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
        // The previous control point mirrored in the current point: from cur (10,0) and lastCtrl
        // (8,3) comes (12,-3). After any other kind of command the control point is cur itself.
        c1 = (lastCmd == 'C' || lastCmd == 'S') ? cur * 2 - lastCtrl : cur;
        if ((ok = pt(c2) && pt(p))) ok = b.Cubic(c1, c2, p), lastCtrl = c2;
        break;
      case 'Q':
        // A quadratic raised to a cubic: each control point lies two thirds of the way from its
        // end to c1. lastCtrl keeps the quadratic's own c1, since that is what a following T
        // mirrors.
        if ((ok = pt(c1) && pt(p))) ok = b.Cubic(cur + (c1 - cur) * (2.0 / 3), p + (c1 - p) * (2.0 / 3), p), lastCtrl = c1;
        break;
      case 'T':
        c1 = (lastCmd == 'Q' || lastCmd == 'T') ? cur * 2 - lastCtrl : cur;
        if ((ok = pt(p))) ok = b.Cubic(cur + (c1 - cur) * (2.0 / 3), p + (c1 - p) * (2.0 / 3), p), lastCtrl = c1;
        break;
      case 'A': {
        double rx, ry, a;
        bool large, sweep;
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
      // why stays empty here; the caller asks overflow() first and words that error itself.
      if (b.overflow()) return false;
      if (why.empty()) why = std::string("bad numbers after path command '") + cmd + "'";
      return false;
    }
    // up was taken before a moveto changed cmd to a lineto, so this is the command just carried
    // out.
    lastCmd = up;
    sc.SkipSeparator();
  }
  return true;
}

// Four quarter curves from the rightmost point round through cy + ry and back. The last one ends
// on the very expression the path started with, so Close adds no gap. Element calls this with
// positive radii.
void Ellipse(PathBuilder& b, double cx, double cy, double rx, double ry) {
  const double k = 0.5522847498307936;
  b.Move({cx + rx, cy});
  b.Cubic({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
  b.Cubic({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
  b.Cubic({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
  b.Cubic({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
  b.Close();
}

}  // namespace lumeric::import::svg
