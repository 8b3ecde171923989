// The clean entry point and the walker against the DisAssemble form they replace: the
// same lines, lengths, statuses and results at every step, addresses that wrap, and
// addresses outside the code that read nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disasm/dis_asm.h"

namespace tarnwick::disasm {
namespace {

// Bytes that reach every map and the data-line paths: a fixed pseudo-random stream with
// planted prefixes, zero runs, runs of an undecodable byte and a truncated tail.
std::vector<uint8_t> MixedBytes() {
  std::vector<uint8_t> b;
  uint32_t x = 12345;
  for (int i = 0; i < 6000; ++i) {
    x = x * 1103515245u + 12345u;
    b.push_back(static_cast<uint8_t>(x >> 16));
    if (i % 500 == 0) b.insert(b.end(), {0x66, 0xF3, 0x2E, 0x0F, 0x10, 0x05, 1, 2, 3, 4});
    if (i % 700 == 0) b.insert(b.end(), 5, 0x00);
    if (i % 900 == 0) b.insert(b.end(), 4, 0xFF);
  }
  b.insert(b.end(), {0xE8, 0x00, 0x00});  // a CALL cut by the end of the code
  return b;
}

TEST(InstructionWalker, MatchesTheDisAssembleLoopStepForStep) {
  const std::vector<uint8_t> code = MixedBytes();
  for (uint32_t base : {0x00401000u, 0xFFFFF000u}) {  // the second wraps past 0
    for (int format = 0; format < 4; ++format) {
      const bool address = format & 1, column = format & 2;
      DisAsm dasm;
      dasm.BaseAddress(static_cast<int32_t>(base));
      std::string expected;
      size_t pos = 0, steps = 0;
      InstructionWalker w(code, base, {.address = address, .byte_column = column});
      while (pos < code.size()) {
        ASSERT_TRUE(w.Next()) << pos;
        uint8_t forward = 0, is_err = 0;
        dasm.DisAssemble(code, static_cast<int32_t>(pos), forward, address, column, is_err,
                         expected);
        ASSERT_EQ(w.Offset(), pos);
        ASSERT_EQ(w.Address(), base + static_cast<uint32_t>(pos));
        ASSERT_EQ(w.Text(), expected) << pos;
        ASSERT_EQ(w.Length(), forward) << pos;
        ASSERT_EQ(w.Status(), is_err) << pos;
        ASSERT_EQ(w.Bytes().size(), forward);
        const DecodeResults& r = w.Results();
        ASSERT_EQ(r.RefAddress, dasm.RefAddress()) << pos;
        ASSERT_EQ(r.FlowKind, dasm.FlowKind()) << pos;
        ASSERT_EQ(r.HasRef, dasm.HasRef()) << pos;
        ASSERT_EQ(r.ImmValue, dasm.ImmValue()) << pos;
        if (w.Status() != kDecoded) {
          ASSERT_EQ(w.Extension(), IsaExtension::kI386);
        }
        pos += forward;
        ++steps;
      }
      EXPECT_FALSE(w.Next());
      EXPECT_FALSE(w.Next()) << "stays at the end";
      EXPECT_GT(steps, 1000u);
    }
  }
}

// The mode without text decodes exactly as the line form does, and leaves the text empty.
TEST(InstructionWalker, WithoutTextTheSameInstructions) {
  const std::vector<uint8_t> code = MixedBytes();
  InstructionWalker lines(code, 0x00401000u, {.address = true, .byte_column = true});
  InstructionWalker bare(code, 0x00401000u, {.address = true, .text = false});
  size_t steps = 0;
  while (lines.Next()) {
    ASSERT_TRUE(bare.Next());
    ASSERT_EQ(bare.Offset(), lines.Offset());
    ASSERT_EQ(bare.Text(), "") << lines.Offset();
    ASSERT_EQ(bare.Length(), lines.Length()) << lines.Offset();
    ASSERT_EQ(bare.Status(), lines.Status()) << lines.Offset();
    ASSERT_EQ(bare.Extension(), lines.Extension()) << lines.Offset();
    const DecodeResults& a = bare.Results();
    const DecodeResults& b = lines.Results();
    ASSERT_EQ(a.RefAddress, b.RefAddress) << lines.Offset();
    ASSERT_EQ(a.FlowKind, b.FlowKind) << lines.Offset();
    ASSERT_EQ(a.HasRef, b.HasRef) << lines.Offset();
    ASSERT_EQ(a.ImmValue, b.ImmValue) << lines.Offset();
    ++steps;
  }
  EXPECT_FALSE(bare.Next());
  EXPECT_GT(steps, 1000u);
}

TEST(Decode, AddressesOutsideTheCodeReadNothing) {
  const std::vector<uint8_t> code = {0xC3, 0x90};
  struct Case {
    std::span<const uint8_t> code;
    uint32_t base, address;
  };
  const Case cases[] = {
      {{}, 0x1000, 0x1000},            // no code at all
      {code, 0x1000, 0x1002},          // just past the end
      {code, 0x1000, 0x0FFF},          // below the base (wraps to a huge offset)
      {code, 0xFFFFFFFF, 0xFFFFFFFE},  // below a base at the top of the space
  };
  for (const Case& c : cases) {
    std::string text = "stale";
    const Decoded d =
        Decode(c.code, c.base, c.address, {.address = true, .byte_column = true}, text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(d.length, 1);
    EXPECT_EQ(d.status, kDataByte);
    EXPECT_EQ(d.results.RefAddress, 0u);
  }
  // The byte at the top of the address space is inside the code when the base is there.
  std::string text;
  const Decoded d = Decode(code, 0xFFFFFFFF, 0xFFFFFFFF, {.address = true}, text);
  EXPECT_EQ(d.status, kDecoded);
  EXPECT_EQ(text.substr(0, 9), "FFFFFFFF\t");
  InstructionWalker empty({}, 0x1000);
  EXPECT_FALSE(empty.Next());
}

}  // namespace
}  // namespace tarnwick::disasm
