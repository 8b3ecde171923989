// Probable string data behind an instruction: when an instruction carries an address or a
// large immediate, a 260-byte window of the target read 4 bytes before that value is tested
// for two shapes of text, a length-prefixed string of 16-bit characters (an automation
// string, its byte length in the 4 bytes before the text) and a zero-terminated string of
// printable 8-bit characters. The text found is what a string line of the listing shows.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "disasm/dis_asm.h"
#include "pe/target_memory.h"

namespace tarnwick::listing {

// The window: the 4-byte length prefix, then 256 bytes of text candidate.
inline constexpr uint32_t kProbeWindowSize = 260;
inline constexpr uint32_t kProbePrefixSize = 4;
// Values up to this are small numbers and structure offsets, never probed.
inline constexpr uint32_t kProbeMinAddress = 0xFFFF;
// A 16-bit string shows at most this many bytes (128 characters); an 8-bit one at most
// kProbeWindowSize - kProbePrefixSize - 1 characters (the window's last byte ends it).
inline constexpr uint32_t kMaxWideBytes = 256;

// The value a string is looked for at: RefAddress, or ImmValue when RefAddress is 0.
uint32_t ProbeCandidate(const disasm::DecodeResults& results);

// Tests a window read at candidate - 4 and appends the text it holds, as UTF-8, to `out`
// (8-bit text read as Windows-1252).
// Returns whether a text was found (nothing is appended otherwise). A 16-bit string whose
// prefix announces more than the window holds shows the 128 characters that it holds.
bool ProbeWindow(std::span<const uint8_t, kProbeWindowSize> window, std::string& out);

// The string text for the instruction whose results are given, or empty text: nothing below
// 10000 hex is probed, and the whole window must be readable.
std::string ProbeString(const disasm::DecodeResults& results, const pe::TargetMemory& memory);

// The same, appending to `out` (whose capacity is reused); returns whether text was found.
bool ProbeString(const disasm::DecodeResults& results, const pe::TargetMemory& memory,
                 std::string& out);

}  // namespace tarnwick::listing
