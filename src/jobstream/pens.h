// The engraver's eight pens, by pen index, and the machine they run on.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumeric::jobstream {

inline constexpr int kPens = 8;
inline constexpr const char* kPenNames[kPens] = {"Black", "Red",     "Green", "Yellow",
                                                 "Blue",  "Magenta", "Cyan",  "Orange"};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kPenColors[kPens] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                          {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 0x66, 0}};

// Pen index of a colour name as a pen change sends it, or -1.
inline int PenFromName(std::string_view name) {
  for (int i = 0; i < kPens; ++i)
    if (name == kPenNames[i]) return i;
  return -1;
}

// The machine-configuration values a job depends on but does not carry.
// Engraver coordinates are steps of 1/1000 inch.
struct MachineConfig {
  uint16_t major_steps = 17000;  // travel of the long axis (X)
  uint16_t minor_steps = 11000;  // travel of the short axis (Y)
  uint16_t rotor_steps = 11500;  // short-axis travel with the rotary fixture
  bool rotary = false;
  uint16_t speed_max = 2500;     // top pen speed, in hundredths of an inch per second
  // The speeds (1/100 in/s) of pens that the job sends without any (Override
  // off: the engraver's panel holds them), by pen; 0 where unknown.
  std::array<uint16_t, 8> pen_speeds{};
  std::string pen_speeds_from;   // where they come from, for the estimate's assumptions
  // The head's acceleration, in/s^2: every move starts and ends at rest.
  double acceleration = kDefaultAcceleration;
  static constexpr double kDefaultAcceleration = 100;
  uint16_t MinorTravel() const { return rotary ? rotor_steps : minor_steps; }
};

}  // namespace lumeric::jobstream
