// peinfo: what the PE information window shows of one module, as labelled text: the header
// values, the data directories, the section table, the imports with their slots and the
// exports, with the window's captions and number formats.
#include <string>

#include "cli/cli.h"
#include "cli/text_format.h"
#include "pe/ansi_text.h"
#include "pe/image_parser.h"
#include "target/error_log.h"
#include "target/message_port.h"
#include "target/module_names.h"
#include "target/target_options.h"
#include "target/target_session.h"

namespace tarnwick::cli {
namespace {

constexpr std::string_view kDirectoryLabels[15] = {
    "Export Table:", "Import Table:", "Resource:",  "Exception:",   "Security:",
    "Relocation:",   "Debug:",        "Copyright:", "Globalptr:",   "TlsTable:",
    "LoadConfig:",   "BoundImport:",  "IAT:",       "DelayImport:", "COM:",
};

constexpr std::string_view kNotLoaded = "Not Loaded Yet By ntdll.dll";

void Value(std::string& s, std::string_view label, uint32_t v) {
  s += label;
  s += '\t';
  AppendHex8(s, v);
  s += '\n';
}

void HexH(std::string& s, uint32_t v) {
  AppendHex(s, v);
  s += 'h';
}

std::string Describe(const pe::ImageInfo& info, const target::ModuleRow& row,
                     const pe::TargetMemory& target) {
  const pe::ImageFileHeader& f = info.ntHeaders.FileHeader;
  const pe::ImageOptionalHeader32& o = info.ntHeaders.OptionalHeader;
  std::string s = "PE Information: " + row.text + "\n";
  s += "\n[Basic PE Header Info]\n";
  Value(s, "AddressOfEntryPoint", o.AddressOfEntryPoint);
  Value(s, "ImageBase", o.ImageBase);
  Value(s, "SizeOfImage", o.SizeOfImage);
  Value(s, "BaseOfCode", o.BaseOfCode);
  Value(s, "SizeOfCode", o.SizeOfCode);
  Value(s, "SectionAlignment", o.SectionAlignment);
  Value(s, "FileAlignment", o.FileAlignment);
  Value(s, "Subsystem", o.Subsystem);
  Value(s, "NumberOfSections", f.NumberOfSections);
  Value(s, "Characteristics", f.Characteristics);
  Value(s, "TimeDateStamp", f.TimeDateStamp);
  Value(s, "Machine", f.Machine);
  Value(s, "NumberOfSymbols", f.NumberOfSymbols);
  Value(s, "SizeOfOptionalHeader", f.SizeOfOptionalHeader);
  s += "\nSectionName\tVirtualAddress\tVirtualSize\tPointerToRawData\tSizeOfRawData\t"
       "Characteristics\n";
  for (const pe::ImageSectionHeader& sec : info.sections) {
    size_t n = 0;
    while (n < sizeof sec.Name && sec.Name[n] != 0) ++n;
    pe::AppendAnsi(s, sec.Name, n);
    for (uint32_t v : {sec.VirtualAddress, sec.VirtualSize, sec.PointerToRawData, sec.SizeOfRawData,
                       sec.Characteristics}) {
      s += '\t';
      AppendHex8(s, v);
    }
    s += '\n';
  }

  s += "\n[Data Directorys]\n";
  for (int i = 0; i < 15; ++i) {
    s += kDirectoryLabels[i];
    s += '\t';
    AppendHex8(s, o.DataDirectory[i].VirtualAddress);
    s += '\t';
    AppendHex8(s, o.DataDirectory[i].Size);
    s += '\n';
  }

  s += "\n[ImportTable & ExportTable]\nImports By Module:\n";
  if (info.hasImports) {
    s += target::PathTail(row.text);
    s += '\n';
    for (const pe::ImportModule& m : info.imports) {
      s += "  " + m.name + "\n";
      s += "    API Name\tCalling Address\tAddress\tHints\n";
      for (const pe::ImportFunction& fn : m.functions) {
        s += "    " + fn.name + "\t";
        uint8_t probe = 0;
        if (target::ReadTargetByte(target, fn.iatValue, probe) == 1) {
          AppendHex(s, fn.iatValue);
        } else {
          s += kNotLoaded;
        }
        s += '\t';
        AppendHex(s, fn.iatRva);
        s += '\t';
        HexH(s, fn.hintOrOrdinal);
        s += '\n';
      }
    }
  }
  s += "Exports By Module:\nFuncion Name\tHints\tAddress\n";
  if (info.hasExports) {
    for (const pe::ExportEntry& e : info.exports) {
      if (e.address == 0) continue;
      s += e.name + "\t";
      HexH(s, e.ordinal);
      s += '\t';
      AppendHex(s, e.address);
      s += '\n';
    }
  }
  return s;
}

}  // namespace

int RunPeinfo(const Args& args, std::ostream& out, std::ostream& err) {
  target::TargetOptions options;
  std::vector<std::string> rest;
  std::string error;
  if (!target::ParseTargetOptions(args, options, rest, error)) {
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
  std::optional<target::OpenedPlatform> opened = target::OpenTargetPlatform(options, error);
  if (!opened) {
    err << "tarnwick-cli peinfo: " << error << '\n';
    return kExitFailure;
  }
  target::StreamMessagePort messages(err);
  target::FileErrorLog log(target::ProgramLogPath(target::RunningExecutablePath()));
  target::TargetSession session(*opened->platform, messages, log);
  std::vector<target::ModuleRow> rows = target::SelectProcess(session, opened->processId);
  for (const target::ModuleRow& row : rows) {
    if (!target::SameNameNoCase(target::PathTail(row.path), module) || row.base == 0) continue;
    // The image is parsed where the module really is, which for a module loaded away from
    // its preferred base is not the file's ImageBase.
    pe::ImageInfo info = pe::ParseImage(session.target, row.base);
    out << Describe(info, row, session.target);
    return kExitOk;
  }
  err << "tarnwick-cli peinfo: no module named '" << module << "' in process " << opened->processId
      << '\n';
  return kExitFailure;
}

}  // namespace tarnwick::cli
