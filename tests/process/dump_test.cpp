// The minidump reader and the dump target, over small dumps written by yaml2obj: the streams
// read as written; damaged streams (counts past the end, a stream or a string outside the
// file, a short context) named in a note with the rest read; dumps that are not minidumps,
// or not of a 32-bit x86 process, refused with a sentence. The dump target lays the dump's
// bytes over the modules' files, found beside the dump or in a symbol store, and uses a file
// only when it is the module's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "pe/pe_file.h"
#include "process/dump/dump_platform.h"
#include "process/dump/minidump.h"
#include "process/fixtures.h"
#include "process/image/image_platform.h"
#include "process/memory_map.h"
#include "process/platform.h"
#include "process/target_handle.h"
#include "support/minidump_yaml.h"

namespace tarnwick::process::dump {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::ContextHex;
using tarnwick::testing::Registers;

// A scratch folder in the system temp directory, named after the test and the process id so that
// two running test binaries do not share one. It is emptied when made and removed when the object
// goes away.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name)
      : path_(fs::temp_directory_path() /
              ("tarnwick_dump_" + name + "_" + std::to_string(getpid()))) {
    // Removing first means a folder with the same name, left by an earlier run that ended without
    // its destructor, starts empty; without the error_code argument a failure here throws.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind without a report.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// One entry of the dump's ModuleList stream; DumpYaml writes each number in decimal and the name
// between single quotes.
struct YamlModule {
  uint32_t base;
  uint32_t size;
  uint32_t time_stamp;
  std::string name;
};

// A dump of one crashed thread: the system, `modules`, thread 0x10 with its stack at 0x12F000
// and EIP 0x401012, an access violation writing to 0x10 at 0x401012, `ranges` of memory
// (address, hexadecimal bytes) and the process identifier 0x1234.
std::string DumpYaml(const std::vector<YamlModule>& modules,
                     const std::vector<std::pair<uint32_t, std::string>>& ranges,
                     const std::string& arch = "X86") {
  // The same registers go into the thread's context and the exception's context, so the reader can
  // be checked against either: eip and esp through the thread, eax through the exception.
  Registers r;
  r.eip = 0x401012;
  r.esp = 0x12FF00;
  r.ebp = 0x12FF40;
  r.eax = 0x10;
  // `arch` becomes the SystemInfo stream's processor architecture; "AMD64" gives the 64-bit dump
  // that ReadMinidump must refuse.
  std::string y =
      "--- !minidump\nStreams:\n"
      "  - Type: SystemInfo\n    Processor Arch: " +
      arch +
      "\n    Platform ID: Win32NT\n    Major Version: 6\n    Minor Version: 1\n"
      "    Build Number: 7601\n"
      "    CPU:\n      Vendor ID: GenuineIntel\n      Version Info: 0x1\n      Feature Info: 0x2\n"
      "  - Type: ModuleList\n    Modules:\n";
  for (const YamlModule& m : modules) {
    // std::to_string writes decimal, so base 0x400000 appears as 4194304. In a single-quoted YAML
    // string a backslash is not an escape, so the Windows paths reach the dump unchanged.
    y += "      - Base of Image: " + std::to_string(m.base) +
         "\n        Size of Image: " + std::to_string(m.size) +
         "\n        Time Date Stamp: " + std::to_string(m.time_stamp) + "\n        Module Name: '" +
         m.name + "'\n        CodeView Record: ''\n";
  }
  // The stack holds 16 bytes from 0x12FF00, so its range ends at 0x12FF10. The map test expects
  // that end as the thread's stack base, and the byte at 0x12FF0E is 0xEE.
  y += "  - Type: ThreadList\n    Threads:\n"
       "      - Thread Id: 0x10\n        Context: " +
       ContextHex(r) +
       "\n        Stack:\n          Start of Memory Range: 0x12FF00\n"
       "          Content: 00112233445566778899AABBCCDDEEFF\n"
       "  - Type: Exception\n    Thread ID: 0x10\n    Exception Record:\n"
       "      Exception Code: 0xC0000005\n      Exception Address: 0x401012\n"
       "      Number of Parameters: 2\n      Parameter 0: 0x1\n      Parameter 1: 0x10\n"
       "    Thread Context: " +
       ContextHex(r) + "\n";
  // A MemoryList stream is written only when there are ranges, so a dump made with none holds only
  // the thread's stack as memory.
  if (!ranges.empty()) {
    y += "  - Type: MemoryList\n    Memory Ranges:\n";
    for (const auto& [address, hex] : ranges) {
      y += "      - Start of Memory Range: " + std::to_string(address) +
           "\n        Content: " + hex + "\n";
    }
  }
  // One committed image region, 0x400000 to 0x402000, execute-read; the map test expects it back
  // as the image row. The MiscInfo content carries the process id 0x1234.
  y += "  - Type: MemoryInfoList\n    Memory Ranges:\n"
       "      - Base Address: 0x400000\n        Allocation Base: 0x400000\n"
       "        Allocation Protect: [ PAGE_EXECUTE_READ ]\n        Region Size: 0x2000\n"
       "        State: [ MEM_COMMIT ]\n        Protect: [ PAGE_EXECUTE_READ ]\n"
       "        Type: [ MEM_IMAGE ]\n"
       "  - Type: MiscInfo\n    Content: 180000000100000034120000000000000000000000000000\n";
  return y;
}

// The two modules' time stamps differ by one so the reader can be seen to keep each module's own
// stamp.
const std::vector<YamlModule> kModules = {{0x400000, 0x2000, 0x5F000000, "C:\\app\\crash.exe"},
                                          {0x10000000, 0x3000, 0x5F000001, "C:\\app\\lib.dll"}};

// The dump of DumpYaml(kModules, one range at 0x401000), or empty when yaml2obj is missing.
const std::vector<uint8_t>& SmallDump() {
  // A function-local static, so yaml2obj runs at most once per test binary. The folder is removed
  // when the lambda returns, after the file's bytes are already in memory.
  static const std::vector<uint8_t> bytes = [] {
    TempFolder dir("small");
    const fs::path p = dir.path() / "small.dmp";
    // When yaml2obj fails the empty vector is kept for the whole run, and NEED_YAML2OBJ turns it
    // into a failed assertion in each test.
    if (!tarnwick::testing::WriteMinidump(DumpYaml(kModules, {{0x401000, "90C3CCCC"}}), p)) {
      return std::vector<uint8_t>();
    }
    return tarnwick::testing::ReadBytes(p);
  }();
  return bytes;
}

// Copies four bytes in host order, which matches the minidump's little-endian fields on a
// little-endian host; the caller keeps at + 4 within b.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  std::memcpy(b.data() + at, &v, 4);
}
// The directory entry (its offset in the file) of the first stream of `type`.
size_t EntryOf(const std::vector<uint8_t>& b, uint32_t type) {
  // The minidump header holds the stream count at offset 8 and the directory's file offset at 12;
  // each directory entry is 12 bytes: type, size, file offset.
  const uint32_t n = Get32(b, 8);
  const uint32_t dir = Get32(b, 12);
  for (uint32_t i = 0; i < n; ++i) {
    if (Get32(b, dir + 12 * i) == type) return dir + 12 * i;
  }
  // A missing stream fails the test without stopping it, and the 0 returned sends later reads and
  // writes to the file's header.
  ADD_FAILURE() << "no stream of type " << type;
  return 0;
}
// Offset 8 of a directory entry is the stream's file offset.
size_t StreamAt(const std::vector<uint8_t>& b, uint32_t type) {
  return Get32(b, EntryOf(b, type) + 8);
}

// Matches any part of a note, so a case names only the words that must appear.
bool HasNote(const Minidump& d, const std::string& part) {
  return std::any_of(d.notes.begin(), d.notes.end(),
                     [&](const std::string& n) { return n.find(part) != std::string::npos; });
}

// A missing tool skips the test, while a tool that rejects the YAML is a failure. The last
// statement has no semicolon, so the caller's semicolon ends it.
#define NEED_YAML2OBJ()                                    \
  if (tarnwick::testing::Yaml2Obj().empty()) {             \
    GTEST_SKIP() << "yaml2obj (Debian's llvm) is missing"; \
  }                                                        \
  ASSERT_FALSE(SmallDump().empty()) << "yaml2obj refused the test's dump"

TEST(Minidump, ReadsTheStreamsAsWritten) {
  NEED_YAML2OBJ();
  BufferDumpBytes bytes(SmallDump());
  std::string error;
  std::optional<Minidump> d = ReadMinidump(bytes, "small.dmp", error);
  ASSERT_TRUE(d) << error;
  // gtest evaluates the streamed message only when the check fails, so front() is reached only
  // when notes is not empty.
  EXPECT_TRUE(d->notes.empty()) << d->notes.front();
  ASSERT_TRUE(d->system);
  EXPECT_EQ(d->system->architecture, kArchitectureX86);
  EXPECT_EQ(d->system->build, 7601u);
  EXPECT_EQ(d->system->vendor, "GenuineIntel");
  ASSERT_EQ(d->modules.size(), 2u);
  EXPECT_EQ(d->modules[0].name, "C:\\app\\crash.exe");
  EXPECT_EQ(d->modules[0].base, 0x400000u);
  EXPECT_EQ(d->modules[0].size, 0x2000u);
  EXPECT_EQ(d->modules[1].time_stamp, 0x5F000001u);
  ASSERT_EQ(d->threads.size(), 1u);
  EXPECT_EQ(d->threads[0].id, 0x10u);
  ASSERT_TRUE(d->threads[0].context);
  EXPECT_EQ(d->threads[0].context->eip, 0x401012u);
  EXPECT_EQ(d->threads[0].context->esp, 0x12FF00u);
  EXPECT_EQ(d->threads[0].context->cs, 0x23u);
  ASSERT_TRUE(d->exception);
  EXPECT_EQ(d->exception->code, 0xC0000005u);
  EXPECT_EQ(d->exception->address, 0x401012u);
  EXPECT_EQ(d->exception->parameters, (std::vector<uint64_t>{1, 0x10}));
  ASSERT_TRUE(d->exception->context);
  EXPECT_EQ(d->exception->context->eax, 0x10u);
  ASSERT_EQ(d->regions.size(), 1u);
  EXPECT_EQ(d->regions[0].size, 0x2000u);
  // 0x1000000 is the Windows MEM_IMAGE type written as "Type: [ MEM_IMAGE ]".
  EXPECT_EQ(d->regions[0].type, 0x1000000u);
  ASSERT_TRUE(d->misc);
  EXPECT_EQ(d->misc->process_id, 0x1234u);
  // The memory list's range and the thread's stack, in address order.
  ASSERT_EQ(d->memory.size(), 2u);
  // The stack range comes before the memory list's range because of its lower address, even though
  // the ThreadList stream is written first.
  EXPECT_EQ(d->memory[0].address, 0x12FF00u);
  EXPECT_EQ(d->memory[1].address, 0x401000u);
  uint8_t four[4];
  // The read size is the span's length, here all four bytes of the array.
  ASSERT_TRUE(ReadDumpMemory(bytes, d->memory, 0x401000, four));
  EXPECT_EQ(std::vector<uint8_t>(four, four + 4), (std::vector<uint8_t>{0x90, 0xC3, 0xCC, 0xCC}));
  // 0x12FF0E is 14 bytes into the 16-byte stack, so exactly two bytes, 0xEE and 0xFF, remain
  // before 0x12FF10.
  ASSERT_TRUE(ReadDumpMemory(bytes, d->memory, 0x12FF0E, std::span<uint8_t>(four, 2)));
  EXPECT_EQ(four[0], 0xEE);
  // Four bytes from 0x401002 would end at 0x401006, past the range's end at 0x401004; a read has
  // to lie wholly inside one range.
  EXPECT_FALSE(ReadDumpMemory(bytes, d->memory, 0x401002, four));  // past the range's end
  EXPECT_FALSE(ReadDumpMemory(bytes, d->memory, 0x400FFF, four));  // before it
}

// A damaged copy of the small dump: what it does, and what is still read.
struct Damage {
  // Each case edits one field of a fresh copy of the small dump. The counts give what must still
  // be read; `ranges` includes the thread's stack.
  const char* what;
  std::function<void(std::vector<uint8_t>&)> damage;
  const char* note;  // part of a note that names the damage
  size_t modules;
  size_t threads;
  size_t ranges;
  bool exception_context;
};

TEST(Minidump, NamesADamagedStreamAndReadsTheRest) {
  NEED_YAML2OBJ();
  // The offsets follow the minidump layouts. A list begins with a 4-byte count; a module's name
  // offset is 20 bytes into its entry; a memory descriptor's data offset is 12 bytes in. The
  // exception stream's thread context size is at 160, after the thread id, padding and the
  // 152-byte exception record. The SystemInfo case renames the stream's type to 0xFFFF. Losing the
  // thread list also loses the stack range, so one range remains.
  const Damage cases[] = {
      {"module count past the end", [](auto& b) { Put32(b, StreamAt(b, kModuleListStream), 1000); },
       "the ModuleList stream claims 1,000 modules but has room for 2", 2, 1, 2, true},
      {"memory count past the end",
       [](auto& b) { Put32(b, StreamAt(b, kMemoryListStream), 0xFFFFFFFF); },
       "the MemoryList stream claims 4,294,967,295 ranges but has room for 1", 2, 1, 2, true},
      {"thread list outside the file",
       [](auto& b) { Put32(b, EntryOf(b, kThreadListStream) + 8, 0xFFFFFF00); },
       "the ThreadList stream runs past the end of the file", 2, 0, 1, true},
      {"module name outside the file",
       [](auto& b) { Put32(b, StreamAt(b, kModuleListStream) + 4 + 20, 0x7FFFFFFF); },
       "module 1 of the ModuleList stream (at 400000) has a damaged name", 2, 1, 2, true},
      {"exception context too short",
       [](auto& b) { Put32(b, StreamAt(b, kExceptionStream) + 160, 100); },
       "the Exception stream's thread context is damaged", 2, 1, 2, false},
      {"memory range outside the file",
       [](auto& b) { Put32(b, StreamAt(b, kMemoryListStream) + 4 + 12, 0xFFFFFFF0); },
       "the memory range at 401000 (MemoryList) runs past the end of the file", 2, 1, 1, true},
      {"missing SystemInfo stream",
       [](auto& b) { Put32(b, EntryOf(b, kSystemInfoStream), 0xFFFF); },
       "no readable SystemInfo stream", 2, 1, 2, true},
      {"stream directory cut short", [](auto& b) { Put32(b, 8, 0x10000000); },
       "the stream directory claims 268,435,456 streams", 2, 1, 2, true},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy of the cached dump, so no case sees an earlier case's damage.
    std::vector<uint8_t> b = SmallDump();
    c.damage(b);
    BufferDumpBytes bytes(b);
    std::string error;
    std::optional<Minidump> d = ReadMinidump(bytes, "x.dmp", error);
    // Damage inside a stream gives notes and a partial result, never a refusal.
    ASSERT_TRUE(d) << error;
    EXPECT_TRUE(HasNote(*d, c.note)) << (d->notes.empty() ? "no note" : d->notes.front());
    EXPECT_EQ(d->modules.size(), c.modules);
    EXPECT_EQ(d->threads.size(), c.threads);
    EXPECT_EQ(d->memory.size(), c.ranges);
    ASSERT_TRUE(d->exception);
    EXPECT_EQ(d->exception->context.has_value(), c.exception_context);
  }
}

TEST(Minidump, RefusesWhatIsNotADumpOfA32BitX86Process) {
  NEED_YAML2OBJ();
  TempFolder dir("refuse");
  const fs::path p64 = dir.path() / "x64.dmp";
  ASSERT_TRUE(tarnwick::testing::WriteMinidump(DumpYaml(kModules, {}, "AMD64"), p64));
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"64-bit", tarnwick::testing::ReadBytes(p64),
       "'x.dmp' is a dump of a 64-bit x64 (AMD64) process; only dumps of 32-bit x86 processes "
       "can be read"},
      {"ARM64",
       [] {
         std::vector<uint8_t> b = SmallDump();
         // The SystemInfo stream begins with the 16-bit processor architecture; 12 is the Windows
         // value for ARM64. Only the low byte is written because the X86 value it replaces is 0.
         b[StreamAt(b, kSystemInfoStream)] = 12;
         return b;
       }(),
       "'x.dmp' is a dump of a 64-bit ARM64 process; only dumps of 32-bit x86 processes can be "
       "read"},
      {"a PE file",
       {'M', 'Z', 0x90, 0, 3, 0, 0, 0},
       "'x.dmp' is not a minidump (it does not begin with a minidump header)"},
      {"empty", {}, "'x.dmp' is not a minidump (it does not begin with a minidump header)"},
      {"directory outside the file",
       [] {
         std::vector<uint8_t> b = SmallDump();
         // The directory's file offset, at 12 in the header, is moved close to 4 GiB, far past the
         // file's end.
         Put32(b, 12, 0xFFFFFFF0);
         return b;
       }(),
       "'x.dmp' is damaged: its stream directory lies outside the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BufferDumpBytes bytes(c.bytes);
    std::string error;
    // A refusal returns no result and sets `error` to the whole sentence.
    EXPECT_FALSE(ReadMinidump(bytes, "x.dmp", error));
    EXPECT_EQ(error, c.error);
  }
}

// A full-memory dump's ranges: one Memory64List, its ranges' bytes one after another from
// its base RVA (here the bytes of a stream of its own).
TEST(Minidump, ReadsTheRangesOfAMemory64List) {
  NEED_YAML2OBJ();
  TempFolder dir("memory64");
  const fs::path path = dir.path() / "full.dmp";
  ASSERT_TRUE(tarnwick::testing::WriteMinidump(
      "--- !minidump\nStreams:\n"
      "  - Type: SystemInfo\n    Processor Arch: X86\n    Platform ID: Win32NT\n"
      "    CPU:\n      Vendor ID: GenuineIntel\n      Version Info: 0x1\n"
      "      Feature Info: 0x2\n"
      "  - Type: Memory64List\n    Content: 0200000000000000000000000000000000005000000000000"
      "400000000000000F0FF5000000000001000000000000000\n"
      "  - Type: 0xFFF0\n    Content: DEADBEEF000102030405060708090A0B0C0D0E0F\n",
      path));
  std::vector<uint8_t> b = tarnwick::testing::ReadBytes(path);
  // Offset 8 of a Memory64List is its 64-bit base offset, after the 8-byte range count; only its
  // low four bytes are set, to the start of the 0xFFF0 stream's bytes.
  Put32(b, StreamAt(b, kMemory64ListStream) + 8, static_cast<uint32_t>(StreamAt(b, 0xFFF0)));
  {
    BufferDumpBytes bytes(b);
    std::string error;
    std::optional<Minidump> d = ReadMinidump(bytes, "full.dmp", error);
    ASSERT_TRUE(d) << error;
    EXPECT_TRUE(d->notes.empty()) << d->notes.front();
    ASSERT_EQ(d->memory.size(), 2u);
    EXPECT_EQ(d->memory[1].address, 0x50FFF0u);
    EXPECT_EQ(d->memory[1].size, 16u);
    uint8_t v[4];
    ASSERT_TRUE(ReadDumpMemory(bytes, d->memory, 0x500000, v));
    // The ranges' bytes lie back to back from the base offset, so the first range begins with DE
    // AD BE EF, which read little-endian is 0xEFBEADDE.
    EXPECT_EQ(Get32(std::vector<uint8_t>(v, v + 4), 0), 0xEFBEADDEu);
    // Four bytes from 0x50FFFC end at 0x510000, the end of the 16-byte range from 0x50FFF0, so the
    // last byte read is that range's last byte, 0x0F.
    ASSERT_TRUE(ReadDumpMemory(bytes, d->memory, 0x50FFFC, v));
    EXPECT_EQ(v[3], 0x0F);
  }
  // The second range claims more bytes than the file has after the first.
  Put32(b, StreamAt(b, kMemory64ListStream) + 16 + 16 + 8, 0x10000);
  BufferDumpBytes bytes(b);
  std::string error;
  std::optional<Minidump> d = ReadMinidump(bytes, "full.dmp", error);
  ASSERT_TRUE(d) << error;
  EXPECT_TRUE(HasNote(*d,
                      "the Memory64List stream's ranges run past the end of the file from "
                      "range 2 on"));
  ASSERT_EQ(d->memory.size(), 2u);
  // The second range is kept but cut to the bytes the file holds, not dropped.
  EXPECT_LT(d->memory[1].size, 0x10000u);
}

TEST(Minidump, NamesExceptionCodes) {
  EXPECT_EQ(ExceptionCodeName(0xC0000005), "EXCEPTION_ACCESS_VIOLATION");
  EXPECT_EQ(ExceptionCodeName(0xC0000094), "EXCEPTION_INT_DIVIDE_BY_ZERO");
  EXPECT_EQ(ExceptionCodeName(0x80000003), "EXCEPTION_BREAKPOINT");
  // A code without a known name gives an empty string.
  EXPECT_EQ(ExceptionCodeName(0x12345678), "");
}

// The PE file's TimeDateStamp and SizeOfImage.
std::pair<uint32_t, uint32_t> StampAndSize(const std::vector<uint8_t>& file) {
  std::optional<pe::PeFileLayout> l = pe::ParsePeFile(file);
  if (!l) return {0, 0};
  // After the 4-byte PE signature come Machine and NumberOfSections, two bytes each, so the time
  // stamp is 8 bytes past e_lfanew. A file that does not parse gives {0, 0}.
  return {Get32(file, l->e_lfanew + 8), l->size_of_image};
}

// The fixtures as a crashed process: fixexe.exe and fixtwo.dll beside the dump, fixlib.dll in
// a symbol store, and other.dll, a copy of fixtwo.dll beside the dump but not the dump's
// module (another time stamp). The dump holds four INT3 over fixexe's code and 16 bytes of
// other.dll's image. Each module lies where the loaded-image target puts it.
TEST(DumpPlatform, LaysTheDumpOverTheModulesFiles) {
  NEED_YAML2OBJ();
  const auto& fixtures = tarnwick::testing::Fixtures::Dir();
  // The fixture binaries are built with the MinGW cross compiler; without it the test is skipped.
  if (!fixtures) GTEST_SKIP() << "i686-w64-mingw32-gcc is missing";
  std::string error;
  image::ImagePlatform loaded;
  // The loaded-image target gives each module's base and its image in memory, which serve as the
  // expected layout for the dump target.
  std::optional<uint32_t> pid = loaded.LoadProgram((*fixtures / "fixexe.exe").string(), {}, error);
  ASSERT_TRUE(pid) << error;
  const image::LoadedProcess* lp = loaded.FindProcess(*pid);
  ASSERT_EQ(lp->modules.size(), 3u);
  // Gives 0 when no loaded module's path ends with `name`.
  auto base_of = [&](std::string_view name) {
    for (const image::LoadedModule& m : lp->modules) {
      if (m.path.ends_with(name)) return m.base;
    }
    return 0u;
  };

  TempFolder dir("platform");
  const std::vector<uint8_t> exe = tarnwick::testing::Fixtures::Read(*fixtures / "fixexe.exe");
  const std::vector<uint8_t> lib = tarnwick::testing::Fixtures::Read(*fixtures / "fixlib.dll");
  const std::vector<uint8_t> two = tarnwick::testing::Fixtures::Read(*fixtures / "fixtwo.dll");
  // The dump records each file's own stamp and size, so the dump target accepts the file as the
  // module's.
  const auto [exe_stamp, exe_size] = StampAndSize(exe);
  const auto [lib_stamp, lib_size] = StampAndSize(lib);
  const auto [two_stamp, two_size] = StampAndSize(two);
  tarnwick::testing::Fixtures::Write(dir.path() / "fixexe.exe", exe);
  tarnwick::testing::Fixtures::Write(dir.path() / "fixtwo.dll", two);
  // other.dll has fixtwo.dll's bytes, but the dump records stamp + 1 for it, so its file must be
  // turned down.
  tarnwick::testing::Fixtures::Write(dir.path() / "other.dll", two);
  const fs::path store = dir.path() / "store";
  // The store holds a file under its name and then its stamp-and-size key. The folder is spelled
  // in another case than the module's name, and the lookup is still expected to find it.
  const fs::path lib_dir = store / "FixLib.dll" / SymbolStoreKey(lib_stamp, lib_size);
  fs::create_directories(lib_dir);
  tarnwick::testing::Fixtures::Write(lib_dir / "fixlib.dll", lib);
  const uint32_t other_base = 0x30000000;
  const std::string yaml =
      DumpYaml({{0x400000, exe_size, exe_stamp, "C:\\app\\fixexe.exe"},
                {base_of("fixlib.dll"), lib_size, lib_stamp, "C:\\app\\fixlib.dll"},
                {base_of("fixtwo.dll"), two_size, two_stamp, "C:\\app\\fixtwo.dll"},
                {other_base, two_size, two_stamp + 1, "C:\\app\\other.dll"}},
               {{0x401000, "CCCCCCCC"}, {other_base + 0x1000, "000102030405060708090A0B0C0D0E0F"}});
  const fs::path dump_path = dir.path() / "crash.dmp";
  ASSERT_TRUE(tarnwick::testing::WriteMinidump(yaml, dump_path));

  std::unique_ptr<DumpPlatform> p = DumpPlatform::Open(dump_path.string(), {store.string()}, error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(p->process_id(), 0x1234u);
  // Only the file name of the dump's first module.
  EXPECT_EQ(p->exe_file(), "fixexe.exe");
  ASSERT_EQ(p->modules().size(), 4u);
  EXPECT_EQ(fs::path(p->modules()[0].host_path), dir.path() / "fixexe.exe");
  EXPECT_EQ(fs::path(p->modules()[1].host_path), lib_dir / "fixlib.dll");
  EXPECT_EQ(fs::path(p->modules()[2].host_path), dir.path() / "fixtwo.dll");
  // other.dll keeps the path recorded in the dump but gets no host file, and the one note names
  // it.
  EXPECT_EQ(p->modules()[3].host_path, "");
  EXPECT_EQ(p->modules()[3].path, "C:\\app\\other.dll");
  ASSERT_EQ(p->notes().size(), 1u);
  EXPECT_NE(p->notes()[0].find("other.dll: '"), std::string::npos) << p->notes()[0];
  EXPECT_NE(p->notes()[0].find("is not the dump's module"), std::string::npos);

  // Every module as the loaded-image target lays it out, import slots bound alike, but for
  // the four bytes the dump holds.
  for (const image::LoadedModule& m : lp->modules) {
    SCOPED_TRACE(m.path);
    std::vector<uint8_t> expected(m.size);
    ASSERT_TRUE(lp->memory.Read(m.base, expected));
    // The dump's four INT3 bytes at 0x401000, 0x1000 into fixexe, replace the file's bytes there.
    if (m.base == 0x400000) std::fill_n(expected.begin() + 0x1000, 4, 0xCC);
    std::vector<uint8_t> got(m.size);
    ASSERT_TRUE(p->Read(m.base, got));
    const auto differ = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_TRUE(differ.first == got.end())
        << "first difference at +" << std::hex << (differ.first - got.begin());
  }
  // DumpHolds counts only the dump's own ranges: the 4-byte range at 0x401000 holds four bytes but
  // not five.
  EXPECT_TRUE(p->DumpHolds(0x401000, 4));
  EXPECT_FALSE(p->DumpHolds(0x401000, 5));

  // other.dll: the dump's 16 bytes and nothing else.
  uint8_t b[16];
  // other.dll has no file, so only the dump's 16 bytes at +0x1000 can be read.
  ASSERT_TRUE(p->Read(other_base + 0x1000, b));
  EXPECT_EQ(b[15], 0x0F);
  // 16 bytes from +0x1008 would run 8 bytes past the dump's range.
  EXPECT_FALSE(p->Read(other_base + 0x1008, b));
  EXPECT_FALSE(p->Read(other_base, std::span<uint8_t>(b, 2)));

  // Through the platform interface: the module list and a read.
  const PlatformHandle h = p->Open(kProcessQueryAndRead, false, 0x1234);
  ASSERT_NE(h, 0u);
  // Room for eight handles; `count` gets the number of modules, here four, in the dump's order.
  ModuleHandle mods[8];
  uint32_t count = 0;
  ASSERT_TRUE(p->EnumModules(h, mods, count));
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(mods[3], other_base);
  std::string path;
  EXPECT_GT(p->ModuleFileName(h, mods[0], path, kMaxPathChars), 0u);
  // The file name reported is the host file's path in Windows form, not the C:\app path recorded
  // in the dump.
  EXPECT_EQ(path, image::WindowsPath((dir.path() / "fixexe.exe").string()));
  EXPECT_TRUE(p->ReadMemory(h, 0x400000, std::span<uint8_t>(b, 2)));
  // The image's first bytes come from the file, here the 'M' of its MZ header.
  EXPECT_EQ(b[0], 'M');
  // A file is read only when it is a module's.
  EXPECT_TRUE(p->ReadFileStart(path, b).has_value());
  // other.dll is refused both by its recorded path and by its host path, because no module's file
  // is that file.
  EXPECT_FALSE(p->ReadFileStart("C:\\app\\other.dll", b).has_value());
  EXPECT_FALSE(p->ReadFileStart((dir.path() / "other.dll").string(), b).has_value());
}

TEST(DumpPlatform, TheMapAndTheThreadsAreTheDumps) {
  NEED_YAML2OBJ();
  TempFolder dir("map");
  const fs::path path = dir.path() / "small.dmp";
  tarnwick::testing::Fixtures::Write(path, SmallDump());
  std::string error;
  std::unique_ptr<DumpPlatform> p = DumpPlatform::Open(path.string(), {}, error);
  ASSERT_TRUE(p) << error;
  TargetHandle target;
  ASSERT_TRUE(target.Open(*p, p->process_id()));
  ModuleRegistry registry;
  // The registry entry lets the map name the image region's module and its mapped file.
  registry.Add({"crash.exe", 0x400000, 0x2000, "C:\\app\\crash.exe"});
  const MemoryMap map = ReadMemoryMap(*p, target.handle(), p->process_id(), registry, target);
  // The one region the dump describes, with the ranges below and above it, runs up to kMapEnd.
  ASSERT_EQ(map.regions.size(), 3u);
  EXPECT_EQ(map.regions[0].state, kMemFree);
  EXPECT_EQ(map.regions[1].base, 0x400000u);
  EXPECT_EQ(map.regions[1].size, 0x2000u);
  EXPECT_EQ(map.regions[1].type, kMemImage);
  EXPECT_EQ(map.regions[1].protect, kPageExecuteRead);
  EXPECT_EQ(map.regions[1].module, "crash.exe");
  EXPECT_EQ(map.regions[1].mapped, "C:\\app\\crash.exe");
  EXPECT_EQ(map.regions[2].end(), kMapEnd);
  ASSERT_EQ(map.threads.size(), 1u);
  EXPECT_EQ(map.threads[0].id, 0x10u);
  // The thread's stack limit and base are the ends of its 16-byte stack range, 0x12FF00 and
  // 0x12FF10.
  EXPECT_EQ(map.threads[0].query.stack_limit, 0x12FF00u);
  EXPECT_EQ(map.threads[0].query.stack_base, 0x12FF10u);
}

}  // namespace
}  // namespace tarnwick::process::dump
