// Feeds arbitrary bytes to the PDF reader: poppler's parser and interpreter
// under our output device, the glyph outlines and the image decoding. None
// may crash, read out of bounds or allocate without bound; the bounds are
// set low so that a run spends its time on many inputs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "import/pdf/pdf.h"

// poppler and fontconfig start once, before the inputs. fontconfig holds its
// configuration in a form the leak checker cannot follow (it is freed at
// exit), so its allocations are not taken for leaks of an input; in this
// program only poppler's font lookup uses fontconfig.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)lumeric::import::PdfPageCount("");
  return 0;
}
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lumeric::import::PdfOptions opt;
  opt.pages = {{1, 3}};
  opt.maxPageSegments = 200000;
  opt.maxPageItems = 20000;
  opt.maxPicturePixels = size_t(1) << 22;
  opt.maxPagePixels = size_t(1) << 23;
  opt.maxSeconds = 5;
  // As when printing: upright pictures are placed before they are decoded.
  opt.pictureRead = [](lumeric::import::ImagePlacement&, std::shared_ptr<const lumeric::import::DecodedRows>) {};
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // Documents of fewer pages are read whole.
  if (auto n = lumeric::import::PdfPageCount(bytes); std::holds_alternative<int>(n) && std::get<int>(n) < 3)
    opt.pages.clear();
  (void)lumeric::import::ReadPdf(bytes, opt);
  return 0;
}
