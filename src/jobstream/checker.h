// Structural validation of a job and the figures people want before they burn
// it: pages, pens and their settings, raster and cut work per pen, head travel
// and, when the job carries pen speeds, an estimate of the engraving time.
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
  int scan_pitch = 0;              // of the first page's ESC r, steps per dot
  bool landscape = false, portrait = false;  // from the raster directions
  bool software_controls = false;
  bool exhaust = false;
  std::vector<Problem> problems;   // the first kMaxProblems
  uint64_t problem_count = 0;
  // Engraving time estimate; valid when every pen that works carries a speed.
  bool has_time = false;
  double seconds = 0;
  std::string time_unavailable;    // why there is no estimate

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
  void StartPage(const Event& e);
  void Preamble(const Event& e);
  void Body(const Event& e);
  void Postamble(const Event& e);
  void ClosePenChange(uint64_t offset);
  void FlushMoves();
  void CheckMove(const Event& e);
  void Travel(double x, double y);
  std::string Where() const;  // "page N"

  MachineConfig machine_;
  JobSummary summary_;
  Phase phase_ = Phase::Outside;
  bool outside_reported_ = false;

  // Preamble progress: which of its commands comes next.
  int preamble_step_ = 0;
  bool page_software_controls_ = false;
  int page_pitch_ = 0;

  // Body state.
  Mode mode_ = Mode::Vector;
  bool after_vector_mode_ = false;  // the last command was ESC U
  bool repeat_due_ = false;         // the last command was ESC r: the pen's repeat may follow
  bool fresh_vector_mode_ = false;  // nothing has moved since ESC U and its ESC r
  int raster_format_ = 0;           // bits 4 and 5 of the raster lead-in's ESC r
  int pitch_ = 0;
  int cur_pen_ = -2;
  bool cur_pen_override_ = false;
  bool pen_down_ = false;
  bool cuts_on_page_ = false;
  int last_raster_pen_ = -1;
  bool pen_order_reported_ = false;
  bool page_landscape_ = false, page_portrait_ = false;
  double head_x_ = 0, head_y_ = 0;
  // An open pen change with laser parameters: after "SP0;", before its name.
  bool pen_change_open_ = false;
  bool pen_change_has_settings_ = false;
  PenSettings pending_{};
  int switches_due_ = 0;            // gas then aux after the pen's name
  std::vector<PendingMove> pending_moves_;

  int postamble_step_ = 0;
};

// The summary as `lumeric check` prints it: pages, pens with their settings and
// work, head travel and the time estimate with its assumptions.
std::string FormatSummary(const JobSummary& summary, const MachineConfig& machine);

// Reads and checks a whole job.
JobSummary CheckJob(std::span<const uint8_t> bytes, MachineConfig machine = {});
JobSummary CheckJobFile(const std::string& path, MachineConfig machine = {});  // a read error is a problem at 0

}  // namespace lumeric::jobstream
