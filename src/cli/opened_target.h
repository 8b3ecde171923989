// A target opened from a command's target options, with a session on it and its process
// selected as the main window selects it: what every command that reads a target starts from.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/module_scan.h"
#include "base/message_port.h"
#include "cli/command.h"
#include "listing/address_expression.h"
#include "listing/listing_builder.h"
#include "process/error_log.h"
#include "process/target_options.h"
#include "process/target_session.h"

namespace tarnwick::cli {

// Where the process layer logs the failures it meets while a command reads the target.
enum class TargetLog {
  kNone,        // nowhere: listing and searching write no PROGRAM.LOG
  kProgramLog,  // PROGRAM.LOG beside the executable, as the program's windows log
};

class OpenedTarget {
 public:
  // Opens the target of `args` and selects its process; nullptr after a message, with the
  // exit code in `rc`.
  static std::unique_ptr<OpenedTarget> Open(const TargetArgs& args, Io& io, int& rc,
                                            TargetLog log = TargetLog::kNone);

  listing::ListingSources sources() const { return listing::SourcesOf(*session_); }
  const process::TargetSession& session() const { return *session_; }
  // The platform, the process the options name, how messages name the target and what its
  // load has to tell.
  const process::OpenedPlatform& opened() const { return *opened_; }
  const std::string& name() const { return opened_->target_name; }
  // The selected process's module rows, in the system's order.
  const std::vector<process::ModuleRow>& rows() const { return rows_; }
  // False after "cannot open NAME" when the target's memory cannot be read.
  bool Readable(Io& io) const;
  // The module `name` names; nullopt after a message.
  std::optional<analysis::ModuleSpan> Module(const std::string& name, Io& io) const;
  // The value of an address expression; nullopt after a message naming `option`.
  std::optional<uint32_t> Evaluate(std::string_view option, const std::string& text, Io& io);
  // "module+offset" for an address, or empty text outside every module.
  std::string PlaceText(uint32_t address) const;

 private:
  OpenedTarget() = default;
  std::optional<process::OpenedPlatform> opened_;
  std::unique_ptr<base::StreamMessagePort> messages_;
  std::unique_ptr<process::ErrorLog> log_;
  std::unique_ptr<process::TargetSession> session_;
  std::vector<process::ModuleRow> rows_;
  std::unique_ptr<listing::AddressEvaluator> evaluator_;
};

}  // namespace tarnwick::cli
