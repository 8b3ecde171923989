/*
 * Builds a report of one module file on the host and turns it into labelled rows.
 * ReadModuleFileReport opens the file as a path the target named and checks that its head parses
 * as PE. It then fills in the section names, the debug entries and the symbol counts from
 * LoadModuleSymbols. The row builders only read the finished report. A file that cannot be opened
 * or parsed leaves the report unread, with a single note.
 */
#include "symbols/module_file_report.h"

#include "pe/pe_file.h"
#include "symbols/coff_symbols.h"

namespace tarnwick::symbols {

ModuleFileReport ReadModuleFileReport(const std::string& host_path, const SymbolOptions& options) {
  ModuleFileReport r;
  HostFileBytes file(host_path, base::PathOrigin::kTarget);
  if (!file.is_open()) {
    r.notes.push_back(host_path + ": " +
                      (file.status() == base::ReadOnlyFile::Status::kRefused
                           ? "the module's path " + file.why() + ": not opened"
                           : std::string("cannot be read")) +
                      "; no section names, debug or symbols");
    return r;
  }
  // The headers and the section table lie in the first 64 KiB of any file the loader takes.
  std::span<const uint8_t> head = file.Read(0, 0x10000);
  std::optional<pe::PeFileLayout> layout =
      pe::ParsePeFile(std::vector<uint8_t>(head.begin(), head.end()));
  if (!layout) {
    r.notes.push_back(host_path + ": not a PE32 file");
    return r;
  }
  r.read = true;
  r.section_names = LongSectionNames(file, *layout);
  r.debug_entries = ReadDebugDirectory(file, *layout);
  // LoadModuleSymbols parses the headers again from the same open file and searches for a matching
  // PDB.
  ModuleSymbols syms = LoadModuleSymbols(host_path, file, options);
  r.codeview = std::move(syms.codeview);
  r.symbol_count = syms.symbols.size();
  r.coff_count = syms.coff_count;
  r.pdb_count = syms.pdb_count;
  r.pdb_path = std::move(syms.pdb_path);
  // On this path notes are still empty, so moving the loader's notes in loses nothing.
  r.notes = std::move(syms.notes);
  return r;
}

std::string DebugTypeText(uint32_t type) {
  // clang-format off
  static constexpr std::string_view kNames[] = {
      "Unknown", "COFF", "CodeView", "FPO", "Misc", "Exception", "Fixup", "OMAP to source",
      "OMAP from source", "Borland", "Reserved10", "CLSID", "VC Feature", "POGO", "ILTCG",
      "MPX", "Repro", "", "", "", "Extended DLL characteristics"};
  // clang-format on
  if (type < std::size(kNames) && !kNames[type].empty()) return std::string(kNames[type]);
  // Types past the table, and the unnamed slots 17 to 19, print as their decimal number: type 18
  // gives "18".
  return std::to_string(type);
}

std::vector<FileReportRow> DebugRows(const ModuleFileReport& report) {
  std::vector<FileReportRow> rows;
  if (report.codeview) {
    rows.push_back({"CodeView", "RSDS"});
    rows.push_back({"PDB Path", report.codeview->pdb_path});
    rows.push_back({"GUID", GuidRegistryText(report.codeview->guid)});
    rows.push_back({"Age", std::to_string(report.codeview->age)});
  } else {
    // An unread file says so rather than "none", since its debug directory was never looked at.
    rows.push_back({"CodeView", report.read ? "none" : "file not read"});
  }
  std::string types;
  for (const DebugDirectoryEntry& e : report.debug_entries) {
    if (!types.empty()) types += ", ";
    types += DebugTypeText(e.type);
  }
  rows.push_back({"Debug Entries", types.empty() ? "none" : types});
  return rows;
}

std::vector<FileReportRow> SymbolRows(const ModuleFileReport& report) {
  return {{"Symbols", std::to_string(report.symbol_count)},
          {"From COFF", std::to_string(report.coff_count)},
          {"From PDB", std::to_string(report.pdb_count)},
          {"PDB Used", report.pdb_path.empty() ? "none" : report.pdb_path}};
}

}  // namespace tarnwick::symbols
