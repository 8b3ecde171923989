// peinfo: what the PE information window shows of one module, as labelled text: the header
// values, the data directories, the section table, the imports with their slots and the
// exports, with the window's captions and number formats.
#include <string>

#include "base/ascii_case.h"
#include "base/message_port.h"
#include "base/path_text.h"
#include "cli/cli.h"
#include "pe/pe_report.h"
#include "process/error_log.h"
#include "process/target_options.h"
#include "process/target_session.h"

namespace tarnwick::cli {
namespace {

// The report as labelled text: one heading per part, a label and its value(s) per line,
// tab-separated.
std::string Describe(const pe::PeReport& report, const process::ModuleRow& row) {
  std::string s = "PE Information: " + row.text + "\n";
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
      s += section[i];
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
    s += base::PathTail(row.text);
    s += '\n';
    for (size_t m = 0; m < report.ImportModuleCount(); ++m) {
      s += "  " + report.ImportModuleName(m) + "\n";
      for (size_t i = 0; i < pe::kImportColumns.size(); ++i) {
        s += i == 0 ? "    " : "\t";
        s += pe::kImportColumns[i];
      }
      s += '\n';
      for (const pe::ImportRow& fn : report.ImportRows(m)) {
        s += "    ";
        for (size_t i = 0; i < fn.size(); ++i) {
          if (i != 0) s += '\t';
          s += fn[i];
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
      s += e[i];
    }
    s += '\n';
  }
  return s;
}

}  // namespace

int RunPeinfo(const Args& args, std::ostream& out, std::ostream& err) {
  process::TargetOptions options;
  std::vector<std::string> rest;
  std::string error;
  if (!process::ParseTargetOptions(args, options, rest, error)) {
    err << "tarnwick-cli peinfo: " << error << '\n';
    return kExitUsage;
  }
  std::string module;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == "--module" && i + 1 < rest.size() && module.empty()) {
      module = rest[++i];
    } else {
      err << "tarnwick-cli peinfo: unexpected argument '" << rest[i] << "'\n";
      return kExitUsage;
    }
  }
  if (!options.given() || module.empty()) {
    err << "tarnwick-cli peinfo: usage: peinfo (--pid N | --image PATH [--search DIR]...) "
           "--module NAME\n";
    return kExitUsage;
  }
  std::optional<process::OpenedPlatform> opened = process::OpenTargetPlatform(options, error);
  if (!opened) {
    err << "tarnwick-cli peinfo: " << error << '\n';
    return kExitFailure;
  }
  base::StreamMessagePort messages(err);
  process::FileErrorLog log(process::ProgramLogPath(process::RunningExecutablePath()));
  process::TargetSession session(*opened->platform, messages, log);
  std::vector<process::ModuleRow> rows = process::SelectProcess(session, opened->processId);
  for (const process::ModuleRow& row : rows) {
    if (!base::SameNameNoCase(base::PathTail(row.path), module) || row.base == 0) continue;
    // The image is parsed where the module really is, which for a module loaded away from
    // its preferred base is not the file's ImageBase.
    const pe::PeReport report(session.target, row.base);
    out << Describe(report, row);
    return kExitOk;
  }
  err << "tarnwick-cli peinfo: no module named '" << module << "' in process " << opened->processId
      << '\n';
  return kExitFailure;
}

}  // namespace tarnwick::cli
