/*
 * Reads CSS text into selectors and declaration blocks, then works out which values hold for an
 * XML element. StyleSheets::Add strips comments, cuts a sheet into rules and files each selector
 * under its last compound; the selectors of one rule share one stored block. Cascade uses those
 * indexes to find candidates, has Match confirm them from right to left, and writes the winning
 * values over what css holds. Sheets must be added before the elements they style are cascaded,
 * and in source order, because position breaks ties. The step count and the exhausted flag outlast
 * a single Match call.
 */
#include "import/svg/css.h"

#include <algorithm>
#include <cctype>

#include "import/svg/numbers.h"
#include "import/utf8.h"

namespace lumeric::import::svg {
namespace {

// A backslash counts, since it opens an escape that Ident resolves, and so does every byte from
// 0x80 up, which lets UTF-8 names pass whole.
bool IsIdentStart(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalpha(u) || c == '_' || c == '-' || u >= 0x80 || c == '\\';
}
bool IsIdentChar(char c) { return IsIdentStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

uint32_t HexValue(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) ? static_cast<uint32_t>(c - '0')
                                                      : static_cast<uint32_t>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}


// Skips a quoted string starting at s[i]; i ends after its closing quote
// (or at the end of the text).
void SkipString(std::string_view s, size_t& i) {
  char q = s[i++];
  while (i < s.size() && s[i] != q) i += s[i] == '\\' ? 2 : 1;
  // An escape at the very end can push i past the text, so it is brought back to s.size().
  i = std::min(i + 1, s.size());
}

// The text without its comments (strings kept as they are).
std::string StripComments(std::string_view s) {
  std::string out;
  if (s.find("/*") == std::string_view::npos) return std::string(s);
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '"' || s[i] == '\'') {
      size_t b = i;
      SkipString(s, i);
      out.append(s.substr(b, i - b));
    } else if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      // A comment that is never closed swallows the rest of the text.
      size_t e = s.find("*/", i + 2);
      i = e == std::string_view::npos ? s.size() : e + 2;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// Splits at each top-level sep, outside strings, brackets and parentheses.
std::vector<std::string_view> SplitTop(std::string_view s, char sep) {
  // The pieces are views into s, so s must outlive them. There is one more piece than there are
  // separators found, so empty text gives one empty piece. With ';', "a:url(x;y);b:c" gives
  // "a:url(x;y)" and "b:c".
  std::vector<std::string_view> parts;
  int depth = 0;
  size_t b = 0;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '"' || c == '\'') {
      SkipString(s, i);
      continue;
    }
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c == '(' || c == '[') ++depth;
    else if ((c == ')' || c == ']') && depth > 0) --depth;
    else if (c == sep && depth == 0) {
      parts.push_back(s.substr(b, i - b));
      b = i + 1;
    }
    ++i;
  }
  parts.push_back(s.substr(b));
  return parts;
}

// An identifier at s[i] with its escapes resolved; empty when none is there.
std::string Ident(std::string_view s, size_t& i) {
  std::string out;
  while (i < s.size() && IsIdentChar(s[i])) {
    if (s[i] != '\\') {
      out += s[i++];
      continue;
    }
    ++i;
    if (i >= s.size()) break;
    size_t h = 0;
    uint32_t cp = 0;
    // Up to six hex digits name a code point, and one space after them belongs to the escape: \31
    // 23 reads as 123. Any other escaped character stands for itself.
    while (h < 6 && i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])))
      cp = cp * 16 + HexValue(s[i++]), ++h;
    if (h) {
      AppendUtf8(out, cp);
      if (i < s.size() && IsSpace(s[i])) ++i;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// A quoted string at s[i], unquoted.
std::string QuotedString(std::string_view s, size_t& i) {
  char q = s[i++];
  std::string out;
  while (i < s.size() && s[i] != q) {
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out += s[i++];
  }
  if (i < s.size()) ++i;
  return out;
}

bool IsFontSizeKeyword(const std::string& t) {
  static const char* const kSizes[] = {"xx-small", "x-small", "small",  "medium", "large",
                                       "x-large",  "xx-large", "larger", "smaller"};
  return std::find_if(std::begin(kSizes), std::end(kSizes), [&](const char* k) { return t == k; }) != std::end(kSizes);
}

// The font shorthand: [style || variant || weight || stretch] size[/line-height] family.
bool ExpandFont(const std::string& value, bool important, std::vector<Declaration>& out) {
  std::string v = Lower(value);
  if (v == "inherit") {
    for (const char* p : {"font-style", "font-weight", "font-variant", "font-stretch", "font-size", "font-family"})
      out.push_back({p, "inherit", important});
    return true;
  }
  // Starts from the initial values, so a longhand the shorthand leaves out is reset rather than
  // kept from an earlier rule.
  std::string style = "normal", weight = "normal", variant = "normal", stretch = "normal", size;
  size_t i = 0;
  while (true) {
    while (i < value.size() && IsSpace(value[i])) ++i;
    if (i >= value.size()) return false;  // no size, or no family after it
    size_t b = i;
    while (i < value.size() && !IsSpace(value[i]) && value[i] != '/') ++i;
    std::string tok = Lower(std::string(value.substr(b, i - b)));
    if (tok == "italic" || tok == "oblique") {
      style = tok;
    } else if (tok == "bold" || tok == "bolder" || tok == "lighter" ||
               (tok.size() == 3 && tok[0] >= '1' && tok[0] <= '9' && tok.substr(1) == "00")) {
      weight = tok;
    } else if (tok == "small-caps") {
      variant = tok;
    } else if (tok.find("condensed") != std::string::npos || tok.find("expanded") != std::string::npos) {
      stretch = tok;
    } else if (tok == "normal") {
      // Resets whichever of them it stands for, as it does anyway.
    } else {
      // Any other word must be the size, which ends the prefix. px only serves to test that the
      // length reads; the text is kept as written. A bare 400 never gets here, as a branch above
      // takes it for a weight.
      double px;
      if (!IsFontSizeKeyword(tok) && !Length(tok, px, 100, 16)) return false;
      size = value.substr(b, i - b);
      break;
    }
  }
  while (i < value.size() && IsSpace(value[i])) ++i;
  if (i < value.size() && value[i] == '/') {  // line height, not drawn
    ++i;
    while (i < value.size() && IsSpace(value[i])) ++i;
    while (i < value.size() && !IsSpace(value[i])) ++i;
  }
  // Everything left is the family list, quotes and commas included. Nothing has been pushed so
  // far, so a shorthand that fails adds no declarations at all. "italic 12px/14px Arial" gives
  // style italic, size 12px and family Arial.
  std::string family = Trim(value.substr(i));
  if (family.empty()) return false;
  out.push_back({"font-style", style, important});
  out.push_back({"font-weight", weight, important});
  out.push_back({"font-variant", variant, important});
  out.push_back({"font-stretch", stretch, important});
  out.push_back({"font-size", size, important});
  out.push_back({"font-family", family, important});
  // And what it sets back to the initial value without naming it.
  out.push_back({"font-kerning", "auto", important});
  out.push_back({"font-variation-settings", "normal", important});
  return true;
}

// One complex selector; false when it cannot be read or is not supported.
bool ParseComplex(std::string_view s, std::vector<Compound>& parts) {
  size_t i = 0;
  // The combinator read after the last compound; it is stored with the next one, so each compound
  // knows how it relates to the one on its left.
  char pending = 0;
  auto ws = [&] {
    bool any = false;
    while (i < s.size() && IsSpace(s[i])) ++i, any = true;
    return any;
  };
  ws();
  while (i < s.size()) {
    Compound c;
    size_t start = i;
    if (s[i] == '*') {
      ++i;
    } else if (IsIdentStart(s[i])) {
      c.type = Ident(s, i);
    }
    // The prefix is dropped without being resolved, so svg|rect reads as rect.
    if (i < s.size() && s[i] == '|' && (i + 1 >= s.size() || s[i + 1] != '=')) {  // a namespace prefix
      ++i;
      c.type.clear();
      if (i < s.size() && s[i] == '*') ++i;
      else if (i < s.size() && IsIdentStart(s[i])) c.type = Ident(s, i);
      else return false;
    }
    while (i < s.size()) {
      char ch = s[i];
      if (ch == '#') {
        ++i;
        std::string id = Ident(s, i);
        if (id.empty()) return false;
        if (c.id.empty()) c.id = id;
        else c.attributes.push_back({"id", id, '=', false});  // #a#b: both must hold
      } else if (ch == '.') {
        ++i;
        std::string cls = Ident(s, i);
        if (cls.empty()) return false;
        c.classes.push_back(cls);
      } else if (ch == '[') {
        ++i;
        ws();
        Compound::Attribute a;
        a.name = Ident(s, i);
        if (a.name.empty()) return false;
        ws();
        if (i < s.size() && s[i] != ']') {
          if (s[i] == '=') {
            a.op = '=';
            ++i;
          } else if (std::string_view("~|^$*").find(s[i]) != std::string_view::npos && i + 1 < s.size() &&
                     s[i + 1] == '=') {
            a.op = s[i];
            i += 2;
          } else {
            return false;
          }
          ws();
          if (i < s.size() && (s[i] == '"' || s[i] == '\'')) a.value = QuotedString(s, i);
          else if (i < s.size() && IsIdentChar(s[i])) a.value = Ident(s, i);
          else return false;
          ws();
          if (i < s.size() && (s[i] == 'i' || s[i] == 'I' || s[i] == 's' || s[i] == 'S')) {
            a.ignoreCase = s[i] == 'i' || s[i] == 'I';
            ++i;
            ws();
          }
        }
        if (i >= s.size() || s[i] != ']') return false;
        ++i;
        c.attributes.push_back(std::move(a));
      } else if (ch == ':') {
        ++i;
        if (i < s.size() && s[i] == ':') return false;  // pseudo-elements are not drawn
        // first-child is the one pseudo-class read; any other, such as :hover, refuses the
        // selector.
        if (Lower(Ident(s, i)) != "first-child") return false;
        if (i < s.size() && s[i] == '(') return false;
        c.firstChild = true;
      } else {
        break;
      }
    }
    // Nothing was consumed, so the character cannot start a compound; stopping here also keeps the
    // loop from running for ever.
    if (i == start) return false;
    c.combinator = parts.empty() ? 0 : pending;
    parts.push_back(std::move(c));
    // Space around > + or ~ carries no meaning, so the sign is looked for first; space alone is
    // the descendant combinator. For "g > .a rect" the parts are g, then .a with '>' and rect with
    // ' '.
    bool space = ws();
    if (i >= s.size()) break;
    if (s[i] == '>' || s[i] == '+' || s[i] == '~') {
      pending = s[i++];
      ws();
      if (i >= s.size()) return false;  // a combinator with nothing after it
    } else if (space) {
      pending = ' ';
    } else {
      return false;
    }
  }
  return !parts.empty();
}

// The element's name without an svg: prefix; empty for another vocabulary's.
std::string_view LocalTag(pugi::xml_node e) {
  std::string_view tag = e.name();
  // svg:rect gives rect and foo:rect gives an empty name, which no type selector equals. The
  // prefix is compared as text, not by the namespace it is bound to.
  if (size_t colon = tag.find(':'); colon != std::string_view::npos)
    return tag.substr(0, colon) == "svg" ? tag.substr(colon + 1) : std::string_view();
  return tag;
}

// The root's parent is the document node, not an element, so climbing ends there with a null node.
pugi::xml_node ParentElement(pugi::xml_node e) {
  pugi::xml_node p = e.parent();
  return p.type() == pugi::node_element ? p : pugi::xml_node();
}

// Skips text and comments between elements, which the sibling combinators and :first-child must
// not count.
pugi::xml_node PreviousElement(pugi::xml_node e) {
  for (pugi::xml_node p = e.previous_sibling(); p; p = p.previous_sibling())
    if (p.type() == pugi::node_element) return p;
  return {};
}

// Calls f with each white-space separated word of a list; stops when f does.
template <typename F>
bool AnyWord(std::string_view list, F f) {
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && IsSpace(list[i])) ++i;
    size_t b = i;
    while (i < list.size() && !IsSpace(list[i])) ++i;
    if (i > b && f(list.substr(b, i - b))) return true;
  }
  return false;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool AttributeMatches(const Compound::Attribute& a, pugi::xml_node e) {
  pugi::xml_attribute at = e.attribute(a.name.c_str());
  if (!at) return false;
  std::string_view v = at.value(), want = a.value;
  auto eq = [&](std::string_view x, std::string_view y) { return a.ignoreCase ? EqualNoCase(x, y) : x == y; };
  switch (a.op) {
    case 0:
      return true;
    case '=':
      return eq(v, want);
    case '~':
      return !want.empty() && want.find_first_of(" \t\n\r\f") == std::string_view::npos &&
             AnyWord(v, [&](std::string_view w) { return eq(w, want); });
    case '|':
      // [lang|=en] takes en and en-US but not english: after the prefix the next character must be
      // a hyphen.
      return eq(v, want) || (v.size() > want.size() && v[want.size()] == '-' && eq(v.substr(0, want.size()), want));
    case '^':
      return !want.empty() && v.size() >= want.size() && eq(v.substr(0, want.size()), want);
    case '$':
      return !want.empty() && v.size() >= want.size() && eq(v.substr(v.size() - want.size()), want);
    case '*':
      if (want.empty() || v.size() < want.size()) return false;
      for (size_t k = 0; k + want.size() <= v.size(); ++k)
        if (eq(v.substr(k, want.size()), want)) return true;
      return false;
  }
  return false;
}

}  // namespace

// Yields the declarations in source order, with font already expanded into its longhands. Pieces
// with no colon, no name or no value are dropped one by one, so one bad piece does not spoil the
// rest.
std::vector<Declaration> ParseDeclarations(std::string_view block) {
  std::vector<Declaration> out;
  if (block.empty()) return out;
  std::string text = StripComments(block);
  for (std::string_view decl : SplitTop(text, ';')) {
    size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    Declaration d{Lower(Trim(decl.substr(0, colon))), Trim(decl.substr(colon + 1))};
    // !important ends the value: the last top-level '!' followed by it.
    for (size_t i = 0, bang = std::string::npos; i <= d.value.size(); ++i) {
      if (i == d.value.size()) {
        if (bang != std::string::npos) {
          // An ending other than important, as in "red !x", clears the name so that the check
          // below drops the declaration.
          if (Lower(Trim(std::string_view(d.value).substr(bang + 1))) != "important") d.name.clear();
          d.important = true;
          d.value = Trim(std::string_view(d.value).substr(0, bang));
        }
        break;
      }
      char c = d.value[i];
      if (c == '"' || c == '\'') {
        SkipString(d.value, i);
        // SkipString already stands past the closing quote and the loop adds one more, so step
        // back.
        --i;
      } else if (c == '!') {
        bang = i;
      }
    }
    if (d.name.empty() || d.value.empty()) continue;
    if (d.name == "font") {
      ExpandFont(d.value, d.important, out);
      continue;
    }
    out.push_back(std::move(d));
  }
  return out;
}

// One unreadable selector empties the whole list, so "rect, a:hover" applies to nothing, not even
// to rect; a stray comma does the same.
std::vector<std::vector<Compound>> ParseSelectors(std::string_view prelude) {
  std::vector<std::vector<Compound>> list;
  for (std::string_view one : SplitTop(prelude, ',')) {
    std::vector<Compound> parts;
    if (!ParseComplex(one, parts)) return {};
    list.push_back(std::move(parts));
  }
  return list;
}

// Packs the counts of ids, of classes, attributes and :first-child, and of types into one number
// that compares in that order. For "g.a rect" they are 0, 1 and 2, so 0x000102. Each count stops
// at 255 so that it cannot carry into the next one up.
uint32_t Specificity(const std::vector<Compound>& selector) {
  uint32_t a = 0, b = 0, c = 0;
  for (const Compound& p : selector) {
    a += !p.id.empty();
    b += static_cast<uint32_t>(p.classes.size() + p.attributes.size()) + p.firstChild;
    c += !p.type.empty();
  }
  return std::min(a, 255u) << 16 | std::min(b, 255u) << 8 | std::min(c, 255u);
}

void StyleSheets::Add(std::string_view sheet) {
  // Owns the characters that s and the views below point into, so it must stay unchanged until the
  // loop ends.
  std::string text = StripComments(sheet);
  std::string_view s = text;
  size_t i = 0;
  int refused = 0;
  // The end of a block opened at s[i - 1], nested blocks and strings
  // skipped; the text's end when it is never closed.
  auto blockEnd = [&](size_t j) {
    int depth = 1;
    while (j < s.size()) {
      char c = s[j];
      if (c == '"' || c == '\'') {
        SkipString(s, j);
        continue;
      }
      if (c == '\\') j += 1;
      else if (c == '{') ++depth;
      else if (c == '}' && --depth == 0) return j;
      ++j;
    }
    return s.size();
  };
  while (i < s.size()) {
    while (i < s.size() && IsSpace(s[i])) ++i;
    if (s.substr(i, 4) == "<!--") {
      i += 4;
      continue;
    }
    if (s.substr(i, 3) == "-->") {
      i += 3;
      continue;
    }
    if (i >= s.size()) break;
    if (s[i] == '@') {
      ++i;
      std::string name = Ident(s, i);
      warn_("css-at", "CSS at-rules (@" + name + ") are not supported; skipped");
      // A statement ends at ';', a block at its closing brace.
      while (i < s.size() && s[i] != ';' && s[i] != '{') {
        if (s[i] == '"' || s[i] == '\'') SkipString(s, i);
        else ++i;
      }
      if (i < s.size() && s[i] == '{') i = blockEnd(i + 1);
      // Steps past the ';' or the closing brace, but not beyond the end, where substr above would
      // throw.
      i = std::min(i + 1, s.size());
      continue;
    }
    size_t open = i;
    while (open < s.size() && s[open] != '{') {
      if (s[open] == '"' || s[open] == '\'') SkipString(s, open);
      else ++open;
    }
    if (open >= s.size()) break;  // a selector with no block: nothing to apply
    size_t close = blockEnd(open + 1);
    std::string_view prelude = s.substr(i, open - i), block = s.substr(open + 1, close - open - 1);
    i = std::min(close + 1, s.size());
    std::vector<std::vector<Compound>> list = ParseSelectors(prelude);
    if (list.empty()) {
      // One warning for each of the first few rules refused, so that a sheet
      // of many such rules does not flood the warnings.
      if (++refused <= 5) {
        std::string sel = Trim(prelude);
        if (sel.size() > 80) sel = sel.substr(0, 77) + "...";
        warn_("css-sel:" + sel, "CSS selector \"" + sel + "\" is not supported; its rule is skipped");
      }
      continue;
    }
    // The place this rule's block will take. The block is pushed only once a selector has been
    // kept, and nothing else is pushed in between, so the number holds.
    auto index = static_cast<uint32_t>(blocks_.size());
    bool any = false;
    for (std::vector<Compound>& parts : list) {
      // Match goes one call deeper for each compound, so this also bounds its recursion. The other
      // selectors of the list are still kept.
      if (parts.size() > kMaxCompounds) {
        warn_("css-long", "a CSS selector of more than " + std::to_string(kMaxCompounds) +
                              " parts is not matched; its rule is skipped");
        continue;
      }
      // Filed under one key only, the most selective its last compound has, so an element need not
      // test the other buckets and meets each selector at most once. ".a.b" goes under a alone.
      const Compound& last = parts.back();
      // Also serves as source order when Cascade breaks ties.
      auto at = static_cast<uint32_t>(selectors_.size());
      if (!last.id.empty()) byId_[last.id].push_back(at);
      else if (!last.classes.empty()) byClass_[last.classes.front()].push_back(at);
      else if (!last.type.empty()) byType_[last.type].push_back(at);
      else universal_.push_back(at);
      // Worked out before parts is moved from.
      uint32_t spec = Specificity(parts);
      selectors_.push_back({std::move(parts), spec, index});
      any = true;
    }
    if (any) blocks_.push_back(ParseDeclarations(block));
  }
}

bool StyleSheets::CompoundMatches(const Compound& c, pugi::xml_node e) const {
  if (!c.type.empty() && c.type != LocalTag(e)) return false;
  if (!c.id.empty() && c.id != e.attribute("id").value()) return false;
  if (!c.classes.empty()) {
    std::string_view list = e.attribute("class").value();
    for (const std::string& cls : c.classes)
      if (!AnyWord(list, [&](std::string_view w) { return w == cls; })) return false;
  }
  for (const Compound::Attribute& a : c.attributes)
    if (!AttributeMatches(a, e)) return false;
  if (c.firstChild && PreviousElement(e)) return false;
  return true;
}

// Right to left, as browsers match. A failure says how far it reaches, so
// that the walk does not retry what cannot match: a descendant combinator
// that found no matching ancestor fails for every element it could try next.
StyleSheets::Result StyleSheets::Match(const Selector& s, size_t k, pugi::xml_node e) const {
  // Counts every call. Once the budget is spent, this and all open calls fail, and Cascade tests
  // no more selectors; those already matched still apply.
  if (++steps_ > budget_) {
    exhausted_ = true;
    return Result::FailsCompletely;
  }
  const Compound& c = s.parts[k];
  if (!CompoundMatches(c, e)) return Result::FailsLocally;
  if (k == 0) return Result::Match;
  switch (c.combinator) {
    case ' ':
      for (pugi::xml_node p = ParentElement(e); p; p = ParentElement(p)) {
        Result r = Match(s, k - 1, p);
        if (r == Result::Match || r == Result::FailsCompletely) return r;
      }
      // Any other element the caller could try has no ancestors beyond those just tried, so the
      // whole selector fails.
      return Result::FailsCompletely;
    case '>': {
      pugi::xml_node p = ParentElement(e);
      if (!p) return Result::FailsCompletely;
      // Siblings share the parent: where it fails, it fails for them all.
      Result r = Match(s, k - 1, p);
      return r == Result::Match || r == Result::FailsCompletely ? r : Result::FailsAllSiblings;
    }
    case '+': {
      pugi::xml_node p = PreviousElement(e);
      // e is the first element among its siblings, so there is no earlier one left to try.
      if (!p) return Result::FailsAllSiblings;
      return Match(s, k - 1, p);
    }
    default:  // '~'
      for (pugi::xml_node p = PreviousElement(e); p; p = PreviousElement(p)) {
        Result r = Match(s, k - 1, p);
        // Only a local failure leaves hope for an earlier sibling; stronger ones go up as they
        // are.
        if (r != Result::FailsLocally) return r;
      }
      return Result::FailsAllSiblings;
  }
}

void StyleSheets::Cascade(pugi::xml_node n, std::string_view styleAttribute, Css& css) const {
  std::vector<Declaration> own = ParseDeclarations(styleAttribute);
  std::vector<uint32_t> matched;
  // When the budget is already spent, only the style attribute is applied.
  if (!selectors_.empty() && !exhausted_) {
    auto test = [&](const std::vector<uint32_t>& bucket) {
      for (uint32_t at : bucket) {
        if (exhausted_) return;
        const Selector& s = selectors_[at];
        if (Match(s, s.parts.size() - 1, n) == Result::Match) matched.push_back(at);
      }
    };
    auto find = [&](const std::unordered_map<std::string, std::vector<uint32_t>>& index, std::string_view key) {
      if (index.empty()) return;
      if (auto it = index.find(std::string(key)); it != index.end()) test(it->second);
    };
    if (const char* id = n.attribute("id").value(); *id) find(byId_, id);
    if (!byClass_.empty()) {
      std::vector<std::string_view> classes;
      AnyWord(n.attribute("class").value(), [&](std::string_view w) {
        // A class written twice would visit its bucket twice and list the same selectors again.
        if (std::find(classes.begin(), classes.end(), w) == classes.end()) classes.push_back(w);
        return false;
      });
      for (std::string_view c : classes) find(byClass_, c);
    }
    find(byType_, LocalTag(n));
    test(universal_);
    // Weakest first, since later writes to css replace earlier ones; equal specificity falls back
    // to source order.
    std::sort(matched.begin(), matched.end(), [&](uint32_t a, uint32_t b) {
      const Selector &x = selectors_[a], &y = selectors_[b];
      return x.specificity != y.specificity ? x.specificity < y.specificity : a < b;
    });
  }
  // Two passes give four layers, each over the one before: sheets, style attribute, important in
  // sheets, important in the style attribute. So fill:red !important in a sheet beats
  // style="fill:blue".
  for (bool important : {false, true}) {
    for (uint32_t at : matched)
      for (const Declaration& d : blocks_[selectors_[at].block])
        if (d.important == important) css[d.name] = d.value;
    for (const Declaration& d : own)
      if (d.important == important) css[d.name] = d.value;
  }
}

}  // namespace lumeric::import::svg
