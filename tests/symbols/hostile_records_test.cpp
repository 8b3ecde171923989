// Debug records written to attack the PDB look-up: small images made here whose CodeView
// record names a pipe, a device, a folder, another machine or a path that climbs out of its
// folder. Each look-up ends at once (the suite's CTest TIMEOUT ends a test that blocks) and
// says in a note why the place was not opened; nothing but regular files is read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/codeview_image.h"
#include "symbols/module_file_report.h"
#include "symbols/module_symbols.h"

namespace tarnwick::symbols {
namespace {

using tarnwick::testing::WriteImageNaming;

namespace fs = std::filesystem;

// A fresh empty folder under the temporary folder.
fs::path Scratch(const std::string& name) {
  fs::path p = fs::temp_directory_path() / ("tarnwick-hostile-records-" + name);
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

std::string Joined(const std::vector<std::string>& notes) {
  std::string all;
  for (const std::string& n : notes) all += n + "\n";
  return all;
}

TEST(HostileRecords, RecordedPathsThatAreNotFilesAreNotOpened) {
  const fs::path module_dir = Scratch("module");
  const fs::path elsewhere = Scratch("elsewhere");
  ASSERT_EQ(mkfifo((elsewhere / "pipe.pdb").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((module_dir / "beside.pdb").c_str(), 0600), 0);
  fs::create_directory(elsewhere / "folder.pdb");
  struct Case {
    std::string recorded;
    std::string note;  // a part of the one note; empty: no note at all
  };
  const Case kCases[] = {
      {(elsewhere / "pipe.pdb").string(),
       "pipe.pdb: the recorded PDB path names a pipe, not a file: not opened"},
      {"/dev/zero", "/dev/zero: the recorded PDB path names a device, not a file: not opened"},
      {(elsewhere / "folder.pdb").string(), "the recorded PDB path names a folder, not a file"},
      {"beside.pdb", "beside.pdb: the PDB path beside the module names a pipe, not a file"},
      {"\\\\host\\share\\x.pdb", "the recorded PDB path names another machine (a network path)"},
      {"\\\\.\\pipe\\x.pdb", "the recorded PDB path is a device or raw path"},
      {"..\\..\\x.pdb", "the recorded PDB path is not an absolute local path: not opened"},
      {"/tmp/../x.pdb", "the recorded PDB path climbs out of its folder with '..'"},
      {"C:\\build\\x.pdb", ""},  // a Windows path names no file of this host
      {"..", "..: the PDB path beside the module names a folder, not a file: not opened"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.recorded);
    const fs::path module = module_dir / "app.exe";
    WriteImageNaming(module, c.recorded);
    ModuleSymbols syms = LoadModuleSymbolsFromFile(module.string(), {});
    ASSERT_TRUE(syms.codeview);
    EXPECT_EQ(syms.codeview->pdb_path, c.recorded);
    EXPECT_EQ(syms.pdb_count, 0u);
    if (c.note.empty()) {
      EXPECT_TRUE(syms.notes.empty()) << Joined(syms.notes);
    } else {
      ASSERT_EQ(syms.notes.size(), 1u) << Joined(syms.notes);
      EXPECT_NE(syms.notes[0].find(c.note), std::string::npos) << syms.notes[0];
    }
  }

  // The same record through the module file report (peinfo, the PE information window).
  WriteImageNaming(module_dir / "app.exe", (elsewhere / "pipe.pdb").string());
  ModuleFileReport report = ReadModuleFileReport((module_dir / "app.exe").string(), {});
  EXPECT_TRUE(report.read);
  EXPECT_NE(Joined(report.notes).find("names a pipe, not a file: not opened"), std::string::npos)
      << Joined(report.notes);
}

// The symbol folders are the user's: a pipe there (or a link to one) is refused as well, and
// a name the record gives that may not be joined to a folder is said once.
TEST(HostileRecords, SymbolFoldersOpenOnlyRegularFiles) {
  const fs::path module_dir = Scratch("module2");
  const fs::path store = Scratch("store");
  ASSERT_EQ(mkfifo((store / "fifo").c_str(), 0600), 0);
  fs::create_symlink(store / "fifo", store / "app.pdb");
  WriteImageNaming(module_dir / "app.exe", "C:\\build\\app.pdb");
  SymbolOptions options;
  options.symbol_dirs = {store.string()};
  ModuleSymbols syms = LoadModuleSymbolsFromFile((module_dir / "app.exe").string(), options);
  ASSERT_EQ(syms.notes.size(), 1u) << Joined(syms.notes);
  EXPECT_NE(syms.notes[0].find("the PDB path in a symbol folder names a pipe"), std::string::npos)
      << syms.notes[0];

  options.symbol_dirs = {store.string(), store.string()};
  WriteImageNaming(module_dir / "app.exe", "..");
  syms = LoadModuleSymbolsFromFile((module_dir / "app.exe").string(), options);
  EXPECT_EQ(syms.notes.size(), 1u) << Joined(syms.notes);
}

// The module's own path comes from a module list, which a target can write.
TEST(HostileRecords, ModulePathsMustBeLocalRegularFiles) {
  const fs::path dir = Scratch("module3");
  ASSERT_EQ(mkfifo((dir / "pipe.dll").c_str(), 0600), 0);
  for (const std::string& path : {(dir / "pipe.dll").string(), std::string("/dev/zero"),
                                  dir.string(), std::string("\\\\host\\share\\x.dll")}) {
    SCOPED_TRACE(path);
    ModuleSymbols syms = LoadModuleSymbolsFromFile(path, {});
    ASSERT_EQ(syms.notes.size(), 1u);
    EXPECT_NE(syms.notes[0].find(": not opened; no symbols"), std::string::npos) << syms.notes[0];
  }
}

}  // namespace
}  // namespace tarnwick::symbols
