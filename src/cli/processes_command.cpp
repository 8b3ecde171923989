// processes: the process list as the main window shows it, "PID<TAB>NAME" per process.
#include <string>

#include "cli/cli.h"
#include "process/enumeration.h"
#include "process/error_log.h"
#include "process/target_options.h"
#include "process/target_session.h"

namespace tarnwick::cli {

int RunProcesses(const Args& args, std::ostream& out, std::ostream& err) {
  process::TargetOptions options;
  std::vector<std::string> rest;
  std::string error;
  if (!process::ParseTargetOptions(args, options, rest, error)) {
    err << "tarnwick-cli processes: " << error << '\n';
    return kExitUsage;
  }
  if (!rest.empty()) {
    err << "tarnwick-cli processes: unexpected argument '" << rest.front() << "'\n";
    return kExitUsage;
  }
  std::optional<process::OpenedPlatform> opened = process::OpenTargetPlatform(options, error);
  if (!opened) {
    err << "tarnwick-cli processes: " << error << '\n';
    return kExitFailure;
  }
  process::FileErrorLog log(process::ProgramLogPath(process::RunningExecutablePath()));
  std::vector<process::ProcessEntry> list;
  if (process::ListProcesses(*opened->platform, log, list) < 0) {
    err << "tarnwick-cli processes: no process could be listed (see " << log.path() << ")\n";
    return kExitFailure;
  }
  std::string text;
  for (const process::ProcessEntry& p : list) {
    text += process::ProcessIdText(p.processId);
    text += '\t';
    text += process::ProcessNameText(p.exeFile);
    text += '\n';
  }
  out << text;
  return kExitOk;
}

}  // namespace tarnwick::cli
