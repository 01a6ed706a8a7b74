// Structural validation of a job and the figures people want before they burn
// it: pages, pens and their settings, raster and cut work per pen, head travel
// and an estimate of the engraving time, at the job's pen speeds or, where it
// carries none, at the machine's pen table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "jobstream/event.h"
#include "jobstream/pens.h"
#include "jobstream/reader.h"

namespace lumeric::jobstream {

// A pen's laser parameters as a pen change with Override sent them; -1 where
// the job did not say.
struct PenSettings {
  int speed = -1;       // ESC v, 250ths of the top speed
  int speed_fine = -1;  // ESC Q, hundredths of a percent of the top speed
  int power = -1;       // ESC p, percent
  int rate = -1;        // ESC s, pulses per inch in tens
  int gas = -1, aux = -1;
  bool operator==(const PenSettings&) const = default;
  bool HasSpeed() const { return speed_fine >= 0 || speed >= 0; }
  // Fraction of the top speed, from the finer of the two forms.
  double SpeedFraction() const { return speed_fine >= 0 ? speed_fine / 10000.0 : speed / 250.0; }
};

struct PenStats {
  bool selected = false;
  bool override_settings = false;  // selected by a pen change with laser parameters
  PenSettings settings;
  uint64_t raster_lines = 0;
  uint64_t raster_bytes = 0;  // data bytes before packing
  uint64_t packed_bytes = 0;
  double raster_steps = 0;    // length of the raster sweeps
  uint64_t cuts = 0;          // pen-down moves
  double cut_steps = 0;
};

struct JobSummary {
  uint64_t bytes = 0;
  int pages = 0;
  std::string job_name;            // of the first page
  std::array<PenStats, kPens> pens{};
  uint64_t raster_lines = 0;
  double travel_steps = 0;         // head moves that burn nothing
  double cut_travel_steps = 0;     // of them, the pen-up moves to and between cuts
  int scan_pitch = 0;              // steps per dot along a raster line: the first line's ESC r, else the first page's
  int line_pitch = 0;              // steps between raster lines, from their spacing; 0 below two rows
  // Faults that are only a Y beyond the short axis's travel, and the largest
  // such Y: a job made for the rotary fixture checked without it.
  uint64_t minor_range_faults = 0;
  int max_minor = 0;
  bool landscape = false, portrait = false;  // from the raster directions
  bool software_controls = false;
  bool exhaust = false;
  std::vector<Problem> problems;   // the first kMaxProblems
  uint64_t problem_count = 0;
  // Engraving time estimate; valid when every pen that works carries a speed.
  bool has_time = false;
  double seconds = 0;
  std::string time_unavailable;    // why there is no estimate
  std::array<bool, kPens> speed_from_machine{};  // pens timed at the machine's pen table

  bool Sound() const { return problem_count == 0; }
};

class JobChecker : public EventSink {
 public:
  static constexpr size_t kMaxProblems = 1000;
  explicit JobChecker(MachineConfig machine = {});
  void OnEvent(const Event& e) override;
  void OnProblem(const Problem& p) override;
  // Closes the job at `end`, its length; reports an unfinished page.
  void Finish(uint64_t end);
  const JobSummary& summary() const { return summary_; }

 private:
  enum class Phase { Outside, Preamble, Body, Postamble };
  enum class Mode { Vector, Raster };
  struct PendingMove {
    uint64_t offset;
    uint16_t x, y;
  };

  void Report(uint64_t offset, std::string message);
  // A position outside the travel; faults in Y alone are counted apart.
  void ReportRange(uint64_t offset, std::string message, double max_x, double max_y, double min_x, double min_y);
  void StartPage(const Event& e);
  void Preamble(const Event& e);
  void Body(const Event& e);
  void Postamble(const Event& e);
  void ClosePenChange(uint64_t offset);
  void FlushMoves();
  void CheckMove(const Event& e);
  void Travel(double x, double y);
  // Adds the time of one head move of steps at the current pen's speed
  // (burning) or at the top speed.
  void Time(double steps, bool burning);
  std::string Where() const;  // "page N"

  MachineConfig machine_;
  JobSummary summary_;
  Phase phase_ = Phase::Outside;
  bool outside_reported_ = false;

  // Everything a page starts afresh with.
  struct PageState {
    // Preamble progress: which of its commands comes next.
    int preamble_step = 0;
    bool software_controls = false;
    int page_pitch = 0;

    // Body state.
    Mode mode = Mode::Vector;
    bool after_vector_mode = false;  // the last command was ESC U
    bool repeat_due = false;         // the last command was ESC r: the pen's repeat may follow
    bool fresh_vector_mode = false;  // nothing has moved since ESC U and its ESC r
    int raster_format = 0;           // bits 4 and 5 of the raster lead-in's ESC r
    int pitch = 0;
    int cur_pen = -2;
    bool cur_pen_override = false;
    bool pen_down = false;
    bool cuts = false;
    int last_raster_pen = -1;
    bool pen_order_reported = false;
    bool landscape = false, portrait = false;
    bool have_row = false;
    int last_row = 0;                // the last raster line's position across the sweep
    double head_x = 0, head_y = 0;
    // An open pen change with laser parameters: after "SP0;", before its name.
    bool pen_change_open = false;
    bool pen_change_has_settings = false;
    PenSettings pending{};
    int switches_due = 0;            // gas then aux after the pen's name
    std::vector<PendingMove> pending_moves;

    int postamble_step = 0;
  };
  PageState page_;
  double seconds_ = 0;
  std::string time_unknown_;  // why the time cannot be told
};

// The summary as `lumeric check` prints it: pages, pens with their settings and
// work, head travel and the time estimate with its assumptions.
std::string FormatSummary(const JobSummary& summary, const MachineConfig& machine);

// The estimate in one line: "estimated time: 2 min 05 s", where its pen
// speeds come from, or why there is none.
std::string FormatEstimate(const JobSummary& summary, const MachineConfig& machine);

// Seconds for one head move of inches at top speed v (in/s) with acceleration
// a (in/s^2), from rest to rest: speeding up, cruising, slowing down; a short
// move never reaches v. a of 0 or less: no acceleration.
double MoveSeconds(double inches, double v, double a);

// Reads and checks a whole job.
JobSummary CheckJob(std::span<const uint8_t> bytes, MachineConfig machine = {});
JobSummary CheckJobFile(const std::string& path, MachineConfig machine = {});  // a read error is a problem at 0

}  // namespace lumeric::jobstream
