// Comparing every module of notepad.exe's loaded-image process (testdata/wine-i386) with its
// file, against selecting that process as the main window does (bench_target's
// BM_SelectNotepadProcess, repeated here so both run on the same machine at the same time).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "listing/module_changes.h"
#include "process/image/image_platform.h"
#include "process/target_session.h"

namespace {

using namespace tarnwick;

const std::string kNotepad = std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386/notepad.exe";

class NullLog : public process::ErrorLog {
 protected:
  void AppendLine(std::string_view) override {}
};

// The notepad process, selected once.
struct Selected {
  process::image::ImagePlatform platform;
  base::RecordingMessagePort messages;
  NullLog log;
  process::TargetSession session{platform, messages, log};
  uint32_t pid = 0;
  Selected() {
    std::string error;
    pid = platform.LoadProgram(kNotepad, {}, error).value_or(0);
    process::SelectProcess(session, pid);
  }
};

void BM_SelectNotepadProcessBaseline(benchmark::State& state) {
  if (!std::filesystem::exists(kNotepad)) {
    state.SkipWithError("testdata/wine-i386 is missing");
    return;
  }
  Selected s;
  for (auto _ : state) {
    std::vector<process::ModuleRow> rows = process::SelectProcess(s.session, s.pid);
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
  Selected s;
  listing::CompareStats stats;
  size_t changes = 0;
  for (auto _ : state) {
    stats = {};
    std::vector<listing::ModuleChange> found =
        listing::CompareProcess(s.session.target, s.session.modules.records(), {}, stats);
    changes = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["modules"] = static_cast<double>(stats.modules);
  state.counters["bytes_compared"] = static_cast<double>(stats.bytes_compared);
  state.counters["changes"] = static_cast<double>(changes);
}
BENCHMARK(BM_CompareNotepadModules)->Unit(benchmark::kMillisecond);

}  // namespace
