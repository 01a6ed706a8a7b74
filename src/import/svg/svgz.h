// Compressed drawings (.svgz): gzip around the SVG text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumeric::import::svg {

// The gzip signature, whatever the file is called.
bool IsGzip(std::string_view bytes);

// Inflates every gzip member of bytes into out; false with the reason when
// the data is damaged, ends early or inflates to more than maxBytes.
bool Inflate(std::string_view bytes, std::string& out, size_t maxBytes, std::string& why);

}  // namespace lumeric::import::svg
