// The page's cuts (lines in the pen's colour) and the outline of each pen's
// raster as SVG, in the preview's frame, at true size (units of engraver
// steps, 1/1000 inch).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "jobstream/preview.h"

namespace lumeric::jobstream {

PreviewResult WriteSvgFile(const std::string& job_path, const PreviewOptions& options, const std::string& svg_path);
// The same with the page's layout already known (the layout of an image
// rendered from this job with these options): the job is read once less.
PreviewResult WriteSvgFile(const std::string& job_path, const PreviewOptions& options, const PageLayout& layout,
                           const std::string& svg_path);
PreviewResult WriteSvg(std::span<const uint8_t> job, const PreviewOptions& options, std::string& svg);

}  // namespace lumeric::jobstream
