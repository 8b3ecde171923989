// peinfo: what the PE information window shows of one module, as labelled text: the header
// values, the data directories, the section table, the imports with their slots and the
// exports, with the window's captions and number formats, then what the module's file adds
// (long section names, the debug directory, the symbols); with --json the same as one JSON
// document. Text from the target (names, paths) is shown as base::ShownText shows it.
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

struct PeinfoArgs {
  TargetArgs target;
  std::optional<std::string> module;
  std::vector<std::string> symbol_dirs;
  bool json = false;
};

int RunPeinfo(const PeinfoArgs& a, Io& io) {
  if (!a.module || a.module->empty()) return io.Fail(kExitUsage, "--module NAME is needed");
  const std::string& module = *a.module;
  int rc = kExitOk;
  const std::unique_ptr<OpenedTarget> t =
      OpenedTarget::Open(a.target, io, rc, TargetLog::kProgramLog);
  if (!t) return rc;
  const process::TargetSession& session = t->session();
  for (const process::ModuleRow& row : t->rows()) {
    if (!base::SameNameNoCase(base::PathTail(row.path), module) || row.base == 0) continue;
    // The image is parsed where the module really is, which for a module loaded away from
    // its preferred base is not the file's ImageBase.
    pe::PeReport report(session.target, row.base);
    const symbols::ModuleFileReport file = symbols::ReadModuleFileReport(
        process::HostPath(row.path), symbols::SymbolOptionsFromEnvironment(a.symbol_dirs));
    for (const std::string& note : file.notes) io.Note(base::ShownText(note));
    report.UseFileSectionNames(file.section_names);
    const std::string text =
        a.json ? PeReportJson(report, row, &file) : Describe(report, row) + DescribeFile(file);
    return io.Write(text) ? kExitOk : kExitFailure;
  }
  return io.Fail(kExitFailure, NoModuleText(module, t->name()));
}

}  // namespace

Action DefinePeinfo(CLI::App& app) {
  auto a = std::make_shared<PeinfoArgs>();
  AddTargetOptions(app, a->target);
  app.add_option("-m,--module", a->module, "The module to show (its file name, any case)")
      ->type_name("NAME");
  AddSymbolDirsOption(app, a->symbol_dirs);
  AddJsonFlag(app, a->json);
  return [a](Io& io) { return RunPeinfo(*a, io); };
}

}  // namespace tarnwick::cli
