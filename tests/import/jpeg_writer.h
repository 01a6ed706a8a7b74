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
};

// w x h pixels of rgb (3 bytes each, rows top to bottom) as a JPEG file.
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
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  if (o.dpi > 0) {
    c.density_unit = 1;  // dots per inch
    c.X_density = c.Y_density = static_cast<UINT16>(o.dpi);
  }
  if (o.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < h; ++y) {
    JSAMPROW r = const_cast<JSAMPROW>(rgb.data() + static_cast<size_t>(y) * w * 3);
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), size);
  jpeg_destroy_compress(&c);
  free(buf);
  return out;
}

}  // namespace lumeric::test
