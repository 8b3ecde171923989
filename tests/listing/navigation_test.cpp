// Navigation over listing texts: which instruction texts lead where, exact address matching
// against instruction lines only, marks once per arrow, and the search directions.
#include "listing/navigation.h"

#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/hex_text.h"
#include "support/list_lines.h"

namespace tarnwick::listing {
namespace {

// An instruction line as the listing builder writes it.
std::string Ins(uint32_t address, std::string_view bytes, std::string_view text) {
  std::string line = base::Hex8Text(address);
  line += ":    ";
  std::string column(bytes);
  column.resize(kByteColumnLength, ' ');
  return line + column + std::string(text);
}

std::string MarkDown(std::string_view kind, std::string_view source) {
  return std::string(kMarkDown) + std::string(kind) + " From: " + std::string(source) + ":";
}
std::string MarkUp(std::string_view kind, std::string_view source) {
  return std::string(kMarkUp) + std::string(kind) + " From: " + std::string(source) + ":";
}

// Memory of a few 32-bit slots.
class SlotMemory final : public pe::TargetMemory {
 public:
  std::map<uint32_t, uint32_t> slots;
  bool ReadMemory(uint32_t address, std::span<uint8_t> out) const override {
    const auto it = slots.find(address);
    if (it == slots.end() || out.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(it->second >> (8 * i));
    return true;
  }
};

class NavigationTest : public ::testing::Test {
 protected:
  void Fill(const std::vector<std::string>& lines) {
    for (const auto& l : lines) ASSERT_EQ(list_.AddItem(l), ListError::kNone);
  }
  // Double-click on line `index`; returns the selected line afterwards.
  int Click(int index) {
    EXPECT_EQ(list_.SetListIndex(index), ListError::kNone);
    NavigateFromSelection(list_, &memory_);
    return list_.ListIndex();
  }
  std::string Text(int index) const { return std::string(list_.ItemText(index)); }

  tarnwick::testing::ListLines list_;
  SlotMemory memory_;
};

TEST(NavigationTargetTest, InstructionTexts) {
  struct Case {
    std::string_view text;
    bool leads;
    NavigationKind kind;
    uint32_t address;
    bool through_slot = false;
  };
  const Case cases[] = {
      {"JE 401008", true, NavigationKind::kJump, 0x401008},
      {"JMP 401000", true, NavigationKind::kJump, 0x401000},
      {"JMPE 401000", true, NavigationKind::kJump, 0x401000},
      {"JECXZ 7C801D7B", true, NavigationKind::kJump, 0x7C801D7B},
      {"LOOP 401000", true, NavigationKind::kJump, 0x401000},
      {"LOOPNE 401000", true, NavigationKind::kJump, 0x401000},
      {"JG 0", true, NavigationKind::kJump, 0},
      {"REP JMP 401000", true, NavigationKind::kJump, 0x401000},
      {"CALL 77E81234", true, NavigationKind::kCall, 0x77E81234},
      {"CALL DWORD PTR [40A0F0]", true, NavigationKind::kCall, 0x40A0F0, true},
      {"CALL FWORD PTR [40A0F0]", true, NavigationKind::kCall, 0x40A0F0, true},
      {"JMP DWORD PTR [403000]", true, NavigationKind::kJump, 0x403000, true},
      {"JMP EAX", false, {}, 0},
      {"CALL EBP", false, {}, 0},
      {"JMP DWORD PTR [EAX*4+401000]", false, {}, 0},
      {"CALL DWORD PTR [EBP+8]", false, {}, 0},
      {"CALL DWORD PTR FS:[0]", false, {}, 0},
      {"CALL 800:1234", false, {}, 0},
      {"JMP 1B:401000", false, {}, 0},
      {"MOV EAX,401000", false, {}, 0},
      {"PUSH 401000", false, {}, 0},
      {"Ret", false, {}, 0},
      {"JMP 123456789", false, {}, 0},
      {"BYTE 0 DUP(4)", false, {}, 0},
  };
  for (const auto& c : cases) {
    auto t = TargetOf(c.text);
    ASSERT_EQ(t.has_value(), c.leads) << c.text;
    if (!t) continue;
    EXPECT_EQ(t->kind, c.kind) << c.text;
    EXPECT_EQ(t->address, c.address) << c.text;
    EXPECT_EQ(t->through_slot, c.through_slot) << c.text;
  }
}

TEST(NavigationLineTest, OnlyInstructionLinesHaveAnAddress) {
  const std::string marked = Ins(0x401000, "EB FE", "JMP 401000") + MarkDown("Jump", "00401000");
  auto ins = ParseInstructionLine(marked);
  ASSERT_TRUE(ins);
  EXPECT_EQ(ins->address, 0x401000u);
  EXPECT_EQ(ins->text, "JMP 401000");
  for (std::string_view other :
       {"", "[401000] Jumps From:401008,401010", "* Reference To: USER32.CallWindowProcA",
        "//******************** Program Entry Point ******************** \\\\",
        "* Possible StringData Ref from Code Obj ->\"00401000:    JMP 401000\"", "00401000:"}) {
    EXPECT_FALSE(ParseInstructionLine(other)) << other;
  }
}

TEST_F(NavigationTest, FollowsJumpsAndCallsBothWays) {
  Fill({
      Ins(0x401000, "55", "PUSH EBP"),                                // 0
      Ins(0x401001, "74 05", "JE 401008"),                            // 1
      "",                                                             // 2
      "* Reference To: USER32.CallWindowProcA",                       // 3
      "",                                                             // 4
      Ins(0x401003, "E8 F8 FF FF FF", "CALL 401000"),                 // 5
      "[401008] Jumps From:401001",                                   // 6
      Ins(0x401008, "EB FE", "JMP 401008"),                           // 7
      Ins(0x40100A, "FF 15 F0 A0 40 00", "CALL DWORD PTR [40A0F0]"),  // 8
      Ins(0x401010, "E2 EE", "LOOP 401000"),                          // 9
      Ins(0x401012, "FF 25 03 10 40 00", "JMP DWORD PTR [401003]"),   // 10
      Ins(0x401018, "FF E0", "JMP EAX"),                              // 11
  });
  // A jump or call through a slot goes where the slot points, never to the slot's own line
  // (401003 is line 5); an unreadable slot leads nowhere.
  memory_.slots[0x401003] = 0x401010;
  struct Case {
    int source;
    int selected;      // line selected afterwards
    std::string mark;  // appended to the selected line; empty: no target
  };
  const Case cases[] = {
      {1, 7, MarkUp("Jump", "00401001")},     // forward, past the cross-reference line
      {5, 0, MarkDown("Call", "00401003")},   // backward to the very first line
      {7, 7, MarkDown("Jump", "00401008")},   // to itself
      {9, 0, ""},                             // line 0 already has a down mark
      {10, 9, MarkDown("Jump", "00401012")},  // through the slot at 401003 to 401010
      {8, 8, ""},                             // the slot at 40A0F0 cannot be read
      {11, 11, ""},                           // register operand
      {3, 3, ""},                             // annotation line naming a Call
      {6, 6, ""},                             // cross-reference line
  };
  std::vector<std::string> before;
  for (int i = 0; i < list_.ListCount(); ++i) before.push_back(Text(i));
  // Without the target's memory a slot leads nowhere.
  ASSERT_EQ(list_.SetListIndex(10), ListError::kNone);
  EXPECT_FALSE(NavigateFromSelection(list_));
  EXPECT_EQ(list_.ListIndex(), 10);
  for (const auto& c : cases) {
    EXPECT_EQ(Click(c.source), c.selected) << "source line " << c.source;
    if (!c.mark.empty()) before[c.selected] += c.mark;
    for (int i = 0; i < list_.ListCount(); ++i)
      ASSERT_EQ(Text(i), before[i]) << "source line " << c.source << ", line " << i;
  }
}

TEST_F(NavigationTest, OneMarkPerArrow) {
  Fill({
      Ins(0x401000, "EB 03", "JMP 401005"),  // 0: jumps down to line 1
      Ins(0x401005, "90", "NOP"),            // 1
      Ins(0x401006, "EB FD", "JMP 401005"),  // 2: jumps up to line 1
      Ins(0x401008, "74 FB", "JE 401005"),   // 3: jumps up to line 1
  });
  Click(2);
  Click(3);  // a second down mark is not added
  Click(0);
  Click(0);
  EXPECT_EQ(Text(1),
            Ins(0x401005, "90", "NOP") + MarkDown("Jump", "00401006") + MarkUp("Jump", "00401000"));
  EXPECT_EQ(list_.ListIndex(), 1);
}

TEST_F(NavigationTest, TargetMatchesWholeAddress) {
  Fill({
      Ins(0x00001000, "90", "NOP"),                       // 0: "1000" is part of 00401000
      Ins(0x7C801D70, "90", "NOP"),                       // 1: shares 6 digits with the target
      Ins(0x7C801D7B, "90", "NOP"),                       // 2
      Ins(0x7C801D80, "E3 F9", "JECXZ 7C801D7B"),         // 3
      Ins(0x7FFFFFF0, "E9 1B 00 00 00", "JMP 80000010"),  // 4
      Ins(0x80000010, "C3", "Ret"),                       // 5
      Ins(0x80000011, "E9 EA 0F C0 FF", "JMP 401000"),    // 6
      Ins(0x00401000, "C3", "Ret"),                       // 7
  });
  EXPECT_EQ(Click(3), 2);
  // Above 80000000 the addresses compare unsigned: the target lies below the source.
  EXPECT_EQ(Click(4), 5);
  EXPECT_EQ(Text(5), Ins(0x80000010, "C3", "Ret") + MarkUp("Jump", "7FFFFFF0"));
  // A target at or above the source is searched from the top.
  EXPECT_EQ(Click(6), 7);
  EXPECT_EQ(Text(7), Ins(0x00401000, "C3", "Ret") + MarkDown("Jump", "80000011"));
}

TEST_F(NavigationTest, FindInstructionLine) {
  Fill({"[401000] Jumps From:401005", Ins(0x401000, "90", "NOP"), "", Ins(0x1000, "90", "NOP"),
        Ins(0x401000, "90", "NOP")});
  struct Case {
    std::string_view text;
    int from;
    int found;
  };
  const Case cases[] = {
      {"401000", 0, 1},     {"00401000", 0, 1}, {"401000", 2, 4}, {"1000", 0, 3},
      {"401000", 5, -1},    {"401001", 0, -1},  {"", 0, -1},      {"40100G", 0, -1},
      {"000401000", 0, -1}, {"401000", -3, 1},
  };
  for (const auto& c : cases) {
    // As the listing window's FindLast reads its address text.
    const std::optional<uint32_t> address = base::ParseHex32(c.text);
    const int found = address ? FindInstructionLine(list_, *address, c.from) : -1;
    EXPECT_EQ(found, c.found) << c.text << " from " << c.from;
  }
}

TEST_F(NavigationTest, NoSelectionDoesNothing) {
  Fill({Ins(0x401000, "EB FE", "JMP 401000")});
  EXPECT_FALSE(NavigateFromSelection(list_));
  EXPECT_EQ(list_.ListIndex(), -1);
  EXPECT_EQ(Text(0), Ins(0x401000, "EB FE", "JMP 401000"));
}

}  // namespace
}  // namespace tarnwick::listing
