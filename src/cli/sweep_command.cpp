// sweep: a linear sweep over the code sections of PE32 files on disk.
#include <string>

#include "base/hex_text.h"
#include "cli/cli.h"
#include "cli/text_format.h"
#include "disasm/dis_asm.h"
#include "pe/pe_file.h"

namespace tarnwick::cli {
namespace {

// "RVA<TAB>LENGTH<TAB>": eight hex digits and the length in decimal, built in place (the
// sweep formats millions of these).
size_t LineHead(char (&head)[16], uint32_t rva, unsigned length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  head[0] = kDigits[rva >> 28];
  head[1] = kDigits[(rva >> 24) & 0xF];
  head[2] = kDigits[(rva >> 20) & 0xF];
  head[3] = kDigits[(rva >> 16) & 0xF];
  head[4] = kDigits[(rva >> 12) & 0xF];
  head[5] = kDigits[(rva >> 8) & 0xF];
  head[6] = kDigits[(rva >> 4) & 0xF];
  head[7] = kDigits[rva & 0xF];
  head[8] = '\t';
  size_t n = 9;
  if (length >= 100) head[n++] = static_cast<char>('0' + length / 100);
  if (length >= 10) head[n++] = static_cast<char>('0' + length / 10 % 10);
  head[n++] = static_cast<char>('0' + length % 10);
  head[n++] = '\t';
  return n;
}

}  // namespace

int RunSweep(const Args& args, std::ostream& out, std::ostream& err) {
  bool quiet = false;
  std::vector<std::string> files;
  for (const std::string& a : args) {
    if (a == "--quiet") {
      quiet = true;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      err << "tarnwick-cli sweep: unknown option '" << a << "'\n";
      return kExitUsage;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    err << "tarnwick-cli sweep: no PE file given\n";
    return kExitUsage;
  }

  std::string line;
  uint64_t instructions = 0;
  uint64_t total_bytes = 0;
  for (const std::string& path : files) {
    auto file = pe::ReadWholeFile(path);
    if (!file) {
      err << "tarnwick-cli sweep: cannot read '" << path << "'\n";
      return kExitFailure;
    }
    auto layout = pe::ParsePeFile(*file);
    if (!layout) {
      err << "tarnwick-cli sweep: '" << path << "' is not a PE32 image\n";
      return kExitFailure;
    }
    if (!pe::HasCodeSections(*layout, *file)) {
      err << "tarnwick-cli sweep: '" << path << "' has no code sections\n";
      return kExitFailure;
    }
    for (const pe::CodeSectionBytes& s : pe::CodeSections(*layout, *file)) {
      for (disasm::InstructionWalker w(s.bytes, layout->image_base + s.virtual_address);
           w.Next();) {
        char head[16];
        line.assign(head, LineHead(head, s.virtual_address + static_cast<uint32_t>(w.Offset()),
                                   w.Length()));
        line.append(w.Text());
        line.push_back('\n');
        if (!quiet) out << line;
        ++instructions;
        total_bytes += w.Length();
      }
    }
  }
  if (quiet) err << instructions << " instructions, " << total_bytes << " bytes\n";
  return kExitOk;
}

}  // namespace tarnwick::cli
