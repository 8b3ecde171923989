// The gaps after calls that never return, in a small crafted image: the bytes a compiler
// leaves after such a call (code of the caller that never runs) are no function, whatever
// zero bytes their instructions hold; and a function that ends in such a call, then alignment
// padding, then the next function, is one.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "analysis/module_analysis.h"
#include "analysis/module_image.h"
#include "pe/image_builder.h"

namespace tarnwick::analysis {
namespace {

constexpr uint32_t kBase = 0x00400000;

void Put(std::vector<uint8_t>& image, uint32_t rva, std::initializer_list<uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), image.begin() + rva);
}

TEST(AnalysisGaps, CodeAfterACallThatNeverReturns) {
  testing::ImageBuilder b(0x2000, 1);
  b.sectionTable[0].Characteristics = 0x60000020;  // code, execute, read
  b.nt.OptionalHeader.AddressOfEntryPoint = 0x1000;
  b.nt.OptionalHeader.ImageBase = kBase;
  std::vector<uint8_t> image = b.Build();
  std::fill(image.begin() + 0x1000, image.begin() + 0x1060, 0xCC);
  // The entry: calls 1050, then 1060 (which never returns); after that call the compiler's
  // code for a return that never comes: MOV EAX,1 (three zero bytes), SUB ESP,14, POP, RET.
  Put(image, 0x1000, {0x55, 0x89, 0xE5, 0xE8, 0x48, 0, 0, 0, 0xE8, 0x53, 0, 0, 0});
  Put(image, 0x100D, {0xB8, 0x01, 0, 0, 0, 0x83, 0xEC, 0x14, 0x5D, 0xC3});
  // Reached by nothing: opens a frame, calls 1060, then LEA ESI,[ESI+0] and a NOP align the
  // next function.
  Put(image, 0x1040, {0x55, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0xE8, 0x15, 0, 0, 0});
  Put(image, 0x104B, {0x8D, 0x74, 0x26, 0x00, 0x90});
  Put(image, 0x1050, {0x55, 0x89, 0xE5, 0x5D, 0xC3});
  Put(image, 0x1060, {0xEB, 0xFE});  // a loop without end
  ModuleImage m;
  ASSERT_TRUE(m.Load(image, kBase));
  const ModuleAnalysis a(m);
  std::vector<uint32_t> starts;
  for (const Function& f : a.functions()) starts.push_back(f.start);
  EXPECT_EQ(starts, (std::vector<uint32_t>{0x1000, 0x1040, 0x1050, 0x1060}));
  ASSERT_NE(a.FunctionAt(0x1060), nullptr);
  EXPECT_TRUE(a.FunctionAt(0x1060)->no_return);
  EXPECT_TRUE(a.FunctionAt(0x1040)->no_return);
  EXPECT_EQ(a.FunctionAt(0x1040)->end, 0x104Au);
}

}  // namespace
}  // namespace tarnwick::analysis
