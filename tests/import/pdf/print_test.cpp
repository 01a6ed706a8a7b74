// PDFs printed end to end: the engraved ink against poppler's own rendering
// of the page, the cuts against the SVG a PDF was made from, many pages, and
// files that cannot be printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "import/printjob.h"
#include "jobstream/preview.h"
#include "pdf_writer.h"
#include "support/program.h"
#include "support/temp_home.h"

namespace lumeric::import {
namespace {

using test::FileExists;
using test::PdfOf;
using test::PdfPage;
using test::PdfWriter;
using test::ReadFile;
using test::RunProgram;
using test::TempHome;
using test::WriteFile;

bool Have(const char* tool) { return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0; }

int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

// A 1-bit image: ink or none per pixel.
struct Ink {
  int width = 0, height = 0;
  std::vector<bool> on;
  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && on[size_t(y) * width + x]; }
  bool near(int x, int y) const {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (at(x + dx, y + dy)) return true;
    return false;
  }
  size_t count() const { return size_t(std::count(on.begin(), on.end(), true)); }
};

// pdftoppm's -mono rendering (a raw PBM).
Ink ReadPbm(const std::string& path) {
  std::string d = ReadFile(path);
  Ink ink;
  size_t at = 0;
  auto token = [&] {
    while (at < d.size() && (isspace(static_cast<unsigned char>(d[at])) || d[at] == '#')) {
      if (d[at] == '#')
        while (at < d.size() && d[at] != '\n') ++at;
      else
        ++at;
    }
    size_t s = at;
    while (at < d.size() && !isspace(static_cast<unsigned char>(d[at]))) ++at;
    return d.substr(s, at - s);
  };
  if (token() != "P4") return ink;
  ink.width = std::stoi(token());
  ink.height = std::stoi(token());
  ++at;
  size_t stride = (ink.width + 7) / 8;
  ink.on.assign(size_t(ink.width) * ink.height, false);
  for (int y = 0; y < ink.height; ++y)
    for (int x = 0; x < ink.width; ++x) {
      size_t i = at + y * stride + x / 8;
      ink.on[size_t(y) * ink.width + x] = i < d.size() && (static_cast<uint8_t>(d[i]) >> (7 - x % 8)) & 1;
    }
  return ink;
}

// The raster the engraver burns on page 1, on the page's pixels at 250 dpi
// (4 steps a dot; the page's row y is the machine's minor travel less 4y).
Ink Burned(const std::string& job, int width, int height) {
  jobstream::PreviewImage image;
  jobstream::PreviewOptions po;
  jobstream::PreviewResult r = jobstream::RenderPreviewFile(job, po, image);
  Ink ink;
  EXPECT_TRUE(r.ok) << r.error;
  ink.width = width;
  ink.height = height;
  ink.on.assign(size_t(width) * height, false);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      if (image.power(x, y) == 0) continue;
      int px = int((image.origin_u + (x + 0.5) * image.cell_u) / 4);
      int py = int((image.origin_v + (y + 0.5) * image.cell_v) / 4);
      if (px >= 0 && py >= 0 && px < width && py < height) ink.on[size_t(py) * width + px] = true;
    }
  return ink;
}

bool PrintFile(const TempHome& home, const std::string& in, const std::string& out, std::string& error) {
  PrintRequest req;
  req.inputs = {home.file(in)};
  req.output = home.file(out);
  req.title = in;
  req.driverPath = LUMERIC_DRIVER_MODULE;
  return RunPrintJob(req, error);
}

// Prints a PDF in the home directory and compares its first page's raster
// with pdftoppm's 1-bit rendering at 250 dpi: every pixel of either within
// a pixel of one of the other (but for allowed pixels).
void ExpectInkAsPoppler(const TempHome& home, const std::string& name, int width, int height, size_t allowed = 0) {
  std::string error;
  ASSERT_TRUE(PrintFile(home, name, name + ".prn", error)) << error;
  ASSERT_EQ(Shell("pdftoppm -r 250 -mono -cropbox " + home.file(name) + " " + home.file(name + "-ref")), 0);
  Ink ref = ReadPbm(home.file(name + "-ref-1.pbm"));
  ASSERT_EQ(ref.width, width) << name;
  ASSERT_EQ(ref.height, height) << name;
  Ink ink = Burned(home.file(name + ".prn"), ref.width, ref.height);
  ASSERT_GT(ref.count(), 5000u) << name;
  size_t missing = 0, extra = 0;
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x) {
      if (ref.at(x, y) && !ink.near(x, y)) ++missing;
      if (ink.at(x, y) && !ref.near(x, y)) ++extra;
    }
  EXPECT_LE(missing, allowed) << name << ": of " << ref.count() << " inked pixels";
  EXPECT_LE(extra, allowed) << name << ": of " << ink.count() << " burned pixels";
}

TEST(PdfPrint, EngravedInkIsPopplersRenderingWithinAPixel) {
  if (!Have("pdftoppm")) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  TempHome home;
  // 4 x 3 in of black: shapes by both fill rules, a wide stroke with round
  // ends, curves, text in a substituted font and a picture.
  PdfWriter w;
  int im = w.AddStream("/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                       std::string("\x00\xff\x00\xff\xff\x00\xff\x00", 8));
  std::string content =
      "0 g 20 20 60 40 re f\n"
      "100 20 m 160 20 l 130 70 l h f\n"
      "180 20 m 260 20 l 260 80 l 180 80 l h 200 40 m 240 40 l 240 60 l 200 60 l h f*\n"
      "12 w 1 J 20 110 m 120 170 l S\n"
      "150 100 m 150 140 190 140 190 100 c 190 60 150 60 150 100 c f\n"
      "BT /F1 28 Tf 20 185 Td (Lumeric) Tj ET\n"
      "q 40 0 0 20 230 170 cm /I Do Q\n";
  const std::string res = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /I " +
                          PdfWriter::Ref(im) + " >>";
  // As drawn, and turned a quarter (4 x 3 in at 250 dpi becomes 750 x 1000
  // pixels).
  const struct {
    const char* name;
    std::string extra;
    int width, height;  // pixels
  } pages[] = {
      {"plain", "", 1000, 750},
      {"turned", "/Rotate 90", 750, 1000},
      // A crop box inside the media box: the page is the crop box, and what
      // lies outside it is not engraved.
      {"cropped", "/CropBox [0 12 288 210]", 1000, 688},
  };
  for (const auto& page : pages) {
    PdfWriter copy = w;
    const std::string name = std::string(page.name) + ".pdf";
    WriteFile(home.file(name), PdfOf(copy, {{content, "0 0 288 216", res, page.extra}}));
    ExpectInkAsPoppler(home, name, page.width, page.height);
  }
  // And under a clip path (a triangle, by the nonzero rule).
  {
    PdfWriter copy = w;
    WriteFile(home.file("clipped.pdf"),
              PdfOf(copy, {{"q 10 10 m 278 10 l 144 206 l h W n\n" + content + "Q\n", "0 0 288 216", res, ""}}));
    // Where the clip's sharp corners cut a figure, the two rules of pixel
    // coverage may part by a pixel more.
    ExpectInkAsPoppler(home, "clipped.pdf", 1000, 750, 4);
  }
}

TEST(PdfPrint, EmbeddedFontSubsetsEngraveAsPopplerDrawsThem) {
  // cairo embeds TrueType subsets, simple and CID-keyed (Identity-H, for
  // the Cyrillic); Ghostscript embeds Type 1C (CFF) subsets. (Faces with
  // serifs thinner than a dot are left out: where FreeType's 1-bit
  // rasterizer keeps such a serif, which pdftoppm draws with, our scan
  // converter, as any filling by pixel centres, may not.)
  if (!Have("pdftoppm") || !Have("rsvg-convert") || !Have("ps2pdf")) GTEST_SKIP() << "pdftoppm, rsvg-convert or ps2pdf missing";
  TempHome home;
  WriteFile(home.file("text.svg"),
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="4in" height="2in" viewBox="0 0 400 200">)"
            R"(<text x="10" y="60" font-family="DejaVu Sans" font-size="40">Lumeric Ag</text>)"
            R"(<text x="10" y="140" font-family="DejaVu Sans" font-weight="bold" font-size="36">fi )"
            "\xd0\x9b\xd1\x8e\xd0\xbc\xd0\xb5\xd1\x80\xd0\xb8\xd0\xba</text></svg>");
  ASSERT_EQ(Shell("rsvg-convert -f pdf -o " + home.file("cairo.pdf") + " " + home.file("text.svg")), 0);
  WriteFile(home.file("text.ps"), "%!PS\n<< /PageSize [288 144] >> setpagedevice\n/Helvetica findfont 30 scalefont "
                                  "setfont 10 90 moveto (Lumeric Ag) show /Times-Italic findfont 30 scalefont setfont "
                                  "10 30 moveto (fi 123) show showpage\n");
  ASSERT_EQ(Shell("cd " + home.path() + " && ps2pdf -dPDFSETTINGS=/prepress text.ps gs.pdf"), 0);
  ExpectInkAsPoppler(home, "cairo.pdf", 1000, 500);
  ExpectInkAsPoppler(home, "gs.pdf", 1000, 500);
}

TEST(PdfPrint, PicturesDottedWhileThePageIsReadMakeTheSameJobAsInTurn) {
  TempHome home;
  // Upright pictures (whose dots follow their decode), a mirrored one, one
  // under half opacity, one partly off the page, between fills.
  PdfWriter w;
  std::string gray;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) gray.push_back(static_cast<char>((x * 7 + y * 3 + (x * y) % 13) & 0xff));
  int im = w.AddStream("/Type /XObject /Subtype /Image /Width 200 /Height 150 /ColorSpace /DeviceGray /BitsPerComponent 8",
                       gray);
  std::string content =
      "0.2 g 0 0 30 700 re f q 200 0 0 150 20 400 cm /I Do Q 0.5 g 40 0 30 700 re f\n"
      "q -120 0 0 90 400 300 cm /I Do Q q /H gs 100 0 0 75 300 500 cm /I Do Q Q\n"
      "q 300 0 0 225 1150 100 cm /I Do Q\n";
  WriteFile(home.file("pictures.pdf"),
            PdfOf(w, {{content, "0 0 1224 792",
                       "/XObject << /I " + PdfWriter::Ref(im) + " >> /ExtGState << /H << /ca 0.5 >> >>"}}));
  std::string jobs[2];
  for (int threads : {0, 3}) {
    PrintRequest req;
    req.inputs = {home.file("pictures.pdf")};
    req.output = home.file("pictures-" + std::to_string(threads) + ".prn");
    req.title = "pictures";
    req.driverPath = LUMERIC_DRIVER_MODULE;
    req.placement.photoThreads = threads;
    std::string error;
    ASSERT_TRUE(RunPrintJob(req, error)) << error;
    jobs[threads > 0] = ReadFile(req.output);
  }
  ASSERT_GT(jobs[0].size(), 10000u);
  EXPECT_TRUE(jobs[0] == jobs[1]) << "the jobs differ (" << jobs[0].size() << " and " << jobs[1].size() << " bytes)";
}

// "cuts: N, L in" of each pen that cuts, as `lumeric check` gives them.
std::vector<std::pair<int, double>> Cuts(const TempHome& home, const std::string& job) {
  test::ProgramResult r = RunProgram(home, {"--home", home.path(), "check", job});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::pair<int, double>> out;
  std::regex re("cuts: ([0-9]+), ([0-9.]+) in");
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), re); it != std::sregex_iterator(); ++it)
    if (std::stoi((*it)[1]) > 0) out.push_back({std::stoi((*it)[1]), std::stod((*it)[2])});
  return out;
}

TEST(PdfPrint, CutsAreThoseOfTheSvgThePdfWasMadeFrom) {
  if (!Have("rsvg-convert")) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
  TempHome home;
  // Hairlines in the pen colours (cuts), a wide stroke (raster), curves.
  WriteFile(home.file("cuts.svg"), R"(<svg xmlns="http://www.w3.org/2000/svg" width="120mm" height="80mm" viewBox="0 0 120 80">
    <rect x="10" y="10" width="40" height="30" fill="none" stroke="#ff0000" stroke-width="0.05"/>
    <circle cx="80" cy="30" r="20" fill="none" stroke="#0000ff" stroke-width="0.05"/>
    <path d="M10 60 C 30 45, 50 75, 70 60 S 100 45, 110 70" fill="none" stroke="#ff0000" stroke-width="0.08"/>
    <line x1="10" y1="75" x2="110" y2="75" stroke="#000" stroke-width="1"/>
  </svg>)");
  ASSERT_EQ(Shell("rsvg-convert -f pdf -o " + home.file("cuts.pdf") + " " + home.file("cuts.svg")), 0);
  std::string error;
  ASSERT_TRUE(PrintFile(home, "cuts.svg", "svg.prn", error)) << error;
  ASSERT_TRUE(PrintFile(home, "cuts.pdf", "pdf.prn", error)) << error;
  auto svg = Cuts(home, home.file("svg.prn")), pdf = Cuts(home, home.file("pdf.prn"));
  ASSERT_EQ(svg.size(), 2u) << "red and blue";
  ASSERT_EQ(pdf.size(), svg.size());
  for (size_t i = 0; i < svg.size(); ++i) {
    // Curves are flattened from the same control points, at the same
    // tolerance: the same moves, the length within a step.
    EXPECT_NEAR(pdf[i].first, svg[i].first, std::max(2.0, svg[i].first * 0.02)) << "pen " << i;
    EXPECT_NEAR(pdf[i].second, svg[i].second, 0.01) << "pen " << i;
  }
  // And the work lies where it lay: its extent the same within a dot.
  jobstream::PreviewImage a, b;
  jobstream::PreviewOptions po;
  ASSERT_TRUE(jobstream::RenderPreviewFile(home.file("svg.prn"), po, a).ok);
  ASSERT_TRUE(jobstream::RenderPreviewFile(home.file("pdf.prn"), po, b).ok);
  EXPECT_NEAR(b.layout.u0, a.layout.u0, 4);
  EXPECT_NEAR(b.layout.v0, a.layout.v0, 4);
  EXPECT_NEAR(b.layout.u1, a.layout.u1, 4);
  EXPECT_NEAR(b.layout.v1, a.layout.v1, 4);
  EXPECT_EQ(b.layout.raster_lines, a.layout.raster_lines);
}

TEST(PdfPrint, PostScriptThroughPs2pdfCutsWhereItsLinesAreHairlines) {
  if (!Have("ps2pdf")) GTEST_SKIP() << "ps2pdf (ghostscript) is not installed";
  TempHome home;
  // PostScript's 0 setlinewidth (the thinnest line) in red and a 0.2 pt line
  // in blue are cuts, a 1-inch square and a 1-inch circle; the 2 pt black
  // line is not.
  WriteFile(home.file("cut.ps"), "%!PS\n<< /PageSize [288 216] >> setpagedevice\n"
                                 "1 0 0 setrgbcolor 0 setlinewidth 36 36 moveto 108 36 lineto 108 108 lineto 36 108 "
                                 "lineto closepath stroke\n"
                                 "0 0 1 setrgbcolor 0.2 setlinewidth 180 108 36 0 360 arc closepath stroke\n"
                                 "0 setgray 2 setlinewidth 36 180 moveto 252 180 lineto stroke\nshowpage\n");
  ASSERT_EQ(Shell("cd " + home.path() + " && ps2pdf cut.ps cut.pdf"), 0);
  std::string error;
  ASSERT_TRUE(PrintFile(home, "cut.pdf", "cut.prn", error)) << error;
  auto cuts = Cuts(home, home.file("cut.prn"));
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_EQ(cuts[0].first, 4) << "the square's sides";
  EXPECT_NEAR(cuts[0].second, 4.0, 0.004);
  EXPECT_NEAR(cuts[1].second, 3.14159, 0.01) << "the circle, flattened";
}

TEST(PdfPrint, EveryPageIsAPageOfTheJobInOrder) {
  TempHome home;
  // Each page framed by a cut along its edges: 2 x 1, 3 x 2 and 1 x 4 in.
  auto frame = [](int w, int h) {
    return PdfPage{"0 w 1 0 0 RG 1 1 m " + std::to_string(w - 1) + " 1 l " + std::to_string(w - 1) + " " +
                       std::to_string(h - 1) + " l 1 " + std::to_string(h - 1) + " l h S",
                   "0 0 " + std::to_string(w) + " " + std::to_string(h)};
  };
  WriteFile(home.file("three.pdf"), PdfOf({frame(144, 72), frame(216, 144), frame(72, 288)}));
  std::string error;
  ASSERT_TRUE(PrintFile(home, "three.pdf", "three.prn", error)) << error;
  test::ProgramResult r = RunProgram(home, {"--home", home.path(), "check", home.file("three.prn")});
  EXPECT_NE(r.out.find("pages: 3,"), std::string::npos) << r.out;
  const double inches[3][2] = {{2, 1}, {3, 2}, {1, 4}};
  for (int p = 1; p <= 3; ++p) {
    jobstream::PreviewImage image;
    jobstream::PreviewOptions po;
    po.page = p;
    ASSERT_TRUE(jobstream::RenderPreviewFile(home.file("three.prn"), po, image).ok);
    // The frame lies 1 pt inside the page's edges: its extent in steps.
    EXPECT_NEAR(image.layout.u1 - image.layout.u0, inches[p - 1][0] * 1000 - 2000.0 / 72, 8) << "page " << p;
    EXPECT_NEAR(image.layout.v1 - image.layout.v0, inches[p - 1][1] * 1000 - 2000.0 / 72, 8) << "page " << p;
  }

  // --pages picks and orders them; a mix with an SVG works as before.
  WriteFile(home.file("one.svg"), R"(<svg xmlns="http://www.w3.org/2000/svg" width="1in" height="1in"><rect width="10" height="10"/></svg>)");
  r = RunProgram(home, {"--home", home.path(), "print", "-q", "--pages", "3,1", "-o", home.file("mix.prn"),
                        home.file("three.pdf"), home.file("one.svg")});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunProgram(home, {"--home", home.path(), "check", home.file("mix.prn")});
  EXPECT_NE(r.out.find("pages: 3,"), std::string::npos) << r.out;
  jobstream::PreviewImage first;
  jobstream::PreviewOptions po;
  ASSERT_TRUE(jobstream::RenderPreviewFile(home.file("mix.prn"), po, first).ok);
  EXPECT_NEAR(first.layout.v1 - first.layout.v0, 4000 - 2000.0 / 72, 8) << "page 3 first";

  r = RunProgram(home, {"--home", home.path(), "print", "--pages", "2-x", home.file("three.pdf")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--pages 2-x: give pages and ranges"), std::string::npos) << r.err;
  r = RunProgram(home, {"--home", home.path(), "print", "--pages", "5", "-o", home.file("five.prn"), home.file("three.pdf")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("three.pdf: page 5 is asked for, but the document has 3 pages"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(home.file("five.prn")));
}

TEST(PdfPrint, PagesLetGoOfToBoundMemoryAreReadAgainInTheirTurn) {
  TempHome home;
  PdfWriter w;
  std::string gray(64 * 48, '\0');
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<char>(i * 37 % 251);
  int im = w.AddStream("/Type /XObject /Subtype /Image /Width 64 /Height 48 /ColorSpace /DeviceGray /BitsPerComponent 8", gray);
  std::string res = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /I " +
                    PdfWriter::Ref(im) + " >>";
  std::vector<PdfPage> pages;
  for (int p = 0; p < 4; ++p)
    pages.push_back({"0 w 1 0 0 RG 10 10 " + std::to_string(50 + 20 * p) + " 40 re S BT /F1 24 Tf 20 " +
                         std::to_string(100 + 30 * p) + " Td (Page " + std::to_string(p + 1) + ") Tj ET q 64 0 0 48 " +
                         std::to_string(100 + 10 * p) + " 20 cm /I Do Q",
                     "0 0 300 300", res});
  WriteFile(home.file("four.pdf"), PdfOf(w, pages));
  std::string jobs[2];
  for (size_t held : {size_t(64) << 20, size_t(0)}) {
    PrintRequest req;
    req.inputs = {home.file("four.pdf")};
    req.output = home.file("four-" + std::to_string(held) + ".prn");
    req.title = "four";
    req.driverPath = LUMERIC_DRIVER_MODULE;
    req.heldBytes = held;  // 0: every page after the first let go of
    std::string error;
    ASSERT_TRUE(RunPrintJob(req, error)) << error;
    jobs[held == 0] = ReadFile(req.output);
  }
  ASSERT_GT(jobs[0].size(), 10000u);
  EXPECT_TRUE(jobs[0] == jobs[1]) << "the jobs differ (" << jobs[0].size() << " and " << jobs[1].size() << " bytes)";
}

TEST(PdfPrint, FilesThatCannotPrintFailWithTheFileAndTheReasonAndNoJob) {
  TempHome home;
  PdfWriter w;
  int im = w.AddStream("/Type /XObject /Subtype /Image /Width 60000 /Height 60000 /ColorSpace /DeviceGray "
                       "/BitsPerComponent 8 /Filter /FlateDecode",
                       "x");
  WriteFile(home.file("huge.pdf"), PdfOf(w, {{"q 100 0 0 100 0 0 cm /I Do Q", "0 0 200 100",
                                              "/XObject << /I " + PdfWriter::Ref(im) + " >>"}}));
  std::string good = PdfOf({{"0 0 10 10 re f"}});
  WriteFile(home.file("good.pdf"), good);
  WriteFile(home.file("cut-short.pdf"), good.substr(0, 30));
  std::vector<std::pair<std::string, std::string>> cases = {
      {"huge.pdf", "lumeric: " + home.file("huge.pdf") + ": page 1: an image of 60000 x 60000 pixels"},
      {"cut-short.pdf", "lumeric: " + home.file("cut-short.pdf") + ": not a PDF that can be read"},
  };
  if (Have("gs")) {
    ASSERT_EQ(Shell("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOwnerPassword=own -sUserPassword=user "
                  "-dEncryptionR=3 -dKeyLength=128 -sOutputFile=" +
                  home.file("locked.pdf") + " " + home.file("good.pdf")),
              0);
    cases.push_back({"locked.pdf", "lumeric: " + home.file("locked.pdf") +
                                       ": the PDF is protected by a password that must be given to open it"});
  }
  for (const auto& [name, message] : cases) {
    test::ProgramResult r =
        RunProgram(home, {"--home", home.path(), "print", "-o", home.file(name + ".prn"), home.file(name)});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(home.file(name + ".prn"))) << name;
  }
  if (!Have("gs")) return;
  // A file with only an owner password (restrictions, no password to open)
  // prints.
  ASSERT_EQ(Shell("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOwnerPassword=own -dEncryptionR=3 -dKeyLength=128 "
                "-dPermissions=-3904 -sOutputFile=" +
                home.file("owner.pdf") + " " + home.file("good.pdf")),
            0);
  test::ProgramResult r = RunProgram(home, {"--home", home.path(), "print", "-q", "-o", home.file("owner.prn"), home.file("owner.pdf")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(FileExists(home.file("owner.prn")));
}

}  // namespace
}  // namespace lumeric::import
