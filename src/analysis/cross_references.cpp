/*
 * Collects every jump, call and branch target in a listed range together with its sources, and
 * formats the line that names the sources of one target. The pass walks either the analysed
 * layout's lines or plain decoded instructions. Each one yields at most one target through
 * CrossReferenceTarget, except an analysed switch, which yields one reference per case. References
 * are split by whether the target lies in the range, then sorted by target with discovery order
 * kept, which SourcesOf relies on for its binary search.
 */
#include "analysis/cross_references.h"

#include <algorithm>

#include "base/hex_text.h"

namespace tarnwick::analysis {

std::span<const CrossReference> CrossReferences::SourcesOf(const std::vector<CrossReference>& table,
                                                           uint32_t target) {
  // Needs `table` sorted by target, as CollectCrossReferences leaves it; the scan then takes the
  // run of entries with an equal target.
  auto lo = std::lower_bound(table.begin(), table.end(), target,
                             [](const CrossReference& x, uint32_t t) { return x.target < t; });
  auto hi = lo;
  while (hi != table.end() && hi->target == target) ++hi;
  return {lo, hi};
}

bool CrossReferenceTarget(const disasm::DecodeResults& results, ReferenceResolver& resolver,
                          const ModuleLookup& modules, uint32_t& target) {
  const uint32_t ref = results.RefAddress;
  switch (results.FlowKind) {
    case disasm::kFlowJump:
    case disasm::kFlowCall: {
      target = ref;
      uint32_t slot = 0;
      if (resolver.ThunkSlot(ref, slot)) {
        // A thunk leads on to the pointer in its slot; one without a readable pointer is
        // where the instruction goes.
        if (uint32_t p = resolver.ReadPointer(slot); p != 0) target = p;
      }
      return true;
    }
    case disasm::kFlowBranch:
      target = ref;
      return true;
    case disasm::kFlowCallIndirect:
    // For the indirect forms, ref is the memory operand and the pointer stored there is the
    // target; a zero for either means no reference.
    case disasm::kFlowJumpIndirect:
      if (ref == 0) return false;
      target = resolver.ReadPointer(ref);
      return target != 0;
    case disasm::kFlowMovLoad: {
      if (ref == 0) return false;
      const uint32_t p = resolver.ReadPointer(ref);
      if (p == 0) return false;
      // A loaded pointer counts only if it carries a label or a module symbol, so plain data
      // constants are not taken as references.
      if (modules.LabelAt(p) == nullptr) {
        // A pointer to one of a module's own functions leads there too.
        const ModuleEntry* m = modules.At(p);
        if (m == nullptr || resolver.SymbolAt(*m, p).empty()) return false;
      }
      target = p;
      return true;
    }
    default:
      return false;
  }
}

CrossReferences CollectCrossReferences(std::span<const uint8_t> buffer, uint32_t from, uint32_t to,
                                       ReferenceResolver& resolver, const ModuleLookup& modules,
                                       const std::function<bool(uint32_t)>& keep_going,
                                       const CodeLayout* layout) {
  CrossReferences x;
  // The walk stops at the buffer's end or at `to`, whichever comes first.
  const size_t size = std::min<uint64_t>(buffer.size(), uint64_t{to} - from);
  // keep_going is asked once every kProgressInstructions lines or instructions, with the address
  // reached.
  uint32_t countdown = kProgressInstructions;
  // Unlike the walk, `to` is inclusive here, so a target equal to it goes to inside.
  auto add = [&](uint32_t target, uint32_t source, bool call) {
    (target >= from && target <= to ? x.inside : x.outside).push_back({target, source, call});
  };
  auto is_call = [](const disasm::DecodeResults& r) {
    return r.FlowKind == disasm::kFlowCall || r.FlowKind == disasm::kFlowCallIndirect;
  };
  if (layout != nullptr && layout->analysed()) {
    // The lines of the analysed listing: no reference from data, and a switch's jump leads
    // to each of its cases.
    std::string text;
    for (uint32_t offset = 0; offset < size;) {
      const uint32_t address = from + offset;
      if (keep_going && --countdown == 0) {
        countdown = kProgressInstructions;
        if (!keep_going(address)) break;
      }
      // No text is built, because only the length, the data flag and the decoder results are
      // needed.
      const CodeLine line = layout->Line(offset, text, false);
      offset += line.length;
      if (line.data) continue;
      if (const ModuleAnalyses::Module* m = layout->analyses()->At(address)) {
        // A switch jump adds each case target as a non-call reference and skips
        // CrossReferenceTarget.
        if (const analysis::SwitchTable* t = m->analysis->SwitchAt(address - m->base)) {
          for (uint32_t i = 0; i < t->entries; ++i) {
            uint32_t rva = 0;
            if (analysis::CaseTarget(*m->image, *t, i, rva)) add(m->base + rva, address, false);
          }
          continue;
        }
      }
      uint32_t target = 0;
      if (CrossReferenceTarget(line.results, resolver, modules, target))
        add(target, address, is_call(line.results));
    }
  } else {
    for (disasm::InstructionWalker w(buffer.first(size), from); w.Next();) {
      if (keep_going && --countdown == 0) {
        countdown = kProgressInstructions;
        if (!keep_going(w.Address())) break;
      }
      uint32_t target = 0;
      if (CrossReferenceTarget(w.Results(), resolver, modules, target))
        add(target, w.Address(), is_call(w.Results()));
    }
  }
  auto by_target = [](const CrossReference& a, const CrossReference& b) {
    return a.target < b.target;
  };
  // A switch whose table names a case more than once (the default case, most often) is one
  // source of it.
  auto same = [](const CrossReference& a, const CrossReference& b) {
    return a.target == b.target && a.source == b.source;
  };
  for (std::vector<CrossReference>* v : {&x.inside, &x.outside}) {
    // The stable sort keeps each target's sources in discovery order; a switch adds all its cases
    // at once, so its repeated (target, source) pairs end up adjacent and unique drops them.
    std::stable_sort(v->begin(), v->end(), by_target);
    v->erase(std::unique(v->begin(), v->end(), same), v->end());
  }
  return x;
}

void AppendCrossReferenceLine(uint32_t target, std::span<const CrossReference> sources,
                              std::string& out) {
  out.push_back('[');
  base::AppendHex(out, target);
  out.append("] ");
  // Empty sources give "Jumps From:" followed by nothing. Example: target 401000 called from
  // 402000 and 403000 gives "[401000] Calls From:402000,403000".
  const bool calls =
      !sources.empty() &&
      std::all_of(sources.begin(), sources.end(), [](const CrossReference& x) { return x.call; });
  out.append(calls ? kCallsFrom : kJumpsFrom);
  for (size_t i = 0; i < sources.size(); ++i) {
    if (i != 0) out.push_back(',');
    base::AppendHex(out, sources[i].source);
  }
}

}  // namespace tarnwick::analysis
