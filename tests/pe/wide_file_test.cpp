// A PE32+ file read as a file: its 64-bit header fields, the runtime functions of its
// exception directory (bounded by the file, chained parts followed to their function) and
// its named exports.
#include "pe/wide_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pe/image_builder.h"

namespace tarnwick::pe {
namespace {

// A 64-bit DLL at 180000000 with one section at RVA 1000 (file offset 1000, 1000 bytes).
// The 32-bit builder makes it: the PE32+ fields are laid over the PE32 ones (ImageBase's
// low half where BaseOfData is, the stack and heap sizes and the directories 16 bytes on)
// and the section table moves after the longer optional header. `pdata` is the exception
// directory's RVA and size.
std::vector<uint8_t> WideFile(uint32_t pdata, uint32_t pdata_size,
                              const std::vector<uint32_t>& words, uint32_t at = 0x1800) {
  testing::ImageBuilder b(0x2000, 1);
  auto& o = b.nt.OptionalHeader;
  o.Magic = 0x20B;
  o.BaseOfData = 0x80000000;  // ImageBase, low half
  o.ImageBase = 1;            // ImageBase, high half
  o.SizeOfHeaders = 0x400;
  o.DataDirectory[1].Size = 16;                  // NumberOfRvaAndSizes
  o.DataDirectory[3 + 2] = {pdata, pdata_size};  // the exception directory, 16 bytes on
  b.nt.FileHeader.Machine = 0x8664;
  b.nt.FileHeader.SizeOfOptionalHeader = 240;
  b.sectionTable[0].PointerToRawData = 0x1000;
  b.sectionTable[0].SizeOfRawData = 0x1000;
  for (size_t i = 0; i < words.size(); ++i) b.Put32(at + 4 * static_cast<uint32_t>(i), words[i]);
  std::vector<uint8_t> file = b.Build();
  const size_t table = 0x80 + 24 + 224;
  std::memmove(file.data() + table + 16, file.data() + table, 40);
  std::memset(file.data() + table, 0, 16);
  // SizeOfStackReserve, 64-bit at 72 of the optional header.
  const uint64_t stack = 0x0000000200100000;
  std::memcpy(file.data() + 0x80 + 24 + 72, &stack, 8);
  return file;
}

TEST(WideFile, HeaderFieldsAre64Bit) {
  const std::vector<uint8_t> file = WideFile(0, 0, {});
  const auto layout = ParsePeFile(file, true);
  ASSERT_TRUE(layout);
  const auto h = ReadWideOptionalHeader(*layout, file);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->image_base, 0x180000000u);
  EXPECT_EQ(h->size_of_stack_reserve, 0x0000000200100000u);
  EXPECT_EQ(h->number_of_rva_and_sizes, 16u);
  // A PE32 file has no such header.
  const std::vector<uint8_t> narrow = testing::ImageBuilder(0x2000, 1).Build();
  EXPECT_FALSE(ReadWideOptionalHeader(*ParsePeFile(narrow, true), narrow));
}

TEST(WideFile, RuntimeFunctionsAreBoundedByTheFile) {
  // Three entries at 1800: a function, an empty one (left out), and one more.
  const std::vector<uint32_t> entries = {0x1000, 0x1040, 0x1900, 0x1050, 0x1050,
                                         0x1900, 0x1060, 0x1080, 0x1900};
  struct Case {
    const char* name;
    uint32_t rva, size;
    size_t expected;
  } cases[] = {
      {"the directory's entries", 0x1800, 36, 2},
      {"a size that is not whole entries", 0x1800, 30, 1},
      {"a size far past the file: only what the section holds", 0x1800, 0xFFFFFFF0, 2},
      {"a directory outside every section", 0x5000, 36, 0},
      {"no directory", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = WideFile(c.rva, c.size, entries);
    const auto layout = ParsePeFile(file, true);
    ASSERT_TRUE(layout);
    const std::vector<RuntimeFunction> f = ReadRuntimeFunctions(*layout, file);
    ASSERT_EQ(f.size(), c.expected);
    if (!f.empty()) {
      EXPECT_EQ(f[0].begin, 0x1000u);
    }
    if (f.size() > 1) {
      EXPECT_EQ(f[1].end, 0x1080u);
    }
  }
}

TEST(WideFile, ChainedPartsLeadToTheirFunction) {
  // Unwind information at 1900 (plain), 1A00 chains to the entry after its two codes
  // (1000..1040), 1B00 chains to itself (a loop ends after a bounded number of links);
  // unwind information outside the file or a chain to an empty entry leaves the start.
  std::vector<uint32_t> words(0x400 / 4, 0);
  auto put = [&words](uint32_t rva, uint32_t v) { words[(rva - 0x1800) / 4] = v; };
  put(0x1900, 0x00000001);  // version 1, no flags, no codes
  put(0x1A00, 0x00020021);  // version 1, UNW_FLAG_CHAININFO (4 << 3), 2 codes
  put(0x1A08, 0x1000);      // the parent entry after the codes (4 + 2 * 2 bytes)
  put(0x1A0C, 0x1040);
  put(0x1A10, 0x1900);
  put(0x1B00, 0x00000021);  // chained, no codes: the parent entry at 1B04
  put(0x1B04, 0x1300);
  put(0x1B08, 0x1310);
  put(0x1B0C, 0x1B00);
  put(0x1C00, 0x00000021);  // chained to an empty entry at 1C04: not followed
  const std::vector<uint8_t> file = WideFile(0, 0, words);
  const auto layout = ParsePeFile(file, true);
  ASSERT_TRUE(layout);
  EXPECT_EQ(ChainedFunctionStart(*layout, file, {0x1000, 0x1040, 0x1900}), 0x1000u);
  EXPECT_EQ(ChainedFunctionStart(*layout, file, {0x1200, 0x1220, 0x1A00}), 0x1000u);
  EXPECT_EQ(ChainedFunctionStart(*layout, file, {0x1300, 0x1310, 0x1B00}), 0x1300u);
  EXPECT_EQ(ChainedFunctionStart(*layout, file, {0x1400, 0x1410, 0x7000}), 0x1400u);
  EXPECT_EQ(ChainedFunctionStart(*layout, file, {0x1500, 0x1510, 0x1C00}), 0x1500u);
}

}  // namespace
}  // namespace tarnwick::pe
