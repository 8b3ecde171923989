// The shapes of the jumps and calls that hooks write over code, and where they lead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pe/target_memory.h"

namespace tarnwick::analysis {

// The destination of a jump or call written at `at` in `bytes` (whose first byte is at
// address `base`), for the forms hooks use: E9/E8 rel32, FF 25 [m32], 68 imm32 C3,
// B8 imm32 FF E0; in 64-bit code (`wide`) FF 25 reads an 8-byte pointer after itself and
// 48 B8 imm64 FF E0 jumps through RAX. `length` receives the form's length. A destination
// above 4 GiB is none.
std::optional<uint32_t> HookDestination(const pe::TargetMemory& target,
                                        std::span<const uint8_t> bytes, uint32_t base, size_t at,
                                        bool wide, size_t& length);

}  // namespace tarnwick::analysis
