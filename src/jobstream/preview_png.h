// The preview as a PNG file (8-bit RGB, its dpi recorded when the cells are
// square), written through a temporary beside it so that a failed write
// leaves no half a file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jobstream/preview.h"

namespace lumeric::jobstream {

// An image already in memory, as it is (no outline, no legend).
PreviewResult WritePng(const PreviewImage& image, const std::string& path);

// Renders page options.page band by band into a PNG, with the bed's outline
// and the legend when options.decorate is set; the page's problems are
// handed back when problems is given. Memory stays within a band of
// options.band_bytes whatever the image's size.
PreviewResult PreviewJobToPng(const std::string& job_path, const PreviewOptions& options, const std::string& png_path,
                              std::vector<Problem>* problems = nullptr);
PreviewResult PreviewToPng(std::span<const uint8_t> job, const PreviewOptions& options, const std::string& png_path,
                           std::vector<Problem>* problems = nullptr);

}  // namespace lumeric::jobstream
