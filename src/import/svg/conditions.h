// Conditional processing: systemLanguage, requiredFeatures and
// requiredExtensions, which choose among the children of a switch and
// leave out any other element whose conditions fail.
#pragma once

#include <pugixml.hpp>

#include <string_view>

namespace lumeric::import::svg {

// Whether n's conditions hold for a reader of the given language (a tag
// such as "en" or "en-US"). Languages match on their primary subtag, as
// browsers match them; no extension is supported; features are not asked
// about any more (SVG 2 dropped them), so they always hold.
bool ConditionsHold(pugi::xml_node n, std::string_view language);

}  // namespace lumeric::import::svg
