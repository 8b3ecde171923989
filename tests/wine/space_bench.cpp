// Benchmark (not a test): the whole address space of a running process against its modules.
//   tarnwick_space_bench.exe PID [REPETITIONS]
// Prints the median of the repetitions, in milliseconds, of: reading the memory map (with
// the threads); comparing the modules with their files; the same and the findings over the
// whole address space (the map read again); and the ratio of the last two.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "analysis/module_changes.h"
#include "analysis/space_changes.h"
#include "base/message_port.h"
#include "process/error_log.h"
#include "process/memory_map.h"
#include "process/target_options.h"
#include "process/target_session.h"

namespace {

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

template <typename F>
double Median(int reps, F f) {
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) {
    const double t0 = Now();
    f();
    times.push_back(Now() - t0);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarnwick;
  if (argc < 2) {
    std::fprintf(stderr, "usage: tarnwick_space_bench PID [REPETITIONS]\n");
    return 2;
  }
  const uint32_t pid = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  std::unique_ptr<process::Platform> platform = process::CreateLivePlatform();
  base::RecordingMessagePort messages;
  process::NullErrorLog log;
  process::TargetSession session(*platform, messages, log);
  process::SelectProcess(session, pid);
  if (!session.target.is_open()) {
    std::fprintf(stderr, "cannot open process %lu\n", static_cast<unsigned long>(pid));
    return 1;
  }
  const auto& modules = session.modules.records();
  size_t regions = 0;
  const double map = Median(reps, [&] {
    regions = process::ReadMemoryMap(*platform, session.target.handle(), pid, session.modules,
                                     session.target)
                  .regions.size();
  });
  const double threads =
      Median(reps, [&] { process::ReadThreads(*platform, session.target.handle(), pid); });
  analysis::CompareStats stats;
  const double over_modules =
      Median(reps, [&] { analysis::CompareProcess(session.target, modules, {}, stats); });
  size_t findings = 0;
  const double whole = Median(reps, [&] {
    std::vector<analysis::ModuleChange> c =
        analysis::CompareProcess(session.target, modules, {}, stats);
    const process::MemoryMap m = process::ReadMemoryMap(*platform, session.target.handle(), pid,
                                                        session.modules, session.target);
    std::vector<analysis::ModuleChange> more =
        analysis::CompareAddressSpace(m, session.target, modules, {});
    findings = c.size() + more.size();
  });
  std::printf("memory map: %.2f ms (%zu regions)\n", map, regions);
  std::printf("  of which the threads: %.2f ms\n", threads);
  std::printf("changes over the modules: %.2f ms (%zu modules)\n", over_modules, modules.size());
  std::printf("changes over the whole address space: %.2f ms (%zu findings)\n", whole, findings);
  std::printf("ratio: %.2f\n", whole / over_modules);
  return 0;
}
