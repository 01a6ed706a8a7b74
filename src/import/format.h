// What kind of document a file holds, told from its first bytes: names lie
// (a photo saved as .svg, a drawing without an extension), contents do not.
#pragma once

#include <string>
#include <string_view>

namespace lumeric::import {

enum class DocumentFormat { Unknown, Xml, Gzip, Pdf, Png, Jpeg, Gif, Webp };

// The format whose signature begins head (the first few hundred bytes are
// enough). XML is anything that starts with '<' after an optional byte-order
// mark and blanks; whether it is SVG is the reader's to say.
DocumentFormat SniffFormat(std::string_view head);

// "SVG", "gzip", "PDF", "PNG", "JPEG", "unknown".
const char* FormatName(DocumentFormat f);

// Inflates gzip data (a .svgz drawing) into out, refusing more than limit
// bytes. Empty when it worked, else why not.
std::string Gunzip(std::string_view data, size_t limit, std::string& out);

}  // namespace lumeric::import
