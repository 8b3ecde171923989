// The whole address space of a process, not only its modules: every region with its state,
// type and protections, the module or file it belongs to, and what else is known of it
// (the sections of an image, a thread's stack and TEB, the PEB, the process heap), and the
// process's threads with what the system tells of them without stopping them. Read through
// the platform interface, so the same code serves live processes, programs loaded from their
// files, dumps and tests. Only reads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pe/pe_file.h"
#include "pe/target_memory.h"
#include "process/module_registry.h"
#include "process/platform.h"

namespace tarnwick::process {

// The map covers the 32-bit address space a target is read in; regions above it (a 64-bit
// process's) are left out.
inline constexpr uint64_t kMapEnd = uint64_t{1} << 32;
// A map that claims more regions than this is cut short there.
inline constexpr size_t kMaxMapRegions = size_t{1} << 18;
// Threads taken from one snapshot, at most.
inline constexpr size_t kMaxThreads = size_t{1} << 16;

struct ThreadRecord {
  uint32_t id = 0;
  bool queried = false;  // whether the system answered for it at all
  ThreadQuery query;     // zeros where unknown
  // The region that holds the start address, as the system describes it (at any address,
  // above 4 GiB too); start_region_known false when it could not be asked.
  bool start_region_known = false;
  MemoryBasicInformation start_region;
};

struct MapRegion {
  uint32_t base = 0;
  uint64_t size = 0;  // up to 4 GiB: a free region can reach the end of the space
  uint32_t allocation_base = 0;
  uint32_t allocation_protect = 0;  // the protection the allocation was made with
  uint32_t state = 0;               // kMemCommit, kMemReserve, kMemFree
  uint32_t type = 0;                // kMemImage, kMemMapped, kMemPrivate; 0 when free
  uint32_t protect = 0;
  std::string module;  // the name of the module whose image holds it; empty for none
  std::string mapped;  // the file mapped there, as the system names it; empty for none
  // What is known of it, "; " between facts: "headers", section names (".text, .rdata"),
  // "stack of thread 1234", "TEB of thread 1234", "PEB", "process heap".
  std::string what;

  uint64_t end() const { return uint64_t{base} + size; }
  bool committed() const { return state == kMemCommit; }
};

struct MemoryMap {
  bool available = false;          // false when the target gives no map (then regions is empty)
  bool cut_short = false;          // kMaxMapRegions reached
  std::vector<MapRegion> regions;  // in address order, covering [0, kMapEnd) when complete
  std::vector<ThreadRecord> threads;
  ProcessQuery process;  // zeros where unknown
};

// The threads of process `process_id` in the snapshot's order, each asked about through the
// open `process`. Empty when the platform can give no thread snapshot.
std::vector<ThreadRecord> ReadThreads(Platform& platform, PlatformHandle process,
                                      uint32_t process_id);

// The map of the open `process` (`process_id`), its regions told apart by the modules of
// `modules`, whose section tables are read from `target`.
MemoryMap ReadMemoryMap(Platform& platform, PlatformHandle process, uint32_t process_id,
                        const ModuleRegistry& modules, const pe::TargetMemory& target);

// The region of `map` that holds `address`, or nullptr.
const MapRegion* RegionAt(const MemoryMap& map, uint32_t address);

// The protection the loader gives a section with these characteristics (IMAGE_SCN_MEM_*):
// writable sections copy on write.
uint32_t SectionProtection(uint32_t characteristics);

// The regions of an image of `size` bytes at `base` right after the loader mapped it, from
// its section table (`layout`; nullptr when its headers cannot be read: one read-only
// region): the headers read-only, each section with SectionProtection, pages of one
// protection in a row as one region, as a map of the system shows them.
std::vector<MemoryBasicInformation> ImageRegions(uint32_t base, uint32_t size,
                                                 const pe::PeFileLayout* layout);

// "commit", "reserve", "free".
std::string_view StateText(uint32_t state);
// "image", "mapped", "private"; empty for none.
std::string_view TypeText(uint32_t type);
// A protection in short: "R", "RW", "WC" (copy on write), "X", "RX", "RWX", "WCX", "NA" (no
// access), with "+G" (guard), "+NC" (no cache), "+WCB" (write combine) after it; empty for 0.
std::string ProtectionText(uint32_t protect);
// Whether a protection lets code run, lets the page be written, lets it be read.
bool IsExecutable(uint32_t protect);
bool IsWritable(uint32_t protect);
bool IsReadable(uint32_t protect);

}  // namespace tarnwick::process
