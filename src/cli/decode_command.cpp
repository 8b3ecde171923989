// decode: walks a buffer of hex bytes as the listing does, one line per decoder call.
#include <string>

#include "base/hex_text.h"
#include "cli/cli.h"
#include "cli/text_format.h"
#include "disasm/dis_asm.h"

namespace tarnwick::cli {

int RunDecode(const Args& args, std::ostream& out, std::ostream& err) {
  uint32_t base = 0;
  bool fields = false;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--base") {
      std::optional<uint32_t> v;
      if (i + 1 < args.size()) v = base::ParseHex32(args[++i]);
      if (!v) {
        err << "tarnwick-cli decode: --base needs 1 to 8 hexadecimal digits\n";
        return kExitUsage;
      }
      base = *v;
    } else if (a == "--fields") {
      fields = true;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      err << "tarnwick-cli decode: unknown option '" << a << "'\n";
      return kExitUsage;
    } else {
      auto b = ParseHexBytes(a);
      if (!b) {
        err << "tarnwick-cli decode: '" << a << "' is not a sequence of hexadecimal digit pairs\n";
        return kExitUsage;
      }
      bytes.insert(bytes.end(), b->begin(), b->end());
    }
  }
  if (bytes.empty()) {
    err << "tarnwick-cli decode: no bytes to decode\n";
    return kExitUsage;
  }

  std::string line;
  for (disasm::InstructionWalker w(bytes, base, {.byte_column = true}); w.Next();) {
    const disasm::Decoded& d = w.Instruction();
    line.clear();
    AppendHex8(line, w.Address());
    line.append(":    ");
    line.append(w.Text());
    if (fields) {
      line.push_back('\t');
      AppendFields(line, d.length, d.status, d.results);
    }
    line.push_back('\n');
    out << line;
  }
  return kExitOk;
}

}  // namespace tarnwick::cli
