// The cost of analysing a whole module against the cost of a linear sweep of its code (what
// `tarnwick-cli sweep --quiet` does: every instruction decoded with its text), on the largest
// DLL of the Wine set and two smaller ones. Counters: instructions the analysis decoded, and
// the bytes it held at its peak per instruction. Run under callgrind for instruction counts:
//   valgrind --tool=callgrind build/tests/bench/bench_analysis --benchmark_filter=mshtml
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "analysis/module_analysis.h"
#include "analysis/module_image.h"
#include "disasm/dis_asm.h"
#include "pe/pe_file.h"

namespace {

bool Load(const char* dll, tarnwick::analysis::ModuleImage& image) {
  auto file = tarnwick::pe::ReadWholeFile(std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386/" + dll);
  return file && image.LayOut(*file);
}

void Analyse(benchmark::State& state, const char* dll) {
  tarnwick::analysis::ModuleImage image;
  if (!Load(dll, image)) {
    state.SkipWithError("testdata missing: run tools/fetch-testdata.sh");
    return;
  }
  uint64_t instructions = 0;
  uint64_t peak = 0;
  for (auto _ : state) {
    const tarnwick::analysis::ModuleAnalysis a(image);
    instructions = a.instruction_count();
    peak = a.peak_bytes();
    benchmark::DoNotOptimize(a.functions().data());
  }
  state.counters["instructions"] = static_cast<double>(instructions);
  state.counters["bytes_per_instruction"] =
      instructions ? static_cast<double>(peak + image.size()) / static_cast<double>(instructions)
                   : 0;
}

// The sweep of every code section, as `sweep --quiet` decodes it.
void Sweep(benchmark::State& state, const char* dll) {
  tarnwick::analysis::ModuleImage image;
  if (!Load(dll, image)) {
    state.SkipWithError("testdata missing: run tools/fetch-testdata.sh");
    return;
  }
  uint64_t lines = 0;
  for (auto _ : state) {
    lines = 0;
    for (const tarnwick::analysis::ImageSection& s : image.sections()) {
      if (!s.code) continue;
      for (tarnwick::disasm::InstructionWalker w(image.bytes().subspan(s.rva, s.size),
                                                 image.base() + s.rva);
           w.Next();) {
        benchmark::DoNotOptimize(w.Text().data());
        ++lines;
      }
    }
  }
  state.counters["lines"] = static_cast<double>(lines);
}

}  // namespace

BENCHMARK_CAPTURE(Analyse, mshtml, "mshtml.dll")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sweep, mshtml, "mshtml.dll")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Analyse, kernel32, "kernel32.dll")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sweep, kernel32, "kernel32.dll")->Unit(benchmark::kMillisecond);
