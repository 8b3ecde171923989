// modules: the main window's module rows of one process: row text, ImageBase, SizeOfImage,
// BaseOfCode (where the code starts in the target) and SizeOfCode, tab-separated.
#include <memory>
#include <set>
#include <string>

#include "base/hex_text.h"
#include "base/message_port.h"
#include "base/shown_text.h"
#include "cli/command.h"
#include "cli/json_text.h"
#include "cli/opened_target.h"
#include "process/error_log.h"
#include "process/target_options.h"
#include "process/target_session.h"

namespace tarnwick::cli {
namespace {

// Parsed options of the modules command: `quiet` hides every note, both the missing-DLL line and
// the platform's load notes, and `json` turns each row into a JSON object.
struct ModulesArgs {
  TargetArgs target;
  bool quiet = false;
  bool json = false;
};

// One line for the DLLs a loaded image could not find, each named once, at most kShown.
std::string MissingDllsText(const std::vector<std::string>& missing) {
  // Duplicate names are dropped through `seen`, and `count` counts every distinct name, including
  // those past kShown. For example, 23 distinct names show the first 20, then " and 3 more", and
  // the line begins "23 DLLs were".
  constexpr size_t kShown = 20;
  std::set<std::string> seen;
  std::string names;
  size_t count = 0;
  for (const std::string& name : missing) {
    if (!seen.insert(name).second) continue;
    // The post-increment makes the test see 0 to 19, so exactly the first kShown distinct names
    // are appended. The names after them are only counted.
    if (count++ < kShown) {
      if (!names.empty()) names += ", ";
      base::AppendShownText(names, name);
    }
  }
  if (count > kShown) names += " and " + std::to_string(count - kShown) + " more";
  // The sentence is singular only for one distinct name, so ["a", "a"] gives "1 DLL was". The
  // caller passes only a non-empty list.
  return (count == 1 ? "1 DLL was" : std::to_string(count) + " DLLs were") +
         " not found and their imports stay unbound: " + names +
         " (--search DIR names more folders to look in)";
}

// RunModules opens the target with the program log and stops if its memory cannot be read. It then
// prints the notes and writes every row in one write at the end.
int RunModules(const ModulesArgs& a, Io& io) {
  int rc = kExitOk;
  const std::unique_ptr<OpenedTarget> t =
      OpenedTarget::Open(a.target, io, rc, TargetLog::kProgramLog);
  if (!t) return rc;
  if (!t->Readable(io)) return kExitFailure;
  const process::OpenedPlatform* opened = &t->opened();
  const std::vector<process::ModuleRow>& rows = t->rows();
  const std::vector<std::string> missing = opened->platform->MissingModules(opened->process_id);
  if (!missing.empty() && !a.quiet) io.Note(MissingDllsText(missing));
  for (const std::string& note : opened->notes) {
    if (!a.quiet) io.Note(note);
  }
  std::string text;
  for (const process::ModuleRow& r : rows) {
    if (a.json) {
      JsonObject(text)
          .Text("name", r.text)
          .Text("path", r.path)
          .Number("base", r.base)
          .Number("image_base", r.image_base)
          .Number("size_of_image", r.size_of_image)
          .Number("code_start", r.code_start)
          .Number("size_of_code", r.size_of_code)
          .Close();
    } else {
      base::AppendShownText(text, r.text);
      // Text rows carry the row text and these four values in hex. `base` and `path` appear only
      // in the JSON form.
      for (uint32_t v : {r.image_base, r.size_of_image, r.code_start, r.size_of_code}) {
        text += '\t';
        base::AppendHex(text, v);
      }
    }
    // Each row ends with a line feed in both forms, so --json produces one JSON object per line.
    text += '\n';
  }
  return io.Write(text) ? kExitOk : kExitFailure;
}

}  // namespace

Action DefineModules(CLI::App& app) {
  auto a = std::make_shared<ModulesArgs>();
  AddTargetOptions(app, a->target);
  app.add_flag("-q,--quiet", a->quiet, "Say nothing about DLLs that were not found");
  AddJsonFlag(app, a->json);
  return [a](Io& io) { return RunModules(*a, io); };
}

}  // namespace tarnwick::cli
