// CSS: declaration blocks (the style attribute, a rule's body) and style
// sheets with their selectors, matched and cascaded per element.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumeric::import::svg {

// The winning declaration of each property, by lower-case name.
using Css = std::map<std::string, std::string, std::less<>>;

struct Declaration {
  std::string name;  // lower case
  std::string value;
  bool important = false;
};

// The declarations of a block in order, the font shorthand expanded into its
// longhands where it stands. Declarations that cannot be read are dropped,
// as CSS drops them.
std::vector<Declaration> ParseDeclarations(std::string_view block);

// One compound selector (type, id, classes, attributes, :first-child) and
// the combinator that joins it to the compound on its left.
struct Compound {
  struct Attribute {
    std::string name, value;
    char op = 0;  // 0: present; '=', '~', '|', '^', '$', '*' as in CSS
    bool ignoreCase = false;
  };
  std::string type;  // empty: any
  std::string id;
  std::vector<std::string> classes;
  std::vector<Attribute> attributes;
  bool firstChild = false;
  char combinator = 0;  // ' ', '>', '+', '~'; 0 for the leftmost
};

// A selector list; empty when any of its selectors cannot be read or uses
// what is not supported, since CSS then drops the whole rule.
std::vector<std::vector<Compound>> ParseSelectors(std::string_view prelude);

// (ids, classes and attributes and pseudo-classes, types), each saturated
// at 255, as one comparable number.
uint32_t Specificity(const std::vector<Compound>& selector);

// The sheets of a document in document order, with their rules indexed by
// the rightmost compound's id, else a class, else the type, as browsers do,
// so that an element is tested only against rules that may match it.
class StyleSheets {
 public:
  using Warn = std::function<void(const std::string& key, const std::string& text)>;
  StyleSheets(Warn warn, size_t budget) : warn_(std::move(warn)), budget_(budget) {}

  void Add(std::string_view text);
  bool empty() const { return selectors_.empty(); }
  // The budget of matching ran out: later elements were not matched.
  bool exhausted() const { return exhausted_; }

  // The cascade for element n: the sheets' declarations by specificity and
  // order, then the style attribute's, then the important ones the same way;
  // each writes over the one before, so css ends with the winners.
  // Presentation attributes rank below all of them.
  void Cascade(pugi::xml_node n, std::string_view styleAttribute, Css& css) const;

  // Longer selectors are dropped with a warning: no sheet needs them, and
  // each part costs matching time on every element.
  static constexpr size_t kMaxCompounds = 64;

 private:
  struct Selector {
    std::vector<Compound> parts;  // left to right
    uint32_t specificity;
    uint32_t block;  // into blocks_
  };
  enum class Result { Match, FailsLocally, FailsAllSiblings, FailsCompletely };
  Result Match(const Selector& s, size_t k, pugi::xml_node e) const;
  bool CompoundMatches(const Compound& c, pugi::xml_node e) const;

  Warn warn_;
  size_t budget_;  // of compound tests, for the whole document
  std::vector<Selector> selectors_;  // in source order
  std::vector<std::vector<Declaration>> blocks_;
  std::unordered_map<std::string, std::vector<uint32_t>> byId_, byClass_, byType_;
  std::vector<uint32_t> universal_;
  mutable size_t steps_ = 0;
  mutable bool exhausted_ = false;
};

}  // namespace lumeric::import::svg
