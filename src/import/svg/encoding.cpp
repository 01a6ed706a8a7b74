/*
 * Finds the encoding that the XML declaration names and, for a legacy one, converts the whole text
 * to UTF-8 with iconv. RecodeToUtf8 gets the name from DeclaredEncoding, returns No without
 * touching out when no conversion is needed, and otherwise loops over iconv, enlarging out until
 * the text fits. The contents of out count only after Yes.
 */
#include "import/svg/encoding.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>

namespace lumeric::import::svg {
namespace {

// The encoding the XML declaration names, lower case; empty for none.
std::string DeclaredEncoding(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return {};  // a UTF-8 mark decides
  if (text.substr(0, 5) != "<?xml") return {};
  const size_t end = text.find("?>");
  if (end == std::string_view::npos) return {};
  std::string_view decl = text.substr(0, end);
  const size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  // Eight is the length of "encoding"; the loop then passes the equals sign and white space, so
  // encoding = "KOI8-R" gives koi8-r.
  size_t i = at + 8;
  while (i < decl.size() && (decl[i] == ' ' || decl[i] == '=' || decl[i] == '\t' || decl[i] == '\n' || decl[i] == '\r')) ++i;
  if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
  const char quote = decl[i];
  const size_t close = decl.find(quote, i + 1);
  if (close == std::string_view::npos) return {};
  std::string name(decl.substr(i + 1, close - i - 1));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

Recoded RecodeToUtf8(std::string_view text, std::string& out, std::string& why) {
  const std::string name = DeclaredEncoding(text);
  if (name.empty() || name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii" ||
      name.rfind("utf-16", 0) == 0)
    return Recoded::No;
  // Only names of letters, digits and the usual punctuation reach iconv.
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' && c != ':') {
      why = "the document's encoding \"" + name + "\" is not known";
      return Recoded::Failed;
    }
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    why = "the document's encoding \"" + name + "\" is not known";
    return Recoded::Failed;
  }
  // Room for the text twice over at first, more as it fills.
  out.assign(text.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size(), done = 0;
  for (;;) {
    // The output pointer is taken afresh each round because resize may move the buffer; in and
    // inLeft carry on where iconv stopped.
    char* to = out.data() + done;
    size_t toLeft = out.size() - done;
    const size_t r = iconv(cd, &in, &inLeft, &to, &toLeft);
    done = out.size() - toLeft;
    if (r != static_cast<size_t>(-1)) break;
    // E2BIG means only that out is full. Other errors mean invalid or cut-off input, and the bytes
    // consumed so far give its position.
    if (errno != E2BIG) {
      iconv_close(cd);
      why = "the document is not valid " + name + " (at byte " + std::to_string(text.size() - inLeft) + ")";
      return Recoded::Failed;
    }
    out.resize(out.size() * 2);
  }
  iconv_close(cd);
  // Cuts off the zero bytes that filled the unused room.
  out.resize(done);
  return Recoded::Yes;
}

}  // namespace lumeric::import::svg
