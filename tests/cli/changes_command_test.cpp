// tarnwick-cli changes over a small program loaded as an image: the program as its file has
// it changes nothing (exit 0); loaded from a copy with a hook and a patched byte and compared
// with the original file (--files) it shows both, as text and as JSON, and exits 3; a module
// that is not there, or a target that cannot be loaded, fail with 1.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli_support.h"

namespace tarnwick::cli {
namespace {

// The program with two exports, Start (0x1010) and Target (0x1020): as built, and with
// Start's first bytes replaced by a jump to Target and one NOP inside Target made an INT3.
// Each test its own folder, as CTest runs them side by side.
struct Programs {
  TempDir dir;
  std::string original_dir = dir.path() + "/original";
  std::string patched;
  explicit Programs(const std::string& name) : dir("changes_" + name) {
    std::filesystem::create_directories(original_dir);
    testing::ImageBuilder b = ProgramImage({"Start", "Target"});
    std::vector<uint8_t> file = b.Build();
    std::ofstream(original_dir + "/prog.exe", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    const uint8_t jump[] = {0xE9, 0x0B, 0x00, 0x00, 0x00};  // JMP 00401020
    std::copy(std::begin(jump), std::end(jump), file.begin() + 0x1010);
    file[0x1080] = 0xCC;
    patched = dir.Write("prog.exe", file);
  }
};

TEST(Changes, ReportsTheHookAndThePatchAgainstTheFile) {
  Programs p("ReportsTheHookAndThePatchAgainstTheFile");
  CliRun r = Cli({"changes", "--image", p.patched, "--files", p.original_dir});
  EXPECT_EQ(r.rc, 3) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "00401010\tprog.exe+1010\tinline hook\tStart\t90 90 90 90 90\tE9 0B 00 00 00\t"
            "NOP; NOP; NOP; NOP; NOP\tJMP 401020 -> prog.exe!Target\n"
            "00401080\tprog.exe+1080\tpatched code\tTarget+60\t90\tCC\tNOP\tINT 3\n");

  r = Cli({"changes", "--image", p.patched, "--module", "PROG.EXE", "--files", p.original_dir,
           "--json"});
  EXPECT_EQ(r.rc, 3) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "{\"address\":\"00401010\",\"module\":\"prog.exe\",\"offset\":4112,"
            "\"kind\":\"inline hook\",\"name\":\"Start\",\"size\":5,"
            "\"old_bytes\":\"90 90 90 90 90\",\"new_bytes\":\"E9 0B 00 00 00\","
            "\"old\":\"NOP; NOP; NOP; NOP; NOP\",\"new\":\"JMP 401020\","
            "\"destination\":\"prog.exe!Target\"}\n");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
}

TEST(Changes, NothingChangedExitsZero) {
  Programs p("NothingChangedExitsZero");
  for (std::string json : {"", "--json"}) {
    std::vector<std::string> args{"changes", "--image", p.patched, "--module", "prog.exe"};
    if (!json.empty()) args.push_back(json);
    CliRun r = Cli(args);
    EXPECT_EQ(r.rc, kExitOk) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(Changes, AnotherFileIsReportedNotCompared) {
  Programs p("AnotherFileIsReportedNotCompared");
  TempDir other("changes_other");
  testing::ImageBuilder b = ProgramImage({"Start", "Target"});
  b.nt.FileHeader.TimeDateStamp ^= 1;
  other.Write("prog.exe", b.Build());
  CliRun r = Cli({"changes", "--image", p.patched, "--files", other.path()});
  EXPECT_EQ(r.rc, 3) << r.err;
  EXPECT_NE(r.out.find("\tfile differs\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("file differs from the loaded module: time stamp"), std::string::npos)
      << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
}

TEST(Changes, Failures) {
  Programs p("Failures");
  CliRun r = Cli({"changes", "--image", p.patched, "--module", "nosuch.dll"});
  EXPECT_EQ(r.rc, kExitFailure);
  EXPECT_NE(r.err.find("no module named 'nosuch.dll'"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  r = Cli({"changes", "--image", p.dir.path() + "/missing.exe"});
  EXPECT_EQ(r.rc, kExitFailure);
  EXPECT_NE(r.err, "");
  EXPECT_EQ(Cli({"changes", "--module", "prog.exe"}).rc, kExitUsage);
}

}  // namespace
}  // namespace tarnwick::cli
