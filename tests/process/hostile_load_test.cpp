// The loaded-image loader on programs that ask too much or lie about themselves, each
// written by the test as a small file: an EXE binding many slots to its own long export
// names (work budget and remembered answers), one whose exports forward in a loop and a
// chain, a dependency that is found but refused, import names that reach outside the search
// folders or name a pipe, a chain of DLLs past the module limit, and an image whose section
// runs past the end of its file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pe/image_builder.h"
#include "process/fixtures.h"
#include "process/image/image_loader.h"
#include "process/image/image_platform.h"

namespace tarnwick::process::image {
namespace {

namespace fs = std::filesystem;
using testing::Fixtures;
using testing::ImageBuilder;
using testing::ImportDll;
using testing::ImportFn;

constexpr uint32_t kImageBase = 0x400000;

// A temporary folder, removed with its files at the end of the test.
class Folder {
 public:
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "tarnwick-hostile-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// An image of `size` bytes with one section over everything after the headers.
ImageBuilder Image(uint32_t size) {
  ImageBuilder b(size);
  b.nt.OptionalHeader.ImageBase = kImageBase;
  b.nt.OptionalHeader.SizeOfHeaders = 0x1000;
  b.sectionTable[0].VirtualSize = size - 0x1000;
  return b;
}

// The image written as a file whose layout is the image's own: raw data at the RVA.
void WriteFile(const fs::path& path, ImageBuilder b, size_t cut_to = SIZE_MAX) {
  for (pe::ImageSectionHeader& s : b.sectionTable) {
    s.PointerToRawData = s.VirtualAddress;
    s.SizeOfRawData = s.VirtualSize;
  }
  std::vector<uint8_t> bytes = b.Build();
  if (cut_to < bytes.size()) bytes.resize(cut_to);
  Fixtures::Write(path, bytes);
}

// Export names of `length` bytes that sort in index order: a distinct prefix, then 'x's.
std::string LongName(size_t i, size_t length) {
  std::string s = "F" + std::string(1, static_cast<char>('A' + i / 26)) +
                  std::string(1, static_cast<char>('A' + i % 26));
  s.resize(length, 'x');
  return s;
}

struct Loaded {
  ImagePlatform platform;
  const LoadedProcess* process = nullptr;
  std::string error;

  explicit Loaded(const fs::path& exe) {
    std::optional<uint32_t> pid = platform.LoadProgram(exe.string(), {}, error);
    if (pid) process = platform.FindProcess(*pid);
  }
  uint32_t Read32(uint32_t address) const {
    uint32_t v = 0;
    process->memory.Read(address, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&v), 4));
    return v;
  }
  bool HasNote(const std::string& part) const {
    for (const std::string& n : process->notes) {
      if (n.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

// The slots of an image's first import descriptor, from its lookup table in the file.
struct SlotTable {
  uint32_t lookup = 0;
  uint32_t slots = 0;
};
SlotTable FirstDescriptor(const ImageBuilder& b) {
  const std::vector<uint8_t> image = b.Build();
  const uint32_t at = b.nt.OptionalHeader.DataDirectory[pe::kDirectoryImport].VirtualAddress;
  SlotTable t;
  std::memcpy(&t.lookup, image.data() + at, 4);
  std::memcpy(&t.slots, image.data() + at + 16, 4);
  return t;
}

// An EXE that binds `slots` slots to its own exports: `names` names of 4,000 bytes, each
// slot naming one of them in turn (the slots of one name share its hint/name record).
ImageBuilder SelfImporter(const std::string& file, size_t names, size_t slots) {
  constexpr uint32_t kLength = 4000;
  const uint32_t n = static_cast<uint32_t>(names);
  const uint32_t imports = 0x2000 + ((n * (kLength + 8) + 0x1FFF) & ~0xFFFu);
  const uint32_t records = imports + 0x100;
  const uint32_t lookup = records + n * (kLength + 4);
  const uint32_t iat = lookup + 4 * static_cast<uint32_t>(slots + 1);
  ImageBuilder b = Image((iat + 4 * static_cast<uint32_t>(slots + 1) + 0x1FFF) & ~0xFFFu);
  std::vector<uint32_t> functions;
  std::vector<std::pair<std::string, uint16_t>> exported;
  for (uint32_t i = 0; i < n; ++i) {
    functions.push_back(0x1000 + 16 * i);
    exported.emplace_back(LongName(i, kLength), static_cast<uint16_t>(i));
    b.PutText(records + i * (kLength + 4) + 2, LongName(i, kLength));
  }
  b.AddExports(0x2000, file, 1, functions, exported);
  b.PutText(imports + 0x40, file);
  for (uint32_t i = 0; i < slots; ++i) {
    b.Put32(lookup + 4 * i, records + (i % n) * (kLength + 4));
    b.Put32(iat + 4 * i, records + (i % n) * (kLength + 4));
  }
  b.Put32(imports + 0, lookup);
  b.Put32(imports + 12, imports + 0x40);
  b.Put32(imports + 16, iat);
  b.nt.OptionalHeader.DataDirectory[pe::kDirectoryImport] = {imports, 40};
  return b;
}

TEST(HostileLoadTest, SelfImportingExeStopsWhenItsWorkIsSpent) {
  Folder dir;
  // Each slot reads a 4,000-byte name: 40,000 of them ask for more than the budget.
  const ImageBuilder b = SelfImporter("selfimp.exe", 64, 40000);
  WriteFile(dir.path() / "selfimp.exe", b);
  Loaded l(dir.path() / "selfimp.exe");
  ASSERT_NE(l.process, nullptr) << l.error;
  const SlotTable t = FirstDescriptor(b);
  const BindingStats& s = l.process->binding;
  EXPECT_GT(s.lookups, 10000u);
  EXPECT_LT(s.lookups, 40000u);
  EXPECT_EQ(s.remembered, s.lookups - 64);  // each name searched for once
  EXPECT_LE(s.work, kMaxBindingWork);
  EXPECT_TRUE(l.HasNote("import binding stopped after "));
  EXPECT_TRUE(l.HasNote(" lookups: the image asks for too much work"));
  // Bound up to where it stopped, as in the file after.
  for (uint32_t i : {0u, 1u, 63u, 64u, 1000u}) {
    EXPECT_EQ(l.Read32(kImageBase + t.slots + 4 * i), kImageBase + 0x1000 + 16 * (i % 64)) << i;
  }
  const uint32_t last = 39999;
  EXPECT_EQ(l.Read32(kImageBase + t.slots + 4 * last), l.Read32(kImageBase + t.lookup + 4 * last));
}

TEST(HostileLoadTest, RepeatedImportsAreAnsweredOnce) {
  Folder dir;
  // Work grows by the same amount for every slot added: the search is done once per name.
  uint64_t work[3] = {};
  for (size_t k = 0; k < 3; ++k) {
    const fs::path exe = dir.path() / ("rep" + std::to_string(k) + ".exe");
    WriteFile(exe, SelfImporter(exe.filename().string(), 16, 1000 * (k + 1)));
    Loaded l(exe);
    ASSERT_NE(l.process, nullptr) << l.error;
    EXPECT_EQ(l.process->binding.lookups, 1000 * (k + 1));
    EXPECT_EQ(l.process->binding.remembered, 1000 * (k + 1) - 16);
    EXPECT_TRUE(l.process->notes.empty());
    work[k] = l.process->binding.work;
  }
  EXPECT_EQ(work[2] - work[1], work[1] - work[0]);
}

TEST(HostileLoadTest, SelfForwardingExeFollowsEachChainOnce) {
  Folder dir;
  // Exports: Loop0 and Loop1 forward to each other; Chain0..Chain3 forward down to Real.
  // 20,000 slots name Loop0 and Chain0 in turn.
  ImageBuilder b = Image(0x80000);
  const std::string self = "selffwd.exe";
  std::vector<std::pair<std::string, uint16_t>> names = {
      {"Chain0", 0}, {"Chain1", 1}, {"Chain2", 2}, {"Chain3", 3},
      {"Loop0", 4},  {"Loop1", 5},  {"Real", 6}};
  const uint32_t texts = 0x2400;  // inside the export directory's range
  const std::vector<std::string> forwards = {"selffwd.exe.Chain1", "selffwd.exe.Chain2",
                                             "selffwd.exe.Chain3", "selffwd.exe.Real",
                                             "selffwd.exe.Loop1",  "selffwd.exe.Loop0"};
  std::vector<uint32_t> functions;
  for (size_t i = 0; i < forwards.size(); ++i) {
    functions.push_back(texts + 0x40 * static_cast<uint32_t>(i));
    b.PutText(functions.back(), forwards[i]);
  }
  functions.push_back(0x1230);
  b.AddExports(0x2000, self, 1, functions, names);
  b.nt.OptionalHeader.DataDirectory[pe::kDirectoryExport].Size = 0x800;
  ImportDll dll{self, {}};
  for (int i = 0; i < 20000; ++i) dll.functions.push_back({i % 2 == 0 ? "Loop0" : "Chain0", 0, 0});
  b.AddImports(0x3000, {dll});
  WriteFile(dir.path() / self, b);
  Loaded l(dir.path() / self);
  ASSERT_NE(l.process, nullptr) << l.error;
  const BindingStats& s = l.process->binding;
  EXPECT_EQ(s.lookups, 20000u);
  EXPECT_LE(s.forwarders, 2u * kMaxForwarderHops + 4);  // the loop to its limit, the chain
  EXPECT_TRUE(l.process->notes.empty());
  const SlotTable t = FirstDescriptor(b);
  for (uint32_t i : {0u, 1u, 2u, 3u, 19998u, 19999u}) {
    const uint32_t slot = l.Read32(kImageBase + t.slots + 4 * i);
    if (i % 2 == 0) {
      EXPECT_EQ(slot, l.Read32(kImageBase + t.lookup + 4 * i)) << i;  // the loop: as in the file
    } else {
      EXPECT_EQ(slot, kImageBase + 0x1230) << i;
    }
  }
}

// A DLL that is found beside the EXE but refused is named with its file and the reason,
// and is not reported as missing.
TEST(HostileLoadTest, RefusedDependencySaysWhichFileAndWhy) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  ImageBuilder dll = Image(0x2000);
  dll.nt.OptionalHeader.SizeOfImage = 0;
  ImageBuilder huge = Image(0x2000);
  huge.nt.OptionalHeader.SizeOfImage = 0x40001000;
  const Case cases[] = {
      {"not a PE image", std::vector<uint8_t>(300, 'x'), "is not a PE32 image"},
      {"SizeOfImage 0", dll.Build(), "has a SizeOfImage of 0"},
      {"over the image limit", huge.Build(), "more than 1 GiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder dir;
    ImageBuilder exe = Image(0x3000);
    exe.AddImports(0x2000, {{"bad.dll", {{"Function", 0, 0}}}, {"absent.dll", {{"F", 0, 0}}}});
    WriteFile(dir.path() / "app.exe", exe);
    Fixtures::Write(dir.path() / "bad.dll", c.bytes);
    Loaded l(dir.path() / "app.exe");
    ASSERT_NE(l.process, nullptr) << l.error;
    EXPECT_EQ(l.process->missing, std::vector<std::string>{"absent.dll"});
    ASSERT_EQ(l.process->notes.size(), 1u);
    const std::string& note = l.process->notes[0];
    EXPECT_EQ(note.find("'" + (dir.path() / "bad.dll").string() + "' "), 0u) << note;
    EXPECT_NE(note.find(c.reason), std::string::npos) << note;
    EXPECT_NE(note.find("bad.dll is not loaded and its imports stay unbound"), std::string::npos)
        << note;
  }
}

// Import names are file names looked for in the EXE's folder and the search folders: a name
// that climbs out ("..\\x.dll"), a path ("/abs/x.dll", "C:\\x.dll"), or a name that is a pipe
// or a folder there is not loaded (nor opened: a pipe would block), and is listed missing.
TEST(HostileLoadTest, ImportNamesStayInTheSearchFolders) {
  Folder dir;
  fs::create_directories(dir.path() / "app");
  fs::create_directories(dir.path() / "outside");
  ImageBuilder dll = Image(0x2000);
  dll.nt.OptionalHeader.ImageBase = 0x10000000;
  WriteFile(dir.path() / "outside" / "x.dll", dll);
  ASSERT_EQ(mkfifo((dir.path() / "app" / "pipe.dll").c_str(), 0600), 0);
  fs::create_directories(dir.path() / "app" / "folder.dll");
  const std::string absolute = (dir.path() / "outside" / "x.dll").string();
  const std::vector<std::string> names = {
      "..\\outside\\x.dll", "../outside/x.dll", absolute, "C:\\outside\\x.dll",
      "pipe.dll",           "folder.dll",       "..",     "x.dll"};
  std::vector<ImportDll> imports;
  for (const std::string& n : names) imports.push_back({n, {{"F", 0, 0}}});
  ImageBuilder exe = Image(0x3000);
  exe.AddImports(0x2000, imports);
  WriteFile(dir.path() / "app" / "app.exe", exe);
  Loaded l(dir.path() / "app" / "app.exe");
  ASSERT_NE(l.process, nullptr) << l.error;
  EXPECT_EQ(l.process->modules.size(), 1u);  // the EXE alone
  EXPECT_EQ(l.process->missing, names);
  EXPECT_TRUE(l.process->notes.empty());
}

// A module file read by its path (the loader's, the comparison's): only a regular file, and
// from a module list (which a target writes) only a local one; each refusal says why.
TEST(HostileLoadTest, ModuleFilesAreReadOnlyWhenRegular) {
  Folder dir;
  ASSERT_EQ(mkfifo((dir.path() / "pipe.dll").c_str(), 0600), 0);
  struct Case {
    std::string path;
    base::PathOrigin origin;
    std::string error;
  };
  const Case kCases[] = {
      {(dir.path() / "pipe.dll").string(), base::PathOrigin::kUser,
       "pipe.dll' names a pipe, not a file: not opened"},
      {"/dev/zero", base::PathOrigin::kUser, "'/dev/zero' names a device, not a file"},
      {dir.path().string(), base::PathOrigin::kUser, "names a folder, not a file"},
      {"\\\\host\\share\\x.dll", base::PathOrigin::kTarget, "names another machine"},
      {"x.dll", base::PathOrigin::kTarget, "is not an absolute local path"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    ImageFile file;
    std::string error;
    EXPECT_FALSE(ReadImageFile(c.path, true, file, error, /*on_demand=*/true, c.origin));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(HostileLoadTest, ModuleLimitIsSaid) {
  Folder dir;
  // app.exe imports d0.dll, each dN.dll imports d(N+1).dll: one more than the limit allows.
  auto name = [](size_t i) { return "d" + std::to_string(i) + ".dll"; };
  ImageBuilder exe = Image(0x3000);
  exe.AddImports(0x2000, {{name(0), {{"F", 0, 0}}}});
  WriteFile(dir.path() / "app.exe", exe);
  for (size_t i = 0; i < kMaxModulesPerProcess; ++i) {
    ImageBuilder dll = Image(0x3000);
    dll.nt.OptionalHeader.ImageBase = 0x10000000 + 0x10000 * static_cast<uint32_t>(i);
    dll.AddImports(0x2000, {{name(i + 1), {{"F", 0, 0}}}});
    WriteFile(dir.path() / name(i), dll);
  }
  Loaded l(dir.path() / "app.exe");
  ASSERT_NE(l.process, nullptr) << l.error;
  EXPECT_EQ(l.process->modules.size(), kMaxModulesPerProcess);
  EXPECT_TRUE(l.process->missing.empty());
  ASSERT_EQ(l.process->notes.size(), 1u);
  EXPECT_EQ(l.process->notes[0], "the limit of 1000 modules per process was reached: " +
                                     name(kMaxModulesPerProcess - 1) +
                                     " and every DLL after it are not loaded and their imports "
                                     "stay unbound");
}

TEST(HostileLoadTest, TruncatedSectionIsSaidOnce) {
  Folder dir;
  // .text claims 65,536 raw bytes at 0x1000 and a second section more past them; the file
  // ends 4,096 bytes into .text.
  ImageBuilder b(0x13000, 2);
  b.nt.OptionalHeader.ImageBase = kImageBase;
  b.nt.OptionalHeader.SizeOfHeaders = 0x1000;
  b.sectionTable[0].VirtualSize = 0x10000;
  b.sectionTable[1].VirtualAddress = 0x11000;
  std::memcpy(b.sectionTable[1].Name, ".data\0", 6);
  b.PutText(0x1000, "code");
  WriteFile(dir.path() / "cut.exe", b, 0x2000);
  Loaded l(dir.path() / "cut.exe");
  ASSERT_NE(l.process, nullptr) << l.error;
  EXPECT_EQ(l.process->notes,
            std::vector<std::string>{"cut.exe: section .text: 61,440 of 65,536 bytes are past the "
                                     "end of the file"});
  EXPECT_EQ(l.Read32(kImageBase + 0x1000), 0x65646F63u);  // "code": what the file holds
}

}  // namespace
}  // namespace tarnwick::process::image
