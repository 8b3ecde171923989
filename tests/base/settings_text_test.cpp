// The settings file's text: what is read back, and damaged or hostile texts, which give
// fewer settings, never an error.
#include "base/settings_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::base {
namespace {

// Set, then Format, then Parse must give back every key with its values in order; a key set with
// no values comes back present but empty, and a key never set gives nullptr.
TEST(SettingsText, WrittenTextReadsBack) {
  SettingsText s;
  ASSERT_TRUE(s.Set("main.window", {120, -8, 920, 600, 1}));
  ASSERT_TRUE(s.Set("main.modules.columns", {}));
  SettingsText back = SettingsText::Parse(s.Format());
  ASSERT_NE(back.Find("main.window"), nullptr);
  EXPECT_EQ(*back.Find("main.window"), (std::vector<int32_t>{120, -8, 920, 600, 1}));
  ASSERT_NE(back.Find("main.modules.columns"), nullptr);
  EXPECT_TRUE(back.Find("main.modules.columns")->empty());
  EXPECT_EQ(back.Find("peinfo.window"), nullptr);
}

TEST(SettingsText, LinesThatBreakTheFormatAreSkipped) {
  const std::string text =
      "# comment\r\n"
      "good=1 2 3\r\n"
      "no equals sign\n"
      "Upper=1\n"
      "=5\n"
      "letters=1 x 3\n"
      "glued=1-2\n"
      "too.big=2147483648\n"
      "small=-2147483647\n"
      "late=4";  // the last line without its end
  // Parse skips each bad line on its own and keeps going, so damage in the middle does not cost
  // the lines after it.
  SettingsText s = SettingsText::Parse(text);
  // Of the ten lines only good, small and late are kept. Dropped are the comment, the line with no
  // '=', the key with an upper-case letter, the empty key, the non-number, "1-2", and 2147483648,
  // which is one past the largest int32_t.
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(*s.Find("good"), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(*s.Find("small"), (std::vector<int32_t>{-2147483647}));
  EXPECT_EQ(*s.Find("late"), (std::vector<int32_t>{4}));
}

TEST(SettingsText, LimitsBoundWhatIsRead) {
  // Text over kMaxBytes gives no settings at all, even though its only key sits at the very end.
  EXPECT_EQ(SettingsText::Parse(std::string(SettingsText::kMaxBytes + 1, '\n') + "a=1").size(), 0u);
  std::string many;
  for (int i = 0; i < 400; ++i) many += "k" + std::to_string(i) + "=1\n";
  // 400 distinct keys are offered, and exactly kMaxKeys of them are kept.
  EXPECT_EQ(SettingsText::Parse(many).size(), SettingsText::kMaxKeys);
  std::string numbers = "n=";
  // The loop runs from 0 to kMaxValues inclusive, so one value too many is written, and the whole
  // key is dropped rather than cut short.
  for (size_t i = 0; i <= SettingsText::kMaxValues; ++i) numbers += "7 ";
  EXPECT_EQ(SettingsText::Parse(numbers).Find("n"), nullptr);
  EXPECT_EQ(SettingsText::Parse(std::string(SettingsText::kMaxKeyLength + 1, 'a') + "=1").size(),
            0u);
  // The length 9 keeps the zero byte in the string; the line "a\0b=1" is dropped and only c=2 is
  // read.
  EXPECT_EQ(SettingsText::Parse(std::string("a\0b=1\nc=2", 9)).size(), 1u);  // a zero byte
}

}  // namespace
}  // namespace tarnwick::base
