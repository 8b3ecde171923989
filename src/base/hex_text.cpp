/*
 * Writes hexadecimal with kHexDigits, filling an eight-byte buffer from the low digit up. Reads
 * address and decimal texts whose length is checked before any digit, so no value can overflow its
 * 32-bit result.
 */
#include "base/hex_text.h"

namespace tarnwick::base {

void AppendHex8(std::string& out, uint32_t value) {
  char buf[8];
  for (int i = 7; i >= 0; --i, value >>= 4) buf[i] = kHexDigits[value & 0xF];
  out.append(buf, 8);
}

void AppendHex(std::string& out, uint32_t value) {
  char buf[8];
  int i = 8;
  // The do-while writes one digit even for 0; for 0x1A it sets buf[7]='A' and buf[6]='1', leaves i
  // = 6 and appends 2 characters.
  do {
    buf[--i] = kHexDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  out.append(buf + i, static_cast<size_t>(8 - i));
}

void AppendHexPair(std::string& out, uint8_t value) {
  out.push_back(kHexDigits[value >> 4]);
  out.push_back(kHexDigits[value & 0xF]);
}

std::string HexText(uint32_t value) {
  std::string s;
  AppendHex(s, value);
  return s;
}

std::string Hex8Text(uint32_t value) {
  std::string s;
  AppendHex8(s, value);
  return s;
}

int HexDigitValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

std::optional<uint32_t> ParseHex32(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    const int d = HexDigitValue(static_cast<unsigned char>(c));
    if (d < 0) return std::nullopt;
    // Eight digits of four bits fill 32 bits exactly, so the shift never loses a digit.
    v = v << 4 | static_cast<uint32_t>(d);
  }
  return v;
}

std::optional<uint32_t> ParseDecimal32(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  // Ten digits always fit in 64 bits, so the range is checked once at the end: "4294967296" is
  // refused.
  if (v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(v);
}

std::string HexBytesText(std::span<const uint8_t> bytes, size_t size) {
  std::string s;
  for (uint8_t b : bytes) {
    if (!s.empty()) s += ' ';
    AppendHexPair(s, b);
  }
  if (size > bytes.size()) s += " ...";
  return s;
}

}  // namespace tarnwick::base
