// The listing of notepad.exe's code in the loaded-image process (testdata/wine-i386): the
// entry-point banner above its entry, a reference line naming the imported function above
// every call or jump through an import slot, string lines and cross-references.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii_case.h"
#include "base/hex_text.h"
#include "base/path_text.h"
#include "listing/line_text.h"
#include "listing/listing_builder.h"
#include "listing/navigation.h"
#include "pe/image_parser.h"
#include "process/error_log.h"
#include "process/image/image_platform.h"
#include "process/target_session.h"
#include "support/list_lines.h"
#include "support/loaded_program.h"

namespace tarnwick::listing {
namespace {

TEST(RealListing, NotepadCode) {
  tarnwick::testing::LoadedProgram notepad;
  // Skips rather than fails when the loaded-image process could not be started; the error text
  // tells why.
  if (!notepad.pid) GTEST_SKIP() << notepad.error;
  process::TargetSession& session = notepad.session;
  base::RecordingMessagePort& messages = notepad.messages;
  const std::vector<process::ModuleRow>& rows = notepad.rows;
  ASSERT_FALSE(rows.empty());
  const process::ModuleRow& exe = rows.front();
  ASSERT_TRUE(base::SameNameNoCase(base::PathTail(exe.path), "notepad.exe"));
  // The first module record's base turns the image's RVAs, such as the entry point and each import
  // slot, into the addresses the listing shows.
  const uint32_t base = session.modules.records().front().base;

  std::string from;
  std::string to;
  // LetTry takes the range as hex text, from the start of code up to code_start + size_of_code,
  // past its last byte.
  base::AppendHex(from, exe.code_start);
  base::AppendHex(to, exe.code_start + exe.size_of_code);
  tarnwick::testing::ListLines list;
  ListingHooks hooks;
  ASSERT_EQ(LetTry(session, list, hooks, from, to), ListingResult::kListed);
  // A listing that ends with kListed must also have reported nothing to the message port.
  EXPECT_TRUE(messages.messages.empty());

  const pe::ImageInfo image = pe::ParseImage(session.target, base);
  ASSERT_TRUE(image.has_imports);
  const uint32_t entry = base + image.nt_headers.OptionalHeader.AddressOfEntryPoint;
  struct Import {
    std::string module;
    std::string function;
  };
  // Keyed by the absolute address of each import slot, so an indirect CALL or JMP operand can be
  // looked up directly.
  std::map<uint32_t, Import> slots;
  for (const pe::ImportModule& m : image.imports) {
    for (const pe::ImportFunction& f : m.functions) slots[base + f.iat_rva] = {m.name, f.name};
  }

  int banners = 0;
  int uses = 0;
  int named = 0;
  int strings = 0;
  int xrefs = 0;
  for (int i = 0; i < list.ListCount(); ++i) {
    const std::string line(list.ItemText(i));  // (the next ItemText may remake the view's text)
    if (line.starts_with("* Possible StringData Ref from Code Obj ->\"")) ++strings;
    if (line.starts_with("[") && (line.find("] Jumps From:") != std::string::npos ||
                                  line.find("] Calls From:") != std::string::npos))
      ++xrefs;
    if (line.starts_with("//*")) {
      ++banners;
      ASSERT_LT(i + 2, list.ListCount());
      auto ins = ParseInstructionLine(list.ItemText(i + 2));
      ASSERT_TRUE(ins);
      EXPECT_EQ(ins->address, entry);
    }
    auto ins = ParseInstructionLine(line);
    if (!ins) continue;
    for (std::string_view form : {"CALL DWORD PTR [", "JMP DWORD PTR ["}) {
      if (!ins->text.starts_with(form)) continue;
      uint32_t slot = 0;
      // Reads the uppercase hex digits between the "[" and the closing "]", e.g. "CALL DWORD PTR
      // [40100C]" gives 0x40100C; an operand that is not an import slot, such as a register form,
      // finds no entry below and is skipped.
      for (char c : ins->text.substr(form.size(), ins->text.size() - form.size() - 1)) {
        slot = slot << 4 | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
      }
      auto it = slots.find(slot);
      if (it == slots.end()) continue;
      ++uses;
      SCOPED_TRACE(std::string(line));
      // The reference line sits two lines above the instruction that uses the slot.
      ASSERT_GE(i, 2);
      const std::string_view ref = list.ItemText(i - 2);
      ASSERT_TRUE(ref.starts_with("* Reference To: "));
      // The module's base name and the function's name, unless the import is forwarded to
      // another module (kernel32.HeapAlloc is ntdll.RtlAllocateHeap) or taken by ordinal.
      const std::string_view text = ref.substr(16);
      // The text starts after the 16 characters of "* Reference To: ", e.g. "KERNEL32.Sleep".
      const std::string_view dll = it->second.module;
      // Module names are compared case-insensitively up to their first dot, so "KERNEL32.Sleep"
      // matches the module "kernel32.dll" through "KERNEL32" and "kernel32".
      if (!base::SameNameNoCase(text.substr(0, text.find('.')), dll.substr(0, dll.find('.'))) ||
          it->second.function.starts_with("Hint:"))
        continue;
      ++named;
      // Wrapping the names after the dot in ", " makes the function match only as a whole entry of
      // that comma-separated list, never as part of a longer name.
      const std::string labels = ", " + std::string(text.substr(text.find('.') + 1)) + ", ";
      EXPECT_NE(labels.find(", " + it->second.function + ", "), std::string::npos);
    }
  }
  EXPECT_EQ(banners, 1);
  EXPECT_GT(uses, 100);
  // Forwarded and by-ordinal imports are allowed up to a tenth: with 120 uses, named must be above
  // 108.
  EXPECT_GT(named, uses * 9 / 10);
  EXPECT_GT(strings, 0);
  EXPECT_GT(xrefs, 0);
}

}  // namespace
}  // namespace tarnwick::listing
