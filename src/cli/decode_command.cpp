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

// Options of one decode run. An empty base means address 0, and every positional hex argument is
// joined in the order given into one buffer.
struct DecodeArgs {
  std::string base;
  bool fields = false;
  bool x64 = false;
  std::vector<std::string> bytes;
};

// A 64-bit address: 1 to 16 hexadecimal digits, with 0x or h as ParseAddress takes them.
std::optional<uint64_t> ParseAddress64(std::string_view text) {
  // The "0x" prefix needs a digit after it and the "h" suffix a digit before it, so "0x" or "h"
  // alone keeps its letter and fails below. Only one of them is stripped: "0x10h" keeps its "h"
  // and is refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
    text.remove_suffix(1);
  }
  // At most 16 digits, so the shifts below never push a digit out of 64 bits.
  if (text.empty() || text.size() > 16) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (d < 0) return std::nullopt;
    // Each digit shifts the value one nibble left: "1A" gives 1, then 0x10 | 0xA = 0x1A.
    v = v << 4 | static_cast<uint64_t>(d);
  }
  return v;
}

int RunDecode(const DecodeArgs& a, Io& io) {
  uint64_t base = 0;
  if (!a.base.empty()) {
    // Without --64, ParseAddress takes at most 8 digits, so a 32-bit base stays below 4 GiB.
    if (a.x64) {
      std::optional<uint64_t> v = ParseAddress64(a.base);
      if (!v) {
        return io.Fail(kExitUsage, "--base '" + base::ShownText(a.base) +
                                       "' is not an address: give 1 to 16 hexadecimal digits, "
                                       "as 140001000 or 0x7FF612340000");
      }
      base = *v;
    } else {
      std::optional<uint32_t> v = ParseAddress(a.base);
      if (!v) return io.Fail(kExitUsage, NotAnAddress("--base", a.base));
      base = *v;
    }
  }
  std::vector<uint8_t> bytes;
  // Each argument is parsed on its own and appended, so "64 A1" followed by "00" decodes 64 A1 00.
  // The first bad argument ends the run with the usage code.
  for (const std::string& text : a.bytes) {
    auto b = ParseHexBytes(text);
    if (!b) {
      return io.Fail(kExitUsage, "'" + base::ShownText(text) +
                                     "' is not a sequence of hexadecimal digit pairs (as 90, "
                                     "0x90 or \"64 A1 00\")");
    }
    bytes.insert(bytes.end(), b->begin(), b->end());
  }
  // An empty buffer is a usage error rather than empty output.
  if (bytes.empty()) return io.Fail(kExitUsage, "no bytes to decode");

  std::string line;
  const disasm::LineFormat format{
      .byte_column = true, .mode = a.x64 ? disasm::DecodeMode::k64 : disasm::DecodeMode::k32};
  for (disasm::InstructionWalker w(bytes, base, format); w.Next();) {
    line.clear();
    // The high half is written before the low half: 0x7FF612340000 gives "00007FF6" then
    // "12340000".
    if (a.x64) {  // 16 digits: the column keeps one width, as the 8 digits of 32-bit code
      base::AppendHex8(line, static_cast<uint32_t>(w.Address() >> 32));
    }
    base::AppendHex8(line, static_cast<uint32_t>(w.Address()));
    line.append(":    ");
    line.append(w.Text());
    if (a.fields) {
      line.push_back('\t');
      AppendFields(line, w.Instruction());
    }
    line.push_back('\n');
    // The first failed write ends the listing with the failure code.
    if (!io.Write(line)) return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

// The options are bound to a shared DecodeArgs that the returned lambda holds. This keeps the
// bound values alive after Define returns and until the action runs.
Action DefineDecode(CLI::App& app) {
  auto a = std::make_shared<DecodeArgs>();
  app.add_option("--base", a->base, "The address of the first byte (default 0)")
      ->type_name("ADDRESS");
  app.add_flag("--64", a->x64,
               "Decode 64-bit (x86-64) code: 64-bit addresses, written with 16 digits");
  app.add_flag("--fields", a->fields,
               "Add the decoder's fields: len=N err=N flow=N ref=HEX hasref=N imm=HEX");
  app.add_option("bytes", a->bytes, "Hexadecimal digit pairs, spaces allowed (\"64 A1\", 0x90)")
      ->type_name("HEX...");
  return [a](Io& io) { return RunDecode(*a, io); };
}

}  // namespace tarnwick::cli
