// The listing builder and LetTry over a small fake process: the shape of every annotation
// above its instruction, cross-reference lines, the address field, and the refusals.
#include "listing/listing_builder.h"

#include <gtest/gtest.h>

#include "listing_fixture.h"
#include "process/error_log.h"
#include "process/target_session.h"

namespace tarnwick::listing {
namespace {

using testing::FakeProcess;
using testing::List;

// This is the export address in the fake kernel32. The first CALL reaches it as 401005 + 7C400D76
// = 7C801D7B.
constexpr uint32_t kGetProcAddress = 0x7C801D7B;

// Builds three labelled modules and three 0x1000-byte regions. Code starts at 401000. The data
// region at 402000 holds kGetProcAddress in its first DWORD. The strings region at 403000 holds
// "Hello" at 403004. Each indirect operand in the code points into one of these regions.
FakeProcess MakeProcess() {
  FakeProcess p;
  // Labels map addresses to text. "Entry Point" produces the banner, and "DoThing" produces an
  // export line.
  p.AddModule("host.exe", 0x400000, 0x5000, {{0x401000, "Entry Point"}, {0x401015, "DoThing"}});
  p.AddModule("kernel32.dll", 0x7C800000, 0x10000, {{kGetProcAddress, "GetProcAddress"}});
  // The label address equals the four 'A' bytes at 402010 read as a little-endian DWORD. This is
  // how [402010] names str.Aaaa.
  p.AddModule("str.dll", 0x41410000, 0x10000, {{0x41414141, "Aaaa"}});
  std::vector<uint8_t> code = {
      0xE8, 0x76, 0x0D, 0x40, 0x7C,        // 401000 CALL 7C801D7B
      0xFF, 0x15, 0x00, 0x20, 0x40, 0x00,  // 401005 CALL DWORD PTR [402000]
      0x68, 0x04, 0x30, 0x40, 0x00,        // 40100B PUSH 403004
      0xE8, 0x0B, 0x00, 0x00, 0x00,        // 401010 CALL 401020
      0x8B, 0x35, 0x00, 0x20, 0x40, 0x00,  // 401015 MOV ESI,DWORD PTR [402000]
      0x74, 0x03,                          // 40101B JE 401020
      0x90,                                // 40101D NOP
      0xEB, 0xFB,                          // 40101E JMP 40101B
      0xFF, 0x25, 0x00, 0x20, 0x40, 0x00,  // 401020 JMP DWORD PTR [402000]
      0x75, 0xF8,                          // 401026 JNE 401020
      0x8B, 0x05, 0x10, 0x20, 0x40, 0x00,  // 401028 MOV EAX,DWORD PTR [402010]
      0xC3,                                // 40102E RET
  };
  // Padding fills the rest of the region, so the code region is 0x1000 bytes like the others.
  code.resize(0x1000, 0xCC);
  p.Write(0x401000, std::move(code));
  std::vector<uint8_t> data(0x1000, 0);
  // The DWORD is stored low byte first. The CALL, MOV and JMP through [402000] each resolve to
  // GetProcAddress through it.
  for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(kGetProcAddress >> (8 * i));
  for (int i = 0; i < 4; ++i) data[0x10 + i] = 'A';  // a pointer that also reads as "AAAA"
  p.Write(0x402000, std::move(data));
  std::vector<uint8_t> strings(0x1000, 0);
  std::string_view hello = "Hello";
  // The zero bytes after "Hello" end the string that PUSH 403004 refers to.
  std::copy(hello.begin(), hello.end(), strings.begin() + 4);
  p.Write(0x403000, std::move(strings));
  return p;
}

TEST(BuildListing, EveryAnnotationInItsPlace) {
  const FakeProcess p = MakeProcess();
  // Each annotation has a blank line above and below it, and two annotations leave two blanks
  // between them. Cross-reference lines sit directly above their target with no blanks, and their
  // sources are in ascending order. The CALL 401020 reads "Redirect" because 401020 is a JMP
  // through the import slot.
  const std::vector<std::string> expected = {
      "",
      "//******************** Program Entry Point ******************** \\\\",
      "",
      "",
      "* Reference To: kernel32.GetProcAddress",
      "",
      "00401000: CALL 7C801D7B",
      "",
      "* Reference To: kernel32.GetProcAddress",
      "",
      "00401005: CALL DWORD PTR [402000]",
      "",
      "* Possible StringData Ref from Code Obj ->\"Hello\"",
      "",
      "0040100B: PUSH 403004",
      "",
      "* Reference To: Redirect to kernel32.GetProcAddress",
      "",
      "00401010: CALL 401020",
      "",
      "* Reference To: ExportFunction: DoThing",
      "",
      "",
      "* Reference To: kernel32.GetProcAddress",
      "",
      "00401015: MOV ESI,DWORD PTR [402000]",
      "[40101B] Jumps From:40101E",
      "0040101B: JE 401020",
      "0040101D: NOP",
      "0040101E: JMP 40101B",
      "[401020] Jumps From:40101B,401026",
      "",
      "* Reference To: kernel32.GetProcAddress",
      "",
      "00401020: JMP DWORD PTR [402000]",
      "00401026: JNE 401020",
      "",
      "* Reference To: str.Aaaa",  // the reference suppresses the string "AAAA"
      "",
      "00401028: MOV EAX,DWORD PTR [402010]",
      "0040102E: Ret",
  };
  // The end address is exclusive, so 40102F still includes the one-byte RET at 40102E.
  EXPECT_EQ(List(p, 0x401000, 0x40102F), expected);

  std::vector<std::string> without_xrefs;
  // Turning cross-references off must remove exactly the lines that start with '[' and change
  // nothing else.
  for (const std::string& line : expected) {
    if (!line.starts_with("[")) without_xrefs.push_back(line);
  }
  EXPECT_EQ(List(p, 0x401000, 0x40102F, {.cross_references = false}), without_xrefs);
}

// A target that only calls lead to says so; a jump among its sources keeps "Jumps From".
TEST(BuildListing, CrossReferenceLinesNameCallsByKind) {
  FakeProcess p;
  p.AddModule("host.exe", 0x400000, 0x5000, {});
  p.Write(0x401000, {
                        0xE8, 0x0B, 0x00, 0x00, 0x00,        // 401000 CALL 401010
                        0xE8, 0x06, 0x00, 0x00, 0x00,        // 401005 CALL 401010
                        0xFF, 0x15, 0x00, 0x20, 0x40, 0x00,  // 40100A CALL DWORD PTR [402000]
                        0xC3,                                // 401010 RET
                        0xE8, 0x00, 0x00, 0x00, 0x00,        // 401011 CALL 401016
                        0xC3,                                // 401016 RET
                        0xEB, 0xFD,                          // 401017 JMP 401016
                        0xC3,                                // 401019 RET
                    });
  // Since the slot holds 401019, the indirect call at 40100A counts as a call to 401019.
  p.Write(0x402000, {0x19, 0x10, 0x40, 0x00});  // the slot holds 401019
  std::vector<std::string> xrefs;
  for (const std::string& line : List(p, 0x401000, 0x40101A)) {
    if (line.starts_with("[")) xrefs.push_back(line);
  }
  // 401016 is reached by a CALL from 401011 and a JMP from 401017. A single jump among the sources
  // is enough for the heading to be "Jumps From".
  EXPECT_EQ(xrefs, (std::vector<std::string>{"[401010] Calls From:401000,401005",
                                             "[401016] Jumps From:401011,401017",
                                             "[401019] Calls From:40100A"}));
}

TEST(BuildListing, InstructionLineColumns) {
  FakeProcess p;
  // A rel32 of zero targets the next instruction: 41A3B0 + 5 = 41A3B5.
  p.Write(0x0041A3B0, {0xE8, 0x00, 0x00, 0x00, 0x00});
  tarnwick::testing::ListLines list;
  const std::vector<uint8_t> bytes = {0xE8, 0x00, 0x00, 0x00, 0x00};
  // BuildListing is given the bytes directly and uses default options. Its lines carry the byte
  // column that List's lines do not show.
  ASSERT_TRUE(BuildListing(list, p.Sources(), bytes, 0x0041A3B0, 0x0041A3B5));
  ASSERT_EQ(list.ListCount(), 1);
  const std::string line(list.ItemText(0));
  // The columns add up as 9 for "0041A3B0:" + 4 spaces + 14 for the bytes + 36 spaces of padding =
  // 63.
  EXPECT_EQ(line, "0041A3B0:    E8 00 00 00 00" + std::string(36, ' ') + "CALL 41A3B5");
  EXPECT_EQ(line.find("CALL"), 63u);  // the mnemonic starts at column 64
}

TEST(BuildListing, AddressesAcross80000000) {
  FakeProcess p;
  // These four NOPs cross from 7FFFFFFF to 80000000, so addresses must be handled as unsigned
  // 32-bit values.
  p.Write(0x7FFFFFFE, {0x90, 0x90, 0x90, 0x90});
  EXPECT_EQ(List(p, 0x7FFFFFFE, 0x80000002),
            (std::vector<std::string>{"7FFFFFFE: NOP", "7FFFFFFF: NOP", "80000000: NOP",
                                      "80000001: NOP"}));
  // The range holds only the byte at FFFFFFFE, so the two-byte JMP is cut. Exactly one line shows
  // that the listing does not wrap past zero.
  p.Write(0xFFFFFFFE, {0xEB, 0xFE});  // JMP to itself at the top of the address space
  EXPECT_EQ(List(p, 0xFFFFFFFE, 0xFFFFFFFF).size(), 1u);
}

TEST(BuildListing, RangeEndCutsInstructions) {
  FakeProcess p;
  p.Write(0x401000, {0xE8, 0x76, 0x0D, 0x40, 0x7C});
  // A single byte of a five-byte CALL still gives one line.
  EXPECT_EQ(List(p, 0x401000, 0x401001).size(), 1u);  // one byte, one line
  const std::vector<std::string> cut = List(p, 0x401000, 0x401003);
  ASSERT_FALSE(cut.empty());
  // Comparing the text works because the address field is eight zero-padded uppercase hex digits.
  // No line may start at or after the end address 401003.
  for (const std::string& line : cut) EXPECT_LT(line.substr(0, 8), "00401003") << line;
  EXPECT_EQ(cut.front().substr(0, 9), "00401000:");
}

// In these cases, labels that contain "Entry" with a capital E get the banner. This includes
// "DllEntryHook" and a comma list that starts with "Entry Point". "entry_lower" and "A,B" get the
// export line with the label text unchanged.
TEST(BuildListing, LabelsGiveBannerOrExportLine) {
  const struct {
    std::string label;
    std::string line;
  } cases[] = {
      {"Entry Point", "//******************** Program Entry Point ******************** \\\\"},
      {"Entry Point,DllMain",
       "//******************** Program Entry Point ******************** \\\\"},
      {"DllEntryHook", "//******************** Program Entry Point ******************** \\\\"},
      {"entry_lower", "* Reference To: ExportFunction: entry_lower"},
      {"A,B", "* Reference To: ExportFunction: A,B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeProcess p;
    p.AddModule("m.dll", 0x10000000, 0x1000, {{0x10000010, c.label}});
    p.Write(0x10000010, {0xC3});
    // A label annotation has one blank line above it and one below, followed by the instruction.
    EXPECT_EQ(List(p, 0x10000010, 0x10000011),
              (std::vector<std::string>{"", c.line, "", "10000010: Ret"}));
  }
}

// Records what LetTry does to the window around the list.
struct RecordingHooks : ListingHooks {
  int locked = 0;
  int unlocked = 0;
  // The value stays -1 unless SetSelectModeStyle is called.
  int style = -1;
  void LockPainting() override { ++locked; }
  void UnlockPainting() override { ++unlocked; }
  void SetSelectModeStyle(int s) override { style = s; }
};

TEST(LetTry, RefusalsAndMessages) {
  FakeProcess p = MakeProcess();
  // 0x2000 NOPs make ranges across 80000000 readable.
  p.Write(0x7FFFF000, std::vector<uint8_t>(0x2000, 0x90));  // across 80000000
  const struct {
    const char* from;
    const char* to;
    ListingResult result;
    const char* message;
    const char* title;
    base::MessageIcon icon;
  } cases[] = {
      {"401000", "40102F", ListingResult::kListed, nullptr, nullptr, {}},
      {"40102e", "40102f", ListingResult::kListed, nullptr, nullptr, {}},
      {"7FFFFFFF", "80000001", ListingResult::kListed, nullptr, nullptr, {}},
      {"401000", "401000", ListingResult::kEmptyRange, "Error In CodeSize Length!", "Error",
       base::MessageIcon::kCritical},
      {"401001", "401000", ListingResult::kEmptyRange, "Error In CodeSize Length!", "Error",
       base::MessageIcon::kCritical},
      // Besides hex digits the fields take address expressions; the message says which
      // field failed and why.
      {"", "401000", ListingResult::kInvalidAddress,
       "Invalid Address! Use 1 to 8 hexadecimal digits.\nFrom: the address is empty", "Error",
       base::MessageIcon::kCritical},
      {"401000", "0x401010", ListingResult::kListed, nullptr, nullptr, {}},
      {"401000 ", "401000+10", ListingResult::kListed, nullptr, nullptr, {}},
      {"000401000", "401010", ListingResult::kInvalidAddress,
       "Invalid Address! Use 1 to 8 hexadecimal digits.\nFrom: '000401000' has more than 8 "
       "hexadecimal digits",
       "Error", base::MessageIcon::kCritical},
      {"401000", "nowhere!Start", ListingResult::kInvalidAddress,
       "Invalid Address! Use 1 to 8 hexadecimal digits.\nTo: no module named 'nowhere' is "
       "loaded",
       "Error", base::MessageIcon::kCritical},
      {"401FFF", "402001", ListingResult::kListed, nullptr, nullptr, {}},  // two regions meet
      {"403F00", "404001", ListingResult::kUnreadableRange,
       "Invalid Memory Data! (Entire or some parts of that Range)", "Information",
       base::MessageIcon::kExclamation},
      {"0", "FFFFFFFF", ListingResult::kUnreadableRange,
       "Invalid Memory Data! (Entire or some parts of that Range)", "Information",
       base::MessageIcon::kExclamation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + ".." + c.to);
    tarnwick::testing::ListLines list;
    // The pre-filled line tests the clearing. A failure must leave the list empty, and a success
    // must replace this line.
    list.AddItem("left from before");
    base::RecordingMessagePort messages;
    RecordingHooks hooks;
    EXPECT_EQ(LetTry(list, p.Sources(), messages, hooks, c.from, c.to), c.result);
    // In every case, painting is locked and unlocked exactly once and the select style is set to
    // 3, whatever the result.
    EXPECT_EQ(hooks.locked, 1);
    EXPECT_EQ(hooks.unlocked, 1);
    EXPECT_EQ(hooks.style, 3);
    if (c.message == nullptr) {
      EXPECT_TRUE(messages.messages.empty());
      EXPECT_GT(list.ListCount(), 0);
      EXPECT_NE(list.ItemText(0), "left from before");
    } else {
      ASSERT_EQ(messages.messages.size(), 1u);
      EXPECT_EQ(messages.messages[0].text, c.message);
      EXPECT_EQ(messages.messages[0].title, c.title);
      EXPECT_EQ(messages.messages[0].icon, c.icon);
      EXPECT_EQ(list.ListCount(), 0);
    }
  }
}

TEST(ListRange, EstimatesLinesFromTheRange) {
  const struct {
    uint32_t from;
    uint32_t to;
    uint64_t lines;
  } cases[] = {
      {0x401000, 0x401000, 0},     {0x401001, 0x401000, 0}, {0x401000, 0x401001, 1},
      {0x401000, 0x401003, 1},     {0x401000, 0x401004, 2}, {0, 0xFFFFFFFF, 0x55555555},
      {0x7FFFFFFF, 0x80000002, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EstimateListingLines(c.from, c.to), c.lines) << std::hex << c.from << ".." << c.to;
}

// Answers the question asked before a large listing.
struct AnsweringHooks : ListingHooks {
  bool answer = false;
  std::vector<uint64_t> asked;
  bool ConfirmLargeListing(uint64_t estimated_lines) override {
    asked.push_back(estimated_lines);
    return answer;
  }
};

TEST(ListRange, AsksBeforeAListingAboveTheLimit) {
  const FakeProcess p = MakeProcess();
  ListingOptions options;
  // The estimate of 16 is above 15, so the user is asked. Once the limit is 16, nothing is asked,
  // so the question needs an estimate strictly above the limit.
  options.confirm_above_lines = 15;  // 0x2F bytes are estimated at 16 lines
  for (bool answer : {false, true}) {
    SCOPED_TRACE(answer);
    tarnwick::testing::ListLines list;
    base::RecordingMessagePort messages;
    AnsweringHooks hooks;
    hooks.answer = answer;
    EXPECT_EQ(LetTry(list, p.Sources(), messages, hooks, "401000", "40102F", options),
              answer ? ListingResult::kListed : ListingResult::kDeclined);
    EXPECT_EQ(hooks.asked, std::vector<uint64_t>{16});
    EXPECT_TRUE(messages.messages.empty());  // a No closes the window without a message
    // 41 is the number of lines in the expected listing of the first test.
    EXPECT_EQ(list.ListCount(), answer ? 41 : 0);
  }
  // At the limit, and for ranges that fail before the build, nothing is asked.
  options.confirm_above_lines = 16;
  // The empty and unreadable ranges fail before any estimate, so no question is asked.
  const struct {
    uint32_t from;
    uint32_t to;
    ListingResult result;
  } quiet[] = {
      {0x401000, 0x40102F, ListingResult::kListed},
      {0x401000, 0x401000, ListingResult::kEmptyRange},
      {0x403F00, 0x404001, ListingResult::kUnreadableRange},
  };
  for (const auto& c : quiet) {
    tarnwick::testing::ListLines list;
    AnsweringHooks hooks;
    EXPECT_EQ(ListRange(list, p.Sources(), hooks, c.from, c.to, options), c.result);
    EXPECT_TRUE(hooks.asked.empty());
  }
}

// Stops the build at its n-th progress question (never when 0) and records what it was told.
struct StoppingHooks : ListingHooks {
  int stop_at = 0;
  std::vector<std::pair<uint32_t, uint32_t>> started;
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  void BuildStarting(uint32_t from, uint32_t to) override { started.push_back({from, to}); }
  bool KeepBuilding(uint64_t done, uint64_t total) override {
    progress.push_back({done, total});
    // progress.size() is at least 1 after the push, so stop_at 0 never stops the build. Any other
    // value stops on that call.
    return static_cast<int>(progress.size()) != stop_at;
  }
};

TEST(ListRange, AStoppedBuildKeepsItsLinesAndEndsWithTheCutShortLine) {
  // 8192 one-byte instructions: the build asks every 2048 of them, the cross-reference pass
  // (when made) too, before the build.
  FakeProcess p;
  // The 0x2000 bytes are 8192 one-byte NOPs.
  p.Write(0x401000, std::vector<uint8_t>(0x2000, 0x90));
  const struct {
    bool xrefs;
    int stop_at;
    int lines;         // instruction lines kept
    const char* last;  // the last line
  } cases[] = {
      {false, 0, 8192, "00402FFF: NOP"},
      {true, 0, 8192, "00402FFF: NOP"},
      {false, 1, 2047, "* Listing Cut Short At 004017FF: Stopped By The User Before 00403000"},
      {true, 5, 2047, "* Listing Cut Short At 004017FF: Stopped By The User Before 00403000"},
      {true, 1, 0, "* Listing Cut Short At 00401000: Stopped By The User Before 00403000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.xrefs << " " << c.stop_at);
    tarnwick::testing::ListLines list;
    StoppingHooks hooks;
    hooks.stop_at = c.stop_at;
    ListingOptions options;
    options.cross_references = c.xrefs;
    ASSERT_EQ(ListRange(list, p.Sources(), hooks, 0x401000, 0x403000, options),
              ListingResult::kListed);
    const std::vector<std::string> lines = testing::Lines(list);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last);
    // When the build stops, one extra line is added, the cut-short line, so it is subtracted here.
    EXPECT_EQ(static_cast<int>(lines.size()) - (c.stop_at != 0), c.lines);
    EXPECT_EQ(hooks.started, (std::vector<std::pair<uint32_t, uint32_t>>{{0x401000, 0x403000}}));
    // The work done only grows, within one total for the whole build.
    for (size_t i = 0; i < hooks.progress.size(); ++i) {
      // The total covers both passes when cross-references are on (2 × 0x2000 = 0x4000) and one
      // pass otherwise.
      EXPECT_EQ(hooks.progress[i].second, c.xrefs ? 0x4000u : 0x2000u);
      EXPECT_LE(hooks.progress[i].first, hooks.progress[i].second);
      if (i > 0) {
        EXPECT_GT(hooks.progress[i].first, hooks.progress[i - 1].first);
      }
    }
  }
}

// A list that refuses lines after a number of them, as one out of memory would.
class FullList : public ListSink {
 public:
  explicit FullList(int room) : room_(room) {}
  void Clear() override { lines_.Clear(); }
  ListError AddItem(std::string_view text) override {
    // Only AddItem is limited. Inserting and modifying lines pass straight through to the list.
    if (lines_.ListCount() >= room_) return ListError::kOutOfMemory;
    return lines_.AddItem(text);
  }
  ListError InsertItem(std::string_view text, int index) override {
    return lines_.InsertItem(text, index);
  }
  ListError ModifyItem(std::string_view text, int index) override {
    return lines_.ModifyItem(text, index);
  }
  std::string_view ItemText(int index) const override { return lines_.ItemText(index); }
  int ListCount() const override { return lines_.ListCount(); }
  int ListIndex() const override { return lines_.ListIndex(); }
  ListError SetListIndex(int index) override { return lines_.SetListIndex(index); }

 private:
  tarnwick::testing::ListLines lines_;
  int room_;
};

TEST(LetTry, ListOutOfRoom) {
  const FakeProcess p = MakeProcess();
  // Room for 5 lines is far fewer than the 41 this range produces.
  FullList list(5);
  base::RecordingMessagePort messages;
  RecordingHooks hooks;
  EXPECT_EQ(LetTry(list, p.Sources(), messages, hooks, "401000", "40102F"),
            ListingResult::kOutOfMemory);
  // On running out of room, the partial listing is cleared, and painting is still unlocked.
  EXPECT_EQ(list.ListCount(), 0);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].title, "Error");
  EXPECT_EQ(hooks.unlocked, 1);
}

TEST(LetTry, SessionReadsItsOwnTarget) {
  process::FakePlatform platform;
  base::RecordingMessagePort messages;
  process::NullErrorLog log;
  process::TargetSession session(platform, messages, log);
  // A module is registered, but no process is open, so reads through the session fail.
  session.modules.Add({"host.exe", 0x400000, 0x5000, "C:\\host.exe"});
  tarnwick::testing::ListLines list;
  ListingHooks hooks;
  // No process is open: the read fails, and the session's port shows why.
  EXPECT_EQ(LetTry(session, list, hooks, "401000", "401010"), ListingResult::kUnreadableRange);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text, kInvalidMemoryMessage);
}

}  // namespace
}  // namespace tarnwick::listing
