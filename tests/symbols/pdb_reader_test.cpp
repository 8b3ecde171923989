// Program databases: the fixture's PDB (clang-cl and lld-link for i686) against llvm-pdbutil's
// dump of its publics and globals and against the fixture's known names; GUID and age matching,
// the symbol-store layout, and damaged or hostile files.
#include "symbols/pdb_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "support/msf_writer.h"
#include "symbols/codeview.h"
#include "symbols/demangle.h"
#include "symbols/module_file_report.h"
#include "symbols/module_symbols.h"

namespace tarnwick::symbols {
namespace {

namespace fs = std::filesystem;

#ifdef TARNWICK_PDB_FIXTURE
// With the fixture path defined at build time, the fixture tests run against that folder;
// otherwise kFixture stays empty and each fixture test skips at its first line through
// NEED_FIXTURE.
const fs::path kFixture = TARNWICK_PDB_FIXTURE;
#define NEED_FIXTURE() (void)0
#else
const fs::path kFixture;
#define NEED_FIXTURE() GTEST_SKIP() << "no clang-cl, lld-link or llvm-pdbutil"
#endif

std::vector<uint8_t> Bytes(const fs::path& p) {
  return pe::ReadWholeFile(p.string()).value();
}

// A fresh empty folder under the test's temporary folder.
fs::path Scratch(const std::string& name) {
  // Earlier runs leave files behind, and std::filesystem::copy_file fails when the target exists.
  // Clearing the folder first lets each run copy into it again.
  fs::path p = fs::temp_directory_path() / ("tarnwick-symbols-" + name);
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// llvm-pdbutil dump --publics --globals: every record with an address, as (segment, offset,
// name), both numbers decimal; the kinds that carry one are S_PUB32, S_GDATA32 and S_LDATA32.
struct Expected {
  uint16_t segment;
  uint32_t offset;
  std::string name;
  std::string kind;
};
// Parses the dump line by line. A line naming one of the three kinds sets kind and takes the text
// between its first and last backtick as the name. Taking the last backtick keeps names like
// `vftable' whole. The next line with "addr = " completes the record.
std::vector<Expected> PdbutilRecords(const fs::path& dump) {
  std::vector<Expected> out;
  std::ifstream in(dump);
  std::string line, kind, name;
  while (std::getline(in, line)) {
    const size_t tick = line.find('`');
    for (const char* k : {"S_PUB32", "S_GDATA32", "S_LDATA32"}) {
      if (line.find(k) != std::string::npos && tick != std::string::npos) {
        kind = k;
        name = line.substr(tick + 1, line.rfind('`') - tick - 1);
      }
    }
    const size_t addr = line.find("addr = ");
    if (addr != std::string::npos && !kind.empty()) {
      unsigned seg = 0, off = 0;
      if (std::sscanf(line.c_str() + addr, "addr = %u:%u", &seg, &off) == 2) {
        out.push_back({static_cast<uint16_t>(seg), off, name, kind});
      }
      // Cleared after any addr line, even one sscanf could not parse. An address is then never
      // paired with a kind line seen before it.
      kind.clear();
    }
  }
  return out;
}

TEST(PdbReader, RecordsMatchPdbutil) {
  NEED_FIXTURE();
  const fs::path exe = kFixture / "main" / "names.exe";
  std::vector<uint8_t> image = Bytes(exe);
  std::optional<pe::PeFileLayout> layout = pe::ParsePeFile(image);
  ASSERT_TRUE(layout);
  PdbReadResult pdb = ReadPdb(Bytes(kFixture / "main" / "names.pdb"));
  ASSERT_TRUE(pdb.ok) << pdb.error;
  EXPECT_TRUE(pdb.read.notes.empty());
  std::set<std::pair<uint32_t, std::string>> read;
  // Each symbol is stored as an (rva, name) pair, so each expected record below is a single
  // lookup. A pair that appears twice counts once.
  for (const Symbol& s : pdb.read.symbols) read.emplace(s.rva, pdb.read.Name(s));

  std::vector<Expected> expected = PdbutilRecords(kFixture / "main" / "names.pdbutil.txt");
  size_t publics = 0;
  for (const Expected& e : expected) {
    ASSERT_GE(e.segment, 1);
    ASSERT_LE(e.segment, layout->sections.size());
    // Segments are 1-based. For example, segment 1 at offset 0x10, with a first section at 0x1000,
    // gives RVA 0x1010.
    const uint32_t rva = layout->sections[e.segment - 1].virtual_address + e.offset;
    EXPECT_TRUE(read.count({rva, e.name})) << e.kind << " " << e.name;
    // The comparison is a bool, so it adds 1 for each S_PUB32 record.
    publics += e.kind == "S_PUB32";
  }
  EXPECT_GE(publics, 25u);

  std::optional<CodeViewRecord> cv = ReadCodeView(image, *layout);
  ASSERT_TRUE(cv);
  EXPECT_EQ(cv->pdb_path, "names.pdb");
  // The program's CodeView record must carry the same GUID and DBI age as the PDB. This is the
  // pair that decides whether a PDB belongs to a build.
  EXPECT_EQ(cv->guid, pdb.identity.guid);
  EXPECT_EQ(cv->age, pdb.identity.dbi_age);
}

// The fixture's own names, as the listing shows them, with their sizes from the procedures.
TEST(PdbReader, FixtureNamesAreFoundBesideTheModule) {
  NEED_FIXTURE();
  // Empty options give no symbol folders, so the PDB can only be found beside the program.
  ModuleSymbols syms = LoadModuleSymbolsFromFile((kFixture / "main" / "names.exe").string(), {});
  EXPECT_EQ(syms.pdb_path, (kFixture / "main" / "names.pdb").string());
  EXPECT_EQ(syms.coff_count, 0u);
  EXPECT_GT(syms.pdb_count, 30u);
  struct Known {
    std::string_view shown;
    SymbolKind kind;
  };
  const Known kKnown[] = {
      {"util::Largest<int>(int, int)", SymbolKind::Function},
      {"util::Largest<short>(short, short)", SymbolKind::Function},
      {"util::Scale(__int64, char const *)", SymbolKind::Function},
      {"util::Scale(double)", SymbolKind::Function},
      {"util::Apply(int (__cdecl *)(int), int)", SymbolKind::Function},
      {"util::Buffer<char, 16>::Size(void) const", SymbolKind::Function},
      {"shapes::Shape::Shape(void)", SymbolKind::Function},
      {"shapes::Rect::~Rect(void)", SymbolKind::Function},
      {"shapes::Shape::operator==(class shapes::Shape const &) const", SymbolKind::Function},
      {"shapes::Rect::`vftable'", SymbolKind::Data},
      {"PlainStdcall", SymbolKind::Function},
      {"start", SymbolKind::Function},
      {"HiddenHelper", SymbolKind::Function},  // static: a module procedure, no public
      {"global_table", SymbolKind::Data},
  };
  for (const Known& k : kKnown) {
    const Symbol* s = syms.Find(k.shown);
    ASSERT_NE(s, nullptr) << k.shown;
    EXPECT_EQ(s->kind, k.kind) << k.shown;
    EXPECT_EQ(s->source, SymbolSource::Pdb);
    if (k.kind == SymbolKind::Function) {
      // Only functions need a size. Data names are checked for kind and source alone.
      EXPECT_GT(s->size, 0u) << k.shown;
    }
  }
}

// The PE window's debug and symbol rows: the record the PDB matched (its GUID as the PDB
// itself says it) and the count per source.
TEST(PdbReader, FileReportShowsTheCodeViewRecordAndTheSources) {
  NEED_FIXTURE();
  const ModuleFileReport r = ReadModuleFileReport((kFixture / "main" / "names.exe").string(), {});
  ASSERT_TRUE(r.read);
  ASSERT_TRUE(r.codeview);
  // Reads only the identity of the PDB. Its GUID is then shown in the same registry form as the
  // GUID row.
  const PdbReadResult pdb = ReadPdbIdentity(Bytes(kFixture / "main" / "names.pdb"));
  ASSERT_TRUE(pdb.ok);
  auto value = [](const std::vector<FileReportRow>& rows, std::string_view label) {
    for (const FileReportRow& row : rows) {
      if (row.label == label) return row.value;
    }
    return std::string("(no row)");
  };
  const std::vector<FileReportRow> debug = DebugRows(r);
  EXPECT_EQ(value(debug, "PDB Path"), "names.pdb");
  EXPECT_EQ(value(debug, "GUID"), GuidRegistryText(pdb.identity.guid));
  EXPECT_EQ(value(debug, "Age"), std::to_string(pdb.identity.dbi_age));
  EXPECT_EQ(value(debug, "Debug Entries"), "CodeView");
  const std::vector<FileReportRow> syms = SymbolRows(r);
  EXPECT_EQ(value(syms, "From COFF"), "0");
  EXPECT_EQ(value(syms, "From PDB"), std::to_string(r.pdb_count));
  EXPECT_GT(r.pdb_count, 30u);
  EXPECT_EQ(value(syms, "PDB Used"), (kFixture / "main" / "names.pdb").string());

  // A file that is not there: one note, and rows that say so.
  const ModuleFileReport none = ReadModuleFileReport((kFixture / "nosuch.exe").string(), {});
  // A missing file yields one note and a CodeView row saying the file was not read, rather than an
  // empty report.
  EXPECT_FALSE(none.read);
  EXPECT_EQ(none.notes.size(), 1u);
  EXPECT_EQ(value(DebugRows(none), "CodeView"), "file not read");
}

TEST(PdbReader, MismatchedBuildIsNotUsedAndStoreIsFound) {
  NEED_FIXTURE();
  // The other build's program beside this build's PDB.
  fs::path mixed = Scratch("mixed");
  // The other build's program carries a GUID or age that differs from this PDB's. The PDB is
  // therefore refused with one "does not match" note, and no symbols come from it.
  fs::copy_file(kFixture / "other" / "names.exe", mixed / "names.exe");
  fs::copy_file(kFixture / "main" / "names.pdb", mixed / "names.pdb");
  ModuleSymbols syms = LoadModuleSymbolsFromFile((mixed / "names.exe").string(), {});
  EXPECT_EQ(syms.pdb_count, 0u);
  EXPECT_TRUE(syms.pdb_path.empty());
  ASSERT_EQ(syms.notes.size(), 1u);
  EXPECT_NE(syms.notes[0].find("does not match"), std::string::npos) << syms.notes[0];

  // The program alone, its PDB in a symbol store named by a symbol path.
  fs::path alone = Scratch("alone");
  fs::copy_file(kFixture / "main" / "names.exe", alone / "names.exe");
  std::vector<uint8_t> image = Bytes(alone / "names.exe");
  std::optional<CodeViewRecord> cv = ReadCodeView(image, *pe::ParsePeFile(image));
  ASSERT_TRUE(cv);
  fs::path store = Scratch("store");
  std::string key = GuidText(cv->guid) + std::to_string(cv->age);  // ages below 10 here
  // Store layout is store/names.pdb/<GUID text + age>/names.pdb, the folder where the loader is
  // expected to look.
  fs::create_directories(store / "names.pdb" / key);
  fs::copy_file(kFixture / "main" / "names.pdb", store / "names.pdb" / key / "names.pdb");
  SymbolOptions options;
  options.symbol_dirs = LocalSymbolFolders("srv*" + store.string() + "*https://symbols.invalid");
  // Only the local store folder of the srv* entry is kept. The trailing web address gives no
  // folder.
  ASSERT_EQ(options.symbol_dirs, std::vector<std::string>{store.string()});
  syms = LoadModuleSymbolsFromFile((alone / "names.exe").string(), options);
  EXPECT_GT(syms.pdb_count, 30u);
  EXPECT_EQ(syms.pdb_path, (store / "names.pdb" / key / "names.pdb").string());
}

// The block list and size slot of stream `index` in a file written with one directory block.
struct StreamPlace {
  uint64_t size_at;
  std::vector<uint64_t> block_at;  // offsets of the block numbers
  std::vector<uint32_t> blocks;
};
// Walks the stream directory: a stream count, then one size per stream, then the block lists of
// all streams back to back. Because the lists are back to back, stream `index`'s list starts after
// the lists of all earlier streams.
StreamPlace Place(const std::vector<uint8_t>& f, uint32_t index) {
  auto u32 = [&](uint64_t at) {
    uint32_t v;
    std::memcpy(&v, f.data() + at, 4);
    return v;
  };
  const uint32_t bs = u32(32);
  // Offset 52 holds the number of the block that lists the directory's blocks. Its first entry is
  // the directory's block, which is multiplied by the block size to get a byte offset.
  const uint64_t dir = uint64_t{u32(uint64_t{u32(52)} * bs)} * bs;
  const uint32_t n = u32(dir);
  StreamPlace p;
  uint64_t list = dir + 4 + 4ull * n;
  for (uint32_t i = 0; i <= index; ++i) {
    uint32_t size = u32(dir + 4 + 4ull * i);
    // A size of 0xFFFFFFFF marks a stream with no blocks, so it takes no room in the lists.
    if (size == 0xFFFFFFFF) size = 0;
    // Rounds up to whole blocks. For example, 10000 bytes with 4096-byte blocks gives (10000 +
    // 4095) / 4096 = 3.
    const uint32_t count = (size + bs - 1) / bs;
    if (i == index) {
      p.size_at = dir + 4 + 4ull * i;
      for (uint32_t k = 0; k < count; ++k) {
        p.block_at.push_back(list + 4ull * k);
        p.blocks.push_back(u32(list + 4ull * k));
      }
    }
    list += 4ull * count;
  }
  return p;
}

// Overwrites four bytes in place; the offset must already lie inside f.
void Put(std::vector<uint8_t>& f, uint64_t at, uint32_t v) {
  std::memcpy(f.data() + at, &v, 4);
}

TEST(PdbReader, DamagedFilesGiveOneLineAndNoCrash) {
  NEED_FIXTURE();
  const std::vector<uint8_t> good = Bytes(kFixture / "main" / "names.pdb");
  // Taken as the fixture's block size for turning block numbers into byte offsets below.
  const uint32_t bs = 4096;
  const StreamPlace dbi = Place(good, 3);
  ASSERT_FALSE(dbi.blocks.empty());
  uint16_t records_stream;
  // Bytes 20 and 21 of the DBI stream's first block name the stream that holds the symbol records.
  std::memcpy(&records_stream, good.data() + uint64_t{dbi.blocks[0]} * bs + 20, 2);
  const StreamPlace records = Place(good, records_stream);
  ASSERT_FALSE(records.blocks.empty());
  struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
    std::string_view text;  // in the error (ok false) or in a note (ok true)
    bool ok;
  };
  const Damage kDamage[] = {
      {"stream size past the file", [&](auto& f) { Put(f, dbi.size_at, 0x7FFFFFF0); },
       "does not fit", false},
      {"block number past the file", [&](auto& f) { Put(f, dbi.block_at[0], 0x00FFFFFF); },
       "outside the file", false},
      {"directory size past the file", [&](auto& f) { Put(f, 44, 0x7FFFFFFF); }, "does not fit",
       false},
      {"block size of 3 bytes", [&](auto& f) { Put(f, 32, 3); }, "block size", false},
      {"every block of the records is the DBI's first",
       [&](auto& f) {
         // Every block of the records points at the DBI's first block. The records then parse as
         // whatever those bytes hold; the read must still succeed, and no note text is checked.
         for (uint64_t at : records.block_at) Put(f, at, dbi.blocks[0]);
       },
       "", true},
      {"a symbol record longer than its stream",
       [&](auto& f) {
         const uint64_t at = uint64_t{records.blocks[0]} * bs;
         // The first record's 16-bit length becomes 0xFFFF, which is longer than the records
         // stream. The read still succeeds but leaves a note.
         f[at] = 0xFF;
         f[at + 1] = 0xFF;
       },
       "runs past its stream", true},
      {"negative DBI substream size",
       [&](auto& f) { Put(f, uint64_t{dbi.blocks[0]} * bs + 24, 0x80000000); }, "negative", false},
      {"cut after the superblock", [&](auto& f) { f.resize(bs + 10); }, "outside the file", false},
      {"not an MSF file", [&](auto& f) { f[5] = 'X'; }, "not an MSF", false},
  };
  for (const Damage& d : kDamage) {
    SCOPED_TRACE(d.what);
    // Each case starts from an untouched copy, so the damages never combine.
    std::vector<uint8_t> f = good;
    d.apply(f);
    PdbReadResult r = ReadPdb(f);
    EXPECT_EQ(r.ok, d.ok) << r.error;
    if (!d.ok) {
      EXPECT_NE(r.error.find(d.text), std::string::npos) << r.error;
      // The error must stay on one line.
      EXPECT_EQ(r.error.find('\n'), std::string::npos);
    } else if (!d.text.empty()) {
      ASSERT_FALSE(r.read.notes.empty());
      EXPECT_NE(r.read.notes[0].find(d.text), std::string::npos) << r.read.notes[0];
    }
  }
  // Every length of the file, cut a block at a time: no crash, no read past the end.
  for (size_t n = 0; n < good.size(); n += 1024) {
    // Prefixes grow 1024 bytes at a time, starting from the empty file. A prefix either reads or
    // gives a non-empty error.
    std::vector<uint8_t> f(good.begin(), good.begin() + n);
    PdbReadResult r = ReadPdb(f);
    EXPECT_TRUE(r.ok || !r.error.empty());
  }
}

TEST(PdbReader, AMillionPublicsAreReadFromAWrittenPdb) {
  std::vector<testing::PublicRecord> publics;
  for (uint32_t i = 0; i < 1'000'000; ++i) {
    // Names are MSVC-mangled "void f<i>(void)" at segment 1, 16 bytes apart, giving offsets 0 to
    // 15999984.
    publics.push_back({1, i * 16, true, "?f" + std::to_string(i) + "@@YAXXZ"});
  }
  std::array<uint8_t, 16> guid{1, 2, 3};
  std::vector<uint8_t> file = testing::WritePdb(guid, 5, publics);
  pe::SectionHeader text;
  text.virtual_address = 0x1000;
  // One section at 0x1000 maps segment 1 to RVA 0x1000 plus the offset.
  PdbReadResult r = ReadPdb(file, {text});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.identity.guid, guid);
  EXPECT_EQ(r.identity.dbi_age, 5u);
  ASSERT_EQ(r.read.symbols.size(), publics.size());
  // For the highest offset, 0x1000 + 999999 * 16 = 0x1000 + 0xF423F0 = 0xF433F0.
  EXPECT_EQ(r.read.symbols.back().rva, 0x1000 + 999'999u * 16);
  // ShortName of the demangled ?f999999@@YAXXZ drops the calling convention and return type.
  EXPECT_EQ(ShortName(r.read.Name(r.read.symbols.back())), "f999999(void)");
}

}  // namespace
}  // namespace tarnwick::symbols
