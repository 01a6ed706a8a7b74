// The dialog's number fields: fixed-point texts, page lengths in cm or
// inches, and the rotor's diameter.
#include <algorithm>
#include <string>

#include "platform/user/window.h"
#include "ui/dmodedlg.h"

namespace lumeric {
namespace {

constexpr int kFieldChars = 9;

std::string FieldText(win16::HWND dialog, int id) {
  char buf[kFieldChars + 1];
  win16::GetDlgItemText(dialog, id, buf, sizeof buf);
  return buf;
}

int32_t Pow10(int n) {
  int32_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

}  // namespace

uint16_t ParseFixed(const char* text, int decimals) {
  const char* p = text ? text : "";
  while (*p == ' ') ++p;
  uint32_t value = 0;
  int count = 0;  // digits after the point; 0 without one
  bool point = false;
  // A second point restarts the count: "1.2.3" reads as 123 with one decimal.
  while (!point || count < decimals) {
    if (*p == '.') {
      point = true;
      count = 0;
    } else if (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<uint32_t>(*p - '0');
      if (value > 0xFFFF) return kFixedInvalid;
      if (point) ++count;
    } else {
      break;
    }
    ++p;
  }
  while (*p == ' ') ++p;
  if (*p) return kFixedInvalid;
  if (!point) count = 0;
  const uint32_t scaled = value * static_cast<uint32_t>(Pow10(decimals - count));
  return scaled > 0xFFFF ? kFixedInvalid : static_cast<uint16_t>(scaled);
}

std::string FormatFixed(int32_t value, int integerDigits, int decimals) {
  if (value < 0) value = 0;
  const int digits = integerDigits + decimals;
  if (digits < 5) value = std::min(value, Pow10(digits) - 1);
  const int32_t scale = Pow10(decimals);
  int32_t whole = value / scale;
  if (whole >= Pow10(integerDigits)) whole %= Pow10(integerDigits);
  std::string s = std::to_string(whole);
  if (decimals > 0) {
    std::string frac = std::to_string(value % scale);
    s += '.';
    s += std::string(static_cast<size_t>(decimals) - frac.size(), '0') + frac;
  }
  return s;
}

void ShowFixed(win16::HWND dialog, int id, int32_t value, int integerDigits, int decimals) {
  win16::SetDlgItemText(dialog, id, FormatFixed(value, integerDigits, decimals).c_str());
}

void ShowLength(win16::HWND dialog, int id, int16_t tenthsMm, bool metric) {
  if (metric) {
    ShowFixed(dialog, id, tenthsMm, 3, 2);  // hundredths of a centimetre
  } else {
    ShowFixed(dialog, id, (int32_t{tenthsMm} * 1000 + 127) / 254, 2, 3);  // thousandths of an inch
  }
}

int16_t ReadLength(win16::HWND dialog, int id, int16_t current, bool metric) {
  const std::string text = FieldText(dialog, id);
  const uint16_t p = ParseFixed(text.c_str(), metric ? 2 : 3);
  if (p == kFixedInvalid) return current;
  if (metric) return static_cast<int16_t>(p);
  return static_cast<int16_t>((int32_t{p} * 254 + 500) / 1000);
}

// The circumference is in 1/1016 inch (0.025 mm); pi is taken as 314159/100000.
void ShowDiameter(win16::HWND dialog, uint16_t circumference, bool metric) {
  if (metric) {
    ShowFixed(dialog, IDC_DIAMETER, static_cast<int32_t>((int64_t{circumference} * 25000 + 157079) / 314159), 2, 2);
  } else {
    ShowFixed(dialog, IDC_DIAMETER, static_cast<int32_t>((int64_t{circumference} * 30000 + 47878) / 95756), 1, 3);
  }
}

uint32_t ReadCircumference(win16::HWND dialog, bool metric) {
  const std::string text = FieldText(dialog, IDC_DIAMETER);
  const uint16_t p = ParseFixed(text.c_str(), metric ? 2 : 3);
  if (p == kFixedInvalid) return kFixedInvalid;
  // 64-bit: the products pass 32 bits for diameters above 136 cm or 44 inches,
  // and a wrapped one could come out inside the rotor's range.
  return static_cast<uint32_t>(metric ? uint64_t{p} * 314159 / 25000 : uint64_t{p} * 95756 / 30000);
}

}  // namespace lumeric
