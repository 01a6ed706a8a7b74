/*
 * Composes the text shown after printing, from two sources. Pages, colours, pictures and travel
 * figures come from the print report; cuts, raster lines and the estimate come from reading the
 * job file back. During that reading a sink passes the events on to a JobChecker and also measures
 * the area the raster burns. Without a job file the text ends after the report's part.
 */
#include "apps/print_summary.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

#include "jobstream/checker.h"
#include "jobstream/packets.h"
#include "jobstream/reader.h"

namespace lumeric::app {
namespace {

constexpr double kMmPerStep = 0.0254;  // engraver steps are 1/1000 inch

// The job's events to the checker, and the extent of the dots its raster
// lines burn.
class SummarySink : public jobstream::EventSink {
 public:
  explicit SummarySink(const jobstream::MachineConfig& m) : checker_(m) {}
  // The scan step is remembered because a raster line's dots can only be placed with the step in
  // force when it arrives. Lines not marked sound still reach the checker but do not count for the
  // extent.
  void OnEvent(const jobstream::Event& e) override {
    checker_.OnEvent(e);
    if (e.kind == jobstream::EventKind::ScanStep) step_ = e.value;
    if (e.kind == jobstream::EventKind::RasterLine && e.sound) Line(e);
  }
  void OnProblem(const jobstream::Problem& p) override { checker_.OnProblem(p); }
  jobstream::JobChecker& checker() { return checker_; }
  // The bounds start out crossed (low at DBL_MAX, high at -DBL_MAX), so this is false until a line
  // with a burned dot has been added.
  bool any() const { return lo_along_ <= hi_along_; }
  // Width and height of the burned area, in steps.
  double width() const { return hi_x_ - lo_x_; }
  double height() const { return hi_y_ - lo_y_; }

 private:
  // Widens the extent by one raster line. "Along" is the direction the line runs in and "cross"
  // the direction from line to line; they are turned into x and y only at the end, as portrait
  // lines run along y.
  void Line(const jobstream::Event& e) {
    const int pitch = std::max(1, jobstream::ScanPitch(step_));
    const int perByte = jobstream::DotsPerByte(jobstream::ScanFormat(step_));
    // The buffer is a member so that its memory is reused from line to line. A line that does not
    // unpack leaves the extent alone.
    data_.resize(e.count);
    if (!jobstream::UnpackPackets(e.data, e.count, data_.data()).ok) return;
    // The first and last dot with anything to burn: found in the first and
    // last bytes that hold any.
    const int bits = 8 / perByte;
    // Dot 0 sits in the highest bits of a byte. With 8 dots a byte, 0x18 gives dot 3 from the
    // front and dot 4 from the end; with 2 dots a byte, 0x0F gives dot 1 either way.
    auto dotsIn = [&](uint8_t byte, bool fromEnd) {
      for (int k = 0; k < perByte; ++k) {
        const int at = fromEnd ? perByte - 1 - k : k;
        if ((byte >> (8 - bits * (at + 1))) & ((1 << bits) - 1)) return at;
      }
      return 0;
    };
    long first = -1, last = -1;
    for (size_t i = 0; i < data_.size(); ++i)
      if (data_[i]) {
        first = static_cast<long>(i) * perByte + dotsIn(data_[i], false);
        break;
      }
    // The i-- > 0 form counts an unsigned index down to 0 without wrapping. The loop is skipped
    // when the first search found nothing.
    for (size_t i = data_.size(); first >= 0 && i-- > 0;)
      if (data_[i]) {
        last = static_cast<long>(i) * perByte + dotsIn(data_[i], true);
        break;
      }
    // A line of blank bytes burns nothing and must not stretch the area.
    if (first < 0) return;
    const bool portrait = e.direction == 'n' || e.direction == 's';
    const double sign = (e.direction == 'e' || e.direction == 'n') ? 1 : -1;
    const double start = portrait ? e.y : e.x, cross = portrait ? e.x : e.y;
    // last + 1 takes in the full width of the last dot. From 1000 with pitch 2 and dots 3 to 9, a
    // line going 'e' covers 1006 to 1020, and one going 'w' covers 994 down to 980, which is why
    // both ends go into min and max.
    const double a = start + sign * first * pitch, b = start + sign * (last + 1) * pitch;
    lo_along_ = std::min({lo_along_, a, b});
    hi_along_ = std::max({hi_along_, a, b});
    // Lines stand one line pitch apart: each is as thick as the nearest gap.
    if (have_cross_ && cross != last_cross_) gap_ = std::min(gap_, std::abs(cross - last_cross_));
    have_cross_ = true, last_cross_ = cross;
    lo_cross_ = std::min(lo_cross_, cross);
    hi_cross_ = std::max(hi_cross_, cross);
    // Until two lines at different cross positions have been seen there is no gap to measure, and
    // the dot pitch serves as the thickness.
    const double thick = gap_ == DBL_MAX ? pitch : gap_;
    // The thickness is added on the high side only: lines from 100 to 196 with a gap of 4 span 100
    // steps.
    lo_x_ = portrait ? lo_cross_ : lo_along_;
    hi_x_ = portrait ? hi_cross_ + thick : hi_along_;
    lo_y_ = portrait ? lo_along_ : lo_cross_;
    hi_y_ = portrait ? hi_along_ : hi_cross_ + thick;
  }

  jobstream::JobChecker checker_;
  // The step assumed until the job sends its first ScanStep.
  uint32_t step_ = 4;
  std::vector<uint8_t> data_;
  double lo_along_ = DBL_MAX, hi_along_ = -DBL_MAX, lo_cross_ = DBL_MAX, hi_cross_ = -DBL_MAX;
  double lo_x_ = 0, hi_x_ = 0, lo_y_ = 0, hi_y_ = 0;
  double gap_ = DBL_MAX, last_cross_ = 0;
  bool have_cross_ = false;
};

std::string Format(const char* f, double a, double b = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}

// Red is in the lowest byte, so 0x0000FF is written #FF0000.
std::string Hex(uint32_t rgb) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
  return buf;
}

}  // namespace

std::string PrintSummary(const import::PrintReport& report, const std::string& job, bool verbose,
                         const jobstream::MachineConfig& machine) {
  std::string s = (job.empty() ? std::string("the job") : job) + ": " + std::to_string(report.pages) +
                  (report.pages == 1 ? " page" : " pages") + "\n";
  for (const win16::ColorUse& u : report.colors) {
    s += "  colour " + Hex(u.color) + " -> ";
    // This test also guards the lookup in kPenNames below, which needs a pen from 0 to kPens - 1.
    if (u.pen < 0 || u.pen >= jobstream::kPens) {
      s += "not burned (white)\n";
      continue;
    }
    s += "pen " + std::to_string(u.pen) + " " + jobstream::kPenNames[u.pen] + " (" +
         (u.raster && u.cut ? "raster and cuts" : u.cut ? "cuts" : "raster") + ")\n";
  }
  if (report.pictures)
    s += "  pictures: " + std::to_string(report.pictures) + " (raster)\n";
  // The rest needs the job file, so a job without a name gets only the report's part.
  if (job.empty()) return s;
  SummarySink sink(machine);
  jobstream::ReadResult r = jobstream::ReadJobFile(job, sink);
  if (r.io_error) return s + "  (the job cannot be read back: " + r.error + ")\n";
  // Finish needs the number of bytes read, so it comes after the reading and before the summary is
  // used.
  sink.checker().Finish(r.bytes);
  const jobstream::JobSummary& sum = sink.checker().summary();
  uint64_t cuts = 0;
  double cutSteps = 0;
  for (const jobstream::PenStats& p : sum.pens) cuts += p.cuts, cutSteps += p.cut_steps;
  s += "  cuts: " + std::to_string(cuts) + (cuts ? Format(", %.1f mm", cutSteps * kMmPerStep) : "") + "\n";
  // What the planning saved: the head's travel to and between the cuts.
  if (verbose && cuts) {
    s += Format("  travel between cuts: %.1f mm as planned, ", report.cutTravelAfter) +
         Format("%.1f mm in the drawing's order", report.cutTravelBefore);
    if (report.cutEdgesDropped)
      s += "; " + std::to_string(report.cutEdgesDropped) + (report.cutEdgesDropped == 1 ? " edge" : " edges") +
           " drawn twice cut once";
    s += "\n";
  }
  s += "  raster: " + std::to_string(sum.raster_lines) + (sum.raster_lines == 1 ? " line" : " lines");
  if (sink.any())
    s += Format(", burning within %.1f x %.1f mm", sink.width() * kMmPerStep, sink.height() * kMmPerStep);
  s += "\n";
  if (!verbose) s += "  " + jobstream::FormatEstimate(sum, machine) + "\n";
  if (verbose) {
    std::string detail = jobstream::FormatSummary(sum, machine);
    // Indents each line of the detail by two spaces. A last line without a newline is still taken,
    // and a closing newline adds no empty line.
    for (size_t at = 0; at < detail.size();) {
      size_t end = detail.find('\n', at);
      if (end == std::string::npos) end = detail.size();
      s += "  " + detail.substr(at, end - at) + "\n";
      at = end + 1;
    }
  }
  return s;
}

}  // namespace lumeric::app
