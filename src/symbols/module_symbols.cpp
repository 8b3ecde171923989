/*
 * Gathers a module's symbols from its COFF symbol table and from the first PDB whose GUID and age
 * match the module's CodeView record. The result keeps one symbol per address, sorted by address.
 * LoadModuleSymbols reads the COFF symbols, lists the PDB places with PdbCandidates and tries them
 * in order through TryPdb until one is accepted. At's binary search relies on that final order.
 * Problems along the way are mostly kept as notes naming the path, not as errors.
 */
#include "symbols/module_symbols.h"

#include <algorithm>
#include <cstdlib>

#include "base/ascii_case.h"
#include "base/hex_text.h"
#include "pe/pe_file.h"
#include "symbols/coff_symbols.h"
#include "symbols/demangle.h"
#include "symbols/pdb_reader.h"

namespace tarnwick::symbols {
namespace {

std::string_view FileTail(std::string_view path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Keeps the trailing separator; a bare name has an empty folder, so Join gives back the name
// alone.
std::string_view FolderOf(std::string_view path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
}

std::string Join(std::string_view dir, std::string_view name) {
  std::string s(dir);
  // A slash goes only between a non-empty folder and the name: Join("syms", "x.pdb") gives
  // "syms/x.pdb".
  if (!s.empty() && s.back() != '/' && s.back() != '\\') s += '/';
  s += name;
  return s;
}

// The places a PDB is looked for, as the notes name them.
constexpr std::string_view kBesideTheModule = "the PDB path beside the module";
constexpr std::string_view kRecordedPath = "the recorded PDB path";
constexpr std::string_view kInASymbolFolder = "the PDB path in a symbol folder";

// Of two symbols at one address the function wins over the label and the data; between
// equals the first source (and the first entry) stays.
int Rank(const Symbol& s) {
  return s.kind == SymbolKind::Function ? 0 : s.kind == SymbolKind::Label ? 1 : 2;
}

// Accepts a candidate only when the whole file is read and its GUID and DBI age match the record.
// Then it appends the PDB's symbols after the COFF ones and sets pdb_path and pdb_count.
bool TryPdb(const PdbCandidate& candidate, const CodeViewRecord& cv,
            const std::vector<pe::SectionHeader>& sections, ModuleSymbols& out) {
  const std::string& path = candidate.path;
  if (!candidate.refusal.empty()) {
    out.notes.push_back(path + ": " + std::string(candidate.place) + " " + candidate.refusal +
                        ": not opened");
    return false;
  }
  HostFileBytes file(path, candidate.origin);
  if (file.status() == base::ReadOnlyFile::Status::kRefused) {
    out.notes.push_back(path + ": " + std::string(candidate.place) + " " + file.why() +
                        ": not opened");
    return false;
  }
  // A file that merely fails to open is passed over with no note; only a refused path is noted.
  if (!file.is_open()) return false;
  std::span<const uint8_t> bytes = file.Read(0, file.size());
  // Read gives an empty span when the host read fails, so this check stops a partial PDB from
  // being parsed.
  if (bytes.size() != file.size()) {
    out.notes.push_back(path + ": cannot be read whole; not used");
    return false;
  }
  PdbReadResult pdb = ReadPdb(bytes, sections);
  if (!pdb.ok) {
    out.notes.push_back(path + ": " + pdb.error + "; not used");
    return false;
  }
  if (pdb.identity.guid != cv.guid || pdb.identity.dbi_age != cv.age) {
    out.notes.push_back(path + ": GUID " + GuidRegistryText(pdb.identity.guid) + " age " +
                        std::to_string(pdb.identity.dbi_age) + " does not match the module's " +
                        GuidRegistryText(cv.guid) + " age " + std::to_string(cv.age) +
                        "; not used");
    return false;
  }
  for (std::string& n : pdb.read.notes) out.notes.push_back(path + ": " + n);
  out.pdb_path = path;
  out.pdb_count = pdb.read.symbols.size();
  out.symbols.reserve(out.symbols.size() + pdb.read.symbols.size());
  for (const Symbol& s : pdb.read.symbols) out.Add(s, pdb.read.Name(s));
  return true;
}

}  // namespace

std::vector<std::string> LocalSymbolFolders(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 0;
  // The <= lets a trailing empty part be seen and dropped; once the last part is taken, start
  // passes the size.
  while (start <= path.size()) {
    size_t end = path.find_first_of(";*", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    const bool word = base::SameNameNoCase(part, "srv") || base::SameNameNoCase(part, "symsrv") ||
                      base::SameNameNoCase(part, "cache");
    if (!part.empty() && !word && part.find("://") == std::string_view::npos &&
        part.find(".dll") == std::string_view::npos) {
      out.emplace_back(part);
    }
    start = end + 1;
  }
  return out;
}

SymbolOptions SymbolOptionsFromEnvironment(std::vector<std::string> dirs) {
  SymbolOptions options;
  options.symbol_dirs = std::move(dirs);
  // Folders from the environment follow the caller's, so the caller's are searched first.
  if (const char* path = std::getenv("_NT_SYMBOL_PATH")) {
    for (std::string& dir : LocalSymbolFolders(path)) options.symbol_dirs.push_back(std::move(dir));
  }
  return options;
}

// The search order is: the record's file name beside the module, then the recorded path when it is
// more than a name. Then, for each symbol folder, come the store layout and the flat name: folder
// "S", name "x.pdb" and key "K" give "S/x.pdb/K/x.pdb", then "S/x.pdb".
std::vector<PdbCandidate> PdbCandidates(std::string_view module_path, const CodeViewRecord& cv,
                                        const std::vector<std::string>& symbol_dirs) {
  std::vector<PdbCandidate> out;
  const std::string_view name = FileTail(cv.pdb_path);
  if (name.empty()) return out;
  // The file name the record gives is joined to each folder: it must stay a name in it.
  const std::string name_refusal = base::TargetNameRefusal(name);
  auto add = [&out](std::string path, std::string_view place, base::PathOrigin origin,
                    std::string refusal) {
    out.push_back({std::move(path), place, origin, std::move(refusal)});
  };
  // The module's folder is as the module's path was opened: checked where that was read.
  add(Join(FolderOf(module_path), name), kBesideTheModule, base::PathOrigin::kUser, name_refusal);
  if (cv.pdb_path != name) {
    std::string refusal = base::TargetPathRefusal(cv.pdb_path);
    // A path of another system is skipped without a note; any other refusal stays with the
    // candidate for TryPdb to report.
    if (refusal != base::kForeignPath) {
      add(cv.pdb_path, kRecordedPath, base::PathOrigin::kTarget, std::move(refusal));
    }
  }
  std::string key = GuidText(cv.guid);
  base::AppendHex(key, cv.age);
  for (const std::string& dir : symbol_dirs) {
    add(Join(Join(Join(dir, name), key), name), kInASymbolFolder, base::PathOrigin::kUser,
        name_refusal);
    add(Join(dir, name), kInASymbolFolder, base::PathOrigin::kUser, name_refusal);
  }
  return out;
}

const Symbol* ModuleSymbols::At(uint32_t rva) const {
  auto it = std::lower_bound(symbols.begin(), symbols.end(), rva,
                             [](const Symbol& s, uint32_t v) { return s.rva < v; });
  return it != symbols.end() && it->rva == rva ? &*it : nullptr;
}

const Symbol* ModuleSymbols::Find(std::string_view name) const {
  const Symbol* found = nullptr;
  for (const Symbol& s : symbols) {
    // The exact decorated name is matched first. Only a strictly lower rank replaces a find, so
    // among equals the earliest stays.
    if (Name(s) == name && (!found || Rank(s) < Rank(*found))) found = &s;
  }
  if (found) return found;
  // The readable names: the C decorations need no demangler; the C++ names are read only
  // when the text could be their readable name.
  for (const Symbol& s : symbols) {
    const std::string_view raw = Name(s);
    std::optional<std::string_view> plain = PlainShortName(raw);
    // C names skip the demangler, but each C++ name is demangled on every call of this second
    // pass.
    const bool match = plain ? *plain == name : ShortName(raw) == name;
    if (match && (!found || Rank(s) < Rank(*found))) found = &s;
  }
  return found;
}

// Counts capacity, not size; the shrink_to_fit at load keeps the two close.
size_t ModuleSymbols::MemoryBytes() const {
  return symbols.capacity() * sizeof(Symbol) + names.capacity();
}

std::string ModuleSymbols::SourceSummary() const {
  return "COFF " + std::to_string(coff_count) + ", PDB " + std::to_string(pdb_count);
}

ModuleSymbols LoadModuleSymbols(std::string_view module_path, FileBytes& file,
                                const SymbolOptions& options) {
  ModuleSymbols out;
  // The headers and the section table lie in the first 64 KiB of any file the loader takes.
  std::span<const uint8_t> head = file.Read(0, 0x10000);
  std::optional<pe::PeFileLayout> layout =
      pe::ParsePeFile(std::vector<uint8_t>(head.begin(), head.end()));
  if (!layout) {
    out.notes.push_back(std::string(module_path) + ": not a PE32 file; no symbols");
    return out;
  }
  SymbolReadResult coff = ReadCoffSymbols(file, *layout);
  for (std::string& n : coff.notes) out.notes.push_back(std::string(module_path) + ": " + n);
  out.coff_count = coff.symbols.size();
  out.symbols = std::move(coff.symbols);
  out.names = std::move(coff.names);

  out.codeview = ReadCodeView(file, *layout);
  if (out.codeview) {
    // A name the record gives that may not be used is noted once, not in every folder.
    bool name_noted = false;
    for (const PdbCandidate& c : PdbCandidates(module_path, *out.codeview, options.symbol_dirs)) {
      if (c.place != kRecordedPath && !c.refusal.empty()) {
        if (name_noted) continue;
        name_noted = true;
      }
      // The first accepted PDB ends the search, even if a later place would match too.
      if (TryPdb(c, *out.codeview, layout->sections, out)) break;
    }
  }

  // Tables are mostly in address order already; a stable sort keeps the first source (and
  // the first entry) ahead among equals.
  auto before = [](const Symbol& a, const Symbol& b) {
    return a.rva != b.rva ? a.rva < b.rva : Rank(a) < Rank(b);
  };
  if (!std::is_sorted(out.symbols.begin(), out.symbols.end(), before)) {
    std::stable_sort(out.symbols.begin(), out.symbols.end(), before);
  }
  // One symbol per address; a procedure's size carries over to the public name kept there.
  size_t kept = 0;
  // Compacts in place with kept as the write index. A COFF function of size 0 and a PDB function
  // of size 0x40 at one rva are equal in rank, so the COFF one stays and takes the size 0x40.
  for (size_t i = 0; i < out.symbols.size(); ++i) {
    const Symbol& s = out.symbols[i];
    if (kept > 0 && out.symbols[kept - 1].rva == s.rva) {
      if (out.symbols[kept - 1].size == 0) out.symbols[kept - 1].size = s.size;
      continue;
    }
    out.symbols[kept++] = s;
  }
  out.symbols.resize(kept);
  out.symbols.shrink_to_fit();
  out.names.shrink_to_fit();
  return out;
}

ModuleSymbols LoadModuleSymbolsFromFile(const std::string& module_path,
                                        const SymbolOptions& options) {
  HostFileBytes file(module_path, base::PathOrigin::kTarget);
  if (!file.is_open()) {
    ModuleSymbols out;
    out.notes.push_back(module_path + ": " +
                        (file.status() == base::ReadOnlyFile::Status::kRefused
                             ? "the module's path " + file.why() + ": not opened"
                             : std::string("cannot be read")) +
                        "; no symbols");
    return out;
  }
  return LoadModuleSymbols(module_path, file, options);
}

}  // namespace tarnwick::symbols
