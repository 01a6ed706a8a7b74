// Engraver jobs spelled out byte by byte from the job language, for tests.
// Nothing here comes from the decoder: these bytes are the oracle.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace lumeric::test {

inline std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}
inline std::string Word(int v) { return B({(v >> 8) & 0xFF, v & 0xFF}); }
inline std::string Esc(char letter) { return B({0x1B, letter}); }
inline std::string Zeros(size_t n) { return std::string(n, '\0'); }

// A page's opening: zero fill, job name, page number with the set-up
// string, the exhaust switch with software controls, the default gray
// powers, vector mode and the scan step.
inline std::string Preamble(int page, const std::string& name, bool software, int pitch = 4) {
  std::string s = Zeros(2048) + Esc('t') + name + "~";
  s += Esc('b') + Word(page) + ";IN;DF;PS0;DT~\r\n";
  if (software) s += Esc('a') + B({0x10});
  s += Esc('T') + B({0, 10, 25, 75, 150, 180, 220, 255, 255, 255, 255, 255, 255, 255, 255, 255});
  s += Esc('U') + "PUPU\r\n" + Esc('r') + B({pitch});
  return s;
}

// Vector mode again, the scan step and the selected pen's repeat, then the
// postamble proper.
inline std::string Postamble(const std::string& repeat, bool software, int pitch = 4) {
  std::string s = Esc('U') + "PUPU\r\n" + Esc('r') + B({pitch}) + repeat + ";\r\nPU;PA;SP0;";
  if (software) s += Esc('a') + B({0x10}) + Esc('a') + B({0x00}) + Esc('a') + B({0x02});
  return s + "DF;IN;" + Esc('e');
}

inline std::string Move(int x, int y) { return Esc('m') + Word(x) + Word(y); }

inline std::string RasterLine(int x, int y, char dir, int count, const std::string& packed) {
  return Esc('l') + Word(8 + static_cast<int>(packed.size())) + Word(x) + Word(y) + B({1, dir}) + Word(count) +
         packed;
}

// One page at 250 dpi, Override and software controls on: two raster lines
// of Red (50 % speed, 60 % power, gas on), then an L-shaped cut of Green
// (full speed, 100 % power, aux on). 2295 bytes; offsets in the comments.
// The lines carry the default tweaks of a 4-step pitch: -2 forwards, +2
// backwards, so that line 1 starts at page pixel 25 and line 2 ends at 72.
inline std::string GoldenJob() {
  std::string s = Preamble(1, "demo", true);                                      // 0 .. 2106
  s += "SP0;" + Esc('v') + B({0x7D}) + Esc('Q') + Word(5000) + Esc('p') + B({60}) +  // 2107: pen change, Red
       Esc('s') + B({100}) + Esc('c') + "Red~" + Esc('a') + B({1}) + Esc('a') + B({2});
  s += Move(96, 10996) + Move(98, 10998) + Esc('r') + B({4}) + Esc('s') + B({100});  // 2136: raster lead-in
  s += RasterLine(98, 10996, 'e', 5, B({0x04, 0xFF, 0x81, 0x0F}));                 // 2154
  s += RasterLine(290, 10992, 'w', 3, B({0x83, 0xAA, 0xAA, 0xAA}));                 // 2170
  s += Esc('U') + "PUPU\r\n" + Esc('r') + B({4}) + Esc('s') + B({100});              // 2186: vector mode
  s += "SP0;" + Esc('v') + B({0xFA}) + Esc('Q') + Word(10000) + Esc('p') + B({100}) +  // 2200: Green
       Esc('s') + B({100}) + Esc('c') + "Green~" + Esc('a') + B({0}) + Esc('a') + B({3});
  s += Move(1000, 5000) + "PD" + Move(4000, 5000) + Move(4000, 9000);               // 2231: the cut
  s += Postamble(Esc('s') + B({100}), true);                                         // 2251
  return s;
}
inline constexpr size_t kGoldenJobSize = 2295;

}  // namespace lumeric::test
