// Single-byte texts of an image (names in import and export tables, section names) turned
// into the program's UTF-8, reading bytes 80h..FFh as the Windows-1252 code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnwick::pe {

void AppendAnsi(std::string& out, const uint8_t* bytes, size_t count);

}  // namespace tarnwick::pe
