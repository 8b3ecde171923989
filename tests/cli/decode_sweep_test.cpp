// tarnwick-cli decode and sweep: output format and argument errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_support.h"

namespace tarnwick::cli {
namespace {

TEST(Decode, PrintsListingLineWithColumnAndFields) {
  CliRun r = Cli({"decode", "--base", "401000", "64", "A1 00 00", "00 00"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(r.out, "00401000:    64 A1 00 00 00 00" + std::string(50 - 17, ' ') +
                       "MOV EAX,DWORD PTR FS:[0]\n");
  r = Cli({"decode", "--fields", "--base", "401000", "EBFE"});
  ASSERT_EQ(r.rc, kExitOk);
  EXPECT_EQ(r.out, "00401000:    EB FE" + std::string(45, ' ') +
                       "JMP 401000\tlen=2 err=0 flow=1 ref=401000 hasref=0 imm=0\n");
}

TEST(Decode, SixtyFourBitCodeWithSixteenDigitAddresses) {
  // A RIP-relative load: the operand and ref are the address it reaches, after the
  // instruction's own 7 bytes.
  CliRun r = Cli({"decode", "--64", "--fields", "--base", "7FF612340000", "48 8B 05 F9 0F 00 00"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(r.out, "00007FF612340000:    48 8B 05 F9 0F 00 00" + std::string(50 - 20, ' ') +
                       "MOV RAX,QWORD PTR [7FF612341000]\tlen=7 err=0 flow=5 ref=7FF612341000 "
                       "hasref=1 imm=0\n");
  // Without --64 the same bytes are 32-bit code: 48 is DEC EAX.
  r = Cli({"decode", "48 8B 05 F9 0F 00 00"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(r.out.substr(0, 13), "00000000:    ");
  EXPECT_NE(r.out.find("DEC EAX\n"), std::string::npos);
  EXPECT_EQ(Cli({"decode", "--64", "--base", "12345678123456789", "90"}).rc, kExitUsage);
}

TEST(Decode, BadArgumentsAreUsageErrors) {
  const std::vector<std::vector<std::string>> bad = {
      {"decode", "ABC"},                        // odd number of digits
      {"decode", "GG"},                         // not hex
      {"decode", "--bogus", "90"},              // unknown option
      {"decode"},                               // nothing to decode
      {"decode", "--base", "123456789", "90"},  // base too long
      {"frobnicate"},
  };
  for (const auto& args : bad) {
    CliRun r = Cli(args);
    EXPECT_EQ(r.rc, kExitUsage) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find('\n'), std::string::npos);
  }
}

TEST(Sweep, RejectsFilesThatAreNotPe32) {
  auto path = std::filesystem::temp_directory_path() / "tarnwick_not_pe.bin";
  std::ofstream(path) << "MZ but nothing else";
  CliRun r = Cli({"sweep", path.string()});
  EXPECT_EQ(r.rc, kExitFailure);
  EXPECT_NE(r.err.find("not a PE32"), std::string::npos);
  r = Cli({"sweep", (path.string() + ".missing")});
  EXPECT_EQ(r.rc, kExitFailure);
  std::filesystem::remove(path);
}

TEST(Sweep, WalksThe64BitCodeOfAPe32PlusDll) {
  // An MSVC-built x86-64 DLL, based above 4 GiB at 180000000.
  const std::string dll = std::string(TARNWICK_TESTDATA_DIR) + "/x64/watcher.node";
  if (!std::filesystem::exists(dll)) GTEST_SKIP() << "testdata missing";
  CliRun r = Cli({"sweep", dll});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  // 64-bit registers (40 53 is PUSH RBX, not INC EAX) and RIP-relative operands written as
  // the 64-bit addresses they reach.
  EXPECT_NE(r.out.find("\t2\tPUSH RBX\n"), std::string::npos);
  EXPECT_NE(r.out.find("\tJMP QWORD PTR [18"), std::string::npos);
  EXPECT_EQ(r.out.find("\t1\tINC "), std::string::npos);  // no one-byte INC in 64-bit code
  CliRun c = Cli({"census", dll});
  ASSERT_EQ(c.rc, kExitOk) << c.err;
  EXPECT_NE(c.out.find(" instructions"), std::string::npos);
}

TEST(Sweep, WalksTheCodeOfARealDll) {
  std::string dll = std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386/notepad.exe";
  if (!std::filesystem::exists(dll)) GTEST_SKIP() << "testdata missing";
  CliRun r = Cli({"sweep", dll});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  // RVA, tab, length, tab, text; the first line starts the first code section.
  std::istringstream lines(r.out);
  std::string first;
  std::getline(lines, first);
  ASSERT_GE(first.size(), 11u);
  EXPECT_EQ(first[8], '\t');
  CliRun q = Cli({"sweep", "--quiet", dll});
  EXPECT_EQ(q.out, "");
  EXPECT_NE(q.err.find(" instructions, "), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::cli
