/*
 * Turns the text cells of a PeReport back into numbers and lays them out as one JSON object: the
 * module's identity, the headers, then arrays of directories, sections, imports and exports. The
 * module file's debug and symbol data are added when present. Arrays are built by hand in the
 * string a member returns: a bracket, comma-separated JsonObjects, and a closing bracket. Every
 * nested object is closed before the document itself.
 */
#include "cli/peinfo_json.h"

#include <optional>
#include <string_view>

#include "base/hex_text.h"
#include "cli/json_text.h"

namespace tarnwick::cli {
namespace {

// The number a report text shows: hexadecimal digits, with an "h" after a hint. nullopt for
// a text that is not a number (the "Not Loaded Yet" of an unbound import slot).
std::optional<uint64_t> NumberOf(std::string_view text) {
  // One trailing 'h' is removed and the rest is parsed as 32-bit hex, so "0040h" gives 0x40. Text
  // that does not parse gives nullopt, which is passed on to Number.
  if (!text.empty() && text.back() == 'h') text.remove_suffix(1);
  std::optional<uint32_t> v = base::ParseHex32(text);
  if (!v) return std::nullopt;
  return *v;
}

// A directory label without its colon ("Export Table:" -> "Export Table").
std::string_view Bare(std::string_view label) {
  // Only one trailing colon is removed. A label without a colon is returned unchanged.
  if (!label.empty() && label.back() == ':') label.remove_suffix(1);
  return label;
}

// "debug": the debug directory's entries and the CodeView record (null when none);
// "symbols": the count per source and the PDB used (null when none).
void FileJson(const symbols::ModuleFileReport& file, JsonObject& doc) {
  // Each debug directory entry becomes an object inside "entries". The `first` flag keeps a comma
  // from coming before the first entry.
  JsonObject debug(doc.Member("debug"));
  std::string& entries = debug.Member("entries");
  entries += '[';
  bool first = true;
  for (const symbols::DebugDirectoryEntry& e : file.debug_entries) {
    if (!first) entries += ',';
    first = false;
    JsonObject(entries)
        .Text("type", symbols::DebugTypeText(e.type))
        .Number("size", e.size)
        .Number("address", e.rva)
        .Number("file_offset", e.file_offset)
        .Close();
  }
  entries += ']';
  // A missing CodeView record is written as a literal JSON null.
  if (file.codeview) {
    JsonObject(debug.Member("codeview"))
        .Text("pdb_path", file.codeview->pdb_path)
        .Text("guid", symbols::GuidRegistryText(file.codeview->guid))
        .Number("age", file.codeview->age)
        .Close();
  } else {
    debug.Member("codeview") += "null";
  }
  debug.Close();

  JsonObject syms(doc.Member("symbols"));
  syms.Number("count", file.symbol_count);
  JsonObject(syms.Member("sources"))
      .Number("COFF", file.coff_count)
      .Number("PDB", file.pdb_count)
      .Close();
  // An empty PDB path is written as null rather than as an empty string.
  if (file.pdb_path.empty()) {
    syms.Member("pdb") += "null";
  } else {
    syms.Text("pdb", file.pdb_path);
  }
  syms.Close();
}

}  // namespace

std::string PeReportJson(const pe::PeReport& report, const process::ModuleRow& row,
                         const symbols::ModuleFileReport* file) {
  std::string s;
  JsonObject doc(s);
  doc.Text("module", row.text).Text("path", row.path).Number("base", row.base);

  JsonObject headers(doc.Member("headers"));
  // Each header row becomes a number member keyed by its label, through NumberOf.
  for (const pe::LabelledValue& v : report.HeaderRows()) headers.Number(v.label, NumberOf(v.value));
  headers.Close();

  std::string& dirs = doc.Member("directories");
  dirs += '[';
  bool first = true;
  for (const pe::DirectoryRow& d : report.DirectoryRows()) {
    if (!first) dirs += ',';
    first = false;
    JsonObject(dirs)
        .Text("name", Bare(d.label))
        .Number("address", NumberOf(d.address))
        .Number("size", NumberOf(d.size))
        .Close();
  }
  dirs += ']';

  std::string& sections = doc.Member("sections");
  sections += '[';
  first = true;
  for (const pe::SectionRow& r : report.SectionRows()) {
    if (!first) sections += ',';
    first = false;
    JsonObject o(sections);
    // The first cell, the section name, stays text. The remaining cells are parsed as numbers
    // under the names in kSectionColumns.
    o.Text(pe::kSectionColumns[0], r[0]);
    for (size_t i = 1; i < r.size(); ++i) o.Number(pe::kSectionColumns[i], NumberOf(r[i]));
    o.Close();
  }
  sections += ']';

  std::string& imports = doc.Member("imports");
  imports += '[';
  for (size_t m = 0; m < report.ImportModuleCount(); ++m) {
    if (m != 0) imports += ',';
    JsonObject module(imports);
    module.Text("module", report.ImportModuleName(m));
    std::string& functions = module.Member("functions");
    functions += '[';
    first = true;
    for (const pe::ImportRow& f : report.ImportRows(m)) {
      if (!first) functions += ',';
      first = false;
      // The four import cells are the name, the calling address, the address and the hint. An
      // unbound slot's text gives nullopt here.
      JsonObject(functions)
          .Text("name", f[0])
          .Number("calling_address", NumberOf(f[1]))
          .Number("address", NumberOf(f[2]))
          .Number("hint", NumberOf(f[3]))
          .Close();
    }
    functions += ']';
    module.Close();
  }
  imports += ']';

  std::string& exports = doc.Member("exports");
  exports += '[';
  for (size_t r = 0; r < report.ExportCount(); ++r) {
    if (r != 0) exports += ',';
    const pe::ExportRow e = report.ExportRowAt(r);
    JsonObject(exports)
        .Text("name", e[0])
        .Number("ordinal", NumberOf(e[1]))
        .Number("address", NumberOf(e[2]))
        .Close();
  }
  exports += ']';
  // The debug and symbols members are added only when a file report is given. They go in before
  // the document is closed.
  if (file) FileJson(*file, doc);
  doc.Close();
  // A trailing line feed ends the document.
  s += '\n';
  return s;
}

}  // namespace tarnwick::cli
