// The reference point for the decoder's speed: Zydis sweeping the same code sections
// that `tarnwick-cli sweep --quiet` sweeps, decoding only or decoding and formatting
// (Intel syntax). Run both under callgrind and divide by the instruction counts each
// prints. Usage: tarnwick_zydis_sweep decode|format PEFILE...
#include <Zydis/Zydis.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pe/pe_file.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const bool format = std::strcmp(argv[1], "format") == 0;
  ZydisDecoder zd;
  ZydisDecoderInit(&zd, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
  ZydisFormatter zf;
  ZydisFormatterInit(&zf, ZYDIS_FORMATTER_STYLE_INTEL);
  unsigned long long count = 0, bytes = 0;
  char text[256];
  for (int a = 2; a < argc; ++a) {
    auto file = tarnwick::pe::ReadWholeFile(argv[a]);
    if (!file) return 1;
    auto layout = tarnwick::pe::ParsePeFile(*file);
    if (!layout) return 1;
    for (const auto& s : tarnwick::pe::CodeSections(*layout, *file)) {
      auto code = s.bytes;
      const uint64_t base = layout->image_base + s.virtual_address;
      for (size_t i = 0; i < code.size();) {
        ZydisDecodedInstruction ins;
        ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
        ZyanStatus st;
        if (format) {
          st = ZydisDecoderDecodeFull(&zd, code.data() + i, code.size() - i, &ins, ops);
          if (ZYAN_SUCCESS(st)) {
            ZydisFormatterFormatInstruction(&zf, &ins, ops, ins.operand_count_visible, text,
                                            sizeof text, base + i, nullptr);
          }
        } else {
          st = ZydisDecoderDecodeInstruction(&zd, nullptr, code.data() + i, code.size() - i, &ins);
        }
        size_t len = ZYAN_SUCCESS(st) ? ins.length : 1;
        i += len;
        bytes += len;
        ++count;
      }
    }
  }
  std::fprintf(stderr, "%llu instructions, %llu bytes\n", count, bytes);
  return 0;
}
