// The functions as the listing and the function list show them: each start's blocks, walked
// through jumps, branches and switch cases but not into other functions (a jump to another
// function's start is a tail call), give its end (the last byte of its last block) and its
// size. A start found only by a pointer or in a gap that a branch or a switch case leads to is
// a label inside a function, not a function.
#include <algorithm>
#include <iterator>

#include "analysis/analyser.h"

namespace tarnwick::analysis {

// Whether nothing runs into `rva`: padding stands before it, or (at an aligned address) a
// return or a jump.
bool Analyser::NothingRunsInto(uint32_t rva) const {
  if (rva == 0) return false;
  if (map_[rva - 1] & kPaddingFlag) return true;
  if (rva % 16 != 0) return false;
  const std::span<const uint8_t> b = image_.bytes();
  auto starts = [&](uint32_t back, uint8_t op) {
    return rva >= back && (map_[rva - back] & kStartFlag) && b[rva - back] == op;
  };
  return starts(1, 0xC3) || starts(3, 0xC2) || starts(5, 0xE9) || starts(2, 0xEB);
}

// A function that is only a jump through an import slot: the thunk of an imported function.
// Microsoft's linker (and lld-link, versions 6 and up in the header) makes these itself, and
// its debug records list no function there; GNU ld (version 2) takes them from the import
// library's members, functions of their own that its symbol table lists. So the thunk is a
// function of the module only in an image GNU ld linked.
bool Analyser::LinkerThunk(uint32_t rva) const {
  if (image_.headers().OptionalHeader.MajorLinkerVersion < 6) return false;
  const std::span<const uint8_t> b = image_.bytes();
  if (uint64_t{rva} + 6 > b.size() || b[rva] != 0xFF || b[rva + 1] != 0x25) return false;
  uint32_t slot = 0;
  image_.Read32(rva + 2, slot);
  return image_.ImportAt(slot - image_.base()) != nullptr;
}

// A stub that opens a frame for hot patching and closes it at once (MOV EDI,EDI; PUSH EBP;
// MOV EBP,ESP; POP EBP) and then jumps on, or (after moving the return address and register
// arguments on the stack with one-byte PUSH and POP) pushes a constant, the export's number,
// for the relay it calls: an entry point generated for relaying or forwarding an export,
// which the module's symbols do not count among its functions. The same opening followed by a
// body is a function's hot-patchable prologue.
bool Analyser::HotPatchStub(uint32_t rva) const {
  static constexpr uint8_t kStub[] = {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x5D};
  const std::span<const uint8_t> b = image_.bytes();
  if (uint64_t{rva} + sizeof kStub + 8 > b.size() ||
      !std::equal(std::begin(kStub), std::end(kStub), b.begin() + rva))
    return false;
  uint32_t at = rva + sizeof kStub;
  if (b[at] == 0xE9 || b[at] == 0xEB || (b[at] == 0xFF && b[at + 1] == 0x25)) return true;
  for (uint32_t i = 0; i < 4 && b[at] >= 0x50 && b[at] <= 0x5F; ++i) ++at;
  return b[at] == 0x68;
}

// Padding that leads to a function start: the fill before a function (a table of entry
// points may name the padding before its first), not a function of its own.
bool Analyser::PaddingBeforeFunction(uint32_t rva) const {
  const uint32_t pad = PaddingLength(image_.bytes().subspan(rva));
  return pad != 0 && rva + pad < map_.size() && (map_[rva + pad] & kFunctionFlag);
}

void Analyser::MakeFunctions() {
  SortFlows();
  // Tail calls: a jump to code that nothing else runs into, branches to or switches to, where
  // no jump or branch to a label crosses the padding before it (code on both sides of one is
  // one function).
  std::vector<uint32_t> tails;
  for (const FlowRecord& f : flows_) {
    if (f.type != FlowType::kJump || f.target >= map_.size()) continue;
    const uint8_t m = map_[f.target];
    if ((m & kStartFlag) && !(m & (kFunctionFlag | kLabelFlag)) && NothingRunsInto(f.target))
      tails.push_back(f.target);
  }
  std::sort(tails.begin(), tails.end());
  tails.erase(std::unique(tails.begin(), tails.end()), tails.end());
  std::vector<std::pair<uint32_t, uint32_t>> spans;  // (lower, upper) end of each edge
  auto edge = [&](uint32_t from, uint32_t to) {
    if (to >= map_.size() || (map_[to] & kFunctionFlag) ||
        std::binary_search(tails.begin(), tails.end(), to))
      return;
    spans.emplace_back(std::min(from, to), std::max(from, to));
  };
  for (const FlowRecord& f : flows_) {
    if (f.type == FlowType::kJump || f.type == FlowType::kBranch) edge(f.rva, f.target);
  }
  for (const auto& [target, jump] : out_.cases_) edge(jump, target);
  std::sort(spans.begin(), spans.end());
  std::vector<uint32_t> reach(spans.size());  // the highest upper end of spans[0..i]
  for (size_t i = 0; i < spans.size(); ++i)
    reach[i] = std::max(spans[i].second, i ? reach[i - 1] : 0u);
  for (const uint32_t t : tails) {
    uint32_t first = t;  // the padding before it
    while (first > 0 && (map_[first - 1] & kPaddingFlag)) --first;
    auto it = std::lower_bound(spans.begin(), spans.end(), std::pair<uint32_t, uint32_t>{first, 0});
    if (it != spans.begin() && reach[static_cast<size_t>(it - spans.begin()) - 1] > t) continue;
    map_[t] |= kFunctionFlag;
    starts_.push_back({t, FoundBy::kJump});
  }
  for (const Candidate& c : starts_) {
    if (c.found_by >= FoundBy::kDataPointer && (map_[c.rva] & kLabelFlag))
      map_[c.rva] &= static_cast<uint8_t>(~kFunctionFlag);
  }
  std::sort(starts_.begin(), starts_.end(),
            [](const Candidate& a, const Candidate& b) { return a.rva < b.rva; });
  std::vector<Function> functions;
  std::vector<std::pair<uint32_t, uint32_t>> blocks;  // the blocks the functions reach
  bool record = true;  // the orphans' blocks below are not added: `blocks` stays sorted
  auto take = [&](const Candidate& c) {
    Function f;
    f.start = c.rva;
    f.found_by = c.found_by;
    uint32_t end = c.rva;
    uint64_t size = 0;
    Walk(c.rva, true, false, [&](uint32_t first, uint32_t last) {
      end = std::max(end, last);
      size += last - first;
      if (record) blocks.emplace_back(first, last);
      return true;
    });
    f.end = end > c.rva ? end - 1 : c.rva;
    f.size = static_cast<uint32_t>(size);
    f.no_return = !Returns(c.rva);
    functions.push_back(f);
  };
  for (const Candidate& c : starts_) {
    if (!(map_[c.rva] & kFunctionFlag) || !(map_[c.rva] & kStartFlag)) continue;
    if (HotPatchStub(c.rva) || PaddingBeforeFunction(c.rva) || LinkerThunk(c.rva)) continue;
    take(c);
  }
  // A start whose code joined code decoded before it is code of the function that code
  // belongs to; but where no function reaches it, the code it joined was a later part of its
  // own body (reached first through a switch case or a pointer) and the start is a function.
  record = false;
  std::sort(blocks.begin(), blocks.end());
  std::vector<uint32_t> reached(blocks.size());  // the highest end of blocks[0..i]
  for (size_t i = 0; i < blocks.size(); ++i)
    reached[i] = std::max(blocks[i].second, i ? reached[i - 1] : 0u);
  std::sort(joined_.begin(), joined_.end(),
            [](const Candidate& a, const Candidate& b) { return a.rva < b.rva; });
  uint32_t covered_to = 0;  // the end of the orphans' own blocks taken so far
  for (const Candidate& c : joined_) {
    if ((map_[c.rva] & (kFunctionFlag | kLabelFlag)) || !(map_[c.rva] & kStartFlag)) continue;
    if (c.rva < covered_to) continue;
    auto it = std::upper_bound(blocks.begin(), blocks.end(),
                               std::pair<uint32_t, uint32_t>{c.rva, UINT32_MAX});
    if (it != blocks.begin() && reached[static_cast<size_t>(it - blocks.begin()) - 1] > c.rva)
      continue;
    map_[c.rva] |= kFunctionFlag;
    take(c);
    covered_to = functions.back().end + 1;
  }
  std::sort(functions.begin(), functions.end(),
            [](const Function& a, const Function& b) { return a.start < b.start; });
  out_.functions_ = std::move(functions);
  std::sort(out_.cases_.begin(), out_.cases_.end());
  std::sort(out_.switches_.begin(), out_.switches_.end(),
            [](const SwitchTable& a, const SwitchTable& b) { return a.jump < b.jump; });
}

}  // namespace tarnwick::analysis
