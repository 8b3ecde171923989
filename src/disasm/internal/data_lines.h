// Data lines: bytes the decoder shows as data instead of an instruction (runs of zero
// bytes, runs of equal undecodable bytes, single undecodable bytes).
#pragma once

#include <cstdint>
#include <span>

#include "disasm/internal/frame.h"

namespace tarnwick::disasm {

inline constexpr int kMaxRun = 16;  // a run line covers at most 16 bytes
inline constexpr int kMinRun = 3;   // two equal bytes are no run

// Number of bytes equal to Data[p] from p on, at most kMaxRun, stopping at the end.
int RunLength(std::span<const uint8_t> data, int32_t p);

// "BYTE v DUP(n)" (decimal v and n).
void WriteRunText(Text& t, uint8_t v, int n);
// "BYTE " + two hex digits.
void WriteByteText(Text& t, uint8_t b);

}  // namespace tarnwick::disasm
