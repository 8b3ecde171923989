// The process list and both module enumerations against the fake platform: order, log
// lines, stop and skip rules, records and the labels built for them.
#include "process/enumeration.h"

#include <gtest/gtest.h>

#include "pe/image_builder.h"
#include "process/target_session.h"
#include "support/fake_platform.h"

namespace tarnwick::process {
namespace {

// Tests the process list, the platform check and both module walks against a scripted fake
// platform. RecordingLog keeps each log line so a test can compare the exact output. Fixture
// builds the TargetSession from the platform, port and log declared above it, so member order
// matters. AddProcess and Mod script process 40 with an EXE image both in memory and on disk.
// SelectProcess then runs a walk, and the tests read the session's records, the returned rows and
// the labels.
class RecordingLog : public ErrorLog {
 public:
  // Lines in the order AppendLine received them; tests compare the whole vector at once.
  std::vector<std::string> lines;

 protected:
  // Copies the view into a std::string so the stored line does not depend on the caller's buffer.
  void AppendLine(std::string_view line) override { lines.emplace_back(line); }
};

struct Fixture {
  FakePlatform platform;
  base::RecordingMessagePort messages;
  RecordingLog log;
  // Declared last because it is built from the three members above, which are initialized first.
  TargetSession session{platform, messages, log};
};

TEST(ProcessEnumTest, ListsProcessesInSnapshotOrder) {
  Fixture f;
  f.platform.processes = {{0, "[System Process]"}, {8, "System"}, {1234, "C:\\A\\NOTEPAD.EXE"}};
  std::vector<ProcessEntry> list;
  // The result is the index of the last entry, -1 on failure: three entries give 2, and the
  // one-entry cases below give 0.
  EXPECT_EQ(ListProcesses(f.platform, f.log, list), 2);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].process_id, 1234u);
  EXPECT_EQ(list[2].exe_file, "C:\\A\\NOTEPAD.EXE");
  EXPECT_TRUE(f.log.lines.empty());
  // Zero open snapshots means the walk closed the handle it took.
  EXPECT_EQ(f.platform.openSnapshots, 0);
  // Ids are zero-padded to six digits, and wider ids are not cut.
  EXPECT_EQ(ProcessIdText(8), "000008");
  EXPECT_EQ(ProcessIdText(1234567), "1234567");
  // Only the path tail is kept, upper-cased.
  EXPECT_EQ(ProcessNameText("C:\\a\\notepad.exe"), "NOTEPAD.EXE");
}

TEST(ProcessEnumTest, FailuresAreLogged) {
  struct Case {
    const char* what;
    bool snapshotFails, firstFails, closeFails;
    std::vector<std::string> lines;
  };
  // The shared prefix of every expected log line.
  const std::string head = "ERROR: 6 at mdlProcess\\Process32_Enum >>> ";
  // A failed snapshot still goes on to Process32First and CloseHandle, each logging its own line,
  // so three lines result; a failed close after a good walk logs but does not fail the call.
  const Case cases[] = {
      {"no snapshot",
       true,
       false,
       true,
       {head + "CreateToolHelp32Snapshoot failed ::: INVALID_HANDLE_VALUE",
        head + "Process32First failed", head + "CloseHandle failed"}},
      {"no first process", false, true, false, {head + "Process32First failed"}},
      {"close fails after a walk", false, false, true, {head + "CloseHandle failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.platform.processes = {{4, "a.exe"}};
    f.platform.snapshotFails = c.snapshotFails;
    f.platform.firstProcessFails = c.firstFails;
    f.platform.closeFails = c.closeFails;
    std::vector<ProcessEntry> list;
    const int last = ListProcesses(f.platform, f.log, list);
    EXPECT_EQ(f.log.lines, c.lines);
    // Only a snapshot or first-process failure gives -1; a close failure alone still returns 0,
    // the index of the single process.
    EXPECT_EQ(last, c.snapshotFails || c.firstFails ? -1 : 0);
    EXPECT_EQ(list.empty(), last < 0);
  }
}

TEST(PlatformTest, IsNtPlatform) {
  Fixture f;
  EXPECT_TRUE(IsNtPlatform(f.platform));
  f.platform.version.dwPlatformId = 1;  // the 9x family
  EXPECT_FALSE(IsNtPlatform(f.platform));
  f.platform.version.dwPlatformId = 2;
  // Platform id 2 would pass, but a failed version query counts as not NT.
  f.platform.versionFails = true;
  EXPECT_FALSE(IsNtPlatform(f.platform));
}

// A process with an EXE image (entry point, one export) and scripted modules.
void AddProcess(Fixture& f, std::vector<FakePlatform::Module> modules) {
  f.platform.processes = {{40, "app.exe"}};
  f.platform.modules[40] = std::move(modules);
  // The image is 0x4000 bytes; its entry point RVA 0x1000 and export RVA 0x1100 become labels at
  // 0x401000 and 0x401100.
  testing::ImageBuilder b(0x4000);
  b.nt.OptionalHeader.AddressOfEntryPoint = 0x1000;
  b.nt.OptionalHeader.ImageBase = 0x400000;
  b.nt.OptionalHeader.SizeOfImage = 0x4000;
  b.nt.OptionalHeader.BaseOfCode = 0x1000;
  b.nt.OptionalHeader.SizeOfCode = 0x200;
  b.AddExports(0x3000, "app.exe", 1, {0x1100}, {{"Exported", 0}});
  // The same bytes go into memory at the load base and into a file at the path the rows read.
  f.platform.memory.AddRegion(0x400000, b.Build());
  f.platform.files["C:\\APP\\APP.EXE"] = b.Build();
}

// Scripts one module: its handle, reported path, base and size.
FakePlatform::Module Mod(ModuleHandle h, std::string path, uint64_t base, uint32_t size) {
  FakePlatform::Module m;
  m.handle = h;
  m.path = std::move(path);
  m.info.lpBaseOfDll = base;
  m.info.SizeOfImage = size;
  return m;
}

TEST(NtEnumerationTest, RecordsRowsAndLabels) {
  Fixture f;
  AddProcess(f, {Mod(1, "\\??\\C:\\APP\\APP.EXE", 0x400000, 0x4000),
                 Mod(2, "C:\\WIN\\HIGH.DLL", 0x180000000ull, 0x1000),  // above 4 GiB: left out
                 Mod(3, "C:\\WIN\\K32.DLL", 0x7B600000, 0x2000)});
  // Index 2 is K32.DLL; a failed path read still leaves a record, with an empty name.
  f.platform.modules[40][2].pathFails = true;
  std::vector<ModuleRow> rows = SelectProcess(f.session, 40);
  const auto& recs = f.session.modules.records();
  // HIGH.DLL is missing, which leaves APP.EXE and K32.DLL.
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].name, "APP.EXE");
  EXPECT_EQ(recs[0].path, "\\??\\C:\\APP\\APP.EXE");  // the record keeps the prefix
  EXPECT_EQ(recs[1].name, "");                        // its path could not be read
  EXPECT_EQ(recs[1].base, 0x7B600000u);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text, "C:\\APP\\APP.EXE");
  EXPECT_EQ(rows[0].image_base, 0x400000u);
  // code_start is image_base plus BaseOfCode: 0x400000 + 0x1000 = 0x401000.
  EXPECT_EQ(rows[0].code_start, 0x401000u);
  EXPECT_EQ(rows[0].size_of_code, 0x200u);
  EXPECT_EQ(rows[1].image_base, 0u);  // no file: zeros, code start is the base
  EXPECT_EQ(rows[1].code_start, 0x7B600000u);
  // Labels are found under both "app.exe" and "APP.EXE", so the module name matches without regard
  // to case.
  EXPECT_EQ(f.session.labels.LabelAt("app.exe", 0x401000), "Entry Point");
  EXPECT_EQ(f.session.labels.LabelAt("APP.EXE", 0x401100), "Exported");

  // Reset empties both the module records and the labels.
  ResetSharedState(f.session);
  EXPECT_EQ(f.session.modules.Count(), 0u);
  EXPECT_EQ(f.session.labels.LabelAt("app.exe", 0x401000), "");
}

TEST(NtEnumerationTest, StopRules) {
  struct Case {
    const char* what;
    void (*edit)(FakePlatform&);
    size_t records;
  };
  // The second module is edited, so the first record is already made when the walk stops.
  const Case cases[] = {
      {"a duplicate base ends the walk",
       [](FakePlatform& p) { p.modules[40][1].info.lpBaseOfDll = 0x400000; }, 1},
      {"failed module information ends the walk",
       [](FakePlatform& p) { p.modules[40][1].infoFails = true; }, 1},
      {"failed enumeration adds nothing", [](FakePlatform& p) { p.enumModulesFails = true; }, 0},
      {"a process that cannot be opened has no modules",
       [](FakePlatform& p) { p.unopenable = {40}; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    AddProcess(
        f, {Mod(1, "C:\\APP\\APP.EXE", 0x400000, 0x4000), Mod(2, "C:\\B.DLL", 0x10000000, 0x1000),
            Mod(3, "C:\\C.DLL", 0x20000000, 0x1000)});
    c.edit(f.platform);
    SelectProcess(f.session, 40);
    EXPECT_EQ(f.session.modules.Count(), c.records);
  }
}

// 1005 modules with distinct bases 0x10000 apart; only the first 1000 are recorded.
TEST(NtEnumerationTest, TakesAtMostAThousandHandles) {
  Fixture f;
  std::vector<FakePlatform::Module> mods;
  for (uint32_t i = 0; i < 1005; ++i) {
    mods.push_back(
        Mod(i + 1, "C:\\M" + std::to_string(i) + ".DLL", 0x10000000 + 0x10000 * i, 0x1000));
  }
  AddProcess(f, mods);
  SelectProcess(f.session, 40);
  EXPECT_EQ(f.session.modules.Count(), 1000u);
}

TEST(ToolhelpEnumerationTest, RecordsComeFromTheSnapshot) {
  Fixture f;
  // Platform id 1 makes SelectProcess take the snapshot walk instead of the NT one.
  f.platform.version.dwPlatformId = 1;
  // APP.EXE is loaded away from its file's ImageBase; two modules without a readable file.
  AddProcess(
      f, {Mod(1, "C:\\APP\\APP.EXE", 0x400000, 0x4000), Mod(2, "C:\\GONE1.DLL", 0x10000000, 0x1000),
          Mod(3, "C:\\GONE2.DLL", 0x10000000, 0x1000),  // same base: no record
          Mod(4, "C:\\GONE3.DLL", 0x20000000, 0x1000)});
  // 24 bytes of signature and file header plus 28 reach ImageBase; byte 3 is its top byte, which
  // turns 0x00400000 into 0x50400000 in the file only.
  f.platform.files["C:\\APP\\APP.EXE"][0x80 + 24 + 28 + 3] = 0x50;  // file ImageBase 0x50400000
  std::vector<ModuleRow> rows = SelectProcess(f.session, 40);
  // Unlike records, rows include GONE2.DLL even though its base repeats.
  ASSERT_EQ(rows.size(), 4u);  // every module gets its row
  EXPECT_EQ(rows[0].text, "C:\\APP\\APP.EXE");
  EXPECT_EQ(rows[0].image_base, 0x50400000u);
  // The row uses the file's ImageBase: 0x50400000 + 0x1000.
  EXPECT_EQ(rows[0].code_start, 0x50401000u);
  // Without a readable file the code start stays 0, where the NT walk used the base.
  EXPECT_EQ(rows[1].code_start, 0u);
  const auto& recs = f.session.modules.records();
  // GONE2.DLL is dropped because its base repeats GONE1.DLL's.
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].base, 0x400000u);  // the snapshot's base, not the file's
  EXPECT_EQ(recs[1].name, "GONE1.DLL");
  EXPECT_EQ(recs[2].name, "GONE3.DLL");
  // Labels sit at the loaded address 0x401000, not at the file's 0x50401000.
  EXPECT_EQ(f.session.labels.LabelAt("app.exe", 0x401000), "Entry Point");
  EXPECT_EQ(f.platform.openSnapshots, 0);
}

}  // namespace
}  // namespace tarnwick::process
