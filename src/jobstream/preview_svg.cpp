/*
 * Draws one page of a job as an SVG document. The page's layout, scanned first unless the caller
 * hands it in, fixes the frame; a walk over the page then feeds SvgWriter, which streams cuts as
 * polylines but only gathers the raster into a box per pen. Those boxes go out in Close, so it has
 * to follow the walk. The in-memory and file entry points share Svg, and the file one renames a
 * temporary into place on success.
 */
#include "jobstream/preview_svg.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "jobstream/page_walk.h"

namespace lumeric::jobstream {
namespace {

using page_walk::Box;
using page_walk::PageWalker;

// A negative number means no pen and gives gray; any other indexes kPenColors unchecked. The eight
// bytes hold "#rrggbb" and its NUL exactly.
std::string Colour(int pen) {
  if (pen < 0) return "#808080";
  char s[8];
  std::snprintf(s, sizeof s, "#%02x%02x%02x", kPenColors[pen].r, kPenColors[pen].g, kPenColors[pen].b);
  return s;
}

// Holds the layout and the stream by reference, so both must outlive it.
class SvgWriter : public PageWalker {
 public:
  SvgWriter(int page, const PageLayout& layout, const MachineConfig& machine, double u0, double v0, std::ostream& out)
      : PageWalker(page), layout_(layout), minor_(machine.MinorTravel()), u0_(u0), v0_(v0), out_(out) {}
  // The pending polyline goes out first because it belongs to the group closed next. A pen whose
  // box stayed empty gets no rectangle.
  void Close() {
    FlushPolyline();
    if (in_group_) out_ << "</g>\n";
    out_ << "<g id=\"raster\" fill=\"none\" stroke-width=\"" << layout_.scan_pitch << "\">\n";
    for (int p = 0; p < kPens; ++p) {
      const Box& b = boxes_[p];
      if (b.empty()) continue;
      out_ << "<rect data-pen=\"" << kPenNames[p] << "\" x=\"" << b.x0 << "\" y=\"" << b.y0 << "\" width=\""
           << (b.x1 - b.x0) << "\" height=\"" << (b.y1 - b.y0) << "\" stroke=\"" << Colour(p) << "\"/>\n";
    }
    out_ << "</g>\n</svg>\n";
  }

 protected:
  // Grows the current pen's box by one sweep. An 'e' sweep from 2000 over 500 and a 'w' sweep from
  // 2500 over 500 both cover 2000 to 2500, hence the min and max below.
  void Raster(const Event& e) override {
    if (!e.sound || pen_ < 0) return;
    const bool portrait = e.direction == 'n' || e.direction == 's';
    const double travel = Travel(e);
    const double sign = (e.direction == 'e' || e.direction == 'n') ? 1 : -1;
    const double s0 = portrait ? e.y : e.x, s1 = s0 + sign * travel;
    // The cross position is flipped for landscape as in V; adding line_pitch below gives even a
    // single line its height.
    const double a = (portrait ? e.x : minor_ - e.y) - v0_;
    Box& b = boxes_[pen_];
    b.Add(std::min(s0, s1) - u0_, a);
    b.Add(std::max(s0, s1) - u0_, a + layout_.line_pitch);
  }
  // A segment that starts exactly where the last one ended, with the same pen, adds just its end
  // point. Otherwise, or at 1000 points, a new polyline starts; a path split for length repeats
  // the joint point, so no gap shows.
  void Cut(int pen, double x0, double y0, double x1, double y1) override {
    const double u0 = U(x0, y0), v0 = V(x0, y0), u1 = U(x1, y1), v1 = V(x1, y1);
    if (pen != poly_pen_ || points_.empty() || points_.back().first != u0 || points_.back().second != v0 ||
        points_.size() >= 1000) {
      // Must come before any change of group, or the old pen's line would land in the new pen's
      // group.
      FlushPolyline();
      if (pen != group_pen_ || !in_group_) {
        if (in_group_) out_ << "</g>\n";
        out_ << "<g data-pen=\"" << (pen >= 0 ? kPenNames[pen] : "none") << "\" fill=\"none\" stroke=\"" << Colour(pen)
             << "\" stroke-width=\"" << layout_.scan_pitch << "\">\n";
        in_group_ = true;
        group_pen_ = pen;
      }
      poly_pen_ = pen;
      points_.push_back({u0, v0});
    }
    points_.push_back({u1, v1});
  }

 private:
  double U(double x, double y) const { return (layout_.landscape ? x : y) - u0_; }
  double V(double x, double y) const { return (layout_.landscape ? minor_ - y : x) - v0_; }
  void FlushPolyline() {
    if (points_.size() >= 2) {
      out_ << "<polyline points=\"";
      for (size_t i = 0; i < points_.size(); ++i)
        out_ << (i ? " " : "") << points_[i].first << "," << points_[i].second;
      out_ << "\"/>\n";
    }
    points_.clear();
  }

  const PageLayout& layout_;
  double minor_, u0_, v0_;
  std::ostream& out_;
  Box boxes_[kPens];
  std::vector<std::pair<double, double>> points_;
  int poly_pen_ = -2, group_pen_ = -2;
  bool in_group_ = false;
};

// known: the page's layout when a render has scanned it already.
PreviewResult Svg(std::span<const uint8_t> job, const std::string* path, const PreviewOptions& o,
                  const PageLayout* known, std::ostream& out) {
  PageLayout layout;
  PreviewResult r{true, ""};
  if (known) layout = *known;
  else r = page_walk::Scan(job, path, o.page, o.machine, layout);
  if (!r.ok) return r;
  const auto [u0, v0, u1, v1] = page_walk::Framed(layout, o);
  // At least one unit each way, so an empty frame still gives a drawable viewBox. A w of 12000 is
  // written as 12in.
  const double w = std::max(1.0, u1 - u0), h = std::max(1.0, v1 - v0);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w / 1000 << "in\" height=\"" << h / 1000
      << "in\" viewBox=\"0 0 " << w << " " << h << "\">\n"
      << "<!-- page " << o.page << ", " << (layout.landscape ? "landscape" : "portrait")
      << "; units are engraver steps of 1/1000 inch -->\n";
  SvgWriter writer(o.page, layout, o.machine, u0, v0, out);
  r = page_walk::Walk(job, path, writer);
  if (!r.ok) return r;
  writer.Close();
  return {true, ""};
}

}  // namespace

// svg is assigned on failure too: empty if the scan failed, an unclosed document if the walk did.
PreviewResult WriteSvg(std::span<const uint8_t> job, const PreviewOptions& options, std::string& svg) {
  std::ostringstream out;
  PreviewResult r = Svg(job, nullptr, options, nullptr, out);
  svg = out.str();
  return r;
}

namespace {

PreviewResult SvgFile(const std::string& job_path, const PreviewOptions& options, const PageLayout* known,
                      const std::string& svg_path) {
  const std::string tmp = svg_path + ".tmp";
  std::ofstream out(tmp, std::ios::binary);
  if (!out) return {false, "cannot write " + svg_path};
  PreviewResult r = Svg({}, &job_path, options, known, out);
  // Closing flushes what is still buffered, so a late write error shows in the stream's state
  // before the rename is decided.
  out.close();
  if (r.ok && (!out || std::rename(tmp.c_str(), svg_path.c_str()) != 0)) r = {false, "cannot write " + svg_path};
  if (!r.ok) std::remove(tmp.c_str());
  return r;
}

}  // namespace

PreviewResult WriteSvgFile(const std::string& job_path, const PreviewOptions& options, const std::string& svg_path) {
  return SvgFile(job_path, options, nullptr, svg_path);
}

PreviewResult WriteSvgFile(const std::string& job_path, const PreviewOptions& options, const PageLayout& layout,
                           const std::string& svg_path) {
  return SvgFile(job_path, options, &layout, svg_path);
}

}  // namespace lumeric::jobstream
