// Decoder speed over the code of real 32-bit DLLs: ns per decoded line, with the byte
// column (as the listing calls it) and without (as the reference resolver calls it).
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

void Walk(benchmark::State& state, const char* dll, uint8_t bin_dump) {
  Code code = LoadCode(dll);
  if (code.bytes.empty()) {
    state.SkipWithError("testdata missing: run tools/fetch-testdata.sh");
    return;
  }
  tarnwick::disasm::DisAsm dasm;
  dasm.BaseAddress(static_cast<int32_t>(code.base));
  std::string text;
  uint64_t lines = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < code.bytes.size();) {
      uint8_t forward = 0, is_err = 0;
      dasm.DisAssemble(code.bytes, static_cast<int32_t>(i), forward, 0, bin_dump, is_err, text);
      benchmark::DoNotOptimize(text.data());
      i += forward;
      ++lines;
    }
  }
  state.counters["ns_per_line"] = benchmark::Counter(
      static_cast<double>(lines), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["lines"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(Walk, kernel32_with_column, "kernel32.dll", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Walk, user32_with_column, "user32.dll", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Walk, kernel32_text_only, "kernel32.dll", 0)->Unit(benchmark::kMillisecond);
