// The listing window's list model holding a real listing (user32.dll's code in notepad.exe's
// loaded-image process, testdata/wine-i386): instruction lines kept as offsets in the listed
// code read exactly as the listing builder wrote them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/ascii_case.h"
#include "base/path_text.h"
#include "controls/model/cool_list_model.h"
#include "listing/listing_builder.h"
#include "listing/navigation.h"
#include "process/target_session.h"
#include "support/loaded_program.h"

namespace tarnwick::controls {
namespace {

// Lines kept as text, as the command line writes them.
struct TextLines : listing::LineSink {
  std::vector<std::string> lines;
  ListError AddItem(std::string_view text) override {
    lines.emplace_back(text);
    return listing::ListError::kNone;
  }
};

// The list keeps instruction lines as offsets in the listed code and makes their texts when
// read: every line reads exactly as built, in any order, after edits around it, and the
// list holds a fraction of the text.
TEST(ListingInTheList, KeptInstructionLinesReadAsBuilt) {
  tarnwick::testing::LoadedProgram notepad;
  if (!notepad.pid) GTEST_SKIP() << notepad.error;
  process::TargetSession& session = notepad.session;
  uint32_t from = 0;
  uint32_t to = 0;
  for (const process::ModuleRow& row : notepad.rows) {
    if (base::SameNameNoCase(base::PathTail(row.path), "user32.dll")) {
      from = row.code_start;
      to = row.code_start + row.size_of_code;
    }
  }
  ASSERT_LT(from, to);
  listing::ListingHooks hooks;
  const listing::ListingSources sources = listing::SourcesOf(session);
  TextLines text;
  ASSERT_EQ(listing::ListRange(text, sources, hooks, from, to), listing::ListingResult::kListed);
  controls::CoolListModel list;
  ASSERT_EQ(listing::ListRange(list, sources, hooks, from, to), listing::ListingResult::kListed);
  ASSERT_EQ(list.ListCount(), static_cast<int>(text.lines.size()));

  size_t text_bytes = 0;
  int kept = 0;
  for (int i = list.ListCount() - 1; i >= 0; --i) {  // backwards: no line leans on the last
    ASSERT_EQ(list.ItemText(i), text.lines[static_cast<size_t>(i)]) << "line " << i;
    const std::optional<listing::InstructionLine> parsed =
        listing::ParseInstructionLine(list.ItemText(i));
    const std::optional<uint32_t> address = list.KeptInstructionAddress(i);
    if (address) {
      ++kept;
      ASSERT_TRUE(parsed);
      ASSERT_EQ(*address, parsed->address);
    }
    text_bytes += text.lines[static_cast<size_t>(i)].size();
  }
  EXPECT_GT(kept, list.ListCount() / 2);
  EXPECT_LT(list.MemoryBytes() * 3, text_bytes);

  // A kept line replaced by its own text and a mark, a line inserted above it, and a second
  // listing into the same list after the first: the lines of the first read as before.
  int line = list.ListCount() / 2;
  while (!list.KeptInstructionAddress(line)) ASSERT_LT(++line, list.ListCount());
  const std::string marked = std::string(list.ItemText(line)) + " <-- mark";
  ASSERT_EQ(list.ModifyItem(marked, line), listing::ListError::kNone);
  ASSERT_EQ(list.InsertItem("above", line), listing::ListError::kNone);
  EXPECT_EQ(list.ItemText(line), "above");
  EXPECT_EQ(list.ItemText(line + 1), marked);
  EXPECT_FALSE(list.KeptInstructionAddress(line + 1));
  EXPECT_EQ(list.ItemText(line + 2), text.lines[static_cast<size_t>(line + 1)]);
  const int first_count = list.ListCount();
  TextLines small;
  ASSERT_EQ(listing::ListRange(small, sources, hooks, from, from + 0x100),
            listing::ListingResult::kListed);
  ASSERT_EQ(listing::ListRange(list, sources, hooks, from, from + 0x100),
            listing::ListingResult::kListed);
  ASSERT_EQ(list.ListCount(), first_count + static_cast<int>(small.lines.size()));
  for (size_t i = 0; i < small.lines.size(); ++i)
    EXPECT_EQ(list.ItemText(first_count + static_cast<int>(i)), small.lines[i]);
  EXPECT_EQ(list.ItemText(line + 2), text.lines[static_cast<size_t>(line + 1)]);
  EXPECT_EQ(list.ItemText(0), text.lines[0]);
}

}  // namespace
}  // namespace tarnwick::controls
