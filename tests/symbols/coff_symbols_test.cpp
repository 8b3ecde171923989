// The COFF symbol tables of the default target's modules against objdump's reading of them,
// long section names, and damaged tables: every damaged table gives a note and what could
// still be read, never a read outside the file.
#include "symbols/coff_symbols.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "symbols/module_symbols.h"

namespace tarnwick::symbols {
namespace {

namespace fs = std::filesystem;
const fs::path kWine = fs::path(TARNWICK_TESTDATA_DIR) / "wine-i386";

std::string RunTool(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

struct Loaded {
  std::vector<uint8_t> bytes;
  pe::PeFileLayout layout;
};

std::optional<Loaded> Load(const fs::path& path) {
  std::optional<std::vector<uint8_t>> bytes = pe::ReadWholeFile(path.string());
  if (!bytes) return std::nullopt;
  std::optional<pe::PeFileLayout> layout = pe::ParsePeFile(*bytes);
  if (!layout) return std::nullopt;
  return Loaded{std::move(*bytes), std::move(*layout)};
}

// objdump -t: "[ 12](sec  1)(fl 0x00)(ty   20)(scl   3) (nx 1) 0x00000000 _Name"; the
// function entries (type 0x20) as RVA -> names.
std::multimap<uint32_t, std::string> ObjdumpFunctions(const fs::path& file,
                                                      const pe::PeFileLayout& layout) {
  std::multimap<uint32_t, std::string> out;
  std::string text = RunTool("objdump -t '" + file.string() + "'");
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    int sec = 0, scl = 0, nx = 0;
    unsigned fl = 0, ty = 0, value = 0;
    int name_at = 0;
    if (std::sscanf(line.c_str(), "[%*d](sec %d)(fl 0x%x)(ty %x)(scl %d) (nx %d) 0x%x %n", &sec,
                    &fl, &ty, &scl, &nx, &value, &name_at) < 6 ||
        name_at == 0) {
      continue;
    }
    if (ty != 0x20 || sec < 1 || static_cast<size_t>(sec) > layout.sections.size()) continue;
    out.emplace(layout.sections[sec - 1].virtual_address + value, line.substr(name_at));
  }
  return out;
}

TEST(CoffSymbols, FunctionsOfTheDefaultTargetMatchObjdump) {
  if (!fs::exists(kWine / "notepad.exe")) GTEST_SKIP() << "no " << kWine;
  if (RunTool("objdump --version").empty()) GTEST_SKIP() << "no objdump";
  for (const char* name :
       {"notepad.exe", "kernel32.dll", "ntdll.dll", "user32.dll", "comdlg32.dll", "msvcrt.dll"}) {
    SCOPED_TRACE(name);
    std::optional<Loaded> file = Load(kWine / name);
    ASSERT_TRUE(file);
    std::multimap<uint32_t, std::string> expected = ObjdumpFunctions(kWine / name, file->layout);
    ASSERT_GT(expected.size(), 50u);
    SymbolReadResult read = ReadCoffSymbols(file->bytes, file->layout);
    EXPECT_TRUE(read.notes.empty()) << read.notes.front();
    std::set<std::pair<uint32_t, std::string>> functions;
    for (const Symbol& s : read.symbols) {
      if (s.kind == SymbolKind::Function) functions.emplace(s.rva, s.name);
    }
    EXPECT_EQ(functions.size(), expected.size());
    for (const auto& [rva, fn] : expected) {
      EXPECT_TRUE(functions.count({rva, fn})) << fn << " at RVA " << std::hex << rva;
    }
  }
}

TEST(CoffSymbols, LongSectionNamesMatchObjdump) {
  if (!fs::exists(kWine / "notepad.exe")) GTEST_SKIP() << "no " << kWine;
  std::optional<Loaded> file = Load(kWine / "notepad.exe");
  ASSERT_TRUE(file);
  std::vector<std::string> names = LongSectionNames(file->bytes, file->layout);
  ASSERT_EQ(names.size(), file->layout.sections.size());
  EXPECT_EQ(file->layout.sections[3].name.substr(0, 1), "/");
  EXPECT_EQ(names[3], ".eh_frame");
  std::string headers = RunTool("objdump -h '" + (kWine / "notepad.exe").string() + "'");
  if (headers.empty()) return;
  for (const std::string& n : names) EXPECT_NE(headers.find(" " + n + " "), std::string::npos) << n;
}

// Damage done to notepad.exe's table: each row changes the file, and the reader must give
// the note and keep what it says it keeps.
TEST(CoffSymbols, DamagedTablesGiveNotesAndNoStrayReads) {
  if (!fs::exists(kWine / "notepad.exe")) GTEST_SKIP() << "no " << kWine;
  std::optional<Loaded> good = Load(kWine / "notepad.exe");
  ASSERT_TRUE(good);
  std::optional<CoffTableExtent> t = FindCoffTable(good->bytes, good->layout);
  ASSERT_TRUE(t);
  const size_t all = ReadCoffSymbols(good->bytes, good->layout).symbols.size();
  const uint64_t header = good->layout.e_lfanew + 4;
  auto put32 = [](std::vector<uint8_t>& b, uint64_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
  };
  struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
    std::string_view note;  // a part of the one note expected; empty for none
    bool some_left;         // symbols still read
  };
  const Damage kDamage[] = {
      {"a million more symbols than the file holds",
       [&](auto& b) { put32(b, header + 12, t->count + 1'000'000); }, "runs past the end", false},
      {"table pointer past the end", [&](auto& b) { put32(b, header + 8, 0xFFFFFF00); },
       "runs past the end", false},
      {"string table larger than the file", [&](auto& b) { put32(b, t->strings, 0x7FFFFFFF); },
       "long names left out", true},
      {"string table without its last zero byte",
       [&](auto& b) { b[t->strings + t->strings_size - 1] = 'x'; }, "string table does not hold",
       true},
      {"file cut inside the string table", [&](auto& b) { b.resize(t->strings + 64); },
       "long names left out", true},
      {"file cut inside the records", [&](auto& b) { b.resize(t->offset + 100); },
       "runs past the end", false},
  };
  for (const Damage& d : kDamage) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> bytes = good->bytes;
    d.apply(bytes);
    SymbolReadResult read = ReadCoffSymbols(bytes, good->layout);
    ASSERT_EQ(read.notes.size(), 1u);
    EXPECT_NE(read.notes[0].find(d.note), std::string::npos) << read.notes[0];
    EXPECT_EQ(!read.symbols.empty(), d.some_left);
    EXPECT_LE(read.symbols.size(), all);
    // Section names stay readable, as short names where the table is gone.
    EXPECT_EQ(LongSectionNames(bytes, good->layout).size(), good->layout.sections.size());
  }
}

TEST(CoffSymbols, ModuleSymbolsHaveOneNamePerAddressAndFindByReadableName) {
  if (!fs::exists(kWine / "notepad.exe")) GTEST_SKIP() << "no " << kWine;
  ModuleSymbols syms = LoadModuleSymbolsFromFile((kWine / "notepad.exe").string(), {});
  EXPECT_GT(syms.coff_count, 250u);
  EXPECT_EQ(syms.pdb_count, 0u);
  for (size_t i = 1; i < syms.symbols.size(); ++i) {
    ASSERT_LT(syms.symbols[i - 1].rva, syms.symbols[i].rva);
  }
  const Symbol* s = syms.Find("DIALOG_PAGESETUP_DlgProc");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->name, "_DIALOG_PAGESETUP_DlgProc@16");
  EXPECT_EQ(s->rva, 0x1000u);
  EXPECT_EQ(syms.At(0x1000), s);
}

}  // namespace
}  // namespace tarnwick::symbols
