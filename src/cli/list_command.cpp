// list: the annotated listing of a range of a target, exactly as the listing window holds
// it, one line per line, UTF-8, LF.
//   list TARGET (--module NAME | --from HEX --to HEX) [--no-xrefs]
// --module takes the range that a click on that module's row proposes: from the module's
// code start to the first address after its code.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii_case.h"
#include "base/hex_text.h"
#include "base/message_port.h"
#include "base/path_text.h"
#include "cli/cli.h"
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

// Writes each line as the builder makes it, ended by LF, so that the memory of a listing does
// not grow with its range (the command line has no navigation that would need the lines
// again). A line feed inside a line (it can only come from text read out of the target) is
// written as the symbol for line feed, U+240A, so that every line of the listing stays one
// line of output. A failed write refuses the line, which ends the listing at once.
class StreamLines final : public listing::LineSink {
 public:
  explicit StreamLines(std::ostream& out) : out_(out) { chunk_.reserve(2 * kFlushAt); }
  ~StreamLines() override { Flush(); }
  StreamLines(const StreamLines&) = delete;
  StreamLines& operator=(const StreamLines&) = delete;

  listing::ListError AddItem(std::string_view line) override {
    for (size_t lf = line.find('\n'); lf != std::string_view::npos; lf = line.find('\n')) {
      chunk_.append(line.substr(0, lf));
      chunk_.append("\xE2\x90\x8A");
      line.remove_prefix(lf + 1);
    }
    chunk_.append(line);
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
      err << kName << "the process has no module named '" << *module << "'\n";
      return kExitFailure;
    }
    if (std::string_view why = WhyNoCodeRange(*row); !why.empty()) {
      err << kName << "module '" << base::PathTail(row->path) << "' cannot be listed: " << why
          << '\n';
      return kExitFailure;
    }
    first = row->code_start;
    end = row->code_start + row->size_of_code;
  } else {
    first = *base::ParseHex32(*from);
    end = *base::ParseHex32(*to);
  }

  // No confirmation: the lines are written out, not held.
  listing::ListingHooks hooks;
  options.confirm_above_lines = UINT64_MAX;
  StreamLines lines(out);
  const listing::ListingResult result =
      listing::ListRange(lines, listing::SourcesOf(session), hooks, first, end, options);
  if (!lines.Flush()) return kExitFailure;
  listing::ShowListingMessage(result, messages);
  switch (result) {
    case listing::ListingResult::kListed:
      return kExitOk;
    case listing::ListingResult::kEmptyRange:
      return kExitUsage;  // --from at or above --to
    default:
      return kExitFailure;
  }
}

}  // namespace tarnwick::cli
