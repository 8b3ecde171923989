// list: the annotated listing of a range of a target, exactly as the listing window holds
// it, one line per line, UTF-8, LF.
//   list TARGET (--module NAME | --from EXPR --to EXPR) [--no-xrefs] [--linear] [--no-symbols]
//        [--json]
// --module takes the range that a click on that module's row proposes: from the module's
// code start to the first address after its code.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii_case.h"
#include "base/hex_text.h"
#include "base/message_port.h"
#include "base/path_text.h"
#include "base/shown_text.h"
#include "cli/command.h"
#include "cli/json_text.h"
#include "cli/opened_target.h"
#include "listing/address_expression.h"
#include "listing/listing_builder.h"
#include "process/error_log.h"
#include "process/target_options.h"
#include "process/target_session.h"
#include "symbols/symbol_table.h"

namespace tarnwick::cli {
namespace {

// Writes each line as the builder makes it, ended by LF, so that the memory of a listing does
// not grow with its range (the command line has no navigation that would need the lines
// again); with --json each line is a JSON object {"text": LINE}. Text from the target in a
// line is shown as base::ShownText shows it, so that every line of the listing stays one line
// of output and no control character reaches a terminal. A failed write refuses the line,
// which ends the listing at once.
class StreamLines final : public listing::LineSink {
 public:
  StreamLines(std::ostream& out, bool json) : out_(out), json_(json) {
    chunk_.reserve(2 * kFlushAt);
  }
  ~StreamLines() override { Flush(); }
  StreamLines(const StreamLines&) = delete;
  StreamLines& operator=(const StreamLines&) = delete;

  listing::ListError AddItem(std::string_view line) override {
    if (json_) {
      JsonObject(chunk_).Text("text", line).Close();
    } else {
      base::AppendShownText(chunk_, line);
    }
    chunk_.push_back('\n');
    if (chunk_.size() >= kFlushAt) Flush();
    return out_ ? listing::ListError::kNone : listing::ListError::kOutOfMemory;
  }

  // Writes what is held; false when the output has failed.
  bool Flush() {
    out_.write(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
    chunk_.clear();
    return static_cast<bool>(out_);
  }

 private:
  static constexpr size_t kFlushAt = size_t{1} << 16;
  std::ostream& out_;
  bool json_;
  std::string chunk_;
};

// Why the module's row gives no code range to list, or empty text when it gives one.
std::string_view WhyNoCodeRange(const process::ModuleRow& row) {
  if (row.image_base == 0 && row.size_of_image == 0 && row.size_of_code == 0)
    return "its file's header cannot be read";
  if (row.size_of_code == 0) return "its header gives no code (SizeOfCode is 0)";
  // The end of the range must be an address: code that reaches 4 GiB has none.
  if (uint64_t{row.code_start} + row.size_of_code >= (uint64_t{1} << 32))
    return "its code reaches the end of the address space";
  return {};
}

struct ListArgs {
  TargetArgs target;
  std::optional<std::string> module;
  std::optional<std::string> from;
  std::optional<std::string> to;
  bool no_xrefs = false;
  bool linear = false;
  bool no_symbols = false;
  bool json = false;
};

// The range of --from and --to; nullopt after a message when they are not a range. A text
// that is no plain address is an address expression, read once the target is open
// (`evaluator`); before that (nullptr) only plain addresses are checked.
std::optional<std::pair<uint32_t, uint32_t>> RangeOf(const ListArgs& a, Io& io,
                                                     listing::AddressEvaluator* evaluator) {
  std::optional<uint32_t> from = ParseAddress(*a.from);
  std::optional<uint32_t> to = ParseAddress(*a.to);
  if (!from || !to) {
    if (evaluator == nullptr) return std::nullopt;
    std::string error;
    if (!from) from = evaluator->Evaluate(*a.from, error);
    if (!from) {
      io.Note("--from '" + base::ShownText(*a.from) + "': " + error);
      return std::nullopt;
    }
    if (!to) to = evaluator->Evaluate(*a.to, error);
    if (!to) {
      io.Note("--to '" + base::ShownText(*a.to) + "': " + error);
      return std::nullopt;
    }
  }
  const std::string range = "--from " + base::ShownText(*a.from) + " ";
  if (*from > *to) {
    io.Note(range + "is above --to " + base::ShownText(*a.to) +
            ": give the lower address with --from");
    return std::nullopt;
  }
  if (*from == *to) {
    io.Note(range + "equals --to: the range is empty (--to is the first address after it)");
    return std::nullopt;
  }
  return std::pair{*from, *to};
}

// What went wrong with a listing that was not made, and what to do.
std::string WhyNotListed(listing::ListingResult result, uint32_t first, uint32_t end,
                         const std::string& target_name) {
  const std::string range = base::HexText(first) + " to " + base::HexText(end);
  switch (result) {
    case listing::ListingResult::kUnreadableRange:
      return "the range " + range + " cannot be read from " + target_name +
             ": not all of it is in memory; list a range inside one module ('tarnwick-cli "
             "modules' shows them) or give --module NAME";
    case listing::ListingResult::kOutOfMemory:
      return "the range " + range + " is too large to list; give a smaller range";
    default:
      return "the range " + range + " could not be listed";
  }
}

int RunList(const ListArgs& a, Io& io) {
  std::ostream& out = io.out;
  if (a.module.has_value() == (a.from.has_value() || a.to.has_value()) ||
      a.from.has_value() != a.to.has_value()) {
    return io.Fail(kExitUsage, "give either --module NAME or both --from ADDRESS and --to ADDRESS");
  }
  std::optional<std::pair<uint32_t, uint32_t>> range;
  const bool plain = a.from && ParseAddress(*a.from) && ParseAddress(*a.to);
  if (plain) {
    range = RangeOf(a, io, nullptr);
    if (!range) return kExitUsage;
  }
  int rc = kExitOk;
  // Listing a range writes nothing to PROGRAM.LOG: only the process list logs.
  const std::unique_ptr<OpenedTarget> t = OpenedTarget::Open(a.target, io, rc);
  if (!t) return rc;
  const std::optional<std::string>& module = a.module;
  listing::ListingOptions options;
  options.cross_references = !a.no_xrefs;
  options.analysed = !a.linear;
  // As in the program: what changed since load is marked.
  options.mark_changes = true;
  const process::TargetSession& session = t->session();
  const std::vector<process::ModuleRow>& rows = t->rows();
  if (a.from && !plain) {
    listing::AddressEvaluator evaluator(session.modules, session.target);
    range = RangeOf(a, io, &evaluator);
    if (!range) return kExitUsage;
  }

  uint32_t first = 0;
  uint32_t end = 0;
  if (module) {
    const process::ModuleRow* row = nullptr;
    for (const process::ModuleRow& r : rows) {
      if (base::SameNameNoCase(base::PathTail(r.path), *module)) {
        row = &r;
        break;
      }
    }
    if (row == nullptr) {
      return io.Fail(kExitFailure, "the process has no module named '" + base::ShownText(*module) +
                                       "' ('tarnwick-cli modules' lists its modules)");
    }
    if (std::string_view why = WhyNoCodeRange(*row); !why.empty()) {
      return io.Fail(kExitFailure, "module '" + base::ShownText(base::PathTail(row->path)) +
                                       "' cannot be listed: " + std::string(why));
    }
    first = row->code_start;
    end = row->code_start + row->size_of_code;
  } else {
    first = range->first;
    end = range->second;
  }

  // No confirmation: the lines are written out, not held.
  listing::ListingHooks hooks;
  options.confirm_above_lines = UINT64_MAX;
  StreamLines lines(out, a.json);
  // The modules' own symbols name their functions and the calls to them; a module's are read
  // when the listing first reaches it.
  // --no-symbols: the names the analysis and the image give alone (exports, generated names).
  listing::ListingSources sources = t->sources();
  if (a.no_symbols) sources.symbols = nullptr;
  const listing::ListingResult result =
      listing::ListRange(lines, sources, hooks, first, end, options);
  for (const std::string& note : session.symbols.notes()) io.Note(base::ShownText(note));
  if (!lines.Flush()) return kExitFailure;
  if (result == listing::ListingResult::kListed) return kExitOk;
  return io.Fail(kExitFailure, WhyNotListed(result, first, end, t->name()));
}

}  // namespace

Action DefineList(CLI::App& app) {
  auto a = std::make_shared<ListArgs>();
  AddTargetOptions(app, a->target);
  app.add_option("-m,--module", a->module,
                 "List the code of this module (its file name, any case): the range a click on "
                 "its row proposes")
      ->type_name("NAME");
  app.add_option("--from", a->from,
                 "The first address of the range: an address expression (401000, notepad+1000, "
                 "kernel32!CreateFileW)")
      ->type_name("EXPR");
  app.add_option("--to", a->to, "The first address after the range: an address expression")
      ->type_name("EXPR");
  app.add_flag("--no-xrefs", a->no_xrefs,
               "Leave out the \"Jumps From:\" and \"Calls From:\" cross-reference lines");
  app.add_flag("--linear", a->linear,
               "The plain sweep: decode every byte in turn, without the module's analysis "
               "(functions, data in code)");
  app.add_flag("--no-symbols", a->no_symbols,
               "Without the modules' COFF and PDB symbols: the analysis and the names of "
               "functions from the image alone (exports, generated names)");
  AddJsonFlag(app, a->json);
  return [a](Io& io) { return RunList(*a, io); };
}

}  // namespace tarnwick::cli
