// What no module accounts for, over a scripted address space: executable memory outside
// images, a PE image mapped by hand, an image mapping the module list does not hold, a thread
// that starts outside every image, and image pages with a protection their section does not
// ask for; and nothing for a process whose memory is all accounted for.
#include "analysis/space_changes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pe/image_builder.h"
#include "process/target_handle.h"
#include "support/fake_platform.h"

namespace tarnwick::analysis {
namespace {

using process::MemoryBasicInformation;
namespace p = process;

constexpr uint32_t kPid = 4;

MemoryBasicInformation Region(uint64_t base, uint64_t size, uint32_t type, uint32_t protect,
                              uint64_t allocation_base) {
  return {base, allocation_base, protect, size, p::kMemCommit, protect, type};
}

// A process whose program (headers, .text, .rdata) is all its code: nothing to report.
struct Space {
  Space() {
    platform.processes = {{kPid, "app.exe"}};
    testing::ImageBuilder b(0x3000, 2);
    b.sectionTable[0].Characteristics = 0x60000020;  // code: RX
    std::memcpy(b.sectionTable[1].Name, ".rdata\0", 8);
    b.sectionTable[1].Characteristics = 0x40000040;  // read-only data
    platform.memory.AddRegion(0x400000, b.Build());
    modules = {{"app.exe", 0x400000, 0x3000, "C:\\app\\app.exe"}};
    platform.regions = {
        {Region(0x400000, 0x1000, p::kMemImage, p::kPageReadOnly, 0x400000), "app.exe"},
        {Region(0x401000, 0x1000, p::kMemImage, p::kPageExecuteRead, 0x400000), "app.exe"},
        {Region(0x402000, 0x1000, p::kMemImage, p::kPageReadOnly, 0x400000), "app.exe"},
        {Region(0x600000, 0x10000, p::kMemPrivate, p::kPageReadWrite, 0x600000), ""},
    };
    platform.threads = {{{0x20, kPid}, {0x401000, 0, 0, 0}, false}};
  }
  std::vector<ModuleChange> Compare(bool code32 = true) {
    p::TargetHandle target;
    target.Open(platform, kPid);
    p::ModuleRegistry registry;
    for (const p::ModuleRecord& m : modules) registry.Add(m);
    const p::MemoryMap map = p::ReadMemoryMap(platform, target.handle(), kPid, registry, target);
    return CompareAddressSpace(map, target, modules, {.code32 = code32});
  }
  p::FakePlatform platform;
  std::vector<p::ModuleRecord> modules;
};

TEST(SpaceChanges, AProcessWhoseMemoryIsAccountedForShowsNothing) {
  Space s;
  EXPECT_TRUE(s.Compare().empty());
}

TEST(SpaceChanges, EachKindIsFoundOnceWhereItIs) {
  Space s;
  // Executable private memory with code in it, and a thread that starts there.
  s.platform.regions.push_back(
      {Region(0x500000, 0x1000, p::kMemPrivate, p::kPageExecuteReadWrite, 0x500000), ""});
  s.platform.memory.AddRegion(0x500000, {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3});
  s.platform.threads.push_back({{0x24, kPid}, {0x500000, 0, 0, 0}, false});
  // A DLL copied by hand into an allocation: headers read-write, its code executable.
  testing::ImageBuilder dll(0x2000, 1);
  dll.nt.FileHeader.Characteristics = 0x2102;
  dll.sectionTable[0].Characteristics = 0x60000020;
  s.platform.memory.AddRegion(0x700000, dll.Build());
  s.platform.regions.push_back(
      {Region(0x700000, 0x1000, p::kMemPrivate, p::kPageReadWrite, 0x700000), ""});
  s.platform.regions.push_back(
      {Region(0x701000, 0x1000, p::kMemPrivate, p::kPageExecuteRead, 0x700000), ""});
  // An image mapping the module list does not hold.
  s.platform.regions.push_back(
      {Region(0x800000, 0x2000, p::kMemImage, p::kPageReadOnly, 0x800000), "\\??\\C:\\x.dll"});
  // The program's read-only data made writable and executable.
  s.platform.regions[2].info.Protect = p::kPageExecuteReadWrite;

  const std::vector<ModuleChange> changes = s.Compare();
  struct Row {
    ChangeKind kind;
    uint32_t address;
    std::string_view name;
    std::string_view module;
  };
  const Row rows[] = {
      {ChangeKind::kProtection, 0x402000, ".rdata", "app.exe"},
      {ChangeKind::kExecutableMemory, 0x500000, "private RWX 1000 bytes", ""},
      {ChangeKind::kThreadStart, 0x500000, "thread 36", ""},
      {ChangeKind::kPeImage, 0x700000, "private RX 2000 bytes", ""},
      {ChangeKind::kImageMapping, 0x800000, "\\??\\C:\\x.dll", ""},
  };
  ASSERT_EQ(changes.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(changes[i].kind, rows[i].kind);
    EXPECT_EQ(changes[i].address, rows[i].address);
    EXPECT_EQ(changes[i].name, rows[i].name);
    EXPECT_EQ(changes[i].module, rows[i].module);
    EXPECT_NE(changes[i].old_text.find("(sure)"), std::string::npos) << changes[i].old_text;
  }
  EXPECT_EQ(changes[0].old_text, "R, as the section's flags ask (sure)");
  EXPECT_EQ(changes[0].new_text.substr(0, 8), "RWX now:");
  EXPECT_EQ(changes[1].new_text, "MOV EAX,2A; Ret");
  EXPECT_EQ(changes[1].new_bytes.size(), 6u);  // as far as memory can be read
  EXPECT_EQ(changes[2].new_text, changes[1].new_text);
  EXPECT_EQ(changes[3].new_text.rfind("DLL, machine 14C, SizeOfImage 2000", 0), 0u)
      << changes[3].new_text;
  // A 64-bit process's code is shown as bytes only.
  const std::vector<ModuleChange> wide = s.Compare(false);
  ASSERT_EQ(wide.size(), std::size(rows));
  EXPECT_EQ(wide[1].new_text, "");
  EXPECT_EQ(wide[1].new_bytes, changes[1].new_bytes);
}

}  // namespace
}  // namespace tarnwick::analysis
