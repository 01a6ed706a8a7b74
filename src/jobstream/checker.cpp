/*
 * Follows an engraving job command by command, reports where it departs from the expected page
 * structure or the machine's travel, and adds up its work and time. OnEvent passes events to
 * Preamble, Body or Postamble according to phase_, which a long enough run of zero bytes sets
 * going and ESC e ends. page_ holds what is known of the current page and starts afresh with the
 * next one, while summary_ and the running time span the job. Finish has to come after the last
 * event, since it reports moves still held back and decides whether a time can be given.
 */
#include "jobstream/checker.h"

#include <cmath>
#include <numeric>

#include "jobstream/text.h"

namespace lumeric::jobstream {
namespace {

// The raster lead-in steps 2 beyond the line's start; a line on the travel's
// edge therefore leads in from just outside it.
constexpr int kLeadInSlack = 2;

std::string Hex(uint32_t v) { return Printf("0x%02X", v); }

// Step counts are far from overflowing a double's square; hypot's care is
// not needed and costs.
double Distance(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

}  // namespace

JobChecker::JobChecker(MachineConfig machine) : machine_(machine) {}

std::string JobChecker::Where() const { return "page " + std::to_string(summary_.pages); }

void JobChecker::Report(uint64_t offset, std::string message) {
  // Counting goes on after the list is full, so problem_count can exceed the number of problems
  // kept.
  ++summary_.problem_count;
  if (summary_.problems.size() < kMaxProblems) summary_.problems.push_back(Problem{offset, std::move(message)});
}

void JobChecker::ReportRange(uint64_t offset, std::string message, double max_x, double max_y, double min_x,
                             double min_y) {
  // Counts separately the faults that a longer minor axis alone would cure: the other three edges
  // must be respected. max_minor keeps the furthest minor position among them, rounded up to a
  // whole step. The problem is reported in either case.
  if (min_x >= 0 && min_y >= 0 && max_x <= machine_.major_steps && max_y > machine_.MinorTravel()) {
    ++summary_.minor_range_faults;
    summary_.max_minor = std::max(summary_.max_minor, int(std::ceil(max_y)));
  }
  Report(offset, std::move(message));
}

// Faults the reader finds share the list and the count with those found here.
void JobChecker::OnProblem(const Problem& p) { Report(p.offset, p.message); }

void JobChecker::OnEvent(const Event& e) {
  summary_.bytes = e.offset + e.length;
  if (e.kind == EventKind::ZeroFill) {
    // Outside a page a zero fill of any length begins one, and StartPage remarks on a wrong
    // length. Inside a page it takes at least kPageFill bytes; a shorter run is reported as stray
    // and the page goes on.
    if (phase_ == Phase::Outside || e.length >= kPageFill) {
      if (phase_ != Phase::Outside) {
        // Must come before StartPage, which replaces page_ along with its held moves and raises
        // the page number that Where() puts in the messages.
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
      // One report covers a whole stretch of events outside a page; the next StartPage arms it
      // again.
      if (!outside_reported_) {
        outside_reported_ = true;
        Report(e.offset, EventName(e) + " outside a page (a page begins with " + std::to_string(kPageFill) +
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
  // Pen selection, head position and modes start over here. The settings of the pens are in
  // summary_ and carry on from page to page.
  page_ = PageState{};
}

namespace {

// The step of the page preamble an event can stand for, or -1.
int PreambleStep(const Event& e) {
  // The numbers index kExpected in Preamble, so the two must change together.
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

// Checks the set-up commands against a fixed order. preamble_step is the index of the one due
// next, and the scan step, the last of them, opens the body.
void JobChecker::Preamble(const Event& e) {
  if (e.kind == EventKind::Separator) return;
  // The pen-up commands that follow ESC U.
  if (page_.preamble_step == 9 && e.IsMnemonic("PU") && e.text.empty()) return;
  static const char* const kExpected[] = {"ESC t job name", "ESC b page number", "IN", "DF", "PS0", "DT~",
                                          "ESC a exhaust switch or ESC T gray powers", "ESC T gray powers",
                                          "ESC U vector mode", "ESC r scan step"};
  int step = PreambleStep(e);
  // As -1 a second switch ends the preamble and is read as part of the body; left at 6 it would be
  // passed over as a repeat.
  if (step == 6 && page_.preamble_step == 7) step = -1;  // one exhaust switch only
  // The exhaust switch is optional, so gray powers are accepted in its place.
  const bool in_order = step == page_.preamble_step || (page_.preamble_step == 6 && step == 7);
  if (!in_order) {
    Report(e.offset, Where() + " preamble: expected " + kExpected[page_.preamble_step] + ", found " + EventName(e));
    if (step < 0) {
      // No part of the preamble: read on as the page's body.
      phase_ = Phase::Body;
      if (page_.page_pitch == 0) page_.page_pitch = page_.pitch = 4;
      Body(e);
      return;
    }
    // An event further on in the order falls through and moves the expectation past the gap, so a
    // missing command costs one report: without DF, PS is reported while step 3 is due, and DT is
    // then expected as usual.
    if (step < page_.preamble_step) return;  // out of order or repeated; reported once
  }
  page_.preamble_step = step + 1;
  switch (step) {
    case 0:
      if (summary_.pages == 1) summary_.job_name = std::string(e.text);
      break;
    case 1:
      // Pages are numbered from 1 in the order they begin.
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
      // Makes the postamble's three switch-off commands compulsory for this page.
      page_.software_controls = true;
      summary_.software_controls = true;
      if (e.value == 0x11) summary_.exhaust = true;
      break;
    case 7:
      // The offset skips ESC and T to point at the level's own byte.
      if (e.data[0] != 0) Report(e.offset + 2, "gray power of level 0 is " + std::to_string(e.data[0]) + ", not 0");
      break;
    case 9:
      page_.page_pitch = page_.pitch = ScanPitch(e.value);
      if (page_.page_pitch == 0) Report(e.offset, Where() + " scan step has a dot pitch of 0");
      if (e.value & 0xF0) Report(e.offset, Where() + " preamble scan step " + Hex(e.value) + " carries format bits");
      if (summary_.pages == 1) summary_.scan_pitch = page_.page_pitch;
      phase_ = Phase::Body;
      // ESC U has just been seen, so a page with no work may go straight on to its postamble.
      page_.fresh_vector_mode = true;
      break;
  }
}

// Ends a pen change that some other command has cut short. Settings already received then belong
// to no pen and are reported; a bare SP0 closes without a word.
void JobChecker::ClosePenChange(uint64_t offset) {
  if (page_.pen_change_open && page_.pen_change_has_settings)
    Report(offset, "pen change with laser parameters names no pen (no ESC c with a pen's colour)");
  page_.pen_change_open = page_.pen_change_has_settings = false;
}

// Reports the moves CheckMove held back, once it is clear that no raster lead-in follows to excuse
// them.
void JobChecker::FlushMoves() {
  for (const PendingMove& m : page_.pending_moves)
    ReportRange(m.offset, "move to X " + std::to_string(m.x) + " Y " + std::to_string(m.y) +
                         " lies outside the machine's travel (0.." + std::to_string(machine_.major_steps) + " x 0.." +
                         std::to_string(machine_.MinorTravel()) + " steps)",
                m.x, m.y, 0, 0);
  // Cleared so that a later flush does not report the same moves again.
  page_.pending_moves.clear();
}

void JobChecker::CheckMove(const Event& e) {
  // The larger overshoot of the two axes. With major_steps at 1000 and Y in range, a move to X
  // 1002 is held and one to X 1003 is reported at once.
  const int over = std::max(int{e.x} - machine_.major_steps, int{e.y} - machine_.MinorTravel());
  if (over <= 0) return;
  page_.pending_moves.push_back(PendingMove{e.offset, e.x, e.y});
  // Only the lead-in of a raster line may step just past the edge; anything
  // further out is reported at once.
  if (over > kLeadInSlack || page_.pending_moves.size() > 2) FlushMoves();
}

void JobChecker::Travel(double x, double y) {
  // Measured from where the head was left, so the head's position is updated last.
  const double d = Distance(x - page_.head_x, y - page_.head_y);
  summary_.travel_steps += d;
  Time(d, false);
  page_.head_x = x, page_.head_y = y;
}

double MoveSeconds(double inches, double v, double a) {
  // Seconds from rest to rest, for v above 0. With v = 10 and a = 100, full speed takes 1 inch to
  // reach and lose again: 2 inches last 0.2 + 0.1 = 0.3 s, while 0.25 inch never reaches it and
  // lasts 2 * sqrt(0.0025) = 0.1 s.
  if (inches <= 0) return 0;
  // Without an acceleration the whole way is taken at full speed.
  if (!(a > 0)) return inches / v;
  // Up to speed over v^2 / 2a, and down again over as much.
  if (inches >= v * v / a) return inches / v + v / a;
  return 2 * std::sqrt(inches / a);
}

// Adds one movement to the running time. A burning one goes at the speed the job gave its pen, or
// failing that at the machine's speed for that pen; with neither, nothing is added and the reason
// is noted. Other movements go at top speed.
void JobChecker::Time(double steps, bool burning) {
  const double top = machine_.speed_max / 100.0;  // in/s
  double v = top;
  if (burning) {
    const int pen = page_.cur_pen;
    if (pen < 0 || pen >= kPens) return;  // reported as a fault already
    const PenStats& ps = summary_.pens[pen];
    if (ps.override_settings && ps.settings.HasSpeed()) {
      v = ps.settings.SpeedFraction() * top;
    } else if (machine_.pen_speeds[pen] > 0) {
      v = machine_.pen_speeds[pen] / 100.0;
      // Records that the time for this pen rests on the machine's configuration rather than on the
      // job.
      summary_.speed_from_machine[pen] = true;
    } else {
      // The first reason found is kept. Once one is set, Finish gives no time at all rather than a
      // sum with gaps.
      if (time_unknown_.empty())
        time_unknown_ = "the job carries no speed for pen " + std::string(kPenNames[pen]) +
                        " (Override off: the engraver uses its own pen settings); give them with --speeds";
      return;
    }
    if (!(v > 0)) {
      if (time_unknown_.empty()) time_unknown_ = "pen " + std::string(kPenNames[pen]) + " has a speed of 0";
      return;
    }
  }
  // Steps are thousandths of an inch.
  seconds_ += MoveSeconds(steps / 1000.0, v, machine_.acceleration);
}

// Tracks the drawing part of a page: pen changes, vector work and raster lines. Some commands bind
// the one that follows them, so those expectations are settled first and the event is then handled
// by its kind.
void JobChecker::Body(const Event& e) {
  // Returns before any expectation is touched, so these may stand between a command and the one it
  // calls for.
  if (e.kind == EventKind::Separator || e.kind == EventKind::Passthrough) return;
  // ESC U is followed by pen-up commands before its scan step.
  if (page_.after_vector_mode && e.IsMnemonic("PU") && e.text.empty()) return;
  // A trace comment; inside a pen change only the pen's name may stand,
  // after its laser parameters, but a bare "SP0;" may be followed by a trace.
  if (e.kind == EventKind::Comment &&
      (!page_.pen_change_open || (!page_.pen_change_has_settings && PenFromName(e.text) < 0)))
    return;

  // The same command closes the entry into vector mode and leads in a raster line; which one it is
  // depends on whether ESC U came just before.
  const bool lead_in_step = e.kind == EventKind::ScanStep && !page_.after_vector_mode;
  if (e.kind != EventKind::Move && !lead_in_step) FlushMoves();
  // The lead-in excuses the moves held before it. Any other event, except a further move, has them
  // reported.
  if (lead_in_step) page_.pending_moves.clear();

  const bool repeat_due = page_.repeat_due;
  const bool after_vector_mode = page_.after_vector_mode;
  const int switches_due = page_.switches_due;
  // Each expectation holds for one event: it is copied, then cleared, and the branches below set
  // it again where needed.
  page_.repeat_due = page_.after_vector_mode = false;
  page_.switches_due = 0;

  if (repeat_due) {
    // After ESC r the selected pen is confirmed, by its rate if the job set the pen's laser values
    // and by its SP number otherwise. Pen index 2 is confirmed by SP3.
    const bool is_repeat =
        page_.cur_pen_override ? e.kind == EventKind::Rate
                               : (e.IsMnemonic("SP") && e.has_value && e.value == uint32_t(page_.cur_pen + 1));
    if (is_repeat) {
      if (page_.cur_pen_override && static_cast<int>(e.value) != summary_.pens[page_.cur_pen].settings.rate)
        Report(e.offset, "rate repeated after ESC r is " + std::to_string(e.value) + ", the selected pen's is " +
                             std::to_string(summary_.pens[page_.cur_pen].settings.rate));
      // Stops here, or the repeat would be taken for a new pen change or for a rate outside one.
      return;
    }
    Report(e.offset, std::string("ESC r is not followed by the selected pen's ") +
                         (page_.cur_pen_override ? "rate (ESC s)"
                                                 : "selection (SP" + std::to_string(page_.cur_pen + 1) + ";)"));
  }

  // Gas comes first and aux second, with the low bit as on or off: 0x01 is gas on, 0x02 aux off,
  // 0x03 aux on. If another command comes instead, the pen keeps its earlier values.
  if (switches_due > 0 && e.kind == EventKind::Switch) {
    PenSettings& s = summary_.pens[page_.cur_pen].settings;
    if (switches_due == 2) {
      if (e.value > 1) Report(e.offset, "pen change's first switch " + Hex(e.value) + " is not gas (0x00 or 0x01)");
      s.gas = static_cast<int>(e.value & 1);
      page_.switches_due = 1;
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
      if (!page_.pen_change_open) {
        Report(e.offset, std::string(EventKindName(e.kind)) + " command outside a pen change");
        return;
      }
      // Settings arrive before the pen's name, so they wait in pending until the comment says
      // whose they are.
      page_.pen_change_has_settings = true;
      if (e.kind == EventKind::Speed) page_.pending.speed = static_cast<int>(e.value);
      if (e.kind == EventKind::SpeedFine) {
        page_.pending.speed_fine = static_cast<int>(e.value);
        if (e.value > 10000) Report(e.offset, "pen speed of " + std::to_string(e.value) + " hundredths of a percent");
      }
      if (e.kind == EventKind::Power) {
        page_.pending.power = static_cast<int>(e.value);
        if (e.value > 100) Report(e.offset, "laser power of " + std::to_string(e.value) + " percent");
      }
      if (e.kind == EventKind::Rate) page_.pending.rate = static_cast<int>(e.value);
      return;

    case EventKind::Comment: {  // inside an open pen change: the pen's name
      const int pen = PenFromName(e.text);
      if (pen < 0) {
        Report(e.offset, "pen change names \"" + std::string(e.text) + "\", which is no pen");
        page_.pen_change_open = page_.pen_change_has_settings = false;
        return;
      }
      // Both speeds are fractions, of 250 and of 10000, so one unit of the first is 40 of the
      // second. They may differ by that one unit: for 125, which is 5000, a fine speed of 5040
      // passes and 5041 is reported.
      if (page_.pending.speed >= 0 && page_.pending.speed_fine >= 0 &&
          std::abs(page_.pending.speed * 40 - page_.pending.speed_fine) > 40)
        Report(e.offset, "pen " + std::string(kPenNames[pen]) + ": speed " + std::to_string(page_.pending.speed) +
                             "/250 and " + std::to_string(page_.pending.speed_fine) + "/10000 disagree");
      PenStats& ps = summary_.pens[pen];
      const PenSettings old = ps.settings;
      // Speed, power and rate are replaced together, even those this pen change did not send. Gas
      // and aux keep their old values until the two switches that follow.
      ps.settings.speed = page_.pending.speed;
      ps.settings.speed_fine = page_.pending.speed_fine;
      ps.settings.power = page_.pending.power;
      ps.settings.rate = page_.pending.rate;
      ps.settings.gas = old.gas;
      ps.settings.aux = old.aux;
      ps.selected = ps.override_settings = true;
      page_.cur_pen = pen;
      page_.cur_pen_override = true;
      page_.pen_change_open = page_.pen_change_has_settings = false;
      page_.switches_due = 2;
      return;
    }

    case EventKind::Switch:
      Report(e.offset, "switch " + Hex(e.value) + " outside a pen change or the page framing");
      return;

    case EventKind::VectorMode:
      ClosePenChange(e.offset);
      page_.mode = Mode::Vector;
      page_.pen_down = false;
      // Marks the next scan step as the end of this entry, not as a raster lead-in.
      page_.after_vector_mode = true;
      return;

    case EventKind::ScanStep: {
      ClosePenChange(e.offset);
      const int pitch = ScanPitch(e.value);
      const int format = ScanFormat(e.value);
      if (e.value & 0xC0) Report(e.offset, "scan step " + Hex(e.value) + " has unknown bits set");
      if (format == 0x30) Report(e.offset, "scan step " + Hex(e.value) + " asks for both 4-bit and 8-bit data");
      // The page's pitch was fixed in the preamble; a different one is reported but still used for
      // the sweeps that follow.
      if (pitch != page_.page_pitch)
        Report(e.offset, "scan step's dot pitch " + std::to_string(pitch) + " differs from the page's " +
                             std::to_string(page_.page_pitch));
      page_.pitch = pitch;
      if (after_vector_mode) {
        if (format) Report(e.offset, "scan step of vector mode " + Hex(e.value) + " carries gray-format bits");
        // Stays set until the pen goes down, the head moves or a raster line comes. The postamble
        // has to begin while it holds.
        page_.fresh_vector_mode = true;
      } else {
        if (page_.pen_down) Report(e.offset, "raster lead-in with the pen down");
        page_.mode = Mode::Raster;
        page_.raster_format = format;
      }
      // With no pen selected there is nothing to confirm.
      page_.repeat_due = page_.cur_pen >= 0;
      return;
    }

    case EventKind::Mnemonic:
      if (e.IsMnemonic("SP")) {
        ClosePenChange(e.offset);
        if (page_.mode == Mode::Raster) Report(e.offset, "pen change in raster mode without re-entering vector mode");
        if (page_.pen_down) Report(e.offset, "pen change with the pen down");
        // An SP without a number becomes -1 and is reported as selecting no pen.
        const int n = e.has_value ? static_cast<int>(e.value) : -1;
        // SP0 puts the pen away and opens a pen change with empty settings; the comment that names
        // a pen closes it.
        if (n == 0) {
          page_.cur_pen = -1;
          page_.cur_pen_override = false;
          page_.pen_change_open = true;
          page_.pending = {};
        } else if (n >= 1 && n <= kPens) {
          // The command counts pens from 1 and the arrays from 0. Selected this way, a pen is
          // confirmed after ESC r by its number, not by a rate.
          page_.cur_pen = n - 1;
          page_.cur_pen_override = false;
          summary_.pens[page_.cur_pen].selected = true;
        } else {
          Report(e.offset, "SP" + std::string(e.text) + " selects no pen (0 to 8)");
        }
        return;
      }
      ClosePenChange(e.offset);
      if (e.IsMnemonic("PU")) {
        if (page_.mode == Mode::Raster) Report(e.offset, "PU in raster mode without re-entering vector mode");
        page_.pen_down = false;
      } else if (e.IsMnemonic("PD")) {
        if (page_.mode == Mode::Raster) Report(e.offset, "PD in raster mode without re-entering vector mode");
        page_.pen_down = true;
        page_.fresh_vector_mode = false;
      } else if (e.IsMnemonic("PA")) {
        // PA is itself the opening of the postamble, whose first checked step is the SP0 after it.
        if (!page_.fresh_vector_mode)
          Report(e.offset, Where() + " postamble does not begin by re-entering vector mode");
        phase_ = Phase::Postamble;
        page_.postamble_step = 0;
      } else {
        Report(e.offset, std::string(e.mnemonic, 2) + " inside " + Where());
      }
      return;

    case EventKind::Move: {
      ClosePenChange(e.offset);
      CheckMove(e);
      page_.fresh_vector_mode = false;
      if (page_.mode == Mode::Raster) Report(e.offset, "move in raster mode without re-entering vector mode");
      // With the pen down the move is a cut, timed at the pen's speed; with it up it is travel.
      if (page_.pen_down) {
        if (page_.cur_pen < 0) Report(e.offset, "cut with no pen selected");
        const double len = Distance(e.x - page_.head_x, e.y - page_.head_y);
        if (page_.cur_pen >= 0) {
          summary_.pens[page_.cur_pen].cuts++;
          summary_.pens[page_.cur_pen].cut_steps += len;
        }
        Time(len, true);
        // The head moves even when no pen is selected, so the next distance is measured from the
        // right place.
        page_.head_x = e.x, page_.head_y = e.y;
        // Raster has to come before cuts, so a later raster line on this page is reported.
        page_.cuts = true;
      } else {
        // Counted here as well as in travel_steps, which also takes in the ways between raster
        // lines.
        summary_.cut_travel_steps += Distance(e.x - page_.head_x, e.y - page_.head_y);
        Travel(e.x, e.y);
      }
      return;
    }

    case EventKind::RasterLine: {
      ClosePenChange(e.offset);
      page_.fresh_vector_mode = false;
      if (page_.mode != Mode::Raster) Report(e.offset, "raster line without its lead-in (ESC r after vector work)");
      if (page_.cur_pen < 0) Report(e.offset, "raster line with no pen selected");
      if (page_.cuts) Report(e.offset, "raster line after vector cuts on " + Where() + " (raster comes first)");
      // Compared with the highest pen rastered so far on the page, and reported once per page.
      if (page_.cur_pen >= 0 && page_.cur_pen < page_.last_raster_pen && !page_.pen_order_reported) {
        Report(e.offset, "raster of pen " + std::string(kPenNames[page_.cur_pen]) + " after pen " +
                             kPenNames[page_.last_raster_pen] + " on " + Where() +
                             " (raster goes pen by pen in pen order)");
        page_.pen_order_reported = true;
      }
      if (page_.cur_pen >= 0) page_.last_raster_pen = std::max(page_.last_raster_pen, page_.cur_pen);
      const bool landscape = e.direction == 'e' || e.direction == 'w';
      const bool portrait = e.direction == 'n' || e.direction == 's';
      if ((landscape && page_.portrait) || (portrait && page_.landscape)) {
        Report(e.offset, Where() + " mixes landscape and portrait raster lines");
        // Forgetting both leaves just the new orientation set below, so the lines that follow in
        // it are not reported again.
        page_.landscape = page_.portrait = false;  // report each change once
      }
      if (landscape) page_.landscape = summary_.landscape = true;
      if (portrait) page_.portrait = summary_.portrait = true;
      // 100 dots at a pitch of 4 are 400 steps. Directions e and n raise the coordinate and w and
      // s lower it, so from X 1000 a sweep w ends at X 600.
      const double travel = double(SweepDots(e.count, page_.raster_format)) * page_.pitch;
      const double sign = (e.direction == 'e' || e.direction == 'n') ? 1 : -1;
      double x1 = e.x, y1 = e.y;
      if (landscape) x1 += sign * travel;
      if (portrait) y1 += sign * travel;
      // A sweep may run either way, so its ends are put in order before they are held against the
      // travel.
      const double lo_x = std::min<double>(e.x, x1), hi_x = std::max<double>(e.x, x1);
      const double lo_y = std::min<double>(e.y, y1), hi_y = std::max<double>(e.y, y1);
      if (lo_x < 0 || hi_x > machine_.major_steps || lo_y < 0 || hi_y > machine_.MinorTravel())
        ReportRange(e.offset,
                    "raster line from X " + std::to_string(e.x) + " Y " + std::to_string(e.y) + " to X " +
                        std::to_string(long(x1)) + " Y " + std::to_string(long(y1)) +
                        " leaves the machine's travel (0.." + std::to_string(machine_.major_steps) + " x 0.." +
                        std::to_string(machine_.MinorTravel()) + " steps)",
                    hi_x, hi_y, lo_x, lo_y);
      // Rows step across the sweep by the line pitch, some rows skipped
      // where they burn nothing: the pitch is what every step is a multiple of.
      const int row = landscape ? e.y : e.x;
      // Row steps of 8 and then 12 have 4 in common, which is the pitch even though no two rows
      // lie 4 apart. The first row of a page has nothing to be compared with.
      if (page_.have_row && row != page_.last_row)
        summary_.line_pitch = std::gcd(summary_.line_pitch, std::abs(row - page_.last_row));
      page_.have_row = true, page_.last_row = row;
      // The first raster line of the job overrides the pitch noted from the first page's preamble.
      if (summary_.raster_lines == 0) summary_.scan_pitch = page_.pitch;
      summary_.raster_lines++;
      // The way to the line's start counts as travel and has to be measured before the head is put
      // at the far end of the sweep. A line that starts where the last one ended, one row on, adds
      // just that row step.
      Travel(e.x, e.y);
      Time(travel, true);
      page_.head_x = x1, page_.head_y = y1;
      if (page_.cur_pen >= 0) {
        PenStats& ps = summary_.pens[page_.cur_pen];
        ps.raster_lines++;
        ps.raster_bytes += e.count;
        ps.packed_bytes += e.data.size();
        ps.raster_steps += travel;
      }
      return;
    }

    case EventKind::End:
      Report(e.offset, "ESC e ends " + Where() + " without its page postamble");
      // The page counts as ended all the same, so the next zero fill starts a page without a
      // second complaint.
      phase_ = Phase::Outside;
      return;

    default:
      // A command unknown to the body still ends an open pen change.
      ClosePenChange(e.offset);
      Report(e.offset, EventName(e) + " inside " + Where());
      return;
  }
}

void JobChecker::Postamble(const Event& e) {
  if (e.kind == EventKind::Separator) return;
  // SP0, [exhaust, gas and aux off], DF, IN, ESC e.
  static const char* const kExpected[] = {"SP0", "ESC a 0x10", "ESC a 0x00", "ESC a 0x02", "DF", "IN", "ESC e"};
  static const uint32_t kSwitches[] = {0x10, 0x00, 0x02};
  bool matched = false;
  // Index of the command due next in kExpected; 7 means the order is already broken.
  const int step = page_.postamble_step;
  if (step == 0 && e.IsMnemonic("SP") && e.has_value && e.value == 0) {
    page_.cur_pen = -1;
    // Without software controls on this page the three switches are left out, and step 4, DF, is
    // due straight after SP0.
    page_.postamble_step = page_.software_controls ? 1 : 4, matched = true;
  } else if (step >= 1 && step <= 3 && e.kind == EventKind::Switch && e.value == kSwitches[step - 1]) {
    ++page_.postamble_step, matched = true;
  } else if (step == 4 && e.IsMnemonic("DF")) {
    ++page_.postamble_step, matched = true;
  } else if (step == 5 && e.IsMnemonic("IN")) {
    ++page_.postamble_step, matched = true;
  } else if (step == 6 && e.kind == EventKind::End) {
    phase_ = Phase::Outside;
    return;
  }
  if (matched) return;
  // Step 7 lies past the end of kExpected, so this guard also keeps the lookup within the table.
  if (step < 7)
    Report(e.offset, Where() + " postamble: expected " + kExpected[step] + ", found " + EventName(e) +
                         (e.kind == EventKind::Switch ? " " + Hex(e.value) : ""));
  page_.postamble_step = 7;  // one report per postamble
  // ESC e ends the page even after a fault, which keeps one bad postamble from spoiling the check
  // of the next page.
  if (e.kind == EventKind::End) phase_ = Phase::Outside;
}

void JobChecker::Finish(uint64_t end) {
  // Moves at the very end have no later event to settle them, so they are reported here.
  FlushMoves();
  if (phase_ != Phase::Outside) Report(end, "job ends inside " + Where() + ": no page postamble");
  // Said just when nothing else was reported, since any earlier problem already explains the lack
  // of pages.
  if (summary_.pages == 0 && summary_.problem_count == 0) Report(0, "the job holds no page");
  summary_.bytes = end;

  // Time: every move from rest to rest (raster turnarounds, the corners of
  // cuts), sweeps and cuts at their pen's speed, other moves at top speed.
  bool any_work = false;
  for (const PenStats& ps : summary_.pens) any_work = any_work || ps.raster_lines || ps.cuts;
  // An empty reason means the time is known. Having no work at all takes precedence over a missing
  // pen speed.
  summary_.time_unavailable = !any_work ? "nothing to engrave" : time_unknown_;
  summary_.has_time = summary_.time_unavailable.empty();
  summary_.seconds = summary_.has_time ? seconds_ : 0;
}

JobSummary CheckJob(std::span<const uint8_t> bytes, MachineConfig machine) {
  JobChecker checker(machine);
  ReadResult r = ReadJob(bytes, checker);
  // Given the reader's byte count, which replaces the one kept from the last event.
  checker.Finish(r.bytes);
  return checker.summary();
}

JobSummary CheckJobFile(const std::string& path, MachineConfig machine) {
  JobChecker checker(machine);
  ReadResult r = ReadJobFile(path, checker);
  // Recorded before Finish, so that a file that cannot be read is not also reported as a job
  // without pages.
  if (r.io_error) checker.OnProblem(Problem{r.bytes, "cannot read the job: " + r.error});
  checker.Finish(r.bytes);
  return checker.summary();
}

}  // namespace lumeric::jobstream
