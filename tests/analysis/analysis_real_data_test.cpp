// The analysis on real modules: Wine's DLLs (gcc, with COFF function symbols to check the
// starts against, analysed without them) and the MSVC-built watcher.node (a switch table after
// its jump in the code section).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "analysis/module_analysis.h"
#include "analysis/module_image.h"
#include "pe/pe_file.h"
#include "support/objdump_symbols.h"
#include "symbols/module_symbols.h"

namespace tarnwick::analysis {
namespace {

const std::string kTestData = TARNWICK_TESTDATA_DIR;

bool LoadFile(const std::string& path, ModuleImage& image) {
  auto file = pe::ReadWholeFile(path);
  return file && image.LayOut(*file);
}

TEST(AnalysisRealData, WineFunctionStartsWithoutSymbols) {
  // A spread of Wine's modules: small and large, a program and DLLs; kernelbase.dll with
  // functions behind a hot-patchable opening and relay stubs behind the same opening, ole32.dll
  // with calls that raise an RPC exception and never return.
  const std::vector<std::string> files = {
      "notepad.exe",  "kernel32.dll", "kernelbase.dll", "user32.dll", "gdi32.dll",
      "comctl32.dll", "msvcrt.dll",   "ntdll.dll",      "ole32.dll",  "riched20.dll"};
  uint64_t truth_total = 0;
  uint64_t found_total = 0;
  uint64_t hits = 0;
  for (const std::string& name : files) {
    const std::string path = kTestData + "/wine-i386/" + name;
    ModuleImage image;
    if (!LoadFile(path, image)) GTEST_SKIP() << path << " missing (tools/fetch-testdata.sh)";
    std::vector<uint32_t> rvas;
    for (const ImageSection& s : image.sections()) rvas.push_back(s.rva);
    std::set<uint32_t> truth;
    for (const auto& [rva, fn] : tarnwick::testing::ObjdumpFunctions(path, rvas)) {
      if (image.InCode(rva)) truth.insert(rva);
    }
    if (truth.empty()) GTEST_SKIP() << "objdump gives no function symbols";
    const ModuleAnalysis a(image);
    uint64_t file_hits = 0;
    for (const Function& f : a.functions()) file_hits += truth.count(f.start);
    truth_total += truth.size();
    found_total += a.functions().size();
    hits += file_hits;
    // Every function's end lies at or after its start, inside the code.
    for (const Function& f : a.functions()) {
      EXPECT_LE(f.start, f.end) << name;
      EXPECT_TRUE(image.InCode(f.end)) << name;
    }
  }
  const double precision = static_cast<double>(hits) / static_cast<double>(found_total);
  const double recall = static_cast<double>(hits) / static_cast<double>(truth_total);
  const double f1 = 2 * precision * recall / (precision + recall);
  EXPECT_GE(f1, 0.99) << "precision " << precision << " recall " << recall;
}

TEST(AnalysisRealData, WatcherSwitchTable) {
  ModuleImage image;
  if (!LoadFile(kTestData + "/msvc/watcher.node", image))
    GTEST_SKIP() << "testdata/msvc/watcher.node missing (tools/fetch-testdata.sh)";
  const ModuleAnalysis a(image);
  const uint32_t base = image.base();
  const SwitchTable* t = a.SwitchAt(0x100016A5 - base);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->table, 0x10001828 - base);
  EXPECT_GT(t->entries, 1u);
  for (uint32_t i = 0; i < 4 * t->entries; ++i) EXPECT_EQ(a.KindAt(t->table + i), kData);
  // The two-level form: MOVZX EAX,BYTE PTR [EAX+10001830] picks the entry.
  EXPECT_EQ(t->index_table, 0x10001830 - base);
  EXPECT_EQ(t->index_entries, 6u);
  for (uint32_t i = 0; i < t->index_entries; ++i) EXPECT_EQ(a.KindAt(t->index_table + i), kData);
  for (uint32_t i = 0; i < t->entries; ++i) {
    uint32_t target = 0;
    ASSERT_TRUE(CaseTarget(image, *t, i, target));
    EXPECT_EQ(a.KindAt(target), kInstruction);
    const std::vector<uint32_t> jumps = a.SwitchJumpsTo(target);
    EXPECT_NE(std::find(jumps.begin(), jumps.end(), 0x100016A5 - base), jumps.end());
  }
  // The entry point is a function; so are the exports.
  EXPECT_NE(a.FunctionAt(image.entry_rva()), nullptr);
  for (const ImageExport& e : image.exports()) {
    if (image.InCode(e.rva)) {
      EXPECT_NE(a.FunctionAt(e.rva), nullptr) << e.name;
    }
  }
}

// The clang-cl fixture (tests/analysis/fixture/switches.c): every function its PDB names is
// found without the PDB, and its switch tables are data with each case decoded as code.
TEST(AnalysisFixture, PdbFunctionsAndSwitchTables) {
  const std::string path = TARNWICK_ANALYSIS_FIXTURE;
  ModuleImage image;
  if (path.empty() || !LoadFile(path, image))
    GTEST_SKIP() << "the fixture is built only where clang-cl and lld-link are installed";
  const symbols::ModuleSymbols pdb = symbols::LoadModuleSymbolsFromFile(path, {});
  ASSERT_GT(pdb.pdb_count, 0u) << "no PDB read for " << path;
  const ModuleAnalysis a(image);
  size_t functions = 0;
  for (const symbols::Symbol& s : pdb.symbols) {
    if (s.kind != symbols::SymbolKind::Function || !image.InCode(s.rva)) continue;
    ++functions;
    EXPECT_NE(a.FunctionAt(s.rva), nullptr) << pdb.Name(s);
  }
  EXPECT_GE(functions, 9u);
  // Nothing but the PDB's functions is taken for one.
  EXPECT_EQ(a.functions().size(), functions);
  // The switches of Small, Large and TwoLevel.
  ASSERT_GE(a.switch_tables().size(), 3u);
  for (const SwitchTable& t : a.switch_tables()) {
    EXPECT_GE(t.entries, 5u);
    for (uint32_t i = 0; i < 4 * t.entries; ++i) EXPECT_EQ(a.KindAt(t.table + i), kData);
    for (uint32_t i = 0; i < t.entries; ++i) {
      uint32_t target = 0;
      ASSERT_TRUE(CaseTarget(image, t, i, target));
      EXPECT_EQ(a.KindAt(target), kInstruction);
    }
  }
  // Die never returns; the functions that return are not taken for ones that do not.
  for (const symbols::Symbol& s : pdb.symbols) {
    const Function* f = a.FunctionAt(s.rva);
    if (f == nullptr) continue;
    EXPECT_EQ(f->no_return, pdb.Name(s).find("Die") != std::string_view::npos) << pdb.Name(s);
  }
}

}  // namespace
}  // namespace tarnwick::analysis
