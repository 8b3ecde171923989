// The commands that find their way around a module: goto (an address expression resolved),
// find (text in the listing, or a byte pattern in the module's memory), refs (the
// instructions that refer to an address) and strings (a module's ASCII and UTF-16 strings).
// Each writes one line per result, address first and tab-separated, or JSON Lines with
// --json.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "analysis/module_scan.h"
#include "base/message_port.h"
#include "cli/command.h"
#include "listing/address_expression.h"
#include "listing/listing_builder.h"
#include "process/error_log.h"
#include "process/target_session.h"

namespace tarnwick::cli {

Action DefineGoto(CLI::App& app);
Action DefineFind(CLI::App& app);
Action DefineRefs(CLI::App& app);
Action DefineStrings(CLI::App& app);

// A target opened with its modules selected, as these commands use it.
class OpenedTarget {
 public:
  // Opens the target of `args`; nullptr after a message, with the exit code in `rc`.
  static std::unique_ptr<OpenedTarget> Open(const TargetArgs& args, Io& io, int& rc);

  listing::ListingSources sources() const { return listing::SourcesOf(*session_); }
  const process::TargetSession& session() const { return *session_; }
  // The module `name` names; nullopt after a message.
  std::optional<analysis::ModuleSpan> Module(const std::string& name, Io& io) const;
  // The value of an address expression; nullopt after a message naming `option`.
  std::optional<uint32_t> Evaluate(std::string_view option, const std::string& text, Io& io);
  // "module+offset" for an address, or empty text outside every module.
  std::string PlaceText(uint32_t address) const;

 private:
  OpenedTarget() = default;
  class NoLog : public process::ErrorLog {
   protected:
    void AppendLine(std::string_view) override {}
  };
  std::optional<process::OpenedPlatform> opened_;
  std::unique_ptr<base::StreamMessagePort> messages_;
  NoLog log_;
  std::unique_ptr<process::TargetSession> session_;
  std::unique_ptr<listing::AddressEvaluator> evaluator_;
};

}  // namespace tarnwick::cli
