// Style sheets are text from outside. Whatever the bytes: the sheet and
// declaration parsers stay inside their input, and matching the rules they
// read against a small document ends within its budget.
#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "import/svg/css.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Elements of every kind a selector tests: types, ids, classes, attributes,
// siblings and nesting.
const char kDocument[] =
    "<svg xmlns='http://www.w3.org/2000/svg' id='root' lang='en-GB'>"
    "<g id='a' class='x y'><rect class='x' data-k='a b'/><circle id='c' r='1'/>"
    "<g class='y'><g><path d='M0 0' class='x z'/></g><rect/><svg:rect xmlns:svg='http://www.w3.org/2000/svg'/></g></g>"
    "<text>t<tspan id='t'>u</tspan></text></svg>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static pugi::xml_document doc;
  static bool loaded = doc.load_string(kDocument);
  Check(loaded);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first line is a style attribute, the rest a sheet.
  size_t nl = text.find('\n');
  std::string_view attribute = text.substr(0, nl == std::string_view::npos ? text.size() : nl);
  std::string_view sheet = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);

  for (const lumeric::import::svg::Declaration& d : lumeric::import::svg::ParseDeclarations(attribute)) {
    Check(!d.name.empty() && !d.value.empty());
  }
  size_t warnings = 0;
  lumeric::import::svg::StyleSheets sheets([&](const std::string&, const std::string&) { ++warnings; }, 200000);
  sheets.Add(sheet);
  std::vector<pugi::xml_node> todo{doc.document_element()};
  while (!todo.empty()) {
    pugi::xml_node n = todo.back();
    todo.pop_back();
    lumeric::import::svg::Css css;
    sheets.Cascade(n, attribute, css);
    for (const auto& [name, value] : css) Check(!name.empty() && !value.empty());
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) todo.push_back(c);
  }
  return 0;
}
