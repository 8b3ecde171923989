// Number texts of the windows: hexadecimal as the windows show it (upper case, without
// leading zeros).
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

}  // namespace tarnwick::ui
