// Differential fuzz target: our decoder against Zydis (test-only) on random bytes. Walks
// the input as the listing does and, at every line start, compares with Zydis:
//   length     both decode an instruction, of different lengths
//   ours-data  Zydis decodes an instruction, ours shows a data line
//   ours-extra ours decodes an instruction where Zydis finds none (an encoding the CPU
//              rejects, or one Zydis does not know)
// Runs of zeros (a data line by design), the kept encodings (82, D6, F1, 0F 18 with a
// register operand, 0F B9) and a two-byte opcode in the last two bytes (the decoder reads
// the ModRM position before it looks at the second byte, by design) are left out. Each mismatch is
// reported once per opcode (class, map and opcode byte) on stderr with its bytes, and a summary is
// printed at exit. With TARNWICK_FUZZ_STRICT=1 a length or ours-data mismatch aborts (a finding).
// Every input is walked twice: as 32-bit code and as 64-bit code (Zydis in long mode); a
// 64-bit mismatch's class starts with "64-bit".
#include <Zydis/Zydis.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "disasm/dis_asm.h"
#include "oracle/zydis_extension.h"

namespace {

struct Mismatches {
  std::map<std::string, uint64_t> by_key;
  uint64_t length = 0, ours_data = 0, ours_extra = 0, compared = 0;

  ~Mismatches() {
    std::fprintf(stderr,
                 "decoder oracle: %llu compared, %llu length, %llu ours-data, %llu ours-extra "
                 "mismatches in %zu opcode classes\n",
                 (unsigned long long)compared, (unsigned long long)length,
                 (unsigned long long)ours_data, (unsigned long long)ours_extra, by_key.size());
  }
};

Mismatches& Found() {
  static Mismatches m;
  return m;
}

// The class of a mismatch: its kind, the opcode map and the opcode byte.
std::string Key(const char* kind, std::span<const uint8_t> code, size_t i, bool x64) {
  const size_t op = tarnwick::oracle::SkipLegacyPrefixes(code, i, x64);
  char key[64];
  const uint8_t b0 = op < code.size() ? code[op] : 0;
  const uint8_t b1 = op + 1 < code.size() ? code[op + 1] : 0;
  const uint8_t b2 = op + 2 < code.size() ? code[op + 2] : 0;
  if (b0 == 0x0F && (b1 == 0x38 || b1 == 0x3A)) {
    std::snprintf(key, sizeof key, "%s 0F %02X %02X", kind, b1, b2);
  } else if (b0 == 0x0F) {
    std::snprintf(key, sizeof key, "%s 0F %02X", kind, b1);
  } else if (b0 == 0xC4 || b0 == 0xC5 || b0 == 0x62 || b0 == 0x8F) {
    std::snprintf(key, sizeof key, "%s %02X-escape", kind, b0);
  } else {
    std::snprintf(key, sizeof key, "%s %02X", kind, b0);
  }
  return key;
}

void Report(const char* kind, std::span<const uint8_t> code, size_t i, unsigned ours,
            unsigned zydis, const std::string& text, bool x64) {
  const std::string key = (x64 ? "64-bit " : "") + Key(kind, code, i, x64);
  if (Found().by_key[key]++ != 0) return;
  std::string bytes;
  for (size_t k = i; k < code.size() && k < i + 15; ++k) {
    char b[4];
    std::snprintf(b, sizeof b, " %02X", code[k]);
    bytes += b;
  }
  std::fprintf(stderr, "mismatch %s: ours=%u zydis=%u:%s  %s\n", key.c_str(), ours, zydis,
               bytes.c_str(), text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool strict = [] {
    const char* s = std::getenv("TARNWICK_FUZZ_STRICT");
    return s != nullptr && s[0] == '1';
  }();
  static ZydisDecoder zd32 = [] {
    ZydisDecoder d;
    ZydisDecoderInit(&d, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
    return d;
  }();
  static ZydisDecoder zd64 = [] {
    ZydisDecoder d;
    ZydisDecoderInit(&d, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
    return d;
  }();
  // A heap copy of exactly the input, so that ASan sees any read past its end.
  const std::vector<uint8_t> bytes(data, data + size);
  const std::span<const uint8_t> code(bytes);
  Mismatches& m = Found();
  for (const bool x64 : {false, true}) {
    const ZydisDecoder& zd = x64 ? zd64 : zd32;
    const tarnwick::disasm::LineFormat format{.mode = x64 ? tarnwick::disasm::DecodeMode::k64
                                                          : tarnwick::disasm::DecodeMode::k32};
    for (tarnwick::disasm::InstructionWalker w(code, x64 ? 0x140001000 : 0x401000, format);
         w.Next();) {
      const size_t i = w.Offset();
      ZydisDecodedInstruction z;
      const bool zok = ZYAN_SUCCESS(
          ZydisDecoderDecodeInstruction(&zd, nullptr, code.data() + i, code.size() - i, &z));
      const bool ours = w.Status() == tarnwick::disasm::kDecoded;
      ++m.compared;
      if (zok && ours && z.length == w.Length()) continue;
      if (!zok && !ours) continue;
      if (tarnwick::oracle::KeptEncoding(code, i)) continue;
      const size_t op = tarnwick::oracle::SkipLegacyPrefixes(code, i, x64);
      if (w.Status() == tarnwick::disasm::kDataRun && code[op] == 0) continue;
      if (!ours && op < code.size() && op + 2 >= code.size() && code[op] == 0x0F) continue;
      const std::string text(w.Text());
      if (zok && ours) {
        ++m.length;
        Report("length", code, i, w.Length(), z.length, text, x64);
        if (strict) std::abort();
      } else if (zok) {
        ++m.ours_data;
        Report("ours-data", code, i, w.Length(), z.length, text, x64);
        if (strict) std::abort();
      } else {
        ++m.ours_extra;
        Report("ours-extra", code, i, w.Length(), 0, text, x64);
      }
    }
  }
  return 0;
}
