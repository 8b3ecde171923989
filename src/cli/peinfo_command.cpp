// peinfo: what the PE information window shows of one module, as labelled text: the header
// values, the data directories, the section table, the imports with their slots and the
// exports, with the window's captions and number formats, then what the module's file adds
// (long section names, the debug directory, the symbols); with --json the same as one JSON
// document. Text from the target (names, paths) is shown as base::ShownText shows it.
// With --file a PE32+ (x86-64) file is read as a file instead: its headers with the 64-bit
// fields, the data directories, the sections and the exception directory's runtime
// functions.
#include <memory>
#include <string>

#include "base/ascii_case.h"
#include "base/message_port.h"
#include "base/path_text.h"
#include "base/shown_text.h"
#include "cli/command.h"
#include "cli/opened_target.h"
#include "cli/peinfo_json.h"
#include "pe/pe_report.h"
#include "pe/wide_file.h"
#include "process/error_log.h"
#include "process/host_path.h"
#include "process/target_options.h"
#include "process/target_session.h"
#include "symbols/module_file_report.h"

namespace tarnwick::cli {
namespace {

// The report as labelled text: one heading per part, a label and its value(s) per line,
// tab-separated.
std::string Describe(const pe::PeReport& report, const process::ModuleRow& row) {
  // The title uses the module row's text. Part 0 then holds the header rows, one label and value
  // per line, followed by the section table.
  std::string s = "PE Information: " + base::ShownText(row.text) + "\n";
  s += "\n[";
  s += pe::kReportParts[0];
  s += "]\n";
  for (const pe::LabelledValue& v : report.HeaderRows()) {
    s += v.label;
    s += '\t';
    s += v.value;
    s += '\n';
  }
  // The first column name is preceded by a line feed, which leaves a blank line between the header
  // rows and the section table's column line.
  for (size_t i = 0; i < pe::kSectionColumns.size(); ++i) {
    s += i == 0 ? "\n" : "\t";
    s += pe::kSectionColumns[i];
  }
  s += '\n';
  for (const pe::SectionRow& section : report.SectionRows()) {
    for (size_t i = 0; i < section.size(); ++i) {
      if (i != 0) s += '\t';
      base::AppendShownText(s, section[i]);
    }
    s += '\n';
  }

  // Directory addresses and sizes are copied as the report formatted them. Only text taken from
  // the target goes through AppendShownText.
  s += "\n[";
  s += pe::kReportParts[1];
  s += "]\n";
  for (const pe::DirectoryRow& d : report.DirectoryRows()) {
    s += d.label;
    s += '\t';
    s += d.address;
    s += '\t';
    s += d.size;
    s += '\n';
  }

  s += "\n[";
  s += pe::kReportParts[2];
  s += "]\n";
  s += pe::kImportsCaption;
  s += '\n';
  // The imports caption is always written. The module's own file name and the per-module blocks
  // appear only when something is imported. Imported module names are indented two spaces, and
  // their columns and rows four spaces.
  if (report.ImportModuleCount() != 0) {
    base::AppendShownText(s, base::PathTail(row.text));
    s += '\n';
    for (size_t m = 0; m < report.ImportModuleCount(); ++m) {
      s += "  " + base::ShownText(report.ImportModuleName(m)) + "\n";
      for (size_t i = 0; i < pe::kImportColumns.size(); ++i) {
        s += i == 0 ? "    " : "\t";
        s += pe::kImportColumns[i];
      }
      s += '\n';
      for (const pe::ImportRow& fn : report.ImportRows(m)) {
        s += "    ";
        for (size_t i = 0; i < fn.size(); ++i) {
          if (i != 0) s += '\t';
          base::AppendShownText(s, fn[i]);
        }
        s += '\n';
      }
    }
  }
  // The exports caption and column line are written even when the module has no exports.
  s += pe::kExportsCaption;
  s += '\n';
  for (size_t i = 0; i < pe::kExportColumns.size(); ++i) {
    if (i != 0) s += '\t';
    s += pe::kExportColumns[i];
  }
  s += '\n';
  for (size_t r = 0; r < report.ExportCount(); ++r) {
    const pe::ExportRow e = report.ExportRowAt(r);
    for (size_t i = 0; i < e.size(); ++i) {
      if (i != 0) s += '\t';
      base::AppendShownText(s, e[i]);
    }
    s += '\n';
  }
  return s;
}

// What the module's file adds: its debug directory and its symbols, as one more part.
std::string DescribeFile(const symbols::ModuleFileReport& file) {
  // The debug rows come first and the symbol rows follow, all under one heading, as label and
  // shown value pairs.
  std::string s = "\n[";
  s += symbols::kSymbolsPart;
  s += "]\n";
  for (const auto& rows : {symbols::DebugRows(file), symbols::SymbolRows(file)}) {
    for (const symbols::FileReportRow& r : rows) {
      s += r.label;
      s += '\t';
      base::AppendShownText(s, r.value);
      s += '\n';
    }
  }
  return s;
}

// Eight or sixteen hexadecimal digits.
std::string Hex(uint64_t v, bool wide = false) {
  // With `wide`, the high 32 bits are written before the low 32 bits. Without it, only the low 32
  // bits are written, so 0x140000000 gives 16 digits only when `wide` is true.
  std::string s;
  if (wide) base::AppendHex8(s, static_cast<uint32_t>(v >> 32));
  base::AppendHex8(s, static_cast<uint32_t>(v));
  return s;
}

// A PE32+ file as labelled text, in the parts and formats of Describe.
std::string DescribeWideFile(const std::string& path, const X86Image& image,
                             const pe::WideOptionalHeader& h, std::span<const uint8_t> file) {
  const pe::PeFileLayout& l = image.layout;
  // The COFF header follows the four-byte PE signature at e_lfanew. NumberOfSections,
  // TimeDateStamp and SizeOfOptionalHeader lie at offsets 2, 4 and 16 from it.
  const uint64_t coff = uint64_t{l.e_lfanew} + 4;
  // Values are read little-endian, low byte first, so the bytes 34 12 read as 0x1234.
  auto u16 = [&](uint64_t at) { return static_cast<uint32_t>(file[at] | file[at + 1] << 8); };
  auto u32 = [&](uint64_t at) {
    return u16(at) | static_cast<uint32_t>(file[at + 2] | file[at + 3] << 8) << 16;
  };
  std::string s = "PE Information: " + base::ShownText(path) + "\n\n[";
  s += pe::kReportParts[0];
  s += "]\n";
  // Magic is written as 0x20B because the file has already been read as PE32+. Versions are
  // written in decimal as "major.minor". ImageBase and the four stack and heap sizes are 64-bit
  // fields, so they get sixteen digits.
  const std::pair<std::string_view, std::string> rows[] = {
      {"Machine", Hex(l.machine)},
      {"NumberOfSections", Hex(u16(coff + 2))},
      {"TimeDateStamp", Hex(u32(coff + 4))},
      {"SizeOfOptionalHeader", Hex(u16(coff + 16))},
      {"Characteristics", Hex(l.characteristics)},
      {"Magic", Hex(0x20B)},
      {"LinkerVersion",
       std::to_string(h.major_linker_version) + "." + std::to_string(h.minor_linker_version)},
      {"AddressOfEntryPoint", Hex(h.address_of_entry_point)},
      {"BaseOfCode", Hex(h.base_of_code)},
      {"SizeOfCode", Hex(h.size_of_code)},
      {"ImageBase", Hex(h.image_base, true)},
      {"SectionAlignment", Hex(h.section_alignment)},
      {"FileAlignment", Hex(h.file_alignment)},
      {"OperatingSystemVersion",
       std::to_string(h.major_os_version) + "." + std::to_string(h.minor_os_version)},
      {"SubsystemVersion",
       std::to_string(h.major_subsystem_version) + "." + std::to_string(h.minor_subsystem_version)},
      {"SizeOfImage", Hex(h.size_of_image)},
      {"SizeOfHeaders", Hex(h.size_of_headers)},
      {"CheckSum", Hex(h.checksum)},
      {"Subsystem", Hex(h.subsystem)},
      {"DllCharacteristics", Hex(h.dll_characteristics)},
      {"SizeOfStackReserve", Hex(h.size_of_stack_reserve, true)},
      {"SizeOfStackCommit", Hex(h.size_of_stack_commit, true)},
      {"SizeOfHeapReserve", Hex(h.size_of_heap_reserve, true)},
      {"SizeOfHeapCommit", Hex(h.size_of_heap_commit, true)},
      {"NumberOfRvaAndSizes", Hex(h.number_of_rva_and_sizes)},
  };
  for (const auto& [label, value] : rows) {
    s += label;
    s += '\t';
    s += value;
    s += '\n';
  }
  for (size_t i = 0; i < pe::kSectionColumns.size(); ++i) {
    s += i == 0 ? "\n" : "\t";
    s += pe::kSectionColumns[i];
  }
  s += '\n';
  // Sections come from the parsed layout rather than from a report. Each line is the shown name
  // followed by five values in eight-digit hex.
  for (const pe::SectionHeader& sec : l.sections) {
    base::AppendShownText(s, sec.name);
    for (uint32_t v : {sec.virtual_address, sec.virtual_size, sec.pointer_to_raw_data,
                       sec.size_of_raw_data, sec.characteristics}) {
      s += '\t';
      s += Hex(v);
    }
    s += '\n';
  }

  s += "\n[";
  s += pe::kReportParts[1];
  s += "]\n";
  // Each labelled data directory row prints entry [0] as the address and entry [1] as the size.
  for (size_t i = 0; i < pe::kDirectoryLabels.size(); ++i) {
    s += pe::kDirectoryLabels[i];
    s += '\t';
    s += Hex(l.data_directory[i][0]);
    s += '\t';
    s += Hex(l.data_directory[i][1]);
    s += '\n';
  }

  // The exception part first gives the count of runtime functions. It then lists each function's
  // begin, end and unwind-info values in hex.
  const std::vector<pe::RuntimeFunction> functions = pe::ReadRuntimeFunctions(l, file);
  s += "\n[Exception Directory]\nRuntimeFunctions\t" + std::to_string(functions.size()) +
       "\nBegin\tEnd\tUnwindInfo\n";
  for (const pe::RuntimeFunction& f : functions) {
    s += Hex(f.begin) + '\t' + Hex(f.end) + '\t' + Hex(f.unwind_info) + '\n';
  }
  return s;
}

// The --file path has no JSON form, so --json fails with the usage exit code. ReadX64File puts its
// reason for failing in `why`.
int RunPeinfoFile(const std::string& path, bool json, Io& io) {
  if (json) return io.Fail(kExitUsage, "--json does not go with --file");
  std::string why;
  const std::optional<X64File> opened = ReadX64File(path, "show it", why);
  if (!opened) return io.Fail(kExitFailure, why);
  const std::vector<uint8_t>* file = &opened->bytes;
  const X86Image* image = &opened->image;
  const std::optional<pe::WideOptionalHeader> header =
      pe::ReadWideOptionalHeader(image->layout, *file);
  // A file whose PE32+ optional header cannot be read fails here, and nothing is written.
  if (!header) {
    return io.Fail(kExitFailure, "'" + base::ShownText(path) + "' ends inside its headers");
  }
  return io.Write(DescribeWideFile(path, *image, *header, *file)) ? kExitOk : kExitFailure;
}

struct PeinfoArgs {
  std::optional<std::string> file;
  TargetArgs target;
  std::optional<std::string> module;
  std::vector<std::string> symbol_dirs;
  bool json = false;
};

int RunPeinfo(const PeinfoArgs& a, Io& io) {
  // --file reads a file directly, so it fails as a usage error when any target option or --module
  // is also given.
  if (a.file) {
    if (a.target.pid || a.target.image || a.target.dump || a.module) {
      return io.Fail(kExitUsage, "--file reads one file: give no target and no --module");
    }
    return RunPeinfoFile(*a.file, a.json, io);
  }
  if (!a.module || a.module->empty()) return io.Fail(kExitUsage, "--module NAME is needed");
  const std::string& module = *a.module;
  int rc = kExitOk;
  const std::unique_ptr<OpenedTarget> t =
      OpenedTarget::Open(a.target, io, rc, TargetLog::kProgramLog);
  if (!t) return rc;
  const process::TargetSession& session = t->session();
  // A row matches when its path's file name equals --module in any case. Rows with base 0 are
  // skipped, and the first row that matches is the only one reported.
  for (const process::ModuleRow& row : t->rows()) {
    if (!base::SameNameNoCase(base::PathTail(row.path), module) || row.base == 0) continue;
    // The image is parsed where the module really is, which for a module loaded away from
    // its preferred base is not the file's ImageBase.
    pe::PeReport report(session.target, row.base);
    // The module's file is read from the host's form of the row's path. Symbol folders come from
    // the environment together with those given on the command line, and the file's notes are
    // printed before the report.
    const symbols::ModuleFileReport file = symbols::ReadModuleFileReport(
        process::HostPath(row.path), symbols::SymbolOptionsFromEnvironment(a.symbol_dirs));
    for (const std::string& note : file.notes) io.Note(base::ShownText(note));
    // The file's section names are handed to the report before either output is built, so both the
    // text and the JSON show them.
    report.UseFileSectionNames(file.section_names);
    const std::string text =
        a.json ? PeReportJson(report, row, &file) : Describe(report, row) + DescribeFile(file);
    return io.Write(text) ? kExitOk : kExitFailure;
  }
  // Reached only when no row with a non-zero base matched the name.
  return io.Fail(kExitFailure, NoModuleText(module, t->name()));
}

}  // namespace

Action DefinePeinfo(CLI::App& app) {
  auto a = std::make_shared<PeinfoArgs>();
  AddTargetOptions(app, a->target);
  app.add_option("-m,--module", a->module, "The module to show (its file name, any case)")
      ->type_name("NAME");
  app.add_option("--file", a->file,
                 "A 64-bit (PE32+) file read as a file: its headers, directories, sections and "
                 "exception directory (no target, no --module)")
      ->type_name("PEFILE");
  AddSymbolDirsOption(app, a->symbol_dirs);
  AddJsonFlag(app, a->json);
  return [a](Io& io) { return RunPeinfo(*a, io); };
}

}  // namespace tarnwick::cli
