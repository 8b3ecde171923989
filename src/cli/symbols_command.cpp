// symbols: the names a module's own files give it, one line per symbol: address, size (empty
// when the source does not say), kind, source (COFF or PDB), the name as the file spells it
// and its readable form; or the same as JSON with --json. Notes on what was left out (a
// truncated table, a PDB that does not match) go to stderr.
#include <cstdlib>
#include <memory>
#include <string>

#include "base/ascii_case.h"
#include "base/hex_text.h"
#include "base/message_port.h"
#include "base/path_text.h"
#include "base/shown_text.h"
#include "cli/command.h"
#include "cli/json_text.h"
#include "cli/opened_target.h"
#include "process/error_log.h"
#include "process/host_path.h"
#include "process/target_session.h"
#include "symbols/demangle.h"
#include "symbols/module_symbols.h"

namespace tarnwick::cli {
namespace {

// Filled by the options registered in DefineSymbols; `module` stays empty until --module is given.
struct SymbolsArgs {
  TargetArgs target;
  std::optional<std::string> module;
  std::vector<std::string> symbol_dirs;
  bool json = false;
};

// One tab-separated line per symbol. The address is base plus the symbol's RVA in eight hex digits
// (base 0x10000000 and RVA 0x1234 give 10001234), and the size column is left empty when the size
// is zero.
std::string Text(const symbols::ModuleSymbols& syms, uint32_t base) {
  std::string s;
  for (const symbols::Symbol& sym : syms.symbols) {
    base::AppendHex8(s, base + sym.rva);
    s += '\t';
    if (sym.size != 0) base::AppendHex(s, sym.size);
    s += '\t';
    s += symbols::KindText(sym.kind);
    s += '\t';
    s += symbols::SourceText(sym.source);
    s += '\t';
    // The name is passed through ShownText both as the file spells it and demangled, so both
    // columns are shown text.
    s += base::ShownText(syms.Name(sym));
    s += '\t';
    s += base::ShownText(symbols::Demangle(syms.Name(sym)));
    s += '\n';
  }
  return s;
}

// Writes one object: module path, base, how many symbols came from each source, the PDB path or
// null, and a symbols array with one object per line.
std::string Json(const symbols::ModuleSymbols& syms, const process::ModuleRow& row) {
  std::string s;
  JsonObject top(s);
  top.Text("module", row.path).Text("base", base::Hex8Text(row.base));
  {
    // The nested counts object is written straight into the string of its member.
    std::string& sources = top.Member("sources");
    JsonObject(sources).Number("COFF", syms.coff_count).Number("PDB", syms.pdb_count).Close();
  }
  // An empty PDB path stands for no PDB and is written as JSON null rather than "".
  if (syms.pdb_path.empty()) {
    top.Member("pdb") += "null";
  } else {
    top.Text("pdb", syms.pdb_path);
  }
  std::string& list = top.Member("symbols");
  list += '[';
  bool first = true;
  for (const symbols::Symbol& sym : syms.symbols) {
    // A comma goes before every element but the first, with each element on its own line; no
    // symbols gives "[\n]".
    list += first ? "\n" : ",\n";
    first = false;
    JsonObject(list)
        .Text("address", base::Hex8Text(row.base + sym.rva))
        .Number("size", sym.size ? std::optional<uint64_t>(sym.size) : std::nullopt)
        .Text("kind", symbols::KindText(sym.kind))
        .Text("source", symbols::SourceText(sym.source))
        .Text("name", syms.Name(sym))
        .Text("demangled", symbols::Demangle(syms.Name(sym)))
        .Close();
  }
  list += "\n]";
  top.Close();
  s += '\n';
  return s;
}

// Needs --module. It opens the target, takes the first module row whose file name matches
// case-insensitively and has a nonzero base, loads that file's symbols, sends their notes to
// stderr and writes the listing.
int RunSymbols(const SymbolsArgs& a, Io& io) {
  if (!a.module || a.module->empty()) return io.Fail(kExitUsage, "--module NAME is needed");
  // Directories from --symbol-dirs are combined with those taken from the environment.
  const symbols::SymbolOptions options = symbols::SymbolOptionsFromEnvironment(a.symbol_dirs);
  int rc = kExitOk;
  const std::unique_ptr<OpenedTarget> t =
      OpenedTarget::Open(a.target, io, rc, TargetLog::kProgramLog);
  // Open has already reported its failure and set rc.
  if (!t) return rc;
  for (const process::ModuleRow& row : t->rows()) {
    // A row with base zero is skipped even when its name matches.
    if (!base::SameNameNoCase(base::PathTail(row.path), *a.module) || row.base == 0) continue;
    symbols::ModuleSymbols syms =
        symbols::LoadModuleSymbolsFromFile(process::HostPath(row.path), options);
    for (const std::string& note : syms.notes) io.Note(base::ShownText(note));
    // Only the first matching module is listed; the loop returns here.
    return io.Write(a.json ? Json(syms, row) : Text(syms, row.base)) ? kExitOk : kExitFailure;
  }
  // Reached when no loaded module matches the name.
  return io.Fail(kExitFailure, NoModuleText(*a.module, t->name()));
}

}  // namespace

Action DefineSymbols(CLI::App& app) {
  auto a = std::make_shared<SymbolsArgs>();
  AddTargetOptions(app, a->target);
  app.add_option("-m,--module", a->module, "The module whose symbols to list (its file name)")
      ->type_name("NAME");
  AddSymbolDirsOption(app, a->symbol_dirs);
  AddJsonFlag(app, a->json);
  return [a](Io& io) { return RunSymbols(*a, io); };
}

}  // namespace tarnwick::cli
