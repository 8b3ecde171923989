// The module-wide searches on the largest module of the Wine set, mshtml.dll, loaded with its
// DLLs as a process: the references to an address, a byte pattern with wildcards and the
// module's strings (alone and with the instructions that name each), each against one
// `tarnwick-cli sweep --quiet` of the same file, run in this process. The goal is each search
// within 1.5 times the sweep.
#include <benchmark/benchmark.h>

#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "analysis/byte_search.h"
#include "analysis/module_scan.h"
#include "analysis/module_strings.h"
#include "analysis/reference_scan.h"
#include "cli/cli.h"
#include "listing/address_expression.h"
#include "listing/listing_builder.h"
#include "process/error_log.h"
#include "process/image/image_platform.h"
#include "process/target_session.h"

namespace {

using namespace tarnwick;

const std::string kDir = std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386";
const std::string kModule = kDir + "/mshtml.dll";

// mshtml.dll loaded as a process, made once.
struct Loaded {
  process::image::ImagePlatform platform;
  base::StreamMessagePort messages{std::cerr};
  process::NullErrorLog log;
  std::unique_ptr<process::TargetSession> session;
  std::optional<analysis::ModuleSpan> module;
  std::string error;

  Loaded() {
    const std::optional<uint32_t> pid = platform.LoadProgram(kModule, {kDir}, error);
    if (!pid) return;
    session = std::make_unique<process::TargetSession>(platform, messages, log);
    process::SelectProcess(*session, *pid);
    module = analysis::OpenModule(session->modules, session->target, "mshtml", error);
  }
};

Loaded& Mshtml() {
  static Loaded loaded;
  return loaded;
}

bool Ready(benchmark::State& state) {
  if (Mshtml().module) return true;
  state.SkipWithError(
      ("mshtml.dll not loaded (tools/fetch-testdata.sh): " + Mshtml().error).c_str());
  return false;
}

void BM_SweepQuiet(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    std::ostringstream out, err;
    const int rc = cli::RunCli({"tarnwick-cli", "sweep", "--quiet", kModule}, out, err);
    if (rc != 0) state.SkipWithError(err.str().c_str());
    benchmark::DoNotOptimize(err.str());
  }
}

// References to mshtml's most called function (1004 direct calls) and to its busiest import
// slot (862 calls through it), as `refs --to` finds them.
void BM_References(benchmark::State& state, const char* expression) {
  if (!Ready(state)) return;
  Loaded& m = Mshtml();
  listing::AddressEvaluator evaluator(m.session->modules, m.session->target);
  std::string error;
  const std::optional<uint32_t> target = evaluator.Evaluate(expression, error);
  if (!target) {
    state.SkipWithError(error.c_str());
    return;
  }
  size_t found = 0;
  for (auto _ : state) {
    const listing::ListingSources sources = listing::SourcesOf(*m.session);
    found = analysis::FindReferences(sources.memory, sources.modules, sources.labels, *m.module,
                                     *target)
                .references.size();
  }
  state.counters["references"] = static_cast<double>(found);
}

void BM_BytePattern(benchmark::State& state) {
  if (!Ready(state)) return;
  Loaded& m = Mshtml();
  std::string error;
  const std::optional<analysis::BytePattern> pattern =
      analysis::ParseBytePattern("8B ?? 24 ?? E8", error);
  size_t found = 0;
  for (auto _ : state) {
    found = analysis::SearchBytes(m.session->target, *m.module, *pattern).hits.size();
  }
  state.counters["hits"] = static_cast<double>(found);
}

// The strings scan alone, with its reference index made (the window's first Ctrl+T on a
// module), and with the index kept from before (every later one).
enum class StringRefs { kNone, kMade, kKept };

void BM_Strings(benchmark::State& state, StringRefs refs) {
  if (!Ready(state)) return;
  Loaded& m = Mshtml();
  size_t found = 0;
  std::optional<analysis::ReferenceIndex> index;
  if (refs == StringRefs::kKept) index.emplace(m.session->target, *m.module);
  for (auto _ : state) {
    if (refs == StringRefs::kMade) index.emplace(m.session->target, *m.module);
    found = 0;
    analysis::ForEachModuleString(m.session->target, *m.module, analysis::kDefaultMinString,
                                  [&](const analysis::ModuleString& s) {
                                    if (index)
                                      benchmark::DoNotOptimize(index->SourcesOf(s.address));
                                    ++found;
                                    return true;
                                  });
  }
  state.counters["strings"] = static_cast<double>(found);
}

BENCHMARK(BM_SweepQuiet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_References, function, "63D43980")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_References, import_slot, "63ECC530")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_BytePattern)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Strings, alone, StringRefs::kNone)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Strings, with_refs_made, StringRefs::kMade)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Strings, with_refs_kept, StringRefs::kKept)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
