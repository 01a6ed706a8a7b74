#include "platform/gdi/environment.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace win16 {
namespace {

// Never destroyed: the environment outlives every device context, also while
// the program exits.
std::map<std::string, std::vector<unsigned char>>& Records() {
  static auto* records = new std::map<std::string, std::vector<unsigned char>>;
  return *records;
}

// Port names match without regard to case ("lpt1:" is "LPT1:").
std::string Key(LPCSTR port) {
  std::string k = port;
  for (char& c : k) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return k;
}

}  // namespace

int16_t GetEnvironment(LPCSTR port, void* buf, uint16_t size) {
  if (!port) return 0;
  auto it = Records().find(Key(port));
  if (it == Records().end()) return 0;
  const std::vector<unsigned char>& r = it->second;
  if (!buf) return static_cast<int16_t>(r.size());
  size_t n = r.size() < size ? r.size() : size;
  if (n) std::memcpy(buf, r.data(), n);
  return static_cast<int16_t>(n);
}

int16_t SetEnvironment(LPCSTR port, const void* data, uint16_t size) {
  if (!port || size > 0x7FFF || (!data && size > 0)) return 0;
  if (size == 0) {
    Records().erase(Key(port));
    return 0;
  }
  auto* p = static_cast<const unsigned char*>(data);
  Records()[Key(port)].assign(p, p + size);
  return static_cast<int16_t>(size);
}

}  // namespace win16
