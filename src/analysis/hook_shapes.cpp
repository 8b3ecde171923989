/*
 * Decodes the jump and call forms that hooks write, trying them in a fixed order; the first form
 * whose bytes match at `at` decides the result. Only the FF 25 form reads the target, to fetch the
 * pointer it jumps through.
 */
#include "analysis/hook_shapes.h"

#include <array>

namespace tarnwick::analysis {

std::optional<uint32_t> HookDestination(const pe::TargetMemory& target,
                                        std::span<const uint8_t> bytes, uint32_t base, size_t at,
                                        bool wide, size_t& length) {
  auto dword = [&](size_t i) {
    return uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8 | uint32_t{bytes[i + 2]} << 16 |
           uint32_t{bytes[i + 3]} << 24;
  };
  const size_t left = bytes.size() - at;
  if (left >= 5 && (bytes[at] == 0xE9 || bytes[at] == 0xE8)) {
    length = 5;
    // The displacement counts from the instruction's end and the sum wraps in 32 bits. For
    // example, an E9 at base+at = 0x1010 with displacement 0x20 leads to 0x1035.
    return base + static_cast<uint32_t>(at) + 5 + dword(at + 1);
  }
  if (left >= 6 && bytes[at] == 0xFF && bytes[at + 1] == 0x25) {
    length = 6;
    // In 64-bit code the operand is an offset from the end of these 6 bytes; in 32-bit code it is
    // the pointer's own address.
    const uint32_t pointer =
        wide ? base + static_cast<uint32_t>(at) + 6 + dword(at + 2) : dword(at + 2);
    std::array<uint8_t, 8> v{};
    if (!target.ReadMemory(pointer, std::span<uint8_t>(v.data(), wide ? 8 : 4))) {
      return std::nullopt;
    }
    // In 32-bit code only four bytes were read into the zeroed array, so this test passes.
    if (v[4] | v[5] | v[6] | v[7]) return std::nullopt;
    return uint32_t{v[0]} | uint32_t{v[1]} << 8 | uint32_t{v[2]} << 16 | uint32_t{v[3]} << 24;
  }
  if (wide && left >= 12 && bytes[at] == 0x48 && bytes[at + 1] == 0xB8 && bytes[at + 10] == 0xFF &&
      bytes[at + 11] == 0xE0) {
    length = 12;
    // Any bit set in the high half of imm64 puts the destination above 4 GiB.
    if (dword(at + 6) != 0) return std::nullopt;
    return dword(at + 2);
  }
  if (left >= 6 && bytes[at] == 0x68 && bytes[at + 5] == 0xC3) {
    length = 6;
    return dword(at + 1);
  }
  if (left >= 7 && bytes[at] == 0xB8 && bytes[at + 5] == 0xFF && bytes[at + 6] == 0xE0) {
    length = 7;
    return dword(at + 1);
  }
  return std::nullopt;
}

}  // namespace tarnwick::analysis
