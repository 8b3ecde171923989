// The chunked walks over a fake module larger than one chunk with an unreadable page: code,
// byte patterns and strings across the chunks' seams.
#include "analysis/module_scan.h"

#include <gtest/gtest.h>

#include <random>

#include "analysis/byte_search.h"
#include "analysis/module_strings.h"
#include "base/hex_text.h"
#include "disasm/dis_asm.h"
#include "support/fake_platform.h"
#include "support/notepad_module.h"
#include "support/objdump_symbols.h"

namespace tarnwick::analysis {
namespace {

using tarnwick::testing::Le32;
using tarnwick::testing::Notepad;
using tarnwick::testing::RunTool;

// A fake module of 2.5 chunks of code with an unreadable page: the chunked walk decodes the
// same instructions as one decode of each readable piece, and patterns across a chunk's end
// are found.
TEST(ModuleScan, ChunksJoinWithoutSeams) {
  const uint32_t base = 0x10000000;
  const uint32_t size = analysis::kScanChunk * 5 / 2;
  std::vector<uint8_t> bytes(size);
  std::mt19937 rng(7);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  const uint32_t hole = analysis::kScanChunk + 0x3000;  // one page unreadable
  const std::vector<uint8_t> pattern = {0xDE, 0xAD, 0xBE, 0xEF, 0x11};
  std::copy(pattern.begin(), pattern.end(), bytes.begin() + analysis::kScanChunk - 2);
  process::FakeMemory memory;
  memory.AddRegion(base, std::vector<uint8_t>(bytes.begin(), bytes.begin() + hole));
  memory.AddRegion(base + hole + 0x1000,
                   std::vector<uint8_t>(bytes.begin() + hole + 0x1000, bytes.end()));
  analysis::ModuleSpan m{"fake.dll", base, size, {{".text", base, size, true}}};

  std::vector<uint32_t> expected;
  disasm::DisAsm d;
  std::string text;
  for (auto [from, to] : {std::pair<uint32_t, uint32_t>{0, hole}, {hole + 0x1000, size}}) {
    std::span<const uint8_t> piece(bytes.data() + from, to - from);
    d.BaseAddress(static_cast<int32_t>(base + from));
    for (size_t pos = 0; pos < piece.size();) {
      uint8_t len = 1, err = 0;
      d.DisAssemble(piece, static_cast<int32_t>(pos), len, 0, 0, err, text);
      expected.push_back(base + from + static_cast<uint32_t>(pos));
      pos += len;
    }
  }
  std::vector<uint32_t> walked;
  analysis::WalkModuleCode(memory, m, [&](const analysis::WalkedInstruction& i) {
    walked.push_back(i.address);
    return true;
  });
  EXPECT_EQ(walked, expected);

  std::string error;
  const analysis::ByteSearch found =
      analysis::SearchBytes(memory, m, *analysis::ParseBytePattern("DE AD ?? EF 11", error));
  EXPECT_EQ(found.hits, std::vector<uint32_t>{base + analysis::kScanChunk - 2});
}

// Strings that run across the seams of the chunks read and up to an unreadable page.
TEST(ModuleScan, StringsAcrossChunkSeamsAndGaps) {
  const uint32_t base = 0x10000000;
  const uint32_t size = analysis::kScanChunk * 7 / 2;
  std::vector<uint8_t> bytes(size, 0xFF);  // neither a character nor a zero
  auto put = [&](uint32_t at, std::string_view text, bool wide) {
    for (char c : text) {
      bytes[at++] = static_cast<uint8_t>(c);
      if (wide) bytes[at++] = 0;
    }
  };
  const uint32_t hole = analysis::kScanChunk + 0x3000;  // one page unreadable
  put(analysis::kScanChunk - 4, "seam-ascii", false);
  put(hole - 4, "tail", false);
  put(hole + 0x1000, "head", false);
  put(2 * analysis::kScanChunk - 2, "ab",
      false);  // too short, and the next chunk starts with no character
  put(2 * analysis::kScanChunk + 6, "after", false);
  put(3 * analysis::kScanChunk - 5, "wide!", true);  // a unit split by the seam
  process::FakeMemory memory;
  memory.AddRegion(base, std::vector<uint8_t>(bytes.begin(), bytes.begin() + hole));
  memory.AddRegion(base + hole + 0x1000,
                   std::vector<uint8_t>(bytes.begin() + hole + 0x1000, bytes.end()));
  analysis::ModuleSpan m{"fake.dll", base, size, {{".data", base, size, false}}};

  std::vector<std::string> found;
  analysis::ForEachModuleString(memory, m, 4, [&](const analysis::ModuleString& s) {
    found.push_back(base::Hex8Text(s.address - base) + " " +
                    std::string(analysis::StringEncodingText(s.encoding)) + " " +
                    std::to_string(s.length) + " " + s.text);
    return true;
  });
  EXPECT_EQ(found, (std::vector<std::string>{
                       "000FFFFC ascii 10 seam-ascii",
                       "00102FFC ascii 4 tail",
                       "00104000 ascii 4 head",
                       "00200006 ascii 5 after",
                       "002FFFFB utf-16 5 wide!",
                   }));
}

}  // namespace
}  // namespace tarnwick::analysis
