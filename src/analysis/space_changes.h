// What no module accounts for: the findings over a process's whole address space that the
// comparison of its modules with their files cannot make. Committed executable memory outside
// every image (one finding per allocation), a PE image in such memory (mapped by hand, not by
// the loader), image mappings that the module list does not hold, threads that start outside
// every image, and image pages whose protection allows execution or writing where their
// section's flags do not. Each finding says what is sure and what is a guess. Only reads.
#pragma once

#include <span>
#include <vector>

#include "analysis/module_changes.h"
#include "pe/target_memory.h"
#include "process/memory_map.h"
#include "process/module_registry.h"

namespace tarnwick::analysis {

// The instructions shown for code outside the modules, at most.
inline constexpr int kSpaceInstructions = 6;
// The bytes shown for such code.
inline constexpr uint32_t kSpaceBytes = 16;

struct SpaceOptions {
  // Whether the process runs 32-bit code, whose instructions are shown; a 64-bit process's
  // are not (the decoder reads 32-bit code).
  bool code32 = true;
};

// The findings of `map` (with its threads) against the process's `modules`, in address
// order, bytes read from `target`.
std::vector<ModuleChange> CompareAddressSpace(const process::MemoryMap& map,
                                              const pe::TargetMemory& target,
                                              std::span<const process::ModuleRecord> modules,
                                              const SpaceOptions& options);

}  // namespace tarnwick::analysis
