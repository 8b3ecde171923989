// list: the annotated listing of a range of a target, exactly as the listing window holds
// it, one line per line, UTF-8, LF.
//   list TARGET (--module NAME | --from HEX --to HEX) [--no-xrefs]
// --module takes the range that a click on that module's row proposes: from the module's
// code start to the first address after its code.
#include <optional>
#include <string>

#include "base/ascii_case.h"
#include "base/hex_text.h"
#include "base/message_port.h"
#include "base/path_text.h"
#include "cli/cli.h"
#include "controls/model/cool_list_model.h"
#include "listing/line_text.h"
#include "listing/listing_builder.h"
#include "process/error_log.h"
#include "process/target_options.h"
#include "process/target_session.h"

namespace tarnwick::cli {
namespace {

constexpr std::string_view kName = "tarnwick-cli list: ";

// Listing a range writes nothing to PROGRAM.LOG: only the process list logs.
class NoLog : public process::ErrorLog {
 protected:
  void AppendLine(std::string_view) override {}
};

// Writes the lines, each ended by LF. A line feed inside a line (it can only come from text
// read out of the target) is written as the symbol for line feed, U+240A, so that every line
// of the listing stays one line of output.
void WriteLines(const listing::ListSink& list, std::ostream& out) {
  constexpr size_t kFlushAt = size_t{1} << 16;
  std::string chunk;
  chunk.reserve(2 * kFlushAt);
  const int count = list.ListCount();
  for (int i = 0; i < count; ++i) {
    std::string_view line = list.ItemText(i);
    for (size_t lf = line.find('\n'); lf != std::string_view::npos; lf = line.find('\n')) {
      chunk.append(line.substr(0, lf));
      chunk.append("\xE2\x90\x8A");
      line.remove_prefix(lf + 1);
    }
    chunk.append(line);
    chunk.push_back('\n');
    if (chunk.size() >= kFlushAt) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

}  // namespace

int RunList(const Args& args, std::ostream& out, std::ostream& err) {
  process::TargetOptions target_options;
  Args rest;
  std::string error;
  if (!process::ParseTargetOptions(args, target_options, rest, error)) {
    err << kName << error << '\n';
    return kExitUsage;
  }
  std::optional<std::string> module;
  std::optional<std::string> from;
  std::optional<std::string> to;
  listing::ListingOptions options;
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    std::optional<std::string>* value = a == "--module" ? &module
                                        : a == "--from" ? &from
                                        : a == "--to"   ? &to
                                                        : nullptr;
    if (value != nullptr) {
      if (i + 1 >= rest.size()) {
        err << kName << a << " needs a value\n";
        return kExitUsage;
      }
      *value = rest[++i];
    } else if (a == "--no-xrefs") {
      options.cross_references = false;
    } else {
      err << kName << "unknown argument '" << a << "'\n";
      return kExitUsage;
    }
  }
  if (!target_options.given()) {
    err << kName << "a target is needed: --pid N or --image PATH [--search DIR]...\n";
    return kExitUsage;
  }
  if (module.has_value() == (from.has_value() || to.has_value()) ||
      from.has_value() != to.has_value()) {
    err << kName << "give either --module NAME or both --from HEX and --to HEX\n";
    return kExitUsage;
  }
  for (const auto* text : {&from, &to}) {
    if (text->has_value() && !base::ParseHex32(**text)) {
      err << kName << "'" << **text << "' is not an address of 1 to 8 hexadecimal digits\n";
      return kExitUsage;
    }
  }

  std::optional<process::OpenedPlatform> opened =
      process::OpenTargetPlatform(target_options, error);
  if (!opened) {
    err << kName << error << '\n';
    return kExitFailure;
  }
  NoLog log;
  base::StreamMessagePort messages(err);
  process::TargetSession session(*opened->platform, messages, log);
  const std::vector<process::ModuleRow> rows = process::SelectProcess(session, opened->processId);

  if (module) {
    const process::ModuleRow* row = nullptr;
    for (const process::ModuleRow& r : rows) {
      if (base::SameNameNoCase(base::PathTail(r.path), *module)) {
        row = &r;
        break;
      }
    }
    if (row == nullptr) {
      err << kName << "the process has no module named '" << *module << "'\n";
      return kExitFailure;
    }
    from.emplace();
    to.emplace();
    base::AppendHex(*from, row->CodeStart);
    base::AppendHex(*to, row->CodeStart + row->SizeOfCode);
  }

  controls::CoolListModel list;
  listing::ListingHooks hooks;
  const listing::LetTryResult result = listing::LetTry(session, list, hooks, *from, *to, options);
  switch (result) {
    case listing::LetTryResult::kListed:
      WriteLines(list, out);
      return out ? kExitOk : kExitFailure;
    case listing::LetTryResult::kEmptyRange:
    case listing::LetTryResult::kInvalidAddress:
      return kExitUsage;
    default:
      return kExitFailure;
  }
}

}  // namespace tarnwick::cli
