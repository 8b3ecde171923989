// Functions named by pointers: an address the base relocations fix that points into the code
// is a function reached through a pointer (a table of functions, a virtual-function table, a
// callback pushed or stored by an instruction), unless it is a case of a known switch table or
// code already decoded. A pointer to code that jumps into another function's body (the
// handler and filter blocks of structured exception handling) is code of that function.
#include <algorithm>
#include <iterator>

#include "analysis/analyser.h"

namespace tarnwick::analysis {

bool Analyser::CodePointerAt(uint32_t at) const {
  uint32_t value = 0;
  return at < map_.size() && (map_[at] & kRelocFlag) && image_.Read32(at, value) &&
         image_.InCode(value - image_.base());
}

void Analyser::AddPointerStarts(bool among_code) {
  std::sort(outside_tables_.begin(), outside_tables_.end());
  for (const uint32_t at : image_.relocations()) {
    uint32_t value = 0;
    if (at >= map_.size() || !image_.Read32(at, value)) continue;
    const uint32_t rva = value - image_.base();
    if (rva >= map_.size() || !image_.InCode(rva)) continue;
    if (map_[rva] & (kStartFlag | kCodeFlag | kDataFlag | kPaddingFlag)) continue;
    if (map_[at] & kDataFlag) continue;  // an entry of a switch table
    if (!map_.Holds(at)) {
      auto t = std::upper_bound(outside_tables_.begin(), outside_tables_.end(),
                                std::pair<uint32_t, uint32_t>{at, UINT32_MAX});
      if (t != outside_tables_.begin() && std::prev(t)->second > at) continue;
    }
    const bool in_code = image_.InCode(at);
    const bool operand = in_code && (map_[at] & kCodeFlag) && !(map_[at] & kStartFlag);
    // Pointers into the code side by side among unknown bytes of the code are a table in
    // the code (a switch's, most often): its function, once found, tells what it is. The
    // other pointers among unknown bytes of the code are taken after the gaps.
    if (in_code && !operand && (CodePointerAt(at - 4) || CodePointerAt(at + 4))) continue;
    if (among_code != (in_code && !operand)) continue;
    bool joins = false;
    if (!Consistent(rva, joins)) continue;
    if (joins) {
      queue_.push_back(rva);
      joined_.push_back({rva, operand ? FoundBy::kCodePointer : FoundBy::kDataPointer});
    } else {
      AddFunction(rva, operand ? FoundBy::kCodePointer : FoundBy::kDataPointer);
    }
    Drain();
  }
  ResolveCalls();
}

}  // namespace tarnwick::analysis
