// CSS as style attributes write it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace lumeric::import::svg {

// Declarations of the style attribute, by lower-case property name.
using Css = std::map<std::string, std::string, std::less<>>;

// Adds the declarations of a style attribute to css, a later declaration of
// a property replacing an earlier one.
void ParseDeclarations(const std::string& style, Css& css);

}  // namespace lumeric::import::svg
