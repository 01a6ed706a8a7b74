// How items' clips and masks come out on the device. Raster content (fills,
// wide strokes, text, pictures) is kept to clip regions of device pixels;
// cuts, which the engraver makes as vectors, are cut geometrically to the
// part that shows.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "import/drawing.h"
#include "platform/gdi/region.h"

namespace lumeric::import {

class DeviceClips {
 public:
  // flatten: a drawing path as device polylines; page: the device's pixels;
  // unit: device pixels per drawing mm, for the strokes of a mask's items.
  using Flatten = std::function<std::vector<win16::Polyline>(const Path&)>;
  DeviceClips(Flatten flatten, const win16::PixelBounds& page, double unit)
      : flatten_(std::move(flatten)), page_(page), unit_(unit) {}

  // The pixels an item under clip may ink; null for none (no clip, or one
  // that leaves the whole page).
  std::shared_ptr<const win16::Region> RegionOf(const Clip* clip);

  // A mask as coverage: the pixels where the mask lets the same share of an
  // item show, each with that share (0 < cover <= 1), within clip; in steps
  // of 1/64 (finer than any halftone of the engraver's shows).
  struct Level {
    std::shared_ptr<const win16::Region> region;
    double cover;
  };
  const std::vector<Level>& LevelsOf(const Mask& mask, const Clip* clip);
  // Where the mask lets at least half show, within clip.
  std::shared_ptr<const win16::Region> HalfOf(const Mask& mask, const Clip* clip);
  // Where the mask lets anything show, within clip.
  std::shared_ptr<const win16::Region> AnyOf(const Mask& mask, const Clip* clip);
  // A picture placed on the device pixels dst, seen through the mask: one
  // pixel per device pixel, each blended with white by the share of it
  // that shows there (nothing beyond the page). Null when dst is too large
  // to hold so (the caller shows it where the mask is at least half).
  std::shared_ptr<const Picture> MaskedPicture(const Picture& pic, const win16::PixelBounds& dst, const Mask& mask,
                                               const Clip* clip);

  // The parts of lines (device pixels; closed ones end where they start)
  // that show: inside clip and, under a mask, where it lets at least half
  // show.
  std::vector<win16::Polyline> Cut(const std::vector<win16::Polyline>& lines, const std::vector<bool>& closed,
                                   const Clip* clip, const Mask* mask);

 private:
  struct MaskKey {
    const Mask* mask;
    const Clip* clip;
    bool operator<(const MaskKey& o) const { return mask != o.mask ? mask < o.mask : clip < o.clip; }
  };
  struct MaskPixels {
    std::vector<Level> levels;
    std::shared_ptr<const win16::Region> half, any;
  };
  MaskPixels& PixelsOf(const Mask& mask, const Clip* clip);
  using Polygons = std::vector<std::vector<std::pair<long long, long long>>>;
  const Polygons& PolygonsOf(const Clip* clip, const Mask* mask);

  Flatten flatten_;
  win16::PixelBounds page_;
  double unit_;
  std::map<const Clip*, std::shared_ptr<const win16::Region>> regions_;
  std::map<MaskKey, MaskPixels> masks_;
  std::map<MaskKey, Polygons> polygons_;
};

// c blended with white, a of it showing (0..1), as opacity is.
win16::COLORREF OnWhiteColor(win16::COLORREF c, double a);

}  // namespace lumeric::import
