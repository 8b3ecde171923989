// census: which instruction-set extensions a program's code uses. Sweeps the code
// sections of PE32 files as `sweep` does and counts, per file, the instructions of each
// extension, the data lines and the bytes they show as data; `--json` prints the same
// figures for scripts.
#include <array>
#include <string>
#include <string_view>

#include "base/shown_text.h"
#include "cli/cli.h"
#include "cli/command.h"
#include "cli/text_format.h"
#include "disasm/dis_asm.h"
#include "pe/pe_file.h"

namespace tarnwick::cli {
namespace {

using disasm::IsaExtension;
using disasm::kIsaExtensionCount;

struct Census {
  uint64_t code_bytes = 0;
  uint64_t instructions = 0;
  std::array<uint64_t, kIsaExtensionCount> per_extension{};
  uint64_t zero_run_lines = 0, zero_run_bytes = 0;    // runs of 00 (alignment fill, tables)
  uint64_t other_run_lines = 0, other_run_bytes = 0;  // runs of another undecodable byte
  uint64_t byte_lines = 0;                            // single undecodable bytes

  uint64_t DataLines() const { return zero_run_lines + other_run_lines + byte_lines; }
  uint64_t DataBytes() const { return zero_run_bytes + other_run_bytes + byte_lines; }
};

Census TakeCensus(const X86Image& image, std::span<const uint8_t> file) {
  Census c;
  for (const pe::CodeSectionBytes& s : pe::CodeSections(image.layout, file)) {
    c.code_bytes += s.bytes.size();
    for (disasm::InstructionWalker w(s.bytes, image.ImageBase() + s.virtual_address,
                                     {.mode = image.Mode()});
         w.Next();) {
      switch (w.Status()) {
        case disasm::kDecoded:
          ++c.instructions;
          ++c.per_extension[static_cast<size_t>(w.Extension())];
          break;
        case disasm::kDataRun:
          // The run's byte is the one after the prefixes; a run of zeros is all zeros.
          if (w.Bytes().back() == 0) {
            ++c.zero_run_lines;
            c.zero_run_bytes += w.Length();
          } else {
            ++c.other_run_lines;
            c.other_run_bytes += w.Length();
          }
          break;
        case disasm::kDataByte:
          ++c.byte_lines;
          break;
      }
    }
  }
  return c;
}

std::string_view Name(size_t extension) {
  return disasm::IsaExtensionName(static_cast<IsaExtension>(extension));
}

void AppendPercent(std::string& s, uint64_t part, uint64_t whole) {
  // Two decimals, rounded; whole > 0.
  const uint64_t hundredths = (part * 10000 + whole / 2) / whole;
  AppendDecimal(s, hundredths / 100);
  s.push_back('.');
  s.push_back(static_cast<char>('0' + hundredths / 10 % 10));
  s.push_back(static_cast<char>('0' + hundredths % 10));
  s.push_back('%');
}

void AppendPadded(std::string& s, std::string_view text, size_t width) {
  s.append(text);
  if (text.size() < width) s.append(width - text.size(), ' ');
}

void AppendText(std::string& s, const std::string& path, const Census& c) {
  s += path;
  s += ": ";
  AppendDecimal(s, c.code_bytes);
  s += " code bytes, ";
  AppendDecimal(s, c.instructions);
  s += " instructions\n";
  for (size_t e = 0; e < kIsaExtensionCount; ++e) {
    if (c.per_extension[e] == 0) continue;
    s += "  ";
    AppendPadded(s, Name(e), 20);
    std::string n;
    AppendDecimal(n, c.per_extension[e]);
    s.append(n.size() < 10 ? 10 - n.size() : 0, ' ');
    s += n;
    s += "  ";
    AppendPercent(s, c.per_extension[e], c.instructions);
    s += '\n';
  }
  s += "  data lines ";
  AppendDecimal(s, c.DataLines());
  s += " (zero runs ";
  AppendDecimal(s, c.zero_run_lines);
  s += ", other runs ";
  AppendDecimal(s, c.other_run_lines);
  s += ", single bytes ";
  AppendDecimal(s, c.byte_lines);
  s += ")\n  bytes shown as data ";
  AppendDecimal(s, c.DataBytes());
  s += " (in zero runs ";
  AppendDecimal(s, c.zero_run_bytes);
  s += ", other ";
  AppendDecimal(s, c.other_run_bytes + c.byte_lines);
  s += ")\n  uses:";
  for (size_t e = 0; e < kIsaExtensionCount; ++e) {
    if (c.per_extension[e] == 0) continue;
    s += ' ';
    s += Name(e);
  }
  s += '\n';
}

// A JSON string of the text as the file holds it: control characters as \u escapes.
void AppendEscapedJsonString(std::string& s, std::string_view text) {
  s.push_back('"');
  for (char ch : text) {
    const auto u = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      s.push_back('\\');
      s.push_back(ch);
    } else if (u < 0x20) {
      constexpr char kDigits[] = "0123456789abcdef";
      s += "\\u00";
      s.push_back(kDigits[u >> 4]);
      s.push_back(kDigits[u & 0xF]);
    } else {
      s.push_back(ch);
    }
  }
  s.push_back('"');
}

void AppendJsonField(std::string& s, std::string_view name, uint64_t value) {
  s += ", ";
  AppendEscapedJsonString(s, name);
  s += ": ";
  AppendDecimal(s, value);
}

// One object per file; every extension appears in "extensions", in the census order.
void AppendJson(std::string& s, const std::string& path, const Census& c) {
  s += "{\"file\": ";
  AppendEscapedJsonString(s, path);
  AppendJsonField(s, "code_bytes", c.code_bytes);
  AppendJsonField(s, "instructions", c.instructions);
  s += ", \"extensions\": {";
  for (size_t e = 0; e < kIsaExtensionCount; ++e) {
    if (e != 0) s += ", ";
    AppendEscapedJsonString(s, Name(e));
    s += ": ";
    AppendDecimal(s, c.per_extension[e]);
  }
  s += '}';
  AppendJsonField(s, "data_lines", c.DataLines());
  AppendJsonField(s, "data_bytes", c.DataBytes());
  AppendJsonField(s, "zero_run_lines", c.zero_run_lines);
  AppendJsonField(s, "zero_run_bytes", c.zero_run_bytes);
  AppendJsonField(s, "other_run_lines", c.other_run_lines);
  AppendJsonField(s, "other_run_bytes", c.other_run_bytes);
  AppendJsonField(s, "single_byte_lines", c.byte_lines);
  s += '}';
}

}  // namespace

struct CensusArgs {
  bool json = false;
  std::vector<std::string> files;
};

int RunCensus(const CensusArgs& a, Io& io) {
  if (a.files.empty()) return io.Fail(kExitUsage, "no PE file given");
  // Everything is checked before anything is printed, so a bad file gives no half report.
  std::string text = a.json ? "{\"files\": [" : "";
  for (size_t i = 0; i < a.files.size(); ++i) {
    const std::string& path = a.files[i];
    std::string why;
    auto file = ReadPeFile(path, why);
    if (!file) return io.Fail(kExitFailure, why);
    std::optional<X86Image> image = ParseX86Image(path, *file, why);
    if (!image) return io.Fail(kExitFailure, why);
    const Census c = TakeCensus(*image, *file);
    if (a.json) {
      if (i != 0) text += ",\n  ";
      AppendJson(text, path, c);
    } else {
      AppendText(text, path, c);
    }
  }
  if (a.json) text += "]}\n";
  if (!io.Write(text)) return io.Fail(kExitFailure, "cannot write the output");
  return kExitOk;
}

Action DefineCensus(CLI::App& app) {
  auto a = std::make_shared<CensusArgs>();
  AddJsonFlag(app, a->json);
  app.add_option("files", a->files, "PE32 or PE32+ files (.exe, .dll)")->type_name("PEFILE...");
  return [a](Io& io) { return RunCensus(*a, io); };
}

}  // namespace tarnwick::cli
