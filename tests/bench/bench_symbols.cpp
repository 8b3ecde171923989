// Symbols: what they add to selecting notepad's process (the modules of testdata/wine-i386),
// beside the selection itself: naming each module's files for a later read, which is all a
// selection does, and reading every module's symbols at once (COFF tables), with a listing's
// look-ups; reading a written PDB of 100,000 publics; and the memory one symbol takes.
#include <benchmark/benchmark.h>

#include <string>

#include "base/path_text.h"
#include "process/error_log.h"
#include "process/image/image_platform.h"
#include "process/target_session.h"
#include "support/loaded_program.h"
#include "support/msf_writer.h"
#include "symbols/module_symbols.h"
#include "symbols/pdb_reader.h"
#include "symbols/symbol_table.h"

namespace {

using namespace tarnwick;

// What a selection adds: the table that names each module's files, read later.
void BM_NameNotepadProcessSymbolFiles(benchmark::State& state) {
  tarnwick::testing::LoadedProgram p;
  if (p.rows.empty()) return state.SkipWithError("testdata/wine-i386 is missing");
  for (auto _ : state) {
    symbols::SymbolTable table;
    for (const process::ModuleRow& row : p.rows) {
      table.Add(base::PathTail(row.path), process::HostPath(row.path));
    }
    benchmark::DoNotOptimize(&table);
  }
}
BENCHMARK(BM_NameNotepadProcessSymbolFiles)->Unit(benchmark::kMillisecond);

// Every module's symbols read, and the memory they hold.
void BM_LoadNotepadProcessSymbols(benchmark::State& state) {
  tarnwick::testing::LoadedProgram p;
  if (p.rows.empty()) return state.SkipWithError("testdata/wine-i386 is missing");
  size_t count = 0, bytes = 0;
  for (auto _ : state) {
    count = bytes = 0;
    for (const process::ModuleRow& row : p.rows) {
      symbols::ModuleSymbols syms =
          symbols::LoadModuleSymbolsFromFile(process::HostPath(row.path), {});
      count += syms.symbols.size();
      bytes += syms.MemoryBytes();
      benchmark::DoNotOptimize(syms.symbols.data());
    }
  }
  state.counters["modules"] = static_cast<double>(p.rows.size());
  state.counters["symbols"] = static_cast<double>(count);
  state.counters["bytes_per_symbol"] = count ? static_cast<double>(bytes) / count : 0;
}
BENCHMARK(BM_LoadNotepadProcessSymbols)->Unit(benchmark::kMillisecond);

// The table read whole, then a name asked for at every symbol's address, as a listing of all
// the modules would: the readable names made on demand.
void BM_LoadAndShowNotepadProcessSymbols(benchmark::State& state) {
  tarnwick::testing::LoadedProgram p;
  if (p.rows.empty()) return state.SkipWithError("testdata/wine-i386 is missing");
  size_t shown = 0;
  for (auto _ : state) {
    symbols::SymbolTable table;
    for (const process::ModuleRow& row : p.rows) {
      table.Add(base::PathTail(row.path), process::HostPath(row.path));
    }
    shown = 0;
    for (const process::ModuleRow& row : p.rows) {
      const symbols::ModuleNames* names = table.Find(base::PathTail(row.path));
      for (const symbols::Symbol& s : names->symbols().symbols) shown += !names->At(s.rva).empty();
    }
  }
  state.counters["names_shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_LoadAndShowNotepadProcessSymbols)->Unit(benchmark::kMillisecond);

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
    bytes = r.read.symbols.capacity() * sizeof(symbols::Symbol) + r.read.names.capacity();
    benchmark::DoNotOptimize(r.read.symbols.data());
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
  state.counters["bytes_per_symbol"] = static_cast<double>(bytes) / publics.size();
}
BENCHMARK(BM_ReadPdbOf100000Publics)->Unit(benchmark::kMillisecond);

}  // namespace
