// Places in a listing window and the ways between them: where a window stands (the range it
// lists, its selected and top lines), the history of the places a user jumps between (back
// and forward), the line of an address, the range that holds an address outside the listing,
// the address a line refers to, and the text of lines as saved and copied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "listing/list_sink.h"
#include "pe/target_memory.h"
#include "process/module_registry.h"

namespace tarnwick::listing {

struct ViewPlace {
  uint32_t from = 0;  // the listed range [from, to)
  uint32_t to = 0;
  int selected = -1;
  int top = -1;
  // The window the place is in, for a history that spans the windows of a program (an
  // opaque handle); 0: the window that keeps the history.
  uint64_t window = 0;
};

// Back and forward as a browser has them: a jump puts the place left behind on the back list
// and forgets the forward list; going back puts the place left on the forward list.
class ViewHistory {
 public:
  // Each list keeps at most this many places, the oldest dropped first.
  static constexpr size_t kMaxPlaces = 1000;

  void Push(const ViewPlace& left);
  // The place to return to from `here`; nullopt (nothing changed) when there is none.
  std::optional<ViewPlace> Back(const ViewPlace& here);
  std::optional<ViewPlace> Forward(const ViewPlace& here);
  size_t BackCount() const { return back_.size(); }
  size_t ForwardCount() const { return forward_.size(); }
  // Every place kept, back ones then forward ones, for a listing made anew with other lines:
  // `change` may move each place.
  template <typename Change>
  void ForEachPlace(Change change) {
    for (ViewPlace& p : back_) change(p);
    for (ViewPlace& p : forward_) change(p);
  }

 private:
  std::vector<ViewPlace> back_;
  std::vector<ViewPlace> forward_;
};

// The line of the instruction that holds `address`: the line of the last instruction that
// starts at or before it; -1 when no instruction starts at or before it.
int LineOfAddress(const ListSink& list, uint32_t address);

// The instruction line at `index` or, for an annotation line, the first one below it; -1
// when there is none.
int InstructionLineAtOrBelow(const ListSink& list, int index);

// The range to list for an address outside a listing: the code of the module that holds it
// (its code sections, from the first one's start to the last one's end) when the address is
// there, else the section of that module that holds it. nullopt with the reason in `error`
// when no module (or no section of it) holds the address.
std::optional<std::pair<uint32_t, uint32_t>> RangeHolding(const process::ModuleRegistry& modules,
                                                          const pe::TargetMemory& memory,
                                                          uint32_t address, std::string& error);

// The address the instruction line `line` refers to: its branch target, else the first
// address named by a memory operand or an immediate that lies in a loaded module, else the
// instruction's own address. nullopt for a line that is no instruction line.
std::optional<uint32_t> AddressReferredBy(const process::ModuleRegistry& modules,
                                          const pe::TargetMemory& memory, std::string_view line);

// Lines `first` to `last` (both included) as the command line writes a listing: each shown
// as base::ShownText shows it, followed by `end_of_line`.
void AppendListingText(const ListSink& list, int first, int last, std::string_view end_of_line,
                       std::string& out);

}  // namespace tarnwick::listing
