// Internal general entities (Illustrator declares its namespaces as
// entities), expanded in the text before it is parsed, since the XML parser
// does not. Nothing outside the document is ever loaded: external entities
// are left out with a warning and the external DTD is not read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumeric::import::svg {

struct EntityLimits {
  size_t maxExpanded = 1 << 20;  // bytes of replacement text, all references together
  int maxNesting = 8;            // entities within entities
};

struct ExpandedText {
  bool changed = false;  // false: parse the text as it is
  std::string text;      // the document without its DTD, the entities expanded
  std::vector<std::string> warnings;
  std::string error;  // when not empty, the document is refused for it
};

// Where the document declares general entities in its internal subset, the
// text with every reference to them expanded (in content as markup, in
// attribute values as data) and the document type declaration blanked out,
// its line breaks kept so that lines are counted as before.
ExpandedText ExpandEntities(std::string_view text, const EntityLimits& limits = {});

}  // namespace lumeric::import::svg
