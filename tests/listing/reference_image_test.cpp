// A module's file as the comparison reads it, page by page from the file, holds exactly the
// bytes the loader lays out at the same base: every page of real modules (sections that end
// inside a page, pages no section reaches, debug sections), read in order and at random,
// at the file's own base and relocated; written bytes read back.
#include "listing/reference_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include "process/image/image_loader.h"

namespace tarnwick::listing {
namespace {

constexpr uint32_t kPage = pe::kTargetPageSize;

// The loader's layout of `path` at `base`.
bool LaidOut(const std::string& path, uint32_t base, process::image::LoadedProcess& process) {
  std::string error;
  return process::image::MapImageAt(path, base, process, error);
}

TEST(ReferenceImage, HoldsWhatTheLoaderLaysOut) {
  const std::string dir = std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386/";
  if (!std::filesystem::exists(dir + "notepad.exe")) GTEST_SKIP() << "testdata is missing";
  ReferenceImage image;  // one object for every module, as the comparison uses it
  static const std::array<uint8_t, kPage> kZeros{};
  for (const char* name : {"notepad.exe", "user32.dll", "imm32.dll", "version.dll"}) {
    const std::string path = dir + name;
    process::image::ImageFile file;
    std::string error;
    ASSERT_TRUE(process::image::ReadImageFile(path, true, file, error)) << error;
    const uint32_t preferred = file.layout.image_base;
    for (const uint32_t base : {preferred, preferred + 0x10000000u}) {
      SCOPED_TRACE(std::string(name) + (base == preferred ? " at its base" : " relocated"));
      process::image::LoadedProcess expected;
      ASSERT_TRUE(LaidOut(path, base, expected));
      ASSERT_TRUE(image.Load(path, base, error)) << error;
      ASSERT_EQ(image.SizeOfImage(), file.layout.size_of_image);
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
}  // namespace tarnwick::listing
