// Comparing every module of notepad.exe's loaded-image process (testdata/wine-i386) with its
// file, against selecting that process as the main window does (bench_target's
// BM_SelectNotepadProcess, repeated here so both run on the same machine at the same time),
// and against reading alone the file bytes the comparison reads (the sections it compares,
// a window at a time), which no comparison can do without.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "analysis/module_changes.h"
#include "process/error_log.h"
#include "process/image/image_loader.h"
#include "process/image/image_platform.h"
#include "process/module_registry.h"
#include "process/target_session.h"
#include "support/loaded_program.h"

namespace {

using namespace tarnwick;

const std::string kNotepad = std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386/notepad.exe";

void BM_SelectNotepadProcessBaseline(benchmark::State& state) {
  if (!std::filesystem::exists(kNotepad)) {
    state.SkipWithError("testdata/wine-i386 is missing");
    return;
  }
  tarnwick::testing::LoadedProgram s;
  for (auto _ : state) {
    std::vector<process::ModuleRow> rows = process::SelectProcess(s.session, s.pid.value_or(0));
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["modules"] = static_cast<double>(s.session.modules.Count());
}
BENCHMARK(BM_SelectNotepadProcessBaseline)->Unit(benchmark::kMillisecond);

void BM_CompareNotepadModules(benchmark::State& state) {
  if (!std::filesystem::exists(kNotepad)) {
    state.SkipWithError("testdata/wine-i386 is missing");
    return;
  }
  tarnwick::testing::LoadedProgram s;
  analysis::CompareStats stats;
  size_t changes = 0;
  for (auto _ : state) {
    stats = {};
    std::vector<analysis::ModuleChange> found =
        analysis::CompareProcess(s.session.target, s.session.modules.records(), {}, stats);
    changes = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["modules"] = static_cast<double>(stats.modules);
  state.counters["bytes_compared"] = static_cast<double>(stats.bytes_compared);
  state.counters["changes"] = static_cast<double>(changes);
}
BENCHMARK(BM_CompareNotepadModules)->Unit(benchmark::kMillisecond);

void BM_ReadComparedFileBytes(benchmark::State& state) {
  if (!std::filesystem::exists(kNotepad)) {
    state.SkipWithError("testdata/wine-i386 is missing");
    return;
  }
  tarnwick::testing::LoadedProgram s;
  process::image::ImageFile file;
  std::vector<uint8_t> window(128 * 1024);
  uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const process::ModuleRecord& m : s.session.modules.records()) {
      std::string error;
      const std::string path = process::image::HostPath(process::StripNtPrefix(m.path));
      if (!process::image::ReadImageFile(path, true, file, error, /*on_demand=*/true)) continue;
      for (const pe::SectionHeader& section : file.layout.sections) {
        if (section.characteristics & 0x80000000) continue;  // writable: passed over
        const uint64_t end = uint64_t{section.pointer_to_raw_data} + section.size_of_raw_data;
        for (uint64_t at = section.pointer_to_raw_data; at < end && at < file.extent;) {
          const uint64_t n = std::min<uint64_t>({window.size(), end - at, file.extent - at});
          file.ReadAt(at, std::span<uint8_t>(window.data(), n));
          bytes += n;
          at += n;
        }
      }
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReadComparedFileBytes)->Unit(benchmark::kMillisecond);

}  // namespace
