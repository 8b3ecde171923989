// Number texts and sizes of the windows: hexadecimal as the windows show it (upper case,
// without or with leading zeros), its reading back, and design sizes given in twips.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::ui {

// Upper-case hexadecimal without leading zeros or prefix: 0x00400000 gives "400000".
inline std::wstring HexText(uint32_t value) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  wchar_t buf[8];
  int n = 0;
  do {
    buf[7 - n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  return std::wstring(buf + 8 - n, buf + 8);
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
    uint32_t d;
    if (c >= L'0' && c <= L'9')
      d = static_cast<uint32_t>(c - L'0');
    else if (c >= L'A' && c <= L'F')
      d = static_cast<uint32_t>(c - L'A' + 10);
    else if (c >= L'a' && c <= L'f')
      d = static_cast<uint32_t>(c - L'a' + 10);
    else
      break;
    v = (v << 4) | d;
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
