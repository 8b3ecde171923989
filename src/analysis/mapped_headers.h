// The header values of a module image that the comparison needs, read from the image as it
// is mapped (in the target, or a module's file laid out at its base).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pe/image_headers.h"
#include "pe/image_reader.h"

namespace tarnwick::analysis {

// The header values of a mapped image that the comparison needs.
struct MappedHeaders {
  bool wide = false;  // PE32+: 64-bit import slots, code that the decoder does not read
  uint32_t time_stamp = 0;
  uint32_t size_of_image = 0;
  uint32_t entry_point = 0;
  pe::ImageDataDirectory directories[pe::kNumberOfDirectoryEntries] = {};
  std::vector<pe::ImageSectionHeader> sections;
};

// The headers of a PE32 or PE32+ image: the two optional headers agree up to SizeOfImage;
// PE32+ moves the directories 16 bytes on. nullopt when they cannot be read.
std::optional<MappedHeaders> ReadHeaders(pe::ImageReader& r);

}  // namespace tarnwick::analysis
