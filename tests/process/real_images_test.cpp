// Real files: notepad.exe with its DLLs from Debian's libwine:i386 (testdata/, fetched by
// tools/fetch-testdata.sh), checked against objdump; and every file of the shared PE corpus
// of odd and malformed images, which must each end in a clear result.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "base/ascii_case.h"
#include "base/path_text.h"
#include "pe/image_parser.h"
#include "process/enumeration.h"
#include "process/error_log.h"
#include "process/fixtures.h"
#include "process/image/image_platform.h"
#include "process/target_session.h"
#include "support/binding_dump.h"
#include "support/fake_platform.h"

namespace tarnwick::process {
namespace {

namespace fs = std::filesystem;

const fs::path kWine = fs::path(TARNWICK_TESTDATA_DIR) / "wine-i386";
// The PE corpus folder, a CMake cache variable (TARNWICK_PE_CORPUS).
const fs::path kCorpus = fs::path(TARNWICK_PE_CORPUS);

std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(RealImagesTest, NotepadWithItsDllClosure) {
  if (!fs::exists(kWine / "notepad.exe")) GTEST_SKIP() << "testdata/wine-i386 is missing";
  image::ImagePlatform platform;
  std::string error;
  std::optional<uint32_t> pid = platform.LoadProgram((kWine / "notepad.exe").string(), {}, error);
  ASSERT_TRUE(pid) << error;
  base::RecordingMessagePort messages;
  NullErrorLog log;
  TargetSession session(platform, messages, log);
  std::vector<ModuleRow> rows = SelectProcess(session, *pid);
  ASSERT_GE(rows.size(), 10u);
  EXPECT_EQ(base::PathTail(rows[0].text), "NOTEPAD.EXE");
  EXPECT_EQ(rows[0].base, 0x400000u);
  std::set<std::string> names;
  for (const ModuleRow& r : rows) names.insert(base::PathTail(r.text));
  for (const char* dll : {"KERNEL32.DLL", "KERNELBASE.DLL", "NTDLL.DLL", "USER32.DLL", "GDI32.DLL",
                          "COMDLG32.DLL", "SHELL32.DLL", "MSVCRT.DLL"}) {
    EXPECT_EQ(names.count(dll), 1u) << dll;
  }
  EXPECT_EQ(session.modules.Count(), rows.size());
  EXPECT_TRUE(messages.messages.empty());

  // Every import of notepad that names a loaded DLL is bound to that DLL's export.
  const ModuleRecord* k32 = nullptr;
  for (const ModuleRecord& r : session.modules.records()) {
    if (base::SameNameNoCase(r.name, "kernel32.dll")) k32 = &r;
  }
  ASSERT_NE(k32, nullptr);
  EXPECT_EQ(session.labels.LabelAt("KERNEL32.dll", k32->base + 0x2DCE0), "Entry Point");
  pe::ImageInfo exe = pe::ParseImage(session.target, 0x400000);
  ASSERT_TRUE(exe.has_imports);
  size_t bound = 0;
  size_t total = 0;
  for (const pe::ImportModule& m : exe.imports) {
    for (const pe::ImportFunction& f : m.functions) {
      uint32_t base = 0;
      uint32_t size = 0;
      std::string owner = FindModuleAt(session.modules, f.iat_value, base, size);
      ++total;
      if (owner.empty()) continue;
      ++bound;
      if (base::SameNameNoCase(owner, m.name)) {
        EXPECT_FALSE(session.labels.LabelAt(owner, f.iat_value).empty()) << m.name << " " << f.name;
      }
    }
  }
  EXPECT_EQ(bound, total);
}

// Every byte mapped and every slot bound for notepad's process and for the largest closure
// of the Wine set, against a record of an earlier load: binding-baseline/<program>.txt in the
// build folder (written by BindingDump; skipped when there is no record).
TEST(RealImagesTest, BindingMatchesTheRecordedLoad) {
  const fs::path records =
      fs::path(RunningExecutablePath()).parent_path().parent_path() / "binding-baseline";
  for (const char* program : {"notepad.exe", "msiexec.exe"}) {
    SCOPED_TRACE(program);
    const fs::path record = records / (std::string(program) + ".txt");
    if (!fs::exists(kWine / program) || !fs::exists(record)) {
      GTEST_SKIP() << "no record at " << record;
    }
    image::ImagePlatform platform;
    std::string error;
    std::optional<uint32_t> pid = platform.LoadProgram((kWine / program).string(), {}, error);
    ASSERT_TRUE(pid) << error;
    const std::vector<uint8_t> expected = testing::Fixtures::Read(record);
    const std::string dump = testing::BindingDump(*platform.FindProcess(*pid));
    EXPECT_TRUE(dump == std::string(expected.begin(), expected.end()));
  }
}

// The export names and the section table of kernel32.dll as loaded agree with objdump's
// reading of the file.
TEST(RealImagesTest, Kernel32AgreesWithObjdump) {
  const fs::path file = kWine / "kernel32.dll";
  if (!fs::exists(file)) GTEST_SKIP() << "testdata/wine-i386 is missing";
  const std::string dump = CommandOutput("objdump -p '" + file.string() + "' 2>/dev/null");
  const std::string headers = CommandOutput("objdump -h '" + file.string() + "' 2>/dev/null");
  if (dump.empty() || headers.empty()) GTEST_SKIP() << "objdump is not available";

  image::ImagePlatform platform;
  std::string error;
  std::optional<uint32_t> pid = platform.LoadProgram(file.string(), {}, error);
  ASSERT_TRUE(pid) << error;
  TargetHandle handle;
  ASSERT_TRUE(handle.Open(platform, *pid));
  const uint32_t base = platform.FindProcess(*pid)->modules[0].base;
  pe::ImageInfo info = pe::ParseImage(handle, base);
  ASSERT_TRUE(info.has_exports);

  std::set<std::string> ours;
  for (const pe::ExportEntry& e : info.exports) {
    if (e.name.rfind("Ord:", 0) != 0) ours.insert(e.name);
  }
  std::set<std::string> theirs;
  const size_t table = dump.find("[Ordinal/Name Pointer] Table");
  ASSERT_NE(table, std::string::npos);
  std::istringstream lines(dump.substr(table));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && !line.empty()) {
    const size_t close = line.find("] ");
    if (close != std::string::npos) theirs.insert(line.substr(close + 2));
  }
  EXPECT_EQ(ours, theirs);

  // objdump -h: index, name, size, VMA, LMA, file offset per section.
  std::istringstream rows(headers);
  size_t i = 0;
  while (std::getline(rows, line)) {
    std::istringstream f(line);
    unsigned index;
    std::string name, size, vma, lma, offset;
    if (!(f >> index >> name >> std::hex >> size >> vma >> lma >> offset)) continue;
    ASSERT_LT(i, info.sections.size());
    const pe::ImageSectionHeader& s = info.sections[i++];
    EXPECT_EQ(std::stoul(size, nullptr, 16), s.VirtualSize) << name;
    EXPECT_EQ(std::stoul(vma, nullptr, 16),
              s.VirtualAddress + info.nt_headers.OptionalHeader.ImageBase)
        << name;
    EXPECT_EQ(std::stoul(offset, nullptr, 16), s.PointerToRawData) << name;
  }
  EXPECT_EQ(i, info.sections.size());
}

// Every corpus file, loaded with --image and parsed straight from its bytes: a clear result
// (loaded, or refused with a sentence), and a parse that failed leaves its lists empty.
TEST(CorpusTest, EveryFileEndsInAClearResult) {
  if (!fs::exists(kCorpus)) GTEST_SKIP() << "the PE corpus is not at " << kCorpus;
  size_t files = 0;
  size_t loaded = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(kCorpus)) {
    if (!e.is_regular_file() || e.path().filename() == "README.md") continue;
    SCOPED_TRACE(e.path().string());
    ++files;
    image::ImagePlatform platform;
    std::string error;
    std::optional<uint32_t> pid = platform.LoadProgram(e.path().string(), {}, error);
    if (pid) {
      ++loaded;
      base::RecordingMessagePort messages;
      NullErrorLog log;
      TargetSession session(platform, messages, log);
      std::vector<ModuleRow> rows = SelectProcess(session, *pid);
      EXPECT_FALSE(rows.empty());
    } else {
      EXPECT_FALSE(error.empty());
    }
    std::vector<uint8_t> bytes = testing::Fixtures::Read(e.path());
    bytes.resize((bytes.size() + 0xFFF) & ~size_t{0xFFF});
    FakeMemory memory;
    memory.AddRegion(0x10000000, bytes);
    pe::ImageInfo info = pe::ParseImage(memory, 0x10000000);
    if (!info.has_imports) {
      EXPECT_TRUE(info.imports.empty());
    }
    if (!info.has_exports) {
      EXPECT_TRUE(info.exports.empty());
    }
  }
  EXPECT_EQ(files, 359u);
  EXPECT_GT(loaded, 250u);
}

}  // namespace
}  // namespace tarnwick::process
