// Hexadecimal text as the program writes and reads it everywhere: upper-case digits from one
// table, with or without leading zeros, and the reading of an address typed by a user.
#pragma once

#include <cstdint>
#include <optional>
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

}  // namespace tarnwick::base
