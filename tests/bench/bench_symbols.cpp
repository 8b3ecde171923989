// Symbols: loading those of every module of notepad's process (the COFF tables of
// testdata/wine-i386), beside selecting the process itself, as the cost the symbols add to a
// selection; reading a written PDB of 100,000 publics; and the memory one symbol takes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "../symbols/msf_writer.h"
#include "process/image/image_platform.h"
#include "process/target_session.h"
#include "symbols/module_symbols.h"
#include "symbols/pdb_reader.h"

namespace {

using namespace tarnwick;

const std::string kNotepad = std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386/notepad.exe";

class NullLog : public process::ErrorLog {
 protected:
  void AppendLine(std::string_view) override {}
};

// The bytes a symbol holds: the record and the heap text of its name when it does not fit
// the string's own buffer.
size_t SymbolBytes(const symbols::Symbol& s) {
  return sizeof(symbols::Symbol) + (s.name.capacity() > 15 ? s.name.capacity() + 1 : 0);
}

void BM_LoadNotepadProcessSymbols(benchmark::State& state) {
  if (!std::filesystem::exists(kNotepad)) {
    state.SkipWithError("testdata/wine-i386 is missing");
    return;
  }
  process::image::ImagePlatform platform;
  std::string error;
  const uint32_t pid = platform.LoadProgram(kNotepad, {}, error).value_or(0);
  base::RecordingMessagePort messages;
  NullLog log;
  process::TargetSession session(platform, messages, log);
  std::vector<process::ModuleRow> rows = process::SelectProcess(session, pid);
  size_t count = 0, bytes = 0;
  for (auto _ : state) {
    count = bytes = 0;
    for (const process::ModuleRow& row : rows) {
      symbols::ModuleSymbols syms =
          symbols::LoadModuleSymbolsFromFile(process::image::HostPath(row.path), {});
      count += syms.symbols.size();
      for (const symbols::Symbol& s : syms.symbols) bytes += SymbolBytes(s);
      benchmark::DoNotOptimize(syms.symbols.data());
    }
  }
  state.counters["modules"] = static_cast<double>(rows.size());
  state.counters["symbols"] = static_cast<double>(count);
  state.counters["bytes_per_symbol"] = count ? static_cast<double>(bytes) / count : 0;
}
BENCHMARK(BM_LoadNotepadProcessSymbols)->Unit(benchmark::kMillisecond);

void BM_ReadPdbOf100000Publics(benchmark::State& state) {
  std::vector<testing::PublicRecord> publics;
  for (uint32_t i = 0; i < 100'000; ++i) {
    publics.push_back({1, i * 16, true, "?Method" + std::to_string(i) + "@Widget@ui@@QAE_NPBDH@Z"});
  }
  const std::vector<uint8_t> file = testing::WritePdb({1}, 1, publics);
  pe::SectionHeader text;
  text.virtual_address = 0x1000;
  size_t bytes = 0;
  for (auto _ : state) {
    symbols::PdbReadResult r = symbols::ReadPdb(file, {text});
    bytes = 0;
    for (const symbols::Symbol& s : r.read.symbols) bytes += SymbolBytes(s);
    benchmark::DoNotOptimize(r.read.symbols.data());
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
  state.counters["bytes_per_symbol"] = static_cast<double>(bytes) / publics.size();
}
BENCHMARK(BM_ReadPdbOf100000Publics)->Unit(benchmark::kMillisecond);

}  // namespace
