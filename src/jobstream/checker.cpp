#include "jobstream/checker.h"

#include <cmath>
#include <cstdio>

namespace lumeric::jobstream {
namespace {

// The raster lead-in steps 2 beyond the line's start; a line on the travel's
// edge therefore leads in from just outside it.
constexpr int kLeadInSlack = 2;

std::string Hex(uint32_t v) {
  char s[8];
  std::snprintf(s, sizeof s, "0x%02X", v);
  return s;
}

// Step counts are far from overflowing a double's square; hypot's care is
// not needed and costs.
double Distance(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

std::string Describe(const Event& e) {
  if (e.kind == EventKind::Mnemonic) return std::string(e.mnemonic, 2) + std::string(e.text);
  return EventKindName(e.kind);
}

}  // namespace

JobChecker::JobChecker(MachineConfig machine) : machine_(machine) {}

std::string JobChecker::Where() const { return "page " + std::to_string(summary_.pages); }

void JobChecker::Report(uint64_t offset, std::string message) {
  ++summary_.problem_count;
  if (summary_.problems.size() < kMaxProblems) summary_.problems.push_back(Problem{offset, std::move(message)});
}

void JobChecker::OnProblem(const Problem& p) { Report(p.offset, p.message); }

void JobChecker::OnEvent(const Event& e) {
  summary_.bytes = e.offset + e.length;
  if (e.kind == EventKind::ZeroFill) {
    if (phase_ == Phase::Outside || e.length >= kPageFill) {
      if (phase_ != Phase::Outside) {
        FlushMoves();
        Report(e.offset, Where() + " has no page postamble: a new page begins here");
      }
      StartPage(e);
    } else {
      Report(e.offset, std::to_string(e.length) + " stray zero bytes inside " + Where());
    }
    return;
  }
  switch (phase_) {
    case Phase::Outside:
      if (!outside_reported_) {
        outside_reported_ = true;
        Report(e.offset, Describe(e) + " outside a page (a page begins with " + std::to_string(kPageFill) +
                             " zero bytes)");
      }
      return;
    case Phase::Preamble: Preamble(e); return;
    case Phase::Body: Body(e); return;
    case Phase::Postamble: Postamble(e); return;
  }
}

void JobChecker::StartPage(const Event& e) {
  ++summary_.pages;
  phase_ = Phase::Preamble;
  outside_reported_ = false;
  if (e.length != kPageFill)
    Report(e.offset, Where() + " begins with " + std::to_string(e.length) + " zero bytes, not " +
                         std::to_string(kPageFill));
  preamble_step_ = 0;
  page_software_controls_ = false;
  page_pitch_ = 0;
  mode_ = Mode::Vector;
  after_vector_mode_ = repeat_due_ = fresh_vector_mode_ = false;
  raster_format_ = 0;
  pitch_ = 0;
  cur_pen_ = -2;
  cur_pen_override_ = false;
  pen_down_ = false;
  cuts_on_page_ = false;
  last_raster_pen_ = -1;
  pen_order_reported_ = false;
  page_landscape_ = page_portrait_ = false;
  head_x_ = head_y_ = 0;
  pen_change_open_ = pen_change_has_settings_ = false;
  pending_ = {};
  switches_due_ = 0;
  pending_moves_.clear();
  postamble_step_ = 0;
}

namespace {

// The step of the page preamble an event can stand for, or -1.
int PreambleStep(const Event& e) {
  switch (e.kind) {
    case EventKind::JobName: return 0;
    case EventKind::PageNumber: return 1;
    case EventKind::Switch: return 6;
    case EventKind::GrayPowers: return 7;
    case EventKind::VectorMode: return 8;
    case EventKind::ScanStep: return 9;
    case EventKind::Mnemonic:
      if (e.IsMnemonic("IN")) return 2;
      if (e.IsMnemonic("DF")) return 3;
      if (e.IsMnemonic("PS")) return 4;
      if (e.IsMnemonic("DT")) return 5;
      return -1;
    default: return -1;
  }
}

}  // namespace

void JobChecker::Preamble(const Event& e) {
  if (e.kind == EventKind::Separator) return;
  static const char* const kExpected[] = {"ESC t job name", "ESC b page number", "IN", "DF", "PS0", "DT~",
                                          "ESC a exhaust switch or ESC T gray powers", "ESC T gray powers",
                                          "ESC U vector mode", "ESC r scan step"};
  int step = PreambleStep(e);
  if (step == 6 && preamble_step_ == 7) step = -1;  // one exhaust switch only
  const bool in_order = step == preamble_step_ || (preamble_step_ == 6 && step == 7);
  if (!in_order) {
    Report(e.offset, Where() + " preamble: expected " + kExpected[preamble_step_] + ", found " + Describe(e));
    if (step < 0) {
      // No part of the preamble: read on as the page's body.
      phase_ = Phase::Body;
      if (page_pitch_ == 0) page_pitch_ = pitch_ = 4;
      Body(e);
      return;
    }
    if (step < preamble_step_) return;  // out of order or repeated; reported once
  }
  preamble_step_ = step + 1;
  switch (step) {
    case 0:
      if (summary_.pages == 1) summary_.job_name = std::string(e.text);
      break;
    case 1:
      if (e.value != static_cast<uint32_t>(summary_.pages))
        Report(e.offset, Where() + " carries the page number " + std::to_string(e.value));
      break;
    case 4:
      if (!(e.has_value && e.value == 0))
        Report(e.offset, Where() + " set-up says PS" + std::string(e.text) + ", not PS0");
      break;
    case 5:
      if (e.text != "~") Report(e.offset, Where() + " set-up says DT" + std::string(e.text) + ", not DT~");
      break;
    case 6:
      if (e.value != 0x10 && e.value != 0x11)
        Report(e.offset, Where() + " preamble switch " + Hex(e.value) + " is not the exhaust (0x10 or 0x11)");
      page_software_controls_ = true;
      summary_.software_controls = true;
      if (e.value == 0x11) summary_.exhaust = true;
      break;
    case 7:
      if (e.data[0] != 0) Report(e.offset + 2, "gray power of level 0 is " + std::to_string(e.data[0]) + ", not 0");
      break;
    case 9:
      page_pitch_ = pitch_ = ScanPitch(e.value);
      if (page_pitch_ == 0) Report(e.offset, Where() + " scan step has a dot pitch of 0");
      if (e.value & 0xF0) Report(e.offset, Where() + " preamble scan step " + Hex(e.value) + " carries format bits");
      if (summary_.pages == 1) summary_.scan_pitch = page_pitch_;
      phase_ = Phase::Body;
      fresh_vector_mode_ = true;
      break;
  }
}

void JobChecker::ClosePenChange(uint64_t offset) {
  if (pen_change_open_ && pen_change_has_settings_)
    Report(offset, "pen change with laser parameters names no pen (no ESC c with a pen's colour)");
  pen_change_open_ = pen_change_has_settings_ = false;
}

void JobChecker::FlushMoves() {
  for (const PendingMove& m : pending_moves_)
    Report(m.offset, "move to X " + std::to_string(m.x) + " Y " + std::to_string(m.y) +
                         " lies outside the machine's travel (0.." + std::to_string(machine_.major_steps) + " x 0.." +
                         std::to_string(machine_.MinorTravel()) + " steps)");
  pending_moves_.clear();
}

void JobChecker::CheckMove(const Event& e) {
  const int over = std::max(int{e.x} - machine_.major_steps, int{e.y} - machine_.MinorTravel());
  if (over <= 0) return;
  pending_moves_.push_back(PendingMove{e.offset, e.x, e.y});
  // Only the lead-in of a raster line may step just past the edge; anything
  // further out is reported at once.
  if (over > kLeadInSlack || pending_moves_.size() > 2) FlushMoves();
}

void JobChecker::Travel(double x, double y) {
  summary_.travel_steps += Distance(x - head_x_, y - head_y_);
  head_x_ = x, head_y_ = y;
}

void JobChecker::Body(const Event& e) {
  if (e.kind == EventKind::Separator || e.kind == EventKind::Passthrough) return;
  // A trace comment; inside a pen change only the pen's name may stand,
  // after its laser parameters, but a bare "SP0;" may be followed by a trace.
  if (e.kind == EventKind::Comment && (!pen_change_open_ || (!pen_change_has_settings_ && PenFromName(e.text) < 0)))
    return;

  const bool lead_in_step = e.kind == EventKind::ScanStep && !after_vector_mode_;
  if (e.kind != EventKind::Move && !lead_in_step) FlushMoves();
  if (lead_in_step) pending_moves_.clear();

  const bool repeat_due = repeat_due_;
  const bool after_vector_mode = after_vector_mode_;
  const int switches_due = switches_due_;
  repeat_due_ = after_vector_mode_ = false;
  switches_due_ = 0;

  if (repeat_due) {
    const bool is_repeat = cur_pen_override_ ? e.kind == EventKind::Rate
                                             : (e.IsMnemonic("SP") && e.has_value && e.value == uint32_t(cur_pen_ + 1));
    if (is_repeat) {
      if (cur_pen_override_ && static_cast<int>(e.value) != summary_.pens[cur_pen_].settings.rate)
        Report(e.offset, "rate repeated after ESC r is " + std::to_string(e.value) + ", the selected pen's is " +
                             std::to_string(summary_.pens[cur_pen_].settings.rate));
      return;
    }
    Report(e.offset, std::string("ESC r is not followed by the selected pen's ") +
                         (cur_pen_override_ ? "rate (ESC s)" : "selection (SP" + std::to_string(cur_pen_ + 1) + ";)"));
  }

  if (switches_due > 0 && e.kind == EventKind::Switch) {
    PenSettings& s = summary_.pens[cur_pen_].settings;
    if (switches_due == 2) {
      if (e.value > 1) Report(e.offset, "pen change's first switch " + Hex(e.value) + " is not gas (0x00 or 0x01)");
      s.gas = static_cast<int>(e.value & 1);
      switches_due_ = 1;
    } else {
      if (e.value != 2 && e.value != 3)
        Report(e.offset, "pen change's second switch " + Hex(e.value) + " is not aux (0x02 or 0x03)");
      s.aux = static_cast<int>(e.value & 1);
    }
    return;
  }

  switch (e.kind) {
    case EventKind::Speed:
    case EventKind::SpeedFine:
    case EventKind::Power:
    case EventKind::Rate:
      if (!pen_change_open_) {
        Report(e.offset, std::string(EventKindName(e.kind)) + " command outside a pen change");
        return;
      }
      pen_change_has_settings_ = true;
      if (e.kind == EventKind::Speed) pending_.speed = static_cast<int>(e.value);
      if (e.kind == EventKind::SpeedFine) {
        pending_.speed_fine = static_cast<int>(e.value);
        if (e.value > 10000) Report(e.offset, "pen speed of " + std::to_string(e.value) + " hundredths of a percent");
      }
      if (e.kind == EventKind::Power) {
        pending_.power = static_cast<int>(e.value);
        if (e.value > 100) Report(e.offset, "laser power of " + std::to_string(e.value) + " percent");
      }
      if (e.kind == EventKind::Rate) pending_.rate = static_cast<int>(e.value);
      return;

    case EventKind::Comment: {  // inside an open pen change: the pen's name
      const int pen = PenFromName(e.text);
      if (pen < 0) {
        Report(e.offset, "pen change names \"" + std::string(e.text) + "\", which is no pen");
        pen_change_open_ = pen_change_has_settings_ = false;
        return;
      }
      if (pending_.speed >= 0 && pending_.speed_fine >= 0 &&
          std::abs(pending_.speed * 40 - pending_.speed_fine) > 40)
        Report(e.offset, "pen " + std::string(kPenNames[pen]) + ": speed " + std::to_string(pending_.speed) +
                             "/250 and " + std::to_string(pending_.speed_fine) + "/10000 disagree");
      PenStats& ps = summary_.pens[pen];
      const PenSettings old = ps.settings;
      ps.settings.speed = pending_.speed;
      ps.settings.speed_fine = pending_.speed_fine;
      ps.settings.power = pending_.power;
      ps.settings.rate = pending_.rate;
      ps.settings.gas = old.gas;
      ps.settings.aux = old.aux;
      ps.selected = ps.override_settings = true;
      cur_pen_ = pen;
      cur_pen_override_ = true;
      pen_change_open_ = pen_change_has_settings_ = false;
      switches_due_ = 2;
      return;
    }

    case EventKind::Switch:
      Report(e.offset, "switch " + Hex(e.value) + " outside a pen change or the page framing");
      return;

    case EventKind::VectorMode:
      ClosePenChange(e.offset);
      mode_ = Mode::Vector;
      pen_down_ = false;
      after_vector_mode_ = true;
      return;

    case EventKind::ScanStep: {
      ClosePenChange(e.offset);
      const int pitch = ScanPitch(e.value);
      const int format = ScanFormat(e.value);
      if (e.value & 0xC0) Report(e.offset, "scan step " + Hex(e.value) + " has unknown bits set");
      if (format == 0x30) Report(e.offset, "scan step " + Hex(e.value) + " asks for both 4-bit and 8-bit data");
      if (pitch != page_pitch_)
        Report(e.offset, "scan step's dot pitch " + std::to_string(pitch) + " differs from the page's " +
                             std::to_string(page_pitch_));
      pitch_ = pitch;
      if (after_vector_mode) {
        if (format) Report(e.offset, "scan step of vector mode " + Hex(e.value) + " carries gray-format bits");
        fresh_vector_mode_ = true;
      } else {
        if (pen_down_) Report(e.offset, "raster lead-in with the pen down");
        mode_ = Mode::Raster;
        raster_format_ = format;
      }
      repeat_due_ = cur_pen_ >= 0;
      return;
    }

    case EventKind::Mnemonic:
      if (e.IsMnemonic("SP")) {
        ClosePenChange(e.offset);
        if (mode_ == Mode::Raster) Report(e.offset, "pen change in raster mode without re-entering vector mode");
        if (pen_down_) Report(e.offset, "pen change with the pen down");
        const int n = e.has_value ? static_cast<int>(e.value) : -1;
        if (n == 0) {
          cur_pen_ = -1;
          cur_pen_override_ = false;
          pen_change_open_ = true;
          pending_ = {};
        } else if (n >= 1 && n <= kPens) {
          cur_pen_ = n - 1;
          cur_pen_override_ = false;
          summary_.pens[cur_pen_].selected = true;
        } else {
          Report(e.offset, "SP" + std::string(e.text) + " selects no pen (0 to 8)");
        }
        return;
      }
      ClosePenChange(e.offset);
      if (e.IsMnemonic("PU")) {
        if (mode_ == Mode::Raster) Report(e.offset, "PU in raster mode without re-entering vector mode");
        pen_down_ = false;
      } else if (e.IsMnemonic("PD")) {
        if (mode_ == Mode::Raster) Report(e.offset, "PD in raster mode without re-entering vector mode");
        pen_down_ = true;
        fresh_vector_mode_ = false;
      } else if (e.IsMnemonic("PA")) {
        if (!fresh_vector_mode_) Report(e.offset, Where() + " postamble does not begin by re-entering vector mode");
        phase_ = Phase::Postamble;
        postamble_step_ = 0;
      } else {
        Report(e.offset, std::string(e.mnemonic, 2) + " inside " + Where());
      }
      return;

    case EventKind::Move: {
      ClosePenChange(e.offset);
      CheckMove(e);
      fresh_vector_mode_ = false;
      if (mode_ == Mode::Raster) Report(e.offset, "move in raster mode without re-entering vector mode");
      if (pen_down_) {
        if (cur_pen_ < 0) Report(e.offset, "cut with no pen selected");
        const double len = Distance(e.x - head_x_, e.y - head_y_);
        if (cur_pen_ >= 0) {
          summary_.pens[cur_pen_].cuts++;
          summary_.pens[cur_pen_].cut_steps += len;
        }
        head_x_ = e.x, head_y_ = e.y;
        cuts_on_page_ = true;
      } else {
        Travel(e.x, e.y);
      }
      return;
    }

    case EventKind::RasterLine: {
      ClosePenChange(e.offset);
      fresh_vector_mode_ = false;
      if (mode_ != Mode::Raster) Report(e.offset, "raster line without its lead-in (ESC r after vector work)");
      if (cur_pen_ < 0) Report(e.offset, "raster line with no pen selected");
      if (cuts_on_page_) Report(e.offset, "raster line after vector cuts on " + Where() + " (raster comes first)");
      if (e.count == 0) Report(e.offset, "raster line holds no data");
      if (cur_pen_ >= 0 && cur_pen_ < last_raster_pen_ && !pen_order_reported_) {
        Report(e.offset, "raster of pen " + std::string(kPenNames[cur_pen_]) + " after pen " +
                             kPenNames[last_raster_pen_] + " on " + Where() + " (raster goes pen by pen in pen order)");
        pen_order_reported_ = true;
      }
      if (cur_pen_ >= 0) last_raster_pen_ = std::max(last_raster_pen_, cur_pen_);
      const bool landscape = e.direction == 'e' || e.direction == 'w';
      const bool portrait = e.direction == 'n' || e.direction == 's';
      if ((landscape && page_portrait_) || (portrait && page_landscape_)) {
        Report(e.offset, Where() + " mixes landscape and portrait raster lines");
        page_landscape_ = page_portrait_ = false;  // report each change once
      }
      if (landscape) page_landscape_ = summary_.landscape = true;
      if (portrait) page_portrait_ = summary_.portrait = true;
      const double travel = double(SweepDots(e.count, raster_format_)) * pitch_;
      const double sign = (e.direction == 'e' || e.direction == 'n') ? 1 : -1;
      double x1 = e.x, y1 = e.y;
      if (landscape) x1 += sign * travel;
      if (portrait) y1 += sign * travel;
      const double lo_x = std::min<double>(e.x, x1), hi_x = std::max<double>(e.x, x1);
      const double lo_y = std::min<double>(e.y, y1), hi_y = std::max<double>(e.y, y1);
      if (lo_x < 0 || hi_x > machine_.major_steps || lo_y < 0 || hi_y > machine_.MinorTravel())
        Report(e.offset, "raster line from X " + std::to_string(e.x) + " Y " + std::to_string(e.y) + " to X " +
                             std::to_string(long(x1)) + " Y " + std::to_string(long(y1)) +
                             " leaves the machine's travel (0.." + std::to_string(machine_.major_steps) + " x 0.." +
                             std::to_string(machine_.MinorTravel()) + " steps)");
      summary_.raster_lines++;
      Travel(e.x, e.y);
      head_x_ = x1, head_y_ = y1;
      if (cur_pen_ >= 0) {
        PenStats& ps = summary_.pens[cur_pen_];
        ps.raster_lines++;
        ps.raster_bytes += e.count;
        ps.packed_bytes += e.data.size();
        ps.raster_steps += travel;
      }
      return;
    }

    case EventKind::End:
      Report(e.offset, "ESC e ends " + Where() + " without its page postamble");
      phase_ = Phase::Outside;
      return;

    default:
      ClosePenChange(e.offset);
      Report(e.offset, Describe(e) + " inside " + Where());
      return;
  }
}

void JobChecker::Postamble(const Event& e) {
  if (e.kind == EventKind::Separator) return;
  // SP0, [exhaust, gas and aux off], DF, IN, ESC e.
  static const char* const kExpected[] = {"SP0", "ESC a 0x10", "ESC a 0x00", "ESC a 0x02", "DF", "IN", "ESC e"};
  static const uint32_t kSwitches[] = {0x10, 0x00, 0x02};
  bool matched = false;
  const int step = postamble_step_;
  if (step == 0 && e.IsMnemonic("SP") && e.has_value && e.value == 0) {
    cur_pen_ = -1;
    postamble_step_ = page_software_controls_ ? 1 : 4, matched = true;
  } else if (step >= 1 && step <= 3 && e.kind == EventKind::Switch && e.value == kSwitches[step - 1]) {
    ++postamble_step_, matched = true;
  } else if (step == 4 && e.IsMnemonic("DF")) {
    ++postamble_step_, matched = true;
  } else if (step == 5 && e.IsMnemonic("IN")) {
    ++postamble_step_, matched = true;
  } else if (step == 6 && e.kind == EventKind::End) {
    phase_ = Phase::Outside;
    return;
  }
  if (matched) return;
  if (step < 7)
    Report(e.offset, Where() + " postamble: expected " + kExpected[step] + ", found " + Describe(e) +
                         (e.kind == EventKind::Switch ? " " + Hex(e.value) : ""));
  postamble_step_ = 7;  // one report per postamble
  if (e.kind == EventKind::End) phase_ = Phase::Outside;
}

void JobChecker::Finish(uint64_t end) {
  FlushMoves();
  if (phase_ != Phase::Outside) Report(end, "job ends inside " + Where() + ": no page postamble");
  if (summary_.pages == 0 && summary_.problem_count == 0) Report(0, "the job holds no page");
  summary_.bytes = end;

  // Time: sweeps and cuts at their pen's speed, every other head move at the
  // top speed; no acceleration, turnarounds or run-up margins.
  const double top = machine_.speed_max * 10.0;  // steps (1/1000 in) per second
  double seconds = summary_.travel_steps / top;
  bool any_work = false;
  summary_.time_unavailable.clear();
  for (int p = 0; p < kPens; ++p) {
    const PenStats& ps = summary_.pens[p];
    if (ps.raster_lines == 0 && ps.cuts == 0) continue;
    any_work = true;
    if (!ps.override_settings || !ps.settings.HasSpeed()) {
      summary_.time_unavailable = "the job carries no speed for pen " + std::string(kPenNames[p]) +
                                  " (Override off: the engraver uses its own pen settings)";
      break;
    }
    const double v = ps.settings.SpeedFraction() * top;
    if (v <= 0) {
      summary_.time_unavailable = "pen " + std::string(kPenNames[p]) + " has a speed of 0";
      break;
    }
    seconds += (ps.raster_steps + ps.cut_steps) / v;
  }
  if (!any_work && summary_.time_unavailable.empty()) summary_.time_unavailable = "nothing to engrave";
  summary_.has_time = summary_.time_unavailable.empty();
  summary_.seconds = summary_.has_time ? seconds : 0;
}

JobSummary CheckJob(std::span<const uint8_t> bytes, MachineConfig machine) {
  JobChecker checker(machine);
  ReadResult r = ReadJob(bytes, checker);
  checker.Finish(r.bytes);
  return checker.summary();
}

JobSummary CheckJobFile(const std::string& path, MachineConfig machine) {
  JobChecker checker(machine);
  ReadResult r = ReadJobFile(path, checker);
  if (r.io_error) checker.OnProblem(Problem{r.bytes, "cannot read the job: " + r.error});
  checker.Finish(r.bytes);
  return checker.summary();
}

}  // namespace lumeric::jobstream
