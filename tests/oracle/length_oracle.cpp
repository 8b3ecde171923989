// Differential length check against an independent decoder (Zydis, test-only).
//
// Sweeps the code sections of every PE32 file given (files or folders) linearly with our
// decoder and, at every address where ours decodes an instruction, asks Zydis for the
// length at the same place. Disagreements are sorted into categories; only the ones we
// leave out on purpose are accepted:
//   past-sse2      Zydis sees an extension beyond SSE2 (SSE3+, AVX, BMI, ...), which we
//                  do not decode
//   popcnt-lzcnt   F3 0F B8/BC/BD (POPCNT/TZCNT/LZCNT), left out with those extensions
// Everything else counts as "other" and fails the run. Addresses where Zydis finds no
// instruction but ours does are counted ("oracle-invalid") and are not failures.
#include <Zydis/Zydis.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "disasm/dis_asm.h"
#include "pe/pe_file.h"

namespace {

using tarnwick::disasm::DisAsm;

struct Totals {
  uint64_t files = 0, instructions = 0, compared = 0, agreed = 0, data_lines = 0;
  std::map<std::string, uint64_t> categories;
  std::vector<std::string> examples;
};

bool PastSse2(const ZydisDecodedInstruction& z) {
  switch (z.meta.isa_ext) {
    case ZYDIS_ISA_EXT_BASE:
    case ZYDIS_ISA_EXT_X87:
    case ZYDIS_ISA_EXT_MMX:
    case ZYDIS_ISA_EXT_SSE:
    case ZYDIS_ISA_EXT_SSE2:
    case ZYDIS_ISA_EXT_CLFSH:
    case ZYDIS_ISA_EXT_PAUSE:
      return false;
    default:
      return true;
  }
}

// Index of the opcode after the legacy prefixes.
size_t SkipPrefixes(std::span<const uint8_t> code, size_t i) {
  while (i < code.size()) {
    switch (code[i]) {
      case 0x26:
      case 0x2E:
      case 0x36:
      case 0x3E:
      case 0x64:
      case 0x65:
      case 0x66:
      case 0x67:
      case 0xF0:
      case 0xF2:
      case 0xF3:
        ++i;
        continue;
      default:
        return i;
    }
  }
  return i;
}

std::string Category(std::span<const uint8_t> code, size_t i, const ZydisDecodedInstruction& z) {
  size_t op = SkipPrefixes(code, i);
  bool f3 = false;
  for (size_t k = i; k < op; ++k) f3 |= code[k] == 0xF3;
  if (f3 && op + 1 < code.size() && code[op] == 0x0F &&
      (code[op + 1] == 0xB8 || code[op + 1] == 0xBC || code[op + 1] == 0xBD)) {
    return "popcnt-lzcnt";
  }
  if (PastSse2(z)) return "past-sse2";
  return "other";
}

void SweepFile(const std::filesystem::path& path, const ZydisDecoder& zd, Totals& t) {
  auto file = tarnwick::pe::ReadWholeFile(path.string());
  if (!file) return;
  auto layout = tarnwick::pe::ParsePeFile(*file);
  if (!layout || layout->machine != 0x14C) return;
  ++t.files;
  DisAsm dasm;
  std::string text;
  for (const auto& s : tarnwick::pe::CodeSections(*layout, *file)) {
    auto code = s.bytes;
    dasm.BaseAddress(static_cast<int32_t>(layout->image_base + s.virtual_address));
    for (size_t i = 0; i < code.size();) {
      uint8_t forward = 0, is_err = 0;
      dasm.DisAssemble(code, static_cast<int32_t>(i), forward, 0, 0, is_err, text);
      ++t.instructions;
      if (is_err != 0) {
        ++t.data_lines;
      } else {
        ZydisDecodedInstruction z;
        ZyanStatus st =
            ZydisDecoderDecodeInstruction(&zd, nullptr, code.data() + i, code.size() - i, &z);
        if (!ZYAN_SUCCESS(st)) {
          ++t.categories["oracle-invalid"];
        } else {
          ++t.compared;
          if (z.length == forward) {
            ++t.agreed;
          } else {
            std::string cat = Category(code, i, z);
            ++t.categories[cat];
            if (cat == "other" && t.examples.size() < 40) {
              char head[96];
              std::snprintf(head, sizeof head,
                            "%s+%08X ours=%u zydis=%u:", path.filename().string().c_str(),
                            static_cast<unsigned>(s.virtual_address + i), forward, z.length);
              std::string ex = head;
              for (size_t k = i; k < std::min(code.size(), i + 12); ++k) {
                char b[4];
                std::snprintf(b, sizeof b, " %02X", code[k]);
                ex += b;
              }
              ex += "  " + text;
              t.examples.push_back(ex);
            }
          }
        }
      }
      i += forward;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ZydisDecoder zd;
  ZydisDecoderInit(&zd, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
  Totals t;
  for (int a = 1; a < argc; ++a) {
    std::filesystem::path p(argv[a]);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      std::vector<std::filesystem::path> files;
      for (auto& e : std::filesystem::directory_iterator(p, ec)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
      std::sort(files.begin(), files.end());
      for (auto& f : files) SweepFile(f, zd, t);
    } else if (std::filesystem::is_regular_file(p, ec)) {
      SweepFile(p, zd, t);
    }
  }
  std::printf(
      "files %llu, decoder calls %llu, data lines %llu, compared with the oracle %llu, "
      "same length %llu\n",
      (unsigned long long)t.files, (unsigned long long)t.instructions,
      (unsigned long long)t.data_lines, (unsigned long long)t.compared,
      (unsigned long long)t.agreed);
  for (auto& [name, count] : t.categories) {
    std::printf("  %-16s %llu\n", name.c_str(), (unsigned long long)count);
  }
  for (auto& e : t.examples) std::printf("    %s\n", e.c_str());
  if (t.files == 0) {
    std::printf("no PE32 files found\n");
    return 77;  // skipped
  }
  return t.categories.count("other") ? 1 : 0;
}
