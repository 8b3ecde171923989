/*
 * Builds an OpenedTarget in a fixed order: the platform, a message port on io.err, the chosen
 * error log, the session, the selected process's rows, and then the address evaluator. Each later
 * piece is built from references to earlier ones. The other methods answer one question each about
 * the open session and print a note through `io` when they fail.
 */
#include "cli/opened_target.h"

#include "base/hex_text.h"
#include "base/shown_text.h"

namespace tarnwick::cli {

std::unique_ptr<OpenedTarget> OpenedTarget::Open(const TargetArgs& args, Io& io, int& rc,
                                                 TargetLog log) {
  std::unique_ptr<OpenedTarget> t(new OpenedTarget);
  // OpenTarget reports its own failure and leaves the exit code in `rc`, so this function only
  // returns nullptr.
  t->opened_ = OpenTarget(args, io, rc);
  if (!t->opened_) return nullptr;
  t->messages_ = std::make_unique<base::StreamMessagePort>(io.err);
  if (log == TargetLog::kProgramLog) {
    t->log_ = std::make_unique<process::FileErrorLog>(
        process::ProgramLogPath(process::RunningExecutablePath()));
  } else {
    t->log_ = std::make_unique<process::NullErrorLog>();
  }
  // The session is given references to the platform, `messages_` and `log_`, so those objects have
  // to exist before it and outlive it.
  t->session_ =
      std::make_unique<process::TargetSession>(*t->opened_->platform, *t->messages_, *t->log_);
  t->rows_ = process::SelectProcess(*t->session_, t->opened_->process_id);
  // The evaluator reads the session's modules and target after SelectProcess has run, and it
  // receives the symbols by pointer. The session therefore has to outlive the evaluator.
  t->evaluator_ =
      std::make_unique<listing::AddressEvaluator>(t->session_->modules, t->session_->target);
  t->evaluator_->SetSymbols(&t->session_->symbols);
  return t;
}

bool OpenedTarget::Readable(Io& io) const {
  // A target that is not open gets one failure message and a false result. Callers return at once
  // when they see false.
  if (session_->target.is_open()) return true;
  io.Fail(kExitFailure, "cannot open " + opened_->target_name);
  return false;
}

std::optional<analysis::ModuleSpan> OpenedTarget::Module(const std::string& name, Io& io) const {
  std::string error;
  std::optional<analysis::ModuleSpan> m =
      analysis::OpenModule(session_->modules, session_->target, name, error);
  if (!m) {
    io.Note(error + " in " + base::ShownText(opened_->target_name) +
            " ('tarnwick-cli modules' lists its modules)");
  }
  return m;
}

std::optional<uint32_t> OpenedTarget::Evaluate(std::string_view option, const std::string& text,
                                               Io& io) {
  std::string error;
  std::optional<uint32_t> v = evaluator_->Evaluate(text, error);
  if (!v) io.Note(std::string(option) + " '" + base::ShownText(text) + "': " + error);
  return v;
}

std::string OpenedTarget::PlaceText(uint32_t address) const {
  const listing::AddressPlace place = listing::PlaceOf(session_->modules, address);
  // An address outside every module gives empty text. Otherwise the result is the shown module
  // name, a "+", and the offset in hex.
  if (place.module.empty()) return {};
  return base::ShownText(place.module) + "+" + base::HexText(place.offset);
}

}  // namespace tarnwick::cli
