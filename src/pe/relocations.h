// Base relocations as the loader applies them: blocks of 16-bit entries (the type in the top
// 4 bits, the offset in the block's page below) within the relocation directory, each
// fixing a place inside the image by the difference between its base and its preferred one.
#pragma once

#include <cstdint>
#include <cstring>

namespace tarnwick::pe {

inline constexpr int kRelocationHigh = 1;     // the high 16 bits of a 32-bit address
inline constexpr int kRelocationLow = 2;      // the low 16 bits
inline constexpr int kRelocationHighLow = 3;  // a 32-bit address
inline constexpr int kRelocationDir64 = 10;   // a 64-bit address, in a PE32+ image

// Bytes a relocation of `type` changes; 0 for the types that change nothing.
inline uint32_t RelocationWidth(int type) {
  switch (type) {
    case kRelocationHigh:
    case kRelocationLow:
      return 2;
    case kRelocationHighLow:
      return 4;
    case kRelocationDir64:
      return 8;
    default:
      return 0;
  }
}

// Applies a relocation of `type` by `delta` to the RelocationWidth(type) bytes at `at`.
inline void ApplyRelocation(int type, uint64_t delta, uint8_t* at) {
  const uint32_t d = static_cast<uint32_t>(delta);
  if (type == kRelocationHighLow) {
    uint32_t v = 0;
    std::memcpy(&v, at, 4);
    v += d;
    std::memcpy(at, &v, 4);
  } else if (type == kRelocationDir64) {
    uint64_t v = 0;
    std::memcpy(&v, at, 8);
    v += delta;
    std::memcpy(at, &v, 8);
  } else if (type == kRelocationHigh || type == kRelocationLow) {
    uint16_t v = 0;
    std::memcpy(&v, at, 2);
    v = static_cast<uint16_t>(v + (type == kRelocationHigh ? d >> 16 : d & 0xFFFF));
    std::memcpy(at, &v, 2);
  }
}

// Walks the relocation table at RVA `dir` (`dir_size` bytes, cut at `image_size`), reading it
// through read32(rva, uint32_t&) and read16(rva, uint16_t&), and calls visit(rva, type) in
// table order for each entry that changes bytes inside the image (the loader checks 8 bytes
// for DIR64 and 4 for the others). Stops where a block cannot be read or is shorter than its
// header.
template <class Read32, class Read16, class Visit>
void ForEachRelocation(uint64_t dir, uint64_t dir_size, uint64_t image_size, Read32 read32,
                       Read16 read16, Visit visit) {
  const uint64_t end = dir + dir_size < image_size ? dir + dir_size : image_size;
  for (uint64_t at = dir; dir != 0 && at + 8 <= end;) {
    uint32_t page = 0;
    uint32_t block_size = 0;
    if (!read32(at, page) || !read32(at + 4, block_size) || block_size < 8) return;
    const uint64_t block_end = at + block_size < end ? at + block_size : end;
    for (uint64_t e = at + 8; e + 2 <= block_end; e += 2) {
      uint16_t entry = 0;
      if (!read16(e, entry)) return;
      const uint64_t rva = uint64_t{page} + (entry & 0xFFF);
      const int type = entry >> 12;
      if (type == 0 || rva + (type == kRelocationDir64 ? 8 : 4) > image_size) continue;
      if (RelocationWidth(type) != 0) visit(rva, type);
    }
    at += block_size;
  }
}

}  // namespace tarnwick::pe
