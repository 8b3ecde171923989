// A start index outside the array is a caller error; the decoder must still read nothing
// outside the array and keep a walk moving.
#include <gtest/gtest.h>

#include <vector>

#include "disasm/dis_asm.h"

namespace tarnwick::disasm {
namespace {

TEST(CallerErrors, StartOutsideTheArrayReadsNothing) {
  DisAsm dasm;
  const std::vector<uint8_t> bytes = {0x90, 0x90};
  struct Case {
    std::span<const uint8_t> data;
    int32_t start;
  };
  const Case cases[] = {{{}, 0}, {bytes, 2}, {bytes, -1}, {bytes, 1000}};
  for (const Case& c : cases) {
    uint8_t forward = 0, is_err = 0;
    EXPECT_EQ(dasm.DisAssemble(c.data, c.start, forward, 1, 1, is_err), "");
    EXPECT_EQ(forward, 1);
    EXPECT_EQ(is_err, kDataByte);
    uint8_t back = 7;
    dasm.DisassembleBack(c.data, c.start == 2 ? 3 : c.start, back, is_err);
    EXPECT_EQ(back, 0);
  }
  // The end of the array is a valid place to search back from.
  uint8_t back = 0, is_err = 0;
  dasm.DisassembleBack(bytes, 2, back, is_err);
  EXPECT_EQ(back, 1);
}

}  // namespace
}  // namespace tarnwick::disasm
