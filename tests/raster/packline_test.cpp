// The run-length code of raster line data: the documented examples byte for
// byte, and random rows checked against a decoder and a plain reference
// encoder written here from the packet rules.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "raster/packline.h"
#include "raster_helpers.h"
#include "support/job_tokens.h"

namespace lumeric {
namespace {

using test::ForEachKernel;

using Bytes = std::vector<uint8_t>;

// The packet rules, one byte at a time.
Bytes ReferencePack(const Bytes& in) {
  Bytes out;
  size_t i = 0;
  while (i < in.size()) {
    const size_t len = std::min<size_t>(127, in.size() - i);
    size_t k = 0;
    while (k + 4 <= len && !(in[i + k] == in[i + k + 1] && in[i + k] == in[i + k + 2] && in[i + k] == in[i + k + 3])) ++k;
    if (k + 4 > len) k = len;  // no run of four in the window
    if (k == 0) {
      size_t run = 1;
      while (run < len && in[i + run] == in[i]) ++run;
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    size_t lit = k;
    if (k == len && in.size() - i > len) {
      size_t tail = 1;
      while (tail < 3 && in[i + len - 1 - tail] == in[i + len - 1]) ++tail;
      if (tail >= 2) lit = len - tail;
    }
    out.push_back(static_cast<uint8_t>(0x80 + lit));
    out.insert(out.end(), in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + lit));
    i += lit;
  }
  return out;
}

Bytes Pack(const Bytes& in) {
  Bytes out(PackedBound(in.size()) + 16, 0xEE);
  const size_t m = PackLine(in.data(), out.data(), in.size());
  EXPECT_LE(m, PackedBound(in.size()));
  // Nothing is written beyond the packed length.
  for (size_t j = m; j < out.size(); ++j) EXPECT_EQ(out[j], 0xEE) << "byte " << j << " written past the end";
  out.resize(m);
  EXPECT_EQ(PackedSize(in.data(), in.size()), m);
  return out;
}

Bytes Seq(std::initializer_list<int> v) { return Bytes(v.begin(), v.end()); }

Bytes Distinct(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);  // neighbours always differ
  return b;
}

TEST(PackLine, DocumentedExamples) {
  struct Case {
    const char* name;
    Bytes in;
    Bytes out;
  };
  std::vector<Case> cases = {
      {"run then single", Seq({0x11, 0x11, 0x11, 0x11, 0x22}), Seq({0x04, 0x11, 0x81, 0x22})},
      {"three equal bytes stay literal", Seq({0x33, 0x33, 0x33}), Seq({0x83, 0x33, 0x33, 0x33})},
      {"200 zeros", Bytes(200, 0), Seq({0x7F, 0x00, 0x49, 0x00})},
      {"two runs and a single", Seq({5, 5, 5, 5, 5, 6, 6, 6, 6, 7}), Seq({0x05, 0x05, 0x04, 0x06, 0x81, 0x07})},
      {"literal, run, literal", Seq({1, 2, 3, 3, 3, 3, 3, 4}), Seq({0x82, 0x01, 0x02, 0x05, 0x03, 0x81, 0x04})},
      {"empty", Bytes{}, Bytes{}},
  };
  {
    Bytes in = Distinct(130);
    Bytes out{0xFF};
    out.insert(out.end(), in.begin(), in.begin() + 127);
    out.push_back(0x83);
    out.insert(out.end(), in.begin() + 127, in.end());
    cases.push_back({"130 different bytes", in, out});
  }
  {
    // Bytes 126 and 127 (counting from 1) equal: held back for the next window.
    Bytes in = Distinct(130);
    in[126] = in[125];
    ASSERT_NE(in[124], in[125]);
    ASSERT_NE(in[127], in[126]);
    Bytes out{0xFD};
    out.insert(out.end(), in.begin(), in.begin() + 125);
    out.push_back(0x85);
    out.insert(out.end(), in.begin() + 125, in.end());
    cases.push_back({"pair at the window's end", in, out});
  }
  for (const auto& c : cases) EXPECT_EQ(Pack(c.in), c.out) << c.name;
}

TEST(PackLine, WindowEdges) {
  // A run that would straddle the 127-byte window is found in the next one.
  Bytes in = Distinct(125);
  in.insert(in.end(), 6, 0x42);
  EXPECT_EQ(Pack(in), ReferencePack(in));
  // A triple held back at the window end grows into a run.
  Bytes t = Distinct(124);
  t.insert(t.end(), 5, 0x99);
  Bytes packed = Pack(t);
  ASSERT_EQ(packed.size(), 1u + 124 + 2);
  EXPECT_EQ(packed[0], 0x80 + 124);
  EXPECT_EQ(packed[125], 5);
  EXPECT_EQ(packed[126], 0x99);
  // A run longer than a window is split into repeats of 127.
  EXPECT_EQ(Pack(Bytes(254, 7)), Seq({127, 7, 127, 7}));
  EXPECT_EQ(Pack(Bytes(255, 7)), Seq({127, 7, 127, 7, 0x81, 7}));
}

TEST(PackLine, RandomRowsRoundTripWithinBound) {
  std::mt19937 rng(20261223);
  std::vector<Bytes> rows;
  // Runs of every length 1..300 between different bytes.
  for (int len = 1; len <= 300; ++len) {
    Bytes r = {0x01};
    r.insert(r.end(), static_cast<size_t>(len), 0xAB);
    r.push_back(0x02);
    rows.push_back(r);
    rows.push_back(Bytes(static_cast<size_t>(len), 0x00));
  }
  for (int k = 0; k < 400; ++k) {
    const size_t n = rng() % 2000;
    Bytes r(n);
    switch (k % 4) {
      case 0:  // random bytes: few runs
        for (auto& b : r) b = static_cast<uint8_t>(rng());
        break;
      case 1: {  // mostly blank with a few runs of black
        std::fill(r.begin(), r.end(), 0x00);
        for (int j = 0; j < 6 && n; ++j) {
          size_t at = rng() % n, len = rng() % 300;
          for (size_t i = at; i < std::min(n, at + len); ++i) r[i] = 0xFF;
          if (at < n) r[at] = static_cast<uint8_t>(rng());
        }
        break;
      }
      case 2:  // halftone: a few values, short stretches
        for (auto& b : r) b = (rng() % 3 == 0) ? 0xAA : static_cast<uint8_t>(0x55 + rng() % 2);
        break;
      default:  // stretches of 1..5 equal bytes, the code's awkward case
        for (size_t i = 0; i < n;) {
          const size_t len = 1 + rng() % 5;
          const uint8_t v = static_cast<uint8_t>(rng());
          for (size_t j = 0; j < len && i < n; ++j) r[i++] = v;
        }
        break;
    }
    rows.push_back(r);
  }
  for (size_t k = 0; k < rows.size(); ++k) {
    const Bytes& in = rows[k];
    const Bytes packed = Pack(in);
    const auto decoded = lumeric::test::UnpackLine(packed);
    ASSERT_TRUE(decoded.has_value()) << "row " << k << ": malformed packet";
    ASSERT_EQ(*decoded, in) << "row " << k;
    ASSERT_LE(packed.size(), in.size() + in.size() / 124 + 1) << "row " << k;
    ASSERT_EQ(packed, ReferencePack(in)) << "row " << k;
  }
}


// Rows that cross the places where the packer changes gear: 64-byte words of
// equality bits, the 4 KB segments it holds at once, and windows straddling
// both.
std::vector<Bytes> AwkwardRows() {
  std::mt19937 rng(4096);
  std::vector<Bytes> rows;
  const size_t widths[] = {1,   2,   3,    4,    5,    63,   64,   65,   66,   127,  128,  129,  130,
                           191, 192, 193,  1144, 2125, 4031, 4095, 4096, 4097, 4160, 4225, 8191, 9000};
  for (size_t n : widths) {
    for (int kind = 0; kind < 4; ++kind) {
      Bytes r(n);
      for (size_t i = 0; i < n;) {
        // Stretches of 1..6 equal bytes, long runs, or single edge bytes.
        size_t len = kind == 0 ? 1 + rng() % 6 : kind == 1 ? 1 + rng() % 300 : kind == 2 ? 1 + rng() % 9 : 200;
        const uint8_t v = kind == 3 ? static_cast<uint8_t>(i / 200 % 2 ? 0xFF : 0x00) : static_cast<uint8_t>(rng() % 3);
        for (size_t j = 0; j < len && i < n; ++j) r[i++] = v;
        if (kind == 3 && i < n) r[i++] = static_cast<uint8_t>(rng());
      }
      rows.push_back(r);
    }
  }
  // A run of four at every offset around the segment edge.
  for (size_t at = 4096 - 140; at < 4096 + 8; ++at) {
    Bytes r = Distinct(4400);
    for (size_t j = at; j < at + 4; ++j) r[j] = 0x5A;
    rows.push_back(r);
  }
  return rows;
}

TEST(PackLine, KernelsAgreeWithTheReferenceAcrossWordAndSegmentEdges) {
  const std::vector<Bytes> rows = AwkwardRows();
  ForEachKernel([&](const char* kernel) {
    for (size_t k = 0; k < rows.size(); ++k) {
      const Bytes& in = rows[k];
      ASSERT_EQ(Pack(in), ReferencePack(in)) << kernel << " row " << k << " (" << in.size() << " bytes)";
    }
  });
}

TEST(PackLine, FlippedPacksTheComplementWithoutTouchingTheInput) {
  const std::vector<Bytes> rows = AwkwardRows();
  ForEachKernel([&](const char* kernel) {
    for (size_t k = 0; k < rows.size(); k += 3) {
      const Bytes in = rows[k];
      Bytes complement = in;
      for (auto& b : complement) b = static_cast<uint8_t>(~b);
      Bytes out(PackedBound(in.size()) + 16, 0xEE);
      const size_t m = PackLine(in.data(), out.data(), in.size(), 0xFF);
      for (size_t j = m; j < out.size(); ++j) ASSERT_EQ(out[j], 0xEE) << kernel << " row " << k << ": byte " << j;
      out.resize(m);
      ASSERT_EQ(out, ReferencePack(complement)) << kernel << " row " << k;
      ASSERT_EQ(in, rows[k]) << kernel << " row " << k << ": input changed";
    }
  });
}

}  // namespace
}  // namespace lumeric
