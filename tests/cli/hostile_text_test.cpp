// Text from a target reaches the terminal escaped: export names holding a line feed and a
// terminal escape sequence, and a program whose file name holds both, through every command
// that shows them, in text and in JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli_support.h"

namespace tarnwick::cli {
namespace {

const std::string kSplit = "Split\nLine";
const std::string kClear = "\x1B[2JClear";
const std::string kSplitShown = "Split\\x0ALine";
const std::string kClearShown = "\\x1B[2JClear";

class HostileText : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file name holds an escape sequence and a line feed too.
    exe_ = dir_.Write("evil\x1B]0;title\x07\nname.exe", ProgramImage({kSplit, kClear}).Build());
  }

  // No control character but the line feeds that end lines, and each line as many as there
  // are lines of output.
  static void ExpectNoRawControls(const std::string& text, const std::string& what) {
    for (char c : text) {
      const auto u = static_cast<unsigned char>(c);
      EXPECT_FALSE((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) << what << ": " << text;
    }
  }

  TempDir dir_{"hostile"};
  std::string exe_;
};

TEST_F(HostileText, PeinfoShowsExportNamesEscaped) {
  const std::string tail = "EVIL\\x1B]0;TITLE\\x07\\x0ANAME.EXE";  // the row text
  CliRun r = Cli({"peinfo", "--image", exe_, "-m", "evil\x1B]0;title\x07\nname.exe"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  ExpectNoRawControls(r.out, "peinfo");
  EXPECT_NE(r.out.find("\n" + kSplitShown + "\t1h\t401010\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n" + kClearShown + "\t2h\t401020\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PE Information: "), std::string::npos);
  EXPECT_NE(r.out.find(tail), std::string::npos);

  r = Cli({"peinfo", "--image", exe_, "-m", "evil\x1B]0;title\x07\nname.exe", "--json"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  ExpectNoRawControls(r.out, "peinfo --json");
  EXPECT_NE(r.out.find(R"({"name":"Split\\x0ALine","ordinal":1,"address":4198416})"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // one document on one line
}

TEST_F(HostileText, ModulesShowsThePathEscaped) {
  for (const char* json : {"", "--json"}) {
    std::vector<std::string> args = {"modules", "--image", exe_};
    if (*json) args.push_back(json);
    CliRun r = Cli(args);
    ASSERT_EQ(r.rc, kExitOk) << r.err;
    ExpectNoRawControls(r.out, json);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    // In JSON the backslash of an escape is itself escaped.
    const std::string shown =
        *json ? "EVIL\\\\x1B]0;TITLE\\\\x07\\\\x0ANAME.EXE" : "EVIL\\x1B]0;TITLE\\x07\\x0ANAME.EXE";
    EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
  }
  CliRun r = Cli({"processes", "--image", exe_});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(r.out, "000004\tEVIL\\x1B]0;TITLE\\x07\\x0ANAME.EXE\n");
}

TEST_F(HostileText, ListShowsExportLinesEscaped) {
  CliRun r = Cli({"list", "--image", exe_, "--from", "401000", "--to", "401030"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  ExpectNoRawControls(r.out, "list");
  EXPECT_NE(r.out.find(kSplitShown), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(kClearShown), std::string::npos) << r.out;

  CliRun j = Cli({"list", "--image", exe_, "--from", "401000", "--to", "401030", "--json"});
  ASSERT_EQ(j.rc, kExitOk) << j.err;
  ExpectNoRawControls(j.out, "list --json");
  // One JSON line per text line, holding the same text.
  std::istringstream text(r.out), json(j.out);
  std::string t, l;
  while (std::getline(text, t)) {
    ASSERT_TRUE(std::getline(json, l));
    std::string quoted;
    for (char c : t) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    EXPECT_EQ(l, "{\"text\":\"" + quoted + "\"}");
  }
  EXPECT_FALSE(std::getline(json, l));
}

}  // namespace
}  // namespace tarnwick::cli
