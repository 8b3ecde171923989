// Text found in the listing of notepad.exe: instruction text, annotations and their cases.
#include "listing/listing_search.h"

#include <gtest/gtest.h>

#include "analysis/module_scan.h"
#include "disasm/dis_asm.h"
#include "listing/line_text.h"
#include "listing/listing_builder.h"
#include "listing/navigation.h"
#include "support/list_lines.h"
#include "support/notepad_module.h"
#include "support/objdump_symbols.h"

namespace tarnwick::listing {
namespace {

using tarnwick::testing::Le32;
using tarnwick::testing::Notepad;
using tarnwick::testing::RunTool;

TEST_F(Notepad, TextFoundInTheListing) {
  const analysis::ModuleSection& code = notepad_.sections.front();
  // The same sources build the list and feed FindInListing, so both walk the same lines.
  const ListingSources sources = SourcesOf(*session_);
  tarnwick::testing::ListLines list;
  ListingHooks hooks;
  ASSERT_EQ(ListRange(list, sources, hooks, code.start, code.start + code.size),
            ListingResult::kListed);
  struct Case {
    TextQuery query;
    std::function<bool(std::string_view)> expected;
  };
  // Each case pairs a query with a test on the raw line that marks the lines expected as hits; the
  // same lowercase pattern with the query's third field set must find no line at all.
  const Case cases[] = {
      {{"call dword ptr"}, [](std::string_view l) { return l.find("CALL DWORD PTR") != l.npos; }},
      {{"call dword ptr", false, true}, [](std::string_view) { return false; }},
      {{"^\\[[0-9A-F]+\\] (jumps|calls) from:", true},
       [](std::string_view l) {
         return l.starts_with("[") &&
                (l.find("] Jumps From:") != l.npos || l.find("] Calls From:") != l.npos);
       }},
      {{"StringData"}, [](std::string_view l) { return l.starts_with(kStringPrefix); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.pattern);
    std::string error;
    std::optional<TextMatcher> m = TextMatcher::Make(c.query, error);
    ASSERT_TRUE(m) << error;
    std::vector<std::pair<uint32_t, std::string>> expected;
    std::vector<std::string> waiting;
    // Builds the expected hits in listing order from the list model's own lines.
    for (int i = 0; i < list.ListCount(); ++i) {
      const std::string_view line = list.ItemText(i);
      if (auto ins = ParseInstructionLine(line)) {
        // A matching annotation line has no address of its own, so it waits and is reported at the
        // next instruction's address, ahead of that instruction's own hit; matching lines after
        // the last instruction are never reported.
        for (std::string& w : waiting) expected.emplace_back(ins->address, std::move(w));
        waiting.clear();
        if (c.expected(line)) expected.emplace_back(ins->address, std::string(line));
      } else if (c.expected(line)) {
        waiting.emplace_back(line);
      }
    }
    std::vector<std::pair<uint32_t, std::string>> found;
    // The callback returns true to keep going, so every hit is collected.
    EXPECT_EQ(FindInListing(sources, code.start, code.start + code.size, *m,
                            [&](const TextHit& h) {
                              found.emplace_back(h.address, std::string(h.line));
                              return true;
                            }),
              ListingResult::kListed);
    // Hits must agree in number, order, address and text.
    EXPECT_EQ(found, expected);
  }
  std::string error;
  // An unbalanced parenthesis fails to compile, and the error quotes the pattern.
  EXPECT_FALSE(TextMatcher::Make({"(call", true}, error));
  EXPECT_NE(error.find("the regular expression '(call' does not compile"), std::string::npos);
  // An empty pattern is refused.
  EXPECT_FALSE(TextMatcher::Make({""}, error));
}

// A find over a list skips the instruction lines for a pattern they cannot hold: no line the
// decoder makes of notepad's code holds a character that rules them out.
TEST_F(Notepad, PatternsThatNoInstructionLineHolds) {
  const analysis::ModuleSection& code = notepad_.sections.front();
  std::vector<uint8_t> bytes(code.size);
  ASSERT_TRUE(session_->target.ReadMemory(code.start, bytes));
  std::string seen;
  // Collects each distinct character the decoder writes for this code, address and byte columns
  // included.
  for (disasm::InstructionWalker w(bytes, code.start, {.address = true, .byte_column = true});
       w.Next();) {
    for (char c : w.Text())
      if (seen.find(c) == std::string::npos) seen.push_back(c);
  }
  ASSERT_GT(seen.size(), 30u);
  std::string error;
  for (char c : seen) {
    // A one-character pattern made of any character an instruction line can hold must not let a
    // find skip instruction lines.
    EXPECT_TRUE(TextMatcher::Make({std::string(1, c)}, error)->CanMatchInstructionLines())
        << "'" << c << "'";
  }
  // The plain patterns expected false each hold something no instruction line holds, so a find can
  // skip those lines for them; a regular expression is not examined and is always treated as
  // possibly matching.
  const struct {
    TextQuery query;
    bool instruction_lines;
  } cases[] = {
      {{"user32.MessageBoxW"}, false},
      {{"_main"}, false},
      {{"\"Untitled\""}, false},
      {{"notepad!WinMain"}, false},
      {{"caf\xc3\xa9"}, false},
      {{"CALL DWORD PTR [EBP-8]"}, true},
      {{"mov eax"}, true},
      {{"\\.", true}, true},  // a regular expression: not known
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextMatcher::Make(c.query, error)->CanMatchInstructionLines(), c.instruction_lines)
        << c.query.pattern;
  }
}

}  // namespace
}  // namespace tarnwick::listing
