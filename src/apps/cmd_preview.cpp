// lumeric preview JOB -o PAGE.png: renders a page as the engraver would burn it.
#include <string>

#include "apps/command.h"
#include "apps/machine_options.h"
#include "jobstream/preview.h"

namespace lumeric::app {
namespace {

// Renders a page to PNG, writes it as SVG, or does both from one set of preview options. The PNG
// comes first, because its render yields the page layout that the SVG writer can then reuse. A
// failure in either step ends the command, so a failed PNG means no SVG is written.
struct PreviewCommandOptions {
  std::string job, png, svg;
  jobstream::PreviewOptions preview;
  MachineOptions machine;
};

const CommandRegistrar kPreview(42, [](CLI::App& app, GlobalOptions&) {
  auto opts = std::make_shared<PreviewCommandOptions>();
  CLI::App* cmd = app.add_subcommand("preview", "Render a page of a job as the engraver would burn it");
  cmd->add_option("JOB", opts->job, "Engraver job file")->required();
  cmd->add_option("-o,--output", opts->png, "PNG file to write")->type_name("PAGE.png");
  cmd->add_option("--page", opts->preview.page, "Page to render")->capture_default_str()->check(CLI::PositiveNumber);
  cmd->add_option("--dpi", opts->preview.dpi, "Resolution of the image (default: the job's own)")
      ->check(CLI::Range(1.0, 10000.0));
  cmd->add_option("--svg", opts->svg, "Also write the cuts and raster outlines as SVG")->type_name("FILE");
  cmd->add_flag("--bed", opts->preview.whole_bed, "Frame the machine's whole bed, not just the page's work");
  AddMachineOptions(*cmd, opts->machine);
  cmd->callback([opts] {
    // Neither output is marked as required for the parser, so the need for at least one is checked
    // here.
    if (opts->png.empty() && opts->svg.empty()) throw CommandError{"preview: give -o PAGE.png, --svg FILE or both", 2};
    // The machine options are resolved here because their values are known only once the command
    // line has been parsed.
    opts->preview.machine = opts->machine.Resolve();
    jobstream::PageLayout layout;  // kept from the render; the image itself goes before the SVG
    if (!opts->png.empty()) {
      jobstream::PreviewImage image;
      jobstream::PreviewResult r = jobstream::RenderPreviewFile(opts->job, opts->preview, image);
      if (!r.ok) throw CommandError{opts->job + ": " + r.error};
      // Problems in the job are only warnings here: the image is still written as long as the
      // render itself succeeded.
      for (const jobstream::Problem& p : image.problems)
        PrintError("warning: " + opts->job + ": offset " + std::to_string(p.offset) + ": " + p.message);
      r = jobstream::WritePng(image, opts->png);
      if (!r.ok) throw CommandError{r.error};
      // The layout is copied out because the image ends with this block.
      layout = image.layout;
    }
    // With --svg alone the layout above is still empty, so the call without it is used.
    if (!opts->svg.empty()) {
      // After a render the page's layout is known; the SVG need not scan for it again.
      jobstream::PreviewResult r = opts->png.empty()
                                       ? jobstream::WriteSvgFile(opts->job, opts->preview, opts->svg)
                                       : jobstream::WriteSvgFile(opts->job, opts->preview, layout, opts->svg);
      if (!r.ok) throw CommandError{opts->job + ": " + r.error};
    }
  });
});

}  // namespace
}  // namespace lumeric::app
