#include <functional>

#include "import/svg/color.h"
#include "import/svg/reader.h"

namespace lumeric::import::svg {

namespace {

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

}  // namespace

void Reader::Text(pugi::xml_node n, const Style& base, const Matrix& ctm) {
  if (!ctm.AxisAligned())
    Warn("text-rotate", "rotated or skewed text is not supported (" + Name(n) + "); it is set upright");
  double x = Len(n, "x", vpW_, 0, base), y = Len(n, "y", vpH_, 0, base);
  bool space = true;
  bool placed = true;  // the next run has a position of its own
  double shift = 0;    // dx given since the last run, user units
  Matrix toMm = Matrix::Scaling(kMmPerPx, kMmPerPx) * ctm;
  double k = toMm.Scale();
  std::function<void(pugi::xml_node, const Style&)> walk = [&](pugi::xml_node e, const Style& st) {
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
        std::string t = CollapseSpace(c.value(), space);
        if (t.empty() || !st.visible) continue;
        COLORREF color;
        const Paint& p = st.fill;
        if (p.kind == Paint::None) continue;
        if (p.kind == Paint::Server) {
          if (!ServerColor(e, p, st.fillOpacity * st.opacity, color)) continue;
        } else {
          color = OnWhite(p.kind == Paint::Current ? st.color : p.color, st.fillOpacity * p.alpha * st.opacity);
        }
        TextRun r;
        r.origin = toMm.Apply({x, y});
        r.text = t;
        r.family = st.fontFamily;
        r.size = st.fontSize * k;
        r.weight = st.fontWeight;
        r.italic = st.italic;
        r.anchor = st.anchor;
        r.color = color;
        r.clip = clip_;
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

}  // namespace lumeric::import::svg
