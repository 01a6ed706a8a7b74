/*
 * Checks that a document's format is told from its leading bytes alone, and that gzip data is
 * inflated only up to a byte limit the caller gives. The inflation cases share one packed string
 * and one output string, so each call starts with what the call before it left there.
 */
#include "import/format.h"

#include <gtest/gtest.h>


#include <string>
#include "support/gzip.h"

namespace {

using lumeric::import::DocumentFormat;
using lumeric::import::FormatName;
using lumeric::import::Gunzip;
using lumeric::import::SniffFormat;

TEST(DocumentFormat, ToldByTheFirstBytes) {
  struct Case {
    // Built from a plain literal, this ends at the first NUL: the JPEG case holds just FF D8 FF
    // E0. Cases that need their NULs give the length, as in 4 + 4 + 8 = 16 for RIFF.
    std::string head;
    DocumentFormat format;
  } cases[] = {
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", DocumentFormat::Xml},
      {"<?xml version=\"1.0\"?><svg/>", DocumentFormat::Xml},
      {"\xEF\xBB\xBF\r\n  <svg/>", DocumentFormat::Xml},  // byte-order mark and blanks first
      {"%PDF-1.7\n%\xE2\xE3\xCF\xD3", DocumentFormat::Pdf},
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", DocumentFormat::Png},
      {"\xFF\xD8\xFF\xE0\0\x10JFIF", DocumentFormat::Jpeg},
      {"\x1F\x8B\x08\0", DocumentFormat::Gzip},
      {"GIF89a\x08\0\x04\0", DocumentFormat::Gif},
      {"GIF87a", DocumentFormat::Gif},
      {std::string("RIFF\x1a\0\0\0WEBPVP8L", 16), DocumentFormat::Webp},
      // Near misses and what is no document at all.
      {"\x89PNG\r\n", DocumentFormat::Unknown},  // cut inside the signature
      {"\xFF\xD8", DocumentFormat::Unknown},
      {"%PDF", DocumentFormat::Unknown},
      {"PK\x03\x04", DocumentFormat::Unknown},
      {"GIF89", DocumentFormat::Unknown},
      {std::string("RIFF\x1a\0\0\0WAVEfmt ", 16), DocumentFormat::Unknown},  // a sound
      {"hello <svg/>", DocumentFormat::Unknown},
      {"", DocumentFormat::Unknown},
      {"   \n", DocumentFormat::Unknown},
      {std::string("\0\0\0\0", 4), DocumentFormat::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(SniffFormat(c.head), c.format) << FormatName(c.format) << ": " << c.head;
}

using lumeric::test::Gzip;

TEST(DocumentFormat, GzipIsInflatedWithinTheLimit) {
  // 100046 bytes in all: under the 1048576 allowed first, over the 50000 allowed later.
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\">" + std::string(100000, ' ') + "</svg>";
  const std::string packed = Gzip(svg);
  std::string out;
  // An empty return means success; otherwise it is the error message.
  EXPECT_EQ(Gunzip(packed, 1 << 20, out), "");
  EXPECT_EQ(out, svg);
  // A bomb: stopped at the limit, not inflated whole.
  EXPECT_NE(Gunzip(packed, 50000, out).find("more than"), std::string::npos);
  // The output still held the whole text from the first call, so a refusal must clear it.
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(Gunzip(packed.substr(0, packed.size() / 2), 1 << 20, out), "the compressed data ends early");
  std::string damaged = packed;
  // A gzip header takes ten bytes when it has no optional fields, so these two bytes then lie in
  // the deflate data.
  damaged[12] ^= 0x55;
  damaged[13] ^= 0x55;
  EXPECT_NE(Gunzip(damaged, 1 << 20, out), "");
}

}  // namespace
