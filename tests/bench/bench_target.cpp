// The loaded-image target on notepad.exe and its DLLs (testdata/wine-i386): loading the
// closure, and selecting its process as the main window does (reset, open, module
// enumeration, and the parse and labels of every module), with the bytes that selection
// reads from the target.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "pe/image_parser.h"
#include "process/error_log.h"
#include "process/image/image_platform.h"
#include "process/target_session.h"

namespace {

using namespace tarnwick;

const std::string kNotepad = std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386/notepad.exe";

void BM_LoadNotepadClosure(benchmark::State& state) {
  if (!std::filesystem::exists(kNotepad)) {
    state.SkipWithError("testdata/wine-i386 is missing");
    return;
  }
  size_t modules = 0;
  for (auto _ : state) {
    process::image::ImagePlatform platform;
    std::string error;
    auto pid = platform.LoadProgram(kNotepad, {}, error);
    modules = pid ? platform.FindProcess(*pid)->modules.size() : 0;
    benchmark::DoNotOptimize(modules);
  }
  state.counters["modules"] = static_cast<double>(modules);
}
BENCHMARK(BM_LoadNotepadClosure)->Unit(benchmark::kMillisecond);

void BM_SelectNotepadProcess(benchmark::State& state) {
  if (!std::filesystem::exists(kNotepad)) {
    state.SkipWithError("testdata/wine-i386 is missing");
    return;
  }
  process::image::ImagePlatform platform;
  std::string error;
  const uint32_t pid = platform.LoadProgram(kNotepad, {}, error).value_or(0);
  base::RecordingMessagePort messages;
  process::NullErrorLog log;
  process::TargetSession session(platform, messages, log);
  uint64_t bytes = 0;
  size_t labels = 0;
  for (auto _ : state) {
    const uint64_t before = platform.bytes_read();
    std::vector<process::ModuleRow> rows = process::SelectProcess(session, pid);
    bytes = platform.bytes_read() - before;
    labels = session.labels.size();
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["modules"] = static_cast<double>(session.modules.Count());
  state.counters["label_sets"] = static_cast<double>(labels);
  state.counters["bytes_read"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SelectNotepadProcess)->Unit(benchmark::kMillisecond);

}  // namespace
