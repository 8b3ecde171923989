// The map of a whole address space: regions as the platform reports them, cut at 4 GiB, and
// told apart by what is known (sections, stacks, TEBs, the PEB, the process heap, mapped
// files); the threads as the system describes them; the layout the loaded-image target
// reports for its images.
#include "process/memory_map.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "pe/image_builder.h"
#include "process/image/image_platform.h"
#include "process/target_handle.h"
#include "support/fake_platform.h"

namespace tarnwick::process {
namespace {

// The one process every fixture describes; thread 0x24 names process 99 instead, so the map must
// leave it out.
constexpr uint32_t kPid = 4;

// Fills the record by position, so the order of its fields matters; a free region gets no
// allocation protection, any other gets execute-write-copy.
MemoryBasicInformation Region(uint64_t base, uint64_t size, uint32_t state, uint32_t type,
                              uint32_t protect, uint64_t allocation_base) {
  return {base, allocation_base, state == kMemFree ? 0 : kPageExecuteWriteCopy,
          size, state,           protect,
          type};
}

// A process with an image (headers, .text, .data), private executable memory, a thread's
// stack, TEB and PEB, a mapped file, the process heap and a region that passes 4 GiB.
struct MappedProcess {
  // Each expected row in RegionsWithTheirOwnersAndWhatIsKnown follows from this setup, so changing
  // a region, thread or query value here means changing that table too.
  MappedProcess() {
    p.processes = {{kPid, "app.exe"}};
    p.modules[kPid] = {{0x400000, "C:\\app\\app.exe", {0x400000, 0x3000, 0x401000}}};
    // Two sections whose flags are the standard PE ones for code (execute, read) and for writable
    // data; the map reads them back from the built headers to name the .text and .data rows.
    testing::ImageBuilder b(0x3000, 2);
    b.sectionTable[0].Characteristics = 0x60000020;
    std::memcpy(b.sectionTable[1].Name, ".data\0\0", 8);
    b.sectionTable[1].Characteristics = 0xC0000040;
    // The header bytes must be readable at the module's base, or the image regions could not be
    // named from its section table.
    p.memory.AddRegion(0x400000, b.Build());
    // Gaps between these records, such as 0x403000 to 0x500000, come back as free rows. Only the
    // first image record names its file, and the last passes 4 GiB by 0x10000.
    p.regions = {
        {Region(0x400000, 0x1000, kMemCommit, kMemImage, kPageReadOnly, 0x400000),
         "\\Device\\HarddiskVolume1\\app\\app.exe"},
        {Region(0x401000, 0x1000, kMemCommit, kMemImage, kPageExecuteRead, 0x400000), ""},
        {Region(0x402000, 0x1000, kMemCommit, kMemImage, kPageWriteCopy, 0x400000), ""},
        {Region(0x500000, 0x10000, kMemCommit, kMemPrivate, kPageExecuteReadWrite, 0x500000), ""},
        {Region(0x600000, 0xE000, kMemReserve, kMemPrivate, 0, 0x600000), ""},
        {Region(0x60E000, 0x1000, kMemCommit, kMemPrivate, kPageReadWrite | kPageGuard, 0x600000),
         ""},
        {Region(0x60F000, 0x1000, kMemCommit, kMemPrivate, kPageReadWrite, 0x600000), ""},
        {Region(0x700000, 0x2000, kMemCommit, kMemPrivate, kPageReadWrite, 0x700000), ""},
        {Region(0x800000, 0x20000, kMemCommit, kMemMapped, kPageReadOnly, 0x800000),
         "\\Device\\HarddiskVolume1\\data.bin"},
        {Region(0x900000, 0x10000, kMemCommit, kMemPrivate, kPageReadWrite, 0x900000), ""},
        {Region(0x910000, 0x30000, kMemReserve, kMemPrivate, 0, 0x900000), ""},
        {Region(0xFFFF0000, 0x20000, kMemReserve, kMemPrivate, 0, 0xFFFF0000), ""},
    };
    // The first thread's values put its TEB at 0x700000 and its stack in the allocation at
    // 0x600000; the third's flag leaves it undescribed, so it is listed with zeros and queried
    // false.
    p.threads = {{{0x20, kPid}, {0x500010, 0x700000, 0x610000, 0x60F000}, false},
                 {{0x24, 99}, {0x401000, 0, 0, 0}, false},  // another process's
                 {{0x28, kPid}, {}, true}};
    // 0x701000 falls inside the TEB's region, so that row also says PEB; 0x900000 is the
    // allocation base of both heap records, so both rows say process heap.
    p.processQuery = {0x701000, 0x900000};
    // The registry is what gives the image rows their module name app.exe.
    registry.Add({"app.exe", 0x400000, 0x3000, "C:\\app\\app.exe"});
    target.Open(p, kPid);
  }
  FakePlatform p;
  ModuleRegistry registry;
  TargetHandle target;
};

TEST(MemoryMap, RegionsWithTheirOwnersAndWhatIsKnown) {
  MappedProcess m;
  const MemoryMap map = ReadMemoryMap(m.p, m.target.handle(), kPid, m.registry, m.target);
  ASSERT_TRUE(map.available);
  EXPECT_FALSE(map.cut_short);
  struct Row {
    uint32_t base;
    uint64_t size;
    std::string_view state, type, protect, module, what;
  };
  // Thread 0x20 shows as 32 in decimal. The free row before the last is 0xFFFF0000 - 0x940000 =
  // 0xFF6B0000 bytes, and the last keeps only 0x10000 of its 0x20000 so the map ends at 4 GiB.
  const Row rows[] = {
      {0, 0x400000, "free", "", "", "", ""},
      {0x400000, 0x1000, "commit", "image", "R", "app.exe", "headers"},
      {0x401000, 0x1000, "commit", "image", "RX", "app.exe", ".text"},
      {0x402000, 0x1000, "commit", "image", "WC", "app.exe", ".data"},
      {0x403000, 0xFD000, "free", "", "", "", ""},
      {0x500000, 0x10000, "commit", "private", "RWX", "", ""},
      {0x510000, 0xF0000, "free", "", "", "", ""},
      {0x600000, 0xE000, "reserve", "private", "", "", "stack of thread 32"},
      {0x60E000, 0x1000, "commit", "private", "RW+G", "", "stack of thread 32"},
      {0x60F000, 0x1000, "commit", "private", "RW", "", "stack of thread 32"},
      {0x610000, 0xF0000, "free", "", "", "", ""},
      {0x700000, 0x2000, "commit", "private", "RW", "", "TEB of thread 32; PEB"},
      {0x702000, 0xFE000, "free", "", "", "", ""},
      {0x800000, 0x20000, "commit", "mapped", "R", "", ""},
      {0x820000, 0xE0000, "free", "", "", "", ""},
      {0x900000, 0x10000, "commit", "private", "RW", "", "process heap"},
      {0x910000, 0x30000, "reserve", "private", "", "", "process heap"},
      {0x940000, 0xFF6B0000ull, "free", "", "", "", ""},
      {0xFFFF0000, 0x10000, "reserve", "private", "", "", ""},  // cut at 4 GiB
  };
  // The rows cover the space from 0 to 4 GiB without a gap, so a count that differs means a region
  // was split, merged or dropped.
  ASSERT_EQ(map.regions.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const MapRegion& r = map.regions[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(r.base, rows[i].base);
    EXPECT_EQ(r.size, rows[i].size);
    EXPECT_EQ(StateText(r.state), rows[i].state);
    EXPECT_EQ(TypeText(r.type), rows[i].type);
    EXPECT_EQ(ProtectionText(r.protect), rows[i].protect);
    EXPECT_EQ(r.module, rows[i].module);
    EXPECT_EQ(r.what, rows[i].what);
  }
  // Index 0 is the free row below the image, so the image's first record and the mapped file sit
  // at indices 1 and 13.
  EXPECT_EQ(map.regions[1].mapped, "\\Device\\HarddiskVolume1\\app\\app.exe");
  EXPECT_EQ(map.regions[13].mapped, "\\Device\\HarddiskVolume1\\data.bin");
  EXPECT_EQ(map.regions[5].mapped, "");  // private memory names no file
  // Only the process's own threads; one the system would not describe has zeros.
  ASSERT_EQ(map.threads.size(), 2u);
  EXPECT_EQ(map.threads[0].id, 0x20u);
  EXPECT_TRUE(map.threads[0].queried);
  EXPECT_EQ(map.threads[0].query.start_address, 0x500010u);
  EXPECT_EQ(map.threads[1].id, 0x28u);
  EXPECT_FALSE(map.threads[1].queried);
  EXPECT_EQ(map.threads[1].query.start_address, 0u);
  // 0x500FFF is the last byte of the executable private region, and 0xFFFFFFFF the last address,
  // which lies in the cut row.
  EXPECT_EQ(RegionAt(map, 0x500FFF), &map.regions[5]);
  EXPECT_EQ(RegionAt(map, 0xFFFFFFFF), &map.regions.back());
  // Any snapshot opened while listing threads must have been closed again.
  EXPECT_EQ(m.p.openSnapshots, 0);
}

TEST(MemoryMap, NoMapWhenThePlatformGivesNone) {
  MappedProcess m;
  // A failing query leaves no partial map: nothing is available and no rows are kept.
  m.p.queryMemoryFails = true;
  const MemoryMap map = ReadMemoryMap(m.p, m.target.handle(), kPid, m.registry, m.target);
  EXPECT_FALSE(map.available);
  EXPECT_TRUE(map.regions.empty());
  // A platform without the query at all (the base class's answer) gives none either.
  struct Silent : FakePlatform {
    bool QueryMemory(PlatformHandle, uint64_t, MemoryBasicInformation&) override { return false; }
  } silent;
  // Copying the process list is what lets Open find kPid on this second platform.
  silent.processes = m.p.processes;
  TargetHandle t;
  t.Open(silent, kPid);
  EXPECT_FALSE(ReadMemoryMap(silent, t.handle(), kPid, m.registry, t).available);
}

TEST(MemoryMap, ProtectionTexts) {
  // 0x200 is the no-cache modifier, shown as NC after G; 0x03 sets two base protections at once
  // and reads as ?.
  const std::pair<uint32_t, std::string_view> cases[] = {
      {0, ""},
      {kPageNoAccess, "NA"},
      {kPageReadOnly, "R"},
      {kPageReadWrite, "RW"},
      {kPageWriteCopy, "WC"},
      {kPageExecute, "X"},
      {kPageExecuteRead, "RX"},
      {kPageExecuteReadWrite, "RWX"},
      {kPageExecuteWriteCopy, "WCX"},
      {kPageReadWrite | kPageGuard | 0x200, "RW+G+NC"},
      {0x03, "?"},
  };
  for (const auto& [protect, text] : cases) EXPECT_EQ(ProtectionText(protect), text) << protect;
  EXPECT_TRUE(IsExecutable(kPageExecute));
  // Execute-only and guarded pages count as unreadable; execute-write-copy counts as writable.
  EXPECT_FALSE(IsReadable(kPageExecute));
  EXPECT_FALSE(IsReadable(kPageReadOnly | kPageGuard));
  EXPECT_TRUE(IsWritable(kPageExecuteWriteCopy));
  EXPECT_FALSE(IsWritable(kPageExecuteRead));
}

TEST(MemoryMap, ImageRegionsFollowTheSectionTable) {
  pe::PeFileLayout layout;
  layout.section_alignment = 0x1000;
  // Each section is built with only what ImageRegions reads: name, address, virtual size and
  // flags.
  auto section = [](const char* name, uint32_t va, uint32_t vsize, uint32_t flags) {
    pe::SectionHeader s;
    s.name = name;
    s.virtual_address = va;
    s.virtual_size = vsize;
    s.characteristics = flags;
    return s;
  };
  // .text's 0x1800 bytes round up to end at 0x3000, where .text2 begins with the same flags, so
  // the two merge into one 0x3000 region. .bad ends at 0x6800 and so owns the page at 0x6000; the
  // page at 0x7000 that no section reaches stays read-only like the headers.
  layout.sections = {
      section(".text", 0x1000, 0x1800, 0x60000020),   // two pages, RX
      section(".text2", 0x3000, 0x10, 0x60000020),    // joins .text's region
      section(".data", 0x4000, 0x1000, 0xC0000040),   // WC
      section(".rdata", 0x5000, 0x1000, 0x40000040),  // R
      section(".bad", 0x5800, 0x1000, 0xE0000020),    // overlaps .rdata: .rdata keeps the bytes
  };
  // The image base is added to every section address, and each region's allocation base is the
  // image base.
  const std::vector<MemoryBasicInformation> r = ImageRegions(0x10000000, 0x8000, &layout);
  const std::tuple<uint64_t, uint64_t, uint32_t> expected[] = {
      {0x10000000, 0x1000, kPageReadOnly},         {0x10001000, 0x3000, kPageExecuteRead},
      {0x10004000, 0x1000, kPageWriteCopy},        {0x10005000, 0x1000, kPageReadOnly},
      {0x10006000, 0x1000, kPageExecuteWriteCopy}, {0x10007000, 0x1000, kPageReadOnly},
  };
  ASSERT_EQ(r.size(), std::size(expected));
  for (size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r[i].BaseAddress, std::get<0>(expected[i]));
    EXPECT_EQ(r[i].RegionSize, std::get<1>(expected[i]));
    EXPECT_EQ(r[i].Protect, std::get<2>(expected[i]));
    EXPECT_EQ(r[i].Type, kMemImage);
    EXPECT_EQ(r[i].AllocationBase, 0x10000000u);
  }
  // Headers that cannot be read: the whole image one read-only region.
  const std::vector<MemoryBasicInformation> whole = ImageRegions(0x10000000, 0x7800, nullptr);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].RegionSize, 0x8000u);
}

TEST(MemoryMap, LoadedImageTargetReportsItsLayout) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tarnwick_map_" + std::to_string(getpid()));
  fs::create_directories(dir);
  testing::ImageBuilder b(0x3000, 2);
  // Standard PE flags for an executable image built for a 32-bit machine, which the loader needs
  // in order to accept the file as a program.
  b.nt.FileHeader.Characteristics = 0x0102;
  b.nt.OptionalHeader.ImageBase = 0x400000;
  // File alignment 0x1000 lets each section's raw data sit at an offset equal to its address.
  b.nt.OptionalHeader.SizeOfHeaders = 0x400;
  b.nt.OptionalHeader.FileAlignment = 0x1000;
  b.sectionTable[0].Characteristics = 0x60000020;
  b.sectionTable[0].PointerToRawData = 0x1000;
  b.sectionTable[0].SizeOfRawData = 0x1000;
  std::memcpy(b.sectionTable[1].Name, ".data\0\0", 8);
  b.sectionTable[1].Characteristics = 0xC0000040;
  b.sectionTable[1].PointerToRawData = 0x2000;
  b.sectionTable[1].SizeOfRawData = 0x1000;
  const std::vector<uint8_t> file = b.Build();
  const fs::path exe = dir / "prog.exe";
  std::ofstream(exe, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  image::ImagePlatform platform;
  std::string error;
  const std::optional<uint32_t> pid = platform.LoadProgram(exe.string(), {}, error);
  ASSERT_TRUE(pid) << error;
  TargetHandle target;
  ASSERT_TRUE(target.Open(platform, *pid));
  ModuleRegistry registry;
  registry.Add({"prog.exe", 0x400000, 0x3000, "prog.exe"});
  const MemoryMap map = ReadMemoryMap(platform, target.handle(), *pid, registry, target);
  // The folder can go once the map is read, since the loader has already copied the file into
  // memory.
  fs::remove_all(dir);
  // Free space below the image, headers, .text, .data, and free space up to kMapEnd; a loaded
  // image with no threads adds no stack or TEB rows.
  ASSERT_EQ(map.regions.size(), 5u);
  EXPECT_EQ(map.regions[0].state, kMemFree);
  EXPECT_EQ(map.regions[1].what, "headers");
  EXPECT_EQ(map.regions[2].what, ".text");
  EXPECT_EQ(map.regions[2].protect, kPageExecuteRead);
  EXPECT_EQ(map.regions[3].what, ".data");
  EXPECT_EQ(map.regions[3].protect, kPageWriteCopy);
  EXPECT_EQ(map.regions[3].type, kMemImage);
  EXPECT_NE(map.regions[3].mapped.find("prog.exe"), std::string::npos);
  EXPECT_EQ(map.regions[4].end(), kMapEnd);
  EXPECT_TRUE(map.threads.empty());  // nothing runs
}

}  // namespace
}  // namespace tarnwick::process
