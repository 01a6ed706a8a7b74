// lumeric oem set / show: the reseller's lines of the About box, written with
// their integrity tags under the key in the Lumeric home.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "apps/command.h"
#include "platform/kernel/home.h"
#include "ui/oemlines.h"

namespace lumeric::app {
namespace {

// Sets or shows the two reseller lines. Setting checks both texts, then gets the existing key or
// creates one, and passes key and lines to WriteOemLines; showing only reads the lines back. The
// key file lies in the Lumeric home as hexadecimal text, while the functions here pass the key on
// as raw bytes.
std::string KeyPath() { return win16::LumericHome() + "/" + kOemKeyFile; }

// A new key: 32 random bytes, readable by the owner only. An existing file is
// never replaced, since every tag written under it would stop passing.
std::string CreateKey() {
  const std::string path = KeyPath();
  unsigned char bytes[32];
  size_t got = 0;
  // getrandom may be interrupted or give fewer bytes than asked, so the loop goes on from what it
  // has.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw CommandError{"cannot get random bytes for the OEM key: " + std::string(std::strerror(errno))};
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  // Two digits per byte, high half first: 0x3F becomes "3f", and the whole key 64 digits.
  for (unsigned char b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  text += '\n';
  // O_EXCL makes the open fail if the file already exists, and mode 0600 applies from its
  // creation, so the key is at no time readable by others.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw CommandError{path + ": cannot create the OEM key: " + std::strerror(errno)};
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = ::close(fd) == 0;
  // A partial file has to go, or the next run would find it and might refuse it as unusable
  // instead of making a new key.
  if (!ok || !closed) {
    ::unlink(path.c_str());
    throw CommandError{path + ": cannot write the OEM key"};
  }
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// An empty result from ReadOemKey does not tell a missing file from an unusable one, so access
// decides: a file that exists is reported and left alone, and only a missing one leads to a new
// key.
std::string KeyForWriting() {
  std::string key = ReadOemKey();
  if (!key.empty()) return key;
  if (::access(KeyPath().c_str(), F_OK) == 0)
    throw CommandError{KeyPath() + ": not a usable OEM key (at least 32 hexadecimal digits on one line)"};
  return CreateKey();
}

void CheckLine(const std::string& what, const std::string& text) {
  if (text.size() > static_cast<size_t>(kOemLineMax))
    throw CommandError{what + " line: longer than " + std::to_string(kOemLineMax) + " characters"};
  // The bytes are taken as unsigned; as signed chars, those from 0x80 up would be negative and be
  // refused as control characters.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) throw CommandError{what + " line: contains a control character"};
  // The profile keeps no blanks at the ends of a value, so a tag over them
  // could never pass.
  if (!text.empty() && (text.front() == ' ' || text.back() == ' '))
    throw CommandError{what + " line: begins or ends with a blank"};
}

// Both texts are checked before the key is touched, so a refused line leaves no new key file
// behind.
void CmdOemSet(const std::string& company, const std::string& city, bool quiet) {
  CheckLine("company", company);
  CheckLine("city", city);
  const std::string key = KeyForWriting();
  if (!WriteOemLines(key, {company, city})) throw CommandError{"cannot write the [OEM] section of Lumeric.ini"};
  if (!quiet) std::cout << "About box lines: \"" << company << "\", \"" << city << "\"\n";
}

void CmdOemShow() {
  const OemLines lines = ReadOemLines();
  std::cout << "company: " << (lines.company.empty() ? "(the maker's)" : lines.company) << "\n"
            << "city: " << (lines.city.empty() ? "(the maker's)" : lines.city) << "\n";
}

struct OemOptions {
  std::string company;
  std::string city;
};

const CommandRegistrar kOem(80, [](CLI::App& app, GlobalOptions& global) {
  auto opts = std::make_shared<OemOptions>();
  CLI::App* oem = app.add_subcommand("oem", "Set or show the reseller's lines of the driver's About box");
  oem->require_subcommand(1);
  CLI::App* set = oem->add_subcommand("set", "Write the company and city lines (an empty text removes a line)");
  set->add_option("COMPANY", opts->company, "The company line")->required();
  set->add_option("CITY", opts->city, "The city line")->required();
  set->callback([opts, &global] { CmdOemSet(opts->company, opts->city, global.quiet); });
  CLI::App* show = oem->add_subcommand("show", "Show the lines the About box shows");
  show->callback([] { CmdOemShow(); });
});

}  // namespace
}  // namespace lumeric::app
