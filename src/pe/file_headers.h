// The header values of a module's file on disk that the module list shows: ImageBase,
// SizeOfImage, BaseOfCode and SizeOfCode, read from the first 4096 bytes of the file.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/message_port.h"
#include "pe/target_memory.h"

namespace tarnwick::pe {

// All four values are 0 when the file could not be read or is not a PE image.
struct FileHeaderInfo {
  uint32_t ImageBase = 0;
  uint32_t SizeOfImage = 0;
  uint32_t BaseOfCode = 0;
  uint32_t SizeOfCode = 0;
};

// The text of the message shown when a module file does not start with "MZ".
inline constexpr std::string_view kNotPeMessage = "Not a PortTable Exe!";

// Reads the header window of the file at `path` (UTF-8, without a "\??\" prefix) through
// `files`. A file that can be opened but does not start with "MZ" shows kNotPeMessage
// through `messages` (no icon, the program's title) and gives zeros.
FileHeaderInfo ReadFileHeaders(std::string_view path, const FileSource& files,
                               base::MessagePort& messages);

// The same rules over a header window already read: `window` holds the first bytes of the
// file (at most 4096 are looked at; fewer when the file is shorter).
FileHeaderInfo ParseFileHeaders(std::span<const uint8_t> window, base::MessagePort& messages);

}  // namespace tarnwick::pe
