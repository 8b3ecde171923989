/*
 * Turns one ParseImage result into rows of text for display: header values, data directories,
 * sections, imports per module and exports. The constructor parses once and records which exports
 * have a nonzero address. ExportRowAt indexes through that list, so its row numbers count only
 * those exports. ImportRows probes the target's memory again on every call, so its bound-address
 * column can change between calls.
 */
#include "pe/pe_report.h"

#include <span>

#include "base/code_page.h"
#include "base/hex_text.h"

namespace tarnwick::pe {
namespace {

std::string Hex8(uint32_t value) {
  std::string s;
  base::AppendHex8(s, value);
  return s;
}

// Hexadecimal without leading zeros and "h": a hint or an ordinal.
std::string HexH(uint32_t value) {
  std::string s = base::HexText(value);
  s.push_back('h');
  return s;
}

}  // namespace

PeReport::PeReport(const TargetMemory& target, uint32_t base)
    : target_(target), info_(ParseImage(target, base)) {
  // Without a completed export phase, export_rows_ stays empty and every ExportRowAt call returns
  // an empty row.
  if (!info_.has_exports) return;
  for (size_t i = 0; i < info_.exports.size(); ++i)
    if (info_.exports[i].address != 0) export_rows_.push_back(i);
}

std::vector<LabelledValue> PeReport::HeaderRows() const {
  const ImageFileHeader& f = info_.nt_headers.FileHeader;
  const ImageOptionalHeader32& o = info_.nt_headers.OptionalHeader;
  // The values pair with kHeaderLabels by position, so their order must follow the labels.
  const std::array<uint32_t, kHeaderLabels.size()> values = {
      o.AddressOfEntryPoint, o.ImageBase,           o.SizeOfImage,   o.BaseOfCode,
      o.SizeOfCode,          o.SectionAlignment,    o.FileAlignment, o.Subsystem,
      f.NumberOfSections,    f.Characteristics,     f.TimeDateStamp, f.Machine,
      f.NumberOfSymbols,     f.SizeOfOptionalHeader};
  std::vector<LabelledValue> rows;
  rows.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) rows.push_back({kHeaderLabels[i], Hex8(values[i])});
  return rows;
}

std::vector<DirectoryRow> PeReport::DirectoryRows() const {
  const ImageOptionalHeader32& o = info_.nt_headers.OptionalHeader;
  std::vector<DirectoryRow> rows;
  rows.reserve(kDirectoryLabels.size());
  // This relies on kDirectoryLabels having no more entries than DataDirectory.
  for (size_t i = 0; i < kDirectoryLabels.size(); ++i) {
    rows.push_back({kDirectoryLabels[i], Hex8(o.DataDirectory[i].VirtualAddress),
                    Hex8(o.DataDirectory[i].Size)});
  }
  return rows;
}

std::vector<SectionRow> PeReport::SectionRows() const {
  std::vector<SectionRow> rows;
  rows.reserve(info_.sections.size());
  for (const ImageSectionHeader& s : info_.sections) {
    size_t n = 0;
    while (n < sizeof s.Name && s.Name[n] != 0) ++n;
    std::string_view header_name(reinterpret_cast<const char*>(s.Name), n);
    // "/4": the file's string table holds the name at offset 4.
    const size_t i = rows.size();
    // rows.size() is the current section's index in table order; the file's name replaces the
    // header's only when a nonempty one exists at that index.
    if (header_name.starts_with('/') && i < file_section_names_.size() &&
        !file_section_names_[i].empty()) {
      header_name = file_section_names_[i];
    }
    std::string name;
    // The header bytes are taken as Windows-1252 and converted to UTF-8.
    base::Windows1252ToUtf8(header_name, name);
    rows.push_back({std::move(name), Hex8(s.VirtualAddress), Hex8(s.VirtualSize),
                    Hex8(s.PointerToRawData), Hex8(s.SizeOfRawData), Hex8(s.Characteristics)});
  }
  return rows;
}

std::vector<ImportRow> PeReport::ImportRows(size_t module) const {
  std::vector<ImportRow> rows;
  if (module >= ImportModuleCount()) return rows;
  const std::vector<ImportFunction>& functions = info_.imports[module].functions;
  rows.reserve(functions.size());
  for (const ImportFunction& fn : functions) {
    uint8_t probe = 0;
    // A one-byte read at the slot's value decides the column: a readable address is shown in hex,
    // otherwise kNotLoadedYet.
    const bool bound = target_.ReadMemory(fn.iat_value, std::span<uint8_t>(&probe, 1));
    rows.push_back({fn.name, bound ? base::HexText(fn.iat_value) : std::string(kNotLoadedYet),
                    base::HexText(fn.iat_rva), HexH(fn.hint_or_ordinal)});
  }
  return rows;
}

ExportRow PeReport::ExportRowAt(size_t row) const {
  // A row past the listed exports gives a default, empty row.
  if (row >= export_rows_.size()) return {};
  const ExportEntry& e = info_.exports[export_rows_[row]];
  return {e.name, HexH(e.ordinal), base::HexText(e.address)};
}

}  // namespace tarnwick::pe
