/*
 * Hex text helpers for listing lines: AppendHex8 writes exactly eight uppercase-table digits,
 * AppendHex writes the fewest digits needed, and ParseHex32 reads plain hex of either case back.
 */
#include "listing/line_text.h"

#include "disasm/text_buf.h"

namespace tarnwick::listing {

using disasm::kHexDigits;

void AppendHex8(std::string& out, uint32_t v) {
  char buf[8];
  // Fills from the right, so 0x1A becomes "0000001A".
  for (int i = 7; i >= 0; --i, v >>= 4) buf[i] = kHexDigits[v & 0xF];
  out.append(buf, 8);
}

void AppendHex(std::string& out, uint32_t v) {
  char buf[8];
  int i = 8;
  // A do-while loop, so zero still writes "0".
  do {
    buf[--i] = kHexDigits[v & 0xF];
    v >>= 4;
  } while (v != 0);
  out.append(buf + i, 8 - i);
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<uint32_t> ParseHex32(std::string_view text) {
  // Allowing at most eight digits keeps the shifts from dropping bits; no "0x" or "h" is accepted
  // here.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    const int d = HexDigitValue(c);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  return v;
}

}  // namespace tarnwick::listing
