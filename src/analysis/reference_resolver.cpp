/*
 * Turns an instruction's decoded reference into "module.name" text. A direct jump or call is named
 * by the label at its target; failing that, by a thunk there, whose slot is read with PointerStep;
 * failing that, by the module's symbols. Indirect calls, indirect jumps and loads read the pointer
 * stored at the operand's address. Thunk decodes are cached per address, and SymbolAt keeps the
 * names of the last module it looked up.
 */
#include "analysis/reference_resolver.h"

#include <array>

namespace tarnwick::analysis {
namespace {

// Marks an address that decoded as no indirect jump; it lies above any 32-bit slot, so it never
// matches one.
constexpr uint64_t kNoThunk = ~uint64_t{0};

}  // namespace

uint32_t ReferenceResolver::ReadPointer(uint32_t address) const {
  std::array<uint8_t, 4> b{};
  // A read that would run past the top of 32-bit space, or that fails, gives 0. The bytes are read
  // little-endian.
  if (uint64_t{address} + 4 > (uint64_t{1} << 32) || !memory_.ReadMemory(address, b)) return 0;
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

bool ReferenceResolver::ThunkSlot(uint32_t address, uint32_t& slot) {
  // A thunk's target is the same for every instruction that reaches it: decode it once.
  auto [it, added] = thunks_.try_emplace(address, kNoThunk);
  if (added) {
    std::array<uint8_t, kThunkWindow> bytes{};
    if (uint64_t{address} + kThunkWindow <= (uint64_t{1} << 32)) {
      // All or nothing: a failed read leaves zeros, which decode as no jump.
      if (!memory_.ReadMemory(address, bytes)) bytes.fill(0);
    }
    const disasm::DecodeResults r =
        disasm::Decode(bytes, address, address, {}, thunk_text_).results;
    // Only an indirect jump makes a thunk, and its RefAddress is the slot.
    if (r.FlowKind == disasm::kFlowJumpIndirect) it->second = r.RefAddress;
  }
  if (it->second == kNoThunk) return false;
  slot = static_cast<uint32_t>(it->second);
  return true;
}

void ReferenceResolver::AppendName(const ModuleEntry& m, std::string_view label,
                                   std::string_view prefix, std::string& out) {
  // For example, prefix "Redirect to ", base name "kernel32" and label "GetProcAddress" give
  // "Redirect to kernel32.GetProcAddress".
  out.append(prefix);
  out.append(m.base_name);
  out.push_back('.');
  out.append(label);
}

bool ReferenceResolver::PointerStep(uint32_t slot, std::string_view prefix,
                                    std::string& out) const {
  const uint32_t p = ReadPointer(slot);
  // 0 means the slot is null or could not be read.
  if (p == 0) return false;
  const ModuleEntry* m = modules_.At(p);
  if (m == nullptr) return false;
  if (const std::string* label = ModuleLookup::LabelAt(*m, p)) {
    AppendName(*m, *label, prefix, out);
    return true;
  }
  // A pointer to one of the module's own functions (a callback, a method table entry).
  if (const std::string_view name = SymbolAt(*m, p); !name.empty()) {
    AppendName(*m, name, prefix, out);
    return true;
  }
  return false;
}

bool ReferenceResolver::ResolveReference(const disasm::DecodeResults& results, std::string& out) {
  const uint32_t ref = results.RefAddress;
  switch (results.FlowKind) {
    case disasm::kFlowJump:
    case disasm::kFlowCall: {
      const ModuleEntry* m = modules_.At(ref);
      if (m == nullptr) return false;
      if (const std::string* label = ModuleLookup::LabelAt(*m, ref)) {
        AppendName(*m, *label, {}, out);
        return true;
      }
      uint32_t slot = 0;
      // For a thunk, the answer depends on its slot alone: when the pointer there has no name,
      // symbols at the thunk are not tried.
      if (ThunkSlot(ref, slot)) return PointerStep(slot, kRedirectPrefix, out);
      if (const std::string_view name = SymbolAt(*m, ref); !name.empty()) {
        AppendName(*m, name, {}, out);
        return true;
      }
      return false;
    }
    case disasm::kFlowCallIndirect:
    case disasm::kFlowJumpIndirect:
    case disasm::kFlowMovLoad:
      return PointerStep(ref, {}, out);
    default:
      return false;
  }
}

std::string_view ReferenceResolver::SymbolAt(const ModuleEntry& m, uint32_t address) const {
  if (symbols_ == nullptr) return {};
  // A null result from Find is cached as well, so a module without symbols is looked up only once
  // in a row.
  if (names_of_ != &m) {
    names_of_ = &m;
    names_ = symbols_->Find(m.name);
  }
  return names_ ? names_->At(address - m.base) : std::string_view();
}

std::string ReferenceResolver::ResolveReference(const disasm::DecodeResults& results) {
  std::string out;
  // The found flag is dropped: empty text means no reference.
  ResolveReference(results, out);
  return out;
}

}  // namespace tarnwick::analysis
