#include "import/svg/css.h"

#include "import/svg/numbers.h"

namespace lumeric::import::svg {

void ParseDeclarations(const std::string& style, Css& css) {
  size_t i = 0;
  while (i < style.size()) {
    size_t semi = style.find(';', i);
    if (semi == std::string::npos) semi = style.size();
    std::string decl = style.substr(i, semi - i);
    size_t colon = decl.find(':');
    if (colon != std::string::npos) {
      std::string k = Lower(Trim(decl.substr(0, colon))), v = Trim(decl.substr(colon + 1));
      if (size_t imp = v.find("!important"); imp != std::string::npos) v = Trim(v.substr(0, imp));
      css[k] = v;
    }
    i = semi + 1;
  }
}

}  // namespace lumeric::import::svg
