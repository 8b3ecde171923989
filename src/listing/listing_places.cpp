/*
 * Keeps the back and forward history of places a listing window visits. Finds lines by address in
 * a list whose instruction lines run in address order. Picks the range to list for an address
 * outside the listing, works out the address an instruction line points to, and copies lines out
 * as text. The lookups read the list through InstructionLineAddress, which gives an address only
 * for instruction lines, so annotation lines are passed over.
 */
#include "listing/listing_places.h"

#include <algorithm>
#include <array>
#include <span>

#include "analysis/module_scan.h"
#include "analysis/reference_scan.h"
#include "base/hex_text.h"
#include "base/shown_text.h"
#include "disasm/dis_asm.h"
#include "listing/address_expression.h"
#include "listing/navigation.h"

namespace tarnwick::listing {
namespace {

// Once a list holds kMaxPlaces, the oldest place is dropped first, so the new place always fits
// and the list stays oldest first.
void Keep(std::vector<ViewPlace>& places, const ViewPlace& place) {
  if (places.size() >= ViewHistory::kMaxPlaces) places.erase(places.begin());
  places.push_back(place);
}

}  // namespace

void ViewHistory::Push(const ViewPlace& left) {
  Keep(back_, left);
  forward_.clear();
}

std::optional<ViewPlace> ViewHistory::Back(const ViewPlace& here) {
  if (back_.empty()) return std::nullopt;
  const ViewPlace to = back_.back();
  back_.pop_back();
  // The place being left becomes the first step forward, so Forward from the returned place leads
  // back to it.
  Keep(forward_, here);
  return to;
}

std::optional<ViewPlace> ViewHistory::Forward(const ViewPlace& here) {
  if (forward_.empty()) return std::nullopt;
  const ViewPlace to = forward_.back();
  forward_.pop_back();
  Keep(back_, here);
  return to;
}

int LineOfAddress(const ListSink& list, uint32_t address) {
  int best = -1;
  const int count = list.ListCount();
  for (int i = 0; i < count; ++i) {
    const std::optional<uint32_t> line = InstructionLineAddress(list, i);
    if (!line) continue;
    // Stopping at the first line past the address leaves best on the last instruction at or before
    // it: with lines at 0x401000 and 0x401005, address 0x401003 gives the first one.
    if (*line > address) break;  // the listing runs in address order
    best = i;
    if (*line == address) break;
  }
  return best;
}

int InstructionLineAtOrBelow(const ListSink& list, int index) {
  const int count = list.ListCount();
  for (int i = std::max(index, 0); i < count; ++i) {
    if (InstructionLineAddress(list, i)) return i;
  }
  return -1;
}

std::optional<std::pair<uint32_t, uint32_t>> RangeHolding(const process::ModuleRegistry& modules,
                                                          const pe::TargetMemory& memory,
                                                          uint32_t address, std::string& error) {
  const AddressPlace place = PlaceOf(modules, address);
  if (place.module.empty()) {
    error = "no loaded module holds " + base::HexText(address);
    return std::nullopt;
  }
  std::optional<analysis::ModuleSpan> m =
      analysis::OpenModule(modules, memory, place.module, error);
  if (!m) return std::nullopt;
  uint64_t from = 0;
  uint64_t to = 0;
  for (const analysis::ModuleSection& s : m->sections) {
    if (!s.code) continue;
    // from comes from the first code section seen and to grows to the furthest end: code at
    // 0x401000 size 0x2000 and at 0x405000 size 0x1000 gives [0x401000, 0x406000), which also
    // covers the gap between them.
    if (to == 0) from = s.start;
    to = std::max<uint64_t>(to, uint64_t{s.start} + s.size);
  }
  // Ends are summed in 64 bits and clamped, so a section reaching the top of the address space
  // still fits in uint32_t.
  to = std::min<uint64_t>(to, 0xFFFFFFFF);
  if (to != 0 && address >= from && address < to) {
    return std::pair{static_cast<uint32_t>(from), static_cast<uint32_t>(to)};
  }
  // An address outside the code span, such as one in a data section, gets only its own section,
  // and empty sections are skipped.
  for (const analysis::ModuleSection& s : m->sections) {
    const uint64_t end = std::min<uint64_t>(uint64_t{s.start} + s.size, 0xFFFFFFFF);
    if (s.size != 0 && address >= s.start && address < end) {
      return std::pair{s.start, static_cast<uint32_t>(end)};
    }
  }
  error = base::HexText(address) + " lies in no section of " + base::ShownText(m->name);
  return std::nullopt;
}

std::optional<uint32_t> AddressReferredBy(const process::ModuleRegistry& modules,
                                          const pe::TargetMemory& memory, std::string_view line) {
  const std::optional<InstructionLine> ins = ParseInstructionLine(line);
  if (!ins) return std::nullopt;
  if (std::optional<NavigationTarget> t = TargetOf(ins->text)) return t->address;
  // The decoder's results of the instruction, for its memory operands and immediates.
  std::array<uint8_t, 16> bytes{};
  size_t readable = bytes.size();
  // An instruction near the end of readable memory may have fewer than 16 bytes behind it, so the
  // read is retried one byte shorter until it succeeds.
  while (readable > 0 && !memory.ReadMemory(ins->address, std::span(bytes.data(), readable))) {
    --readable;
  }
  if (readable == 0) return ins->address;
  std::string text;
  const disasm::Decoded d = disasm::Decode(std::span<const uint8_t>(bytes.data(), readable),
                                           ins->address, ins->address, {}, text);
  std::vector<analysis::OperandReference> refs;
  analysis::OperandReferences(d.results, text, refs);
  // Only values inside a loaded module count, so small immediates such as counts are passed over.
  for (const analysis::OperandReference& r : refs) {
    if (!PlaceOf(modules, r.value).module.empty()) return r.value;
  }
  return ins->address;
}

void AppendListingText(const ListSink& list, int first, int last, std::string_view end_of_line,
                       std::string& out) {
  // Bounds outside the list are clamped, and an empty list or first above last appends nothing.
  first = std::max(first, 0);
  last = std::min(last, list.ListCount() - 1);
  for (int i = first; i <= last; ++i) {
    base::AppendShownText(out, list.ItemText(i));
    out += end_of_line;
  }
}

}  // namespace tarnwick::listing
