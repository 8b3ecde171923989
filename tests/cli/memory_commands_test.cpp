// tarnwick-cli memory, hex and threads on a program loaded from its file: the map of its
// image and the free space around it, bytes across memory that cannot be read, and no
// threads (nothing runs).
#include <gtest/gtest.h>

#include <string>

#include "cli_support.h"

namespace tarnwick::cli {
namespace {

struct Program {
  TempDir dir{"memory"};
  std::string exe = dir.Write("prog.exe", ProgramImage({"Start"}).Build());
};

TEST(MemoryCommands, MemoryShowsTheImageAndTheFreeSpace) {
  Program p;
  CliRun r = Cli({"memory", "--image", p.exe});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out,
            "00000000\t00400000\tfree\t\t\t\t\t\n"
            "00400000\t00001000\tcommit\timage\tR\tWCX\tprog.exe\theaders\n"
            "00401000\t00001000\tcommit\timage\tRX\tWCX\tprog.exe\t.text\n"
            "00402000\tFFBFE000\tfree\t\t\t\t\t\n");
  r = Cli({"memory", "--image", p.exe, "--json"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("{\"base\":4198400,\"size\":4096,\"state\":\"commit\",\"type\":\"image\","
                       "\"protect\":\"RX\",\"allocation_protect\":\"WCX\",\"allocation_base\":"
                       "4194304,\"module\":\"prog.exe\",\"mapped\":"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"allocation_base\":null"), std::string::npos) << r.out;
}

TEST(MemoryCommands, HexShowsUnreadableBytesAndGoesOn) {
  Program p;
  CliRun r = Cli({"hex", "--image", p.exe, "--from", "3FFFF8", "--to", "prog.exe+12"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out,
            "003FFFF0" + std::string(27, ' ') +
                "?? ?? ?? ?? ?? ?? ?? ??                  \n"
                "00400000  4D 5A 00 00 00 00 00 00  00 00 00 00 00 00 00 00  MZ..............\n"
                "00400010  00 00                                             ..              \n");
  // The end of the image: its last bytes, then a page that cannot be read.
  r = Cli({"hex", "--image", p.exe, "--from", "401FF0", "--to", "402010"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out,
            "00401FF0  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  ................\n"
            "00402000  ?? ?? ?? ?? ?? ?? ?? ??  ?? ?? ?? ?? ?? ?? ?? ??                  \n");
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--from", "402000", "--to", "401000"}, "must be below --to"},
      {{"--from", "nowhere!x", "--to", "401000"}, "--from 'nowhere!x'"},
  };
  for (const auto& [args, message] : refused) {
    std::vector<std::string> line = {"hex", "--image", p.exe};
    line.insert(line.end(), args.begin(), args.end());
    r = Cli(line);
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}

TEST(MemoryCommands, ALoadedProgramRunsNoThreads) {
  Program p;
  const CliRun r = Cli({"threads", "--image", p.exe});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace tarnwick::cli
