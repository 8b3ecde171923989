// Number texts and sizes of the windows: hexadecimal as the windows show it (upper case,
// without leading zeros) and design sizes given in twips.
#pragma once

#include <cstdint>
#include <string>

#include "base/hex_text.h"

namespace tarnwick::ui {

// Upper-case hexadecimal without leading zeros or prefix: 0x00400000 gives "400000".
inline std::wstring HexText(uint32_t value) {
  const std::string s = base::HexText(value);
  return std::wstring(s.begin(), s.end());
}

// Design sizes are in twips; at 96 DPI (the program is not DPI-aware, so the system scales
// it) a pixel is 15 twips. Rounded to the nearest pixel.
inline constexpr int kTwipsPerPixel = 15;
constexpr int Px(int twips) {
  return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

}  // namespace tarnwick::ui
