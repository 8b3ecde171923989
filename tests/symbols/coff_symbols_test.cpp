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

#include "support/objdump_symbols.h"
#include "symbols/module_symbols.h"

namespace tarnwick::symbols {
namespace {

namespace fs = std::filesystem;
// The Wine i386 fixture folder; every test here skips when notepad.exe is not in it.
const fs::path kWine = fs::path(TARNWICK_TESTDATA_DIR) / "wine-i386";

// The layout's offsets index into these bytes, so the damage test can copy and change the bytes
// while still reading them with the layout of the undamaged file.
struct Loaded {
  std::vector<uint8_t> bytes;
  pe::PeFileLayout layout;
};

// Gives nothing unless the file is read whole and also parses as a PE file; there is no partial
// result.
std::optional<Loaded> Load(const fs::path& path) {
  std::optional<std::vector<uint8_t>> bytes = pe::ReadWholeFile(path.string());
  if (!bytes) return std::nullopt;
  std::optional<pe::PeFileLayout> layout = pe::ParsePeFile(*bytes);
  if (!layout) return std::nullopt;
  return Loaded{std::move(*bytes), std::move(*layout)};
}

// The RVAs of the sections, in table order, for objdump's section numbers.
std::vector<uint32_t> SectionRvas(const pe::PeFileLayout& layout) {
  // objdump numbers sections from 1 in table order, and ObjdumpFunctions looks up section n at
  // index n - 1, so this order must follow the section table.
  std::vector<uint32_t> rvas;
  for (const pe::SectionHeader& s : layout.sections) rvas.push_back(s.virtual_address);
  return rvas;
}

TEST(CoffSymbols, FunctionsOfTheDefaultTargetMatchObjdump) {
  if (!fs::exists(kWine / "notepad.exe")) GTEST_SKIP() << "no " << kWine;
  if (testing::RunTool("objdump --version").empty()) GTEST_SKIP() << "no objdump";
  for (const char* name :
       {"notepad.exe", "kernel32.dll", "ntdll.dll", "user32.dll", "comdlg32.dll", "msvcrt.dll"}) {
    SCOPED_TRACE(name);
    std::optional<Loaded> file = Load(kWine / name);
    ASSERT_TRUE(file);
    std::multimap<uint32_t, std::string> expected =
        testing::ObjdumpFunctions((kWine / name).string(), SectionRvas(file->layout));
    // More than 50 entries keeps the comparison from passing when objdump's lines fail to parse
    // and the expected set comes out nearly empty.
    ASSERT_GT(expected.size(), 50u);
    SymbolReadResult read = ReadCoffSymbols(file->bytes, file->layout);
    EXPECT_TRUE(read.notes.empty()) << read.notes.front();
    // Pairs of RVA and raw decorated name, the same form objdump prints. The size check together
    // with the membership loop means the reader finds no functions beyond objdump's.
    std::set<std::pair<uint32_t, std::string>> functions;
    for (const Symbol& s : read.symbols) {
      if (s.kind == SymbolKind::Function) functions.emplace(s.rva, read.Name(s));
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
  // Section 3 has a short name of the "/offset" form, which points into the string table;
  // LongSectionNames must replace it with the full name.
  EXPECT_EQ(file->layout.sections[3].name.substr(0, 1), "/");
  EXPECT_EQ(names[3], ".eh_frame");
  std::string headers = testing::RunTool("objdump -h '" + (kWine / "notepad.exe").string() + "'");
  // Without objdump output, only the checks above apply.
  if (headers.empty()) return;
  // The spaces on both sides keep a name from matching as part of a longer section name.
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
  // The COFF file header follows the four-byte PE signature; within it, offset 8 holds the symbol
  // table pointer and offset 12 holds the symbol count.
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
  // Each row starts from a fresh copy of the good bytes, so no two kinds of damage combine.
  for (const Damage& d : kDamage) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> bytes = good->bytes;
    d.apply(bytes);
    SymbolReadResult read = ReadCoffSymbols(bytes, good->layout);
    ASSERT_EQ(read.notes.size(), 1u);
    EXPECT_NE(read.notes[0].find(d.note), std::string::npos) << read.notes[0];
    EXPECT_EQ(!read.symbols.empty(), d.some_left);
    // Damage may lose symbols, but it must never produce more symbols than the undamaged file
    // gives.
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
  // Strictly increasing RVAs show that the merged list keeps one symbol for each address.
  for (size_t i = 1; i < syms.symbols.size(); ++i) {
    ASSERT_LT(syms.symbols[i - 1].rva, syms.symbols[i].rva);
  }
  // The lookup uses the readable name. The stored name keeps the i386 stdcall decoration, a
  // leading underscore and an "@16" suffix.
  const Symbol* s = syms.Find("DIALOG_PAGESETUP_DlgProc");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(syms.Name(*s), "_DIALOG_PAGESETUP_DlgProc@16");
  EXPECT_EQ(s->rva, 0x1000u);
  EXPECT_EQ(syms.At(0x1000), s);
}

}  // namespace
}  // namespace tarnwick::symbols
