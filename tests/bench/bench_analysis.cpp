// The cost of analysing a whole module against the cost of a linear sweep of its code (what
// `tarnwick-cli sweep --quiet` does: every instruction decoded with its text), on the largest
// DLL of the Wine set and a smaller one. Counters: instructions the analysis decoded, and the
// heap bytes it held at its peak per instruction (a counting allocator: every allocation of
// the analysis, the module's image not included). Run under callgrind for instruction counts:
//   valgrind --tool=callgrind build/tests/bench/bench_analysis --benchmark_filter=mshtml
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "analysis/module_analysis.h"
#include "analysis/module_image.h"
#include "disasm/dis_asm.h"
#include "pe/pe_file.h"

namespace {

// The heap bytes held now and the most held since the last reset.
std::atomic<uint64_t> g_held{0};
std::atomic<uint64_t> g_peak{0};

void* Counted(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const uint64_t held = g_held += malloc_usable_size(p);
  uint64_t peak = g_peak.load();
  while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
  }
  return p;
}

void Uncounted(void* p) {
  if (p == nullptr) return;
  g_held -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(size_t size) {
  return Counted(size);
}
void* operator new[](size_t size) {
  return Counted(size);
}
void operator delete(void* p) noexcept {
  Uncounted(p);
}
void operator delete[](void* p) noexcept {
  Uncounted(p);
}
void operator delete(void* p, size_t) noexcept {
  Uncounted(p);
}
void operator delete[](void* p, size_t) noexcept {
  Uncounted(p);
}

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
    const uint64_t before = g_held.load();
    g_peak = before;
    const tarnwick::analysis::ModuleAnalysis a(image);
    instructions = a.instruction_count();
    peak = std::max(peak, g_peak.load() - before);
    benchmark::DoNotOptimize(a.functions().data());
  }
  state.counters["instructions"] = static_cast<double>(instructions);
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["bytes_per_instruction"] =
      instructions ? static_cast<double>(peak) / static_cast<double>(instructions) : 0;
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
