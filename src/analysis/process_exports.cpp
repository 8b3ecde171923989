/*
 * Binds imports to, and names addresses in, the modules of a running process. Table opens a
 * module's export table from target memory on first use, FileFunction then reads that module's
 * function table from its file, and Names builds the RVA-to-name map; each runs at most once per
 * module and keeps its result in the State at the module's index in states_. Resolve finds an
 * export by name or ordinal, prefers the file's RVA over the loaded one, and follows forwarders
 * through FindModule. Describe uses Names to turn an address into "module!name" or
 * "module+offset".
 */
#include "analysis/process_exports.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/ascii_case.h"
#include "base/hex_text.h"
#include "base/path_text.h"
#include "process/host_path.h"
#include "process/reference_image.h"
#include "process/target_session.h"

namespace tarnwick::analysis {
namespace {

// Hops followed through forwarders for one import.
constexpr int kMaxForwarderHops = 16;

}  // namespace

// The name from the module list wins; an empty one falls back to the last component of the path.
std::string ModuleName(const process::ModuleRecord& m) {
  return m.name.empty() ? std::string(base::PathTail(m.path)) : m.name;
}

std::string FilePath(const process::ModuleRecord& m, const std::string& name,
                     const std::vector<std::string>& file_dirs) {
  // Directories are tried in order and names compared without case; a directory that cannot be
  // opened, or an error while listing it, just moves on to the next.
  for (const std::string& dir : file_dirs) {
    std::error_code ec;
    for (std::filesystem::directory_iterator d(dir, ec), e; !ec && d != e; d.increment(ec)) {
      if (base::SameNameNoCase(d->path().filename().string(), name)) {
        return std::filesystem::absolute(d->path(), ec).string();
      }
    }
  }
  // No directory holds the file: use the reported path with its NT prefix stripped, as the host
  // sees it.
  return process::HostPath(process::StripNtPrefix(m.path));
}

ProcessExports::ProcessExports(const pe::TargetMemory& target,
                               std::span<const process::ModuleRecord> modules,
                               const std::vector<std::string>& file_dirs)
    : pages_(target), modules_(modules), file_dirs_(file_dirs), states_(modules.size()) {
  for (size_t i = 0; i < modules.size(); ++i) {
    // Keys are case-folded, and emplace keeps the first module when two share a name.
    by_name_.emplace(base::FoldCase(ModuleName(modules[i])), i);
  }
}

std::optional<size_t> ProcessExports::FindModule(const std::string& imported) const {
  // A bare name gets ".dll": "kernel32" is looked up as "kernel32.dll", while "foo.drv" stays as
  // it is.
  const std::string name = imported.find('.') == std::string::npos ? imported + ".dll" : imported;
  auto it = by_name_.find(base::FoldCase(name));
  if (it == by_name_.end()) return std::nullopt;
  return it->second;
}

std::optional<uint32_t> ProcessExports::Resolve(size_t m, const std::string& name, uint32_t ordinal,
                                                uint16_t hint, uint64_t& budget, int hops) {
  pe::ExportTable* x = Table(m);
  if (!x) return std::nullopt;
  std::optional<uint32_t> k;
  if (name.empty()) {
    // Ordinals are biased by Base: with Base 1, ordinal 5 is index 4; an ordinal below Base wraps
    // to a huge index, which fails the count check.
    const uint32_t i = ordinal - x->directory().Base;
    if (i < x->directory().NumberOfFunctions) k = i;
  } else {
    k = x->FindName(name, hint, budget);
  }
  if (!k) return std::nullopt;
  // The function's RVA as the file has it: a table changed since the load does not
  // change what the slots were bound to.
  std::optional<uint32_t> rva = FileFunction(m, *k);
  if (!rva) rva = x->FunctionRva(*k);
  // An RVA of 0 is an empty slot that binds to nothing.
  if (!rva || *rva == 0) return std::nullopt;
  if (!x->IsForwarder(*rva)) return modules_[m].base + *rva;
  // The hop limit also ends forwarder chains that loop back on themselves.
  if (hops >= kMaxForwarderHops) return std::nullopt;
  std::string text;
  if (!x->reader().Text(*rva, pe::kMaxBoundNameLength, budget, &text)) return std::nullopt;
  std::optional<pe::Forwarder> f = pe::ParseForwarder(text);
  if (!f) return std::nullopt;
  std::optional<size_t> next = FindModule(f->module);
  if (!next) return std::nullopt;
  // The same budget is passed down, so the whole chain of hops shares one limit on name bytes.
  return f->ordinal ? Resolve(*next, "", *f->ordinal, 0, budget, hops + 1)
                    : Resolve(*next, f->function, 0, 0, budget, hops + 1);
}

std::string ProcessExports::Describe(uint64_t address) {
  // An address above 32 bits can lie in no module, so the loop stops at once.
  for (size_t m = 0; m < modules_.size() && address <= UINT32_MAX; ++m) {
    const process::ModuleRecord& r = modules_[m];
    // The range is end-exclusive: an offset equal to the module's size is outside it.
    if (address < r.base || address - r.base >= r.size) continue;
    const std::unordered_map<uint32_t, std::string>& names = Names(m);
    auto it = names.find(address - r.base);
    if (it != names.end()) return ModuleName(r) + "!" + it->second;
    return ModuleName(r) + "+" + base::HexText(address - r.base);
  }
  return "outside any module";
}

std::optional<uint32_t> ProcessExports::FileFunction(size_t m, uint32_t k) {
  State& s = states_[m];
  // file_read is set before the read, so a failed read is not retried; without a loaded table
  // there is no count or table address to read with.
  if (!s.file_read && s.table) {
    s.file_read = true;
    const process::ModuleRecord& r = modules_[m];
    const uint64_t count = std::min<uint64_t>(s.table->directory().NumberOfFunctions, kMaxNames);
    const pe::ImageDataDirectory& exports = s.headers.directories[pe::kDirectoryExport];
    s.file_functions = process::FileFunctionTable(
        FilePath(r, ModuleName(r), file_dirs_), s.table->directory().AddressOfFunctions, count,
        s.headers.time_stamp, s.headers.size_of_image, exports);
  }
  // An index past the file's table gives nullopt, and the caller then falls back to the loaded
  // table.
  if (!s.file_functions || k >= s.file_functions->size()) return std::nullopt;
  return (*s.file_functions)[k];
}

pe::ExportTable* ProcessExports::Table(size_t m) {
  State& s = states_[m];
  if (!s.opened) {
    // opened is set first: if the headers or the table cannot be read, table stays empty, and
    // later calls return nullptr without reading again.
    s.opened = true;
    s.reader = std::make_unique<pe::ImageReader>(pages_, modules_[m].base, modules_[m].size);
    if (std::optional<MappedHeaders> h = ReadHeaders(*s.reader)) {
      s.headers = *h;
      s.table = pe::ExportTable::Open(*s.reader, h->directories[pe::kDirectoryExport]);
    }
  }
  return s.table ? &*s.table : nullptr;
}

const std::unordered_map<uint32_t, std::string>& ProcessExports::Names(size_t m) {
  State& s = states_[m];
  // The map is built on the first call only, even when it comes out empty.
  if (s.named) return s.names;
  s.named = true;
  pe::ExportTable* x = Table(m);
  if (!x) return s.names;
  const uint64_t count = std::min<uint64_t>(x->directory().NumberOfNames, kMaxNames);
  uint64_t budget = kLookupBudget;
  for (uint64_t j = 0; j < count; ++j) {
    std::optional<uint32_t> name = x->NameRva(j);
    std::optional<uint32_t> k = x->IndexOfName(j);
    if (!name || !k) continue;
    std::optional<uint32_t> rva = FileFunction(m, *k);
    if (!rva) rva = x->FunctionRva(*k);
    std::string text;
    if (!rva || !x->reader().Text(*name, pe::kMaxBoundNameLength, budget, &text)) continue;
    // emplace keeps the first name met when several names export the same function.
    s.names.emplace(*rva, std::move(text));
  }
  return s.names;
}

}  // namespace tarnwick::analysis
