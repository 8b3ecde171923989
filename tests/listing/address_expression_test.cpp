// Address expressions against notepad.exe and its DLLs: exports by name and ordinal as objdump -p
// reads them, symbols after exports, and the errors of malformed expressions.
#include "listing/address_expression.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "base/hex_text.h"
#include "support/notepad_module.h"
#include "support/objdump_symbols.h"

namespace tarnwick::listing {
namespace {

using tarnwick::testing::Le32;
using tarnwick::testing::Notepad;
using tarnwick::testing::RunTool;

// The directory whose kernel32.dll objdump dumps below; it is read once, during static
// initialization.
const std::string kDir = tarnwick::testing::WineDir();

TEST_F(Notepad, ExportsByNameAndOrdinalAsObjdumpReadsThem) {
  const std::string dump = RunTool("objdump -p '" + kDir + "/kernel32.dll' 2>/dev/null");
  // Without objdump, or with a dump that lacks the export table, the test skips instead of
  // failing.
  if (dump.find("Export Address Table --") == std::string::npos) GTEST_SKIP() << "no objdump";
  // "[   i] +base[ ord] rva Export RVA" and "[   i] name" (i is ordinal - base).
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> by_index;  // i -> (ordinal, rva)
  // This map joins to by_index through the index i, which is the ordinal minus the base. A name
  // whose index has no "Export" entry is skipped later.
  std::map<std::string, uint32_t> names;                       // name -> i
  std::istringstream in(dump);
  std::string line;
  // Once the name table heading is seen, this stays true for the rest of the dump. Both tables
  // start their lines with "[   i]", so address lines are parsed only before the heading and name
  // lines only after it.
  bool in_names = false;
  while (std::getline(in, line)) {
    if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) in_names = true;
    unsigned i = 0, ord = 0, rva = 0;
    char kind[32] = {};
    char name[512] = {};
    // All four fields must match and the fourth must read "Export". Any other kind of entry leaves
    // no index in by_index.
    if (!in_names &&
        std::sscanf(line.c_str(), " [%u] +base[%u] %x %31s", &i, &ord, &rva, kind) == 4 &&
        std::string(kind) == "Export") {
      by_index[i] = {ord, rva};
    } else if (in_names && std::sscanf(line.c_str(), " [%u] %511s", &i, name) == 2) {
      names[name] = i;
    }
  }
  // These lower bounds make a parse that matched almost nothing fail, instead of passing over
  // empty maps.
  ASSERT_GT(by_index.size(), 500u);
  ASSERT_GT(names.size(), 500u);
  // The module is looked up in uppercase and without its extension, and its base must still be
  // found.
  const process::ModuleRecord* k32 = analysis::FindModuleByName(session_->modules, "KERNEL32");
  ASSERT_NE(k32, nullptr);
  AddressEvaluator eval(session_->modules, session_->target);
  std::string error;
  int checked = 0;
  for (const auto& [i, e] : by_index) {
    // The ordinal is written in decimal after '#', as objdump prints it. For example, ordinal 12
    // gives "kernel32!#12". The error cases below reject "#12a".
    const std::string expr = "kernel32!#" + std::to_string(e.first);
    // error is not cleared between calls, so only the message of a failing call means anything.
    EXPECT_EQ(eval.Evaluate(expr, error), k32->base + e.second) << expr << ": " << error;
  }
  for (const auto& [name, i] : names) {
    auto it = by_index.find(i);
    if (it == by_index.end()) continue;  // forwarded
    // The same module is now named with its ".dll" extension.
    EXPECT_EQ(eval.Evaluate("kernel32.dll!" + name, error), k32->base + it->second.second)
        << name << ": " << error;
    ++checked;
  }
  // checked counts only the names whose index had an "Export" entry.
  EXPECT_GT(checked, 500);
  // This is a fixed RVA that does not depend on the parsed dump.
  EXPECT_EQ(eval.Evaluate("kernel32!CreateFileW", error), k32->base + 0xAE9C) << error;
}

// module!name takes an export first, else a symbol of the module's files by its readable or
// its decorated name (notepad.exe's symbol table: ShowLastError at RVA 1A50).
TEST_F(Notepad, ExpressionsNameSymbolsAfterExports) {
  AddressEvaluator eval(session_->modules, session_->target);
  std::string error;
  // With no symbols set, a name that is not an export fails with the export message.
  EXPECT_EQ(eval.Evaluate("notepad!ShowLastError", error), std::nullopt);
  EXPECT_EQ(error, "no export 'ShowLastError' in notepad.exe");
  // The session owns the symbols and stays alive for the whole test.
  eval.SetSymbols(&session_->symbols);
  const uint32_t base = notepad_.base;
  const uint32_t k32 = analysis::FindModuleByName(session_->modules, "kernel32.dll")->base;
  // An offset after a symbol is hexadecimal: 1A50 + 10 = 1A60. The decorated name "_ShowLastError"
  // finds the same symbol. The module name matches in uppercase with its extension. Exports of
  // other modules still resolve, and a name that is neither an export nor a symbol still fails.
  const std::pair<std::string, std::optional<uint32_t>> kCases[] = {
      {"notepad!ShowLastError", base + 0x1A50},
      {"notepad!_ShowLastError+10", base + 0x1A60},
      {"NOTEPAD.EXE!DIALOG_GOTO_DlgProc", base + 0x12C0},
      {"kernel32!CreateFileW", k32 + 0xAE9C},
      {"notepad!NoSuchFunction", std::nullopt},
  };
  for (const auto& [text, value] : kCases) {
    EXPECT_EQ(eval.Evaluate(text, error), value) << text << ": " << error;
  }
  // Even with symbols loaded, the last failure still reports the missing export.
  EXPECT_EQ(error, "no export 'NoSuchFunction' in notepad.exe");
}

TEST_F(Notepad, ExpressionsAndTheirErrors) {
  // No symbols are set here, so only exports, modules and numbers resolve.
  AddressEvaluator eval(session_->modules, session_->target);
  const uint32_t base = notepad_.base;
  const uint32_t k32 = analysis::FindModuleByName(session_->modules, "kernel32.dll")->base;
  // slot is the little-endian DWORD stored at notepad+D4CC. The bracket cases below must
  // dereference to it.
  const uint32_t slot = Le32(Read(base + 0xD4CC, 4).data());
  struct Case {
    std::string text;
    std::optional<uint32_t> value;
    // The expected text only has to appear somewhere inside the message.
    std::string error;  // a part of the message
  };
  // Bare numbers are hexadecimal, with or without "0x" or a trailing "h". For example, 40 + 10 - 8
  // = 0x48. In the nested case the two reads cancel out, leaving notepad+D4CC, and reading that
  // gives slot. Sums that pass FFFFFFFF or go below 0 fail. Two hundred '[' exceed the nesting
  // limit.
  const Case cases[] = {
      {"401000", 0x401000, ""},
      {"0x401000", 0x401000, ""},
      {"401000h", 0x401000, ""},
      {" 40 + 10 - 8 ", 0x48, ""},
      {"notepad+1000", base + 0x1000, ""},
      {"NOTEPAD.EXE+1000", base + 0x1000, ""},
      {"Kernel32", k32, ""},
      {"[notepad+D4CC]", slot, ""},
      {"[notepad+D4CC]+2-2", slot, ""},
      {"[[notepad+D4CC]-[notepad+D4CC]+notepad+D4CC]", slot, ""},
      {"", std::nullopt, "the address is empty"},
      {"kernel32!CreateFileX", std::nullopt, "no export 'CreateFileX' in kernel32.dll"},
      {"kernel32!createfilew", std::nullopt, "did you mean 'CreateFileW'?"},
      {"kernel32!#60000", std::nullopt, "no ordinal #60000 in kernel32.dll"},
      {"kernel32!#12a", std::nullopt, "'#12a' is not an ordinal"},
      {"kernel32!", std::nullopt, "an export name or #ordinal is missing after 'kernel32!'"},
      {"nosuch!Func", std::nullopt, "no module named 'nosuch' is loaded"},
      {"zz+1", std::nullopt, "'zz' is neither a hexadecimal number nor a loaded module"},
      {"123456789", std::nullopt, "'123456789' has more than 8 hexadecimal digits"},
      {"401000+", std::nullopt, "missing at the end"},
      {"[401000", std::nullopt, "the '[' at column 1 has no ']'"},
      {"401000]", std::nullopt, "a ']' without its '['"},
      {"[10]", std::nullopt, "cannot read a DWORD at 10 for '[10]'"},
      {"FFFFFFFF+1", std::nullopt, "passes FFFFFFFF"},
      {"1-2", std::nullopt, "goes below 0"},
      {"40 50", std::nullopt, "unexpected '50'"},
      {std::string(200, '['), std::nullopt, "nested too deeply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const std::optional<uint32_t> v = eval.Evaluate(c.text, error);
    EXPECT_EQ(v, c.value);
    // Messages are checked only for the cases that must fail.
    if (!c.value) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace tarnwick::listing
