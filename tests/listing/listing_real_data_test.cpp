// The listing of notepad.exe's code in the loaded-image process (testdata/wine-i386): the
// entry-point banner above its entry, a reference line naming the imported function above
// every call or jump through an import slot, string lines and cross-references.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii_case.h"
#include "base/hex_text.h"
#include "base/path_text.h"
#include "controls/model/cool_list_model.h"
#include "listing/line_text.h"
#include "listing/listing_builder.h"
#include "listing/navigation.h"
#include "pe/image_parser.h"
#include "process/image/image_platform.h"
#include "process/target_session.h"

namespace tarnwick::listing {
namespace {

struct NullLog : process::ErrorLog {
  void AppendLine(std::string_view) override {}
};

// notepad.exe of the Wine set loaded as a process, and a session on it.
struct LoadedNotepad {
  process::image::ImagePlatform platform;
  base::RecordingMessagePort messages;
  NullLog log;
  process::TargetSession session{platform, messages, log};
  std::string error;
  const std::string dir = std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386";
  const std::optional<uint32_t> pid = platform.LoadProgram(dir + "/notepad.exe", {dir}, error);
};

TEST(RealListing, NotepadCode) {
  LoadedNotepad notepad;
  if (!notepad.pid)
    GTEST_SKIP() << "notepad.exe not loaded (tools/fetch-testdata.sh): " << notepad.error;
  process::TargetSession& session = notepad.session;
  base::RecordingMessagePort& messages = notepad.messages;
  const std::vector<process::ModuleRow> rows = process::SelectProcess(session, *notepad.pid);
  ASSERT_FALSE(rows.empty());
  const process::ModuleRow& exe = rows.front();
  ASSERT_TRUE(base::SameNameNoCase(base::PathTail(exe.path), "notepad.exe"));
  const uint32_t base = session.modules.records().front().base;

  std::string from;
  std::string to;
  base::AppendHex(from, exe.code_start);
  base::AppendHex(to, exe.code_start + exe.size_of_code);
  controls::CoolListModel list;
  ListingHooks hooks;
  ASSERT_EQ(LetTry(session, list, hooks, from, to), ListingResult::kListed);
  EXPECT_TRUE(messages.messages.empty());

  const pe::ImageInfo image = pe::ParseImage(session.target, base);
  ASSERT_TRUE(image.has_imports);
  const uint32_t entry = base + image.nt_headers.OptionalHeader.AddressOfEntryPoint;
  struct Import {
    std::string module;
    std::string function;
  };
  std::map<uint32_t, Import> slots;
  for (const pe::ImportModule& m : image.imports) {
    for (const pe::ImportFunction& f : m.functions) slots[base + f.iat_rva] = {m.name, f.name};
  }

  int banners = 0;
  int uses = 0;
  int named = 0;
  int strings = 0;
  int xrefs = 0;
  for (int i = 0; i < list.ListCount(); ++i) {
    const std::string line(list.ItemText(i));  // (the next ItemText may remake the view's text)
    if (line.starts_with("* Possible StringData Ref from Code Obj ->\"")) ++strings;
    if (line.starts_with("[") && line.find("] Jumps From:") != std::string_view::npos) ++xrefs;
    if (line.starts_with("//*")) {
      ++banners;
      ASSERT_LT(i + 2, list.ListCount());
      auto ins = ParseInstructionLine(list.ItemText(i + 2));
      ASSERT_TRUE(ins);
      EXPECT_EQ(ins->address, entry);
    }
    auto ins = ParseInstructionLine(line);
    if (!ins) continue;
    for (std::string_view form : {"CALL DWORD PTR [", "JMP DWORD PTR ["}) {
      if (!ins->text.starts_with(form)) continue;
      uint32_t slot = 0;
      for (char c : ins->text.substr(form.size(), ins->text.size() - form.size() - 1)) {
        slot = slot << 4 | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
      }
      auto it = slots.find(slot);
      if (it == slots.end()) continue;
      ++uses;
      SCOPED_TRACE(std::string(line));
      ASSERT_GE(i, 2);
      const std::string_view ref = list.ItemText(i - 2);
      ASSERT_TRUE(ref.starts_with("* Reference To: "));
      // The module's base name and the function's name, unless the import is forwarded to
      // another module (kernel32.HeapAlloc is ntdll.RtlAllocateHeap) or taken by ordinal.
      const std::string_view text = ref.substr(16);
      const std::string_view dll = it->second.module;
      if (!base::SameNameNoCase(text.substr(0, text.find('.')), dll.substr(0, dll.find('.'))) ||
          it->second.function.starts_with("Hint:"))
        continue;
      ++named;
      const std::string labels = "," + std::string(text.substr(text.find('.') + 1)) + ",";
      EXPECT_NE(labels.find("," + it->second.function + ","), std::string::npos);
    }
  }
  EXPECT_EQ(banners, 1);
  EXPECT_GT(uses, 100);
  EXPECT_GT(named, uses * 9 / 10);
  EXPECT_GT(strings, 0);
  EXPECT_GT(xrefs, 0);
}

// Lines kept as text, as the command line writes them.
struct TextLines : LineSink {
  std::vector<std::string> lines;
  ListError AddItem(std::string_view text) override {
    lines.emplace_back(text);
    return ListError::kNone;
  }
};

// The list keeps instruction lines as offsets in the listed code and makes their texts when
// read: every line reads exactly as built, in any order, after edits around it, and the
// list holds a fraction of the text.
TEST(RealListing, KeptInstructionLinesReadAsBuilt) {
  LoadedNotepad notepad;
  if (!notepad.pid)
    GTEST_SKIP() << "notepad.exe not loaded (tools/fetch-testdata.sh): " << notepad.error;
  process::TargetSession& session = notepad.session;
  uint32_t from = 0;
  uint32_t to = 0;
  for (const process::ModuleRow& row : process::SelectProcess(session, *notepad.pid)) {
    if (base::SameNameNoCase(base::PathTail(row.path), "user32.dll")) {
      from = row.code_start;
      to = row.code_start + row.size_of_code;
    }
  }
  ASSERT_LT(from, to);
  ListingHooks hooks;
  const ListingSources sources = SourcesOf(session);
  TextLines text;
  ASSERT_EQ(ListRange(text, sources, hooks, from, to), ListingResult::kListed);
  controls::CoolListModel list;
  ASSERT_EQ(ListRange(list, sources, hooks, from, to), ListingResult::kListed);
  ASSERT_EQ(list.ListCount(), static_cast<int>(text.lines.size()));

  size_t text_bytes = 0;
  int kept = 0;
  for (int i = list.ListCount() - 1; i >= 0; --i) {  // backwards: no line leans on the last
    ASSERT_EQ(list.ItemText(i), text.lines[static_cast<size_t>(i)]) << "line " << i;
    const std::optional<InstructionLine> parsed = ParseInstructionLine(list.ItemText(i));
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
  ASSERT_EQ(list.ModifyItem(marked, line), ListError::kNone);
  ASSERT_EQ(list.InsertItem("above", line), ListError::kNone);
  EXPECT_EQ(list.ItemText(line), "above");
  EXPECT_EQ(list.ItemText(line + 1), marked);
  EXPECT_FALSE(list.KeptInstructionAddress(line + 1));
  EXPECT_EQ(list.ItemText(line + 2), text.lines[static_cast<size_t>(line + 1)]);
  const int first_count = list.ListCount();
  TextLines small;
  ASSERT_EQ(ListRange(small, sources, hooks, from, from + 0x100), ListingResult::kListed);
  ASSERT_EQ(ListRange(list, sources, hooks, from, from + 0x100), ListingResult::kListed);
  ASSERT_EQ(list.ListCount(), first_count + static_cast<int>(small.lines.size()));
  for (size_t i = 0; i < small.lines.size(); ++i)
    EXPECT_EQ(list.ItemText(first_count + static_cast<int>(i)), small.lines[i]);
  EXPECT_EQ(list.ItemText(line + 2), text.lines[static_cast<size_t>(line + 1)]);
  EXPECT_EQ(list.ItemText(0), text.lines[0]);
}

}  // namespace
}  // namespace tarnwick::listing
