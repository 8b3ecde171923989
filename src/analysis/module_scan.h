// A loaded module as the module-wide searches see it (references, byte patterns, strings):
// its range, its sections as its headers in the target give them, and walks over them that
// read the target a bounded chunk at a time, so that a search needs the same memory for a
// module of 100 KiB and one of 100 MiB.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disasm/dis_asm.h"
#include "pe/target_memory.h"
#include "process/module_registry.h"

namespace tarnwick::analysis {

// Bytes read from the target at a time.
inline constexpr uint32_t kScanChunk = uint32_t{1} << 20;

struct ModuleSection {
  std::string name;
  uint32_t start = 0;  // address in the target
  uint32_t size = 0;   // VirtualSize (SizeOfRawData when it is 0), cut at the image's end
  bool code = false;   // holds code or is executable
};

struct ModuleSpan {
  std::string name;  // the file name, as the module list has it
  uint32_t base = 0;
  uint32_t size = 0;
  std::vector<ModuleSection> sections;  // table order
};

// The loaded module that `name` names: its file name or the file name without its
// extension, compared without case; nullptr when none does.
const process::ModuleRecord* FindModuleByName(const process::ModuleRegistry& modules,
                                              std::string_view name);

// The loaded module `name` names (see FindModuleByName) with its sections; nullopt with the
// reason in `error` when no module has that name or its headers cannot be read.
std::optional<ModuleSpan> OpenModule(const process::ModuleRegistry& modules,
                                     const pe::TargetMemory& memory, std::string_view name,
                                     std::string& error);

// Reads [start, start + size) in chunks of at most kScanChunk bytes, each followed by up to
// `overlap` bytes of what comes next (so that a match or an instruction may run across the
// chunk's end), and calls `chunk(address, bytes, own)` with the first `own` bytes its own.
// A chunk that cannot be read whole is read a page at a time, unreadable pages skipped.
// Stops when `chunk` returns false; returns false then.
bool ForEachChunk(const pe::TargetMemory& memory, uint32_t start, uint32_t size, uint32_t overlap,
                  const std::function<bool(uint32_t, std::span<const uint8_t>, size_t)>& chunk);

// One decoded instruction of a linear walk.
struct WalkedInstruction {
  uint32_t address = 0;
  uint8_t length = 0;
  const disasm::DecodeResults* results = nullptr;
  std::string_view text;  // the instruction text, without address and byte column
};

// Decodes the code sections of `module` linearly from each one's start, as the listing walks
// its range, and calls `visit` for each instruction; stops when it returns false. Returns the
// number of instructions decoded.
uint64_t WalkModuleCode(const pe::TargetMemory& memory, const ModuleSpan& module,
                        const std::function<bool(const WalkedInstruction&)>& visit);

}  // namespace tarnwick::analysis
