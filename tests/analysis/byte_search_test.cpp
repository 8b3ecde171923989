// Byte patterns: the search over notepad.exe against a plain scan, and the errors of bad patterns.
#include "analysis/byte_search.h"

#include <gtest/gtest.h>

#include <random>

#include "support/notepad_module.h"
#include "support/objdump_symbols.h"

namespace tarnwick::analysis {
namespace {

using tarnwick::testing::Le32;
using tarnwick::testing::Notepad;
using tarnwick::testing::RunTool;

TEST_F(Notepad, BytePatternsEqualAPlainScan) {
  const std::vector<uint8_t> image = Read(notepad_.base, notepad_.size);
  for (const char* text :
       {"C7 44 24 ?? ?? ?? 40 00", "89 34 24", "8B 1D ?? ?? 40 00", "8B ?? 24 ??"}) {
    SCOPED_TRACE(text);
    std::string error;
    const std::optional<analysis::BytePattern> p = analysis::ParseBytePattern(text, error);
    ASSERT_TRUE(p) << error;
    std::vector<uint32_t> expected;
    // The bound keeps the whole pattern inside the image: a 10-byte image and a 4-byte pattern
    // give starts 0 to 6.
    for (size_t s = 0; s + p->bytes.size() <= image.size(); ++s) {
      bool match = true;
      for (size_t k = 0; k < p->bytes.size() && match; ++k) {
        // A wildcard position matches any byte; any other position needs an exact byte.
        match = p->any[k] || image[s + k] == p->bytes[k];
      }
      if (match) expected.push_back(notepad_.base + static_cast<uint32_t>(s));
    }
    // The search reads the live target, while the expected list comes from one copy read earlier,
    // so both must see the same module memory.
    const analysis::ByteSearch found = analysis::SearchBytes(session_->target, notepad_, *p);
    EXPECT_FALSE(found.truncated);
    // Each pattern must occur at least once, so the test never compares two empty lists.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(found.hits, expected);
  }
  std::string error;
  // The last argument caps the hits at 10. "00" occurs far more often than that, so the result
  // stops at ten and reports truncated.
  const analysis::ByteSearch few = analysis::SearchBytes(
      session_->target, notepad_, *analysis::ParseBytePattern("00", error), 10);
  EXPECT_TRUE(few.truncated);
  EXPECT_EQ(few.hits.size(), 10u);
}

TEST(BytePattern, BadPatternsSayWhy) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"8B 2", "odd number of hex digits (3)"},
      {"8B2 4", "lone digit"},
      {"8B ZZ", "holds 'Z', which is no hex digit"},
      {"8B ?", "ends in a lone '?'"},
      {"8? 24", "mixes a digit and '?'"},
      {"?? ??", "wildcards only"},
      {"  ", "the byte pattern is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(analysis::ParseBytePattern(c.text, error));
    // Only a phrase of the message is checked, so wording around it may change.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  std::string error;
  const std::optional<analysis::BytePattern> p = analysis::ParseBytePattern("8b??24,0A", error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(p->bytes, (std::vector<uint8_t>{0x8B, 0, 0x24, 0x0A}));
  EXPECT_EQ(p->any, (std::vector<bool>{false, true, false, false}));
}

}  // namespace
}  // namespace tarnwick::analysis
