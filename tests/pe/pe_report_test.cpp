// The PE report over a small image in a fake target: the header and directory rows with their
// labels, the section names, the "Not Loaded Yet" rule of the import rows, and the export rows
// (only exports with an address, texts in the window's formats).
#include "pe/pe_report.h"

#include <gtest/gtest.h>

#include "base/hex_text.h"
#include "pe/image_builder.h"
#include "support/fake_platform.h"

namespace tarnwick::pe {
namespace {

using testing::ImageBuilder;

constexpr uint32_t kBase = 0x10000000;
constexpr uint32_t kBound = 0x7B601234;  // readable in the fake target
constexpr uint32_t kUnbound = 0x0BAD0000;

TEST(PeReportTest, RowsInTheWindowsFormats) {
  ImageBuilder b(0x4000);
  b.nt.OptionalHeader.AddressOfEntryPoint = 0x1010;
  b.nt.OptionalHeader.ImageBase = kBase;
  const uint8_t name[8] = {'.', 't', 'x', 0xE9, 0, 'x', 'x', 'x'};  // Windows-1252 e-acute
  std::copy(std::begin(name), std::end(name), b.sectionTable[0].Name);
  b.AddImports(0x2000, {{"KERNEL32.dll", {{"ExitProcess", 0x11A, kBound}, {"", 0x2A, kUnbound}}}});
  // The second function's address wraps to 0.
  b.AddExports(0x3000, "sample.dll", 1, {0x1000, 0u - kBase, 0x1020}, {{"Run", 0}, {"Stop", 2}});
  process::FakeMemory memory;
  memory.AddRegion(kBase, b.Build());
  memory.AddRegion(kBound, {0xC3});
  const PeReport report(memory, kBase);

  const std::vector<LabelledValue> headers = report.HeaderRows();
  ASSERT_EQ(headers.size(), kHeaderLabels.size());
  EXPECT_EQ(headers[0].label, "AddressOfEntryPoint");
  EXPECT_EQ(headers[0].value, "00001010");
  EXPECT_EQ(headers[1].value, "10000000");
  EXPECT_EQ(headers[11].label, "Machine");
  EXPECT_EQ(headers[11].value, "0000014C");

  const std::vector<DirectoryRow> directories = report.DirectoryRows();
  ASSERT_EQ(directories.size(), 15u);
  EXPECT_EQ(directories[1].label, "Import Table:");
  EXPECT_EQ(directories[1].address, "00002000");
  EXPECT_EQ(directories[1].size, "00000028");  // one descriptor and the closing one

  const std::vector<SectionRow> sections = report.SectionRows();
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0], (SectionRow{".tx\xC3\xA9", "00001000", "00001000", "00000000", "00000000",
                                     "00000000"}));

  ASSERT_EQ(report.ImportModuleCount(), 1u);
  EXPECT_EQ(report.ImportModuleName(0), "KERNEL32.dll");
  const std::vector<ImportRow> functions = report.ImportRows(0);
  ASSERT_EQ(functions.size(), 2u);
  const uint32_t slot = report.info().imports[0].functions[0].iat_rva;
  std::string slot_text;
  base::AppendHex(slot_text, slot);
  EXPECT_EQ(functions[0], (ImportRow{"ExitProcess", "7B601234", slot_text, "11Ah"}));
  // Nothing readable where the slot points: the loader has not bound it.
  slot_text.clear();
  base::AppendHex(slot_text, slot + 4);
  EXPECT_EQ(functions[1], (ImportRow{"Hint:2Ah", std::string(kNotLoadedYet), slot_text, "2Ah"}));
  EXPECT_TRUE(report.ImportRows(1).empty());

  // The export without an address is not listed.
  ASSERT_EQ(report.ExportCount(), 2u);
  EXPECT_EQ(report.ExportRowAt(0), (ExportRow{"Run", "1h", "10001000"}));
  EXPECT_EQ(report.ExportRowAt(1), (ExportRow{"Stop", "3h", "10001020"}));
  EXPECT_EQ(report.ExportRowAt(2), ExportRow{});
}

TEST(PeReportTest, AnUnreadableImageGivesZerosAndNoTables) {
  process::FakeMemory memory;
  const PeReport report(memory, kBase);
  for (const LabelledValue& v : report.HeaderRows()) EXPECT_EQ(v.value, "00000000") << v.label;
  EXPECT_TRUE(report.SectionRows().empty());
  EXPECT_EQ(report.ImportModuleCount(), 0u);
  EXPECT_EQ(report.ExportCount(), 0u);
}

}  // namespace
}  // namespace tarnwick::pe
