// Cross-references: who jumps to or calls an address. A pass over the whole range before the
// listing is built decodes each instruction for its length and results only and records a
// target for every jump, call and conditional branch (through a thunk to the function it
// leads to, through a pointer slot to the pointer stored there). The listing then shows,
// directly before the line of a target inside the range, "[ADDR] Jumps From:A,B" ("Calls
// From:" when every source is a call).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "analysis/code_layout.h"
#include "analysis/module_lookup.h"
#include "analysis/reference_resolver.h"

namespace tarnwick::analysis {

inline constexpr std::string_view kJumpsFrom = "Jumps From:";
inline constexpr std::string_view kCallsFrom = "Calls From:";

struct CrossReference {
  uint32_t target = 0;
  uint32_t source = 0;
  bool call = false;  // the source is a call (direct or through memory)
};

// Two tables, each ordered by target and, for one target, by discovery (source) order:
// targets from the range's start to its end address (both included), and all others.
struct CrossReferences {
  std::vector<CrossReference> inside;
  std::vector<CrossReference> outside;

  // The sources of `target` in `table`, in order of discovery.
  static std::span<const CrossReference> SourcesOf(const std::vector<CrossReference>& table,
                                                   uint32_t target);
};

// The target one instruction leads to, by its decoder results: kinds 1 and 2 their target,
// or, when the instruction there is a jump through memory, the pointer that jump's slot
// holds; kinds 3 and 4 the pointer stored at the memory operand; kind 8 its target; kind 5
// the pointer stored at its memory operand when that pointer carries a label or a symbol of
// a module's own files. False when the
// instruction leads nowhere (other kinds, or a pointer that is 0 or cannot be read).
bool CrossReferenceTarget(const disasm::DecodeResults& results, ReferenceResolver& resolver,
                          const ModuleLookup& modules, uint32_t& target);

// The pass over `buffer`, whose first byte is at `from`, up to `to` (exclusive), walking it
// as the listing does: line by line as `layout` lays it out when it is given and analysed
// (a switch's jump then leads to each of its case targets), else instruction by instruction.
// `keep_going`, when given, is asked now and then with the address reached; when it answers
// false the pass stops there.
CrossReferences CollectCrossReferences(std::span<const uint8_t> buffer, uint32_t from, uint32_t to,
                                       ReferenceResolver& resolver, const ModuleLookup& modules,
                                       const std::function<bool(uint32_t)>& keep_going = {},
                                       const CodeLayout* layout = nullptr);

// Instructions walked between two questions to a build's progress callback.
inline constexpr uint32_t kProgressInstructions = 2048;

// Appends "[" ADDR "] Calls From:" when every source is a call, else "[" ADDR "] Jumps From:",
// and the sources joined by ",", all in hexadecimal without leading zeros.
void AppendCrossReferenceLine(uint32_t target, std::span<const CrossReference> sources,
                              std::string& out);

}  // namespace tarnwick::analysis
