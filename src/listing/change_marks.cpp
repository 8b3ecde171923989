/*
 * Turns a module's changes since load into listing annotations. The constructor keeps only
 * byte-range changes and import-slot changes, each sorted by address so that AppendMark and SlotAt
 * can binary-search them. AppendMark rebuilds the file's bytes under an instruction by laying the
 * kept old bytes over the present ones, then decodes them. AppendHookedReference names a changed
 * slot that an instruction reads, either directly or through a jump thunk. CompareListedModules
 * collects the changes of the modules a range overlaps. The mutable old_ and text_ buffers are
 * reused by every AppendMark call on the object.
 */
#include "listing/change_marks.h"

#include <algorithm>

#include "analysis/module_lookup.h"
#include "analysis/reference_resolver.h"
#include "base/hex_text.h"

namespace tarnwick::listing {
namespace {

// Bytes after an instruction that the file's side may need: the longest instruction.
constexpr size_t kMaxInstruction = 15;
// File instructions shown for one present instruction, at most.
constexpr int kMaxOldInstructions = 8;

// The kinds that carry a byte range to compare against the file; any kind other than these and
// kImportSlot is dropped by the constructor.
bool IsRange(analysis::ChangeKind kind) {
  return kind == analysis::ChangeKind::kPatchedCode || kind == analysis::ChangeKind::kInlineHook ||
         kind == analysis::ChangeKind::kPatchedData || kind == analysis::ChangeKind::kChangedData;
}

}  // namespace

ChangeMarks::ChangeMarks(std::vector<analysis::ModuleChange> changes) {
  for (analysis::ModuleChange& c : changes) {
    if (IsRange(c.kind)) {
      changes_.push_back(std::move(c));
    } else if (c.kind == analysis::ChangeKind::kImportSlot) {
      slots_.push_back(std::move(c));
    }
  }
  auto by_address = [](const analysis::ModuleChange& a, const analysis::ModuleChange& b) {
    return a.address < b.address;
  };
  // Both vectors must be in address order, because partition_point in AppendMark and SlotAt relies
  // on it.
  std::sort(changes_.begin(), changes_.end(), by_address);
  std::sort(slots_.begin(), slots_.end(), by_address);
}

bool ChangeMarks::AppendMark(uint32_t address, std::span<const uint8_t> current, size_t length,
                             std::string& line) const {
  // The caller must pass at least the instruction's own bytes in `current`.
  if (changes_.empty() || length == 0 || current.size() < length) return false;
  const uint64_t end = uint64_t{address} + length;
  // The first change that ends after the instruction's start.
  auto first = std::partition_point(
      changes_.begin(), changes_.end(),
      [&](const analysis::ModuleChange& c) { return uint64_t{c.address} + c.size <= address; });
  // For example, an instruction at 0x1000 of length 5 ends at 0x1005, so a first change starting
  // at 0x1005 does not touch it.
  if (first == changes_.end() || first->address >= end) return false;

  // The file's bytes: the present ones with every change's kept old bytes laid over them.
  const size_t n = std::min(current.size(), length + kMaxInstruction);
  old_.assign(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(n));
  const uint64_t window_end = uint64_t{address} + n;
  for (auto c = first; c != changes_.end() && c->address < window_end; ++c) {
    for (size_t i = 0; i < c->old_bytes.size(); ++i) {
      const uint64_t a = uint64_t{c->address} + i;
      // Only bytes inside the window are replaced: a change at 0xFFE with four old bytes, seen
      // from address 0x1000, writes old_bytes[2] and [3] into old_[0] and old_[1].
      if (a >= address && a < window_end) old_[static_cast<size_t>(a - address)] = c->old_bytes[i];
    }
  }
  line.append(kChangedPrefix);
  size_t at = 0;
  // Decodes file instructions until they cover the present instruction's length; the last one may
  // run past it into the extra window bytes.
  for (int k = 0; k < kMaxOldInstructions && at < length; ++k) {
    const disasm::Decoded d =
        disasm::Decode(old_, address, address + static_cast<uint32_t>(at), {}, text_);
    if (k != 0) line.append("; ");
    line.append(text_);
    at += d.length;
  }
  return true;
}

const analysis::ModuleChange* ChangeMarks::SlotAt(uint32_t address) const {
  auto it =
      std::partition_point(slots_.begin(), slots_.end(),
                           [&](const analysis::ModuleChange& c) { return c.address < address; });
  return it != slots_.end() && it->address == address ? &*it : nullptr;
}

bool ChangeMarks::AppendHookedReference(const disasm::DecodeResults& results,
                                        analysis::ReferenceResolver& resolver,
                                        const analysis::ModuleLookup& modules,
                                        std::string& text) const {
  if (slots_.empty()) return false;
  const uint32_t ref = results.RefAddress;
  uint32_t slot = 0;
  std::string_view prefix;
  switch (results.FlowKind) {
    case disasm::kFlowCallIndirect:
    case disasm::kFlowJumpIndirect:
    case disasm::kFlowMovLoad:
      slot = ref;
      break;
    case disasm::kFlowJump:
    case disasm::kFlowCall:
      // A direct call or jump counts only when its target is a thunk that reads a changed slot;
      // otherwise slot stays 0 and the function returns false below.
      if (!SlotAt(ref) && resolver.ThunkSlot(ref, slot)) prefix = analysis::kRedirectPrefix;
      break;
    default:
      return false;
  }
  const analysis::ModuleChange* c = slot != 0 ? SlotAt(slot) : nullptr;
  if (c == nullptr) return false;
  text.append(prefix);
  // The import as the loader bound it, named as the listing names it.
  uint32_t bound = 0;
  // The slot's old value is read little-endian: old bytes 78 56 34 12 give the bound address
  // 0x12345678.
  for (size_t i = 0; i < 4 && i < c->old_bytes.size(); ++i)
    bound |= uint32_t{c->old_bytes[i]} << 8 * i;
  const analysis::ModuleEntry* m = modules.At(bound);
  const std::string* label = m ? analysis::ModuleLookup::LabelAt(*m, bound) : nullptr;
  if (label != nullptr) {
    text.append(m->base_name);
    text.push_back('.');
    text.append(*label);
  } else {
    text.append(c->name);
  }
  text.append(kHookedSlotInfix);
  text.append(c->new_text);
  return true;
}

ChangeMarks CompareListedModules(const pe::TargetMemory& target,
                                 std::span<const process::ModuleRecord> modules, uint32_t from,
                                 uint32_t to) {
  std::vector<analysis::ModuleChange> changes;
  analysis::CompareStats stats;
  const analysis::CompareOptions options;
  for (size_t i = 0; i < modules.size(); ++i) {
    const process::ModuleRecord& m = modules[i];
    // Skips empty modules and any that miss [from, to): a module at base 0x400000 with size 0x1000
    // ends at 0x401000, so from = 0x401000 skips it.
    if (m.size == 0 || uint64_t{m.base} + m.size <= from || m.base >= to) continue;
    analysis::CompareModule(target, modules, i, options, changes, stats);
  }
  return ChangeMarks(std::move(changes));
}

}  // namespace tarnwick::listing
