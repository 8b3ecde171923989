// Byte patterns over a module's memory: hexadecimal byte pairs with "??" for a byte that may
// be anything ("8B ?? 24 ?? E8"), searched over the module's whole image a chunk at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/module_scan.h"
#include "pe/target_memory.h"

namespace tarnwick::analysis {

struct BytePattern {
  std::vector<uint8_t> bytes;
  std::vector<bool> any;  // true where the pattern has "??"
};

// Reads a pattern: pairs of hex digits or "??", spaces between pairs optional, at most
// kMaxPatternBytes bytes. nullopt with the reason in `error` for an odd count of digits, a
// character that is no hex digit, a lone "?", a pattern of wildcards only or an empty one.
inline constexpr size_t kMaxPatternBytes = 4096;
std::optional<BytePattern> ParseBytePattern(std::string_view text, std::string& error);

// At most this many hits are kept; beyond it the search says it was cut short.
inline constexpr size_t kMaxByteHits = 1'000'000;

struct ByteSearch {
  std::vector<uint32_t> hits;  // addresses, ascending
  bool truncated = false;
};

// The addresses in [base, base + size) of `module` where `pattern` matches (overlapping
// matches included).
ByteSearch SearchBytes(const pe::TargetMemory& memory, const ModuleSpan& module,
                       const BytePattern& pattern, size_t limit = kMaxByteHits);

}  // namespace tarnwick::analysis
