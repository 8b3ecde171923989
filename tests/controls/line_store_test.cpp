// The compact line storage: texts come back as stored through appends, inserts and
// replacements of every size, and left-behind bytes do not pile up.
#include "controls/model/line_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::controls {
namespace {

void ExpectSame(const LineStore& store, const std::vector<std::string>& lines) {
  ASSERT_EQ(store.Count(), static_cast<int>(lines.size()));
  for (int i = 0; i < store.Count(); ++i) ASSERT_EQ(store.Text(i), lines[i]) << "line " << i;
}

TEST(LineStoreTest, TextsOfEverySizeSurviveEdits) {
  LineStore store;
  std::vector<std::string> lines;
  // Lengths around the one- and two-byte length prefixes and the chunk size.
  const size_t lengths[] = {0,
                            1,
                            127,
                            128,
                            16383,
                            16384,
                            100000,
                            LineStore::kChunkSize - 3,
                            LineStore::kChunkSize,
                            LineStore::kChunkSize + 7,
                            90};
  char fill = 'a';
  for (size_t n : lengths) {
    lines.emplace_back(n, fill++);
    ASSERT_TRUE(store.Append(lines.back()));
  }
  ExpectSame(store, lines);

  struct Edit {
    int index;
    size_t length;
    bool insert;
  };
  const Edit edits[] = {
      {1, 0, false},   {2, 100, false},  {3, 127, false},
      {3, 200, false},  // shorter, longer
      {0, 5, true},    {12, 3, true},    {6, 2 * LineStore::kChunkSize, false},
      {7, 10, false},  {11, 128, false},
  };
  for (const auto& e : edits) {
    std::string text(e.length, fill++);
    if (e.insert) {
      ASSERT_TRUE(store.Insert(e.index, text));
      lines.insert(lines.begin() + e.index, text);
    } else {
      ASSERT_TRUE(store.Replace(e.index, text));
      lines[e.index] = text;
    }
    ExpectSame(store, lines);
  }

  // A line replaced by a view of itself, shortened and whole.
  std::string_view self = store.Text(5);
  ASSERT_TRUE(store.Replace(5, self.substr(1)));
  lines[5].erase(0, 1);
  ASSERT_TRUE(store.Replace(5, store.Text(5)));
  ExpectSame(store, lines);

  store.Clear();
  EXPECT_EQ(store.Count(), 0);
  EXPECT_TRUE(store.Append("after"));
  EXPECT_EQ(store.Text(0), "after");
}

TEST(LineStoreTest, RepeatedGrowthIsCompacted) {
  LineStore store;
  std::vector<std::string> lines;
  for (int i = 0; i < 1000; ++i) {
    lines.push_back("00401000:    90" + std::string(48, ' ') + "NOP " + std::to_string(i));
    ASSERT_TRUE(store.Append(lines.back()));
  }
  const size_t before = store.MemoryBytes();
  // Every replacement is longer than the text before it, so none fits in place.
  for (int round = 0; round < 400; ++round) {
    for (int i = 0; i < 1000; i += 7) {
      lines[i] += "+";
      ASSERT_TRUE(store.Replace(i, lines[i]));
    }
  }
  ExpectSame(store, lines);
  EXPECT_LT(store.MemoryBytes(), before + 4 * LineStore::kChunkSize);
  EXPECT_LT(store.GarbageBytes(), uint64_t{2} << 20);
}

// Code whose instruction line at offset N reads "N@base".
struct NumberedCode : listing::ListedCode {
  explicit NumberedCode(uint32_t base) : base(base) {}
  void LineText(uint32_t offset, std::string& out) const override {
    out = std::to_string(offset) + "@" + std::to_string(base);
  }
  uint32_t Base() const override { return base; }
  size_t MemoryBytes() const override { return 1000; }
  uint32_t base;
};

// Instruction lines kept as offsets read as their code makes them, among text lines, through
// replacements, compaction and a second listing's code; without code they are texts.
TEST(LineStoreTest, KeptInstructionLinesReadFromTheirCode) {
  LineStore store;
  ASSERT_TRUE(store.AppendInstruction(4, "4@100"));  // no code kept yet: a text
  EXPECT_FALSE(store.KeptAddress(0));
  ASSERT_TRUE(store.KeepCode(std::make_shared<NumberedCode>(100)));
  std::vector<std::string> lines{"4@100"};
  for (uint32_t offset = 0; offset < 3000; ++offset) {
    if (offset % 5 == 0) {
      lines.push_back("note " + std::to_string(offset));
      ASSERT_TRUE(store.Append(lines.back()));
    }
    lines.push_back(std::to_string(offset) + "@100");
    ASSERT_TRUE(store.AppendInstruction(offset, "unused: the code makes it"));
  }
  ExpectSame(store, lines);
  EXPECT_EQ(store.KeptAddress(2), std::optional<uint32_t>(100));
  EXPECT_FALSE(store.KeptAddress(1));
  EXPECT_GE(store.MemoryBytes(), 1000u);

  // Replaced by their own texts, longer and shorter, then by growing texts until the arena
  // is compacted: the kept lines between stay kept.
  ASSERT_TRUE(store.Replace(2, store.Text(2)));
  ASSERT_TRUE(store.Replace(3, std::string(store.Text(3)) + " <-- mark"));
  lines[3] += " <-- mark";
  EXPECT_FALSE(store.KeptAddress(3));
  for (int round = 0; round < 60; ++round) {
    for (size_t i = 1; i < lines.size(); i += 6) {
      if (store.KeptAddress(static_cast<int>(i))) continue;
      lines[i] += std::string(100, '+');
      ASSERT_TRUE(store.Replace(static_cast<int>(i), lines[i]));
    }
  }
  uint64_t live = 0;
  for (const std::string& line : lines) live += line.size();
  EXPECT_LT(store.GarbageBytes(), live + (uint64_t{1} << 20));
  ExpectSame(store, lines);
  EXPECT_EQ(store.KeptAddress(4), std::optional<uint32_t>(102));

  // Another listing's code: the first listing's kept lines become texts and read the same.
  ASSERT_TRUE(store.KeepCode(std::make_shared<NumberedCode>(900)));
  ASSERT_TRUE(store.AppendInstruction(7, "unused"));
  lines.push_back("7@900");
  ExpectSame(store, lines);
  EXPECT_FALSE(store.KeptAddress(4));
  EXPECT_EQ(store.KeptAddress(store.Count() - 1), std::optional<uint32_t>(907));

  store.Clear();
  ASSERT_TRUE(store.AppendInstruction(7, "text again"));
  EXPECT_EQ(store.Text(0), "text again");
}

}  // namespace
}  // namespace tarnwick::controls
