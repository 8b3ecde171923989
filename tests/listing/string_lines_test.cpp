// The listing's string lines of notepad.exe.
#include <gtest/gtest.h>

#include "analysis/module_scan.h"
#include "listing/line_text.h"
#include "listing/listing_builder.h"
#include "support/list_lines.h"
#include "support/notepad_module.h"
#include "support/objdump_symbols.h"

namespace tarnwick::listing {
namespace {

using tarnwick::testing::Le32;
using tarnwick::testing::Notepad;
using tarnwick::testing::RunTool;

// The listing's string lines show UTF-16 strings whole, not as their first letter.
TEST_F(Notepad, StringLinesShowWholeUtf16Strings) {
  tarnwick::testing::ListLines list;
  ListingHooks hooks;
  const analysis::ModuleSection& code = notepad_.sections.front();
  ASSERT_EQ(ListRange(list, SourcesOf(*session_), hooks, code.start, code.start + code.size),
            ListingResult::kListed);
  int strings = 0;
  int one_letter = 0;
  for (int i = 0; i < list.ListCount(); ++i) {
    const std::string_view line = list.ItemText(i);
    if (!line.starts_with(kStringPrefix)) continue;
    ++strings;
    if (line.size() == kStringPrefix.size() + 3) ++one_letter;  // "X"
  }
  EXPECT_GT(strings, 70);
  EXPECT_LT(one_letter, 5) << "of " << strings;
}

}  // namespace
}  // namespace tarnwick::listing
