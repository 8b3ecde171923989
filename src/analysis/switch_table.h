// The compiler's indirect jumps through a table of case addresses: JMP DWORD PTR
// [reg*4+table] after a bound check of the index (CMP reg,N then JA or JAE), and the two-level
// form whose index is first looked up in a byte table (MOVZX reg,BYTE PTR [reg+index]). The
// table's entries are bounded by the check and, in an image with base relocations, end where
// an entry is not relocated or points outside the code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "analysis/module_image.h"

namespace tarnwick::analysis {

struct SwitchTable {
  uint32_t jump = 0;           // RVA of the JMP through the table
  uint32_t table = 0;          // RVA of the first entry (4 bytes each)
  uint32_t entries = 0;        // the case addresses
  uint32_t index_table = 0;    // RVA of the byte index table of the two-level form, else 0
  uint32_t index_entries = 0;  // its bytes
};

// The most entries taken from one table.
inline constexpr uint32_t kMaxSwitchEntries = 4096;

// An instruction walked before the jump, in the straight run that leads to it.
struct RunInstruction {
  uint32_t rva = 0;
  uint8_t length = 0;
};

// The table of the jump at `jump` (its `length` bytes), given the instructions of the run
// before it (oldest first); nullopt when it is no jump through a table, or no bound of the
// table can be found.
std::optional<SwitchTable> FindSwitchTable(const ModuleImage& image, uint32_t jump, uint8_t length,
                                           std::span<const RunInstruction> run);

// The RVA of case `i` of `table` (its entry minus the image's base); false when the entry
// cannot be read.
bool CaseTarget(const ModuleImage& image, const SwitchTable& table, uint32_t i, uint32_t& rva);

}  // namespace tarnwick::analysis
