// tarnwick-cli symbols: one line per symbol of the default target's program, the same as
// JSON, and the argument errors.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_support.h"

namespace tarnwick::cli {
namespace {

std::string Notepad() {
  return std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386/notepad.exe";
}

TEST(Symbols, ListsTheProgramsFunctionsWithTheirReadableNames) {
  if (!std::filesystem::exists(Notepad())) GTEST_SKIP() << "testdata missing";
  CliRun r = Cli({"symbols", "--image", Notepad(), "--module", "NOTEPAD.EXE"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "00401000\t\tfunction\tCOFF\t_DIALOG_PAGESETUP_DlgProc@16\tDIALOG_PAGESETUP_DlgProc\n");
  EXPECT_NE(r.out.find("\tdata\tCOFF\t_Globals\tGlobals\n"), std::string::npos);

  r = Cli({"symbols", "--image", Notepad(), "--module", "notepad.exe", "--json"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_NE(r.out.find("\"sources\":{\"COFF\":"), std::string::npos);
  EXPECT_NE(r.out.find("{\"address\":\"00401000\",\"size\":null,\"kind\":\"function\","
                       "\"source\":\"COFF\",\"name\":\"_DIALOG_PAGESETUP_DlgProc@16\","
                       "\"demangled\":\"DIALOG_PAGESETUP_DlgProc\"}"),
            std::string::npos)
      << r.out.substr(0, 400);
}

// The listing of notepad.exe names its internal functions and the calls to them.
TEST(Symbols, NameFunctionsInTheListing) {
  if (!std::filesystem::exists(Notepad())) GTEST_SKIP() << "testdata missing";
  CliRun r = Cli({"list", "--image", Notepad(), "--module", "notepad.exe"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_NE(r.out.find("\n\n* Function: notepad.DIALOG_GOTO_DlgProc\n\n004012C0:"),
            std::string::npos);
  EXPECT_NE(r.out.find("* Reference To: notepad.ShowLastError\n"), std::string::npos);
}

TEST(Symbols, ArgumentErrors) {
  if (!std::filesystem::exists(Notepad())) GTEST_SKIP() << "testdata missing";
  EXPECT_EQ(Cli({"symbols", "--image", Notepad()}).rc, kExitUsage);
  EXPECT_EQ(Cli({"symbols", "--module", "notepad.exe"}).rc, kExitUsage);
  CliRun r = Cli({"symbols", "--image", Notepad(), "--module", "nosuch.dll"});
  EXPECT_EQ(r.rc, kExitFailure);
  EXPECT_NE(r.err.find("no module named 'nosuch.dll'"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tarnwick::cli
