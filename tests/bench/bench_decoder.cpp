// Decoder speed over the code of real 32-bit DLLs: ns per decoded line of an
// InstructionWalker sweep, with the byte column (as the listing walks) and without (as
// the cross-reference pass walks).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "disasm/dis_asm.h"
#include "pe/pe_file.h"

namespace {

struct Code {
  uint32_t base = 0;
  std::vector<uint8_t> bytes;
};

// The first code section of a DLL from testdata/wine-i386.
Code LoadCode(const std::string& name) {
  Code c;
  auto file =
      tarnwick::pe::ReadWholeFile(std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386/" + name);
  if (!file) return c;
  auto layout = tarnwick::pe::ParsePeFile(*file);
  if (!layout) return c;
  auto sections = tarnwick::pe::CodeSections(*layout, *file);
  if (sections.empty()) return c;
  c.base = layout->image_base + sections[0].virtual_address;
  c.bytes.assign(sections[0].bytes.begin(), sections[0].bytes.end());
  return c;
}

void Walk(benchmark::State& state, const char* dll, bool byte_column) {
  Code code = LoadCode(dll);
  if (code.bytes.empty()) {
    state.SkipWithError("testdata missing: run tools/fetch-testdata.sh");
    return;
  }
  uint64_t lines = 0;
  for (auto _ : state) {
    for (tarnwick::disasm::InstructionWalker w(code.bytes, code.base, {.byte_column = byte_column});
         w.Next();) {
      benchmark::DoNotOptimize(w.Text().data());
      ++lines;
    }
  }
  state.counters["ns_per_line"] = benchmark::Counter(
      static_cast<double>(lines), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["lines"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(Walk, kernel32_with_column, "kernel32.dll", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Walk, user32_with_column, "user32.dll", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Walk, kernel32_text_only, "kernel32.dll", false)->Unit(benchmark::kMillisecond);
