// The recursive descent: decodes from each queued start straight on, queueing the targets of
// jumps and branches and the starts of called functions, until the path ends at a return, a
// jump, a call whose callee is not known to return, or bytes that are no instruction. Known
// bytes end a path too: an instruction never overlaps another or a table.
#include <algorithm>

#include "analysis/analyser.h"
#include "disasm/dis_asm.h"

namespace tarnwick::analysis {
namespace {

// The flags of the bytes from the first code section's start to the last one's end.
ByteFlags CodeSpan(const ModuleImage& image) {
  // first starts at the largest value and end at zero, so the first code section found lowers the
  // one and raises the other; sections that are not code are skipped.
  uint32_t first = UINT32_MAX;
  uint32_t end = 0;
  for (const ImageSection& s : image.sections()) {
    if (!s.code) continue;
    first = std::min(first, s.rva);
    end = std::max(end, s.rva + s.size);
  }
  // With no code section, first stays above end; a span where first is not below end is turned
  // into the empty span 0..0, so the map gets no code range.
  if (first >= end) first = end = 0;
  return ByteFlags(image.size(), first, end);
}

}  // namespace

// map_ and trial_ are built from the same code span. The RVAs of import slots whose function never
// returns are collected, and each relocated byte is marked with kRelocFlag before any decoding
// starts.
Analyser::Analyser(const ModuleImage& image, const AnalysisOptions& options, ModuleAnalysis& out)
    : image_(image), options_(options), out_(out), map_(CodeSpan(image)), trial_(CodeSpan(image)) {
  for (const ImportSlot& slot : image.imports()) {
    if (IsNoReturnImport(slot.function)) no_return_slots_.push_back(slot.rva);
  }
  // NoReturnSlot uses binary_search, which needs this sorted order.
  std::sort(no_return_slots_.begin(), no_return_slots_.end());
  for (const uint32_t r : image.relocations()) map_[r] |= kRelocFlag;
}

// A relocated byte is accepted only where its whole 4-byte field lies inside the instruction after
// its first byte. The scan starts 3 bytes earlier to catch a field that begins before rva.
// Example: rva 100, length 5 accepts a relocation at 101 (101+4 = 105); it rejects one at 102 (106
// > 105) and one at 98 (before 101).
bool Analyser::RelocationsFit(uint32_t rva, uint32_t length) const {
  const uint32_t from = rva >= 3 ? rva - 3 : 0;
  // Fast path: when no relocation lies near the instruction, there is nothing to check byte by
  // byte.
  if (!map_.AnyIn(from, rva + length, kRelocFlag)) return true;
  for (uint32_t i = from; i < rva + length && i < map_.size(); ++i) {
    if ((map_[i] & kRelocFlag) && (i < rva + 1 || i + 4 > rva + length)) return false;
  }
  return true;
}

// On success, code is the whole code section holding rva, not just the bytes from rva, and
// code_rva is that section's start.
bool Analyser::CodeAround(uint32_t rva, std::span<const uint8_t>& code, uint32_t& code_rva) const {
  const ImageSection* s = image_.SectionAt(rva);
  if (s == nullptr || !s->code) return false;
  code = image_.bytes().subspan(s->rva, s->size);
  code_rva = s->rva;
  return true;
}

// A start that is already a function returns true without being queued again. A byte inside
// decoded code or a table is refused, unless it is an instruction's first byte.
bool Analyser::AddFunction(uint32_t rva, FoundBy found_by) {
  if (rva >= map_.size() || !image_.InCode(rva)) return false;
  const uint8_t m = map_[rva];
  if (m & kFunctionFlag) return true;
  if ((m & (kCodeFlag | kDataFlag)) && !(m & kStartFlag)) return false;
  map_[rva] |= kFunctionFlag;
  starts_.push_back({rva, found_by});
  queue_.push_back(rva);
  return true;
}

bool Analyser::NoReturnSlot(uint32_t slot_rva) const {
  return std::binary_search(no_return_slots_.begin(), no_return_slots_.end(), slot_rva);
}

// A call to a thunk (JMP DWORD PTR [slot]) of a function that never returns.
bool Analyser::NoReturnTarget(uint32_t rva) const {
  const std::span<const uint8_t> b = image_.bytes();
  // The 64-bit sum keeps an rva near the top from wrapping. The 6 bytes are FF 25 plus a 4-byte
  // absolute slot address.
  if (uint64_t{rva} + 6 > b.size() || b[rva] != 0xFF || b[rva + 1] != 0x25) return false;
  uint32_t slot = 0;
  image_.Read32(rva + 2, slot);
  // The slot address is a VA; subtracting the image base gives the RVA that no_return_slots_
  // holds.
  return NoReturnSlot(slot - image_.base());
}

void Analyser::TakeSwitch(const SwitchTable& table) {
  // A table that the map does not hold is recorded in outside_tables_ as a range. Bytes already
  // decoded as code keep that flag; the others become data, so decoding never runs into the table.
  auto mark = [&](uint32_t at, uint32_t bytes) {
    if (bytes != 0 && !map_.Holds(at)) outside_tables_.emplace_back(at, at + bytes);
    for (uint32_t i = 0; i < bytes && at + i < map_.size(); ++i) {
      if (!(map_[at + i] & kCodeFlag)) map_[at + i] |= kDataFlag;
    }
  };
  // Each case entry is 4 bytes: 10 entries mark 40 bytes. Each index table entry is one byte.
  mark(table.table, 4 * table.entries);
  if (table.index_table != 0) mark(table.index_table, table.index_entries);
  out_.switches_.push_back(table);
  // Targets that CaseTarget rejects or that lie outside the map are skipped; each other target is
  // labelled, queued, and paired with the jump's RVA.
  for (uint32_t i = 0; i < table.entries; ++i) {
    uint32_t target = 0;
    if (!CaseTarget(image_, table, i, target) || target >= map_.size()) continue;
    out_.cases_.emplace_back(target, table.jump);
    map_[target] |= kLabelFlag;
    queue_.push_back(target);
  }
}

void Analyser::DecodeRun(uint32_t rva) {
  std::span<const uint8_t> code;
  uint32_t code_rva = 0;
  if (!CodeAround(rva, code, code_rva)) return;
  const uint32_t code_end = code_rva + static_cast<uint32_t>(code.size());
  const uint32_t base = image_.base() + code_rva;
  // run_ holds only this run's instructions, so FindSwitchTable sees what led up to the indirect
  // jump.
  run_.clear();
  while (rva < code_end) {
    const uint8_t m = map_[rva];
    // A byte that is already an instruction start, code or data ends the run, so no instruction is
    // decoded twice or overlaps another.
    if (m & (kStartFlag | kCodeFlag | kDataFlag)) return;
    uint32_t length = 0;
    Flow flow;
    // An instruction the gap scan's trial already decoded is reused rather than decoded again.
    if (const TrialInstruction* t = TrialAt(rva)) {
      length = t->length;
      flow = t->flow;
    } else {
      const disasm::Decoded d =
          disasm::Decode(code, base, image_.base() + rva, {.text = false}, text_);
      length = d.length;
      if (rva + length > code_end) return;
      flow = FlowOf(image_.bytes().subspan(rva, length), d);
    }
    if (flow.type == FlowType::kInvalid || !RelocationsFit(rva, length)) return;
    // Bytes after the first that are already known mean this instruction would overlap known code
    // or a table.
    if (map_.AnyIn(rva + 1, rva + length, kStartFlag | kCodeFlag | kDataFlag)) return;
    map_[rva] |= kStartFlag;
    map_.Set(rva, rva + length, kCodeFlag);
    ++instructions_;
    // flow.target is a VA; the records and the map work in RVAs.
    const uint32_t target = flow.target - image_.base();
    FlowRecord rec{rva, target, flow.type, CallState::kReturns};
    switch (flow.type) {
      case FlowType::kNext:
        break;
      case FlowType::kCallIndirect:
        // A call through a no-return import slot becomes a stop, and the path ends after it.
        if (flow.memory && NoReturnSlot(target)) {
          rec.type = FlowType::kStop;
          flows_.push_back(rec);
          map_[rva] |= kFlowFlag;
          return;
        }
        break;
      case FlowType::kReturn:
      case FlowType::kStop:
        flows_.push_back(rec);
        map_[rva] |= kFlowFlag;
        return;
      case FlowType::kJump:
        flows_.push_back(rec);
        map_[rva] |= kFlowFlag;
        // A jump's fall-through is not followed; its target is queued but, unlike a branch target,
        // not labelled.
        if (target < map_.size()) queue_.push_back(target);
        return;
      case FlowType::kBranch:
        flows_.push_back(rec);
        map_[rva] |= kFlowFlag;
        if (target < map_.size()) {
          map_[target] |= kLabelFlag;
          queue_.push_back(target);
        }
        break;
      case FlowType::kCall: {
        // A call to the very next instruction is not taken as a function or as a pending call.
        // Only calls whose state stays kReturns let decoding go on past them.
        const bool inside = target < map_.size() && image_.InCode(target);
        if (inside && target != rva + length) AddFunction(target, FoundBy::kCall);
        if (inside && NoReturnTarget(target)) {
          rec.call = CallState::kNever;
        } else if (inside && target != rva + length) {
          rec.call = CallState::kPending;
        }
        flows_.push_back(rec);
        map_[rva] |= kFlowFlag;
        // A pending call ends the path. pending_calls_ keeps it, so its state can be settled once
        // the callee is known.
        if (rec.call == CallState::kPending) pending_calls_.push_back(rva);
        if (rec.call != CallState::kReturns) return;
        break;
      }
      case FlowType::kJumpIndirect: {
        if (flow.memory && NoReturnSlot(target)) {
          rec.type = FlowType::kStop;
        } else if (std::optional<SwitchTable> t =
                       FindSwitchTable(image_, rva, static_cast<uint8_t>(length), run_)) {
          // For an indirect jump, target holds the switch table's 1-based index (the table
          // TakeSwitch is about to append), or 0 when no table was found.
          rec.target = static_cast<uint32_t>(out_.switches_.size()) + 1;
          TakeSwitch(*t);
        } else {
          rec.target = 0;
        }
        flows_.push_back(rec);
        map_[rva] |= kFlowFlag;
        return;
      }
      case FlowType::kInvalid:
        return;
    }
    run_.push_back({rva, static_cast<uint8_t>(length)});
    rva += length;
  }
}

void Analyser::Drain() {
  while (!queue_.empty()) {
    // Taking from the back makes the queue a stack, so the descent runs depth-first.
    const uint32_t rva = queue_.back();
    queue_.pop_back();
    DecodeRun(rva);
  }
}

uint32_t Analyser::LengthAt(uint32_t rva) const {
  // The instruction's first byte plus the continuation bytes after it that Run counts with the
  // code flag set and the start flag clear.
  return 1 + map_.Run(rva + 1, kCodeFlag | kStartFlag, kCodeFlag);
}

void Analyser::SortFlows() {
  // flows_ has a sorted prefix [0, sorted_flows_), then a sorted tail up to sorted_tail_, then
  // records not yet sorted.
  if (sorted_flows_ == flows_.size()) return;
  // Only the records added since the last sort are sorted, then merged in.
  auto by_rva = [](const FlowRecord& a, const FlowRecord& b) { return a.rva < b.rva; };
  const auto mid = flows_.begin() + static_cast<std::ptrdiff_t>(sorted_flows_);
  // If the tail is already sorted, only the merge is left to do.
  if (sorted_tail_ != flows_.size()) std::sort(mid, flows_.end(), by_rva);
  std::inplace_merge(flows_.begin(), mid, flows_.end(), by_rva);
  sorted_flows_ = sorted_tail_ = flows_.size();
}

FlowRecord* Analyser::FlowAt(uint32_t rva) {
  // The records added since the last merge are kept sorted apart and looked up there, up to a
  // few hundred: merging them at every lookup that follows new records would move the whole
  // list each time.
  constexpr size_t kTail = 512;
  auto by_rva = [](const FlowRecord& a, const FlowRecord& b) { return a.rva < b.rva; };
  // Once more than kTail records lie past the prefix, everything is merged into the prefix.
  if (flows_.size() - sorted_flows_ > kTail) {
    SortFlows();
  } else if (sorted_tail_ != flows_.size()) {
    const auto tail = flows_.begin() + static_cast<std::ptrdiff_t>(sorted_tail_);
    std::sort(tail, flows_.end(), by_rva);
    std::inplace_merge(flows_.begin() + static_cast<std::ptrdiff_t>(sorted_flows_), tail,
                       flows_.end(), by_rva);
    sorted_tail_ = flows_.size();
  }
  auto at = [](const FlowRecord& f, uint32_t r) { return f.rva < r; };
  const auto mid = flows_.begin() + static_cast<std::ptrdiff_t>(sorted_flows_);
  // The prefix is searched first, then the tail; a record is returned only on an exact RVA match,
  // otherwise null.
  auto it = std::lower_bound(flows_.begin(), mid, rva, at);
  if (it != mid && it->rva == rva) return &*it;
  it = std::lower_bound(mid, flows_.end(), rva, at);
  return it != flows_.end() && it->rva == rva ? &*it : nullptr;
}

}  // namespace tarnwick::analysis
