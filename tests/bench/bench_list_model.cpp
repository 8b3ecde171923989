// The list model filled as the listing builder fills it: 2 million typical listing lines
// appended, with annotation lines inserted above every 40th instruction line. Reports the
// cost per line and the bytes held per line (the model's own count, and what the C heap
// holds, where glibc tells). A vector of std::string is measured the same way for scale.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/hex_text.h"
#include "controls/model/cool_list_model.h"

namespace {

constexpr int kLines = 2'000'000;

// Bytes and instruction text of typical compiled code.
struct Sample {
  const char* bytes;
  const char* text;
  uint32_t length;
};
constexpr Sample kSamples[] = {
    {"55", "PUSH EBP", 1},
    {"8B EC", "MOV EBP,ESP", 2},
    {"83 EC 10", "SUB ESP,10", 3},
    {"8B 45 08", "MOV EAX,DWORD PTR [EBP+8]", 3},
    {"89 44 24 04", "MOV DWORD PTR [ESP+4],EAX", 4},
    {"E8 9B 12 00 00", "CALL 4022A0", 5},
    {"85 C0", "TEST EAX,EAX", 2},
    {"74 1A", "JE 40103C", 2},
    {"FF 15 F0 A0 40 00", "CALL DWORD PTR [40A0F0]", 6},
    {"8B 0D 00 30 40 00", "MOV ECX,DWORD PTR [403000]", 6},
    {"C7 45 FC 00 00 00 00", "MOV DWORD PTR [EBP-4],0", 7},
    {"8D 44 24 10", "LEA EAX,[ESP+10]", 4},
    {"33 C0", "XOR EAX,EAX", 2},
    {"5D", "POP EBP", 1},
    {"C2 08 00", "Ret 8", 3},
    {"CC CC CC", "BYTE 204 DUP(3)", 3},
};

// Every line of the listing, built once: one buffer and where each line starts.
struct Listing {
  std::string text;
  std::vector<uint32_t> starts;  // one more than lines
  std::vector<bool> annotated;   // the instruction line gets three lines above it
  int lines() const { return static_cast<int>(starts.size()) - 1; }
  std::string_view line(int i) const {
    return std::string_view(text).substr(starts[i], starts[i + 1] - starts[i]);
  }
};

const Listing& TypicalListing() {
  static const Listing listing = [] {
    Listing l;
    uint32_t address = 0x401000;
    for (int i = 0; i < kLines; ++i) {
      const Sample& s = kSamples[i % std::size(kSamples)];
      l.starts.push_back(static_cast<uint32_t>(l.text.size()));
      tarnwick::base::AppendHex8(l.text, address);
      l.text += ":    ";
      std::string column(s.bytes);
      column.resize(50, ' ');
      l.text += column;
      l.text += s.text;
      l.annotated.push_back(i % 40 == 5);
      address += s.length;
    }
    l.starts.push_back(static_cast<uint32_t>(l.text.size()));
    return l;
  }();
  return listing;
}

constexpr std::string_view kAnnotation = "* Reference To: KERNEL32.GetProcAddress";

size_t HeapInUse() {
#if defined(__GLIBC__)
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#else
  return 0;
#endif
}

void BM_ListModelAppend(benchmark::State& state) {
  const Listing& listing = TypicalListing();
  size_t model_bytes = 0;
  size_t heap_bytes = 0;
  size_t text_bytes = 0;
  int count = 0;
  for (auto _ : state) {
    const size_t heap_before = HeapInUse();
    auto* list = new tarnwick::controls::CoolListModel;
    for (int i = 0; i < listing.lines(); ++i) {
      list->AddItem(listing.line(i));
      if (listing.annotated[i]) {
        for (std::string_view a : {std::string_view(), kAnnotation, std::string_view()})
          list->InsertItem(a, list->ListCount() - 1);
      }
    }
    state.PauseTiming();
    count = list->ListCount();
    model_bytes = list->MemoryBytes();
    heap_bytes = HeapInUse() - heap_before;
    text_bytes = 0;
    for (int i = 0; i < count; ++i) text_bytes += list->ItemText(i).size();
    delete list;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["lines"] = count;
  state.counters["text_bytes_per_line"] = static_cast<double>(text_bytes) / count;
  state.counters["model_bytes_per_line"] = static_cast<double>(model_bytes) / count;
  state.counters["heap_bytes_per_line"] = static_cast<double>(heap_bytes) / count;
}
BENCHMARK(BM_ListModelAppend)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same listing in a vector of std::string, for comparison.
void BM_VectorOfStringsAppend(benchmark::State& state) {
  const Listing& listing = TypicalListing();
  size_t heap_bytes = 0;
  size_t count = 0;
  for (auto _ : state) {
    const size_t heap_before = HeapInUse();
    auto* lines = new std::vector<std::string>;
    for (int i = 0; i < listing.lines(); ++i) {
      lines->emplace_back(listing.line(i));
      if (listing.annotated[i]) {
        for (std::string_view a : {std::string_view(), kAnnotation, std::string_view()})
          lines->emplace(lines->end() - 1, a);
      }
    }
    state.PauseTiming();
    count = lines->size();
    heap_bytes = HeapInUse() - heap_before + sizeof(*lines);
    delete lines;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.counters["heap_bytes_per_line"] = static_cast<double>(heap_bytes) / count;
}
BENCHMARK(BM_VectorOfStringsAppend)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
