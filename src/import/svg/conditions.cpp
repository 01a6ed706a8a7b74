/*
 * Tests an element's conditional attributes: requiredExtensions fails by its mere presence, and
 * systemLanguage passes when one entry of its comma list shares the reader's primary subtag.
 */
#include "import/svg/conditions.h"

#include <cctype>

#include "import/svg/numbers.h"

namespace lumeric::import::svg {
namespace {

std::string PrimaryTag(std::string_view tag) {
  std::string t = Lower(Trim(tag));
  return t.substr(0, t.find_first_of("-_"));
}

}  // namespace

bool ConditionsHold(pugi::xml_node n, std::string_view language) {
  if (n.attribute("requiredExtensions")) return false;
  if (pugi::xml_attribute a = n.attribute("systemLanguage")) {
    const std::string want = PrimaryTag(language);
    std::string_view list = a.value();
    bool any = false;
    size_t b = 0;
    while (b <= list.size() && !any) {
      size_t e = list.find(',', b);
      if (e == std::string_view::npos) e = list.size();
      std::string tag = PrimaryTag(list.substr(b, e - b));
      // An empty entry never matches, even when language is empty too, so systemLanguage="" fails.
      any = !tag.empty() && tag == want;
      b = e + 1;
    }
    if (!any) return false;
  }
  return true;
}

}  // namespace lumeric::import::svg
