// SVG 1.1 static content read into a Drawing.
//
// What the engraver can do is kept exactly: shapes with their fills and
// strokes (solid colours; opacity blends a colour with white), text runs and
// pictures, at their physical size, under their clip paths, masks and
// viewports, styled by presentation attributes, style sheets and style
// attributes as CSS cascades them. Gradients become fountains of solid steps
// and patterns tiles of their content, each clipped to the painted shape;
// markers become shapes of their own. What it cannot (filters, and what the
// warnings name) is reported once each as a warning that names the element.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "import/drawing.h"
#include "import/picture.h"

namespace lumeric::import {

struct SvgOptions {
  // The reader's language, for systemLanguage.
  std::string language = "en";
  // Size that percentages of the outermost svg element refer to, mm.
  double pageWidth = 431.8, pageHeight = 279.4;
  // Bounds that keep a hostile file from taking unbounded memory.
  size_t maxPathSegments = 250000;       // in one path
  size_t maxDocumentSegments = 4000000;  // in the whole drawing
  int maxUseDepth = 32;
  // Tests of a selector's parts against elements, over the whole document;
  // past it, style sheets stop being matched (with a warning).
  size_t maxStyleMatching = 50'000'000;
  // Internal entities: replacement text in all, and entities within entities.
  size_t maxEntityText = 1 << 20;
  int maxEntityNesting = 8;
  // A compressed drawing (.svgz) larger than this once inflated is refused.
  size_t maxInflatedBytes = 256u << 20;
  // Pictures named relative to the drawing may climb above its folder
  // ("../"): for drawings of the user's own disk, not for documents sent
  // from elsewhere.
  bool picturesAboveDrawing = false;
  // Called with each picture as soon as it is placed, which may still fail
  // to be read after it. With rows, the picture's pixels are decoded only
  // after the call, which rows follows; they are all decoded (or the read
  // has failed) by the time ReadSvg returns.
  std::function<void(ImagePlacement&, std::shared_ptr<const DecodedRows> rows)> pictureRead;
};

// Reads the SVG text of a file, or the gzip data of a compressed one (.svgz),
// its internal entities expanded; baseDir is the directory of the file, where
// pictures named by a relative reference are looked for.
std::variant<Drawing, ImportError> ReadSvg(const std::string& text, const std::string& baseDir,
                                           const SvgOptions& options = {});

}  // namespace lumeric::import
