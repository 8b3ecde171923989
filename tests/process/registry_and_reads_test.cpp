// Module registry, path tails, address keys, the target reads and the error log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "process/error_log.h"
#include "process/module_registry.h"
#include "process/target_handle.h"
#include "support/fake_platform.h"

namespace tarnwick::process {
namespace {

// Each key is "X" followed by the address read as a signed 32-bit decimal, so 0x80000000 gives
// X-2147483648 and 0xFFFFFFFF gives X-1.
TEST(ModuleNamesTest, AddressKey) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0x00400000, "X4194304"},
      {0x80000000, "X-2147483648"},
      {0, "X0"},
      {0xFFFFFFFF, "X-1"},
  };
  for (auto [address, key] : cases) EXPECT_EQ(AddressKey(address), key);
}

TEST(ModuleRegistryTest, KeysAreUniqueAndOrderIsInsertionOrder) {
  ModuleRegistry r;
  EXPECT_TRUE(r.Add({"B.DLL", 0x70000000, 0x1000, "C:\\B.DLL"}));
  EXPECT_TRUE(r.Add({"A.EXE", 0x00400000, 0x1000, "C:\\A.EXE"}));
  // The key comes from the base address alone, so a second module at 0x00400000 is refused even
  // with another name and size, and nothing is added.
  EXPECT_FALSE(r.Add({"C.DLL", 0x00400000, 0x2000, "C:\\C.DLL"}));
  ASSERT_EQ(r.Count(), 2u);
  // records() keeps insertion order, not address order.
  EXPECT_EQ(r.records()[0].name, "B.DLL");
  ASSERT_NE(r.Find("X4194304"), nullptr);
  EXPECT_EQ(r.Find("X4194304")->name, "A.EXE");
  r.Clear();
  EXPECT_EQ(r.Count(), 0u);
  EXPECT_FALSE(r.Contains("X4194304"));
}

// An address equal to base + size still counts as inside, so the shared edge 0x10003000 goes to
// FIRST.DLL, the module added first.
TEST(ModuleRegistryTest, FindModuleAtIncludesBothEnds) {
  ModuleRegistry r;
  r.Add({"FIRST.DLL", 0x10000000, 0x3000, ""});
  r.Add({"SECOND.DLL", 0x10003000, 0x1000, ""});  // touches the first
  // base + size does not fit in 32 bits here, yet 0xFFFFFFFF must still be found.
  r.Add({"TOP.DLL", 0xFFFFF000, 0x1000, ""});     // base + size is 2^32
  const std::pair<uint32_t, const char*> cases[] = {
      {0x10000000, "FIRST.DLL"},  {0x10003000, "FIRST.DLL"},
      {0x10003001, "SECOND.DLL"}, {0x10004000, "SECOND.DLL"},
      {0x10004001, ""},           {0x0FFFFFFF, ""},
      {0xFFFFFFFF, "TOP.DLL"},    {0, ""},
  };
  for (auto [address, name] : cases) {
    // Non-zero starting values show that a miss leaves base and size untouched.
    uint32_t base = 1;
    uint32_t size = 2;
    EXPECT_EQ(FindModuleAt(r, address, base, size), name) << std::hex << address;
    if (*name == 0) {
      EXPECT_EQ(base, 1u);
      EXPECT_EQ(size, 2u);
    }
  }
  uint32_t base = 0;
  uint32_t size = 0;
  // A hit writes the found module's base and size, here SECOND.DLL's.
  FindModuleAt(r, 0x10003800, base, size);
  EXPECT_EQ(base, 0x10003000u);
  EXPECT_EQ(size, 0x1000u);
}

TEST(TargetReadTest, BlocksAreAllOrNothingAndZeroFilled) {
  FakePlatform platform;
  platform.processes = {{8, "a.exe"}};
  platform.memory.AddRegion(0x400000, std::vector<uint8_t>(0x1000, 0xAB));
  TargetHandle target;

  // A failed read still returns the requested length, filled with zeros.
  BlockRead before = ReadTargetBlock(target, 0x400000, 16);  // nothing selected yet
  EXPECT_FALSE(before.ok);
  EXPECT_EQ(before.bytes, std::vector<uint8_t>(16, 0));

  ASSERT_TRUE(target.Open(platform, 8));
  EXPECT_EQ(platform.lastOpenAccess, 0x410u);
  BlockRead inside = ReadTargetBlock(target, 0x400FF0, 16);
  EXPECT_TRUE(inside.ok);
  EXPECT_EQ(inside.bytes, std::vector<uint8_t>(16, 0xAB));
  // 0x400FF8 + 16 = 0x401008, which ends 8 bytes past the region's end at 0x401000, so the whole
  // block fails and none of the 8 readable bytes are kept.
  BlockRead across = ReadTargetBlock(target, 0x400FF8, 16);  // runs into unreadable memory
  EXPECT_FALSE(across.ok);
  EXPECT_EQ(across.bytes, std::vector<uint8_t>(16, 0));
  // A range far past the readable memory costs one piece, not the range.
  BlockRead far = ReadTargetBlock(target, 0x400000, 0xFFFF0000);
  EXPECT_FALSE(far.ok);
  EXPECT_EQ(far.bytes.size(), kBlockReadPiece);

  uint8_t b = 7;
  EXPECT_TRUE(ReadTargetByte(target, 0x400000, b));
  EXPECT_EQ(b, 0xAB);
  b = 7;
  // 0x401000 is the first byte past the region, and a failed byte read leaves the output at 7.
  EXPECT_FALSE(ReadTargetByte(target, 0x401000, b));
  EXPECT_EQ(b, 7);

  // A process that cannot be opened leaves no handle, and every read fails.
  platform.unopenable = {8};
  // The failed Open also drops the handle opened earlier, so reads that worked before now fail.
  EXPECT_FALSE(target.Open(platform, 8));
  EXPECT_FALSE(ReadTargetByte(target, 0x400000, b));
}

TEST(ErrorLogTest, ProgramLogPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Program Files\\Tarnwick\\Tarnwick.exe", "C:\\Program Files\\Tarnwick\\PROGRAM.LOG"},
      {"C:\\Tarnwick.exe", "C:\\PROGRAM.LOG"},
      {"/opt/tarnwick/tarnwick-cli", "/opt/tarnwick/PROGRAM.LOG"},
  };
  // The text after the last separator, backslash or slash, is replaced by PROGRAM.LOG.
  for (auto [exe, log] : cases) EXPECT_EQ(ProgramLogPath(exe), log);
}

TEST(ErrorLogTest, LinesAreAppendedWithCrLf) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tarnwick-log-" + std::to_string(::getpid()));
  std::filesystem::remove(path);
  FileErrorLog log(path.string());
  // An API line reads "ERROR: code at module\procedure >>> text" and ends in CR LF.
  log.LogApiError(6, "CloseHandle failed", "mdlProcess", "Process32_Enum");
  // A runtime error is written with a "VB ERROR:" prefix, and kOutOfMemory appears as 7.
  log.LogRuntimeError(RuntimeError::kOutOfMemory, "Out of memory", "mdlProcess", "Process32_Enum");
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "ERROR: 6 at mdlProcess\\Process32_Enum >>> CloseHandle failed\r\n"
            "VB ERROR: 7 at mdlProcess\\Process32_Enum >>> Out of memory\r\n");
  std::filesystem::remove(path);
  // A line that cannot be written is dropped without complaint.
  FileErrorLog nowhere((path / "no" / "such" / "dir" / "PROGRAM.LOG").string());
  nowhere.LogApiError(5, "x", "m", "p");
}

}  // namespace
}  // namespace tarnwick::process
