/*
 * Expands the general entities declared in a document's internal subset and takes the document
 * type declaration out of the text. ExpandEntities skips the prolog, has ReadSubset collect the
 * entities, and passes the rest to an Expander, whose methods call one another as replacement text
 * is itself expanded. Nesting, self-reference and total size are checked before each entity is
 * expanded. A refusal at any depth is thrown as Refused and caught in ExpandEntities, which
 * returns it as an error without text.
 */
#include "import/svg/entities.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>

#include "import/utf8.h"

namespace lumeric::import::svg {
namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsNameStart(char c) {
  auto u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up count as name characters, so names in multi-byte UTF-8 pass whole without
  // being decoded.
  return std::isalpha(u) || c == '_' || c == ':' || u >= 0x80;
}
bool IsNameChar(char c) {
  return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

struct Refused {
  std::string why;
};

// For an external entity value stays empty and only system is filled.
struct Entity {
  std::string value;
  bool external = false;
  std::string system;  // for the warning
};


// A literal's character references resolved, as XML does when it reads an
// entity's value (its entity references wait for the value's use).
std::string ResolveCharRefs(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&' && i + 2 < s.size() && s[i + 1] == '#') {
      size_t j = i + 2;
      bool hex = j < s.size() && s[j] == 'x';
      if (hex) ++j;
      uint32_t cp = 0;
      size_t digits = 0;
      while (j < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[j]))
                                  : std::isdigit(static_cast<unsigned char>(s[j])))) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[j])));
        // The number is held at 0x110000, one past the last code point, so a long run of digits
        // cannot wrap round to a valid one. For &#x41; it goes 4, then 4 * 16 + 1 = 65, the letter
        // A.
        cp = std::min<uint32_t>(cp * (hex ? 16 : 10) + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10), 0x110000);
        ++j, ++digits;
      }
      // A reference that fails here, such as &#0; or a surrogate, is copied as it stands, starting
      // with its ampersand.
      if (digits && j < s.size() && s[j] == ';' && cp > 0 && cp < 0x110000 && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        AppendUtf8(out, cp);
        // Leaves i on the semicolon, which the loop's own increment then passes.
        i = j;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Uses the largest unit that divides exactly, so no rounding occurs: 2097152 gives "2 MB", but
// 1536 gives "1536 bytes".
std::string Size(size_t bytes) {
  if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  if (bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + " bytes";
}

// Serves one document, since expanded_ adds up over all its references. Depth is 0 for the
// document's own text and grows by one with each entity entered. The warnings vector belongs to
// the caller and must outlive this object.
class Expander {
 public:
  Expander(std::map<std::string, Entity, std::less<>> entities, const EntityLimits& limits,
           std::vector<std::string>& warnings)
      : entities_(std::move(entities)), limits_(limits), warnings_(warnings) {}

  // Markup: references in text and in attribute values; comments, CDATA
  // sections and processing instructions as they are.
  void Content(std::string_view s, int depth, std::string& out) {
    size_t i = 0;
    // Copies from i through the end mark; a section that is not closed is copied to the end of s.
    auto copyThrough = [&](std::string_view end) {
      size_t e = s.find(end, i);
      e = e == std::string_view::npos ? s.size() : e + end.size();
      out.append(s.substr(i, e - i));
      i = e;
    };
    while (i < s.size()) {
      char c = s[i];
      if (c == '<') {
        if (s.substr(i, 4) == "<!--") copyThrough("-->");
        else if (s.substr(i, 9) == "<![CDATA[") copyThrough("]]>");
        else if (s.substr(i, 2) == "<?") copyThrough("?>");
        else if (s.substr(i, 2) == "<!") copyThrough(">");
        else Tag(s, i, depth, out);
      } else if (c == '&') {
        Reference(s, i, depth, out, false);
      } else {
        size_t e = s.find_first_of("<&", i);
        if (e == std::string_view::npos) e = s.size();
        out.append(s.substr(i, e - i));
        i = e;
      }
    }
  }

 private:
  // A start or end tag from s[i]: the attribute values' references expanded.
  void Tag(std::string_view s, size_t& i, int depth, std::string& out) {
    // Quoted values go whole to Attribute, so a '>' inside one does not end the tag. The opening
    // quote is copied with the other characters, the closing one after the value.
    while (i < s.size()) {
      char c = s[i];
      out += c;
      ++i;
      if (c == '>') return;
      if (c == '"' || c == '\'') {
        size_t e = s.find(c, i);
        if (e == std::string_view::npos) e = s.size();
        Attribute(s.substr(i, e - i), depth, c, out);
        i = e;
        if (i < s.size()) out += s[i++];
      }
    }
  }

  // An attribute value: replacement text is data, so the characters that
  // would end or break the value are written as references.
  void Attribute(std::string_view s, int depth, char quote, std::string& out) {
    size_t i = 0;
    while (i < s.size()) {
      if (s[i] == '&') {
        Reference(s, i, depth, out, true, quote);
        continue;
      }
      char c = s[i++];
      // At depth 0 the value is the document's own and Tag has already cut it at its closing
      // quote, so it goes through unchanged. From an entity, a"b inside a double-quoted value
      // becomes a&quot;b, while a single quote there stays.
      if (depth > 0 && c == '<') out += "&lt;";
      else if (depth > 0 && c == quote) out += quote == '"' ? "&quot;" : "&apos;";
      else out += c;
    }
  }

  // On entry i is at the ampersand; on a normal return it is past what was handled. Each path
  // moves it by at least one, which the loops in Content and Attribute rely on to end. The quote
  // passed down is that of the attribute in the document, however deep the entity.
  void Reference(std::string_view s, size_t& i, int depth, std::string& out, bool inAttribute, char quote = '"') {
    size_t j = i + 1;
    if (j < s.size() && s[j] == '#') {  // a character reference, for the parser
      size_t e = s.find(';', j);
      e = e == std::string_view::npos ? s.size() : e + 1;
      out.append(s.substr(i, e - i));
      i = e;
      return;
    }
    while (j < s.size() && IsNameChar(s[j])) ++j;
    if (j == i + 1 || j >= s.size() || s[j] != ';') {  // not a reference: left for the parser to judge
      out += '&';
      ++i;
      return;
    }
    std::string_view name = s.substr(i + 1, j - i - 1);
    auto it = entities_.find(name);
    if (it == entities_.end()) {  // predefined, or unknown to us: the parser's
      out.append(s.substr(i, j + 1 - i));
      i = j + 1;
      return;
    }
    // Moves past the reference first, so that an external entity, which returns early, leaves
    // nothing in the output.
    i = j + 1;
    const Entity& e = it->second;
    if (e.external) {
      std::string w = "the external entity &" + std::string(name) + "; (\"" + e.system + "\") is not loaded; left out";
      // Comparing the whole text keeps an entity that is used many times to one warning.
      if (std::find(warnings_.begin(), warnings_.end(), w) == warnings_.end()) warnings_.push_back(w);
      return;
    }
    // Only the entities now being expanded are in open_, so using one twice side by side is fine,
    // while a, whose value uses b, whose value uses a, is refused.
    if (std::find(open_.begin(), open_.end(), name) != open_.end())
      throw Refused{"the entity &" + std::string(name) + "; refers to itself"};
    // With maxNesting 3, a reference at depth 2 is still expanded and one at depth 3 is refused.
    if (depth + 1 > limits_.maxNesting)
      throw Refused{"entities are nested more than " + std::to_string(limits_.maxNesting) + " deep (&" +
                    std::string(name) + ";)"};
    // Counted at each use and before anything is written, so growth by repetition stops at the
    // limit. If the value of b is &a; ten times and a holds 100 bytes, one use of b adds 30 + 10 *
    // 100 = 1030.
    expanded_ += e.value.size();
    if (expanded_ > limits_.maxExpanded)
      throw Refused{"the entities expand to more than " + Size(limits_.maxExpanded) + " of text (an entity bomb?)"};
    // The name is a view into the document or into a value in entities_; neither may change while
    // the expansion runs.
    open_.push_back(name);
    if (inAttribute) Attribute(e.value, depth + 1, quote, out);
    else Content(e.value, depth + 1, out);
    open_.pop_back();
  }

  // std::less<> lets Reference look up a string_view without building a string.
  std::map<std::string, Entity, std::less<>> entities_;
  EntityLimits limits_;
  std::vector<std::string>& warnings_;
  std::vector<std::string_view> open_;  // the entities being expanded, outermost first
  // A running total for the document; leaving an entity does not lower it.
  size_t expanded_ = 0;
};

// Reads the internal subset from s[i] (after '[') up to its ']'.
std::map<std::string, Entity, std::less<>> ReadSubset(std::string_view s, size_t& i,
                                                      std::vector<std::string>& warnings) {
  std::map<std::string, Entity, std::less<>> entities;
  // These helpers advance the caller's i. When name finds no name or quoted finds no complete
  // literal, i stays where it was, so another form can be tried at the same place.
  auto space = [&] {
    size_t b = i;
    while (i < s.size() && IsXmlSpace(s[i])) ++i;
    return i > b;
  };
  auto name = [&] {
    size_t b = i;
    if (i < s.size() && IsNameStart(s[i]))
      while (i < s.size() && IsNameChar(s[i])) ++i;
    return std::string(s.substr(b, i - b));
  };
  auto quoted = [&](std::string& out) {
    if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) return false;
    size_t e = s.find(s[i], i + 1);
    if (e == std::string_view::npos) return false;
    out = std::string(s.substr(i + 1, e - i - 1));
    i = e + 1;
    return true;
  };
  auto skipPast = [&](std::string_view end) {
    size_t e = s.find(end, i);
    if (e == std::string_view::npos) throw Refused{"the document type declaration is not closed"};
    i = e + end.size();
  };
  bool warnedParameters = false;
  while (true) {
    space();
    if (i >= s.size()) throw Refused{"the document type declaration is not closed"};
    if (s[i] == ']') {
      ++i;
      return entities;
    }
    // The order of the tests matters: comments and entity declarations also begin with "<!" and
    // must be taken before the general case below.
    if (s.substr(i, 4) == "<!--") {
      skipPast("-->");
    } else if (s.substr(i, 2) == "<?") {
      skipPast("?>");
    } else if (s.substr(i, 8) == "<!ENTITY") {
      i += 8;
      if (!space()) throw Refused{"a malformed entity declaration in the document type"};
      // A parameter entity is parsed like a general one, to find its end, but is not stored.
      bool parameter = i < s.size() && s[i] == '%';
      if (parameter) {
        ++i;
        space();
      }
      std::string n = name();
      if (n.empty() || !space()) throw Refused{"a malformed entity declaration in the document type"};
      Entity e;
      std::string literal;
      if (quoted(literal)) {
        e.value = ResolveCharRefs(literal);
      } else {
        // PUBLIC is followed by two literals, the public and the system identifier; pub is read
        // only to get past the first.
        std::string kw = name(), pub;
        if (kw == "PUBLIC") {
          space();
          if (!quoted(pub)) throw Refused{"a malformed entity declaration in the document type"};
        } else if (kw != "SYSTEM") {
          throw Refused{"a malformed entity declaration in the document type"};
        }
        space();
        if (!quoted(e.system)) throw Refused{"a malformed entity declaration in the document type"};
        e.external = true;
      }
      // The rest (NDATA for unparsed entities) up to the end.
      while (i < s.size() && s[i] != '>') ++i;
      if (i >= s.size()) throw Refused{"the document type declaration is not closed"};
      ++i;
      if (parameter) {
        if (!warnedParameters) warnings.push_back("parameter entities in the document type are not read");
        warnedParameters = true;
      } else {
        // emplace leaves an existing entry alone, so a second declaration of the same name has no
        // effect.
        entities.emplace(std::move(n), std::move(e));  // the first declaration binds
      }
    } else if (s.substr(i, 2) == "<!") {
      // Element, attribute-list and notation declarations: their strings
      // may hold a '>'.
      while (i < s.size() && s[i] != '>') {
        if (s[i] == '"' || s[i] == '\'') {
          size_t e = s.find(s[i], i + 1);
          if (e == std::string_view::npos) throw Refused{"the document type declaration is not closed"};
          i = e + 1;
        } else {
          ++i;
        }
      }
      if (i >= s.size()) throw Refused{"the document type declaration is not closed"};
      ++i;
    } else if (s[i] == '%') {
      size_t e = s.find(';', i);
      if (e == std::string_view::npos) throw Refused{"a malformed parameter entity reference in the document type"};
      i = e + 1;
      if (!warnedParameters) warnings.push_back("parameter entities in the document type are not read");
      warnedParameters = true;
    } else {
      throw Refused{"the document type declaration cannot be read"};
    }
  }
}

}  // namespace

ExpandedText ExpandEntities(std::string_view text, const EntityLimits& limits) {
  ExpandedText r;
  // The prolog: a byte-order mark, the XML declaration, comments and
  // processing instructions, then perhaps the document type declaration.
  size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (true) {
    while (i < text.size() && IsXmlSpace(text[i])) ++i;
    std::string_view end;
    if (text.substr(i, 4) == "<!--") end = "-->";
    else if (text.substr(i, 2) == "<?") end = "?>";
    else break;
    size_t e = text.find(end, i);
    // An unclosed comment or instruction ends the search, and the text is not expanded.
    if (e == std::string_view::npos) return r;
    i = e + end.size();
  }
  if (text.substr(i, 9) != "<!DOCTYPE") return r;
  // Marks the '<' of the declaration: the text before it is kept, and the line count below starts
  // from it.
  const size_t start = i;
  i += 9;
  std::map<std::string, Entity, std::less<>> entities;
  try {
    // Its name and external identifier (never fetched), then the subset.
    while (i < text.size() && text[i] != '[' && text[i] != '>') {
      if (text[i] == '"' || text[i] == '\'') {
        size_t e = text.find(text[i], i + 1);
        if (e == std::string_view::npos) throw Refused{"the document type declaration is not closed"};
        i = e + 1;
      } else {
        ++i;
      }
    }
    if (i >= text.size()) throw Refused{"the document type declaration is not closed"};
    if (text[i] == '[') {
      ++i;
      entities = ReadSubset(text, i, r.warnings);
      while (i < text.size() && IsXmlSpace(text[i])) ++i;
      if (i >= text.size() || text[i] != '>') throw Refused{"the document type declaration is not closed"};
    }
    ++i;
    // Without general entities there is nothing to expand, so no new text is built; warnings from
    // the subset are still returned.
    if (entities.empty()) return r;
    r.changed = true;
    r.text.reserve(text.size());
    r.text.append(text.substr(0, start));
    // The declaration is replaced by as many newlines as it contained, so what follows starts on
    // the same line as before. A declaration spread over five lines leaves four newlines.
    r.text.append(static_cast<size_t>(std::count(text.begin() + static_cast<ptrdiff_t>(start),
                                                 text.begin() + static_cast<ptrdiff_t>(i), '\n')),
                  '\n');
    Expander x(std::move(entities), limits, r.warnings);
    x.Content(text.substr(i), 0, r.text);
  } catch (const Refused& f) {
    // The refusal may come midway through Content, so the text written so far is discarded; the
    // warnings are kept.
    r.changed = false;
    r.text.clear();
    r.error = f.why;
  }
  return r;
}

}  // namespace lumeric::import::svg
