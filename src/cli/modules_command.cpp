// modules: the main window's module rows of one process: row text, ImageBase, SizeOfImage,
// BaseOfCode (where the code starts in the target) and SizeOfCode, tab-separated.
#include <string>

#include "base/hex_text.h"
#include "base/message_port.h"
#include "cli/cli.h"
#include "cli/text_format.h"
#include "process/error_log.h"
#include "process/image/image_platform.h"
#include "process/target_options.h"
#include "process/target_session.h"

namespace tarnwick::cli {

int RunModules(const Args& args, std::ostream& out, std::ostream& err) {
  process::TargetOptions options;
  std::vector<std::string> rest;
  std::string error;
  if (!process::ParseTargetOptions(args, options, rest, error)) {
    err << "tarnwick-cli modules: " << error << '\n';
    return kExitUsage;
  }
  if (!rest.empty()) {
    err << "tarnwick-cli modules: unexpected argument '" << rest.front() << "'\n";
    return kExitUsage;
  }
  if (!options.given()) {
    err << "tarnwick-cli modules: a target is needed: --pid N or --image PATH\n";
    return kExitUsage;
  }
  std::optional<process::OpenedPlatform> opened = process::OpenTargetPlatform(options, error);
  if (!opened) {
    err << "tarnwick-cli modules: " << error << '\n';
    return kExitFailure;
  }
  base::StreamMessagePort messages(err);
  process::FileErrorLog log(process::ProgramLogPath(process::RunningExecutablePath()));
  process::TargetSession session(*opened->platform, messages, log);
  std::vector<process::ModuleRow> rows = process::SelectProcess(session, opened->processId);
  if (!session.target.is_open()) {
    err << "tarnwick-cli modules: cannot open " << opened->target_name << '\n';
    return kExitFailure;
  }
  if (auto* image = dynamic_cast<process::image::ImagePlatform*>(opened->platform.get())) {
    if (const process::image::LoadedProcess* p = image->FindProcess(opened->processId)) {
      constexpr size_t kShown = 20;
      for (size_t i = 0; i < p->missing.size() && i < kShown; ++i) {
        err << "tarnwick-cli modules: " << p->missing[i]
            << " was not found; its imports stay unbound\n";
      }
      if (p->missing.size() > kShown) {
        err << "tarnwick-cli modules: and " << p->missing.size() - kShown
            << " more DLLs that were not found\n";
      }
    }
  }
  for (const std::string& note : opened->notes) err << "tarnwick-cli modules: " << note << '\n';
  std::string text;
  for (const process::ModuleRow& r : rows) {
    text += r.text;
    for (uint32_t v : {r.image_base, r.size_of_image, r.code_start, r.size_of_code}) {
      text += '\t';
      base::AppendHex(text, v);
    }
    text += '\n';
  }
  out << text;
  return kExitOk;
}

}  // namespace tarnwick::cli
