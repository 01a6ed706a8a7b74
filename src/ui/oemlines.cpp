/*
 * Reads and writes the two OEM lines of the settings file, each beside a tag that ties it to a
 * secret key. Reading starts with the key file: without a usable key no line is looked up, and
 * with one a line is returned only if the tag computed from its name and text equals the stored
 * tag. Writing uses the same tag function, so both directions must build the message alike.
 * Failures on the reading side end in empty strings, not errors.
 */
#include "ui/oemlines.h"

#include <cctype>
#include <string>

#include "platform/kernel/file.h"
#include "platform/kernel/home.h"
#include "platform/kernel/profile.h"
#include "settings/settingsfile.h"
#include "ui/sha256.h"

namespace lumeric {
namespace {

constexpr size_t kMinKeyBytes = 16;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Compares the whole length whatever differs, so the time says nothing.
bool SameTag(std::string_view a, std::string_view b) {
  // Leaving early here tells only the length, which is the same for every genuine tag.
  if (a.size() != b.size()) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned>(std::tolower(static_cast<unsigned char>(a[i])) ^
                                  std::tolower(static_cast<unsigned char>(b[i])));
  return diff == 0;
}

std::string TagKey(const char* name) { return std::string(name) + "Tag"; }

std::string ReadLine(std::string_view key, const char* name) {
  char text[kOemLineMax + 1];
  // A SHA-256 tag takes 64 hexadecimal digits, so it fits with its terminator; an entry cut to 79
  // characters fails on length.
  char tag[80];
  win16::GetPrivateProfileString(kOemSection, name, "", text, sizeof text, kSettingsFile);
  win16::GetPrivateProfileString(kOemSection, TagKey(name).c_str(), "", tag, sizeof tag, kSettingsFile);
  if (key.empty() || !text[0] || !SameTag(tag, OemTag(key, name, text))) return {};
  return text;
}

}  // namespace

std::string ReadOemKey() {
  char dir[260];
  const win16::UINT n = win16::GetWindowsDirectory(dir, sizeof dir);
  // A result as large as the buffer means the path did not fit and dir holds nothing usable.
  if (n == 0 || n >= sizeof dir) return {};
  const std::string path = std::string(dir) + "/" + kOemKeyFile;
  win16::OFSTRUCT of{};
  const win16::HFILE f = win16::OpenFile(path.c_str(), &of, win16::OF_READ);
  if (f == win16::HFILE_ERROR) return {};
  char buf[257];
  const win16::UINT got = win16::_lread(f, buf, sizeof buf - 1);
  win16::_lclose(f);
  if (got == 0xFFFF) return {};
  std::string key;
  size_t i = 0;
  // Takes digits in pairs: "0a1F" gives the bytes 0x0A and 0x1F. An odd last digit stays behind
  // and makes the check below reject the file.
  while (i + 1 < got && HexDigit(buf[i]) >= 0 && HexDigit(buf[i + 1]) >= 0) {
    key += static_cast<char>(HexDigit(buf[i]) * 16 + HexDigit(buf[i + 1]));
    i += 2;
  }
  // Only blanks and the line end may follow the digits.
  for (; i < got; ++i)
    if (buf[i] != '\n' && buf[i] != '\r' && buf[i] != ' ') return {};
  return key.size() >= kMinKeyBytes ? key : std::string();
}

std::string OemTag(std::string_view key, std::string_view name, std::string_view text) {
  std::string message(name);
  // The name is part of the message, so a tag made for Company does not pass for the same text
  // under City.
  message += '\n';
  message.append(text);
  return ToHex(HmacSha256(key, message));
}

OemLines ReadOemLines() {
  const std::string key = ReadOemKey();
  if (key.empty()) return {};
  return {ReadLine(key, kOemCompanyKey), ReadLine(key, kOemCityKey)};
}

bool WriteOemLines(std::string_view key, const OemLines& lines) {
  // A failed write clears ok but does not stop the rest from being tried.
  bool ok = true;
  for (const auto& [name, text] : {std::pair{kOemCompanyKey, &lines.company}, std::pair{kOemCityKey, &lines.city}}) {
    const std::string tagKey = TagKey(name);
    if (text->empty()) {
      // A null value deletes the entry; the tag goes with its line.
      ok &= win16::WritePrivateProfileString(kOemSection, name, nullptr, kSettingsFile) != 0;
      ok &= win16::WritePrivateProfileString(kOemSection, tagKey.c_str(), nullptr, kSettingsFile) != 0;
    } else {
      ok &= win16::WritePrivateProfileString(kOemSection, name, text->c_str(), kSettingsFile) != 0;
      ok &= win16::WritePrivateProfileString(kOemSection, tagKey.c_str(), OemTag(key, name, *text).c_str(),
                                             kSettingsFile) != 0;
    }
  }
  return ok;
}

}  // namespace lumeric
