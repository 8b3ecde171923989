// functions: the functions the analysis finds in a module, one line per function: start,
// end (the last byte of its last block), size, name and how it was found; or JSON records
// with numeric start, end and size. --no-symbols analyses without the module's COFF and PDB
// symbols, to see (and measure) what the analysis finds alone.
//
// --file reads a 64-bit (PE32+) file as a file instead: its functions are the runtime
// functions of the exception directory, which give every non-leaf function's start and
// end (the parts of a function split by the compiler are one function, found by "pdata"),
// and the targets of direct calls outside them (leaf functions, found by "call"), whose end
// and size a walk of their branches finds.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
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
#include "disasm/dis_asm.h"
#include "pe/wide_file.h"
#include "process/error_log.h"
#include "process/host_path.h"
#include "process/target_session.h"
#include "symbols/symbol_table.h"

namespace tarnwick::cli {
namespace {

struct FileFunction {
  uint32_t start = 0;  // RVAs
  uint32_t end = 0;    // the last byte of its last part or block
  uint32_t size = 0;   // bytes of its parts, or of its instructions
  std::string_view found_by;
};

// The code sections of a file, to find the bytes of an RVA.
class FileCode {
 public:
  FileCode(const X86Image& image, std::span<const uint8_t> file)
      : sections_(pe::CodeSections(image.layout, file)), base_(image.ImageBase()) {}

  const std::vector<pe::CodeSectionBytes>& sections() const { return sections_; }
  // The section bytes from `rva` on, empty outside the code.
  std::span<const uint8_t> At(uint32_t rva) const {
    for (const pe::CodeSectionBytes& s : sections_) {
      if (rva >= s.virtual_address && rva - s.virtual_address < s.bytes.size()) {
        return s.bytes.subspan(rva - s.virtual_address);
      }
    }
    return {};
  }
  uint64_t base() const { return base_; }

 private:
  std::vector<pe::CodeSectionBytes> sections_;
  uint64_t base_;
};

// Whether the instruction ends its path: a return, an indirect jump, INT3, HLT or UD2.
bool EndsPath(std::span<const uint8_t> b, const disasm::Decoded& d) {
  if (d.results.FlowKind == disasm::kFlowJumpIndirect) return true;
  size_t i = 0;
  while (i + 1 < d.length &&
         (b[i] == 0x66 || b[i] == 0xF2 || b[i] == 0xF3 || (b[i] & 0xF0) == 0x40))
    ++i;
  const uint8_t op = b[i];
  if (op == 0xC3 || op == 0xC2 || op == 0xCC || op == 0xF4) return true;
  return op == 0x0F && i + 1 < d.length && b[i + 1] == 0x0B;
}

// The end and size of a leaf function: its instructions reached through fall-through and
// direct branches, without entering another function's start or a runtime function.
void WalkLeaf(const FileCode& code, FileFunction& fn, const std::set<uint32_t>& starts,
              const std::vector<std::pair<uint32_t, uint32_t>>& parts) {
  constexpr size_t kMaxInstructions = 100000;
  auto in_part = [&parts](uint32_t rva) {
    auto it = std::upper_bound(parts.begin(), parts.end(), std::make_pair(rva, UINT32_MAX));
    return it != parts.begin() && rva < std::prev(it)->second;
  };
  std::set<uint32_t> seen;
  std::vector<uint32_t> work = {fn.start};
  std::string unused;
  fn.end = fn.start;
  while (!work.empty() && seen.size() < kMaxInstructions) {
    uint32_t rva = work.back();
    work.pop_back();
    while (seen.size() < kMaxInstructions) {
      if (!seen.insert(rva).second) break;
      const std::span<const uint8_t> b = code.At(rva);
      if (b.empty()) break;
      const disasm::Decoded d =
          disasm::Decode(b, code.base() + rva, code.base() + rva,
                         {.text = false, .mode = disasm::DecodeMode::k64}, unused);
      if (d.status != disasm::kDecoded) break;
      fn.size += d.length;
      fn.end = std::max(fn.end, rva + d.length - 1);
      const uint64_t target = d.results.RefAddress - code.base();
      const bool inside = d.results.RefAddress >= code.base() && target <= UINT32_MAX &&
                          !code.At(static_cast<uint32_t>(target)).empty() &&
                          !starts.count(static_cast<uint32_t>(target)) &&
                          !in_part(static_cast<uint32_t>(target));
      if (d.results.FlowKind == disasm::kFlowBranch && inside) {
        work.push_back(static_cast<uint32_t>(target));
      }
      if (d.results.FlowKind == disasm::kFlowJump) {
        if (inside) work.push_back(static_cast<uint32_t>(target));
        break;
      }
      if (EndsPath(b, d)) break;
      rva += d.length;
      if (starts.count(rva) || in_part(rva)) break;
    }
  }
  fn.size = std::max<uint32_t>(fn.size, 1);
}

std::vector<FileFunction> FileFunctions(const X86Image& image, std::span<const uint8_t> file) {
  std::map<uint32_t, FileFunction> by_start;
  std::vector<std::pair<uint32_t, uint32_t>> parts;  // [begin, end) of every runtime function
  for (const pe::RuntimeFunction& rf : pe::ReadRuntimeFunctions(image.layout, file)) {
    const uint32_t root = pe::ChainedFunctionStart(image.layout, file, rf);
    FileFunction& fn = by_start[root];
    if (fn.found_by.empty()) fn = {root, rf.end - 1, 0, "pdata"};
    fn.end = std::max(fn.end, rf.end - 1);
    fn.size += rf.end - rf.begin;
    parts.emplace_back(rf.begin, rf.end);
  }
  std::sort(parts.begin(), parts.end());
  auto in_part = [&parts](uint32_t rva) {
    auto it = std::upper_bound(parts.begin(), parts.end(), std::make_pair(rva, UINT32_MAX));
    return it != parts.begin() && rva < std::prev(it)->second;
  };
  // Direct calls to code outside the runtime functions: leaf functions.
  const FileCode code(image, file);
  std::set<uint32_t> leaves;
  for (const pe::CodeSectionBytes& s : code.sections()) {
    for (disasm::InstructionWalker w(s.bytes, code.base() + s.virtual_address,
                                     {.text = false, .mode = disasm::DecodeMode::k64});
         w.Next();) {
      if (w.Results().FlowKind != disasm::kFlowCall) continue;
      const uint64_t target = w.Results().RefAddress - code.base();
      if (w.Results().RefAddress < code.base() || target > UINT32_MAX) continue;
      const uint32_t rva = static_cast<uint32_t>(target);
      if (!code.At(rva).empty() && !in_part(rva) && !by_start.count(rva)) leaves.insert(rva);
    }
  }
  std::set<uint32_t> starts(leaves);
  for (const auto& [start, fn] : by_start) starts.insert(start);
  for (uint32_t rva : leaves) {
    FileFunction fn{rva, rva, 0, "call"};
    WalkLeaf(code, fn, starts, parts);
    by_start[rva] = fn;
  }
  std::vector<FileFunction> out;
  out.reserve(by_start.size());
  for (const auto& [start, fn] : by_start) out.push_back(fn);
  return out;
}

struct FunctionsArgs {
  std::optional<std::string> file;
  TargetArgs target;
  std::optional<std::string> module;
  std::vector<std::string> symbol_dirs;
  bool json = false;
  bool no_symbols = false;
};

int RunFunctionsFile(const FunctionsArgs& a, Io& io) {
  const std::string& path = *a.file;
  std::string why;
  const std::optional<X64File> opened = ReadX64File(path, "analyse it", why);
  if (!opened) return io.Fail(kExitFailure, why);
  const std::vector<uint8_t>* file = &opened->bytes;
  const X86Image* image = &opened->image;
  std::map<uint32_t, std::string> exports;
  for (pe::FileExport& e : pe::ReadFileExports(image->layout, *file)) {
    exports.emplace(e.rva, std::move(e.name));
  }
  const std::string tail = std::filesystem::path(path).filename().string();
  const std::string module(analysis::ModuleBaseName(tail));
  std::string out;
  if (a.json) out += "[";
  bool first = true;
  for (const FileFunction& f : FileFunctions(*image, *file)) {
    const uint64_t start = image->ImageBase() + f.start, end = image->ImageBase() + f.end;
    std::string name = module + ".";
    if (auto it = exports.find(f.start); it != exports.end()) {
      name += it->second;
    } else {
      name += "fn_";
      base::AppendHex8(name, static_cast<uint32_t>(start >> 32));
      base::AppendHex8(name, static_cast<uint32_t>(start));
    }
    if (a.json) {
      out += first ? "\n" : ",\n";
      JsonObject(out)
          .Number("start", start)
          .Number("end", end)
          .Number("size", f.size)
          .Text("name", name)
          .Text("found_by", f.found_by)
          .Close();
    } else {
      for (uint64_t v : {start, end}) {
        base::AppendHex8(out, static_cast<uint32_t>(v >> 32));
        base::AppendHex8(out, static_cast<uint32_t>(v));
        out += '\t';
      }
      base::AppendHex(out, f.size);
      out += '\t';
      out += base::ShownText(name);
      out += '\t';
      out += f.found_by;
      out += '\n';
    }
    first = false;
  }
  if (a.json) out += "\n]\n";
  return io.Write(out) ? kExitOk : kExitFailure;
}

int RunFunctions(const FunctionsArgs& a, Io& io) {
  if (a.file) {
    if (a.target.pid || a.target.image || a.target.dump || a.module) {
      return io.Fail(kExitUsage, "--file reads one file: give no target and no --module");
    }
    return RunFunctionsFile(a, io);
  }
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
  app.add_option("--file", a->file,
                 "A 64-bit (PE32+) file read as a file: its exception directory's functions and "
                 "the leaf functions its direct calls reach (no target, no --module)")
      ->type_name("PEFILE");
  AddSymbolDirsOption(app, a->symbol_dirs);
  app.add_flag("--no-symbols", a->no_symbols, "Analyse without the module's COFF and PDB symbols");
  AddJsonFlag(app, a->json);
  return [a](Io& io) { return RunFunctions(*a, io); };
}

}  // namespace tarnwick::cli
