// What a module's file says beyond the image in memory, for the PE information window and
// `tarnwick-cli peinfo`: the section names the COFF string table holds (".eh_frame" where the
// header says "/4"), the debug directory with its CodeView record, and how many symbols the
// module has from which source. Made from the file on the host, as labelled rows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "symbols/codeview.h"
#include "symbols/module_symbols.h"

namespace tarnwick::symbols {

// The report part these rows make (the window's tab, the command's bracketed heading).
inline constexpr std::string_view kSymbolsPart = "Symbols & Debug";

struct ModuleFileReport {
  bool read = false;  // false: the file could not be read as PE32; only `notes` says why
  std::vector<std::string> section_names;  // in section table order, long names resolved
  std::vector<DebugDirectoryEntry> debug_entries;
  std::optional<CodeViewRecord> codeview;
  size_t symbol_count = 0;  // one per address, both sources together
  size_t coff_count = 0;
  size_t pdb_count = 0;
  std::string pdb_path;  // the PDB whose symbols were used; empty when none
  std::vector<std::string> notes;
};

// Reads the file at `host_path` (its headers, symbol table, debug directory and a matching
// PDB found as the symbols are).
ModuleFileReport ReadModuleFileReport(const std::string& host_path, const SymbolOptions& options);

struct FileReportRow {
  std::string_view label;
  std::string value;
};

// "CodeView RSDS", the PDB path, GUID and age as the record gives them, or one row saying
// there is none; the type of every other debug directory entry.
std::vector<FileReportRow> DebugRows(const ModuleFileReport& report);
// The count of symbols, per source, and the PDB used.
std::vector<FileReportRow> SymbolRows(const ModuleFileReport& report);

// The debug entry type's name ("CodeView", "Misc", "POGO"...), or its number in decimal.
std::string DebugTypeText(uint32_t type);

}  // namespace tarnwick::symbols
