// What a listing shows of the changes made to its modules since they were loaded: above an
// instruction whose bytes differ from the module's file, "* Changed since load: " and the
// instructions the file has there; and a reference through an import slot that points
// elsewhere than the loader bound it names the import as bound and where the slot points now.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/module_changes.h"
#include "disasm/dis_asm.h"
#include "pe/target_memory.h"
#include "process/module_registry.h"

namespace tarnwick::analysis {
class ModuleLookup;
class ReferenceResolver;
}  // namespace tarnwick::analysis

namespace tarnwick::listing {

inline constexpr std::string_view kChangedPrefix = "* Changed since load: ";
// Between the import as the loader bound it and where its slot points now.
inline constexpr std::string_view kHookedSlotInfix = ", hooked: now ";

class ChangeMarks {
 public:
  ChangeMarks() = default;
  // The changes of the listed modules, in address order.
  explicit ChangeMarks(std::vector<analysis::ModuleChange> changes);

  bool empty() const { return changes_.empty() && slots_.empty(); }

  // The mark line for the instruction at `address` whose present bytes are `current` (the
  // instruction first; bytes after it, as far as the listing holds them, help decode the
  // file's side): kChangedPrefix and the file's instructions over the instruction's bytes,
  // "; " between them. False when none of its bytes changed.
  bool AppendMark(uint32_t address, std::span<const uint8_t> current, size_t length,
                  std::string& line) const;

  // The reference line's text (after "* Reference To: ") for an instruction that reads a
  // changed import slot, directly (CALL/JMP/MOV through [slot]) or through a jump thunk:
  // the import as bound ("kernel32.GetFileSize", "Redirect to kernel32.GetFileSize"),
  // kHookedSlotInfix, and where the slot points now ("outside any module",
  // "user32.dll!MessageBoxW"). False when the instruction reads no changed slot.
  bool AppendHookedReference(const disasm::DecodeResults& results,
                             analysis::ReferenceResolver& resolver,
                             const analysis::ModuleLookup& modules, std::string& text) const;

 private:
  const analysis::ModuleChange* SlotAt(uint32_t address) const;

  std::vector<analysis::ModuleChange> changes_;  // code and data ranges, in address order
  std::vector<analysis::ModuleChange> slots_;    // changed import slots, in address order
  // Working space of AppendMark.
  mutable std::vector<uint8_t> old_;
  mutable std::string text_;
};

// Compares the modules of `modules` that [from, to) overlaps with their files, for the
// marks of a listing of that range. Modules whose file differs give no marks.
ChangeMarks CompareListedModules(const pe::TargetMemory& target,
                                 std::span<const process::ModuleRecord> modules, uint32_t from,
                                 uint32_t to);

}  // namespace tarnwick::listing
