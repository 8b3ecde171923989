// Listing speed and size: the whole code of user32.dll inside the loaded-image process of
// notepad.exe (testdata/wine-i386), with every annotation and the cross-references, built
// into the list model as the listing window holds it. Reports time per listing line, the
// list's bytes per line (text included), and the peak of all heap memory the listing holds
// while it is built (list, range buffer, cross-reference tables, text), per line.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "base/ascii_case.h"
#include "base/hex_text.h"
#include "base/path_text.h"
#include "controls/model/cool_list_model.h"
#include "listing/line_text.h"
#include "listing/listing_builder.h"
#include "listing/listing_search.h"
#include "process/error_log.h"
#include "process/image/image_platform.h"
#include "process/target_session.h"
#include "support/loaded_program.h"

// Heap accounting: every allocation through operator new, by its usable size.
namespace heap {
size_t current = 0;
size_t peak = 0;
}  // namespace heap

void* operator new(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  heap::current += malloc_usable_size(p);
  if (heap::current > heap::peak) heap::peak = heap::current;
  return p;
}
// The replaced operator new allocates with malloc, so free is the matching release (GCC
// cannot see that pairing).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  heap::current -= malloc_usable_size(p);
  std::free(p);
}
#pragma GCC diagnostic pop
void operator delete(void* p, size_t) noexcept {
  operator delete(p);
}

namespace {

using namespace tarnwick;

// A program of the Wine set loaded as a process, and the code range of one of its modules as
// the main window proposes it, or its whole image (empty when the load or the module is
// missing: the reason is in `error`).
struct LoadedCode : tarnwick::testing::LoadedProgram {
  std::string from;
  std::string to;

  LoadedCode(const std::string& program, std::string_view module, bool whole_image = false)
      : LoadedProgram(program) {
    if (!pid) return;
    for (const process::ModuleRow& row : rows) {
      if (base::SameNameNoCase(base::PathTail(row.path), module)) {
        base::AppendHex(from, whole_image ? row.base : row.code_start);
        base::AppendHex(
            to, whole_image ? row.base + row.size_of_image : row.code_start + row.size_of_code);
      }
    }
    if (from.empty()) error = std::string(module) + " is not in the process";
  }
};

void ListModule(benchmark::State& state, const char* program, const char* module, bool xrefs,
                bool whole_image = false) {
  LoadedCode code(program, module, whole_image);
  if (!code.error.empty()) {
    state.SkipWithError(code.error.c_str());
    return;
  }
  process::TargetSession& session = code.session;
  const std::string& from = code.from;
  const std::string& to = code.to;
  listing::ListingHooks hooks;
  listing::ListingOptions options;
  options.cross_references = xrefs;
  options.confirm_above_lines = UINT64_MAX;
  uint64_t lines = 0;
  size_t bytes = 0;
  size_t peak = 0;
  for (auto _ : state) {
    const size_t before = heap::current;
    heap::peak = before;
    controls::CoolListModel list;
    if (listing::LetTry(session, list, hooks, from, to, options) !=
        listing::ListingResult::kListed) {
      state.SkipWithError("the listing failed");
      return;
    }
    lines += static_cast<uint64_t>(list.ListCount());
    bytes = list.MemoryBytes() / static_cast<size_t>(list.ListCount());
    peak = (heap::peak - before) / static_cast<size_t>(list.ListCount());
  }
  state.SetItemsProcessed(static_cast<int64_t>(lines));
  state.counters["lines"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
  state.counters["list_bytes_per_line"] = static_cast<double>(bytes);
  state.counters["peak_heap_bytes_per_line"] = static_cast<double>(peak);
}

void BM_ListUser32(benchmark::State& state) {
  ListModule(state, "notepad.exe", "user32.dll", true);
}
void BM_ListUser32NoXrefs(benchmark::State& state) {
  ListModule(state, "notepad.exe", "user32.dll", false);
}
void BM_ListNotepad(benchmark::State& state) {
  ListModule(state, "notepad.exe", "notepad.exe", true);
}
// The whole image of wined3d.dll, headers and data included: some 10 million lines.
void BM_ListWined3dImage(benchmark::State& state) {
  ListModule(state, "wined3d.dll", "wined3d.dll", true, true);
}

// Go! to the first page: the range read, the cross-reference pass and the first lines of the
// build, which the listing window paints at its first look at the messages (at most
// 40 ms later), over the code of wined3d.dll loaded as the program itself.
struct FirstPageHooks : listing::ListingHooks {
  bool KeepBuilding(uint64_t done, uint64_t total) override { return done < total / 2; }
};

void BM_FirstPageWined3d(benchmark::State& state) {
  LoadedCode code("wined3d.dll", "wined3d.dll");
  if (!code.error.empty()) {
    state.SkipWithError(code.error.c_str());
    return;
  }
  process::TargetSession& session = code.session;
  const std::string& from = code.from;
  const std::string& to = code.to;
  FirstPageHooks hooks;
  int lines = 0;
  for (auto _ : state) {
    controls::CoolListModel list;
    if (listing::LetTry(session, list, hooks, from, to) != listing::ListingResult::kListed) {
      state.SkipWithError("the listing failed");
      return;
    }
    lines = list.ListCount();
  }
  state.counters["first_lines"] = lines;
}

// Find next over every line of user32's listing (a text no line holds): the listing window's
// Ctrl+F and F3, which make the text of each instruction line the list keeps as code.
void BM_FindInUser32Listing(benchmark::State& state) {
  LoadedCode code("notepad.exe", "user32.dll");
  if (!code.error.empty()) {
    state.SkipWithError(code.error.c_str());
    return;
  }
  listing::ListingHooks hooks;
  controls::CoolListModel list;
  if (listing::LetTry(code.session, list, hooks, code.from, code.to) !=
      listing::ListingResult::kListed) {
    state.SkipWithError("the listing failed");
    return;
  }
  std::string error;
  const std::optional<listing::TextMatcher> matcher =
      listing::TextMatcher::Make({.pattern = "no line holds this"}, error);
  for (auto _ : state) {
    benchmark::DoNotOptimize(listing::FindInList(list, *matcher, -1, true));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * list.ListCount());
}

BENCHMARK(BM_FirstPageWined3d)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListUser32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListUser32NoXrefs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListNotepad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindInUser32Listing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListWined3dImage)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
