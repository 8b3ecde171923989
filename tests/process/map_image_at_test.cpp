// A file mapped alone at a base of the caller's choosing (what the module comparison lays out
// again): a PE32+ image is mapped there too, its 64-bit relocations applied for that base,
// while loading it as a program still refuses it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "pe/image_builder.h"
#include "process/image/image_loader.h"
#include "process/image/sparse_memory.h"

namespace tarnwick::process::image {
namespace {

// A 64-bit program at ImageBase 0x400000 with one section at 0x1000 whose 8 bytes at 0x1100
// hold the address 0x401234, named by one DIR64 relocation at 0x1800. The 32-bit builder
// makes it: the PE32+ fields are laid over the PE32 ones (ImageBase's low half where
// BaseOfData is, NumberOfRvaAndSizes and the directories 16 bytes on), and the section table
// moved after the longer optional header.
std::vector<uint8_t> Pe32PlusFile() {
  testing::ImageBuilder b(0x2000, 1);
  auto& o = b.nt.OptionalHeader;
  o.Magic = 0x20B;
  o.BaseOfData = 0x400000;  // ImageBase, low half
  o.ImageBase = 0;          // ImageBase, high half
  o.SizeOfHeaders = 0x400;
  o.DataDirectory[1].Size = 16;  // NumberOfRvaAndSizes
  o.DataDirectory[5 + 2] = {0x1800, 12};
  b.nt.FileHeader.Machine = 0x8664;
  b.nt.FileHeader.SizeOfOptionalHeader = 240;
  b.sectionTable[0].PointerToRawData = 0x1000;
  b.sectionTable[0].SizeOfRawData = 0x1000;
  b.Put32(0x1100, 0x401234);
  b.Put32(0x1800, 0x1000);
  b.Put32(0x1804, 12);
  b.Put16(0x1808, 0xA100);  // DIR64 at 0x1100
  std::vector<uint8_t> file = b.Build();
  const size_t table = 0x80 + 24 + 224;
  std::memmove(file.data() + table + 16, file.data() + table, 40);
  std::memset(file.data() + table, 0, 16);
  return file;
}

TEST(MapImageAt, MapsAPe32PlusImageRelocatedForItsBase) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("tarnwick-pe32plus-" + std::to_string(::getpid()) + ".exe");
  const std::vector<uint8_t> file = Pe32PlusFile();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

  LoadedProcess at_its_base;
  LoadedProcess elsewhere;
  std::string error;
  ASSERT_TRUE(MapImageAt(path.string(), 0x400000, at_its_base, error)) << error;
  ASSERT_TRUE(MapImageAt(path.string(), 0x10000000, elsewhere, error)) << error;
  uint8_t value[8] = {};
  ASSERT_TRUE(at_its_base.memory.Read(0x401100, value));
  EXPECT_EQ(std::vector<uint8_t>(value, value + 8),
            (std::vector<uint8_t>{0x34, 0x12, 0x40, 0x00, 0, 0, 0, 0}));
  ASSERT_TRUE(elsewhere.memory.Read(0x10001100, value));
  EXPECT_EQ(std::vector<uint8_t>(value, value + 8),
            (std::vector<uint8_t>{0x34, 0x12, 0x00, 0x10, 0, 0, 0, 0}));
  EXPECT_EQ(elsewhere.modules.at(0).size, 0x2000u);

  LoadedProcess program;
  EXPECT_FALSE(LoadProcess(path.string(), {}, program, error));
  EXPECT_NE(error.find("is not a PE32 image"), std::string::npos) << error;
  std::filesystem::remove(path);
}

// The buffers Clear() keeps come back as fresh pages: a page written in part reads as zeros
// elsewhere, whatever the page that used the buffer before held.
TEST(SparseMemory, ClearedMemoryReusesNoOldBytes) {
  SparseMemory memory;
  ASSERT_TRUE(memory.Map(0x10000, 2 * kPageSize));
  const std::vector<uint8_t> full(2 * kPageSize, 0xAA);
  ASSERT_TRUE(memory.Write(0x10000, full));
  memory.Clear();
  EXPECT_FALSE(memory.IsMapped(0x10000, 1));
  EXPECT_EQ(memory.data_bytes(), 0u);

  ASSERT_TRUE(memory.Map(0x20000, 2 * kPageSize));
  const uint8_t four[] = {1, 2, 3, 4};
  ASSERT_TRUE(memory.Write(0x20000 + 8, four));
  std::vector<uint8_t> page(kPageSize);
  ASSERT_TRUE(memory.Read(0x20000, page));
  std::vector<uint8_t> expected(kPageSize, 0);
  std::copy(four, four + 4, expected.begin() + 8);
  EXPECT_EQ(page, expected);
}

}  // namespace
}  // namespace tarnwick::process::image
