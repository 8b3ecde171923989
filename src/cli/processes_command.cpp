// processes: the process list as the main window shows it, "PID<TAB>NAME" per process.
#include <memory>
#include <string>

#include "base/shown_text.h"
#include "cli/command.h"
#include "cli/json_text.h"
#include "process/enumeration.h"
#include "process/error_log.h"
#include "process/target_options.h"
#include "process/target_session.h"

namespace tarnwick::cli {
namespace {

// Options of the processes command: the target options and the --json switch.
struct ProcessesArgs {
  TargetArgs target;
  bool json = false;
};

int RunProcesses(const ProcessesArgs& a, Io& io) {
  int rc = kExitOk;
  // OpenTarget reports its own failure and leaves the exit code in `rc`.
  std::optional<process::OpenedPlatform> opened = OpenTarget(a.target, io, rc, false);
  if (!opened) return rc;
  // Listing failures go to the program log next to the running executable.
  process::FileErrorLog log(process::ProgramLogPath(process::RunningExecutablePath()));
  std::vector<process::ProcessEntry> list;
  // A negative result from ListProcesses is treated as total failure, and the message names the
  // log's path.
  if (process::ListProcesses(*opened->platform, log, list) < 0) {
    return io.Fail(kExitFailure,
                   "no process could be listed (see " + base::ShownText(log.path()) + ")");
  }
  std::string text;
  // Each process becomes one line: either a JSON object or the process id, a tab and the shown
  // name.
  for (const process::ProcessEntry& p : list) {
    if (a.json) {
      JsonObject(text)
          .Number("pid", p.process_id)
          .Text("name", process::ProcessNameText(p.exe_file))
          .Close();
    } else {
      text += process::ProcessIdText(p.process_id);
      text += '\t';
      base::AppendShownText(text, process::ProcessNameText(p.exe_file));
    }
    text += '\n';
  }
  return io.Write(text) ? kExitOk : kExitFailure;
}

}  // namespace

Action DefineProcesses(CLI::App& app) {
  auto a = std::make_shared<ProcessesArgs>();
  AddTargetOptions(app, a->target);
  AddJsonFlag(app, a->json);
  return [a](Io& io) { return RunProcesses(*a, io); };
}

}  // namespace tarnwick::cli
