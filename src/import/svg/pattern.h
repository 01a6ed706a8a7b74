// Patterns: a tile of content repeated over the painted shape.
#pragma once

#include <pugixml.hpp>

#include <functional>
#include <string>

#include "import/svg/transform.h"

namespace lumeric::import::svg {

struct Pattern {
  bool boundingBox = true;          // patternUnits
  bool contentBoundingBox = false;  // patternContentUnits
  Matrix transform;                 // patternTransform
  double x = 0, y = 0, width = 0, height = 0;
  std::string viewBox, aspect;
  pugi::xml_node content;  // whose children fill the tile
};

// The element's pattern with what it inherits through href, each attribute
// and the content from the first element of the chain that has it. False
// with the reason when the chain loops; what it gave before the loop is in
// out then.
bool ResolvePattern(pugi::xml_node p, const std::function<pugi::xml_node(const std::string&)>& findId,
                    double vpW, double vpH, Pattern& out, std::string& why);

}  // namespace lumeric::import::svg
