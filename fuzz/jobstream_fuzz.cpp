// Feeds arbitrary bytes to the job decoder, the checker, the listing and the
// preview renderer: none may crash, read out of bounds or allocate without
// bound.
#include <cstddef>
#include <cstdint>
#include <span>

#include "jobstream/checker.h"
#include "jobstream/listing.h"
#include "jobstream/preview.h"
#include "jobstream/preview_png.h"
#include "jobstream/preview_svg.h"
#include "jobstream/reader.h"

namespace {

class ListingSink : public lumeric::jobstream::EventSink {
 public:
  void OnEvent(const lumeric::jobstream::Event& e) override { bytes += lister.Format(e).size(); }
  void OnProblem(const lumeric::jobstream::Problem& p) override { bytes += p.message.size(); }
  lumeric::jobstream::Lister lister{true};
  size_t bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumeric::jobstream;
  const std::span<const uint8_t> job(data, size);
  JobSummary s = CheckJob(job);
  (void)FormatSummary(s, MachineConfig{});
  ListingSink listing;
  ReadJob(job, listing);
  PreviewOptions o;
  o.max_pixels = 1 << 16;  // small images keep the runs fast
  o.dpi = 10;
  PreviewImage image;
  RenderPreview(job, o, image);
  std::string svg;
  WriteSvg(job, o, svg);
  return 0;
}
