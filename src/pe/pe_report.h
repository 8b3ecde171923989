// The PE information of one module as rows of label and value texts, the one model behind the
// PE information window and `tarnwick-cli peinfo`: the header values, the data directories,
// the section table, the imports with the addresses their slots hold, and the exports, in the
// captions, order and number formats both show. The window puts the texts into its boxes and
// lists; the command line writes them as tab-separated lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pe/image_parser.h"
#include "pe/target_memory.h"

namespace tarnwick::pe {

// The report's three parts (the window's tabs, the command's bracketed headings).
inline constexpr std::array<std::string_view, 3> kReportParts = {
    "Basic PE Header Info", "Data Directorys", "ImportTable & ExportTable"};
inline constexpr std::string_view kImportsCaption = "Imports By Module:";
inline constexpr std::string_view kExportsCaption = "Exports By Module:";

// clang-format off
inline constexpr std::array<std::string_view, 14> kHeaderLabels = {
    "AddressOfEntryPoint", "ImageBase",        "SizeOfImage",   "BaseOfCode",
    "SizeOfCode",          "SectionAlignment", "FileAlignment", "Subsystem",
    "NumberOfSections",    "Characteristics",  "TimeDateStamp", "Machine",
    "NumberOfSymbols",     "SizeOfOptionalHeader"};
inline constexpr std::array<std::string_view, 15> kDirectoryLabels = {
    "Export Table:", "Import Table:", "Resource:",  "Exception:",   "Security:",
    "Relocation:",   "Debug:",        "Copyright:", "Globalptr:",   "TlsTable:",
    "LoadConfig:",   "BoundImport:",  "IAT:",       "DelayImport:", "COM:"};
inline constexpr std::array<std::string_view, 6> kSectionColumns = {
    "SectionName", "VirtualAddress", "VirtualSize", "PointerToRawData", "SizeOfRawData",
    "Characteristics"};
inline constexpr std::array<std::string_view, 4> kImportColumns = {
    "API Name", "Calling Address", "Address", "Hints"};
inline constexpr std::array<std::string_view, 3> kExportColumns = {
    "Funcion Name", "Hints", "Address"};
// clang-format on

// The "Calling Address" of an imported function whose slot does not point at readable memory:
// the loader has not bound it (yet).
inline constexpr std::string_view kNotLoadedYet = "Not Loaded Yet By ntdll.dll";

// A header value: its label and eight hexadecimal digits.
struct LabelledValue {
  std::string_view label;
  std::string value;
};

// A data directory: its label, address and size, eight hexadecimal digits each.
struct DirectoryRow {
  std::string_view label;
  std::string address;
  std::string size;
};

// Rows of the tables, one text per column.
using SectionRow = std::array<std::string, kSectionColumns.size()>;  // eight digits each
using ImportRow = std::array<std::string, kImportColumns.size()>;    // hex, "h" after hints
using ExportRow = std::array<std::string, kExportColumns.size()>;    // hex, "h" after hints

class PeReport {
 public:
  // Parses the image whose first byte is at `base` in `target`. The target must outlive the
  // report: the import rows look at it when they are asked for.
  PeReport(const TargetMemory& target, uint32_t base);

  const ImageInfo& info() const { return info_; }

  // The 14 header values in kHeaderLabels order.
  std::vector<LabelledValue> HeaderRows() const;
  // The first 15 data directories.
  std::vector<DirectoryRow> DirectoryRows() const;
  // The section table in table order; a name is its bytes up to the first zero, read as
  // Windows-1252, or for a "/N" name the file's name for that section, when given.
  std::vector<SectionRow> SectionRows() const;
  // The section names of the module's file, in table order, with the long names of its COFF
  // string table (which the image in memory does not hold).
  void UseFileSectionNames(std::vector<std::string> names) {
    file_section_names_ = std::move(names);
  }

  // The modules the image imports from (none when the import table could not be read).
  size_t ImportModuleCount() const { return info_.has_imports ? info_.imports.size() : 0; }
  const std::string& ImportModuleName(size_t module) const { return info_.imports[module].name; }
  // The functions imported from module `module` (below ImportModuleCount) in slot order. The
  // "Calling Address" is the address the slot holds when a byte there can be read, else
  // kNotLoadedYet; it is looked at now.
  std::vector<ImportRow> ImportRows(size_t module) const;

  // The exports listed: those with an address, in ordinal order. A row's texts are made
  // when asked for (an image can export up to a million functions).
  size_t ExportCount() const { return export_rows_.size(); }
  ExportRow ExportRowAt(size_t row) const;

 private:
  const TargetMemory& target_;
  ImageInfo info_;
  std::vector<size_t> export_rows_;  // indexes into info_.exports
  std::vector<std::string> file_section_names_;
};

}  // namespace tarnwick::pe
