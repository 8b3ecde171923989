/*
 * Finds the instructions of one module that refer to a given address. OperandReferences reads one
 * decoded instruction's text and gives each hex number it names a kind, chosen from the decoder's
 * flow kind, the mnemonic and whether the number sits inside brackets. FindReferences walks the
 * module's code and passes to OperandReferences only the instructions that could name the target.
 * For the rest it asks CrossReferenceTarget whether the instruction reaches the target through a
 * thunk or slot, and records that address in via. Once the limit is reached it stops collecting
 * and sets truncated.
 */
#include "analysis/reference_scan.h"

#include <algorithm>
#include <array>

#include "analysis/cross_references.h"
#include "analysis/module_lookup.h"
#include "analysis/reference_resolver.h"
#include "base/hex_text.h"

namespace tarnwick::analysis {
namespace {

// These are the characters of one operand token; every other character, such as a bracket, comma,
// sign or space, separates tokens.
bool IsWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Prefixes the decoder writes before a mnemonic.
constexpr std::array<std::string_view, 6> kPrefixes = {"LOCK",  "REP",  "REPE",
                                                       "REPNE", "REPZ", "REPNZ"};

// Mnemonics whose only or first memory operand is read, not written.
bool ReadsFirstOperand(std::string_view m, size_t operands) {
  // IMUL counts as reading its memory operand only in its one-operand form.
  if (m == "CMP" || m == "TEST" || m == "PUSH" || m == "BT" || m == "MUL" || m == "DIV" ||
      m == "IDIV" || (m == "IMUL" && operands == 1) || m == "VERR" || m == "VERW" || m == "LGDT" ||
      m == "LIDT" || m == "LLDT" || m == "LMSW" || m == "LTR" || m == "PREFETCHNTA" ||
      m.starts_with("PREFETCH") || m == "CLFLUSH" || m == "UCOMISS" || m == "UCOMISD" ||
      m == "COMISS" || m == "COMISD") {
    return true;
  }
  // Any other mnemonic starting with F is taken as x87, so FLD reads and FSTP writes.
  if (m.starts_with("F")) {
    // x87: the stores write, everything else reads its memory operand.
    const bool store = m.starts_with("FST") || m.starts_with("FIST") || m.starts_with("FNST") ||
                       m == "FBSTP" || m == "FSAVE" || m == "FNSAVE";
    return !store;
  }
  // Unlisted mnemonics such as MOV or INC return false, and the caller then chooses write or read
  // from the operand count and its own list.
  return false;
}

}  // namespace

std::string_view ReferenceKindText(ReferenceKind kind) {
  switch (kind) {
    case ReferenceKind::kCall:
      return "call";
    case ReferenceKind::kJump:
      return "jump";
    case ReferenceKind::kRead:
      return "read";
    case ReferenceKind::kWrite:
      return "write";
    case ReferenceKind::kAddress:
      return "address";
    case ReferenceKind::kImmediate:
      return "immediate";
  }
  // Reached only for a value outside the enumerators, which is reported as an immediate.
  return "immediate";
}

void OperandReferences(const disasm::DecodeResults& results, std::string_view text,
                       std::vector<OperandReference>& out) {
  const disasm::FlowKinds flow = results.FlowKind;
  // A direct branch has its target in RefAddress, so its text is not parsed and exactly one
  // reference is added; conditional branches count as jumps.
  if (flow == disasm::kFlowJump || flow == disasm::kFlowCall || flow == disasm::kFlowBranch) {
    out.push_back({static_cast<uint32_t>(results.RefAddress),
                   flow == disasm::kFlowCall ? ReferenceKind::kCall : ReferenceKind::kJump});
    return;
  }
  // The mnemonic, after any prefixes; the operands follow it, separated by commas.
  size_t pos = 0;
  std::string_view mnemonic;
  // Skips prefix words one at a time: in "LOCK ADD ..." LOCK is skipped and ADD becomes the
  // mnemonic. A word with no space after it has no operands, so nothing is added.
  for (;;) {
    const size_t space = text.find(' ', pos);
    mnemonic = text.substr(pos, space == std::string_view::npos ? text.npos : space - pos);
    if (space == std::string_view::npos) return;  // no operands
    pos = space + 1;
    if (std::find(kPrefixes.begin(), kPrefixes.end(), mnemonic) == kPrefixes.end()) break;
  }
  const std::string_view operands = text.substr(pos);
  // There is one more operand than there are commas, so "EAX,[00401000]" gives 2.
  const size_t count = static_cast<size_t>(std::count(operands.begin(), operands.end(), ',')) + 1;
  size_t index = 0;
  bool in_memory = false;
  for (size_t i = 0; i < operands.size();) {
    const char c = operands[i];
    if (c == ',') {
      ++index;
      ++i;
      continue;
    }
    if (c == '[') in_memory = true;
    if (c == ']') in_memory = false;
    if (!IsWordChar(c)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < operands.size() && IsWordChar(operands[end])) ++end;
    const std::string_view word = operands.substr(i, end - i);
    const char before = i == 0 ? ' ' : operands[i - 1];
    i = end;
    // A negative displacement and a scale are no addresses.
    if (before == '-' || before == '*') continue;
    // Each accepted token is added once per occurrence, so a value named twice yields two entries.
    std::optional<uint32_t> value = base::ParseHex32(word);
    if (!value) continue;
    ReferenceKind kind = ReferenceKind::kImmediate;
    // Inside brackets, "MOV DWORD PTR [00401000],EAX" is index 0 of count 2 and MOV does not read,
    // so it is kWrite. "MOV EAX,[00401000]" has the bracket at index 1, so it is kRead.
    if (in_memory) {
      if (flow == disasm::kFlowCallIndirect) {
        kind = ReferenceKind::kCall;
      } else if (flow == disasm::kFlowJumpIndirect) {
        kind = ReferenceKind::kJump;
      } else if (mnemonic == "LEA") {
        kind = ReferenceKind::kAddress;
      } else if (index == 0 && !ReadsFirstOperand(mnemonic, count) &&
                 (count > 1 || mnemonic == "POP" || mnemonic == "INC" || mnemonic == "DEC" ||
                  mnemonic == "NOT" || mnemonic == "NEG" || mnemonic.starts_with("SET") ||
                  mnemonic.starts_with("F"))) {
        kind = ReferenceKind::kWrite;
      } else {
        kind = ReferenceKind::kRead;
      }
    }
    out.push_back({*value, kind});
  }
}

ReferenceScan FindReferences(const pe::TargetMemory& memory, const process::ModuleRegistry& modules,
                             const pe::LabelTable& labels, const ModuleSpan& module,
                             uint32_t target, size_t limit) {
  ReferenceScan scan;
  const ModuleLookup lookup(modules, labels);
  ReferenceResolver resolver(lookup, memory);
  std::vector<OperandReference> operands;
  // The decoder writes every address and immediate in upper-case hex: an instruction whose
  // text lacks the target's digits names it nowhere, and its operands need not be read.
  const std::string digits = base::HexText(target);
  scan.instructions = WalkModuleCode(memory, module, [&](const WalkedInstruction& ins) {
    operands.clear();
    const disasm::FlowKinds flow = ins.results->FlowKind;
    const bool branch =
        flow == disasm::kFlowJump || flow == disasm::kFlowCall || flow == disasm::kFlowBranch;
    // Direct branches are matched by their decoded target, and the others only when their text
    // holds the target's digits. An instruction that passes neither test leaves operands empty and
    // goes on to the cross-reference check.
    if (branch ? ins.results->RefAddress == target
               : ins.text.find(digits) != std::string_view::npos) {
      OperandReferences(*ins.results, ins.text, operands);
    }
    bool named = false;
    for (const OperandReference& o : operands) {
      if (o.value != target) continue;
      named = true;
      // The limit is checked before each push, so at most limit references are kept. With limit 0
      // the first match sets truncated and the callback returns false.
      if (scan.references.size() >= limit) {
        scan.truncated = true;
        return false;
      }
      scan.references.push_back({ins.address, o.kind, 0, std::string(ins.text)});
    }
    uint32_t reached = 0;
    // Only instructions that do not name the target directly are followed through a thunk or slot,
    // so no instruction is recorded both ways.
    if (!named && CrossReferenceTarget(*ins.results, resolver, lookup, reached) &&
        reached == target) {
      if (scan.references.size() >= limit) {
        scan.truncated = true;
        return false;
      }
      const disasm::FlowKinds flow = ins.results->FlowKind;
      // Both call forms give kCall, a MOV load through the slot gives kRead, and any other reached
      // form gives kJump.
      const ReferenceKind kind = flow == disasm::kFlowCall || flow == disasm::kFlowCallIndirect
                                     ? ReferenceKind::kCall
                                 : flow == disasm::kFlowMovLoad ? ReferenceKind::kRead
                                                                : ReferenceKind::kJump;
      scan.references.push_back({ins.address, kind, static_cast<uint32_t>(ins.results->RefAddress),
                                 std::string(ins.text)});
    }
    return true;
  });
  return scan;
}

}  // namespace tarnwick::analysis
