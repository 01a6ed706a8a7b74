/*
 * Recognises a document by its leading bytes, names its kind for messages, and unpacks gzip data
 * in memory under a size cap. The sniffer tries exact binary signatures first, then markup after a
 * byte-order mark and blanks, and last a PDF header lying further in, so a loose test never takes
 * what a strict one knows. The functions share no state.
 */
#include "import/format.h"

#include <zlib.h>

namespace lumeric::import {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

DocumentFormat SniffFormat(std::string_view head) {
  if (StartsWith(head, "\x89PNG\r\n\x1a\n")) return DocumentFormat::Png;
  if (StartsWith(head, "\xFF\xD8\xFF")) return DocumentFormat::Jpeg;
  if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a")) return DocumentFormat::Gif;
  // RIFF also wraps other formats, so bytes 8 to 11 must say WEBP. The length is tested first
  // because substr throws when it starts past the end.
  if (head.size() >= 12 && StartsWith(head, "RIFF") && head.substr(8, 4) == "WEBP") return DocumentFormat::Webp;
  if (StartsWith(head, "%PDF-")) return DocumentFormat::Pdf;
  if (StartsWith(head, "\x1F\x8B")) return DocumentFormat::Gzip;
  std::string_view rest = head;
  if (StartsWith(rest, "\xEF\xBB\xBF")) rest.remove_prefix(3);
  size_t at = rest.find_first_not_of(" \t\r\n");
  if (at != std::string_view::npos && rest[at] == '<') return DocumentFormat::Xml;
  // PDF readers look for the header within the first kilobyte: some
  // producers put a few bytes (a printer's preamble) before it.
  std::string_view first = head.substr(0, 1024);
  if (first.find("%PDF-") != std::string_view::npos) return DocumentFormat::Pdf;
  return DocumentFormat::Unknown;
}

const char* FormatName(DocumentFormat f) {
  switch (f) {
    case DocumentFormat::Xml: return "SVG";
    case DocumentFormat::Gzip: return "gzip";
    case DocumentFormat::Pdf: return "PDF";
    case DocumentFormat::Png: return "PNG";
    case DocumentFormat::Jpeg: return "JPEG";
    case DocumentFormat::Gif: return "GIF";
    case DocumentFormat::Webp: return "WebP";
    case DocumentFormat::Unknown: break;
  }
  return "unknown";
}

std::string Gunzip(std::string_view data, size_t limit, std::string& out) {
  z_stream z{};
  // 16 + window bits: the gzip wrapper, not zlib's.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return "cannot start decompressing";
  out.clear();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());  // inputs are capped far below 4 GB
  std::string why;
  char buffer[64 * 1024];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    int r = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
    // Checked after each 64 KB piece, so out passes the limit by one piece at most, however far
    // the data would expand.
    if (out.size() > limit) {
      why = "the compressed drawing holds more than " + std::to_string(limit >> 20) + " MB";
      break;
    }
    if (r == Z_STREAM_END) break;
    if (r == Z_OK) continue;
    // Output space is fresh on each round, so this status with no input left means the stream
    // stopped before its end mark.
    if (r == Z_BUF_ERROR && z.avail_in == 0) {
      why = "the compressed data ends early";
    } else {
      why = std::string("the compressed data is damaged") + (z.msg ? std::string(" (") + z.msg + ")" : "");
    }
    break;
  }
  inflateEnd(&z);
  // A partial result is dropped, so a caller cannot take half a drawing for a whole one.
  if (!why.empty()) out.clear();
  return why;
}

}  // namespace lumeric::import
