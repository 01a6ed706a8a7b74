/*
 * Recognises gzip data by its first two bytes and unpacks it in memory with zlib. Inflate passes
 * the input through a fixed 64 KB buffer and appends each piece to out, until the last member
 * ends, the size limit is passed or zlib reports an error.
 */
#include "import/svg/svgz.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace lumeric::import::svg {

bool IsGzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F && static_cast<unsigned char>(bytes[1]) == 0x8B;
}

bool Inflate(std::string_view bytes, std::string& out, size_t maxBytes, std::string& why) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
    why = "cannot start inflating the compressed drawing";
    return false;
  }
  out.clear();
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  size_t left = bytes.size();
  char buf[1 << 16];
  int rc = Z_OK;
  bool ok = true;
  while (true) {
    if (zs.avail_in == 0 && left > 0) {
      // avail_in is a uInt, so longer input is handed over in pieces; next_in advances by itself.
      auto chunk = static_cast<uInt>(std::min<size_t>(left, UINT_MAX));
      zs.avail_in = chunk;
      left -= chunk;
    }
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    size_t made = sizeof buf - zs.avail_out;
    // Checked before appending, and over all members together.
    if (out.size() + made > maxBytes) {
      why = "the compressed drawing inflates to more than " + std::to_string(maxBytes >> 20) + " MB; refused";
      ok = false;
      break;
    }
    out.append(buf, made);
    if (rc == Z_STREAM_END) {
      // Another member may follow (gzip files may be concatenated).
      if (zs.avail_in == 0 && left == 0) break;
      if (inflateReset(&zs) != Z_OK) {
        why = "the compressed drawing is damaged";
        ok = false;
        break;
      }
      continue;
    }
    // No progress with no input left means a truncated stream.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && left == 0) {
      why = "the compressed drawing ends early";
      ok = false;
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      why = std::string("the compressed drawing is damaged (") + (zs.msg ? zs.msg : "bad data") + ")";
      ok = false;
      break;
    }
  }
  inflateEnd(&zs);
  if (!ok) out.clear();
  return ok;
}

}  // namespace lumeric::import::svg
