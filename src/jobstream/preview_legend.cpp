/*
 * Draws the additions to a decorated preview: a legend as its own strip of RGB pixels and a dashed
 * bed outline laid over finished image rows one at a time. LegendHeight gives the strip's height
 * from the layout alone, so room can be set aside before anything is drawn, and RenderLegend sizes
 * its canvas by the same figure. Both therefore have to agree on which lines the legend holds. One
 * scale, derived from the image width, sets the size of text, samples and dashes.
 */
#include "jobstream/preview_legend.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "jobstream/page_walk.h"
#include "jobstream/text.h"

namespace lumeric::jobstream {
namespace {

// Used for the outline and for its sample in the legend, so that the two match.
constexpr Rgb kOutline{96, 144, 224};

// A 5 x 7 capital font: seven rows a glyph, bit 4 the leftmost column. Only
// what the legend writes; lower case is shown in capitals.
struct Glyph {
  char c;
  uint8_t rows[7];
};
constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}}, {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}}, {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
};

// Callers must allow for null, which stands for a space or another character without a glyph.
const uint8_t* GlyphRows(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Glyph& g : kFont)
    if (g.c == c) return g.rows;
  return nullptr;  // a blank
}

// Text scale: glyphs grow with the image so that the legend stays readable.
int Scale(int width) { return std::clamp(width / 1000 + 1, 1, 4); }

// One line for the bed, one if there is raster, and one per pen that cuts. RenderLegend advances
// under the same conditions; a line added there but not here would fall off the canvas. Raster
// plus cuts in two pens makes 4.
int Lines(const PageLayout& l) {
  int lines = 1 + (l.raster_lines > 0);
  for (int p = 0; p < kPens; ++p) lines += l.pen_cuts[p] > 0;
  return lines;
}

// A white image of three bytes a pixel, row after row.
class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h), rgb_(size_t(w) * size_t(h) * 3, 255) {}
  void Set(int x, int y, Rgb c) {
    // Drawing is clipped here, so text longer than the image is wide is cut off at the edge
    // instead of running into the next row.
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    uint8_t* p = &rgb_[(size_t(y) * size_t(w_) + size_t(x)) * 3];
    p[0] = c.r, p[1] = c.g, p[2] = c.b;
  }
  // The far edges are excluded, so adjoining rectangles do not overlap.
  void Fill(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, c);
  }
  // Returns the x after the text.
  int Text(int x, int y, const std::string& text, int k) {
    // Each character takes six units, five columns and a gap. One without a glyph still advances,
    // which is how spaces come out.
    for (char c : text) {
      if (const uint8_t* rows = GlyphRows(c))
        for (int r = 0; r < 7; ++r)
          for (int b = 0; b < 5; ++b)
            if (rows[r] >> (4 - b) & 1) Fill(x + b * k, y + r * k, x + (b + 1) * k, y + (r + 1) * k, Rgb{0, 0, 0});
      x += 6 * k;
    }
    return x;
  }
  // Gives the pixels away, so the canvas must not be drawn on afterwards.
  std::vector<uint8_t> Take() { return std::move(rgb_); }

 private:
  int w_, h_;
  std::vector<uint8_t> rgb_;
};

// Shows a decimal only where it matters: a cell of 4 steps gives 250, a cell of 3 gives 333.3.
std::string Dpi(double cell) {
  const double dpi = 1000.0 / cell;
  return std::fabs(dpi - std::round(dpi)) < 0.05 ? Printf("%.0f", dpi) : Printf("%.1f", dpi);
}

}  // namespace

// Four units hold the rule and the space under it; each line takes ten, seven for the glyphs and
// three between lines. Four lines at scale 1 need 44 rows, and at scale 4, the largest, 176.
int LegendHeight(const PageLayout& layout, int width) {
  const int k = Scale(width);
  return k * (4 + 10 * Lines(layout));
}

std::vector<uint8_t> RenderLegend(const PreviewImage& img, const PreviewOptions& o) {
  const PageLayout& l = img.layout;
  const int k = Scale(img.width), h = LegendHeight(l, img.width);
  Canvas c(img.width, h);
  c.Fill(0, 0, img.width, k, Rgb{0, 0, 0});  // a rule between the page and its legend
  const int x0 = 2 * k;
  int y = 4 * k;
  const double major = o.machine.major_steps, minor = o.machine.MinorTravel();
  const double bed_w = l.landscape ? major : minor, bed_h = l.landscape ? minor : major;
  int x = x0;
  // A sample of the outline: four dashes level with the middle of the text, within the eight units
  // that the other lines use for their samples.
  for (int i = 0; i < 4; ++i) c.Fill(x + i * 2 * k, y + 3 * k, x + i * 2 * k + k, y + 4 * k, kOutline);
  x += 9 * k;
  // Square cells need one figure; otherwise the resolution along x comes first.
  const std::string dpi = img.cell_u == img.cell_v ? Dpi(img.cell_u) + " DPI"
                                                   : Dpi(img.cell_u) + " X " + Dpi(img.cell_v) + " DPI";
  c.Text(x, y,
         Printf("BED %.3f X %.3f IN, PAGE %d, %s, ", bed_w / 1000, bed_h / 1000, o.page,
                l.landscape ? "LANDSCAPE" : "PORTRAIT") +
             dpi,
         k);
  y += 10 * k;
  if (l.raster_lines > 0) {
    // A ramp from no power to full.
    for (int i = 0; i < 8 * k; ++i) {
      // At scale 1 the eight columns run from 255, white, to 0, black, as the page shows power.
      const uint8_t g = static_cast<uint8_t>(255 - 255 * i / std::max(1, 8 * k - 1));
      c.Fill(x0 + i, y, x0 + i + 1, y + 7 * k, Rgb{g, g, g});
    }
    std::string pens;
    // The first pen follows a colon and the others a comma. Lines burned without a known pen are
    // in the layout's total but are not listed here.
    for (int p = 0; p < kPens; ++p)
      if (l.pen_lines[p])
        pens += Printf("%s %s %llu", pens.empty() ? ":" : ",", kPenNames[p], static_cast<unsigned long long>(l.pen_lines[p]));
    c.Text(x0 + 9 * k, y, "RASTER LINES (GRAY = POWER)" + pens, k);
    y += 10 * k;
  }
  for (int p = 0; p < kPens; ++p) {
    if (!l.pen_cuts[p]) continue;
    c.Fill(x0, y + 3 * k, x0 + 8 * k, y + 4 * k + (k > 1), kPenColors[p]);
    c.Text(x0 + 9 * k, y, Printf("CUTS %s: %llu", kPenNames[p], static_cast<unsigned long long>(l.pen_cuts[p])), k);
    y += 10 * k;
  }
  return c.Take();
}

// Works on one finished row of RGB pixels, with y counted from the top of the whole image and not
// of a band.
void DrawBedOutline(const PreviewImage& img, const PreviewOptions& o, int y, uint8_t* rgb) {
  const PageLayout& l = img.layout;
  const double major = o.machine.major_steps, minor = o.machine.MinorTravel();
  const double bed_u = l.landscape ? major : minor, bed_v = l.landscape ? minor : major;
  // The origin in whole cells. The bed starts at frame zero, so its near edges lie at minus these
  // numbers, outside the image when the frame begins further in.
  const long long c0 = std::llround(img.origin_u / img.cell_u), r0 = std::llround(img.origin_v / img.cell_v);
  // The cells that hold the bed's edges, the far ones just inside.
  const long long left = -c0, right = static_cast<long long>(std::floor((bed_u - 1e-6) / img.cell_u)) - c0;
  // A bed of 17000 steps in cells of 4 ends in cell 4249; without the small term it would be 4250,
  // one cell beyond the bed.
  const long long top = -r0, bottom = static_cast<long long>(std::floor((bed_v - 1e-6) / img.cell_v)) - r0;
  const int dash = 4 * Scale(img.width);
  auto put = [&](long long x) {
    if (x < 0 || x >= img.width) return;
    uint8_t* p = rgb + 3 * x;
    // Only white pixels are coloured, so the outline never covers burned work or cuts.
    if (p[0] == 255 && p[1] == 255 && p[2] == 255) p[0] = kOutline.r, p[1] = kOutline.g, p[2] = kOutline.b;
  };
  if (y < top || y > bottom) return;
  if (y == top || y == bottom) {
    // Dashes are counted from the bed's corner, not from the image's edge, so the pattern keeps
    // its place on the bed when the frame cuts it off. At scale 1, four cells are drawn and four
    // left blank.
    for (long long x = std::max(0LL, left); x <= std::min<long long>(right, img.width - 1); ++x)
      if ((x - left) / dash % 2 == 0) put(x);
  } else if ((y - top) / dash % 2 == 0) {
    // Either side may lie outside the image; put drops it then.
    put(left);
    put(right);
  }
}

}  // namespace lumeric::jobstream
