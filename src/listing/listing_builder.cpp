#include "listing/listing_builder.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "analysis/cross_references.h"
#include "analysis/module_lookup.h"
#include "analysis/reference_resolver.h"
#include "base/hex_text.h"
#include "disasm/dis_asm.h"
#include "listing/address_expression.h"
#include "listing/change_marks.h"
#include "listing/line_text.h"
#include "listing/string_probe.h"
#include "process/target_handle.h"
#include "process/target_session.h"

namespace tarnwick::listing {
namespace {

// Holds the list's painting lock for its lifetime, so every way out releases it.
class PaintingLock {
 public:
  explicit PaintingLock(ListingHooks& hooks) : hooks_(hooks) { hooks_.LockPainting(); }
  ~PaintingLock() { hooks_.UnlockPainting(); }
  PaintingLock(const PaintingLock&) = delete;
  PaintingLock& operator=(const PaintingLock&) = delete;

 private:
  ListingHooks& hooks_;
};

// Appends one line; false when the list refused it.
bool Add(LineSink& sink, std::string_view text) {
  return sink.AddItem(text) == ListError::kNone;
}

// A blank line, `text`, a blank line.
bool AddBlock(LineSink& sink, std::string_view text) {
  return Add(sink, {}) && Add(sink, text) && Add(sink, {});
}

// Appends an instruction line: the address, kAddressSeparator, and the decoder's byte column
// and instruction text.
void AppendInstructionLine(uint32_t address, std::string_view instruction, std::string& out) {
  base::AppendHex8(out, address);
  out.append(kAddressSeparator);
  out.append(instruction);
}

// The bytes of a listed range, kept by the list that shows its lines.
class RangeCode final : public ListedCode {
 public:
  RangeCode(std::vector<uint8_t> bytes, uint32_t from,
            std::shared_ptr<analysis::ModuleAnalyses> analyses)
      : bytes_(std::move(bytes)), from_(from), layout_(bytes_, from, std::move(analyses)) {}
  void LineText(uint32_t offset, std::string& out) const override {
    // The line is laid out over the whole range, as the builder's walk did, so that an
    // instruction at its end sees the same bytes.
    thread_local std::string instruction;
    layout_.Line(offset, instruction);
    out.clear();
    AppendInstructionLine(from_ + offset, instruction, out);
  }
  uint32_t Base() const override { return from_; }
  size_t MemoryBytes() const override { return bytes_.capacity() + sizeof *this; }
  std::span<const uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t from_;
  analysis::CodeLayout layout_;
};

// The analyses an analysed listing uses: the sources' own, or new ones.
std::shared_ptr<analysis::ModuleAnalyses> AnalysesFor(const ListingSources& sources,
                                                      const ListingOptions& options) {
  if (!options.analysed) return nullptr;
  if (sources.analyses) return sources.analyses;
  return std::make_shared<analysis::ModuleAnalyses>(sources.memory, sources.modules,
                                                    sources.symbols);
}

}  // namespace

std::string CutShortLine(uint32_t reached, uint32_t to) {
  std::string line(kCutShortPrefix);
  base::AppendHex8(line, reached);
  line.append(kCutShortMiddle);
  base::AppendHex8(line, to);
  return line;
}

bool BuildListing(LineSink& sink, const ListingSources& sources, std::span<const uint8_t> buffer,
                  uint32_t from, uint32_t to, const ListingOptions& options, ListingHooks* hooks) {
  const size_t size = to > from ? std::min<uint64_t>(buffer.size(), uint64_t{to} - from) : 0;
  const std::span<const uint8_t> data = buffer.first(size);
  const analysis::ModuleLookup modules(sources.modules, sources.labels);
  analysis::ReferenceResolver resolver(modules, sources.memory);
  resolver.SetSymbols(sources.symbols);

  // The work told to the hooks: the cross-reference pass (when made) and the build, each over
  // the range's bytes.
  const uint64_t passes = options.cross_references ? 2 : 1;
  const uint64_t total = uint64_t{data.size()} * passes;
  bool stopped = false;
  std::function<bool(uint32_t)> keep_going;
  if (hooks) {
    keep_going = [&](uint32_t reached) {
      stopped = stopped || !hooks->KeepBuilding(reached - from, total);
      return !stopped;
    };
  }

  const analysis::CodeLayout layout(data, from, AnalysesFor(sources, options));
  analysis::CrossReferences xrefs;
  if (options.cross_references)
    xrefs =
        analysis::CollectCrossReferences(data, from, to, resolver, modules, keep_going, &layout);
  if (stopped) return Add(sink, CutShortLine(from, to));
  auto next_xref = xrefs.inside.cbegin();
  const auto xrefs_end = xrefs.inside.cend();

  // Element 0 of the buffer is from: the decoder derives relative targets from it.
  std::string line;
  std::string found;
  uint32_t countdown = analysis::kProgressInstructions;
  std::string text;
  for (uint32_t offset = 0; offset < data.size();) {
    const uint32_t cur = from + offset;
    const analysis::CodeLine code_line = layout.Line(offset, text);
    offset += code_line.length;
    const disasm::DecodeResults& results = code_line.results;
    if (hooks && --countdown == 0) {
      countdown = analysis::kProgressInstructions;
      if (!hooks->KeepBuilding(uint64_t{data.size()} * (passes - 1) + (cur - from), total))
        return Add(sink, CutShortLine(cur, to));
    }

    // Who jumps here.
    while (next_xref != xrefs_end && next_xref->target < cur) ++next_xref;
    if (next_xref != xrefs_end && next_xref->target == cur) {
      auto group_end = next_xref;
      while (group_end != xrefs_end && group_end->target == cur) ++group_end;
      line.clear();
      analysis::AppendCrossReferenceLine(cur, {next_xref, group_end}, line);
      if (!Add(sink, line)) return false;
      next_xref = group_end;
    }

    // The entry point or an export at this address.
    if (const std::string* label = modules.LabelAt(cur)) {
      line.clear();
      if (label->find("Entry") != std::string::npos) {
        line.append(kEntryPointBanner);
      } else {
        line.append(kExportPrefix);
        line.append(*label);
      }
      if (!AddBlock(sink, line)) return false;
    } else {
      // A symbol of the module's own files, or else a function the analysis found; an export
      // or the entry point keeps its own line.
      const analysis::ModuleEntry* m = sources.symbols ? modules.At(cur) : nullptr;
      const std::string_view symbol = m ? resolver.SymbolAt(*m, cur) : std::string_view{};
      line.clear();
      if (!symbol.empty()) {
        line.append(kFunctionPrefix);
        line.append(m->base_name);
        line.push_back('.');
        line.append(symbol);
      } else if (layout.analysed()) {
        if (const std::string fn = layout.analyses()->FunctionName(cur); !fn.empty()) {
          line.append(kFunctionPrefix);
          line.append(fn);
        }
      }
      if (!line.empty() && !AddBlock(sink, line)) return false;
    }

    // A reference, or else a probable string.
    found.clear();
    line.clear();
    if (sources.changes &&
        sources.changes->AppendHookedReference(results, resolver, modules, found)) {
      line.append(kReferencePrefix);
      line.append(found);
    } else if (resolver.ResolveReference(results, found)) {
      line.append(kReferencePrefix);
      line.append(found);
    } else if (layout.analysed() &&
               (results.FlowKind == disasm::kFlowCall || results.FlowKind == disasm::kFlowJump) &&
               !(found = layout.analyses()->FunctionName(results.RefAddress)).empty()) {
      // A call or jump to a function the analysis found.
      line.append(kReferencePrefix);
      line.append(found);
    } else if (results.HasRef && ProbeString(results, sources.memory, found)) {
      line.append(kStringPrefix);
      line.push_back('"');
      line.append(found);
      line.push_back('"');
    }
    if (!line.empty() && !AddBlock(sink, line)) return false;

    // The file's instructions where this one's bytes changed since load.
    line.clear();
    if (sources.changes &&
        sources.changes->AppendMark(cur, data.subspan(cur - from), code_line.length, line) &&
        !Add(sink, line)) {
      return false;
    }

    line.clear();
    AppendInstructionLine(cur, text, line);
    if (sink.AddInstruction(cur - from, line) != ListError::kNone) return false;
  }
  return true;
}

uint64_t EstimateListingLines(uint32_t from, uint32_t to) {
  if (to <= from) return 0;
  return (uint64_t{to} - from + kBytesPerEstimatedLine - 1) / kBytesPerEstimatedLine;
}

std::string LargeListingQuestion(uint64_t estimated_lines) {
  std::string text = "The Range Is Large: About ";
  text += std::to_string(estimated_lines);
  text += " Lines To List. List It Anyway?";
  return text;
}

ListingSources SourcesOf(const process::TargetSession& session) {
  return {session.target, session.modules, session.labels, &session.symbols};
}

ListingResult ListRange(LineSink& sink, const ListingSources& sources, ListingHooks& hooks,
                        uint32_t from, uint32_t to, const ListingOptions& options) {
  if (from >= to) return ListingResult::kEmptyRange;
  try {
    // All or nothing; read in pieces, so a range far larger than the readable memory at its
    // start fails at the first unreadable piece instead of first allocating the whole range.
    process::BlockRead block = process::ReadTargetBlock(sources.memory, from, to - from);
    if (!block.ok) return ListingResult::kUnreadableRange;
    // The list may keep the range's bytes to make its instruction lines again.
    ListingSources analysed = sources;
    analysed.analyses = AnalysesFor(sources, options);
    const auto code =
        std::make_shared<const RangeCode>(std::move(block.bytes), from, analysed.analyses);
    const std::span<const uint8_t> range = code->bytes();
    const uint64_t estimate = EstimateListingLines(from, to);
    if (estimate > options.confirm_above_lines && !hooks.ConfirmLargeListing(estimate))
      return ListingResult::kDeclined;
    ListingSources marked = analysed;
    ChangeMarks marks;
    if (options.mark_changes && !sources.changes) {
      marks = CompareListedModules(sources.memory, sources.modules.records(), from, to);
      if (!marks.empty()) marked.changes = &marks;
    }
    hooks.BuildStarting(from, to);
    sink.KeepListedCode(code);
    if (BuildListing(sink, marked, range, from, to, options, &hooks)) return ListingResult::kListed;
  } catch (const std::bad_alloc&) {
    // The range buffer or the pass's tables could not be allocated: as a refused line.
  }
  return ListingResult::kOutOfMemory;
}

void ShowListingMessage(ListingResult result, base::MessagePort& messages) {
  switch (result) {
    case ListingResult::kListed:
    case ListingResult::kDeclined:
      return;
    case ListingResult::kInvalidAddress:
      messages.ShowMessage(kInvalidAddressMessage, kErrorTitle, base::MessageIcon::kCritical);
      return;
    case ListingResult::kEmptyRange:
      messages.ShowMessage(kCodeSizeMessage, kErrorTitle, base::MessageIcon::kCritical);
      return;
    case ListingResult::kUnreadableRange:
      messages.ShowMessage(kInvalidMemoryMessage, kInformationTitle,
                           base::MessageIcon::kExclamation);
      return;
    case ListingResult::kOutOfMemory:
      messages.ShowMessage(kOutOfMemoryMessage, kErrorTitle, base::MessageIcon::kCritical);
      return;
  }
}

std::optional<uint32_t> ReadAddressText(const ListingSources& sources, std::string_view what,
                                        std::string_view text, std::string& error) {
  if (std::optional<uint32_t> plain = base::ParseHex32(text)) return plain;
  AddressEvaluator evaluator(sources.modules, sources.memory);
  std::string why;
  std::optional<uint32_t> v = evaluator.Evaluate(text, why);
  if (!v) error = std::string(what) + ": " + why;
  return v;
}

ListingResult LetTry(ListSink& list, const ListingSources& sources, base::MessagePort& messages,
                     ListingHooks& hooks, std::string_view from_text, std::string_view to_text,
                     const ListingOptions& options) {
  list.Clear();
  PaintingLock lock(hooks);
  hooks.SetSelectModeStyle(kListingSelectModeStyle);
  std::string error;
  const std::optional<uint32_t> from = ReadAddressText(sources, "From", from_text, error);
  const std::optional<uint32_t> to =
      from ? ReadAddressText(sources, "To", to_text, error) : std::nullopt;
  const ListingResult result = from && to ? ListRange(list, sources, hooks, *from, *to, options)
                                          : ListingResult::kInvalidAddress;
  // A listing cut short leaves nothing behind.
  if (result != ListingResult::kListed) list.Clear();
  if (result == ListingResult::kInvalidAddress) {
    messages.ShowMessage(std::string(kInvalidAddressMessage) + "\n" + error, kErrorTitle,
                         base::MessageIcon::kCritical);
  } else {
    ShowListingMessage(result, messages);
  }
  return result;
}

ListingResult LetTry(process::TargetSession& session, ListSink& list, ListingHooks& hooks,
                     std::string_view from_text, std::string_view to_text,
                     const ListingOptions& options) {
  ListingOptions marked = options;
  marked.mark_changes = true;
  return LetTry(list, SourcesOf(session), session.messages, hooks, from_text, to_text, marked);
}

}  // namespace tarnwick::listing
