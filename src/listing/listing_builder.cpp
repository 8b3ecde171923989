#include "listing/listing_builder.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "disasm/dis_asm.h"
#include "listing/cross_references.h"
#include "listing/line_text.h"
#include "listing/module_lookup.h"
#include "listing/reference_resolver.h"
#include "listing/string_probe.h"
#include "target/target_session.h"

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

// Reads a range in pieces, so that a range much larger than the readable memory at its
// start fails at the first unreadable piece instead of first allocating the whole range.
// All or nothing, as one read of the whole range: true only when every byte was read.
constexpr uint32_t kReadPiece = 1u << 20;
constexpr uint32_t kReserveAtOnce = 64u << 20;

bool ReadRange(const pe::TargetMemory& memory, uint32_t from, uint32_t size,
               std::vector<uint8_t>& out) {
  out.clear();
  out.reserve(std::min(size, kReserveAtOnce));
  for (uint32_t done = 0; done < size;) {
    const uint32_t n = std::min(kReadPiece, size - done);
    out.resize(size_t{done} + n);
    if (!memory.ReadMemory(from + done, std::span<uint8_t>(out).subspan(done, n))) return false;
    done += n;
  }
  return true;
}

// Appends one line; false when the list refused it.
bool Add(ListSink& LS, std::string_view text) {
  return LS.AddItem(text) == ListError::kNone;
}

// A blank line, `text`, a blank line.
bool AddBlock(ListSink& LS, std::string_view text) {
  return Add(LS, {}) && Add(LS, text) && Add(LS, {});
}

}  // namespace

bool BuildListing(ListSink& LS, const ListingSources& sources, std::span<const uint8_t> buffer,
                  uint32_t From, uint32_t To, const ListingOptions& options) {
  const size_t size = To > From ? std::min<uint64_t>(buffer.size(), uint64_t{To} - From) : 0;
  const std::span<const uint8_t> data = buffer.first(size);
  const ModuleLookup modules(sources.modules, sources.labels);
  ReferenceResolver resolver(modules, sources.memory);

  CrossReferences xrefs;
  if (options.cross_references) xrefs = CollectCrossReferences(data, From, To, resolver, modules);
  auto next_xref = xrefs.inside.cbegin();
  const auto xrefs_end = xrefs.inside.cend();

  // Element 0 of the buffer is From: the decoder derives relative targets from it.
  std::string line;
  std::string found;
  for (disasm::InstructionWalker w(data, From, {.byte_column = true}); w.Next();) {
    const uint32_t cur = w.Address();
    const disasm::DecodeResults& results = w.Results();

    // Who jumps here.
    while (next_xref != xrefs_end && next_xref->target < cur) ++next_xref;
    if (next_xref != xrefs_end && next_xref->target == cur) {
      auto group_end = next_xref;
      while (group_end != xrefs_end && group_end->target == cur) ++group_end;
      line.clear();
      AppendCrossReferenceLine(cur, {next_xref, group_end}, line);
      if (!Add(LS, line)) return false;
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
      if (!AddBlock(LS, line)) return false;
    }

    // A reference, or else a probable string.
    found.clear();
    line.clear();
    if (resolver.ResolveReference(results, found)) {
      line.append(kReferencePrefix);
      line.append(found);
    } else if (results.HasRef == 1 && ProbeString(results, sources.memory, sources.ansi, found)) {
      line.append(kStringPrefix);
      line.push_back('"');
      line.append(found);
      line.push_back('"');
    }
    if (!line.empty() && !AddBlock(LS, line)) return false;

    line.clear();
    AppendHex8(line, cur);
    line.append(kAddressSeparator);
    line.append(w.Text());
    if (!Add(LS, line)) return false;
  }
  return true;
}

LetTryResult LetTry(ListSink& LS, const ListingSources& sources, target::MessagePort& messages,
                    ListingHooks& hooks, std::string_view aString, std::string_view bString,
                    const ListingOptions& options) {
  LS.Clear();
  PaintingLock lock(hooks);
  hooks.SetSelectModeStyle(kListingSelectModeStyle);
  try {
    const std::optional<uint32_t> from = ParseHex32(aString);
    const std::optional<uint32_t> to = ParseHex32(bString);
    if (!from || !to) {
      messages.ShowMessage(kInvalidAddressMessage, kErrorTitle, target::MessageIcon::kCritical);
      return LetTryResult::kInvalidAddress;
    }
    if (*from >= *to) {
      messages.ShowMessage(kCodeSizeMessage, kErrorTitle, target::MessageIcon::kCritical);
      return LetTryResult::kEmptyRange;
    }
    std::vector<uint8_t> range;
    if (!ReadRange(sources.memory, *from, *to - *from, range)) {
      messages.ShowMessage(kInvalidMemoryMessage, kInformationTitle,
                           target::MessageIcon::kExclamation);
      return LetTryResult::kUnreadableRange;
    }
    if (BuildListing(LS, sources, range, *from, *to, options)) return LetTryResult::kListed;
  } catch (const std::bad_alloc&) {
    // The range buffer or the pass's tables could not be allocated: as a refused line.
  }
  LS.Clear();
  messages.ShowMessage(kOutOfMemoryMessage, kErrorTitle, target::MessageIcon::kCritical);
  return LetTryResult::kOutOfMemory;
}

LetTryResult LetTry(target::TargetSession& session, ListSink& LS, ListingHooks& hooks,
                    std::string_view aString, std::string_view bString,
                    const ListingOptions& options) {
  if (std::optional<uint32_t> from = ParseHex32(aString)) {
    uint32_t base = 0;
    uint32_t size = 0;
    session.listingModuleName = target::FindModuleAt(session.modules, *from, base, size);
  }
  const ListingSources sources{session.target, session.modules, session.labels};
  return LetTry(LS, sources, session.messages, hooks, aString, bString, options);
}

}  // namespace tarnwick::listing
