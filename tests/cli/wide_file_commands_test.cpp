// peinfo --file and functions --file: a 64-bit (PE32+) file read as a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "cli_support.h"

namespace tarnwick::cli {
namespace {

// An MSVC-built x86-64 DLL based at 180000000, with 1672 runtime functions.
std::string Watcher() {
  return std::string(TARNWICK_TESTDATA_DIR) + "/x64/watcher.node";
}

TEST(WideFile, PeinfoShowsThe64BitHeaderAndTheExceptionDirectory) {
  if (!std::filesystem::exists(Watcher())) GTEST_SKIP() << "testdata missing";
  CliRun r = Cli({"peinfo", "--file", Watcher()});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  for (const char* line :
       {"\nMachine\t00008664\n", "\nImageBase\t0000000180000000\n",
        "\nSizeOfStackReserve\t0000000000100000\n",
        "\n.pdata\t0007D000\t00004E60\t00079800\t00005000\t40000040\n",
        "\nException:\t0007D000\t00004E60\n",
        "\n[Exception Directory]\nRuntimeFunctions\t1672\nBegin\tEnd\tUnwindInfo\n"
        "00001010\t00001030\t"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
}

TEST(WideFile, FunctionsComeFromTheRuntimeFunctionsAndTheCalls) {
  if (!std::filesystem::exists(Watcher())) GTEST_SKIP() << "testdata missing";
  CliRun r = Cli({"functions", "--file", Watcher()});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  // The first runtime function, 1010..1030: its last byte is 102F.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "0000000180001010\t000000018000102F\t20\twatcher.fn_0000000180001010\tpdata");
  std::istringstream lines(r.out);
  size_t pdata = 0, calls = 0;
  for (std::string line; std::getline(lines, line);) {
    pdata += line.ends_with("\tpdata");
    calls += line.ends_with("\tcall");
  }
  EXPECT_GT(pdata, 1000u);
  EXPECT_LE(pdata, 1672u);  // parts of one function are one function
  EXPECT_GT(calls, 0u);     // leaf functions: direct calls outside the runtime functions
  // Exports name their functions.
  const std::string kernel32 = std::string(TARNWICK_TESTDATA_DIR) + "/wine-x86_64/kernel32.dll";
  if (std::filesystem::exists(kernel32)) {
    r = Cli({"functions", "--file", kernel32});
    ASSERT_EQ(r.rc, kExitOk) << r.err;
    EXPECT_NE(r.out.find("\tkernel32.GlobalAddAtomA\tpdata\n"), std::string::npos);
  }
}

TEST(WideFile, FileFormsTakeOne64BitFileAlone) {
  if (!std::filesystem::exists(Watcher())) GTEST_SKIP() << "testdata missing";
  for (const char* command : {"peinfo", "functions"}) {
    CliRun r = Cli({command, "--file", Watcher(), "--module", "watcher.node"});
    EXPECT_EQ(r.rc, kExitUsage) << command;
    const std::string narrow = std::string(TARNWICK_TESTDATA_DIR) + "/msvc/watcher.node";
    if (!std::filesystem::exists(narrow)) continue;
    r = Cli({command, "--file", narrow});
    EXPECT_EQ(r.rc, kExitFailure) << command;
    EXPECT_NE(r.err.find("is a 32-bit program (PE32)"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace tarnwick::cli
