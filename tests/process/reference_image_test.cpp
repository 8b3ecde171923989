// A module's file as the comparison reads it, page by page from the file, holds exactly the
// bytes the loader lays out at the same base: every page of real modules (sections that end
// inside a page, pages no section reaches, debug sections), read in order and at random,
// at the file's own base and relocated (a relocation across a page boundary, relocations
// whose order matters); written bytes read back.
#include "process/reference_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "pe/image_builder.h"
#include "pe/image_headers.h"
#include "process/image/image_loader.h"

namespace tarnwick::process {
namespace {

constexpr uint32_t kPage = pe::kTargetPageSize;

// Every page of `image`, loaded from `path` at `base`, read in order and backwards, equals
// the loader's layout of the file there.
void ExpectTheLoadersLayout(ReferenceImage& image, const std::string& path, uint32_t base) {
  static const std::array<uint8_t, kPage> kZeros{};
  process::image::LoadedProcess expected;
  std::string error;
  ASSERT_TRUE(process::image::MapImageAt(path, base, expected, error)) << error;
  const uint32_t pages = (image.SizeOfImage() + kPage - 1) / kPage;
  auto same = [&](const uint8_t* got, uint32_t page) {
    const uint8_t* want = expected.memory.PageData(base / kPage + page);
    ASSERT_NE(got, nullptr) << "page " << page;
    ASSERT_EQ(std::memcmp(got, want ? want : kZeros.data(), kPage), 0) << "page " << page;
  };
  for (uint32_t p = 0; p < pages; ++p) same(image.ScanPage(base / kPage + p), p);
  for (uint32_t p = pages; p-- > 0;) same(image.Page(base / kPage + p), p);
  EXPECT_EQ(image.Page(base / kPage + pages), nullptr);
  EXPECT_EQ(image.Page(base / kPage - 1), nullptr);
}

TEST(ReferenceImage, HoldsWhatTheLoaderLaysOut) {
  const std::string dir = std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386/";
  if (!std::filesystem::exists(dir + "notepad.exe")) GTEST_SKIP() << "testdata is missing";
  ReferenceImage image;  // one object for every module, as the comparison uses it
  for (const char* name : {"notepad.exe", "user32.dll", "imm32.dll", "version.dll"}) {
    const std::string path = dir + name;
    process::image::ImageFile file;
    std::string error;
    ASSERT_TRUE(process::image::ReadImageFile(path, true, file, error)) << error;
    const uint32_t preferred = file.layout.image_base;
    for (const uint32_t base : {preferred, preferred + 0x10000000u}) {
      SCOPED_TRACE(std::string(name) + (base == preferred ? " at its base" : " relocated"));
      ASSERT_TRUE(image.Load(path, base, error)) << error;
      ASSERT_EQ(image.SizeOfImage(), file.layout.size_of_image);
      EXPECT_FALSE(image.laid_out_whole());
      ExpectTheLoadersLayout(image, path, base);
      const uint32_t pages = (image.SizeOfImage() + kPage - 1) / kPage;

      // Written bytes across a page boundary read back, in both passes.
      const uint32_t at = base + 2 * kPage - 2;
      const uint8_t bytes[4] = {0xDE, 0xAD, 0xBE, 0xEF};
      image.Write(at, bytes);
      uint8_t back[4] = {};
      ASSERT_TRUE(image.Read(at, back));
      EXPECT_EQ(std::memcmp(back, bytes, 4), 0);
      EXPECT_EQ(image.ScanPage(base / kPage + 1)[kPage - 1], 0xAD);
      EXPECT_FALSE(image.Read(base + pages * kPage - 2, back));
    }
  }
}

// The file `b` builds, in the temporary folder; its path.
std::string Written(const tarnwick::testing::ImageBuilder& b, const std::string& name) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("tarnwick-" + name + ".dll")).string();
  const std::vector<uint8_t> bytes = b.Build();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A small image at 0x400000 with a relocation table at 0x1800 naming `entries` (type and
// RVA) of the page at 0x1000, the table's own page.
std::string RelocatedFile(const std::vector<std::pair<int, uint32_t>>& entries) {
  tarnwick::testing::ImageBuilder b(0x4000, 2);
  b.nt.OptionalHeader.ImageBase = 0x400000;
  b.nt.OptionalHeader.SizeOfHeaders = 0x400;
  for (uint32_t i = 0; i < 2; ++i) {
    b.sectionTable[i].PointerToRawData = 0x1000 * (i + 1);
    b.sectionTable[i].SizeOfRawData = 0x1000;
  }
  b.Put16(0x1100, 0x0040);    // HIGH
  b.Put16(0x1200, 0x1000);    // LOW
  b.Put32(0x1300, 0x400500);  // HIGHLOW
  b.Put32(0x1FFE, 0x401234);  // HIGHLOW across the two sections' pages
  const uint32_t block_size = 8 + 2 * static_cast<uint32_t>(entries.size());
  b.nt.OptionalHeader.DataDirectory[pe::kDirectoryBaseReloc] = {0x1800, block_size};
  b.Put32(0x1800, 0x1000);
  b.Put32(0x1804, block_size);
  for (size_t i = 0; i < entries.size(); ++i) {
    b.Put16(0x1808 + 2 * static_cast<uint32_t>(i),
            static_cast<uint16_t>(entries[i].first << 12 | (entries[i].second - 0x1000)));
  }
  return Written(b, "relocated-" + std::to_string(entries.size()));
}

TEST(ReferenceImage, RelocatesEachPageAsTheLoaderDoes) {
  struct Case {
    std::vector<std::pair<int, uint32_t>> entries;
    bool whole;  // laid out whole by the loader: the relocations' order matters
  };
  const Case cases[] = {
      {{{3, 0x1FFE}, {1, 0x1100}, {2, 0x1200}, {3, 0x1300}, {0, 0x1000}}, false},
      {{{3, 0x1FFE}, {3, 0x1300}, {3, 0x1302}}, true},  // two that overlap
      {{{3, 0x1FFE}, {3, 0x1300}, {3, 0x180A}}, true},  // one inside the table
  };
  ReferenceImage image;
  for (const Case& c : cases) {
    const std::string path = RelocatedFile(c.entries);
    SCOPED_TRACE(path);
    std::string why;
    for (const uint32_t base : {0x400000u, 0x10000000u}) {
      ASSERT_TRUE(image.Load(path, base, why)) << why;
      EXPECT_EQ(image.laid_out_whole(), c.whole && base != 0x400000u);
      ExpectTheLoadersLayout(image, path, base);
    }
    uint8_t value[4] = {};
    ASSERT_TRUE(image.Read(0x10001FFE, value));  // relocated: 0x401234 - 0x400000 + base
    EXPECT_EQ(value[2], 0x00);
    EXPECT_EQ(value[3], 0x10);
    std::filesystem::remove(path);
  }
}

// More sections than an image may have (each would be looked at for every page made): the
// loader lays the file out.
TEST(ReferenceImage, AFileOfManySectionsIsLaidOutByTheLoader) {
  constexpr uint16_t kSections = 200;
  tarnwick::testing::ImageBuilder b(0x1000 * (kSections + 1), kSections);
  b.nt.OptionalHeader.ImageBase = 0x400000;
  b.nt.OptionalHeader.SizeOfHeaders = 0x400;
  for (uint32_t i = 0; i < kSections; ++i) {
    b.sectionTable[i].PointerToRawData = b.sectionTable[i].VirtualAddress;
    b.sectionTable[i].SizeOfRawData = 0x200;
    b.Put32(b.sectionTable[i].VirtualAddress + 0x100, i);
  }
  const std::string path = Written(b, "sections");
  ReferenceImage image;
  std::string why;
  ASSERT_TRUE(image.Load(path, 0x400000, why)) << why;
  EXPECT_TRUE(image.laid_out_whole());
  ExpectTheLoadersLayout(image, path, 0x400000);
  std::filesystem::remove(path);
}

TEST(ReferenceImage, RefusesWhatTheLoaderRefuses) {
  ReferenceImage image;
  std::string why;
  EXPECT_FALSE(image.Load("/nonexistent/x.dll", 0x10000000, why));
  EXPECT_NE(why.find("cannot open"), std::string::npos) << why;
  const std::string dir = std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386/";
  if (!std::filesystem::exists(dir + "notepad.exe")) GTEST_SKIP() << "testdata is missing";
  EXPECT_FALSE(image.Load(dir + "notepad.exe", 0x400800, why));  // not a page boundary
  EXPECT_NE(why.find("at its base"), std::string::npos) << why;
  EXPECT_FALSE(image.Load(dir + "notepad.exe", 0xFFFF0000, why));  // past 4 GiB
  EXPECT_NE(why.find("at its base"), std::string::npos) << why;
}

}  // namespace
}  // namespace tarnwick::process
