// Bands sent while the next one is drawn: whole pages through GDI and the
// driver's entry points, with the sender and without it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/control.h"
#include "driver/drawentries.h"
#include "platform/gdi/driverentries.h"
#include "platform/gdi/printdc.h"
#include "platform/gdi/spooler.h"
#include "raster/bandsend.h"
#include "raster/graybits.h"
#include "settings/extdevicemode.h"
#include "settings/laserdevmode.h"
#include "support/temp_home.h"
#include "vector/output.h"
#include "vector/realize.h"

namespace lumeric {
namespace {

using win16::PointD;

// The driver linked into this program, as GDI would find it in the module:
// the sender's switches below reach the same code.
win16::DriverEntries LinkedDriver() {
  win16::DriverEntries e;
  e.Enable = ENABLE;
  e.Disable = DISABLE;
  e.Control = CONTROL;
  e.Output = OUTPUT;
  e.RealizeObject = REALIZEOBJECT;
  e.ColorInfo = COLORINFO;
  e.BitBlt = BITBLT;
  e.StrBlt = STRBLT;
  e.StretchDIBits = STRETCHDIBITS;
  e.DeviceBitmapBits = DEVICEBITMAPBITS;
  e.ExtDeviceMode = [](win16::HWND w, win16::HINSTANCE i, void* out, win16::LPCSTR device, win16::LPCSTR port,
                       void* in, win16::LPCSTR profile, uint16_t mode) -> int16_t {
    return EXTDEVICEMODE(w, i, static_cast<win16::DEVMODE*>(out), device, port, static_cast<win16::DEVMODE*>(in),
                         profile, mode);
  };
  return e;
}

struct Settings {
  const char* name;
  bool invert = false, slewOff = false, portrait = false, mirror = false;
};

// The full 17 x 11 inch page at 250 dpi, 1 bit: a surface of 2 MB, so that
// its bands go to the sender. Three pens' figures overlap (knockouts), one
// crosses many bands, a tint of red, a red cut and a blue one.
bool PrintDrawing(const Settings& s, const std::string& out, std::string* error) {
  LASERDEVMODE dm{};
  SetDefaultDevMode(dm, "Lumeric");
  dm.DebugOptions = 1;  // lets InvertColor and SlewScan off through
  dm.InvertColor = s.invert;
  dm.SlewScan = !s.slewOff;
  dm.TMirror = s.mirror;
  if (s.portrait) {
    dm.dmFields |= win16::DM_ORIENTATION;
    dm.dmOrientation = win16::DMORIENT_PORTRAIT;
  }
  auto dc = win16::PrintDC::Create(LinkedDriver(), "Lumeric", "None", &dm, error);
  if (!dc) return false;
  if (!dc->StartDoc("Lumeric - sendahead.svg", out) || !dc->StartPage()) return (*error = dc->error()), false;
  win16::Pen none;
  none.style = win16::PS_NULL;
  dc->SelectPen(none);
  const double w = dc->width(), h = dc->height();
  struct Figure {
    win16::COLORREF color;
    double x0, y0, x1, y1;
  };
  const Figure figures[] = {
      {win16::RGB(0, 0, 0), 0.05, 0.05, 0.60, 0.95},       // black, down the whole page
      {win16::RGB(255, 0, 0), 0.40, 0.20, 0.90, 0.50},     // red over it
      {win16::RGB(255, 128, 128), 0.10, 0.60, 0.70, 0.80}, // a tint of red
      {win16::RGB(0, 0, 0), 0.55, 0.30, 0.95, 0.70},       // black over the red
  };
  for (const Figure& f : figures) {
    dc->SelectBrush(win16::LOGBRUSH{win16::BS_SOLID, f.color, 0, 0});
    std::vector<PointD> pts;
    for (int k = 0; k < 40; ++k) {
      const double a = 2 * M_PI * k / 40;
      pts.push_back({w * (f.x0 + f.x1) / 2 + w * (f.x1 - f.x0) / 2 * std::cos(a),
                     h * (f.y0 + f.y1) / 2 + h * (f.y1 - f.y0) / 2 * std::sin(a)});
    }
    dc->Polygon(pts.data(), pts.size());
  }
  dc->SelectBrush(win16::LOGBRUSH{win16::BS_NULL, 0, 0, 0});
  // An open cut in the pen of the last raster band (red), its end nearer
  // that band's last line than its start: once a band has sent lines the
  // head is not known, and the cut keeps its drawn order.
  win16::Pen red;
  red.color = win16::RGB(255, 0, 0);
  dc->SelectPen(red);
  const PointD open[] = {{w * 0.3, 20}, {w * 0.3, h - 20}};
  dc->Polyline(open, 2);
  win16::Pen blue;
  blue.color = win16::RGB(0, 0, 255);
  dc->SelectPen(blue);
  const PointD frame[] = {{10, 10}, {w - 10, 10}, {w - 10, h - 10}, {10, h - 10}, {10, 10}};
  dc->Polyline(frame, 5);
  const bool ok = dc->EndPage() && dc->EndDoc();
  if (!ok) *error = dc->error();
  return ok;
}

std::string Read(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

struct SendAheadTest : ::testing::Test {
  test::TempHome home;
  void TearDown() override {
    testing::SetSendAhead(true);
    testing::SetSenderDelay(0);
    win16::testing::FailSpoolerCallAt(0);
  }
};

// The same bytes, band for band, whether a band goes out in place or from
// the sender; a field of the head or pen state not taken back would change
// the next band's moves or pen selections.
TEST_F(SendAheadTest, JobsAreThoseSentInPlace) {
  const Settings cases[] = {
      {"default"}, {"InvertColor", true}, {"SlewScan off", false, true}, {"portrait", false, false, true},
      {"TMirror", false, false, false, true},
  };
  std::vector<std::string> jobs;
  for (const Settings& c : cases) {
    std::string error;
    testing::SetSendAhead(false);
    const int before = testing::BandsHandedOver();
    ASSERT_TRUE(PrintDrawing(c, home.file("inplace.prn"), &error)) << c.name << ": " << error;
    EXPECT_EQ(testing::BandsHandedOver(), before) << c.name;
    const std::string inPlace = Read(home.file("inplace.prn"));
    ASSERT_GT(inPlace.size(), 10000u) << c.name;
    testing::SetSendAhead(true);
    // As fast as it goes, and with the sender held back so that the next
    // band is handed over before the one before it has gone.
    for (int delay : {0, 3000}) {
      testing::SetSenderDelay(delay);
      const int handed = testing::BandsHandedOver();
      ASSERT_TRUE(PrintDrawing(c, home.file("ahead.prn"), &error)) << c.name << ": " << error;
      EXPECT_GT(testing::BandsHandedOver(), handed) << c.name << ": the bands were not handed over";
      const std::string ahead = Read(home.file("ahead.prn"));
      EXPECT_EQ(ahead.size(), inPlace.size()) << c.name << ", delay " << delay;
      EXPECT_TRUE(ahead == inPlace) << c.name << ", delay " << delay << ": the jobs differ";
    }
    testing::SetSenderDelay(0);
    jobs.push_back(inPlace);
  }
  // Each case is a job of its own (its setting took effect).
  for (size_t i = 1; i < jobs.size(); ++i) EXPECT_NE(jobs[i], jobs[0]) << cases[i].name;
}

// A write that fails while the sender has the band withdraws the job as one
// that fails in place does: no file, the spooler's job deleted, nothing open.
TEST_F(SendAheadTest, AFailedWriteWithdrawsTheJob) {
  const std::string out = home.file("failed.prn");
  // With the sender held back too, so that a band is queued behind the one
  // that fails.
  for (int delay : {0, 3000}) {
    testing::SetSenderDelay(delay);
    std::filesystem::remove(out);
    int failedInSender = 0;
    bool succeeded = false;
    for (int k = 200; !succeeded; k = k * 3 / 2) {
      const int failedBefore = testing::HandedBandsFailed();
      win16::testing::FailSpoolerCallAt(k);
      std::string error;
      succeeded = PrintDrawing({"default"}, out, &error);
      win16::testing::FailSpoolerCallAt(0);
      EXPECT_EQ(win16::testing::OpenJobCount(), 0) << "k=" << k;
      if (succeeded) break;  // k lies beyond the job's calls
      EXPECT_FALSE(std::filesystem::exists(out)) << "k=" << k << ": a withdrawn job left its file";
      EXPECT_EQ(win16::testing::LastJob().end, win16::testing::JobTrace::End::kDeleted) << "k=" << k;
      EXPECT_FALSE(error.empty()) << "k=" << k;
      failedInSender += testing::HandedBandsFailed() - failedBefore;
      ASSERT_LT(k, 10000000);
    }
    EXPECT_GT(failedInSender, 0) << "delay " << delay << ": no failure fell into a band being sent";
    EXPECT_GT(Read(out).size(), 10000u) << "the last run, beyond every call, prints the job";
  }
}

}  // namespace
}  // namespace lumeric
