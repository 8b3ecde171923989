// Places in a listing window: the history of jumps through a scripted sequence of follows,
// the line of an address, and find next / previous with its wrap around the ends.
#include "listing/listing_places.h"

#include <gtest/gtest.h>

#include <string>

#include "base/hex_text.h"
#include "listing/line_text.h"
#include "listing/listing_builder.h"
#include "listing/listing_search.h"
#include "listing/navigation.h"
#include "support/list_lines.h"
#include "support/notepad_module.h"

namespace tarnwick::listing {
namespace {

// An instruction line as the builder writes it.
std::string Ins(uint32_t address, std::string_view text) {
  char head[16];
  std::snprintf(head, sizeof head, "%08X:    ", address);
  return head + std::string(kByteColumnLength, ' ') + std::string(text);
}

// A small listing: a call, jumps both ways, an annotation line and a blank line.
void FillListing(tarnwick::testing::ListLines& list) {
  for (const std::string& line : {Ins(0x401000, "CALL 401010"),                   // 0
                                  Ins(0x401005, "JMP 401020"),                    // 1
                                  std::string(""),                                // 2
                                  std::string("* Reference To: KERNEL32.Sleep"),  // 3
                                  Ins(0x401010, "PUSH EBP"),                      // 4
                                  Ins(0x401011, "JE 401000"),                     // 5
                                  Ins(0x401020, "RET")}) {                        // 6
    list.AddItem(line);
  }
}

// Follows from `line` as the listing window does: the place left is remembered when the
// follow selects another line.
void Follow(ListSink& list, ViewHistory& history, int line) {
  list.SetListIndex(line);
  const ViewPlace here{0x401000, 0x401021, list.ListIndex(), 0};
  if (NavigateFromSelection(list)) history.Push(here);
}

TEST(ViewHistoryTest, BackAndForwardThroughScriptedFollows) {
  tarnwick::testing::ListLines list;
  FillListing(list);
  ViewHistory history;
  Follow(list, history, 0);  // CALL 401010 -> line 4
  EXPECT_EQ(list.ListIndex(), 4);
  Follow(list, history, 5);  // JE 401000 -> line 0
  EXPECT_EQ(list.ListIndex(), 0);
  Follow(list, history, 3);  // an annotation line leads nowhere: nothing remembered
  EXPECT_EQ(history.BackCount(), 2u);

  auto at = [&](int line) { return ViewPlace{0x401000, 0x401021, line, 0}; };
  std::optional<ViewPlace> p = history.Back(at(3));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->selected, 5);
  p = history.Back(at(5));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->selected, 0);
  EXPECT_FALSE(history.Back(at(0)));  // nothing further back, nothing changed
  EXPECT_EQ(history.ForwardCount(), 2u);
  p = history.Forward(at(0));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->selected, 5);
  // A new jump forgets the places ahead.
  Follow(list, history, 1);  // JMP 401020 -> line 6
  EXPECT_EQ(list.ListIndex(), 6);
  EXPECT_EQ(history.ForwardCount(), 0u);
  EXPECT_FALSE(history.Forward(at(6)));
  p = history.Back(at(6));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->selected, 1);
}

TEST(ViewHistoryTest, KeepsABoundedNumberOfPlaces) {
  ViewHistory history;
  for (int i = 0; i < static_cast<int>(ViewHistory::kMaxPlaces) + 10; ++i) {
    history.Push({0, 1, i, 0});
  }
  EXPECT_EQ(history.BackCount(), ViewHistory::kMaxPlaces);
  EXPECT_EQ(history.Back({})->selected, static_cast<int>(ViewHistory::kMaxPlaces) + 9);
}

TEST(ListingPlacesTest, LineOfAnAddress) {
  tarnwick::testing::ListLines list;
  FillListing(list);
  const struct {
    uint32_t address;
    int line;
  } cases[] = {
      {0x401000, 0}, {0x401003, 0},  // inside the first instruction
      {0x401010, 4}, {0x40101F, 5}, {0x401020, 6}, {0x4FFFFF, 6}, {0x400FFF, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(LineOfAddress(list, c.address), c.line) << c.address;
  EXPECT_EQ(InstructionLineAtOrBelow(list, 2), 4);
  EXPECT_EQ(InstructionLineAtOrBelow(list, -1), 0);
  EXPECT_EQ(InstructionLineAtOrBelow(list, 7), -1);
}

TEST(ListingPlacesTest, FindNextAndPreviousWrapAroundTheEnds) {
  tarnwick::testing::ListLines list;
  FillListing(list);
  const struct {
    std::string pattern;
    bool regex;
    int from;
    bool forward;
    int index;
    bool wrapped;
  } cases[] = {
      {"jmp", false, -1, true, 1, false},  // letters of either case
      {"JMP", false, 1, true, 1, true},    // the only match, found again after a full round
      {"J", false, 1, true, 5, false},           {"J", false, 5, true, 1, true},
      {"J", false, 5, false, 1, false},          {"J", false, 1, false, 5, true},
      {"J", false, -1, false, 5, false},         {"^0040101[0-9]", true, 4, true, 5, false},
      {"^0040101[0-9]", true, 5, true, 4, true}, {"nowhere", false, 2, true, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern + " from " + std::to_string(c.from));
    std::string error;
    std::optional<TextMatcher> m = TextMatcher::Make({c.pattern, c.regex, false}, error);
    ASSERT_TRUE(m) << error;
    const ListFind f = FindInList(list, *m, c.from, c.forward);
    EXPECT_EQ(f.index, c.index);
    EXPECT_EQ(f.wrapped, c.wrapped);
  }
}

// A long find asks whether to go on every few thousand lines; told to stop, it ends with no
// line found and says so.
TEST(ListingPlacesTest, ALongFindStopsWhenToldTo) {
  tarnwick::testing::ListLines list;
  for (int i = 0; i < 20000; ++i) list.AddItem(i == 15000 ? "the end" : "nothing here");
  std::string error;
  const std::optional<TextMatcher> m = TextMatcher::Make({"end"}, error);
  std::vector<uint64_t> asked;
  ListFind f = FindInList(list, *m, -1, true, [&](uint64_t done, uint64_t total) {
    EXPECT_EQ(total, 20000u);
    asked.push_back(done);
    return true;
  });
  EXPECT_EQ(f.index, 15000);
  EXPECT_FALSE(f.stopped);
  EXPECT_EQ(asked.size(), 3u);  // after 4,096, 8,192 and 12,288 lines
  f = FindInList(list, *m, -1, true, [&](uint64_t done, uint64_t) { return done < 8000; });
  EXPECT_EQ(f.index, -1);
  EXPECT_TRUE(f.stopped);
}

TEST(ListingPlacesTest, TextAsSavedAndCopied) {
  tarnwick::testing::ListLines list;
  FillListing(list);
  list.AddItem("tab\there");
  std::string out;
  AppendListingText(list, 5, 99, "\n", out);
  EXPECT_EQ(out, Ins(0x401011, "JE 401000") + "\n" + Ins(0x401020, "RET") + "\ntab\\x09here\n");
}

using tarnwick::testing::Notepad;

// Go to outside a listing lists the code that holds the address, or its section; references
// from a line go to its branch target, else the first module address its operands name,
// else the line's own address.
TEST_F(Notepad, PlacesOfGoToAndReferences) {
  const analysis::ModuleSection& code = notepad_.sections.front();
  std::string error;
  auto range = RangeHolding(session_->modules, session_->target, code.start + 0x123, error);
  ASSERT_TRUE(range) << error;
  EXPECT_EQ(range->first, code.start);
  EXPECT_EQ(range->second, code.start + code.size);
  const analysis::ModuleSection* data = nullptr;
  for (const analysis::ModuleSection& s : notepad_.sections) {
    if (s.name == ".data") data = &s;
  }
  ASSERT_NE(data, nullptr);
  range = RangeHolding(session_->modules, session_->target, data->start + 4, error);
  ASSERT_TRUE(range) << error;
  EXPECT_EQ(*range, (std::pair{data->start, data->start + data->size}));
  EXPECT_FALSE(RangeHolding(session_->modules, session_->target, 0x10000, error));
  EXPECT_EQ(error, "no loaded module holds 10000");

  tarnwick::testing::ListLines list;
  ListingHooks hooks;
  ASSERT_EQ(ListRange(list, SourcesOf(*session_), hooks, code.start, code.start + code.size),
            ListingResult::kListed);
  const std::regex memory("(MOV|PUSH|CMP) .*\\[(4[0-9A-F]{5})\\]");
  int branches = 0, operands = 0, own = 0;
  for (int i = 0; i < list.ListCount(); ++i) {
    const std::string_view line = list.ItemText(i);
    const std::optional<InstructionLine> ins = ParseInstructionLine(line);
    if (!ins) {
      EXPECT_FALSE(AddressReferredBy(session_->modules, session_->target, line));
      continue;
    }
    const std::optional<uint32_t> to = AddressReferredBy(session_->modules, session_->target, line);
    ASSERT_TRUE(to);
    std::match_results<std::string_view::const_iterator> m;
    if (std::optional<NavigationTarget> t = TargetOf(ins->text)) {
      EXPECT_EQ(*to, t->address) << line;
      ++branches;
    } else if (std::regex_search(ins->text.begin(), ins->text.end(), m, memory)) {
      EXPECT_EQ(*to, *base::ParseHex32(m[2].str())) << line;
      ++operands;
    } else if (ins->text == "PUSH EBP") {
      EXPECT_EQ(*to, ins->address);
      ++own;
    }
  }
  EXPECT_GT(branches, 100);
  EXPECT_GT(operands, 20);
  EXPECT_GT(own, 10);
}

}  // namespace
}  // namespace tarnwick::listing
