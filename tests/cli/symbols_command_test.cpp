// tarnwick-cli symbols: one line per symbol of the default target's program, the same as
// JSON, and the argument errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "cli_support.h"
#include "pe/pe_file.h"
#include "support/objdump_symbols.h"
#include "symbols/demangle.h"

namespace tarnwick::cli {
namespace {

std::string Notepad() {
  return std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386/notepad.exe";
}

// The module is named in upper case here and in lower case below, and both are accepted. Each
// symbol line holds the address, an empty size field, the kind, the source table, the raw name and
// the readable name. For a COFF name like _DIALOG_PAGESETUP_DlgProc@16, the readable form drops
// the leading underscore and the @16 suffix.
TEST(Symbols, ListsTheProgramsFunctionsWithTheirReadableNames) {
  if (!std::filesystem::exists(Notepad())) GTEST_SKIP() << "testdata missing";
  CliRun r = Cli({"symbols", "--image", Notepad(), "--module", "NOTEPAD.EXE"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  // A successful run writes nothing to stderr, so warnings would show up as a failure here.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "00401000\t\tfunction\tCOFF\t_DIALOG_PAGESETUP_DlgProc@16\tDIALOG_PAGESETUP_DlgProc\n");
  EXPECT_NE(r.out.find("\tdata\tCOFF\t_Globals\tGlobals\n"), std::string::npos);

  r = Cli({"symbols", "--image", Notepad(), "--module", "notepad.exe", "--json"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  // The JSON form adds a "sources" object keyed by table name. A symbol whose size the table does
  // not give carries null, where the text form leaves the field empty.
  EXPECT_NE(r.out.find("\"sources\":{\"COFF\":"), std::string::npos);
  EXPECT_NE(r.out.find("{\"address\":\"00401000\",\"size\":null,\"kind\":\"function\","
                       "\"source\":\"COFF\",\"name\":\"_DIALOG_PAGESETUP_DlgProc@16\","
                       "\"demangled\":\"DIALOG_PAGESETUP_DlgProc\"}"),
            std::string::npos)
      << r.out.substr(0, 400);
}

// The listing of notepad.exe names its internal functions and the calls to them; with
// --no-symbols the analysis alone names them.
TEST(Symbols, NameFunctionsInTheListing) {
  if (!std::filesystem::exists(Notepad())) GTEST_SKIP() << "testdata missing";
  // With symbols, the listing puts a blank line before and after each function banner. The banner
  // names the function as module stem, a dot, then the readable name. The next line is the
  // function's first instruction.
  CliRun r = Cli({"list", "--image", Notepad(), "--module", "notepad.exe"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_NE(r.out.find("\n\n* Function: notepad.DIALOG_GOTO_DlgProc\n\n004012C0:"),
            std::string::npos);
  EXPECT_NE(r.out.find("* Reference To: notepad.ShowLastError\n"), std::string::npos);
  // Without symbols, the banner falls back to fn_ plus the 8-digit address. No symbol name from
  // the table may appear anywhere, including in reference lines.
  r = Cli({"list", "--image", Notepad(), "--module", "notepad.exe", "--no-symbols"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_NE(r.out.find("\n\n* Function: notepad.fn_004012C0\n\n004012C0:"), std::string::npos);
  EXPECT_EQ(r.out.find("ShowLastError"), std::string::npos);
  EXPECT_EQ(r.out.find("DIALOG_GOTO_DlgProc"), std::string::npos);
}

// Every function that notepad.exe's symbol table places in its code gets its line, named as
// the table names it, except the entry point, which keeps its banner (objdump -t as oracle).
TEST(Symbols, EveryFunctionOfTheProgramGetsItsLine) {
  if (!std::filesystem::exists(Notepad())) GTEST_SKIP() << "testdata missing";
  // objdump -t serves as the oracle. RunTool returning nothing is taken as objdump being absent,
  // and the test is skipped rather than failed.
  if (testing::RunTool("objdump --version").empty()) GTEST_SKIP() << "no objdump";
  std::optional<std::vector<uint8_t>> file = pe::ReadWholeFile(Notepad());
  ASSERT_TRUE(file);
  std::optional<pe::PeFileLayout> layout = pe::ParsePeFile(*file);
  ASSERT_TRUE(layout);
  std::vector<uint32_t> rvas;
  for (const pe::SectionHeader& s : layout->sections) rvas.push_back(s.virtual_address);
  // A multimap, because one RVA can carry several names; the check below accepts a match on any of
  // them.
  const std::multimap<uint32_t, std::string> functions = testing::ObjdumpFunctions(Notepad(), rvas);
  ASSERT_GT(functions.size(), 50u);

  CliRun r = Cli({"list", "--image", Notepad(), "--module", "notepad.exe"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  // Address of the instruction after each "* Function: " line -> the name the line gives.
  std::map<uint32_t, std::string> named;
  std::string pending;
  // Splits the listing on '\n' by hand. A last line without a newline is still handled, because
  // end falls back to the text's size.
  for (size_t at = 0; at < r.out.size();) {
    size_t end = r.out.find('\n', at);
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(at, end - at);
    at = end + 1;
    // rfind(prefix, 0) == 0 is a prefix test, and substr(12) drops the 12 characters of "*
    // Function: ".
    if (line.rfind("* Function: ", 0) == 0) {
      pending = line.substr(12);
    } else if (!pending.empty() && line.size() > 9 && line[8] == ':') {
      named[static_cast<uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16))] = pending;
      pending.clear();
    }
  }
  const uint32_t base = layout->image_base;
  const uint32_t entry = base + layout->address_of_entry_point;
  size_t checked = 0;
  // upper_bound skips the other names of the same RVA, so each address is checked once.
  for (auto it = functions.begin(); it != functions.end(); it = functions.upper_bound(it->first)) {
    const uint32_t address = base + it->first;
    // The entry point keeps its own banner, so it must not also get a "* Function:" line.
    if (address == entry) {
      EXPECT_FALSE(named.count(address));
      continue;
    }
    SCOPED_TRACE(it->second);
    ASSERT_TRUE(named.count(address)) << std::hex << address;
    bool one_of_its_names = false;
    for (auto [n, e] = functions.equal_range(it->first); n != e; ++n) {
      // The listing names a function "notepad." plus ShortName of a table name, so any one of the
      // RVA's names may match.
      one_of_its_names |= named[address] == "notepad." + symbols::ShortName(n->second);
    }
    EXPECT_TRUE(one_of_its_names) << named[address];
    ++checked;
  }
  // Guards against the loop passing because the oracle found almost nothing in the code.
  EXPECT_GT(checked, 50u);
}

// peinfo adds what the file says: the long section names of the string table and the
// symbols' count, the same as `symbols` lists.
TEST(Symbols, PeinfoShowsLongSectionNamesAndTheSymbols) {
  if (!std::filesystem::exists(Notepad())) GTEST_SKIP() << "testdata missing";
  CliRun listed = Cli({"symbols", "--image", Notepad(), "--module", "notepad.exe"});
  ASSERT_EQ(listed.rc, kExitOk);
  // symbols prints one line per symbol, so the newline count is the symbol count peinfo must
  // report.
  const auto count = std::count(listed.out.begin(), listed.out.end(), '\n');
  CliRun r = Cli({"peinfo", "--image", Notepad(), "--module", "notepad.exe"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_NE(r.out.find("\n.eh_frame\t0000A000\t"), std::string::npos);
  // .eh_frame is a long name taken from the string table. Its raw "/4" form must never reach the
  // section list.
  EXPECT_EQ(r.out.find("\n/4\t"), std::string::npos);
  EXPECT_NE(r.out.find("\n[Symbols & Debug]\nCodeView\tnone\nDebug Entries\tnone\nSymbols\t" +
                       std::to_string(count) + "\nFrom COFF\t"),
            std::string::npos)
      << r.out.substr(r.out.find("[Symbols"));
  r = Cli({"peinfo", "--image", Notepad(), "--module", "notepad.exe", "--json"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_NE(r.out.find("{\"SectionName\":\".eh_frame\""), std::string::npos);
  EXPECT_NE(r.out.find("\"debug\":{\"entries\":[],\"codeview\":null},\"symbols\":{\"count\":" +
                       std::to_string(count) + ","),
            std::string::npos);
}

TEST(Symbols, ArgumentErrors) {
  if (!std::filesystem::exists(Notepad())) GTEST_SKIP() << "testdata missing";
  // symbols needs both --image and --module, and missing either is a usage error. A module that is
  // not loaded is a failure of the work instead (exit 1, naming it).
  EXPECT_EQ(Cli({"symbols", "--image", Notepad()}).rc, kExitUsage);
  EXPECT_EQ(Cli({"symbols", "--module", "notepad.exe"}).rc, kExitUsage);
  CliRun r = Cli({"symbols", "--image", Notepad(), "--module", "nosuch.dll"});
  EXPECT_EQ(r.rc, kExitFailure);
  EXPECT_NE(r.err.find("no module named 'nosuch.dll'"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tarnwick::cli
