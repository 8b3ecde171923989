// Number text as the program writes and reads it everywhere: hexadecimal in upper-case digits
// from one table, with or without leading zeros, bytes as hexadecimal pairs, and the reading
// of an address or a decimal number typed by a user.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::base {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// Eight upper-case hexadecimal digits with leading zeros.
void AppendHex8(std::string& out, uint32_t value);
// Upper-case hexadecimal without leading zeros ("0" for 0).
void AppendHex(std::string& out, uint32_t value);
// Exactly two upper-case hexadecimal digits.
void AppendHexPair(std::string& out, uint8_t value);

// The same texts as new strings.
std::string HexText(uint32_t value);
std::string Hex8Text(uint32_t value);

// The value of a hexadecimal digit of either case; -1 for any other character.
int HexDigitValue(char32_t c);
// An address text: 1 to 8 hexadecimal digits of either case and nothing else.
std::optional<uint32_t> ParseHex32(std::string_view text);
// A decimal text: 1 to 10 digits whose value fits in 32 bits, and nothing else.
std::optional<uint32_t> ParseDecimal32(std::string_view text);

// Bytes as hexadecimal pairs with a space between ("8B FF 55"), then " ..." when `size`, the
// length of the run they begin, is larger than their count.
std::string HexBytesText(std::span<const uint8_t> bytes, size_t size);

}  // namespace tarnwick::base
