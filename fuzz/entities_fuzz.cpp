// Document type declarations are text from outside. Whatever the bytes: the
// expansion stays inside its input and its limits, and a document it refuses
// says why.
#include <cstdint>
#include <string>
#include <string_view>

#include "import/svg/entities.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  lumeric::import::svg::EntityLimits limits{4096, 8};
  lumeric::import::svg::ExpandedText r = lumeric::import::svg::ExpandEntities(text, limits);
  if (!r.error.empty()) {
    Check(!r.changed && r.text.empty());
    return 0;
  }
  if (!r.changed) {
    Check(r.text.empty());
    return 0;
  }
  // Each byte of the result is the document's or a bounded replacement's
  // (attribute escapes at most six bytes for one).
  Check(r.text.size() <= size + 6 * limits.maxExpanded);
  return 0;
}
