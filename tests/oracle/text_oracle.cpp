// Text differential against Zydis's Intel formatter (a report, not a pass/fail test).
//
// Sweeps the code sections of the PE32 and PE32+ files given with our InstructionWalker
// (in 64-bit mode for an x86-64 file) and, where
// Zydis decodes an instruction of the same length at the same address, compares the two
// texts for meaning through CompareTexts (text_normaliser.h). Prints per file the share of
// instructions whose meaning agrees, then every formatting rule the comparison accepted
// (how often, why, a first example), then every disagreement bucket with its count and
// examples.
//
// Usage: tarnwick_text_oracle [--examples N] PATH...
#include <Zydis/Zydis.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "disasm/dis_asm.h"
#include "oracle/pe_inputs.h"
#include "oracle/text_normaliser.h"

namespace {

using tarnwick::disasm::InstructionWalker;

struct Example {
  std::string where, ours, zydis;
};

// One row of the report: count holds every occurrence, while examples holds at most the cap passed
// to Add. Rules use a cap of 1 and buckets use the --examples value.
struct Tally {
  uint64_t count = 0;
  std::vector<Example> examples;
};

// Always counts but stores an example only while fewer than keep are held, so keep 0 gives counts
// with no examples.
void Add(Tally& t, size_t keep, const Example& e) {
  ++t.count;
  if (t.examples.size() < keep) t.examples.push_back(e);
}

// Builds the location text as the file name, the RVA in eight hex digits and the instruction
// bytes. For example, file a.exe, RVA 0x1000 and bytes B8 01 give "a.exe+00001000: B8 01". Each
// hex buffer of 4 holds the space, two digits and the terminator.
std::string Where(const std::string& file, uint32_t rva, std::span<const uint8_t> bytes) {
  char head[64];
  std::snprintf(head, sizeof head, "+%08X:", rva);
  std::string w = file + head;
  for (uint8_t b : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", b);
    w += hex;
  }
  return w;
}

// An empty whole gives 100 rather than a division by zero, so a file with nothing compared shows
// 100.000.
double Percent(uint64_t part, uint64_t whole) {
  return whole == 0 ? 100.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

int main(int argc, char** argv) {
  size_t keep = 3;
  std::vector<std::string> inputs;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    // The flag takes its value only when another argument follows, so a trailing "--examples" is
    // treated as an input path. A non-numeric value makes strtoul return 0, which keeps no
    // examples.
    if (arg == "--examples" && a + 1 < argc) {
      keep = static_cast<size_t>(std::strtoul(argv[++a], nullptr, 10));
    } else {
      inputs.push_back(arg);
    }
  }
  // One decoder per machine mode; each file picks one below by pe->x64.
  ZydisDecoder zd32, zd64;
  ZydisDecoderInit(&zd32, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
  ZydisDecoderInit(&zd64, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
  ZydisFormatter zf;
  ZydisFormatterInit(&zf, ZYDIS_FORMATTER_STYLE_INTEL);
  // Forced sizes make Zydis name every memory operand's size, which CompareTexts relies on to
  // match our text.
  ZydisFormatterSetProperty(&zf, ZYDIS_FORMATTER_PROP_FORCE_SIZE, ZYAN_TRUE);

  std::map<std::string, Tally> rules;
  std::map<std::string, Tally> buckets;
  uint64_t all_compared = 0, all_agreed = 0, all_skipped = 0;
  std::printf("%-26s %10s %10s %9s %9s\n", "file", "compared", "agree", "agree%", "not-same");
  for (const auto& path : tarnwick::oracle::ExpandInputs(inputs)) {
    auto pe = tarnwick::oracle::ReadPe(path);
    // Files that ReadPe cannot read are dropped without being counted or reported.
    if (!pe) continue;
    const std::string name = path.filename().string();
    uint64_t compared = 0, agreed = 0, skipped = 0;
    for (const auto& s : tarnwick::pe::CodeSections(pe->layout, pe->file)) {
      const auto code = s.bytes;
      // Section base as a virtual address, so addresses and branch targets in both texts are
      // absolute.
      const uint64_t base = pe->ImageBase() + s.virtual_address;
      const ZydisDecoder& zd = pe->x64 ? zd64 : zd32;
      const tarnwick::disasm::LineFormat format{
          .mode = pe->x64 ? tarnwick::disasm::DecodeMode::k64 : tarnwick::disasm::DecodeMode::k32};
      for (InstructionWalker w(code, base, format); w.Next();) {
        // Instructions we did not decode are neither compared nor counted as skipped.
        if (w.Status() != tarnwick::disasm::kDecoded) continue;
        const size_t i = w.Offset();
        ZydisDecodedInstruction z;
        ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
        // Zydis decodes from the same offset with the rest of the section as input. A different
        // length means the two texts describe different bytes, so the pair goes to the skipped
        // count.
        if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&zd, code.data() + i, code.size() - i, &z, ops)) ||
            z.length != w.Length()) {
          ++skipped;  // the length oracle's business
          continue;
        }
        char text[256];
        if (!ZYAN_SUCCESS(ZydisFormatterFormatInstruction(
                &zf, &z, ops, z.operand_count_visible, text, sizeof text, w.Address(), nullptr))) {
          ++skipped;
          continue;
        }
        ++compared;
        const auto v = tarnwick::oracle::CompareTexts(w.Text(), text);
        // A fresh Example is built on every Add call, even when the tally already holds enough
        // examples.
        auto example = [&] {
          return Example{Where(name, s.virtual_address + static_cast<uint32_t>(i), w.Bytes()),
                         std::string(w.Text()), text};
        };
        if (v.agrees) {
          ++agreed;
          // Each rule that fired is counted once per agreeing pair, and only its first example is
          // kept.
          for (const char* r : v.rules) Add(rules[r], 1, example());
        } else {
          Add(buckets[v.bucket], keep, example());
        }
      }
    }
    std::printf("%-26s %10llu %10llu %9.3f %9llu\n", name.c_str(), (unsigned long long)compared,
                (unsigned long long)agreed, Percent(agreed, compared), (unsigned long long)skipped);
    all_compared += compared;
    all_agreed += agreed;
    all_skipped += skipped;
  }
  std::printf("%-26s %10llu %10llu %9.3f %9llu\n", "= all", (unsigned long long)all_compared,
              (unsigned long long)all_agreed, Percent(all_agreed, all_compared),
              (unsigned long long)all_skipped);

  std::printf("\naccepted as formatting only (rule: pairs it made agree, why, first example)\n");
  // Walks FormattingRules rather than the map, so rules print in the order they are tried and
  // rules that never fired still show with 0.
  for (const auto& info : tarnwick::oracle::FormattingRules()) {
    auto it = rules.find(info.name);
    const uint64_t n = it == rules.end() ? 0 : it->second.count;
    std::printf("  %-18s %10llu  %s\n", info.name, (unsigned long long)n, info.why);
    if (n != 0) {
      // A nonzero count means Add ran at least once with a cap of 1, so one example is present.
      const Example& e = it->second.examples.front();
      std::printf("      %s\n        ours:  %s\n        zydis: %s\n", e.where.c_str(),
                  e.ours.c_str(), e.zydis.c_str());
    }
  }

  // Pointers into buckets stay valid because the map is not changed after this point.
  std::vector<std::pair<std::string, const Tally*>> sorted;
  for (const auto& [name, t] : buckets) sorted.push_back({name, &t});
  // Most frequent buckets come first; stable_sort keeps the map's alphabetical order among equal
  // counts.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second->count > b.second->count; });
  std::printf("\ndisagreements: %zu buckets (count, bucket, examples)\n", sorted.size());
  for (const auto& [name, t] : sorted) {
    std::printf("  %8llu  %s\n", (unsigned long long)t->count, name.c_str());
    for (const Example& e : t->examples) {
      std::printf("      %s\n        ours:  %s\n        zydis: %s\n", e.where.c_str(),
                  e.ours.c_str(), e.zydis.c_str());
    }
  }
  return 0;
}
