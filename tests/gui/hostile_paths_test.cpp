// Paths that a target's bytes name, on Windows: a debug record naming another machine
// (\\host\share\x.pdb), a pipe or a device is refused from its text, with its note, before
// anything is opened; a local file beside the module is still read.
#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/codeview_image.h"
#include "base/host_file.h"
#include "symbols/module_symbols.h"

namespace tarnwick::gui_test {
namespace {

namespace fs = std::filesystem;

using tarnwick::testing::WriteImageNaming;

TEST(HostilePaths, RecordsNamingAnotherMachineOrADeviceAreRefused) {
  const fs::path dir = fs::temp_directory_path() / "tarnwick-hostile-paths";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  const std::string module = (dir / "app.exe").string();
  struct Case {
    std::string recorded;
    std::string note;
  };
  const Case kCases[] = {
      {"\\\\host\\share\\x.pdb", "the recorded PDB path names another machine (a network path)"},
      {"\\\\?\\UNC\\host\\share\\x.pdb", "names another machine"},
      {"\\\\.\\pipe\\x.pdb", "is a device or raw path"},
      {"C:\\build\\NUL.pdb", "NUL.pdb: the PDB path beside the module names a device"},
      {"C:\\build\\x.pdb:stream", "names a data stream"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.recorded);
    WriteImageNaming(dir / "app.exe", c.recorded);
    symbols::ModuleSymbols syms = symbols::LoadModuleSymbolsFromFile(module, {});
    ASSERT_TRUE(syms.codeview);
    std::string all;
    for (const std::string& n : syms.notes) all += n + "\n";
    EXPECT_NE(all.find(c.note), std::string::npos) << all;
  }
  // The same checks on a path alone, and a regular local file is opened.
  base::ReadOnlyFile f;
  std::string why;
  EXPECT_EQ(f.Open("\\\\host\\share\\x.pdb", base::PathOrigin::kTarget, 1 << 20, why),
            base::ReadOnlyFile::Status::kRefused);
  EXPECT_EQ(why, "names another machine (a network path)");
  EXPECT_EQ(f.Open("C:\\windows\\CON", base::PathOrigin::kTarget, 1 << 20, why),
            base::ReadOnlyFile::Status::kRefused);
  EXPECT_EQ(f.Open(fs::absolute(dir).string(), base::PathOrigin::kTarget, 1 << 20, why),
            base::ReadOnlyFile::Status::kRefused);
  EXPECT_EQ(why, "names a folder, not a file");
  EXPECT_EQ(f.Open(module, base::PathOrigin::kTarget, 1 << 20, why),
            base::ReadOnlyFile::Status::kOpen)
      << why;
  f.Close();  // so that Windows lets the folder go
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace tarnwick::gui_test
