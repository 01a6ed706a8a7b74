// SVG documents are text from outside: the whole reader (XML, entities,
// style sheets, geometry, text, clips, masks, patterns, markers, pictures in
// data URIs) under bounds set low, so that a run spends its time on many
// inputs. None may crash, read out of bounds or allocate without bound.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "import/svg.h"

namespace {

// Where relative references are looked for: an empty directory, so that
// nothing on the machine is read. Never destroyed, so that it is still named
// when it is removed.
const std::string& BaseDir() {
  static const std::string* dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumeric-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    std::atexit([] { std::filesystem::remove_all(BaseDir()); });
    return new std::string(tmpl);
  }();
  return *dir;
}

}  // namespace

// fontconfig starts once, before the inputs, and holds its configuration in
// a form the leak checker cannot follow (it is freed at exit).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)BaseDir();
  (void)lumeric::import::ReadSvg("<svg xmlns='http://www.w3.org/2000/svg'><text>a</text></svg>", BaseDir());
  return 0;
}
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lumeric::import::SvgOptions opt;
  opt.maxPathSegments = 20000;
  opt.maxDocumentSegments = 200000;
  opt.maxStyleMatching = 2'000'000;
  opt.maxEntityText = 1 << 16;
  opt.maxInflatedBytes = 4u << 20;
  // As when printing: pictures are placed before they are decoded.
  opt.pictureRead = [](lumeric::import::ImagePlacement&, std::shared_ptr<const lumeric::import::DecodedRows>) {};
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)lumeric::import::ReadSvg(text, BaseDir(), opt);
  return 0;
}
