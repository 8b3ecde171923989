/*
 * Runs the Analyser over an image and answers lookups on what it leaves in ModuleAnalysis:
 * functions sorted by start, switch tables sorted by jump, (target, jump) case pairs and the byte
 * flags. Starts are seeded from the entry point, the exports, the TLS callbacks and the function
 * symbols. Then the passes run in a fixed order, and the results are moved out.
 */
#include "analysis/module_analysis.h"

#include <algorithm>

#include "analysis/analyser.h"
#include "base/hex_text.h"

namespace tarnwick::analysis {

std::string_view FoundByText(FoundBy found_by) {
  switch (found_by) {
    case FoundBy::kEntryPoint:
      return "entry";
    case FoundBy::kExport:
      return "export";
    case FoundBy::kTlsCallback:
      return "tls";
    case FoundBy::kSymbol:
      return "symbol";
    case FoundBy::kCall:
      return "call";
    case FoundBy::kJump:
      return "jump";
    case FoundBy::kDataPointer:
      return "data pointer";
    case FoundBy::kCodePointer:
      return "code pointer";
    case FoundBy::kGap:
      return "gap";
  }
  return "";
}

std::string GeneratedName(uint32_t address) {
  std::string name = "fn_";
  base::AppendHex8(name, address);
  return name;
}

void Analyser::Run() {
  // An entry RVA of 0 is taken as no entry point.
  if (image_.entry_rva() != 0) AddFunction(image_.entry_rva(), FoundBy::kEntryPoint);
  for (const ImageExport& e : image_.exports()) AddFunction(e.rva, FoundBy::kExport);
  for (const uint32_t rva : image_.tls_callbacks()) AddFunction(rva, FoundBy::kTlsCallback);
  if (options_.symbols != nullptr) {
    for (const symbols::Symbol& s : options_.symbols->symbols) {
      if (s.kind == symbols::SymbolKind::Function) AddFunction(s.rva, FoundBy::kSymbol);
    }
  }
  // The named starts are decoded before the pointer and gap passes that follow.
  Drain();
  ResolveCalls();
  AddPointerStarts(false);
  ScanGaps();
  AddPointerStarts(true);
  ResolveCalls(true);
  MakeFunctions();
  out_.instructions_ = instructions_;
  // The peak is estimated from the containers' capacities before map_ is moved out. The image's
  // own bytes are not counted.
  out_.peak_bytes_ = map_.capacity() + trial_.capacity() + flows_.capacity() * sizeof(FlowRecord) +
                     pending_calls_.capacity() * sizeof(uint32_t) +
                     starts_.capacity() * sizeof(Candidate) +
                     out_.cases_.capacity() * sizeof(out_.cases_[0]) +
                     out_.switches_.capacity() * sizeof(SwitchTable) +
                     out_.functions_.capacity() * sizeof(Function);
  out_.flags_ = std::move(map_);
}

ModuleAnalysis::ModuleAnalysis(const ModuleImage& image, const AnalysisOptions& options)
    : image_(&image) {
  Analyser analyser(image, options, *this);
  analyser.Run();
}

const Function* ModuleAnalysis::FunctionAt(uint32_t rva) const {
  auto it = std::lower_bound(functions_.begin(), functions_.end(), rva,
                             [](const Function& f, uint32_t r) { return f.start < r; });
  // A binary search on start; only an exact start counts as a hit.
  return it != functions_.end() && it->start == rva ? &*it : nullptr;
}

const Function* ModuleAnalysis::FunctionContaining(uint32_t rva) const {
  auto it = std::upper_bound(functions_.begin(), functions_.end(), rva,
                             [](uint32_t r, const Function& f) { return r < f.start; });
  if (it == functions_.begin()) return nullptr;
  --it;
  // Takes the nearest start at or below `rva` if its inclusive end reaches it. For example, with a
  // function over [0x1000, 0x10FF], rva 0x1100 gives nullptr.
  return rva <= it->end ? &*it : nullptr;
}

ByteKind ModuleAnalysis::KindAt(uint32_t rva) const {
  if (rva >= flags_.size()) return kUnknown;
  // Outside the flag span, only a switch table's entries can classify a byte, as data.
  if (!flags_.Holds(rva)) return TableAt(rva) != nullptr ? kData : kUnknown;
  const uint8_t m = flags_[rva];
  // Flags are tested in this order, so a start flag wins over body, data and padding on the same
  // byte.
  if (m & kStartFlag) return kInstruction;
  if (m & kCodeFlag) return kInstructionBody;
  if (m & kDataFlag) return kData;
  if (m & kPaddingFlag) return kPadding;
  return kUnknown;
}

const SwitchTable* ModuleAnalysis::SwitchAt(uint32_t rva) const {
  auto it = std::lower_bound(switches_.begin(), switches_.end(), rva,
                             [](const SwitchTable& t, uint32_t r) { return t.jump < r; });
  return it != switches_.end() && it->jump == rva ? &*it : nullptr;
}

const SwitchTable* ModuleAnalysis::TableAt(uint32_t rva) const {
  for (const SwitchTable& t : switches_) {
    // The wrap makes one compare test [table, table + 4*entries) of 4-byte entries; index tables
    // have 1-byte entries. This is a linear scan over all tables.
    if (rva - t.table < 4 * t.entries) return &t;
    if (t.index_table != 0 && rva - t.index_table < t.index_entries) return &t;
  }
  return nullptr;
}

std::vector<uint32_t> ModuleAnalysis::SwitchJumpsTo(uint32_t rva) const {
  std::vector<uint32_t> jumps;
  auto it = std::lower_bound(cases_.begin(), cases_.end(), std::pair<uint32_t, uint32_t>{rva, 0});
  // cases_ is sorted by target, so the run of equal targets lists their jumps. Adjacent repeats
  // are skipped here, and sort and unique then leave each jump once, in address order.
  for (; it != cases_.end() && it->first == rva; ++it) {
    if (jumps.empty() || jumps.back() != it->second) jumps.push_back(it->second);
  }
  std::sort(jumps.begin(), jumps.end());
  jumps.erase(std::unique(jumps.begin(), jumps.end()), jumps.end());
  return jumps;
}

}  // namespace tarnwick::analysis
