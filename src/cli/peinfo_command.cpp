// peinfo: what the PE information window shows of one module, as labelled text: the header
// values, the data directories, the section table, the imports with their slots and the
// exports, with the window's captions and number formats.
#include <string>

#include "base/ascii_case.h"
#include "base/code_page.h"
#include "base/hex_text.h"
#include "base/message_port.h"
#include "base/path_text.h"
#include "cli/cli.h"
#include "cli/text_format.h"
#include "pe/image_parser.h"
#include "process/error_log.h"
#include "process/target_options.h"
#include "process/target_session.h"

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
  base::AppendHex8(s, v);
  s += '\n';
}

void HexH(std::string& s, uint32_t v) {
  base::AppendHex(s, v);
  s += 'h';
}

std::string Describe(const pe::ImageInfo& info, const process::ModuleRow& row,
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
    base::Windows1252ToUtf8(std::string_view(reinterpret_cast<const char*>(sec.Name), n), s);
    for (uint32_t v : {sec.VirtualAddress, sec.VirtualSize, sec.PointerToRawData, sec.SizeOfRawData,
                       sec.Characteristics}) {
      s += '\t';
      base::AppendHex8(s, v);
    }
    s += '\n';
  }

  s += "\n[Data Directorys]\n";
  for (int i = 0; i < 15; ++i) {
    s += kDirectoryLabels[i];
    s += '\t';
    base::AppendHex8(s, o.DataDirectory[i].VirtualAddress);
    s += '\t';
    base::AppendHex8(s, o.DataDirectory[i].Size);
    s += '\n';
  }

  s += "\n[ImportTable & ExportTable]\nImports By Module:\n";
  if (info.hasImports) {
    s += base::PathTail(row.text);
    s += '\n';
    for (const pe::ImportModule& m : info.imports) {
      s += "  " + m.name + "\n";
      s += "    API Name\tCalling Address\tAddress\tHints\n";
      for (const pe::ImportFunction& fn : m.functions) {
        s += "    " + fn.name + "\t";
        uint8_t probe = 0;
        if (process::ReadTargetByte(target, fn.iatValue, probe) == 1) {
          base::AppendHex(s, fn.iatValue);
        } else {
          s += kNotLoaded;
        }
        s += '\t';
        base::AppendHex(s, fn.iatRva);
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
      base::AppendHex(s, e.address);
      s += '\n';
    }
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
    pe::ImageInfo info = pe::ParseImage(session.target, row.base);
    out << Describe(info, row, session.target);
    return kExitOk;
  }
  err << "tarnwick-cli peinfo: no module named '" << module << "' in process " << opened->processId
      << '\n';
  return kExitFailure;
}

}  // namespace tarnwick::cli
