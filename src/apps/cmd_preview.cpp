// lumeric preview JOB -o PAGE.png: renders a page as the engraver would burn it.
#include <cmath>
#include <string>
#include <vector>

#include "apps/command.h"
#include "apps/machine_options.h"
#include "jobstream/preview.h"
#include "jobstream/preview_png.h"
#include "jobstream/preview_svg.h"

namespace lumeric::app {
namespace {

// Renders one page of an existing job file to a PNG, an SVG or both. The options parsed from the
// command line are written straight into the preview settings; the callback then completes these
// with the machine, the framing and the decoration. Both writers receive that same settings
// object, PNG first, and each reads the job file by name.
struct PreviewCommandOptions {
  std::string job, png, svg;
  jobstream::PreviewOptions preview;
  MachineOptions machine;
  bool bed = false, crop = false, plain = false;
};

// The callback shares ownership of the options, as it runs during parsing, after this function has
// returned.
const CommandRegistrar kPreview(42, [](CLI::App& app, GlobalOptions&) {
  auto opts = std::make_shared<PreviewCommandOptions>();
  CLI::App* cmd = app.add_subcommand("preview", "Render a page of a job as the engraver would burn it");
  cmd->add_option("JOB", opts->job, "Engraver job file")->required();
  cmd->add_option("-o,--output", opts->png, "PNG file to write")->type_name("PAGE.png");
  cmd->add_option("--page", opts->preview.page, "Page to render")->capture_default_str()->check(CLI::PositiveNumber);
  cmd->add_option("--dpi", opts->preview.dpi,
                  "Resolution of the image (default: the job's own, within " +
                      std::to_string(opts->preview.max_side) + " pixels on the longer side)")
      ->check(CLI::Range(1.0, 10000.0));
  cmd->add_option("--svg", opts->svg, "Also write the cuts and raster outlines as SVG")->type_name("FILE");
  auto* bed = cmd->add_flag("--bed", opts->bed, "Frame the machine's bed only (default: the bed and any work beyond it)");
  cmd->add_flag("--crop", opts->crop, "Frame only the page's work")->excludes(bed);
  cmd->add_flag("--plain", opts->plain, "Ink only: no bed outline, no legend");
  AddMachineOptions(*cmd, opts->machine);
  cmd->callback([opts] {
    // Neither output is required by itself, so the parser cannot catch a command that asks for
    // none.
    if (opts->png.empty() && opts->svg.empty()) throw CommandError{"preview: give -o PAGE.png, --svg FILE or both", 2};
    // The range check lets NaN through: no comparison holds for it.
    if (!std::isfinite(opts->preview.dpi))
      throw CommandError{"preview: --dpi must be a number from 1 to 10000", 2};
    // A reference, not a copy: the page and resolution the parser stored here stay in force.
    jobstream::PreviewOptions& po = opts->preview;
    po.machine = opts->machine.Resolve();
    // --crop and --bed exclude each other in the parser, so the order of these tests decides
    // nothing.
    po.framing = opts->crop  ? jobstream::Framing::Work
                 : opts->bed ? jobstream::Framing::Bed
                             : jobstream::Framing::BedAndWork;
    po.decorate = !opts->plain;
    // Problems found in the job are only warnings as long as an image results; a failed PNG ends
    // the command before any SVG is written.
    if (!opts->png.empty()) {
      std::vector<jobstream::Problem> problems;
      jobstream::PreviewResult r = jobstream::PreviewJobToPng(opts->job, po, opts->png, &problems);
      for (const jobstream::Problem& p : problems)
        PrintError("warning: " + opts->job + ": offset " + std::to_string(p.offset) + ": " + p.message);
      if (!r.ok) throw CommandError{opts->job + ": " + r.error};
    }
    if (!opts->svg.empty()) {
      jobstream::PreviewResult r = jobstream::WriteSvgFile(opts->job, po, opts->svg);
      if (!r.ok) throw CommandError{opts->job + ": " + r.error};
    }
  });
});

}  // namespace
}  // namespace lumeric::app
