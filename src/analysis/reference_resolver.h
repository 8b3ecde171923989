// Reference resolution: whether an instruction reaches a function that a loaded module
// exports, directly (CALL A), through a pointer in memory such as an import slot
// (CALL DWORD PTR [S], MOV ESI,DWORD PTR [S]) or through a jump thunk (CALL T where T is
// JMP DWORD PTR [S]). The answer is the text of a "* Reference To: " line:
// "kernel32.GetProcAddress", or "Redirect to kernel32.GetProcAddress" through a thunk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "analysis/module_lookup.h"
#include "disasm/dis_asm.h"
#include "pe/target_memory.h"
#include "symbols/symbol_table.h"

namespace tarnwick::analysis {

inline constexpr std::string_view kRedirectPrefix = "Redirect to ";
// Bytes read at a direct target to decode a possible thunk.
inline constexpr uint32_t kThunkWindow = 16;

class ReferenceResolver {
 public:
  // `modules` and `memory` must outlive the resolver and stay unchanged while it is used.
  ReferenceResolver(const ModuleLookup& modules, const pe::TargetMemory& memory)
      : modules_(modules), memory_(memory) {}

  // The reference text for the instruction whose decoder results are given, or empty text.
  // Kinds 1 and 2 (direct jump, call) look at the target's label, else at a thunk there;
  // kinds 3, 4 and 5 at the pointer stored at the memory operand; other kinds give nothing.
  std::string ResolveReference(const disasm::DecodeResults& results);
  // The same, appending to `out`; returns whether a reference was found.
  bool ResolveReference(const disasm::DecodeResults& results, std::string& out);

  // The 32-bit value stored at `address`, 0 when it cannot be read.
  uint32_t ReadPointer(uint32_t address) const;
  // Whether the instruction at `address` is a jump through memory (a thunk); if so, `slot`
  // receives the address of its memory operand (0 for one without a direct address). A
  // failed read decodes as zeros, which form no jump. Each address is decoded once.
  bool ThunkSlot(uint32_t address, uint32_t& slot);
  // Names by the modules' symbols direct jump and call targets that have no label and are no
  // thunk, and pointers without a label (nullptr: none); the table must outlive the resolver.
  void SetSymbols(const symbols::SymbolTable* table) { symbols_ = table; }
  // The readable name of the symbol at `address` in module `m`; empty when none.
  std::string_view SymbolAt(const ModuleEntry& m, uint32_t address) const;

 private:
  // The pointer step: the label at the pointer stored at `slot`.
  bool PointerStep(uint32_t slot, std::string_view prefix, std::string& out) const;
  static void AppendName(const ModuleEntry& m, std::string_view label, std::string_view prefix,
                         std::string& out);

  const ModuleLookup& modules_;
  const pe::TargetMemory& memory_;
  std::string thunk_text_;
  // Direct targets without a label already looked at: target -> whether a thunk, its slot.
  std::unordered_map<uint32_t, uint64_t> thunks_;
  const symbols::SymbolTable* symbols_ = nullptr;
  // The last module whose names were looked up, and those names.
  mutable const ModuleEntry* names_of_ = nullptr;
  mutable const symbols::ModuleNames* names_ = nullptr;
};

}  // namespace tarnwick::analysis
