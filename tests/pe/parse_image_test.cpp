// ParseImage over images laid out in a fake target: the header phase, the import and export
// phases with their failure rules, and hostile headers.
#include <gtest/gtest.h>

#include "pe/image_builder.h"
#include "pe/image_parser.h"
#include "support/fake_platform.h"

namespace tarnwick::pe {
namespace {

using testing::ImageBuilder;
using testing::ImportDll;
using testing::ImportFn;

constexpr uint32_t kBase = 0x10000000;

// Each call maps the built bytes into a fresh FakeMemory at base. ParseImage then reads through
// that memory rather than from the buffer.
ImageInfo Parse(const ImageBuilder& b, uint32_t base = kBase) {
  process::FakeMemory memory;
  memory.AddRegion(base, b.Build());
  return ParseImage(memory, base);
}

// A valid image with one import module and one export, used as the starting point.
ImageBuilder Sample() {
  // The section, the imports and the exports each take their own page (0x1000, 0x2000 and 0x3000).
  // Tests can therefore remove one part by leaving its page unmapped.
  ImageBuilder b(0x4000);
  b.nt.OptionalHeader.AddressOfEntryPoint = 0x1010;
  // The bound slot value differs from the lookup entry. This shows that iat_value comes from the
  // slot while the name comes from the lookup table.
  b.AddImports(0x2000, {{"KERNEL32.dll", {{"ExitProcess", 0x11A, 0x7B601234}}}});
  b.AddExports(0x3000, "sample.dll", 1, {0x1000}, {{"Run", 0}});
  return b;
}

TEST(ParseImageTest, ReadsHeadersSectionsImportsAndExports) {
  ImageInfo info = Parse(Sample());
  EXPECT_EQ(info.dos_header.e_magic, kDosMagic);
  EXPECT_EQ(info.nt_headers.OptionalHeader.AddressOfEntryPoint, 0x1010u);
  ASSERT_EQ(info.sections.size(), 1u);
  EXPECT_EQ(info.sections[0].VirtualAddress, 0x1000u);
  ASSERT_TRUE(info.has_imports);
  ASSERT_EQ(info.imports.size(), 1u);
  EXPECT_EQ(info.imports[0].name, "KERNEL32.dll");
  ASSERT_EQ(info.imports[0].functions.size(), 1u);
  const ImportFunction& f = info.imports[0].functions[0];
  EXPECT_EQ(f.name, "ExitProcess");
  EXPECT_EQ(f.hint_or_ordinal, 0x11A);
  EXPECT_EQ(f.iat_value, 0x7B601234u);
  ASSERT_TRUE(info.has_exports);
  EXPECT_EQ(info.export_module_name, "sample.dll");
  ASSERT_EQ(info.exports.size(), 1u);
  // An export's address is the base plus its RVA. Its ordinal is the directory's Base (1) plus its
  // index (0).
  EXPECT_EQ(info.exports[0].address, kBase + 0x1000);
  EXPECT_EQ(info.exports[0].name, "Run");
  EXPECT_EQ(info.exports[0].ordinal, 1);
}

// Header phase: where the parse ends early, what it copied, and both flags false.
TEST(ParseImageTest, HeaderPhaseEndsEarly) {
  struct Case {
    const char* what;
    void (*edit)(ImageBuilder&);
    // ntCopied tells whether the NT headers were copied, checked through Machine 0x14C. sections
    // is how many section headers were kept.
    bool ntCopied;
    size_t sections;
  };
  const Case cases[] = {
      {"NT headers past the window", [](ImageBuilder& b) { b.dos.e_lfanew = 4000; }, false, 0},
      {"e_lfanew near 0xFFFFFFFF", [](ImageBuilder& b) { b.dos.e_lfanew = 0xFFFFFFF0; }, false, 0},
      {"e_lfanew negative as signed", [](ImageBuilder& b) { b.dos.e_lfanew = 0x80000000; }, false,
       0},
      {"no PE signature", [](ImageBuilder& b) { b.nt.Signature = 0x454E; }, true, 0},
      {"no sections", [](ImageBuilder& b) { b.nt.FileHeader.NumberOfSections = 0; }, true, 0},
      {"65535 sections", [](ImageBuilder& b) { b.nt.FileHeader.NumberOfSections = 65535; }, true,
       0},
      {"table one entry past the window",
       [](ImageBuilder& b) {
         // With e_lfanew 0x40, the section table starts at 0x40+0xF8 = 0x138. 95 entries would end
         // at 0x1010, one entry past the first 0x1000 bytes, while 94 end at 0xFE8, inside them.
         b.dos.e_lfanew = 0x40;
         b.nt.FileHeader.NumberOfSections = 95;
       },
       true, 0},
      {"table filling the window",
       [](ImageBuilder& b) {
         b.dos.e_lfanew = 0x40;
         b.nt.FileHeader.NumberOfSections = 94;
       },
       true, 94},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b = Sample();
    c.edit(b);
    ImageInfo info = Parse(b);
    EXPECT_EQ(info.nt_headers.FileHeader.Machine, c.ntCopied ? 0x14C : 0);
    EXPECT_EQ(info.sections.size(), c.sections);
    // Whenever no sections were read, neither the import nor the export phase may leave anything
    // behind.
    if (c.sections == 0) {
      EXPECT_FALSE(info.has_imports);
      EXPECT_FALSE(info.has_exports);
      EXPECT_TRUE(info.imports.empty());
      EXPECT_TRUE(info.exports.empty());
    }
  }
}

TEST(ParseImageTest, UnreadableFirstPageGivesAnEmptyResult) {
  process::FakeMemory memory;
  std::vector<uint8_t> image = Sample().Build();
  // Only the pages from 0x1000 on are mapped, so the DOS header itself cannot be read and every
  // field stays at its default.
  memory.AddRegion(kBase + 0x1000, std::vector<uint8_t>(image.begin() + 0x1000, image.end()));
  ImageInfo info = ParseImage(memory, kBase);
  EXPECT_EQ(info.dos_header.e_magic, 0);
  EXPECT_EQ(info.nt_headers.Signature, 0u);
  EXPECT_TRUE(info.sections.empty());
  EXPECT_FALSE(info.has_imports);
  EXPECT_FALSE(info.has_exports);
}

// Unreadable pages inside the image read as zeros: an import table on a missing page ends
// at its first (zero) descriptor, the exports are still read.
TEST(ParseImageTest, UnreadablePagesInsideTheImageReadAsZeros) {
  process::FakeMemory memory;
  std::vector<uint8_t> image = Sample().Build();
  memory.AddRegion(kBase, std::vector<uint8_t>(image.begin(), image.begin() + 0x2000));
  memory.AddRegion(kBase + 0x3000, std::vector<uint8_t>(image.begin() + 0x3000, image.end()));
  ImageInfo info = ParseImage(memory, kBase);
  EXPECT_FALSE(info.has_imports);
  EXPECT_TRUE(info.imports.empty());
  EXPECT_TRUE(info.has_exports);
}

TEST(ParseImageTest, DescriptorSlotsRoundHalfToEven) {
  std::vector<ImportDll> dlls;
  // Six modules, each with one named function, make a 140-byte table, counting its terminator.
  // Each case below cuts Size under that.
  for (int i = 0; i < 6; ++i) dlls.push_back({"m" + std::to_string(i) + ".dll", {{"F", 1}}});
  const std::pair<uint32_t, size_t> cases[] = {
      {100, 4}, {110, 4}, {50, 2}, {70, 2}, {90, 4}, {30, 0}, {20, 0}, {10, 0}, {0, 0},
  };
  for (auto [size, modules] : cases) {
    SCOPED_TRACE(size);
    ImageBuilder b(0x4000);
    b.AddImports(0x2000, dlls);
    // The directory's Size is overwritten after AddImports, so only the count of descriptors read
    // changes. has_imports follows whether any module was read.
    b.nt.OptionalHeader.DataDirectory[kDirectoryImport].Size = size;
    ImageInfo info = Parse(b);
    EXPECT_EQ(info.imports.size(), modules);
    EXPECT_EQ(info.has_imports, modules > 0);
  }
}

TEST(ParseImageTest, ImportsByOrdinalByNameAndWithoutLookupTable) {
  ImageBuilder b(0x4000);
  // A.dll mixes an ordinal entry with a named one. B.dll has no functions but still counts as a
  // module. C.dll has no lookup table.
  b.AddImports(0x2000, {{"A.dll", {{"", 0x1C, 0x401000}, {"Named", 7, 0x401010}}},
                        {"B.dll", {}},
                        {"C.dll", {{"", 5, 0x80000005}}, true}});
  ImageInfo info = Parse(b);
  ASSERT_TRUE(info.has_imports);
  ASSERT_EQ(info.imports.size(), 3u);
  const auto& a = info.imports[0].functions;
  ASSERT_EQ(a.size(), 2u);
  // An unnamed import gets the prefix "Hint:" and its number in hex. The slots are consecutive, so
  // the second function's slot lies 4 bytes after the first's.
  EXPECT_EQ(a[0].name, "Hint:1Ch");
  EXPECT_EQ(a[0].hint_or_ordinal, 0x1C);
  EXPECT_EQ(a[1].name, "Named");
  EXPECT_EQ(a[1].hint_or_ordinal, 7);
  EXPECT_EQ(a[1].iat_rva, a[0].iat_rva + 4);
  EXPECT_EQ(a[1].iat_value, 0x401010u);
  EXPECT_TRUE(info.imports[1].functions.empty());
  // Read through its slots: the top bit set reads as an ordinal.
  ASSERT_EQ(info.imports[2].functions.size(), 1u);
  EXPECT_EQ(info.imports[2].functions[0].name, "Hint:5h");
}

TEST(ParseImageTest, DescriptorWithoutSlotsEndsTheList) {
  ImageBuilder b(0x4000);
  b.AddImports(0x2000, {{"A.dll", {{"F", 1}}}, {"B.dll", {{"G", 2}}}, {"C.dll", {{"H", 3}}}});
  // This zeroes the FirstThunk of the third descriptor, at 0x2000+40+16. The list ends there with
  // two modules, and the parse is still a success.
  b.Put32(0x2000 + 2 * 20 + 16, 0);  // FirstThunk of slot 2
  ImageInfo info = Parse(b);
  EXPECT_TRUE(info.has_imports);
  EXPECT_EQ(info.imports.size(), 2u);
}

// Any of these import failures clears has_exports too, even though the exports in Sample are
// intact.
TEST(ParseImageTest, ImportFailuresClearBothFlags) {
  struct Case {
    const char* what;
    void (*edit)(ImageBuilder&);
  };
  const Case cases[] = {
      {"bound slot read as a name address outside the image",
       [](ImageBuilder& b) {
         // With no lookup table, the bound value is read from the slot. Its top bit is clear, so
         // it is taken as a hint/name RVA, and that RVA lies outside the 0x4000-byte image.
         b.AddImports(0x2000, {{"A.dll", {{"", 1, 0x7B601234}}, true}});
       }},
      {"module name RVA out of bounds", [](ImageBuilder& b) { b.Put32(0x2000 + 12, 0x7FFFFFFF); }},
      {"directory beyond SizeOfImage",
       [](ImageBuilder& b) {
         b.nt.OptionalHeader.DataDirectory[kDirectoryImport].VirtualAddress = 0xFFFFFFF0;
       }},
      {"SizeOfImage 0", [](ImageBuilder& b) { b.nt.OptionalHeader.SizeOfImage = 0; }},
      {"module name without its zero byte",
       [](ImageBuilder& b) {
         // The name starts at 0x3FFC, and all four bytes up to the image's end are nonzero, so the
         // text has no terminator inside the image.
         b.Put32(0x2000 + 12, 0x3FFC);
         b.Put32(0x3FFC, 0x41414141);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b = Sample();
    c.edit(b);
    ImageInfo info = Parse(b);
    EXPECT_FALSE(info.has_imports);
    EXPECT_FALSE(info.has_exports);
  }
}

// Thunk arrays of ordinals: `count` slots at `rva`, shared by `descriptors` descriptors.
ImageBuilder SharedThunks(uint32_t count, uint32_t descriptors) {
  // The slots all hold 0x80000001, an import by ordinal 1, and end in a zero slot. The descriptor
  // table follows them, and the module name follows descriptors+1 entries. The image keeps 0x1000
  // spare bytes for those.
  const uint32_t thunks = 0x2000;
  ImageBuilder b(thunks + 4 * (count + 1) + 0x1000);
  for (uint32_t t = 0; t < count; ++t) b.Put32(thunks + 4 * t, 0x80000001);
  const uint32_t desc = thunks + 4 * (count + 1);
  const uint32_t name = desc + 20 * (descriptors + 1);
  b.PutText(name, "X.dll");
  b.Put32(desc + 12, name);  // one real descriptor, repeated below
  b.Put32(desc + 16, thunks);
  b.nt.OptionalHeader.DataDirectory[kDirectoryImport] = {desc, 20 * (descriptors + 1)};
  return b;
}

// A single module may have 20001 functions but not 20002. Modules that share slots add to one
// total: 2×20001 passes, while 50×20001 = 1,000,050 fails.
TEST(ParseImageTest, ImportLimits) {
  struct Case {
    const char* what;
    uint32_t slots;
    uint32_t descriptors;
    bool ok;
  };
  const Case cases[] = {
      {"20001 functions in one module", 20001, 1, true},
      {"20002 functions in one module", 20002, 1, false},
      {"2 modules sharing 20001 slots", 20001, 2, true},
      {"50 modules sharing 20001 slots: over a million functions", 20001, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b = SharedThunks(c.slots, c.descriptors);
    std::vector<uint8_t> image = b.Build();
    const uint32_t desc = b.nt.OptionalHeader.DataDirectory[kDirectoryImport].VirtualAddress;
    // Descriptor 0 is copied into positions 1 to n-1 of the built bytes. The entry after them
    // stays zero and ends the table.
    for (uint32_t i = 1; i < c.descriptors; ++i) {
      std::memcpy(image.data() + desc + 20 * i, image.data() + desc, 20);
    }
    process::FakeMemory memory;
    memory.AddRegion(kBase, image);
    ImageInfo info = ParseImage(memory, kBase);
    EXPECT_EQ(info.has_imports, c.ok);
    if (c.ok) {
      EXPECT_EQ(info.imports.size(), c.descriptors);
    }
  }
}

TEST(ParseImageTest, ExportTables) {
  struct Case {
    const char* what;
    uint32_t base;
    std::vector<uint32_t> functions;
    std::vector<std::pair<std::string, uint16_t>> names;
    // The expected ordinal is Base plus the function's index, kept in 16 bits. The name text keeps
    // the full 32-bit value. For Base 0xFFFFFFFF, index 0 gives 0xFFFF with "Ord:FFFFFFFFh", and
    // index 1 wraps to 0.
    std::vector<std::tuple<uint16_t, std::string, uint32_t>> expected;  // ordinal, name, rva
  };
  const Case cases[] = {
      {"a hole and a function without a name",
       1,
       {0x1000, 0, 0x1020},
       {{"First", 0}},
       {{1, "First", 0x1000}, {3, "Ord:3h", 0x1020}}},
      {"two names of one function: the later wins",
       1,
       {0x1000},
       {{"A", 0}, {"B", 0}},
       {{1, "B", 0x1000}}},
      {"no names", 1, {0x1000, 0x1010}, {}, {{1, "Ord:1h", 0x1000}, {2, "Ord:2h", 0x1010}}},
      {"ordinal kept as its low 16 bits",
       0xFFFFFFFF,
       {0x1000, 0x1010},
       {},
       {{0xFFFF, "Ord:FFFFFFFFh", 0x1000}, {0, "Ord:0h", 0x1010}}},
      {"ordinal 10", 10, {0x1000}, {}, {{10, "Ord:Ah", 0x1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b(0x4000);
    b.AddExports(0x3000, "x.dll", c.base, c.functions, c.names);
    ImageInfo info = Parse(b);
    ASSERT_TRUE(info.has_exports);
    ASSERT_EQ(info.exports.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(info.exports[i].ordinal, std::get<0>(c.expected[i]));
      EXPECT_EQ(info.exports[i].name, std::get<1>(c.expected[i]));
      EXPECT_EQ(info.exports[i].address, kBase + std::get<2>(c.expected[i]));
    }
  }
}

TEST(ParseImageTest, ExportsWithoutFunctionsAreNotAFailure) {
  ImageBuilder b = Sample();
  // An empty function table leaves has_exports false without failing. The module name is still
  // read, and the imports are unaffected.
  b.AddExports(0x3000, "empty.dll", 1, {}, {});
  ImageInfo info = Parse(b);
  EXPECT_TRUE(info.has_imports);
  EXPECT_FALSE(info.has_exports);
  EXPECT_EQ(info.export_module_name, "empty.dll");
}

TEST(ParseImageTest, ExportFailuresClearBothFlags) {
  // Each edit makes one table or count point outside the image. The "Run" name refers to index 0,
  // so NumberOfFunctions 0 leaves that name pointing beyond the table. A function table at 0x3FFE
  // would cross the end at 0x4000, and a Name of 0x4000 equals SizeOfImage.
  const std::pair<const char*, void (*)(ImageExportDirectory&)> cases[] = {
      {"name index beyond the function table",
       [](ImageExportDirectory& e) { e.NumberOfFunctions = 0; }},
      {"counts of 0xFFFFFFFF",
       [](ImageExportDirectory& e) {
         e.Base = 0xFFFFFFFF;
         e.NumberOfFunctions = 0xFFFFFFFF;
         e.NumberOfNames = 0xFFFFFFFF;
       }},
      {"function table past the image",
       [](ImageExportDirectory& e) { e.AddressOfFunctions = 0x3FFE; }},
      {"name table out of bounds", [](ImageExportDirectory& e) { e.AddressOfNames = 0xFFFFFFFC; }},
      {"module name out of bounds", [](ImageExportDirectory& e) { e.Name = 0x4000; }},
  };
  // The directory Sample wrote is read back, one field is changed, and it is written back at the
  // same RVA.
  for (auto [what, edit] : cases) {
    SCOPED_TRACE(what);
    ImageBuilder b = Sample();
    ImageExportDirectory ed = b.ExportDirectory();
    edit(ed);
    b.PutExportDirectory(0x3000, ed);
    ImageInfo info = Parse(b);
    EXPECT_FALSE(info.has_imports);
    EXPECT_FALSE(info.has_exports);
    EXPECT_TRUE(info.exports.empty());
  }
}

// Every name is checked, also one that names a function without an address (which is never
// listed): a bad name fails the parse either way.
TEST(ParseImageTest, ExportNameTexts) {
  struct Case {
    const char* what;
    uint32_t nameRva;
    uint32_t bytes;          // at 0x3FFC, the image's last four bytes
    uint32_t namedFunction;  // the RVA of the function the name names
    const char* name;        // the first export's name, nullptr for a failed parse
  };
  const Case cases[] = {
      {"ends at the image's last byte", 0x3FFC, 0x00414141, 0x1000, "AAA"},
      {"no zero byte before the image ends", 0x3FFC, 0x41414141, 0x1000, nullptr},
      {"RVA 0xFFFFFFFF", 0xFFFFFFFF, 0, 0x1000, nullptr},
      {"RVA 0xFFFFFFFF naming a function without an address", 0xFFFFFFFF, 0, 0, nullptr},
      {"RVA 0: the text of the DOS header", 0, 0, 0x1000, "MZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b = Sample();
    // The name refers to index 0. A namedFunction of 0 makes that index a hole, yet the name is
    // still checked.
    b.AddExports(0x3000, "x.dll", 1, {c.namedFunction, 0x1010}, {{"Named", 0}});
    ImageExportDirectory ed = b.ExportDirectory();
    b.Put32(ed.AddressOfNames, c.nameRva);
    // On the little-endian host, 0x00414141 stores three 'A' bytes and then a zero at 0x3FFF, the
    // image's last byte.
    b.Put32(0x3FFC, c.bytes);
    b.dos.e_cblp = 0;  // "MZ" then a zero byte
    ImageInfo info = Parse(b);
    EXPECT_EQ(info.has_exports, c.name != nullptr);
    if (c.name != nullptr) {
      EXPECT_EQ(info.exports.at(0).name, c.name);
    }
  }
}

// A huge SizeOfImage costs nothing: only the pages the parse touches are read, and
// counts within the bound but beyond the parser's limits fail without a big allocation.
TEST(ParseImageTest, HugeImagesAreReadAPageAtATime) {
  ImageBuilder b = Sample();
  // Only 0x4000 bytes are mapped behind a SizeOfImage of 0xFFFFF000. Reading the whole image would
  // far exceed the four-page budget checked below.
  b.nt.OptionalHeader.SizeOfImage = 0xFFFFF000;
  process::FakeMemory memory;
  memory.AddRegion(kBase, b.Build());
  ImageInfo info = ParseImage(memory, kBase);
  EXPECT_TRUE(info.has_imports);
  EXPECT_TRUE(info.has_exports);
  EXPECT_LE(memory.bytes_read(), 4u * 4096);

  ImageExportDirectory ed = b.ExportDirectory();
  ed.NumberOfFunctions = 0x30000000;  // the table fits the bound, not the limit
  b.PutExportDirectory(0x3000, ed);
  process::FakeMemory memory2;
  memory2.AddRegion(kBase, b.Build());
  // 0x30000000 entries of 4 bytes span 0xC0000000 bytes. That is still below SizeOfImage, so only
  // the parser's own limit can reject them.
  EXPECT_FALSE(ParseImage(memory2, kBase).has_exports);
}

TEST(ParseImageTest, ImageAtTheTopOfTheAddressSpace) {
  ImageBuilder b = Sample();
  // 0xFFFFC000 + 0x20000 goes past 2^32. The parse must still succeed, and export addresses such
  // as 0xFFFFD000 must stay below the top.
  b.nt.OptionalHeader.SizeOfImage = 0x20000;  // runs past 4 GiB from the base below
  process::FakeMemory memory;
  memory.AddRegion(0xFFFFC000, b.Build());
  ImageInfo info = ParseImage(memory, 0xFFFFC000);
  EXPECT_TRUE(info.has_imports);
  EXPECT_EQ(info.exports.at(0).address, 0xFFFFC000u + 0x1000);
}

TEST(OrdinalTextTest, Formats) {
  // The prefix is followed by the value in uppercase hex, without leading zeros, and then "h". A
  // value of 0 gives "0".
  EXPECT_EQ(OrdinalText("Hint:", 0x1C), "Hint:1Ch");
  EXPECT_EQ(OrdinalText("Ord:", 0), "Ord:0h");
  EXPECT_EQ(OrdinalText("Ord:", 0xFFFFFFFF), "Ord:FFFFFFFFh");
}

}  // namespace
}  // namespace tarnwick::pe
