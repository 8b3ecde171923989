// 8-bit text read from a target, converted to the program's UTF-8. The one place that knows
// the system's ANSI code page: the desktop program can hand in its own conversion (the
// system's code page); elsewhere Windows-1252, the code page of Western Windows systems.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::listing {

// Appends `bytes`, text in some 8-bit code page, to `out` as UTF-8.
using AnsiConverter = void (*)(std::string_view bytes, std::string& out);

// Windows-1252: 00-7F as ASCII, 80-9F through the code page's table (80 is the euro sign;
// the five unassigned bytes keep their own code points, as Windows converts them), A0-FF as
// the Latin-1 code points.
void Windows1252ToUtf8(std::string_view bytes, std::string& out);

// The conversion used where no other is given.
inline constexpr AnsiConverter kDefaultAnsiConverter = &Windows1252ToUtf8;

// Appends UTF-16 code units (little-endian byte pairs) as UTF-8; a surrogate without its
// partner becomes U+FFFD.
void Utf16LeToUtf8(std::string_view bytes, std::string& out);

// Appends one code point as UTF-8.
void AppendUtf8(uint32_t code_point, std::string& out);

}  // namespace tarnwick::listing
