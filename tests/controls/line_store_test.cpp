// The compact line storage: texts come back as stored through appends, inserts and
// replacements of every size, and left-behind bytes do not pile up.
#include "controls/model/line_store.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarnwick::controls
