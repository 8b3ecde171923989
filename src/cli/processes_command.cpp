// processes: the process list as the main window shows it, "PID<TAB>NAME" per process.
#include <string>

#include "cli/cli.h"
#include "target/enumeration.h"
#include "target/error_log.h"
#include "target/target_options.h"
#include "target/target_session.h"

namespace tarnwick::cli {

int RunProcesses(const Args& args, std::ostream& out, std::ostream& err) {
  target::TargetOptions options;
  std::vector<std::string> rest;
  std::string error;
  if (!target::ParseTargetOptions(args, options, rest, error)) {
    err << "tarnwick-cli processes: " << error << '\n';
    return kExitUsage;
  }
  if (!rest.empty()) {
    err << "tarnwick-cli processes: unexpected argument '" << rest.front() << "'\n";
    return kExitUsage;
  }
  std::optional<target::OpenedPlatform> opened = target::OpenTargetPlatform(options, error);
  if (!opened) {
    err << "tarnwick-cli processes: " << error << '\n';
    return kExitFailure;
  }
  target::FileErrorLog log(target::ProgramLogPath(target::RunningExecutablePath()));
  std::vector<target::ProcessEntry> list;
  if (target::Process32_Enum(*opened->platform, log, list) < 0) {
    err << "tarnwick-cli processes: no process could be listed (see " << log.path() << ")\n";
    return kExitFailure;
  }
  std::string text;
  for (const target::ProcessEntry& p : list) {
    text += target::ProcessIdText(p.processId);
    text += '\t';
    text += target::ProcessNameText(p.exeFile);
    text += '\n';
  }
  out << text;
  return kExitOk;
}

}  // namespace tarnwick::cli
