// The label table (AddLabel, LabelAt, BuildModuleLabels) and ReadFileHeaders.
#include <gtest/gtest.h>

#include "pe/file_headers.h"
#include "pe/image_builder.h"
#include "pe/label_table.h"
#include "support/fake_platform.h"

namespace tarnwick::pe {
namespace {

using testing::ImageBuilder;

// A text that differs from the whole stored text is appended after ", ". The second "A" is
// compared with "A, B", not with its parts, so it is appended as well.
TEST(LabelTableTest, AddLabelJoinsDifferentTexts) {
  LabelSet set;
  for (const char* t : {"A", "B", "A"}) AddLabel(set, 0x401000, t);
  AddLabel(set, 0x401000, "A, B, A");  // equal to the whole stored text: left as it is
  AddLabel(set, 0x80000000, "High");
  EXPECT_EQ(set[0x401000], "A, B, A");
  EXPECT_EQ(set[0x80000000], "High");
}

// Sets are keyed by module name without regard to case. AddSet returns false for a name already
// present and keeps the first set. Lookups match only the exact address.
TEST(LabelTableTest, LookupByModuleNameWithoutCase) {
  LabelTable table;
  LabelSet set;
  AddLabel(set, 0x7B601000, "Sleep");
  EXPECT_TRUE(table.AddSet("KERNEL32.DLL", set));
  EXPECT_FALSE(table.AddSet("kernel32.dll", {}));  // the first set of a name stays
  EXPECT_EQ(table.LabelAt("Kernel32.Dll", 0x7B601000), "Sleep");
  EXPECT_EQ(table.LabelAt("kernel32.dll", 0x7B601001), "");
  EXPECT_EQ(table.LabelAt("user32.dll", 0x7B601000), "");
  // Clear drops every set, so later lookups give the empty string.
  table.Clear();
  EXPECT_EQ(table.LabelAt("kernel32.dll", 0x7B601000), "");
}

// Each export labels its address, and addresses shared by several names join them. The entry point
// adds "Entry Point" ahead of any export at the same address, and an entry of 0 adds nothing. The
// set takes the given name's part after the last backslash, or the export directory's name when
// none is given. The export directory's name is returned in every case.
TEST(LabelTableTest, BuildModuleLabels) {
  constexpr uint32_t kBase = 0x10000000;
  struct Case {
    const char* what;
    uint32_t entry;
    std::string name;  // the name given; empty takes the export directory's
    std::string setName;
    std::vector<std::pair<uint32_t, std::string>> labels;
  };
  const Case cases[] = {
      {"entry point that is also an export",
       0x1000,
       "C:\\DIR\\FIX.DLL",
       "FIX.DLL",
       {{kBase + 0x1000, "Entry Point, DllEntry"}, {kBase + 0x1010, "A, B"}}},
      {"no entry point",
       0,
       "fix.dll",
       "fix.dll",
       {{kBase + 0x1000, "DllEntry"}, {kBase + 0x1010, "A, B"}}},
      {"no name: the export directory's",
       0x1010,
       "",
       "fixture.dll",
       {{kBase + 0x1000, "DllEntry"}, {kBase + 0x1010, "Entry Point, A, B"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b(0x4000);
    // Name A maps to index 1 and B to index 2, and both indexes hold 0x1010. The two labels are
    // therefore joined at one address, and every case has exactly two labelled addresses.
    b.nt.OptionalHeader.AddressOfEntryPoint = c.entry;
    // A and B are two exports (two function indexes) of one address.
    b.AddExports(0x3000, "fixture.dll", 1, {0x1000, 0x1010, 0x1010},
                 {{"A", 1}, {"B", 2}, {"DllEntry", 0}});
    process::FakeMemory memory;
    memory.AddRegion(kBase, b.Build());
    LabelTable table;
    EXPECT_EQ(BuildModuleLabels(table, memory, c.name, kBase), "fixture.dll");
    const LabelSet* set = table.FindSet(c.setName);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->size(), c.labels.size());
    for (const auto& [address, text] : c.labels) EXPECT_EQ(table.LabelAt(c.setName, address), text);
  }
}

// Nothing is mapped at the base, yet the module still gets a set under its given name, and that
// set is empty.
TEST(LabelTableTest, UnreadableModuleGetsAnEmptySet) {
  process::FakeMemory memory;
  LabelTable table;
  BuildModuleLabels(table, memory, "gone.dll", 0x10000000);
  ASSERT_NE(table.FindSet("gone.dll"), nullptr);
  EXPECT_TRUE(table.FindSet("gone.dll")->empty());
}

TEST(FileHeadersTest, ReadFileHeaders) {
  // The buffer is only 0x1000 bytes, while SizeOfImage says 0x5000. ReadFileHeaders reports the
  // header field, not the file's length.
  ImageBuilder b(0x1000);
  b.nt.OptionalHeader.ImageBase = 0x400000;
  b.nt.OptionalHeader.SizeOfImage = 0x5000;
  b.nt.OptionalHeader.BaseOfCode = 0x1000;
  b.nt.OptionalHeader.SizeOfCode = 0x800;
  const std::vector<uint8_t> good = b.Build();
  // Each edit works on a copy of b, so every case differs from the good headers in one field only.
  auto edited = [&](void (*edit)(ImageBuilder&)) {
    ImageBuilder c = b;
    edit(c);
    return c.Build();
  };
  struct Case {
    const char* what;
    std::optional<std::vector<uint8_t>> file;  // nullopt: no such file
    bool values;
    bool message;
  };
  // Only the empty file and the wrong DOS magic bring up the message. Every other rejection
  // returns zeros silently. A 0x200-byte file still holds the headers and the one section entry,
  // which end at 0x1A0. With 99 sections, the table would end at 0x10F0.
  const Case cases[] = {
      {"a good file", good, true, false},
      {"shorter than the window", std::vector<uint8_t>(good.begin(), good.begin() + 0x200), true,
       false},
      {"no such file", std::nullopt, false, false},
      {"an empty file", std::vector<uint8_t>{}, false, true},
      {"ZM instead of MZ", edited([](ImageBuilder& c) { c.dos.e_magic = 0x4D5A; }), false, true},
      {"e_lfanew 4000", edited([](ImageBuilder& c) { c.dos.e_lfanew = 4000; }), false, false},
      {"e_lfanew near 0xFFFFFFFF", edited([](ImageBuilder& c) { c.dos.e_lfanew = 0xFFFFFFFC; }),
       false, false},
      {"no PE signature", edited([](ImageBuilder& c) { c.nt.Signature = 0x454E; }), false, false},
      {"no sections", edited([](ImageBuilder& c) { c.nt.FileHeader.NumberOfSections = 0; }), false,
       false},
      {"section table past the window",
       edited([](ImageBuilder& c) { c.nt.FileHeader.NumberOfSections = 99; }), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    process::FakePlatform files;
    if (c.file) files.files["C:\\APP\\MOD.DLL"] = *c.file;
    base::RecordingMessagePort port;
    FileHeaderInfo h = ReadFileHeaders("C:\\APP\\MOD.DLL", files, port);
    EXPECT_EQ(h.ImageBase, c.values ? 0x400000u : 0u);
    EXPECT_EQ(h.SizeOfImage, c.values ? 0x5000u : 0u);
    EXPECT_EQ(h.BaseOfCode, c.values ? 0x1000u : 0u);
    EXPECT_EQ(h.SizeOfCode, c.values ? 0x800u : 0u);
    // The message text, title and icon must match exactly, and at most one message is allowed.
    ASSERT_EQ(port.messages.size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_EQ(port.messages[0].text, "Not a PortTable Exe!");
      EXPECT_EQ(port.messages[0].title, "Tarnwick");
      EXPECT_EQ(port.messages[0].icon, base::MessageIcon::kNone);
    }
  }
}

}  // namespace
}  // namespace tarnwick::pe
