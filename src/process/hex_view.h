// The hex view of any range of a target: 16 bytes a line (address, the bytes in hex with a
// gap after the eighth, their text), lines at multiples of 16 with blanks outside the range.
// Bytes that cannot be read show as ?? (text blank), and so do pages the map says are not
// committed, not accessible or guard pages, without a read (some systems read those as
// zeros); the rest of the range is shown all the same. Shared by tarnwick-cli hex and the
// hex view window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pe/target_memory.h"
#include "process/memory_map.h"

namespace tarnwick::process {

inline constexpr uint32_t kHexLineBytes = 16;

// Appends the lines of [from, end) to `out`, handing `out` to `flush` whenever it holds 64 KiB
// or more (flush empties it; false stops the view: HexView then answers false). `map` may be
// one that is not available.
bool HexView(const pe::TargetMemory& target, const MemoryMap& map, uint32_t from, uint64_t end,
             std::string& out, const std::function<bool(std::string&)>& flush);

}  // namespace tarnwick::process
