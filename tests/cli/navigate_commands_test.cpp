// tarnwick-cli goto, find, refs and strings on the default target (notepad.exe loaded with
// its DLLs): exit codes, a few results checked against what the files hold, the same as JSON
// Lines, and list taking address expressions for its range.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli_support.h"

namespace tarnwick::cli {
namespace {

std::string Notepad() {
  return std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386/notepad.exe";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class NavigateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(Notepad())) GTEST_SKIP() << "testdata missing";
  }
  CliRun Run(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--image", Notepad()});
    return Cli(args);
  }
};

TEST_F(NavigateCommands, ExitCodesAndMessages) {
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string message;  // the first line of stderr (empty: none)
  };
  const Case cases[] = {
      {{"goto", "kernel32!CreateFileW"}, kExitOk, ""},
      {{"goto", "kernel32!CreateFileX"},
       kExitFailure,
       "tarnwick-cli goto: the address 'kernel32!CreateFileX': no export 'CreateFileX' in "
       "kernel32.dll"},
      {{"goto"}, kExitUsage, "tarnwick-cli goto: an address expression is needed"},
      {{"find", "--module", "notepad", "--bytes", "8B ?? 2"},
       kExitUsage,
       ""},  // the pattern's own sentence, checked below
      {{"find", "--module", "notepad", "--text", "(", "--regex"}, kExitUsage, ""},
      {{"find", "--module", "notepad"},
       kExitUsage,
       "tarnwick-cli find: give either --text TEXT or --bytes PATTERN"},
      {{"find", "--module", "nosuch", "--text", "CALL"}, kExitFailure, ""},
      {{"refs", "--module", "notepad"},
       kExitUsage,
       "tarnwick-cli refs: --to EXPR is needed: the address referred to"},
      {{"refs", "--module", "notepad", "--to", "notepad!#9999"}, kExitUsage, ""},
      {{"strings", "--module", "notepad", "--min", "0"},
       kExitUsage,
       "tarnwick-cli strings: --min takes a count of at least 1"},
      {{"list", "--from", "notepad+1000", "--to", "nosuch+10"},
       kExitUsage,
       "tarnwick-cli list: --to 'nosuch+10': 'nosuch' is neither a hexadecimal number nor a "
       "loaded module"},
  };
  for (const Case& c : cases) {
    CliRun r = Run(c.args);
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    EXPECT_EQ(r.rc, c.rc) << r.err;
    if (c.rc != kExitOk) {
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err, "");
    }
    if (!c.message.empty()) {
      EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
    }
  }
  // Every refusal names what is wrong with the input.
  EXPECT_NE(Run({"find", "--module", "notepad", "--bytes", "8B ?? 2"}).err.find("odd"),
            std::string::npos);
  EXPECT_NE(Run({"find", "--module", "notepad", "--text", "(", "--regex"}).err.find("regular"),
            std::string::npos);
}

TEST_F(NavigateCommands, GotoPrintsAddressModuleAndOffset) {
  // objdump -p kernel32.dll: CreateFileW at RVA AE9C; kernel32 is loaded at its ImageBase.
  CliRun r = Run({"goto", "kernel32!CreateFileW"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(r.out, "7B60AE9C\tkernel32.dll\tAE9C\n");
  r = Run({"goto", "notepad+1000", "--json"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(r.out,
            "{\"expression\":\"notepad+1000\",\"address\":\"00401000\",\"module\":\"notepad.exe\","
            "\"offset\":\"1000\"}\n");
}

TEST_F(NavigateCommands, RefsFindsTheUsesOfAnImportSlotAsTheListingShowsThem) {
  // The slot of user32's SendMessageW, which notepad calls through and loads into registers:
  // each instruction that names it, at an address of the listing.
  CliRun list = Run({"list", "--module", "notepad.exe", "--no-xrefs"});
  ASSERT_EQ(list.rc, kExitOk) << list.err;
  CliRun slot = Run({"refs", "--module", "notepad", "--to", "notepad+D4C0"});
  ASSERT_EQ(slot.rc, kExitOk) << slot.err;
  const std::vector<std::string> lines = Lines(slot.out);
  ASSERT_GT(lines.size(), 20u);
  for (const std::string& line : lines) {
    const std::string address = line.substr(0, 8);
    EXPECT_EQ(line[8], '\t') << line;
    EXPECT_NE(list.out.find("\n" + address + ":"), std::string::npos) << line;
    EXPECT_NE(line.find("[40D4C0]"), std::string::npos) << line;
    const bool call = line.find("\tcall\t\tCALL DWORD PTR [40D4C0]") != std::string::npos;
    const bool read = line.find("\tread\t\tMOV ") != std::string::npos;
    EXPECT_TRUE(call || read) << line;
  }
  // The function itself: reached through the slot by the same instructions.
  CliRun via = Run({"refs", "--module", "notepad", "--to", "[notepad+D4C0]"});
  ASSERT_EQ(via.rc, kExitOk) << via.err;
  EXPECT_GT(Lines(via.out).size(), 20u);
  for (const std::string& line : Lines(via.out)) {
    EXPECT_NE(slot.out.find(line.substr(0, 8) + "\t"), std::string::npos) << line;
    EXPECT_NE(line.find("\t0040D4C0\t"), std::string::npos) << line;
  }
  CliRun json = Run({"refs", "--module", "notepad", "--to", "notepad+D4C0", "--json"});
  ASSERT_EQ(json.rc, kExitOk);
  const std::vector<std::string> objects = Lines(json.out);
  ASSERT_EQ(objects.size(), lines.size());
  EXPECT_EQ(objects[0].rfind("{\"address\":\"" + lines[0].substr(0, 8) + "\",\"kind\":", 0), 0u)
      << objects[0];
}

TEST_F(NavigateCommands, FindAndStrings) {
  // A pattern of the code's first bytes finds the code's start.
  CliRun head = Run({"list", "--from", "notepad+1000", "--to", "notepad+1001"});
  ASSERT_EQ(head.rc, kExitOk) << head.err;
  CliRun r = Run({"find", "--module", "notepad", "--bytes", "?? ?? 00 00 00"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_GT(Lines(r.out).size(), 10u);

  r = Run({"find", "--module", "notepad", "--text", "call dword ptr \\[40D4C0\\]", "--regex"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  CliRun refs = Run({"refs", "--module", "notepad", "--to", "40D4C0"});
  size_t calls = 0;
  for (const std::string& line : Lines(refs.out)) calls += line.find("\tcall\t") != line.npos;
  EXPECT_EQ(calls, 13u);
  EXPECT_EQ(Lines(r.out).size(), calls);

  // notepad's UTF-16 window class name, with the instruction that names it.
  r = Run({"strings", "--module", "notepad", "--refs"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  bool found = false;
  for (const std::string& line : Lines(r.out)) {
    if (line.find("\tutf-16\t.rdata\t") != std::string::npos &&
        line.substr(line.rfind('\t') + 1) == "Notepad") {
      found = true;
      EXPECT_NE(line.find("\t004"), std::string::npos) << "no instruction refers to it: " << line;
    }
  }
  EXPECT_TRUE(found) << r.out.substr(0, 400);
  CliRun json = Run({"strings", "--module", "notepad", "--min", "12", "--json"});
  ASSERT_EQ(json.rc, kExitOk);
  for (const std::string& line : Lines(json.out)) {
    EXPECT_EQ(line.rfind("{\"address\":\"", 0), 0u) << line;
    EXPECT_NE(line.find("\"length\":"), std::string::npos);
  }
}

TEST_F(NavigateCommands, ListTakesExpressionsForItsRange) {
  CliRun plain = Run({"list", "--from", "401000", "--to", "401020"});
  ASSERT_EQ(plain.rc, kExitOk) << plain.err;
  CliRun expr = Run({"list", "--from", "notepad+1000", "--to", "NOTEPAD.EXE+1000+20"});
  ASSERT_EQ(expr.rc, kExitOk) << expr.err;
  EXPECT_EQ(expr.out, plain.out);
  EXPECT_NE(plain.out.find("\n00401000:"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::cli
