// Number texts and sizes of the windows: hexadecimal as the windows show it (upper case,
// without or with leading zeros), its reading back, and design sizes given in twips.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/hex_text.h"

namespace tarnwick::ui {

// Upper-case hexadecimal without leading zeros or prefix: 0x00400000 gives "400000".
inline std::wstring HexText(uint32_t value) {
  const std::string s = base::HexText(value);
  return std::wstring(s.begin(), s.end());
}

// Eight upper-case hexadecimal digits with leading zeros.
inline std::wstring Hex8Text(uint32_t value) {
  std::wstring s = HexText(value);
  return std::wstring(8 - s.size(), L'0') + s;
}

// Reads hexadecimal text into a 32-bit value: the leading hexadecimal digits, the value
// wrapping at 32 bits; 0 when there are none.
inline uint32_t ReadHex(std::wstring_view text) {
  uint32_t v = 0;
  for (wchar_t c : text) {
    const int d = base::HexDigitValue(static_cast<char32_t>(c));
    if (d < 0) break;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return v;
}

// Design sizes are in twips; at 96 DPI (the program is not DPI-aware, so the system scales
// it) a pixel is 15 twips. Rounded to the nearest pixel.
inline constexpr int kTwipsPerPixel = 15;
constexpr int Px(int twips) {
  return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

}  // namespace tarnwick::ui
