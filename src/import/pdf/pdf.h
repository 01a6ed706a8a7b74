// PDF documents read into Drawings, one per page, through poppler's content
// stream interpreter: what the page paints is kept as it was drawn (paths,
// clips, glyph outlines, pictures), at its physical size.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "import/drawing.h"
#include "import/pages.h"
#include "import/picture.h"

namespace lumeric::import {

struct PdfOptions {
  // Pages to read, in the order given; empty for every page.
  std::vector<PageRange> pages;
  // Bounds that keep a hostile file from taking unbounded memory or time.
  size_t maxPageSegments = 4000000;  // path segments on one page, glyphs included
  size_t maxPageItems = 1000000;
  size_t maxPicturePixels = size_t(1) << 26;  // in one picture
  size_t maxPagePixels = size_t(1) << 27;     // in all the pictures of a page
  double maxSeconds = 120;                    // reading one page
  // Called with each picture as soon as it is placed. With rows, the
  // picture's pixels are decoded after the call, which rows follows; they
  // are all decoded (or the read has failed) by the time ReadPdf returns.
  std::function<void(ImagePlacement&, std::shared_ptr<const DecodedRows> rows)> pictureRead;
};

// Reads the bytes of a PDF file. A page that cannot be read faithfully fails
// the whole read, its message naming the page.
std::variant<std::vector<Drawing>, ImportError> ReadPdf(const std::string& bytes, const PdfOptions& options = {});

// The number of pages, or an error when the file cannot be opened.
std::variant<int, ImportError> PdfPageCount(const std::string& bytes);

}  // namespace lumeric::import
