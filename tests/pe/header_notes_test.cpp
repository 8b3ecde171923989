// Decoded header values, the notes on values that break the format's rules, the reasons
// for an empty import or export table, and the executable sections' range.
#include "pe/header_notes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pe/image_headers.h"

namespace tarnwick::pe {
namespace {

// Each expectation pins one formatting rule. Known flag bits are joined by " | " with the lowest
// bit first. A bit without a name is printed as bare hex, so 0x0040 gives "40", and zero gives
// "none". Section flags are joined by spaces, and the alignment field becomes ALIGN_n: 0x00300000
// inside 0xC0300040 gives ALIGN_4, and 0x00500000 gives ALIGN_16. Timestamps count seconds from
// 1970 in UTC, with 0 meaning not set. The full unsigned value 0xFFFFFFFF must still reach 2106.
TEST(HeaderNotes, FlagsMachinesAndDates) {
  EXPECT_EQ(FileCharacteristicsText(0x0102), "EXECUTABLE_IMAGE | 32BIT_MACHINE");
  EXPECT_EQ(FileCharacteristicsText(0x2102), "EXECUTABLE_IMAGE | 32BIT_MACHINE | DLL");
  EXPECT_EQ(FileCharacteristicsText(0x0040), "40");  // a bit without a name
  EXPECT_EQ(FileCharacteristicsText(0), "none");
  EXPECT_EQ(DllCharacteristicsText(0x8140), "DYNAMIC_BASE | NX_COMPAT | TERMINAL_SERVER_AWARE");
  EXPECT_EQ(SectionFlagsText(0x60000020), "CODE EXECUTE READ");
  EXPECT_EQ(SectionFlagsText(0xC0300040), "INITIALIZED_DATA READ WRITE ALIGN_4");
  EXPECT_EQ(SectionFlagsText(0x00500000), "ALIGN_16");
  EXPECT_EQ(MachineText(0x14C), "x86");
  EXPECT_EQ(MachineText(0x1234), "other (1234)");
  EXPECT_EQ(SubsystemText(2), "Windows GUI");
  EXPECT_EQ(SubsystemText(99), "unknown");
  EXPECT_EQ(TimeStampText(0), "not set");
  EXPECT_EQ(TimeStampText(1), "1970-01-01 00:00:01 UTC");
  EXPECT_EQ(TimeStampText(0x4A5BC60F), "2009-07-13 23:41:03 UTC");
  EXPECT_EQ(TimeStampText(951782400), "2000-02-29 00:00:00 UTC");  // a leap day
  EXPECT_EQ(TimeStampText(0xFFFFFFFF), "2106-02-07 06:28:15 UTC");
}

// A small, valid image: two sections, the first code, within SizeOfImage.
ImageInfo GoodImage() {
  // The baseline keeps every rule the cases below break. The sections end at 0x1800 and 0x2800,
  // inside SizeOfImage 0x3000. The entry point 0x1010 lies in the first section. Both alignments
  // are powers of two, and there are 16 directories.
  ImageInfo info;
  info.nt_headers.Signature = kNtSignature;
  info.nt_headers.FileHeader.Machine = 0x14C;
  info.nt_headers.FileHeader.Characteristics = 0x0102;
  info.nt_headers.FileHeader.NumberOfSections = 2;
  info.nt_headers.FileHeader.SizeOfOptionalHeader = 0xE0;
  ImageOptionalHeader32& o = info.nt_headers.OptionalHeader;
  o.ImageBase = 0x400000;
  // A SizeOfImage of 0x3000 leaves 0x800 bytes free after the second section, which ends at
  // 0x2800. A VirtualSize of 0x1800 moves that end to 0x3800, past the image. An entry point of
  // 0x3000 is exactly one past the end.
  o.SizeOfImage = 0x3000;
  o.SectionAlignment = 0x1000;
  o.FileAlignment = 0x200;
  o.AddressOfEntryPoint = 0x1010;
  o.BaseOfCode = 0x1000;
  o.SizeOfCode = 0x800;
  o.NumberOfRvaAndSizes = 16;
  // Section i sits at 0x1000*(i+1) and spans 0x800 bytes, which leaves a gap between the two.
  // Moving the second section to 0x1400 puts its start inside the first section, which ends at
  // 0x1800.
  for (uint32_t i = 0; i < 2; ++i) {
    ImageSectionHeader s{};
    s.VirtualAddress = 0x1000 * (i + 1);
    s.VirtualSize = 0x800;
    s.Characteristics = i == 0 ? 0x60000020 : 0xC0000040;
    info.sections.push_back(s);
  }
  return info;
}

TEST(HeaderNotes, EachBrokenRuleIsNotedAtItsValue) {
  // The untouched baseline must give no notes, so the single note each case expects can come only
  // from that case's own change.
  EXPECT_TRUE(RuleNotes(GoodImage()).empty());
  EXPECT_TRUE(RuleNotes(ImageInfo{}).empty());  // headers not read: nothing to judge

  // The index locates the note within its place. For kSection it is the section's position and for
  // kDirectory the directory number. For kHeader it is the number the table expects for the
  // changed field.
  struct Case {
    const char* name;
    void (*change)(ImageInfo&);
    NotePlace place;
    size_t index;
    const char* words;  // part of the note
  };
  const Case cases[] = {
      {"section past the end", [](ImageInfo& i) { i.sections[1].VirtualSize = 0x1800; },
       NotePlace::kSection, 1, "past the end of the image"},
      {"empty section", [](ImageInfo& i) { i.sections[0].VirtualSize = 0; }, NotePlace::kSection, 0,
       "maps nothing"},
      {"overlapping section", [](ImageInfo& i) { i.sections[1].VirtualAddress = 0x1400; },
       NotePlace::kSection, 1, "inside the section before"},
      {"size of image 0", [](ImageInfo& i) { i.nt_headers.OptionalHeader.SizeOfImage = 0; },
       NotePlace::kHeader, 2, "SizeOfImage is 0"},
      {"section alignment 0",
       [](ImageInfo& i) { i.nt_headers.OptionalHeader.SectionAlignment = 0; }, NotePlace::kHeader,
       5, "is 0"},
      {"file alignment no power of two",
       [](ImageInfo& i) { i.nt_headers.OptionalHeader.FileAlignment = 0x300; }, NotePlace::kHeader,
       6, "power of two"},
      {"too many sections", [](ImageInfo& i) { i.nt_headers.FileHeader.NumberOfSections = 97; },
       NotePlace::kHeader, 8, "96"},
      {"not executable", [](ImageInfo& i) { i.nt_headers.FileHeader.Characteristics = 0x100; },
       NotePlace::kHeader, 9, "EXECUTABLE_IMAGE"},
      {"entry past the end",
       [](ImageInfo& i) { i.nt_headers.OptionalHeader.AddressOfEntryPoint = 0x3000; },
       NotePlace::kHeader, 0, "entry point"},
      {"optional header 0", [](ImageInfo& i) { i.nt_headers.FileHeader.SizeOfOptionalHeader = 0; },
       NotePlace::kHeader, 13, "is 0"},
      {"directory counts over 16",
       [](ImageInfo& i) { i.nt_headers.OptionalHeader.NumberOfRvaAndSizes = 0x40; },
       NotePlace::kImage, 0, "16 data directories"},
      {"import directory without size",
       [](ImageInfo& i) {
         // A directory with a nonzero RVA but a size of 0 is noted at the directory's own index.
         i.nt_headers.OptionalHeader.DataDirectory[1] = {0x2000, 0};
       },
       NotePlace::kDirectory, 1, "size of 0"},
      {"directory past the end",
       [](ImageInfo& i) {
         // This directory runs from 0x2F00 to 0x3100, which is 0x100 bytes past SizeOfImage
         // 0x3000.
         i.nt_headers.OptionalHeader.DataDirectory[2] = {0x2F00, 0x200};
       },
       NotePlace::kDirectory, 2, "past the end"},
  };
  // Each case starts from a fresh GoodImage, so no change carries into the next case. Exactly one
  // note is required. Its text only has to contain the case's words, not equal them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageInfo info = GoodImage();
    c.change(info);
    std::vector<RuleNote> notes = RuleNotes(info);
    // ASSERT ends the case before notes[0] is read whenever the count is wrong, including when
    // there are no notes.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].place, c.place);
    EXPECT_EQ(notes[0].index, c.index);
    EXPECT_NE(notes[0].text.find(c.words), std::string::npos) << notes[0].text;
  }
}

TEST(HeaderNotes, EmptyTablesSayWhy) {
  ImageInfo info = GoodImage();
  // GoodImage leaves every data directory zero, so the import reason names the missing directory.
  EXPECT_NE(EmptyImportsReason(info).find("no import directory"), std::string::npos);
  info.nt_headers.OptionalHeader.DataDirectory[0] = {0x2000, 0x28};
  EXPECT_NE(EmptyExportsReason(info).find("lies outside the image"), std::string::npos);
  // A default ImageInfo, whose headers were never read, gets a reason of its own instead of one
  // about the directory.
  EXPECT_NE(EmptyExportsReason(ImageInfo{}).find("headers cannot be read"), std::string::npos);
  // Once exports are flagged and one is listed, there is nothing to explain, and the reason is
  // empty.
  info.has_exports = true;
  info.exports.push_back({0x401000, "f", 1});
  EXPECT_EQ(EmptyExportsReason(info), "");
}

TEST(HeaderNotes, ExecutableRangeSpansTheCodeSections) {
  // The braces follow the section header's field order: Name, VirtualSize, VirtualAddress,
  // SizeOfRawData, four pointer and count fields, then Characteristics.
  std::vector<ImageSectionHeader> s(3);
  s[0] = {{}, 0x100, 0x1000, 0, 0, 0, 0, 0, 0, 0x40000040};      // data
  s[1] = {{}, 0x0, 0x2000, 0x400, 0, 0, 0, 0, 0, 0x20000000};    // execute, raw size only
  s[2] = {{}, 0x800, 0x3000, 0x800, 0, 0, 0, 0, 0, 0x00000020};  // code
  // The data section comes first but is skipped. The section flagged only execute counts, and
  // since its VirtualSize is 0 its raw size 0x400 is used. The section flagged only as code counts
  // too, and ends at 0x3000+0x800. The range is therefore 0x2000 to 0x3800.
  auto range = ExecutableRange(s, 0x5000);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->first, 0x2000u);
  EXPECT_EQ(range->second, 0x3800u);
  EXPECT_EQ(ExecutableRange(s, 0x3400)->second, 0x3400u);  // cut at SizeOfImage
  // With no section flagged as code or execute, there is no range. An empty table gives no range
  // either.
  s[1].Characteristics = s[2].Characteristics = 0x40000040;
  EXPECT_FALSE(ExecutableRange(s, 0x5000));
  EXPECT_FALSE(ExecutableRange({}, 0));
}

}  // namespace
}  // namespace tarnwick::pe
