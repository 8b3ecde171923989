// decode: walks a buffer of hex bytes as the listing does, one line per decoder call.
#include <memory>
#include <string>

#include "base/hex_text.h"
#include "base/shown_text.h"
#include "cli/command.h"
#include "cli/text_format.h"
#include "disasm/dis_asm.h"

namespace tarnwick::cli {
namespace {

struct DecodeArgs {
  std::string base;
  bool fields = false;
  std::vector<std::string> bytes;
};

int RunDecode(const DecodeArgs& a, Io& io) {
  uint32_t base = 0;
  if (!a.base.empty()) {
    std::optional<uint32_t> v = ParseAddress(a.base);
    if (!v) return io.Fail(kExitUsage, NotAnAddress("--base", a.base));
    base = *v;
  }
  std::vector<uint8_t> bytes;
  for (const std::string& text : a.bytes) {
    auto b = ParseHexBytes(text);
    if (!b) {
      return io.Fail(kExitUsage, "'" + base::ShownText(text) +
                                     "' is not a sequence of hexadecimal digit pairs (as 90, "
                                     "0x90 or \"64 A1 00\")");
    }
    bytes.insert(bytes.end(), b->begin(), b->end());
  }
  if (bytes.empty()) return io.Fail(kExitUsage, "no bytes to decode");

  std::string line;
  for (disasm::InstructionWalker w(bytes, base, {.byte_column = true}); w.Next();) {
    line.clear();
    base::AppendHex8(line, w.Address());
    line.append(":    ");
    line.append(w.Text());
    if (a.fields) {
      line.push_back('\t');
      AppendFields(line, w.Instruction());
    }
    line.push_back('\n');
    if (!io.Write(line)) return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

Action DefineDecode(CLI::App& app) {
  auto a = std::make_shared<DecodeArgs>();
  app.add_option("--base", a->base, "The address of the first byte (default 0)")
      ->type_name("ADDRESS");
  app.add_flag("--fields", a->fields,
               "Add the decoder's fields: len=N err=N flow=N ref=HEX hasref=N imm=HEX");
  app.add_option("bytes", a->bytes, "Hexadecimal digit pairs, spaces allowed (\"64 A1\", 0x90)")
      ->type_name("HEX...");
  return [a](Io& io) { return RunDecode(*a, io); };
}

}  // namespace tarnwick::cli
