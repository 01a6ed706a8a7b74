// lumeric card power-speed | scan-offset: calibration cards, ordinary jobs
// drawn here and printed as `lumeric print` prints.
//
// Each cell of a card needs a power and speed of its own, and a job has
// eight pens, each with one power and speed for the whole job (Override on,
// for this job alone). So a card's cells go seven to a page, on the pens Red
// to Orange, and its labels on Black; every page puts its cells where they
// lie in the whole card, so that the pages burnt one after another on one
// piece of material make the whole card.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/command.h"
#include "apps/job_settings.h"
#include "import/printjob.h"
#include "jobstream/pens.h"
#include "platform/gdi/driverentries.h"
#include "platform/user/messagebox.h"
#include "settings/laserdevmode.h"

namespace lumeric::app {
namespace {

constexpr int kLabelPen = 0;    // Black
constexpr int kCellsPerPage = 7;  // Red .. Orange

// Options shared by both cards. An empty output stands for the card's own default name, an empty
// setup for the stored settings; the label power is a percentage and the label speed a percentage
// of the top speed.
struct CardOptions {
  std::string output, setup;
  double labelPower = 30, labelSpeed = 50;
  bool quiet = false;
};

// Shapes are tied to a pen through its colour, so the drawing must use the exact entry of
// kPenColors. The buffer holds '#', six hex digits and the NUL.
std::string PenColor(int pen) {
  const jobstream::Rgb c = jobstream::kPenColors[pen];
  char s[8];
  std::snprintf(s, sizeof s, "#%02x%02x%02x", c.r, c.g, c.b);
  return s;
}

// Stream formatting drops trailing zeros, so labels stay short: 20.0 gives "20" and 12.5 gives
// "12.5", where std::to_string would give "20.000000".
std::string Number(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// One page of a card as SVG, in millimetres.
struct CardPage {
  // The caller sets the size before Svg() is called; body only collects elements, in drawing
  // order.
  double width = 0, height = 0;
  std::ostringstream body;
  // y is the baseline of the text, not its top. The text goes in unescaped, so callers must pass
  // strings without markup characters such as & or <.
  void Text(double x, double y, double size, const std::string& text, const char* anchor = "start") {
    body << "<text x='" << x << "' y='" << y << "' font-family='sans-serif' font-size='" << size
         << "' text-anchor='" << anchor << "' fill='" << PenColor(kLabelPen) << "'>" << text << "</text>";
  }
  // The viewBox has the same numbers as the size in millimetres, so one user unit is one
  // millimetre and all coordinates in body can be written in millimetres.
  std::string Svg() const {
    std::ostringstream s;
    s << "<svg xmlns='http://www.w3.org/2000/svg' width='" << width << "mm' height='" << height
      << "mm' viewBox='0 0 " << width << ' ' << height << "'>" << body.str() << "</svg>";
    return s.str();
  }
};

// Temporary files that live as long as the command.
struct TempFiles {
  std::vector<std::string> paths;
  // Runs as well when a CommandError unwinds the command, so a failed job leaves no drawings
  // behind.
  ~TempFiles() {
    for (const std::string& p : paths) std::filesystem::remove(p);
  }
  // Returns the path of a new file holding the text. The file stays until this object is
  // destroyed, so the object must outlive the job that reads it.
  std::string Write(const std::string& suffix, const std::string& text) {
    std::string name = "/tmp/lumeric-card-XXXXXX" + suffix;
    // mkstemps replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy; the
    // suffix length tells it where the X's end.
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back(0);
    const int fd = ::mkstemps(buf.data(), static_cast<int>(suffix.size()));
    if (fd < 0) throw CommandError{"cannot make a temporary file for the card"};
    ::close(fd);
    // Recorded before anything is written, so that the destructor removes the file even if the
    // write below fails.
    paths.emplace_back(buf.data());
    std::ofstream f(paths.back());
    f << text;
    // Flushing here brings out errors such as a full disk, which would go unnoticed if the stream
    // were left to its destructor.
    if (!f.flush()) throw CommandError{paths.back() + ": cannot write the card's drawing"};
    return paths.back();
  }
};

struct PenSetting {
  double power = 0;  // percent
  int speed = 0;     // in the unit of SpeedMax
};

// The job's settings: the stored ones (or the setup file's), Override on,
// and the pens given; pens not given keep their stored power and speed.
std::vector<uint8_t> CardDevMode(const win16::DriverEntries& e, const std::string& setup, const std::string& port,
                                 const std::vector<std::pair<int, PenSetting>>& pens,
                                 const std::function<void(const std::string&)>& warn) {
  // The record arrives as plain bytes. It is copied into a typed LASERDEVMODE, changed and copied
  // back, so any bytes beyond that structure stay as JobDevMode made them.
  std::vector<uint8_t> dm = JobDevMode(e, setup, {"Override=1"}, port, warn);
  LASERDEVMODE rec;
  std::memcpy(&rec, dm.data(), sizeof rec);
  for (const auto& [pen, s] : pens) {
    // Powers are stored as whole percents, halves rounded away from zero: 12.5 becomes 13.
    rec.PenPowers[pen] = static_cast<int16_t>(std::lround(s.power));
    rec.PenSpeeds[pen] = static_cast<int16_t>(s.speed);
  }
  std::memcpy(dm.data(), &rec, sizeof rec);
  return dm;
}

// Reads the top speed from the same setup and port the jobs will use, so that percentages turn
// into units of the right machine.
int SpeedMaxOf(const win16::DriverEntries& e, const std::string& setup, const std::string& port,
               const std::function<void(const std::string&)>& warn) {
  std::vector<uint8_t> dm = JobDevMode(e, setup, {}, port, warn);
  LASERDEVMODE rec;
  std::memcpy(&rec, dm.data(), sizeof rec);
  // At least 1, because SpeedUnits clamps to the range 1 to speedMax and std::clamp needs the
  // lower bound not to exceed the upper.
  return std::max<int>(rec.SpeedMax, 1);
}

// A speed given in percent of the top speed, in the unit of SpeedMax; at
// least 1, as a speed of 0 would not move the head.
int SpeedUnits(double percent, int speedMax) {
  // With a speedMax of 250, 40 percent gives 100, while 0.1 percent gives 0.25, which rounds to 0
  // and is raised to 1.
  return std::clamp(static_cast<int>(std::lround(percent * speedMax / 100)), 1, speedMax);
}

// Prints one job with pen settings of its own. The setup is a separate argument because the
// scan-offset card passes a temporary file in place of the user's; the output name also serves as
// the port for the settings lookup.
void RunCardJob(const win16::DriverModule& module, const CardOptions& o, const std::vector<std::string>& pages,
                const std::string& output, const std::string& title, const std::vector<std::pair<int, PenSetting>>& pens,
                const std::function<void(const std::string&)>& warn, const std::string& setup) {
  import::PrintRequest req;
  req.inputs = pages;
  req.output = output;
  req.title = title;
  req.driverPath = win16::DriverModule::DefaultPath();
  req.cutPlan.order = plan::Order::Document;
  req.warn = warn;
  req.devMode = CardDevMode(module.entries(), setup, output, pens, warn);
  // Message boxes raised during the job become lines on standard error and are answered with OK,
  // so the command never waits for a click.
  auto old = win16::SetMessageBoxSink([](const std::string& text, const std::string& caption, win16::UINT) {
    PrintError(caption + ": " + text);
    return win16::IDOK;
  });
  std::string error;
  const bool ok = import::RunPrintJob(req, error);
  // The former sink goes back before the error is thrown, so a failed job does not leave this one
  // installed.
  win16::SetMessageBoxSink(old);
  if (!ok) throw CommandError{error};
}

// A driver that does not load ends the command: RunCommandLine prints the reason from the
// CommandError and returns its status.
std::unique_ptr<win16::DriverModule> LoadDriver() {
  std::string why;
  auto module = win16::DriverModule::Load(win16::DriverModule::DefaultPath(), &why);
  if (!module) throw CommandError{why};
  return module;
}

// FILE.prn as FILE-TAG.prn.
std::string Numbered(const std::string& output, const std::string& tag) {
  // Only the last extension moves behind the tag: "card.v2.prn" with tag "1" becomes
  // "card.v2-1.prn", and a name without an extension just gets "-1" appended.
  std::filesystem::path p(output);
  const std::string ext = p.extension().string();
  return p.replace_extension().string() + "-" + tag + ext;
}

// The options are bound to o by reference and filled in by the later parse, so o must live until
// then; the callers' callbacks hold it through a shared_ptr.
void CommonOptions(CLI::App* cmd, CardOptions& o) {
  cmd->add_option("--label-power", o.labelPower, "Power of the labels (Black pen), percent")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 100.0));
  cmd->add_option("--label-speed", o.labelSpeed, "Speed of the labels, percent of the top speed")
      ->capture_default_str()
      ->check(CLI::Range(0.1, 100.0));
  cmd->add_option("--setup", o.setup, "Setup file to take the engraver settings from")->type_name("FILE.las");
  cmd->add_flag("-q,--quiet", o.quiet, "No warnings");
}

// Cells of the power-speed card, in millimetres.
constexpr double kLeft = 22, kTop = 14, kPitchX = 20, kPitchY = 14, kSquare = 6;

// Numbers the cells row by row across the grid, takes them seven at a time and prints one job per
// group. A cell's index alone gives its pen, its row and its column.
void PowerSpeed(const CardOptions& o, const std::vector<double>& powers, const std::vector<double>& speeds) {
  const auto warn = [q = o.quiet](const std::string& m) {
    if (!q) PrintError("warning: " + m);
  };
  auto module = LoadDriver();
  const std::string output = o.output.empty() ? "power-speed.prn" : o.output;
  const int speedMax = SpeedMaxOf(module->entries(), o.setup, output, warn);
  const size_t cells = powers.size() * speeds.size();
  // Rounds up: the default 5 by 5 grid has 25 cells, and (25 + 6) / 7 gives 4 pages, the last with
  // 4 cells.
  const size_t pageCount = (cells + kCellsPerPage - 1) / kCellsPerPage;
  TempFiles files;
  // A job holds one settings record for all its pages, so cells that share
  // a pen must be in jobs of their own: one job of one page per group.
  std::vector<std::string> outputs;
  for (size_t page = 0; page < pageCount; ++page) {
    CardPage p;
    // The size is that of the whole card, not of this page's cells, so that the same coordinates
    // mean the same place in all the jobs. Five speeds and five powers give 122 by 84 mm.
    p.width = kLeft + kPitchX * speeds.size();
    p.height = kTop + kPitchY * powers.size();
    std::vector<std::pair<int, PenSetting>> pens = {{kLabelPen, {o.labelPower, SpeedUnits(o.labelSpeed, speedMax)}}};
    // The labels belong to the first job only; repeating them would burn them again at the same
    // place.
    if (page == 0) {
      p.Text(1, 5, 3.5, "power % (rows) / speed % (columns)");
      for (size_t c = 0; c < speeds.size(); ++c)
        p.Text(kLeft + kPitchX * c + kPitchX / 2 - 2, kTop - 2, 3.5, "S" + Number(speeds[c]), "middle");
      for (size_t r = 0; r < powers.size(); ++r)
        p.Text(1, kTop + kPitchY * r + kSquare / 2 + 1.5, 3.5, "P" + Number(powers[r]));
    }
    for (size_t i = page * kCellsPerPage; i < std::min(cells, (page + 1) * kCellsPerPage); ++i) {
      // Seven consecutive indexes have seven different remainders, so no two cells of a page share
      // a pen. In the default grid, i = 21 takes pen 1, row 4 and column 1: power 100, speed 40,
      // at x = 42 and y = 70.
      const int pen = 1 + static_cast<int>(i % kCellsPerPage);
      const size_t r = i / speeds.size(), c = i % speeds.size();
      const double x = kLeft + kPitchX * c, y = kTop + kPitchY * r;
      const std::string color = PenColor(pen);
      // A filled square to engrave, a hairline circle to cut.
      p.body << "<rect x='" << x << "' y='" << y << "' width='" << kSquare << "' height='" << kSquare << "' fill='"
             << color << "'/><circle cx='" << x + kSquare + 1 + kSquare / 2 << "' cy='" << y + kSquare / 2
             << "' r='" << kSquare / 2 << "' fill='none' stroke='" << color << "' stroke-width='0.01'/>";
      pens.push_back({pen, {powers[r], SpeedUnits(speeds[c], speedMax)}});
    }
    // A card that fits one job keeps the plain output name; otherwise the numbers start at 1.
    const std::string name = pageCount == 1 ? output : Numbered(output, std::to_string(page + 1));
    RunCardJob(*module, o, {files.Write(".svg", p.Svg())}, name,
               "Lumeric power-speed card " + std::to_string(page + 1) + "/" + std::to_string(pageCount), pens, warn,
               o.setup);
    outputs.push_back(name);
  }
  // The names are written only after all the jobs have succeeded; a failure on the way throws
  // first, and standard output stays empty.
  for (const std::string& name : outputs) std::printf("%s\n", name.c_str());
}

// Zero counts as positive, giving "+0"; negative numbers bring their own sign.
std::string SignedNumber(int v) { return (v >= 0 ? "+" : "") + std::to_string(v); }

// A setup file: the given one with the tweak tables replaced, put first in
// its section where the reader finds them.
std::string TweakSetup(const std::string& setup, const int8_t (&port)[kSpeedClasses], const int8_t (&land)[kSpeedClasses]) {
  std::ostringstream tables;
  for (const auto* t : {&port, &land}) {
    tables << (t == &port ? "PortTweaks=" : "LandTweaks=");
    // The cast makes the stream write a number; an int8_t would be written as a character.
    for (int k = 0; k < kSpeedClasses; ++k) tables << (k ? "," : "") << int((*t)[k]);
    tables << "\n";
  }
  std::ostringstream s;
  bool section = false;
  std::ifstream in(setup);
  std::string line;
  while (!setup.empty() && std::getline(in, line)) {
    // A line without '=' is taken whole, so section headers pass through the same comparison.
    // Dropping white space also drops the carriage return of a CRLF file, and lower case makes
    // "[LUMERIC]" match.
    std::string key = line.substr(0, line.find('='));
    std::erase_if(key, [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); });
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Old tables are left out wherever they stand, so that the new ones are the only ones in the
    // file.
    if (key == "porttweaks" || key == "landtweaks") continue;
    s << line << "\n";
    // Only the first [Lumeric] header gets the tables, even if the section appears again.
    if (key == "[lumeric]" && !section) s << tables.str(), section = true;
  }
  // Covers an empty setup name as well as a file without the section. The lines copied above all
  // end in a newline, so the header starts a line of its own.
  if (!section) s << "[Lumeric]\n" << tables.str();
  return s.str();
}

// Scan-offset card cells, in millimetres: bars 0.5 mm wide, 0.5 mm apart,
// whose edges come out ragged when scans run one way and the other do not
// line up.
constexpr double kPatternW = 12, kPatternH = 8, kScanPitchX = 18, kScanPitchY = 14, kScanLeft = 16, kScanTop = 10;

// Prints one job per tweak step and group of up to seven classes. The step selects the column and
// the class the row, and a temporary setup file carries the changed tables into the job.
void ScanOffset(const CardOptions& o, const std::vector<int>& classes, int range, double power) {
  const auto warn = [q = o.quiet](const std::string& m) {
    if (!q) PrintError("warning: " + m);
  };
  auto module = LoadDriver();
  const std::string output = o.output.empty() ? "scan-offset.prn" : o.output;
  // Read once, before any change, so that all the steps are counted from the stored tweaks and not
  // from the previous job's.
  std::vector<uint8_t> base = JobDevMode(module->entries(), o.setup, {}, output, warn);
  LASERDEVMODE rec;
  std::memcpy(&rec, base.data(), sizeof rec);
  const int speedMax = std::max<int>(rec.SpeedMax, 1);
  // 2 is DMORIENT_LANDSCAPE. It decides which table the labels and the closing hint refer to.
  const bool landscape = rec.dmOrientation == 2;
  const char* table = landscape ? "LandTweaks" : "PortTweaks";
  TempFiles files;
  std::vector<std::string> outputs;
  const size_t groups = (classes.size() + kCellsPerPage - 1) / kCellsPerPage;
  for (int delta = -range; delta <= range; ++delta) {
    int8_t port[kSpeedClasses], land[kSpeedClasses];
    for (int k = 0; k < kSpeedClasses; ++k) {
      // Held to -20 to 20, so near the ends several columns can carry the same value: a stored 19
      // gives 20 for both +1 and +2.
      port[k] = static_cast<int8_t>(std::clamp(rec.PortTweaks[k] + delta, -20, 20));
      land[k] = static_cast<int8_t>(std::clamp(rec.LandTweaks[k] + delta, -20, 20));
    }
    const std::string setup = files.Write(".las", TweakSetup(o.setup, port, land));
    const int8_t* used = landscape ? land : port;
    for (size_t g = 0; g < groups; ++g) {
      CardPage p;
      p.width = kScanLeft + kScanPitchX * (2 * range + 1);
      p.height = kScanTop + kScanPitchY * classes.size();
      // Shifts the step to a column counted from 0: with a range of 2, step -2 lies at x = 16 and
      // step +2 at x = 88.
      const double x = kScanLeft + kScanPitchX * (delta + range);
      std::vector<std::pair<int, PenSetting>> pens = {{kLabelPen, {o.labelPower, SpeedUnits(o.labelSpeed, speedMax)}}};
      if (delta == -range && g == 0) {
        p.Text(1, 5, 3.5, std::string(table) + " by speed class (rows)");
        for (size_t i = 0; i < classes.size(); ++i)
          p.Text(1, kScanTop + kScanPitchY * i + kPatternH / 2 + 1.5, 3.5, "c" + std::to_string(classes[i]));
      }
      for (size_t i = g * kCellsPerPage; i < std::min(classes.size(), (g + 1) * kCellsPerPage); ++i) {
        // The pen follows the position in the list, not the class number, so any selection of
        // classes fits the seven pens.
        const int pen = 1 + static_cast<int>(i % kCellsPerPage), k = classes[i];
        // The fastest speed of the class: speeds up to (k + 1) tenths of
        // the top speed are class k.
        const int speed = std::max(1, (k + 1) * speedMax / 10);
        const double y = kScanTop + kScanPitchY * i;
        // Gives 12 bars, starting at 0 to 11 mm; the small tolerance keeps rounding from dropping
        // a bar that just fits.
        for (double bx = 0; bx + 0.5 <= kPatternW + 1e-9; bx += 1)
          p.body << "<rect x='" << x + bx << "' y='" << y << "' width='0.5' height='" << kPatternH << "' fill='"
                 << PenColor(pen) << "'/>";
        // Prints the tweak after clamping, not the step, so the number under the sharpest bars is
        // the one to store.
        p.Text(x + kPatternW / 2, y + kPatternH + 4, 3, std::to_string(int(used[k])), "middle");
        pens.push_back({pen, {power, speed}});
      }
      // With two groups, step -2 gives "scan-offset--2-1.prn" and "scan-offset--2-2.prn": the
      // first hyphen separates, the second is the sign.
      std::string tag = SignedNumber(delta);
      if (groups > 1) tag += "-" + std::to_string(g + 1);
      const std::string name = Numbered(output, tag);
      RunCardJob(*module, o, {files.Write(".svg", p.Svg())}, name, "Lumeric scan-offset card " + tag, pens, warn,
                 setup);
      outputs.push_back(name);
    }
  }
  // The hint goes to standard error, which leaves standard output to the file names alone.
  if (!o.quiet)
    std::fprintf(stderr,
                 "lumeric: burn the jobs side by side; for each class pick the column whose bars are sharpest and "
                 "store its value: lumeric settings set %s=V0,...,V9\n",
                 table);
  for (const std::string& name : outputs) std::printf("%s\n", name.c_str());
}

// Constructing this object enters the command in the registry before main runs. BuildCommandLine
// later sorts by the number 12 and calls the function, which only declares options; the work
// happens in the callbacks.
const CommandRegistrar kCard(12, [](CLI::App& app, GlobalOptions& global) {
  CLI::App* card = app.add_subcommand("card", "Calibration cards: jobs that test a material or the scan alignment");
  card->require_subcommand(1);
  // The option values must outlive this function, since parsing fills them in later; the
  // callback's copies of the shared pointers keep them alive.
  auto o = std::make_shared<CardOptions>();
  auto powers = std::make_shared<std::vector<double>>(std::vector<double>{20, 40, 60, 80, 100});
  auto speeds = std::make_shared<std::vector<double>>(std::vector<double>{20, 40, 60, 80, 100});
  CLI::App* ps = card->add_subcommand(
      "power-speed", "A grid of filled squares and cut circles, a row per power and a column per speed");
  ps->footer(
      "A job sets each pen's power and speed once, so the cells go seven to a job (pens Red to Orange, labels on "
      "Black), one page each, in files numbered -1, -2, ...; each puts its cells where they lie in the grid, so the "
      "jobs burnt one after another on one piece make the whole card. Each job's file name is written on standard "
      "output.");
  ps->add_option("--powers", *powers, "Powers of the rows, percent")
      ->type_name("P[,P...]")
      ->capture_default_str()
      ->delimiter(',')
      ->check(CLI::Range(0.0, 100.0));
  ps->add_option("--speeds", *speeds, "Speeds of the columns, percent of the top speed")
      ->type_name("S[,S...]")
      ->capture_default_str()
      ->delimiter(',')
      ->check(CLI::Range(0.1, 100.0));
  ps->add_option("-o,--output", o->output, "Job file (default power-speed.prn; numbered when there are several)")
      ->type_name("FILE");
  CommonOptions(ps, *o);
  // Runs during the parse, inside RunCommandLine's try block, so a CommandError thrown by the card
  // is reported there. The global quiet flag is merged into a copy of the options.
  ps->callback([o, powers, speeds, &global] {
    CardOptions opt = *o;
    opt.quiet = opt.quiet || global.quiet;
    PowerSpeed(opt, *powers, *speeds);
  });

  // A separate record, so that options given to one card do not reach the other.
  auto so = std::make_shared<CardOptions>();
  auto classes = std::make_shared<std::vector<int>>(std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  auto range = std::make_shared<int>(2);
  auto power = std::make_shared<double>(50);
  CLI::App* sc = card->add_subcommand(
      "scan-offset", "Bars for each speed class with its bidirectional tweak varied around the stored value");
  sc->footer(
      "The bars are engraved at the top speed of each class, with the class's tweak (PortTweaks or LandTweaks, by "
      "the orientation) at its stored value and RANGE steps either side: a job per value (files -2, -1, +0, ... "
      "and -1, -2 after them when more than seven classes need a second job), each its own column of the card. "
      "Pick each class's sharpest column and store its value with settings set.");
  sc->add_option("--classes", *classes, "Speed classes to test, 0 to 9")
      ->type_name("C[,C...]")
      ->capture_default_str()
      ->delimiter(',')
      ->check(CLI::Range(0, 9));
  // 0 prints the stored values alone; 10 gives 21 columns.
  sc->add_option("--range", *range, "Tweak steps tried either side of the stored value")
      ->capture_default_str()
      ->check(CLI::Range(0, 10));
  sc->add_option("--power", *power, "Power of the bars, percent")->capture_default_str()->check(CLI::Range(0.0, 100.0));
  sc->add_option("-o,--output", so->output, "Job file name the jobs are numbered from (default scan-offset.prn)")
      ->type_name("FILE");
  CommonOptions(sc, *so);
  sc->callback([so, classes, range, power, &global] {
    CardOptions opt = *so;
    opt.quiet = opt.quiet || global.quiet;
    ScanOffset(opt, *classes, *range, *power);
  });
});

}  // namespace
}  // namespace lumeric::app
