// find: the lines of a module's listing that hold a text or match a regular expression
// (ADDRESS<TAB>LINE), or the places in a module's memory where a byte pattern with ??
// wildcards matches (ADDRESS<TAB>MODULE+OFFSET<TAB>BYTES).
//   find TARGET --module NAME (--text TEXT [--regex] [--match-case] | --bytes PATTERN) [--json]
#include <memory>
#include <string>

#include "analysis/byte_search.h"
#include "base/hex_text.h"
#include "base/shown_text.h"
#include "cli/json_text.h"
#include "cli/navigate_commands.h"
#include "listing/listing_search.h"

namespace tarnwick::cli {
namespace {

// Options of one find run. RunFind requires module and accepts exactly one of text or bytes; regex
// and match_case apply only with text.
struct FindArgs {
  TargetArgs target;
  std::optional<std::string> module;
  std::optional<std::string> text;
  std::optional<std::string> bytes;
  bool regex = false;
  bool match_case = false;
  bool json = false;
};

// Output is gathered in a string and written each time it reaches 64 KiB, so a large result is not
// held whole.
constexpr size_t kFlushAt = size_t{1} << 16;

// Lists the module's code range through the target's sources and keeps the lines the matcher
// accepts. A bad pattern is a usage error.
int FindText(const FindArgs& a, OpenedTarget& t, const analysis::ModuleSpan& m, Io& io) {
  listing::TextQuery query{*a.text, a.regex, a.match_case};
  std::string error;
  std::optional<listing::TextMatcher> matcher = listing::TextMatcher::Make(query, error);
  if (!matcher) return io.Fail(kExitUsage, error);
  // The listing of the module's code, as 'list --module' gives it.
  uint32_t from = 0;
  uint64_t to = 0;
  // The range runs from the first code section in list order to the furthest code-section end,
  // gaps included. For example, code at 0x401000+0x2000 and 0x404000+0x100 gives 0x401000 to
  // 0x404100. A value of 0 in `to` means no code section has been seen.
  for (const analysis::ModuleSection& s : m.sections) {
    if (!s.code) continue;
    if (to == 0) from = s.start;
    to = std::max<uint64_t>(to, uint64_t{s.start} + s.size);
  }
  if (to == 0) return io.Fail(kExitFailure, base::ShownText(m.name) + " has no code section");
  // An end past 4 GiB is clamped: 0xFFFF0000 + 0x20000 becomes 0xFFFFFFFF.
  if (to >= (uint64_t{1} << 32)) to = 0xFFFFFFFF;
  std::string out;
  bool written = true;
  uint64_t hits = 0;
  const listing::ListingResult result = listing::FindInListing(
      t.sources(), from, static_cast<uint32_t>(to), *matcher, [&](const listing::TextHit& h) {
        ++hits;
        if (a.json) {
          JsonObject(out).Text("address", base::Hex8Text(h.address)).Text("line", h.line).Close();
        } else {
          base::AppendHex8(out, h.address);
          out += '\t';
          base::AppendShownText(out, h.line);
        }
        out += '\n';
        if (out.size() >= kFlushAt) {
          written = io.Write(out);
          out.clear();
        }
        // Tells the listing whether the last flush succeeded.
        return written;
      });
  // A failed write is checked before the listing result, and the buffered remainder is written
  // first.
  if (!written || !io.Write(out)) return kExitFailure;
  // Lines already written stay on the output; the failure is reported after them.
  if (result != listing::ListingResult::kListed) {
    return io.Fail(kExitFailure,
                   "the code of " + base::ShownText(m.name) + " (" + base::HexText(from) + " to " +
                       base::HexText(static_cast<uint32_t>(to)) + ") could not be listed");
  }
  // No match is only a note, and the exit code stays 0.
  if (hits == 0) io.Note("no line of the listing of " + base::ShownText(m.name) + " matches");
  return kExitOk;
}

int FindBytes(const FindArgs& a, OpenedTarget& t, const analysis::ModuleSpan& m, Io& io) {
  std::string error;
  std::optional<analysis::BytePattern> pattern = analysis::ParseBytePattern(*a.bytes, error);
  if (!pattern) return io.Fail(kExitUsage, error);
  const analysis::ByteSearch found = analysis::SearchBytes(t.session().target, m, *pattern);
  std::string out;
  std::vector<uint8_t> bytes(pattern->bytes.size());
  for (uint32_t hit : found.hits) {
    std::string shown;
    if (t.session().target.ReadMemory(hit, bytes)) {
      for (size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) shown += ' ';
        base::AppendHexPair(shown, bytes[i]);
      }
    }
    if (a.json) {
      JsonObject(out)
          .Text("address", base::Hex8Text(hit))
          .Text("module", m.name)
          .Text("offset", base::HexText(hit - m.base))
          .Text("bytes", shown)
          .Close();
    } else {
      base::AppendHex8(out, hit);
      out += '\t';
      out += t.PlaceText(hit);
      out += '\t';
      out += shown;
    }
    out += '\n';
    if (out.size() >= kFlushAt) {
      if (!io.Write(out)) return kExitFailure;
      out.clear();
    }
  }
  if (!io.Write(out)) return kExitFailure;
  // When the search stopped early, the note gives the number of hits it kept.
  if (found.truncated) {
    io.Note("the search stopped after " + std::to_string(found.hits.size()) + " matches");
  }
  if (found.hits.empty()) io.Note("no match in " + base::ShownText(m.name));
  return kExitOk;
}

// Every option check comes before the target is opened, so a usage error opens nothing.
int RunFind(const FindArgs& a, Io& io) {
  if (!a.module || a.module->empty()) return io.Fail(kExitUsage, "--module NAME is needed");
  // Equal presence means both or neither was given.
  if (a.text.has_value() == a.bytes.has_value()) {
    return io.Fail(kExitUsage, "give either --text TEXT or --bytes PATTERN");
  }
  if ((a.regex || a.match_case) && !a.text) {
    return io.Fail(kExitUsage, "--regex and --match-case go with --text");
  }
  int rc = kExitOk;
  std::unique_ptr<OpenedTarget> t = OpenedTarget::Open(a.target, io, rc);
  if (!t) return rc;
  std::optional<analysis::ModuleSpan> m = t->Module(*a.module, io);
  // Returns exit 1 with no message of its own here.
  if (!m) return kExitFailure;
  // Text goes to FindText and bytes to FindBytes; RunFind has already checked that exactly one was
  // given.
  return a.text ? FindText(a, *t, *m, io) : FindBytes(a, *t, *m, io);
}

}  // namespace

// As with decode, the lambda shares ownership of the bound FindArgs so the values outlive this
// call.
Action DefineFind(CLI::App& app) {
  auto a = std::make_shared<FindArgs>();
  AddTargetOptions(app, a->target);
  app.add_option("-m,--module", a->module,
                 "The module to search (its file name, with or "
                 "without extension)")
      ->type_name("NAME");
  app.add_option("--text", a->text,
                 "Lines of the module's listing that hold this text (letters of either case)")
      ->type_name("TEXT");
  app.add_flag("--regex", a->regex, "--text is an ECMAScript regular expression");
  app.add_flag("--match-case", a->match_case, "--text compares letters with their case");
  app.add_option("--bytes", a->bytes,
                 "A byte pattern searched over the module's memory: hex pairs, ?? for any byte "
                 "(\"8B ?? 24 ?? E8\")")
      ->type_name("PATTERN");
  AddJsonFlag(app, a->json);
  return [a](Io& io) { return RunFind(*a, io); };
}

}  // namespace tarnwick::cli
