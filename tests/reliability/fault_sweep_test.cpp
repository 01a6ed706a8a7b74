// A whole print with each of its allocations, and each of its spooler calls,
// failing in turn: every failure withdraws the job, leaves no file behind and
// says why; none crashes or leaks (the sanitizer builds check the leaks).
#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "import/picture.h"
#include "import/printjob.h"
#include "platform/gdi/spooler.h"
#include "platform/kernel/globalmem.h"
#include "settings/laserdevmode.h"
#include "support/temp_home.h"

// operator new for this program: once armed, the k-th allocation (any thread)
// throws, as an allocation the system cannot satisfy does.
namespace {
std::atomic<long> new_fail_at{0};  // 0: none
std::atomic<long> news_counted{0};
std::atomic<bool> new_armed{false};
std::atomic<std::size_t> largest_new{0};  // while armed

void* Allocate(std::size_t n) {
  if (new_armed.load(std::memory_order_relaxed)) {
    const long k = news_counted.fetch_add(1, std::memory_order_relaxed) + 1;
    for (std::size_t m = largest_new.load(std::memory_order_relaxed); n > m;)
      if (largest_new.compare_exchange_weak(m, n, std::memory_order_relaxed)) break;
    if (k == new_fail_at.load(std::memory_order_relaxed)) throw std::bad_alloc();
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace lumeric;
using lumeric::test::TempHome;
using lumeric::test::WriteFile;
namespace fs = std::filesystem;

// Raster (a black bar), cuts (a red hairline square), text and a photo.
const char kDrawing[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40mm\" height=\"30mm\" viewBox=\"0 0 40 30\">"
    "<rect x=\"2\" y=\"2\" width=\"10\" height=\"2\"/>"
    "<rect x=\"2\" y=\"8\" width=\"8\" height=\"8\" fill=\"none\" stroke=\"#ff0000\" stroke-width=\"0.01\"/>"
    "<text x=\"14\" y=\"8\" font-family=\"DejaVu Sans\" font-size=\"4\">Ab</text>"
    "<image x=\"14\" y=\"12\" width=\"12\" height=\"6\" href=\"data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAD0lEQVR4nGNgYGD4//8/AAYBAv4CsjmuAAAAAElFTkSuQmCC\"/>"
    "</svg>";

class FaultSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_);
    WriteFile(dir_ + "/d.svg", kDrawing);
    SetDefaultDevMode(dm_, "Lumeric");
    ValidateDevMode(dm_);
  }
  void TearDown() override {
    win16::testing::FailGlobalAllocAt(0);
    win16::testing::FailSpoolerCallAt(0);
    new_armed = false;
    new_fail_at = 0;
  }

  import::PrintRequest Request() const {
    import::PrintRequest req;
    req.inputs = {dir_ + "/d.svg"};
    req.output = dir_ + "/d.prn";
    req.title = "d";
    req.driverPath = LUMERIC_DRIVER_MODULE;
    req.devMode.assign(reinterpret_cast<const uint8_t*>(&dm_), reinterpret_cast<const uint8_t*>(&dm_) + sizeof dm_);
    req.placement.photoThreads = 2;
    return req;
  }

  // The directory holds the drawing and nothing else: no job under its
  // name, no temporary.
  void ExpectNothingLeft() const {
    for (const auto& e : fs::directory_iterator(dir_))
      EXPECT_EQ(e.path().filename(), "d.svg") << "left behind: " << e.path();
  }

  TempHome home_;
  std::string dir_ = home_.file("work");
  LASERDEVMODE dm_{};
};

TEST_F(FaultSweep, EveryGlobalAllocationFailingInTurnWithdrawsTheJob) {
  std::string error;
  std::string made;
  {
    import::PrintRequest req = Request();
    ASSERT_TRUE(import::RunPrintJob(req, error)) << error;
    made = lumeric::test::ReadFile(req.output);
    fs::remove(req.output);
  }
  const int blocks = win16::testing::LiveGlobalBlocks();
  int globalFailures = 0, absorbed = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("global allocation " + std::to_string(k));
    win16::testing::FailGlobalAllocAt(k);
    import::PrintRequest req = Request();
    error.clear();
    const bool ok = import::RunPrintJob(req, error);
    if (win16::testing::GlobalAllocFailurePending()) {
      ASSERT_TRUE(ok) << error;
      fs::remove(req.output);
      break;
    }
    ++globalFailures;
    // A few blocks the job can do without (a band sender's surface): it is
    // made all the same, byte for byte.
    if (ok) {
      ++absorbed;
      EXPECT_TRUE(lumeric::test::ReadFile(req.output) == made) << "a job made without the block differs";
      fs::remove(req.output);
    } else {
      EXPECT_FALSE(error.empty());
    }
    ExpectNothingLeft();
    EXPECT_EQ(win16::testing::LiveGlobalBlocks(), blocks);
    if (HasFailure()) return;
  }
  EXPECT_GE(globalFailures, 3);
  RecordProperty("global_allocations_failed", globalFailures);
  std::printf("failed %d global allocations in turn (%d of them absorbed)\n", globalFailures, absorbed);
}

// Every call of the spooler (open, each write, close with its rename) failing
// in turn, as a full disk or a vanished directory fails them.
TEST_F(FaultSweep, EverySpoolerCallFailingInTurnWithdrawsTheJob) {
  int failures = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("spooler call " + std::to_string(k));
    win16::testing::FailSpoolerCallAt(k);
    import::PrintRequest req = Request();
    std::string error;
    const bool ok = import::RunPrintJob(req, error);
    if (win16::testing::SpoolerFailurePending()) {
      ASSERT_TRUE(ok) << error;
      break;
    }
    ++failures;
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(req.output + ": "), std::string::npos) << error;
    ExpectNothingLeft();
    EXPECT_EQ(win16::testing::OpenJobCount(), 0);
    if (HasFailure()) return;
  }
  EXPECT_GE(failures, 3);  // open, a write, the close
  RecordProperty("spooler_calls_failed", failures);
  std::printf("failed %d spooler calls in turn\n", failures);
}

// Every operator new of the job (on any thread) failing in turn: an
// exception unwinding through the driver and the platform gives back every
// block on its way, and the spooler's calls answer their failure values.
TEST_F(FaultSweep, EveryAllocationFailingInTurnWithdrawsTheJob) {
  std::string error, made;
  {
    // Unfailed, for the count.
    import::PrintRequest req = Request();
    news_counted = 0;
    new_armed = true;
    ASSERT_TRUE(import::RunPrintJob(req, error)) << error;
    new_armed = false;
    made = lumeric::test::ReadFile(req.output);
    fs::remove(req.output);
  }
  const long news = news_counted;
  ASSERT_GT(news, 100);
  const int blocks = win16::testing::LiveGlobalBlocks();
  int newFailures = 0, absorbed = 0;
  for (long k = 1; k <= news + 1000; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(news));
    import::PrintRequest req = Request();
    error.clear();
    news_counted = 0;
    new_fail_at = k;
    new_armed = true;
    bool ok;
    try {
      ok = import::RunPrintJob(req, error);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the job let " << e.what() << " escape";
      ok = false;
    }
    new_armed = false;
    if (news_counted < k) {
      ASSERT_TRUE(ok) << error;
      fs::remove(req.output);
      break;
    }
    ++newFailures;
    // A few allocations are of helpers the job can do without (a thread of
    // the dither pool, the band sender): the job is made all the same, byte
    // for byte.
    if (ok) {
      ++absorbed;
      EXPECT_TRUE(lumeric::test::ReadFile(req.output) == made) << "a job made without the allocation differs: " << lumeric::test::ReadFile(req.output).size() << " bytes against " << made.size();
      fs::remove(req.output);
    } else {
      EXPECT_FALSE(error.empty());
    }
    ExpectNothingLeft();
    EXPECT_EQ(win16::testing::LiveGlobalBlocks(), blocks);
    if (HasFailure()) return;
  }
  RecordProperty("allocations_failed", newFailures);
  std::printf("failed %d allocations in turn (%d of them absorbed)\n", newFailures, absorbed);
}

// Runs f with the k-th operator new from now (1 = the next) failing; false
// when f let the failure escape.
template <typename F>
bool WithAllocationFailing(long k, F&& f) {
  news_counted = 0;
  new_fail_at = k;
  new_armed = true;
  bool caught = false;
  try {
    f();
  } catch (const std::bad_alloc&) {
    caught = true;
  }
  new_armed = false;
  new_fail_at = 0;
  return !caught;
}

// The spooler's calls are system calls to the driver: no memory is an
// answer (SP_OUTOFMEMORY), never an exception through the driver.
TEST(SystemEntriesOutOfMemory, SpoolerCallsAnswerTheirFailure) {
  TempHome home;
  const std::string target = home.file("job.prn");
  int16_t job = 0;
  EXPECT_TRUE(WithAllocationFailing(1, [&] { job = win16::OpenJob(target.c_str(), "t", 0); }));
  EXPECT_EQ(job, win16::SP_OUTOFMEMORY);
  EXPECT_EQ(win16::testing::OpenJobCount(), 0);

  job = win16::OpenJob(target.c_str(), "t", 0);
  ASSERT_GT(job, 0);
  const char bytes[] = "line";
  int32_t wrote = 0;
  // The job's first bytes take its buffer.
  EXPECT_TRUE(WithAllocationFailing(1, [&] { wrote = win16::WriteSpool(job, bytes, 4); }));
  EXPECT_EQ(wrote, win16::SP_OUTOFMEMORY);
  EXPECT_EQ(win16::LastSpoolFailure().error, ENOMEM);
  EXPECT_EQ(win16::WriteSpool(job, bytes, 4), 4);  // it goes on once memory is back
  EXPECT_EQ(win16::DeleteJob(job, 0), 1);
  EXPECT_EQ(win16::testing::OpenJobCount(), 0);
  EXPECT_FALSE(fs::exists(target));
}

uint32_t Crc32(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string Chunk(const std::string& type, const std::string& data) {
  return Be32(static_cast<uint32_t>(data.size())) + type + data + Be32(Crc32(type + data));
}

// A PNG of w x h pixels at 8 bits a channel whose pixel data is the deflated
// stream given.
std::string PngWithData(uint32_t w, uint32_t h, char colorType, const std::string& deflated) {
  const std::string ihdr = Be32(w) + Be32(h) + std::string{8, colorType, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + Chunk("IDAT", deflated) + Chunk("IEND", "");
}

// w x h white gray pixels, deflated as tightly as the library can.
std::string WhitePng(int w, int h) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out, [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
      },
      nullptr);
  png_set_compression_level(png, 9);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(w), 0xFF);
  for (int y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The largest single operator new that f makes.
template <typename F>
std::size_t LargestAllocation(F&& f) {
  largest_new = 0;
  new_fail_at = 0;
  new_armed = true;
  f();
  new_armed = false;
  return largest_new;
}

// A header's size is only a claim: a file of a few bytes declaring the
// largest picture taken (8000 x 8000, 192 MB of pixels) is refused before
// its pixels' memory is taken, as decoded and as read ahead by its header.
TEST(PictureMemory, ATinyFileDeclaringALargePictureTakesNoLargeBlock) {
  // One deflated zero byte; the same file declaring an interlaced picture
  // (whose rows are all held until its last pass).
  const std::string deflated("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
  std::string interlaced = PngWithData(8000, 8000, 2, deflated);
  interlaced[8 + 8 + 12] = 1;
  interlaced.replace(8 + 8 + 13, 4, Be32(Crc32(interlaced.substr(8 + 4, 4 + 13))));
  for (const std::string& file : {PngWithData(8000, 8000, 2, deflated), PngWithData(8000, 8000, 6, deflated), interlaced}) {
    SCOPED_TRACE(file.size());
    std::variant<import::Picture, import::ImportError> r;
    const std::size_t largest = LargestAllocation([&] { r = import::DecodePicture(file); });
    ASSERT_TRUE(std::holds_alternative<import::ImportError>(r));
    EXPECT_EQ(std::get<import::ImportError>(r).message, "the picture holds less data than its header declares");
    EXPECT_LT(largest, std::size_t{1} << 20);
    EXPECT_FALSE(import::ReadPictureHeader(file)) << "its pixels would be allotted from the header";
  }
  // A sound picture packed as tightly as deflate goes holds what it declares.
  const std::string white = WhitePng(3000, 3000);
  ASSERT_GT(3000.0 * 3000 / white.size(), 600);  // near what deflate can reach
  auto r = import::DecodePicture(white);
  ASSERT_TRUE(std::holds_alternative<import::Picture>(r)) << std::get<import::ImportError>(r).message;
  EXPECT_EQ(std::get<import::Picture>(r).rgb.size(), 3000u * 3000 * 3);
  EXPECT_TRUE(import::ReadPictureHeader(white));
}

}  // namespace
