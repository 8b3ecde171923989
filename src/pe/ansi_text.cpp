/*
 * Appends single-byte text to a UTF-8 string. Bytes below 80h are copied as they are, 80h..9Fh go
 * through the Windows-1252 table, and A0h..FFh are taken as the same code point; each of these
 * becomes two or three UTF-8 bytes.
 */
#include "pe/ansi_text.h"

namespace tarnwick::pe {
namespace {

// Windows-1252 at 80h..9Fh; the five bytes it leaves undefined map to the same C1 code.
constexpr uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

void AppendAnsi(std::string& out, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    const uint16_t c = b < 0xA0 ? kHigh[b - 0x80] : b;
    // Code points below 800h take two bytes, and only table entries reach three; for example 20ACh
    // gives E2 82 AC.
    if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace tarnwick::pe
