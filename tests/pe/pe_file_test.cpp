// ParsePeFile and the code sections a sweep of the file covers.
#include "pe/pe_file.h"

#include <gtest/gtest.h>

#include "pe/image_builder.h"

namespace tarnwick::pe {
namespace {

// A file whose one section (at 0x1000, 0x1000 raw bytes) has `characteristics`; the file is
// cut to `size` bytes.
std::vector<uint8_t> FileWithSection(uint32_t characteristics, size_t size = 0x2000) {
  testing::ImageBuilder b(0x2000);
  b.sectionTable[0].Characteristics = characteristics;
  b.sectionTable[0].PointerToRawData = 0x1000;
  b.sectionTable[0].SizeOfRawData = 0x1000;
  std::vector<uint8_t> file = b.Build();
  file.resize(size);
  return file;
}

TEST(PeFileTest, CodeSectionsOfAFile) {
  struct Case {
    const char* what;
    uint32_t characteristics;
    size_t size;
    size_t code_bytes;  // 0: no code sections
  };
  const Case cases[] = {
      {"code", kSectionCode, 0x2000, 0x1000},
      {"execute only", kSectionExecute, 0x2000, 0x1000},
      {"cut short", kSectionCode, 0x1800, 0x800},
      {"data only", 0x40000040, 0x2000, 0},
      {"code past the end of the file", kSectionCode, 0x1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = FileWithSection(c.characteristics, c.size);
    std::optional<PeFileLayout> layout = ParsePeFile(file);
    ASSERT_TRUE(layout);
    EXPECT_EQ(HasCodeSections(*layout, file), c.code_bytes != 0);
    const std::vector<CodeSectionBytes> code = CodeSections(*layout, file);
    EXPECT_EQ(code.empty() ? 0 : code[0].bytes.size(), c.code_bytes);
  }
}

}  // namespace
}  // namespace tarnwick::pe
