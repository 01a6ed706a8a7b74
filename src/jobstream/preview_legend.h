// What a decorated preview adds to the page's image: the outline of the
// machine's bed, dashed, where it crosses the image, and a legend under the
// image naming the page, the scale, and what each colour stands for.
#pragma once

#include <cstdint>
#include <vector>

#include "jobstream/preview.h"

namespace lumeric::jobstream {

// Rows the legend takes under an image of this width.
int LegendHeight(const PageLayout& layout, int width);

// The legend's rows as 8-bit RGB triples, image.width wide.
std::vector<uint8_t> RenderLegend(const PreviewImage& image, const PreviewOptions& options);

// Draws the bed's outline into row y of the image (RGB triples), where the
// row is not burned or cut.
void DrawBedOutline(const PreviewImage& image, const PreviewOptions& options, int y, uint8_t* rgb);

}  // namespace lumeric::jobstream
