/*
 * Turns a finished JobSummary into text for the user: FormatEstimate gives one line on the running
 * time, FormatSummary the full report, page facts first, then a block for each pen used, then the
 * totals and the time. Both only read their arguments and compute no times or distances of their
 * own. Where a pen's speed came from the machine rather than the job, both say so and name the
 * table's source.
 */
#include <cmath>
#include <cstdio>

#include "jobstream/checker.h"
#include "jobstream/text.h"

namespace lumeric::jobstream {
namespace {

// Rounds to whole seconds before splitting, so the seconds part never shows 60: 119.7 becomes 120
// and prints as "2 min 00 s", and 3725 prints as "1 h 02 min 05 s".
std::string Duration(double seconds) {
  if (seconds < 60) return Printf("%.1f s", seconds);
  const long total = std::lround(seconds);
  if (total < 3600) return Printf("%ld min %02ld s", total / 60, total % 60);
  return Printf("%ld h %02ld min %02ld s", total / 3600, total / 60 % 60, total % 60);
}

// With the override off the stored settings are not looked at. Otherwise a negative field means
// not set and is left out, while 0 is a value: gas 0 prints "gas off".
std::string Settings(const PenStats& ps) {
  if (!ps.override_settings) return "the engraver's own settings (SP)";
  const PenSettings& s = ps.settings;
  std::string out;
  auto add = [&](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
  if (s.HasSpeed()) {
    std::string speed = Printf("speed %.2f%%", s.SpeedFraction() * 100);
    if (s.speed >= 0 && s.speed_fine >= 0) speed += Printf(" (v %d, Q %d)", s.speed, s.speed_fine);
    add(speed);
  }
  if (s.power >= 0) add(Printf("power %d%%", s.power));
  if (s.rate >= 0) add(Printf("rate %d (%d PPI)", s.rate, s.rate * 10));
  if (s.gas >= 0) add(std::string("gas ") + (s.gas ? "on" : "off"));
  if (s.aux >= 0) add(std::string("aux ") + (s.aux ? "on" : "off"));
  return out.empty() ? "no settings" : out;
}

}  // namespace

std::string FormatEstimate(const JobSummary& s, const MachineConfig& machine) {
  if (!s.has_time) return "estimated time: none, " + s.time_unavailable;
  std::string out = "estimated time: " + Duration(s.seconds);
  for (bool table : s.speed_from_machine)
    if (table)
      return out + " (Override off: at the pen speeds of " +
             (machine.pen_speeds_from.empty() ? std::string("the machine's pen table") : machine.pen_speeds_from) + ")";
  return out;
}

std::string FormatSummary(const JobSummary& s, const MachineConfig& machine) {
  std::string out;
  out += Printf("pages: %d", s.pages);
  // An empty name is still shown once there is a page. Free-length strings like this one are
  // appended, not passed to Printf, which cuts its result at 255 characters.
  if (!s.job_name.empty() || s.pages) out += ", job name \"" + s.job_name + "\"";
  out += Printf(", %llu bytes\n", static_cast<unsigned long long>(s.bytes));
  if (s.scan_pitch > 0) {
    // Steps are thousandths of an inch, so a pitch of 2 gives 500 dpi; the test above also keeps
    // the division from a zero pitch.
    out += Printf("scan pitch: %d steps (%d dpi)", s.scan_pitch, 1000 / s.scan_pitch);
    if (s.line_pitch > 0) out += Printf(" along a line, lines %d steps apart (%.0f dpi)", s.line_pitch, 1000.0 / s.line_pitch);
    out += "\n";
  }
  if (s.landscape || s.portrait)
    out += std::string("orientation: ") + (s.landscape && s.portrait ? "landscape and portrait" : s.landscape ? "landscape" : "portrait") + "\n";
  out += std::string("software controls: ") + (s.software_controls ? (s.exhaust ? "on, exhaust on" : "on, exhaust off") : "off") + "\n";
  for (int p = 0; p < kPens; ++p) {
    const PenStats& ps = s.pens[p];
    // A pen that was never selected still gets its block if raster lines or cuts were counted for
    // it.
    if (!ps.selected && !ps.raster_lines && !ps.cuts) continue;
    out += Printf("pen %d %s: ", p, kPenNames[p]) + Settings(ps) + "\n";
    out += Printf("  raster: %llu lines, %llu bytes (%llu packed), sweeps ", static_cast<unsigned long long>(ps.raster_lines),
                  static_cast<unsigned long long>(ps.raster_bytes), static_cast<unsigned long long>(ps.packed_bytes)) +
           Inches(ps.raster_steps) + "\n";
    out += Printf("  cuts: %llu, ", static_cast<unsigned long long>(ps.cuts)) + Inches(ps.cut_steps) + "\n";
  }
  out += Printf("raster lines: %llu\n", static_cast<unsigned long long>(s.raster_lines));
  out += "head travel: " + Inches(s.travel_steps) + "\n";
  if (s.cut_travel_steps > 0) out += "  to and between cuts: " + Inches(s.cut_travel_steps) + "\n";
  if (s.has_time) {
    out += "estimated time: " + Duration(s.seconds) + "\n";
    // The fixed text takes 232 of the 255 characters Printf can return, leaving 23 for the three
    // numbers: longer wording would lose its end and the newline.
    out += Printf("  assumes: top speed %u = %.2f in/s (speeds in 1/100 in/s), acceleration %g in/s^2: every head move "
                  "starts and ends at rest (raster turnarounds, corners of cuts); raster lines swept whole, their run-up "
                  "margins too; other moves at top speed\n",
                  machine.speed_max, machine.speed_max / 100.0, machine.acceleration);
    // Stays empty when no pen took its speed from the machine, and the line is then left out.
    std::string table;
    for (int p = 0; p < kPens; ++p)
      if (s.speed_from_machine[p])
        table += Printf("%s%s %u", table.empty() ? "" : ", ", kPenNames[p], machine.pen_speeds[p]);
    if (!table.empty())
      out += "  pen speeds (Override off: the job carries none) from " +
             (machine.pen_speeds_from.empty() ? std::string("the machine's pen table") : machine.pen_speeds_from) +
             ", as the engraver's panel is expected to hold them: " + table + "\n";
  } else {
    out += "estimated time: none, " + s.time_unavailable + "\n";
  }
  return out;
}

}  // namespace lumeric::jobstream
