// What changed in a process since its modules were loaded. Each module's file is mapped
// again, alone, at the module's own base as the loaded-image loader lays it out (relocations
// for that base), its import slots bound against the exports of the process's own modules
// as the loader would bind them, and every byte of its sections compared with the target's
// memory a page at a time. Differences come out as ranges with a kind: patched code, an
// inline hook with its destination, an import slot that points elsewhere, a changed export,
// patched read-only data, and (only when asked) changed writable data. Pages the target
// cannot read are passed over; bytes the loader writes (relocations, bound slots) and the
// security cookie do not count. Only reads: nothing is written to the target.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pe/target_memory.h"
#include "process/module_registry.h"

namespace tarnwick::analysis {

enum class ChangeKind : uint8_t {
  kPatchedCode,  // bytes of an executable section differ
  kInlineHook,   // a jump or call written at or near a function start
  kImportSlot,   // an import slot that points elsewhere than the loader bound it
  kExport,       // an entry of the export table was changed
  kPatchedData,  // bytes of a read-only data section differ
  kChangedData,  // bytes of a writable section differ (reported only when asked)
  kFileDiffers,  // the module's file is missing, unreadable or not the loaded one
  kHeader,       // a field of the module's headers differs (the fields the loader writes aside)
  // What no module accounts for (the whole address space):
  kExecutableMemory,  // committed executable memory that is not part of an image mapping
  kPeImage,           // a PE image in memory that is not an image mapping: mapped by hand
  kImageMapping,      // an image mapping that the module list does not hold
  kThreadStart,       // a thread whose start address lies outside every image
  kProtection,        // image pages executable or writable where their section is not
};

// "patched code", "inline hook", "import slot", "export", "patched data", "changed data",
// "file differs", "header", "executable memory", "PE image", "image mapping", "thread start",
// "protection".
std::string_view ChangeKindText(ChangeKind kind);

// The bytes of a change kept for showing, at most.
inline constexpr size_t kMaxChangeBytes = 64;

struct ModuleChange {
  ChangeKind kind = ChangeKind::kPatchedCode;
  uint32_t address = 0;  // the first byte that differs (the module's base for kFileDiffers)
  uint32_t size = 0;     // bytes from the first to the last that differs
  std::string module;    // the module's name
  uint32_t offset = 0;   // address - the module's base
  // The function, slot or export concerned: "kernel32.dll!CreateFileW" for an import slot,
  // the export's or function's name for an export or a hook, "name+offset" for patched
  // code after a known function start; empty when none is known.
  std::string name;
  std::vector<uint8_t> old_bytes;  // the file's bytes as loaded, at most kMaxChangeBytes
  std::vector<uint8_t> new_bytes;  // the target's bytes, at most kMaxChangeBytes
  // Code: the instructions of each side ("; " between them). An import slot or an export:
  // where the loader's value and the present one point ("kernel32.dll!CreateFileW",
  // "user32.dll+1a2b", "outside any module"). An inline hook: its new instructions, and its
  // destination in `destination`. kFileDiffers: why, in old_text.
  std::string old_text;
  std::string new_text;
  std::string destination;  // an inline hook's destination, as for a slot's target
};

struct CompareOptions {
  bool all = false;  // report changed bytes of writable sections too
  // Folders to take module files from (by the module's name, in order) instead of the
  // paths the process reports.
  std::vector<std::string> file_dirs;
};

struct CompareStats {
  uint32_t modules = 0;           // modules compared byte by byte
  uint32_t files_differ = 0;      // modules not compared: their file is not the loaded one
  uint64_t bytes_compared = 0;    // section bytes compared
  uint64_t pages_unreadable = 0;  // target pages passed over
};

// Compares module `index` of `modules` (the process's modules, all of them: their exports
// bind the import slots and name the destinations) with its file, appending its changes to
// `out` in address order.
void CompareModule(const pe::TargetMemory& target, std::span<const process::ModuleRecord> modules,
                   size_t index, const CompareOptions& options, std::vector<ModuleChange>& out,
                   CompareStats& stats);

// Every module of the process, in order.
std::vector<ModuleChange> CompareProcess(const pe::TargetMemory& target,
                                         std::span<const process::ModuleRecord> modules,
                                         const CompareOptions& options, CompareStats& stats);

}  // namespace tarnwick::analysis
