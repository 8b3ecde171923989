// The texts of listing lines: the address field, hexadecimal without leading zeros, and the
// fixed annotation texts, built with plain appends (the listing builds millions of lines).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::listing {

inline constexpr std::string_view kEntryPointBanner =
    "//******************** Program Entry Point ******************** \\\\";
inline constexpr std::string_view kExportPrefix = "* Reference To: ExportFunction: ";
inline constexpr std::string_view kReferencePrefix = "* Reference To: ";
inline constexpr std::string_view kStringPrefix = "* Possible StringData Ref from Code Obj ->";
// Between the address field and the byte column of an instruction line.
inline constexpr std::string_view kAddressSeparator = ":    ";

// Eight upper-case hexadecimal digits with leading zeros.
void AppendHex8(std::string& out, uint32_t v);
// Upper-case hexadecimal without leading zeros ("0" for 0).
void AppendHex(std::string& out, uint32_t v);

// The value of a hexadecimal digit of either case; -1 for any other character.
int HexDigitValue(char c);
// An address text: 1 to 8 hexadecimal digits of either case and nothing else.
std::optional<uint32_t> ParseHex32(std::string_view text);

}  // namespace tarnwick::listing
