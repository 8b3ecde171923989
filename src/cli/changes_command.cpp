// changes: what changed in a process since its modules were loaded, one line per difference:
// address, module+offset, kind, the function, slot or export concerned, the file's bytes, the
// target's bytes, and the instructions (or the slot's or export's target) of each side;
// an inline hook's new side ends with " -> " and its destination. Without --module, what no
// module accounts for follows, over the whole address space (executable memory outside
// images, PE images mapped by hand, unlisted image mappings, threads starting outside images,
// image pages with a protection their section does not ask for): the module column is empty
// outside modules, the old side says what is sure and what is a guess, the new side what was
// found. With --json, one JSON object per line. Exit codes: 0 nothing changed, 3 something
// did, 1 the comparison failed.
#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/module_changes.h"
#include "analysis/space_changes.h"
#include "base/ascii_case.h"
#include "base/hex_text.h"
#include "base/message_port.h"
#include "base/path_text.h"
#include "base/shown_text.h"
#include "cli/command.h"
#include "cli/json_text.h"
#include "cli/opened_target.h"
#include "process/error_log.h"
#include "process/memory_map.h"
#include "process/target_session.h"

namespace tarnwick::cli {
namespace {

// The exit code when a difference was found.
constexpr int kExitChanged = 3;

struct ChangesArgs {
  TargetArgs target;
  std::optional<std::string> module;
  std::vector<std::string> file_dirs;
  bool all = false;
  bool json = false;
};

// The bytes of one side; nothing for a side that has none (memory that no file holds).
std::string BytesText(const std::vector<uint8_t>& bytes, uint32_t size) {
  return bytes.empty() ? std::string() : base::HexBytesText(bytes, size);
}

std::string NewSide(const analysis::ModuleChange& c) {
  return c.destination.empty() ? c.new_text : c.new_text + " -> " + c.destination;
}

void AppendLine(std::string& s, const analysis::ModuleChange& c) {
  base::AppendHex8(s, c.address);
  s += '\t';
  if (!c.module.empty()) {
    base::AppendShownText(s, c.module);
    s += '+';
    base::AppendHex(s, c.offset);
  }
  s += '\t';
  s += analysis::ChangeKindText(c.kind);
  s += '\t';
  base::AppendShownText(s, c.name);
  s += '\t';
  s += BytesText(c.old_bytes, c.size);
  s += '\t';
  s += BytesText(c.new_bytes, c.size);
  s += '\t';
  base::AppendShownText(s, c.old_text);
  s += '\t';
  base::AppendShownText(s, NewSide(c));
  s += '\n';
}

void AppendJson(std::string& s, const analysis::ModuleChange& c) {
  JsonObject(s)
      .Text("address", base::Hex8Text(c.address))
      .Text("module", c.module)
      .Number("offset", c.offset)
      .Text("kind", analysis::ChangeKindText(c.kind))
      .Text("name", c.name)
      .Number("size", c.size)
      .Text("old_bytes", BytesText(c.old_bytes, c.size))
      .Text("new_bytes", BytesText(c.new_bytes, c.size))
      .Text("old", c.old_text)
      .Text("new", c.new_text)
      .Text("destination", c.destination)
      .Close();
  s += '\n';
}

int RunChanges(const ChangesArgs& a, Io& io) {
  int rc = kExitOk;
  const std::unique_ptr<OpenedTarget> t =
      OpenedTarget::Open(a.target, io, rc, TargetLog::kProgramLog);
  if (!t) return rc;
  if (!t->Readable(io)) return kExitFailure;
  const process::TargetSession& session = t->session();
  const std::vector<process::ModuleRecord>& modules = session.modules.records();
  analysis::CompareOptions options;
  options.all = a.all;
  options.file_dirs = a.file_dirs;
  analysis::CompareStats stats;
  std::vector<analysis::ModuleChange> changes;
  if (a.module) {
    size_t i = 0;
    while (i < modules.size() && !base::SameNameNoCase(modules[i].name, *a.module)) ++i;
    if (i == modules.size()) {
      return io.Fail(kExitFailure, NoModuleText(*a.module, t->name()));
    }
    analysis::CompareModule(session.target, modules, i, options, changes, stats);
  } else {
    changes = analysis::CompareProcess(session.target, modules, options, stats);
    const process::MemoryMap map =
        process::ReadMemoryMap(session.platform, session.target.handle(), t->opened().process_id,
                               session.modules, session.target);
    analysis::SpaceOptions space;
    space.code32 = process::Runs32BitCode(session);
    std::vector<analysis::ModuleChange> outside =
        analysis::CompareAddressSpace(map, session.target, modules, space);
    changes.insert(changes.end(), std::make_move_iterator(outside.begin()),
                   std::make_move_iterator(outside.end()));
  }
  std::string text;
  for (const analysis::ModuleChange& c : changes) {
    a.json ? AppendJson(text, c) : AppendLine(text, c);
  }
  if (!io.Write(text)) return kExitFailure;
  return changes.empty() ? kExitOk : kExitChanged;
}

}  // namespace

Action DefineChanges(CLI::App& app) {
  auto a = std::make_shared<ChangesArgs>();
  AddTargetOptions(app, a->target);
  app.add_option("-m,--module", a->module, "Compare only this module (its file name)")
      ->type_name("NAME");
  app.add_option("--files", a->file_dirs,
                 "A folder to take the modules' files from, by name, instead of the paths the "
                 "process reports (repeatable)")
      ->type_name("DIR");
  app.add_flag("--all", a->all, "Report changed bytes of writable sections too");
  AddJsonFlag(app, a->json);
  return [a](Io& io) { return RunChanges(*a, io); };
}

}  // namespace tarnwick::cli
