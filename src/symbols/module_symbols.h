// The symbols of one module from every source it has, in this order: the COFF symbol table of
// the module file, then a program database named by its CodeView record and found beside the
// module, at the recorded path, or in symbol folders laid out as a symbol store
// (name.pdb/GUIDAGE/name.pdb). A PDB is used only when its GUID and age match the record.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/host_file.h"
#include "symbols/codeview.h"
#include "symbols/file_bytes.h"
#include "symbols/symbol.h"

namespace tarnwick::symbols {

struct SymbolOptions {
  std::vector<std::string> symbol_dirs;  // --symbols DIR, then _NT_SYMBOL_PATH's local folders
};

// The local folders of a symbol path ("srv*C:\cache*https://host;D:\syms"): every element
// that is not a URL and not one of the words srv, symsrv or cache, in order.
std::vector<std::string> LocalSymbolFolders(std::string_view symbol_path);

// The options with `dirs` first and then the local folders of _NT_SYMBOL_PATH, if it is set.
SymbolOptions SymbolOptionsFromEnvironment(std::vector<std::string> dirs = {});

// A place a PDB is looked for. The record chooses the file name in every place and the whole
// path of the recorded one; the module's folder is where its file was read, and the symbol
// folders are the user's (they may be network paths).
struct PdbCandidate {
  std::string path;
  std::string_view place;   // "the recorded PDB path", "the PDB path beside the module"...
  base::PathOrigin origin;  // kTarget for the recorded path, kUser for the folders
  std::string refusal;      // why it is not opened, from its text; empty when it may be
};

// The places a PDB named by `cv` is looked for, in order, for a module at `module_path`. A
// recorded path that is a Windows path on a POSIX host is not one of them (it names no file
// here).
std::vector<PdbCandidate> PdbCandidates(std::string_view module_path, const CodeViewRecord& cv,
                                        const std::vector<std::string>& symbol_dirs);

// The symbols sorted by RVA, one per RVA.
struct ModuleSymbols : SymbolList {
  size_t coff_count = 0;  // symbols that came from each source
  size_t pdb_count = 0;
  std::optional<CodeViewRecord> codeview;
  std::string pdb_path;            // the PDB that was used; empty when none
  std::vector<std::string> notes;  // one line each: what was left out and why

  // The symbol at exactly `rva`, or nullptr.
  const Symbol* At(uint32_t rva) const;
  // The symbol whose name, or whose readable name, is `name`; nullptr when none. Functions
  // and labels come before data of the same name.
  const Symbol* Find(std::string_view name) const;
  // The bytes the symbols and their names take.
  size_t MemoryBytes() const;
  // "COFF 2600, PDB 0" style summary of the sources.
  std::string SourceSummary() const;
};

// Reads the symbols of the module file `file` found at `module_path` (a host path: PDBs are
// looked for beside it and read from the host's files). Only regular files are read: a place
// that names a pipe, a device, a folder or, from the record, another machine is a note
// ("the recorded PDB path names a pipe, not a file: not opened").
ModuleSymbols LoadModuleSymbols(std::string_view module_path, FileBytes& file,
                                const SymbolOptions& options);

// The same, reading the module file at `module_path` as it is needed: its headers, its symbol
// table and its debug record. The path comes from a module list, which a target can write:
// it must be a local path of a regular file. A file that cannot be read or is not PE32 gives
// no symbols and a note.
ModuleSymbols LoadModuleSymbolsFromFile(const std::string& module_path,
                                        const SymbolOptions& options);

}  // namespace tarnwick::symbols
