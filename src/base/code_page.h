// Text read from a target or a file, turned into the program's UTF-8: 8-bit text in the
// Windows-1252 code page (names in import and export tables, section names, strings), and
// UTF-16 little-endian text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::base {

// Appends one code point as UTF-8.
void AppendUtf8(uint32_t code_point, std::string& out);

// Windows-1252: 00-7F as ASCII, 80-9F through the code page's table (80 is the euro sign;
// the five unassigned bytes keep their own code points, as Windows converts them), A0-FF as
// the Latin-1 code points.
void Windows1252ToUtf8(std::string_view bytes, std::string& out);

// Appends UTF-16 code units (little-endian byte pairs) as UTF-8; a surrogate without its
// partner becomes U+FFFD.
void Utf16LeToUtf8(std::string_view bytes, std::string& out);

}  // namespace tarnwick::base
