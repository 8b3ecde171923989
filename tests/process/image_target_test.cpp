// The loaded-image target over fixtures built with mingw: load order, relocation, import
// binding by name, by ordinal and through forwarders, missing DLLs, memory that reads like
// a process's, and images it must refuse.
#include <gtest/gtest.h>

#include <cstring>

#include "base/path_text.h"
#include "pe/image_parser.h"
#include "process/enumeration.h"
#include "process/fixtures.h"
#include "process/image/image_platform.h"
#include "process/target_session.h"
#include "support/fake_platform.h"

namespace tarnwick::process::image {
namespace {

namespace fs = std::filesystem;
using testing::Fixtures;

// Tests the loaded-image platform on fixexe.exe from the built fixtures: its modules, relocation,
// bound import slots, memory reads, the session's rows and labels, and images it refuses.
// RecordingLog drops every line, since these tests check results and messages, not log text.
// ImageTargetTest loads the program afresh in SetUp for each test and skips when the fixtures
// could not be built. Module searches the loaded list, and Parse reads a module's headers through
// a TargetHandle from the module's base. The ImageLoaderTest cases make their own ImagePlatform
// from altered copies of the fixture EXE.
class RecordingLog : public ErrorLog {
 protected:
  void AppendLine(std::string_view) override {}
};

class ImageTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, and the test body is not run.
    if (!Fixtures::Dir()) GTEST_SKIP() << "i686-w64-mingw32-gcc is not available";
    dir_ = *Fixtures::Dir();
    std::string error;
    std::optional<uint32_t> pid = platform_.LoadProgram((dir_ / "fixexe.exe").string(), {}, error);
    ASSERT_TRUE(pid) << error;
    pid_ = *pid;
    process_ = platform_.FindProcess(pid_);
  }

  // Matches on the exact file-name tail; it throws instead of returning null, so a wrong name
  // fails the test.
  const LoadedModule& Module(const std::string& name) const {
    for (const LoadedModule& m : process_->modules) {
      if (base::PathTail(m.path) == name) return m;
    }
    throw std::runtime_error("no module " + name);
  }

  // The image of `name` as the target shows it.
  pe::ImageInfo Parse(const std::string& name) {
    TargetHandle handle;
    handle.Open(platform_, pid_);
    return pe::ParseImage(handle, Module(name).base);
  }

  // Returns 0 when no export has that name; callers assert nonzero where it matters.
  static uint32_t ExportAddress(const pe::ImageInfo& info, const std::string& name) {
    for (const pe::ExportEntry& e : info.exports) {
      if (e.name == name) return e.address;
    }
    return 0;
  }

  fs::path dir_;
  ImagePlatform platform_;
  uint32_t pid_ = 0;
  const LoadedProcess* process_ = nullptr;
};

TEST_F(ImageTargetTest, LoadsTheClosureOnceEachInLoadOrder) {
  // The first loaded program gets process id 4.
  EXPECT_EQ(pid_, 4u);
  // The EXE and its two DLLs; missing.dll is listed apart, not as a module.
  ASSERT_EQ(process_->modules.size(), 3u);
  EXPECT_EQ(base::PathTail(process_->modules[0].path), "fixexe.exe");
  EXPECT_EQ(base::PathTail(process_->modules[1].path), "fixlib.dll");
  EXPECT_EQ(base::PathTail(process_->modules[2].path), "fixtwo.dll");
  EXPECT_EQ(process_->missing, std::vector<std::string>{"missing.dll"});
  EXPECT_EQ(Module("fixexe.exe").base, 0x400000u);
  EXPECT_EQ(Module("fixlib.dll").base, 0x10000000u);
  // fixtwo loads after fixlib and asks for the same 0x10000000, so it is moved.
  EXPECT_TRUE(Module("fixtwo.dll").relocated);  // its preferred base was taken
  EXPECT_NE(Module("fixtwo.dll").base, 0x10000000u);
#ifndef _WIN32
  EXPECT_EQ(process_->modules[0].path.rfind("Z:\\", 0), 0u);
#endif
}

TEST_F(ImageTargetTest, RelocatesAModuleWhosePreferredBaseIsTaken) {
  pe::ImageInfo two = Parse("fixtwo.dll");
  const uint32_t self = ExportAddress(two, "SelfPointer");
  const uint32_t func = ExportAddress(two, "TwoFunc");
  ASSERT_NE(self, 0u);
  ASSERT_NE(func, 0u);
  uint32_t value = 0;
  ASSERT_TRUE(
      process_->memory.Read(self, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&value), 4)));
  // SelfPointer holds TwoFunc's address, so a match with the moved TwoFunc shows the relocations
  // were applied.
  EXPECT_EQ(value, func);
}

TEST_F(ImageTargetTest, BindsImportSlots) {
  pe::ImageInfo exe = Parse("fixexe.exe");
  pe::ImageInfo lib = Parse("fixlib.dll");
  pe::ImageInfo two = Parse("fixtwo.dll");
  ASSERT_TRUE(exe.has_imports);
  ASSERT_EQ(exe.imports.size(), 2u);
  std::map<std::string, uint32_t> slots;
  // Slots are keyed by name; ordinal imports appear as "Hint:5h" and ordinal-only exports as
  // "Ord:5h".
  for (const pe::ImportFunction& f : exe.imports[0].functions) slots[f.name] = f.iat_value;
  const uint32_t libBase = Module("fixlib.dll").base;
  EXPECT_EQ(slots["FuncA"], ExportAddress(lib, "FuncA"));
  EXPECT_EQ(slots["Hint:5h"], ExportAddress(lib, "Ord:5h"));  // by ordinal
  EXPECT_EQ(slots["FwdTwo"], ExportAddress(two, "TwoFunc"));  // forwarded to fixtwo
  EXPECT_GE(slots["FuncA"], libBase);
  // A forwarder loop, and a DLL that is not there, leave the slot as it is in the file: the
  // RVA of the function's hint/name record.
  EXPECT_LT(slots["LoopA"], Module("fixexe.exe").size);
  ASSERT_EQ(exe.imports[1].name, "missing.dll");
  const pe::ImportFunction& missing = exe.imports[1].functions.at(0);
  EXPECT_LT(missing.iat_value, Module("fixexe.exe").size);
  // The cycle: fixlib imports from fixtwo and fixtwo from fixlib, both bound.
  EXPECT_EQ(lib.imports.at(0).functions.at(0).iat_value, ExportAddress(two, "TwoFunc"));
  EXPECT_EQ(two.imports.at(0).functions.at(0).iat_value, ExportAddress(lib, "FuncB"));
}

TEST_F(ImageTargetTest, MemoryReadsLikeAProcess) {
  const LoadedModule& exe = Module("fixexe.exe");
  TargetHandle handle;
  ASSERT_TRUE(handle.Open(platform_, pid_));
  // An image start reads as the "MZ" of its DOS header.
  BlockRead head = ReadTargetBlock(handle, exe.base, 2);
  EXPECT_TRUE(head.ok);
  EXPECT_EQ(head.bytes, (std::vector<uint8_t>{'M', 'Z'}));
  // The end is the size rounded up to a page: for example 0x1234 becomes 0x2000.
  const uint32_t end = exe.base + ((exe.size + 0xFFF) & ~0xFFFu);
  EXPECT_TRUE(ReadTargetBlock(handle, end - 16, 16).ok);
  // One byte past the end fails the whole read; no partial result is returned.
  EXPECT_FALSE(ReadTargetBlock(handle, end - 16, 17).ok);  // one byte unmapped
  // 0x1000 lies below every module, so it is unmapped.
  EXPECT_FALSE(ReadTargetBlock(handle, 0x1000, 4).ok);
  // The 16 MiB zero array costs no page data.
  EXPECT_GT(exe.size, 16u << 20);
  // Pages that hold only zeros store no data, so the image stays under 1 MiB of storage.
  EXPECT_LT(process_->memory.data_bytes(), 1u << 20);
  EXPECT_GT(platform_.bytes_read(), 0u);
}

TEST_F(ImageTargetTest, SelectingTheProcessFillsRegistryRowsAndLabels) {
  base::RecordingMessagePort messages;
  RecordingLog log;
  TargetSession session(platform_, messages, log);
  std::vector<ModuleRow> rows = SelectProcess(session, pid_);
  ASSERT_EQ(rows.size(), 3u);
  // Row text is upper-cased, unlike the module path.
  EXPECT_EQ(base::PathTail(rows[0].text), "FIXEXE.EXE");
  EXPECT_EQ(rows[0].image_base, 0x400000u);
  EXPECT_EQ(rows[0].code_start, 0x401000u);
  const uint32_t twoBase = Module("fixtwo.dll").base;
  EXPECT_EQ(rows[2].image_base, 0x10000000u);  // the file's value
  // image_base is the file's preferred base, while base is where the module was actually placed.
  EXPECT_EQ(rows[2].base, twoBase);
  // The entry point and the DllEntry export share an address, so their names are joined with ", ".
  EXPECT_EQ(session.labels.LabelAt("FIXLIB.DLL", 0x10001000), "Entry Point, DllEntry");
  uint32_t base = 0;
  uint32_t size = 0;
  // Fills base and size and returns the name of the module covering the address inside fixtwo's
  // moved range.
  EXPECT_EQ(FindModuleAt(session.modules, twoBase + 0x1000, base, size), "fixtwo.dll");
  EXPECT_TRUE(messages.messages.empty());

  std::vector<ProcessEntry> list;
  // One loaded process, so the last index is 0.
  EXPECT_EQ(ListProcesses(platform_, log, list), 0);
  EXPECT_EQ(ProcessNameText(list.at(0).exe_file), "FIXEXE.EXE");
}

TEST(ImageLoaderTest, RefusesWhatItCannotLoad) {
  if (!Fixtures::Dir()) GTEST_SKIP() << "i686-w64-mingw32-gcc is not available";
  const fs::path dir = *Fixtures::Dir();
  std::vector<uint8_t> exe = Fixtures::Read(dir / "fixexe.exe");
  uint32_t lfanew = 0;
  // e_lfanew is at offset 60 of the DOS header.
  std::memcpy(&lfanew, exe.data() + 60, 4);
  auto withSizeOfImage = [&](uint32_t size) {
    std::vector<uint8_t> b = exe;
    // SizeOfImage is 56 bytes into the optional header, which starts 24 bytes past e_lfanew.
    std::memcpy(b.data() + lfanew + 24 + 56, &size, 4);
    return b;
  };
  struct Case {
    const char* what;
    std::optional<std::vector<uint8_t>> bytes;
    const char* error;
  };
  const Case cases[] = {
      {"no file", std::nullopt, "cannot open"},
      {"not a PE image", std::vector<uint8_t>(100, 'x'), "not a PE32 image"},
      {"more than 1 GiB", withSizeOfImage(0x40001000), "more than 1 GiB"},
      {"SizeOfImage 0", withSizeOfImage(0), "SizeOfImage of 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path p = dir / "hostile.exe";
    // Clears any earlier case's file, so the no-file case really has none.
    fs::remove(p);
    if (c.bytes) Fixtures::Write(p, *c.bytes);
    ImagePlatform platform;
    std::string error;
    // Even with a search folder given, each case must fail with its own reason.
    EXPECT_FALSE(platform.LoadProgram(p.string(), {dir.string()}, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // Just under the limit loads, without costing its size in memory.
  Fixtures::Write(dir / "hostile.exe", withSizeOfImage(0x40000000));
  ImagePlatform platform;
  std::string error;
  std::optional<uint32_t> pid = platform.LoadProgram((dir / "hostile.exe").string(), {}, error);
  ASSERT_TRUE(pid) << error;
  EXPECT_LT(platform.FindProcess(*pid)->memory.data_bytes(), 1u << 20);
}

TEST(ImageLoaderTest, WindowsPaths) {
#ifndef _WIN32
  EXPECT_EQ(WindowsPath("/usr/lib/x.dll"), "Z:\\usr\\lib\\x.dll");
  EXPECT_EQ(HostPath("Z:\\usr\\lib\\x.dll"), "/usr/lib/x.dll");
  // Drives other than Z: are left unchanged.
  EXPECT_EQ(HostPath("C:\\WINNT\\x.dll"), "C:\\WINNT\\x.dll");
#endif
}

}  // namespace
}  // namespace tarnwick::process::image
