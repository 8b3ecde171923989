// References to an address: every instruction of a module that branches to it, calls it, or
// names it in a memory operand or an immediate, and the instructions that reach it the way
// the listing's cross-references follow them (through a jump thunk, through the pointer in a
// slot).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/module_scan.h"
#include "disasm/dis_asm.h"
#include "pe/label_table.h"
#include "pe/target_memory.h"
#include "process/module_registry.h"

namespace tarnwick::analysis {

enum class ReferenceKind : uint8_t {
  kCall,       // CALL to it, or through the slot at it
  kJump,       // JMP or a conditional branch to it, or JMP through the slot at it
  kRead,       // a memory operand at it that the instruction reads
  kWrite,      // a memory operand at it that the instruction writes
  kAddress,    // LEA of it: its address taken, no memory touched
  kImmediate,  // an immediate equal to it
};

// "call", "jump", "read", "write", "address", "immediate".
std::string_view ReferenceKindText(ReferenceKind kind);

// One address that an instruction names.
struct OperandReference {
  uint32_t value = 0;
  ReferenceKind kind = ReferenceKind::kImmediate;
};

// The addresses the instruction with `results` and `text` (its text without address and byte
// column) names, each once per operand: a direct branch's target, the displacement of each
// memory operand (with or without registers) and each immediate. Appends to `out`.
void OperandReferences(const disasm::DecodeResults& results, std::string_view text,
                       std::vector<OperandReference>& out);

struct Reference {
  uint32_t source = 0;  // the instruction's address
  ReferenceKind kind = ReferenceKind::kImmediate;
  // 0 when the instruction names the address itself; else the thunk it calls or the slot
  // whose pointer leads to the address (as the listing's cross-references follow them).
  uint32_t via = 0;
  std::string text;  // the instruction text
};

// At most this many references are kept; beyond it the scan says it was cut short.
inline constexpr size_t kMaxReferences = 1'000'000;

struct ReferenceScan {
  std::vector<Reference> references;  // in address order
  uint64_t instructions = 0;
  bool truncated = false;
};

// The references to `target` in the code sections of `module` of the target whose memory,
// modules and labels are given.
ReferenceScan FindReferences(const pe::TargetMemory& memory, const process::ModuleRegistry& modules,
                             const pe::LabelTable& labels, const ModuleSpan& module,
                             uint32_t target, size_t limit = kMaxReferences);

}  // namespace tarnwick::analysis
