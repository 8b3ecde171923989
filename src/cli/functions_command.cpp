// functions: the functions the analysis finds in a module, one line per function: start,
// end (the last byte of its last block), size, name and how it was found; or JSON records
// with numeric start, end and size. --no-symbols analyses without the module's COFF and PDB
// symbols, to see (and measure) what the analysis finds alone.
#include <memory>
#include <string>

#include "analysis/module_analyses.h"
#include "analysis/module_analysis.h"
#include "analysis/module_image.h"
#include "analysis/module_lookup.h"
#include "base/ascii_case.h"
#include "base/hex_text.h"
#include "base/message_port.h"
#include "base/path_text.h"
#include "base/shown_text.h"
#include "cli/command.h"
#include "cli/json_text.h"
#include "process/error_log.h"
#include "process/host_path.h"
#include "process/target_session.h"
#include "symbols/symbol_table.h"

namespace tarnwick::cli {
namespace {

struct FunctionsArgs {
  TargetArgs target;
  std::optional<std::string> module;
  std::vector<std::string> symbol_dirs;
  bool json = false;
  bool no_symbols = false;
};

int RunFunctions(const FunctionsArgs& a, Io& io) {
  if (!a.module || a.module->empty()) return io.Fail(kExitUsage, "--module NAME is needed");
  int rc = kExitOk;
  std::optional<process::OpenedPlatform> opened = OpenTarget(a.target, io, rc);
  if (!opened) return rc;
  base::StreamMessagePort messages(io.err);
  process::NullErrorLog log;  // listing the functions writes nothing to PROGRAM.LOG
  process::TargetSession session(*opened->platform, messages, log);
  for (const process::ModuleRow& row : process::SelectProcess(session, opened->process_id)) {
    if (!base::SameNameNoCase(base::PathTail(row.path), *a.module) || row.base == 0) continue;
    analysis::ModuleImage image;
    if (!image.Read(session.target, row.base)) {
      return io.Fail(kExitFailure, "module '" + base::ShownText(*a.module) +
                                       "' cannot be analysed: its image cannot be read as PE32");
    }
    symbols::SymbolTable table(symbols::SymbolOptionsFromEnvironment(a.symbol_dirs));
    const symbols::ModuleNames* names = nullptr;
    analysis::AnalysisOptions options;
    if (!a.no_symbols) {
      table.Add(base::PathTail(row.path), process::HostPath(row.path));
      names = table.Find(base::PathTail(row.path));
      if (names != nullptr) options.symbols = &names->symbols();
      for (const std::string& note : table.notes()) io.Note(base::ShownText(note));
    }
    const analysis::ModuleAnalysis result(image, options);
    const std::string_view module = analysis::ModuleBaseName(base::PathTail(row.path));
    std::string out;
    if (a.json) out += "[";
    bool first = true;
    for (const analysis::Function& f : result.functions()) {
      const std::string name = analysis::FunctionName(image, names, module, f.start);
      if (a.json) {
        out += first ? "\n" : ",\n";
        JsonObject(out)
            .Number("start", uint64_t{row.base} + f.start)
            .Number("end", uint64_t{row.base} + f.end)
            .Number("size", f.size)
            .Text("name", name)
            .Text("found_by", analysis::FoundByText(f.found_by))
            .Close();
      } else {
        base::AppendHex8(out, row.base + f.start);
        out += '\t';
        base::AppendHex8(out, row.base + f.end);
        out += '\t';
        base::AppendHex(out, f.size);
        out += '\t';
        out += base::ShownText(name);
        out += '\t';
        out += analysis::FoundByText(f.found_by);
        out += '\n';
      }
      first = false;
    }
    if (a.json) out += "\n]\n";
    return io.Write(out) ? kExitOk : kExitFailure;
  }
  return io.Fail(kExitFailure, NoModuleText(*a.module, opened->target_name));
}

}  // namespace

Action DefineFunctions(CLI::App& app) {
  auto a = std::make_shared<FunctionsArgs>();
  AddTargetOptions(app, a->target);
  app.add_option("-m,--module", a->module, "The module to analyse (its file name)")
      ->type_name("NAME");
  AddSymbolDirsOption(app, a->symbol_dirs);
  app.add_flag("--no-symbols", a->no_symbols, "Analyse without the module's COFF and PDB symbols");
  AddJsonFlag(app, a->json);
  return [a](Io& io) { return RunFunctions(*a, io); };
}

}  // namespace tarnwick::cli
