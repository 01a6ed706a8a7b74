// JPEG files for the import tests, written with libjpeg from RGB rows.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace lumeric::test {

struct JpegOptions {
  bool progressive = false;
  int dpi = 0;  // the density stated in the file; 0 for none
  // Pixels given as inks (4 bytes each: cyan, magenta, yellow, black, as
  // stored), kept as CMYK or as YCCK; with Adobe's marker or without.
  enum class Inks { None, Cmyk, Ycck } inks = Inks::None;
  bool adobe = true;
  int orientation = 0;        // an EXIF block with this orientation; 0 for none
  bool exifBigEndian = true;  // its byte order
};

// An EXIF block holding only the orientation, as an APP1 marker's data.
inline std::string ExifOrientation(int orientation, bool bigEndian) {
  auto u16 = [&](unsigned v) {
    return bigEndian ? std::string{char(v >> 8), char(v & 0xFF)} : std::string{char(v & 0xFF), char(v >> 8)};
  };
  auto u32 = [&](unsigned v) { return bigEndian ? u16(v >> 16) + u16(v & 0xFFFF) : u16(v & 0xFFFF) + u16(v >> 16); };
  std::string tiff = std::string(bigEndian ? "MM" : "II") + u16(42) + u32(8);
  tiff += u16(1) + u16(0x0112) + u16(3) + u32(1) + u16(static_cast<unsigned>(orientation)) + u16(0) + u32(0);
  return std::string("Exif\0\0", 6) + tiff;
}

// w x h pixels of rgb (3 bytes each, rows top to bottom; 4 for inks) as a
// JPEG file.
inline std::string EncodeJpeg(const std::vector<uint8_t>& rgb, int w, int h, JpegOptions o = {}) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = w;
  c.image_height = h;
  const bool inks = o.inks != JpegOptions::Inks::None;
  c.input_components = inks ? 4 : 3;
  c.in_color_space = inks ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  if (inks) {
    jpeg_set_colorspace(&c, o.inks == JpegOptions::Inks::Ycck ? JCS_YCCK : JCS_CMYK);
    c.write_Adobe_marker = o.adobe;
  }
  if (o.dpi > 0) {
    c.density_unit = 1;  // dots per inch
    c.X_density = c.Y_density = static_cast<UINT16>(o.dpi);
  }
  if (o.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  if (o.orientation) {
    std::string exif = ExifOrientation(o.orientation, o.exifBigEndian);
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()), static_cast<unsigned>(exif.size()));
  }
  for (int y = 0; y < h; ++y) {
    JSAMPROW r = const_cast<JSAMPROW>(rgb.data() + static_cast<size_t>(y) * w * c.input_components);
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), size);
  jpeg_destroy_compress(&c);
  free(buf);
  return out;
}

}  // namespace lumeric::test
