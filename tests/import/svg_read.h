// A drawing read from an SVG body, in a 100 mm square of one unit per mm
// unless other attributes of the root are given.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "import/svg.h"

namespace lumeric::import::fixtures {

inline Drawing Read(const std::string& body,
                    const std::string& svgAttrs = "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"") {
  std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " +
                     svgAttrs + ">" + body + "</svg>";
  auto r = ReadSvg(text, ".");
  if (auto* e = std::get_if<ImportError>(&r)) {
    ADD_FAILURE() << e->message;
    return {};
  }
  return std::get<Drawing>(r);
}

}  // namespace lumeric::import::fixtures
