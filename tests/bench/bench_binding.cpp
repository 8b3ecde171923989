// Loading a program of the Wine set with its DLL closure, import binding included: notepad
// and msiexec (the largest closure of testdata/wine-i386), with what the binding took. For
// the binding alone, run the program under callgrind and read Loader::Bind's inclusive cost.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "process/image/image_platform.h"

namespace {

using namespace tarnwick;

void BM_LoadClosure(benchmark::State& state, const char* program) {
  const std::string path = std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386/" + program;
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("testdata/wine-i386 is missing");
    return;
  }
  process::image::BindingStats stats;
  size_t modules = 0;
  for (auto _ : state) {
    process::image::ImagePlatform platform;
    std::string error;
    std::optional<uint32_t> pid = platform.LoadProgram(path, {}, error);
    if (!pid) {
      state.SkipWithError(error.c_str());
      return;
    }
    stats = platform.FindProcess(*pid)->binding;
    modules = platform.FindProcess(*pid)->modules.size();
    benchmark::DoNotOptimize(stats);
  }
  state.counters["modules"] = static_cast<double>(modules);
  state.counters["lookups"] = static_cast<double>(stats.lookups);
  state.counters["remembered"] = static_cast<double>(stats.remembered);
  state.counters["work"] = static_cast<double>(stats.work);
}
BENCHMARK_CAPTURE(BM_LoadClosure, notepad, "notepad.exe")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadClosure, msiexec, "msiexec.exe")->Unit(benchmark::kMillisecond);

}  // namespace
