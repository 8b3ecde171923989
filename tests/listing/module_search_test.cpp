// The module-wide searches against notepad.exe and its DLLs loaded as images
// (testdata/wine-i386): address expressions against objdump -p, references against a scan of
// the code's bytes and against the listing's cross-reference lines, byte patterns against a
// plain scan, strings against GNU strings on the same section bytes, and text found in the
// listing. Plus the chunked walks over a fake module larger than one chunk.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "analysis/byte_search.h"
#include "analysis/cross_references.h"
#include "analysis/module_strings.h"
#include "analysis/reference_scan.h"
#include "base/hex_text.h"
#include "listing/address_expression.h"
#include "listing/line_text.h"
#include "listing/listing_places.h"
#include "listing/listing_search.h"
#include "listing/navigation.h"
#include "pe/image_parser.h"
#include "process/error_log.h"
#include "process/image/image_platform.h"
#include "process/target_session.h"
#include "support/fake_platform.h"
#include "support/list_lines.h"
#include "support/loaded_program.h"

namespace tarnwick::listing {
namespace {

// objdump reads kernel32.dll from this directory, so the export comparisons hold only when that
// file is the image the session loaded as KERNEL32.
const std::string kDir = std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386";

// notepad.exe loaded with its DLLs, its modules selected.
class Notepad : public ::testing::Test {
 protected:
  // When LoadedProgram reports no pid, the program could not be started and every test skips with
  // the loader's message instead of failing. OpenModule then selects the notepad span whose base
  // and sections all the tests below use.
  void SetUp() override {
    loaded_ = std::make_unique<tarnwick::testing::LoadedProgram>();
    if (!loaded_->pid) GTEST_SKIP() << loaded_->error;
    session_ = &loaded_->session;
    std::string why;
    std::optional<analysis::ModuleSpan> m =
        analysis::OpenModule(session_->modules, session_->target, "notepad", why);
    ASSERT_TRUE(m) << why;
    notepad_ = *m;
  }

  // The bytes of [start, start + size).
  std::vector<uint8_t> Read(uint32_t start, uint32_t size) const {
    // The buffer is zero-filled and sized before the read. A failed read is only a non-fatal
    // expectation, so the caller still gets exactly size bytes back.
    std::vector<uint8_t> b(size);
    EXPECT_TRUE(session_->target.ReadMemory(start, b));
    return b;
  }

  std::unique_ptr<tarnwick::testing::LoadedProgram> loaded_;
  process::TargetSession* session_ = nullptr;
  analysis::ModuleSpan notepad_;
};

// Runs a shell command and returns all it wrote to standard output. If the pipe cannot be opened
// it returns an empty string, which the tests take to mean the tool is absent.
std::string RunTool(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Assembles a little-endian DWORD from four bytes, e.g. CC D4 40 00 gives 0x0040D4CC.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

TEST_F(Notepad, ExportsByNameAndOrdinalAsObjdumpReadsThem) {
  const std::string dump = RunTool("objdump -p '" + kDir + "/kernel32.dll' 2>/dev/null");
  // The export table's header appears only when objdump ran and parsed the file, so its absence
  // means no usable objdump.
  if (dump.find("Export Address Table --") == std::string::npos) GTEST_SKIP() << "no objdump";
  // "[   i] +base[ ord] rva Export RVA" and "[   i] name" (i is ordinal - base).
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> by_index;  // i -> (ordinal, rva)
  std::map<std::string, uint32_t> names;                       // name -> i
  std::istringstream in(dump);
  std::string line;
  // Address-table and name-table lines both start with "[i]". This flag, set once the name table's
  // header is seen, tells which sscanf pattern applies to the lines after it.
  bool in_names = false;
  while (std::getline(in, line)) {
    if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) in_names = true;
    unsigned i = 0, ord = 0, rva = 0;
    char kind[32] = {};
    char name[512] = {};
    // The sscanf needs all four fields and the word Export, so forwarder entries and unrelated
    // lines never enter by_index.
    if (!in_names &&
        std::sscanf(line.c_str(), " [%u] +base[%u] %x %31s", &i, &ord, &rva, kind) == 4 &&
        std::string(kind) == "Export") {
      by_index[i] = {ord, rva};
    } else if (in_names && std::sscanf(line.c_str(), " [%u] %511s", &i, name) == 2) {
      names[name] = i;
    }
  }
  // More than 500 entries in each map guards against a parse that silently matched no lines, which
  // would make the loops below check nothing.
  ASSERT_GT(by_index.size(), 500u);
  ASSERT_GT(names.size(), 500u);
  const process::ModuleRecord* k32 = analysis::FindModuleByName(session_->modules, "KERNEL32");
  ASSERT_NE(k32, nullptr);
  AddressEvaluator eval(session_->modules, session_->target);
  std::string error;
  int checked = 0;
  // Each ordinal resolves to the module base plus its RVA. The expression uses the ordinal
  // e.first, not the index i.
  for (const auto& [i, e] : by_index) {
    const std::string expr = "kernel32!#" + std::to_string(e.first);
    EXPECT_EQ(eval.Evaluate(expr, error), k32->base + e.second) << expr << ": " << error;
  }
  // A name whose index has no by_index entry points at a forwarder and is skipped. The full file
  // name "kernel32.dll" is used here, the short name above.
  for (const auto& [name, i] : names) {
    auto it = by_index.find(i);
    if (it == by_index.end()) continue;  // forwarded
    EXPECT_EQ(eval.Evaluate("kernel32.dll!" + name, error), k32->base + it->second.second)
        << name << ": " << error;
    ++checked;
  }
  // checked counts only the names that resolved to an exported RVA, so a name table of forwarders
  // alone would fail here.
  EXPECT_GT(checked, 500);
  // One fixed RVA pins the short, case-different module name to a known export, independent of the
  // objdump parse.
  EXPECT_EQ(eval.Evaluate("kernel32!CreateFileW", error), k32->base + 0xAE9C) << error;
}

// module!name takes an export first, else a symbol of the module's files by its readable or
// its decorated name (notepad.exe's symbol table: ShowLastError at RVA 1A50).
TEST_F(Notepad, ExpressionsNameSymbolsAfterExports) {
  // Before SetSymbols the evaluator knows exports only, so a name found only in the symbol table
  // fails with the export error.
  AddressEvaluator eval(session_->modules, session_->target);
  std::string error;
  EXPECT_EQ(eval.Evaluate("notepad!ShowLastError", error), std::nullopt);
  EXPECT_EQ(error, "no export 'ShowLastError' in notepad.exe");
  // With symbols attached, a name that is not an export falls back to the module's symbols.
  eval.SetSymbols(&session_->symbols);
  const uint32_t base = notepad_.base;
  const uint32_t k32 = analysis::FindModuleByName(session_->modules, "kernel32.dll")->base;
  // "_ShowLastError+10" is the decorated name plus hex 10: 0x1A50 + 0x10 = 0x1A60. Module names
  // match regardless of case and with or without extension, and kernel32's export still resolves
  // ahead of any symbol.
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
  // error keeps the message of the last failing case. A name that is neither export nor symbol is
  // still reported as a missing export.
  EXPECT_EQ(error, "no export 'NoSuchFunction' in notepad.exe");
}

TEST_F(Notepad, ExpressionsAndTheirErrors) {
  AddressEvaluator eval(session_->modules, session_->target);
  const uint32_t base = notepad_.base;
  const uint32_t k32 = analysis::FindModuleByName(session_->modules, "kernel32.dll")->base;
  // Bracket expressions dereference a DWORD of target memory, so the expected value is read here
  // from the same slot.
  const uint32_t slot = Le32(Read(base + 0xD4CC, 4).data());
  struct Case {
    std::string text;
    std::optional<uint32_t> value;
    std::string error;  // a part of the message
  };
  // Numbers are hex with or without 0x or a trailing h. For example " 40 + 10 - 8 " is 0x40 + 0x10
  // - 0x8 = 0x48. A module name alone gives its base. The nested case reduces to [a] because
  // [a]-[a] is 0. Error texts are matched as substrings of the message.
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
    // Only failing cases check the message; on success the error text is left unchecked.
    if (!c.value) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

// The instructions of the code sections, decoded from one read of each section.
struct Instruction {
  uint32_t address;
  std::vector<uint8_t> bytes;
};
// A linear sweep of each code section, reading it once: every instruction starts at the byte after
// the previous one, as DisAsm's length gives it. BaseAddress makes the decoder work at real
// addresses, and the text it writes is discarded.
std::vector<Instruction> Decode(
    const analysis::ModuleSpan& m,
    const std::function<std::vector<uint8_t>(uint32_t, uint32_t)>& read) {
  std::vector<Instruction> out;
  disasm::DisAsm d;
  std::string text;
  for (const analysis::ModuleSection& s : m.sections) {
    if (!s.code) continue;
    const std::vector<uint8_t> b = read(s.start, s.size);
    d.BaseAddress(static_cast<int32_t>(s.start));
    for (size_t pos = 0; pos < b.size();) {
      uint8_t len = 1, err = 0;
      d.DisAssemble(b, static_cast<int32_t>(pos), len, 0, 0, err, text);
      out.push_back({s.start + static_cast<uint32_t>(pos),
                     std::vector<uint8_t>(b.begin() + pos, b.begin() + pos + len)});
      pos += len;
    }
  }
  return out;
}

// Instructions whose bytes name `x`: as 4 bytes anywhere in them, or as the target of a
// relative CALL, JMP or conditional jump at their start.
std::set<uint32_t> BruteForceReferences(const std::vector<Instruction>& code, uint32_t x) {
  std::set<uint32_t> out;
  for (const Instruction& i : code) {
    const std::vector<uint8_t>& b = i.bytes;
    const uint32_t end = i.address + static_cast<uint32_t>(b.size());
    for (size_t p = 0; p + 4 <= b.size(); ++p) {
      if (Le32(&b[p]) == x) out.insert(i.address);
    }
    // E8 is a relative CALL and E9 a relative JMP, each with a rel32 after the opcode. The
    // unsigned wrap in the addition handles backward displacements.
    if (b.size() == 5 && (b[0] == 0xE8 || b[0] == 0xE9) && end + Le32(&b[1]) == x) {
      out.insert(i.address);
    }
    // 0F 80 through 0F 8F are the conditional jumps with a rel32 at offset 2.
    if (b.size() == 6 && b[0] == 0x0F && (b[1] & 0xF0) == 0x80 && end + Le32(&b[2]) == x) {
      out.insert(i.address);
    }
    // EB and 70 through 7F are short jumps. The rel8 is sign-extended through int8_t before
    // widening, so 0xFE goes back 2 bytes.
    if (b.size() == 2 && (b[0] == 0xEB || (b[0] & 0xF0) == 0x70) &&
        end + static_cast<uint32_t>(static_cast<int8_t>(b[1])) == x) {
      out.insert(i.address);
    }
  }
  return out;
}

TEST_F(Notepad, ReferencesToAnImportSlotAndAFunctionEqualAByteScan) {
  const std::vector<Instruction> code =
      Decode(notepad_, [&](uint32_t s, uint32_t n) { return Read(s, n); });
  const pe::ImageInfo image = pe::ParseImage(session_->target, notepad_.base);
  ASSERT_FALSE(image.imports.empty());
  // The busiest import slot, and the most called function of notepad's own code.
  std::map<uint32_t, int> slot_uses;
  std::map<uint32_t, int> callees;
  for (const pe::ImportModule& m : image.imports) {
    for (const pe::ImportFunction& f : m.functions) slot_uses[notepad_.base + f.iat_rva] = 0;
  }
  for (const Instruction& i : code) {
    if (i.bytes.size() == 5 && i.bytes[0] == 0xE8) {
      // A 5-byte E8 call's target is its end (address + 5) plus the rel32.
      ++callees[i.address + 5 + Le32(&i.bytes[1])];
    }
    // FF 15 is CALL DWORD PTR [abs32]; the absolute operand is the slot being called through.
    if (i.bytes.size() == 6 && i.bytes[0] == 0xFF && i.bytes[1] == 0x15) {
      if (auto it = slot_uses.find(Le32(&i.bytes[2])); it != slot_uses.end()) ++it->second;
    }
  }
  // max_element keeps the first of equal maxima, so ties go to the lowest address in map order.
  // slot_uses is non-empty by the assertion above.
  auto busiest = [](const std::map<uint32_t, int>& m) {
    return std::max_element(m.begin(), m.end(),
                            [](auto& a, auto& b) { return a.second < b.second; })
        ->first;
  };
  const ListingSources sources = SourcesOf(*session_);
  for (uint32_t target : {busiest(slot_uses), busiest(callees)}) {
    SCOPED_TRACE(base::HexText(target));
    const analysis::ReferenceScan scan =
        analysis::FindReferences(sources.memory, sources.modules, sources.labels, notepad_, target);
    EXPECT_FALSE(scan.truncated);
    // The scan's instruction count equals the sweep's, which shows FindReferences decodes the same
    // boundaries as Decode.
    EXPECT_EQ(scan.instructions, code.size());
    std::set<uint32_t> direct;
    for (const analysis::Reference& r : scan.references) {
      // via == 0 keeps the direct references, the only kind the byte oracle can see.
      if (r.via == 0) direct.insert(r.source);
    }
    // More than two direct sources confirms the chosen target is really busy, so the equality
    // below compares more than a trivial set.
    EXPECT_GT(direct.size(), 2u);
    EXPECT_EQ(direct, BruteForceReferences(code, target));
  }
  // An import slot: a CALL through it is a call, a MOV from it a read.
  const analysis::ReferenceScan slot = analysis::FindReferences(
      sources.memory, sources.modules, sources.labels, notepad_, notepad_.base + 0xD4CC);
  std::set<std::string_view> kinds;
  for (const analysis::Reference& r : slot.references)
    kinds.insert(analysis::ReferenceKindText(r.kind));
  EXPECT_TRUE(kinds.count("read") || kinds.count("call"));
}

TEST_F(Notepad, EveryCrossReferenceLineSourceIsAReference) {
  tarnwick::testing::ListLines list;
  ListingHooks hooks;
  const ListingSources sources = SourcesOf(*session_);
  const analysis::ModuleSection& text = notepad_.sections.front();
  ASSERT_TRUE(text.code);
  // The sweep's cross-references: the analysed listing adds the switch jumps as sources of
  // their cases, which the reference scan does not look for.
  ListingOptions linear;
  // analysed = false lists a plain sweep, so the cross-reference lines hold only the sources a
  // reference scan can find.
  linear.analysed = false;
  ASSERT_EQ(ListRange(list, sources, hooks, text.start, text.start + text.size, linear),
            ListingResult::kListed);
  std::map<uint32_t, std::set<uint32_t>> listed;
  for (int i = 0; i < list.ListCount(); ++i) {
    const std::string line(list.ItemText(i));
    const size_t mark = line.find(analysis::kJumpsFrom);
    // Cross-reference lines look like "[401008] Jumps From:401001,401003". Lines without the
    // marker, or not opening with '[', are other text.
    if (line[0] != '[' || mark == std::string::npos) continue;
    const uint32_t target = *base::ParseHex32(line.substr(1, line.find(']') - 1));
    // The sources after the marker are comma-separated hex addresses, each parsed into the
    // target's set.
    std::istringstream sources_text(line.substr(mark + analysis::kJumpsFrom.size()));
    std::string source;
    while (std::getline(sources_text, source, ',')) {
      listed[target].insert(*base::ParseHex32(source));
    }
  }
  // More than 100 targets ensures the parse matched the listing's format.
  ASSERT_GT(listed.size(), 100u);
  // Every fifth target, to keep the scans few.
  int n = 0;
  for (const auto& [target, from] : listed) {
    // n counts in map order, so targets 0, 5, 10 and so on are scanned.
    if (n++ % 5 != 0) continue;
    std::set<uint32_t> found;
    for (const analysis::Reference& r :
         analysis::FindReferences(sources.memory, sources.modules, sources.labels, notepad_, target)
             .references) {
      // Calls and jumps are accepted, and a read only when via is set. Other kinds never satisfy a
      // listed source.
      if (r.kind == analysis::ReferenceKind::kCall || r.kind == analysis::ReferenceKind::kJump ||
          (r.kind == analysis::ReferenceKind::kRead && r.via != 0)) {
        found.insert(r.source);
      }
    }
    // std::includes needs both ranges sorted, which the sets give. The scan may find more sources
    // than the listing shows, never fewer.
    EXPECT_TRUE(std::includes(found.begin(), found.end(), from.begin(), from.end()))
        << base::HexText(target);
  }
}

TEST_F(Notepad, BytePatternsEqualAPlainScan) {
  // The whole image is read once; the oracle scans this copy.
  const std::vector<uint8_t> image = Read(notepad_.base, notepad_.size);
  for (const char* text :
       {"C7 44 24 ?? ?? ?? 40 00", "89 34 24", "8B 1D ?? ?? 40 00", "8B ?? 24 ??"}) {
    SCOPED_TRACE(text);
    std::string error;
    const std::optional<analysis::BytePattern> p = analysis::ParseBytePattern(text, error);
    ASSERT_TRUE(p) << error;
    std::vector<uint32_t> expected;
    // Every start offset is tried, advancing by one, so overlapping matches each count, e.g. "00"
    // in 00 00 hits twice. A wildcard position (any[k]) matches any byte.
    for (size_t s = 0; s + p->bytes.size() <= image.size(); ++s) {
      bool match = true;
      for (size_t k = 0; k < p->bytes.size() && match; ++k) {
        match = p->any[k] || image[s + k] == p->bytes[k];
      }
      if (match) expected.push_back(notepad_.base + static_cast<uint32_t>(s));
    }
    // The hits must come in the same ascending order as the scan builds them.
    const analysis::ByteSearch found = analysis::SearchBytes(session_->target, notepad_, *p);
    EXPECT_FALSE(found.truncated);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(found.hits, expected);
  }
  std::string error;
  // A limit of 10 with a pattern as common as a zero byte must stop at exactly 10 hits and report
  // truncation.
  const analysis::ByteSearch few = analysis::SearchBytes(
      session_->target, notepad_, *analysis::ParseBytePattern("00", error), 10);
  EXPECT_TRUE(few.truncated);
  EXPECT_EQ(few.hits.size(), 10u);
}

TEST(BytePattern, BadPatternsSayWhy) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"8B 2", "odd number of hex digits (3)"},
      {"8B2 4", "lone digit"},
      {"8B ZZ", "holds 'Z', which is no hex digit"},
      {"8B ?", "ends in a lone '?'"},
      {"8? 24", "mixes a digit and '?'"},
      {"?? ??", "wildcards only"},
      {"  ", "the byte pattern is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(analysis::ParseBytePattern(c.text, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  std::string error;
  const std::optional<analysis::BytePattern> p = analysis::ParseBytePattern("8b??24,0A", error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(p->bytes, (std::vector<uint8_t>{0x8B, 0, 0x24, 0x0A}));
  EXPECT_EQ(p->any, (std::vector<bool>{false, true, false, false}));
}

// GNU strings over the bytes of each section of notepad.exe as its file holds them.
TEST_F(Notepad, StringsEqualGnuStringsOnTheSameSections) {
  // An empty version output means strings is not on the path, so the test skips.
  if (RunTool("strings --version 2>/dev/null").empty()) GTEST_SKIP() << "no strings";
  // One temporary file is rewritten for each section.
  const std::string bin = ::testing::TempDir() + "tarnwick_section.bin";
  int compared = 0;
  for (const analysis::ModuleSection& s : notepad_.sections) {
    {
      const std::vector<uint8_t> bytes = Read(s.start, s.size);
      std::ofstream(bin, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    // Two minimum lengths check that the cut-off agrees at the default and at a larger value.
    for (uint32_t min : {4u, 9u}) {
      SCOPED_TRACE(s.name + " min " + std::to_string(min));
      std::multiset<std::string> expected;
      // -e s takes single 7-bit-byte strings and -e l 16-bit little-endian ones. -a scans the
      // whole file, and -t x prints hex offsets.
      for (const char* encoding : {"s", "l"}) {
        std::istringstream out(RunTool("strings -a -t x -n " + std::to_string(min) + " -e " +
                                       encoding + " '" + bin + "'"));
        std::string line;
        while (std::getline(out, line)) {
          // "   offset text"; the text may hold tabs but no line feeds.
          const size_t start = line.find_first_not_of(' ');
          const size_t space = line.find(' ', start);
          const uint32_t offset = *base::ParseHex32(line.substr(start, space - start));
          expected.insert(base::Hex8Text(s.start + offset) + " " + encoding + " " +
                          line.substr(space + 1));
        }
      }
      std::multiset<std::string> found;
      // Restricting the span to this one section makes the walk cover the same bytes as the file.
      analysis::ModuleSpan one = notepad_;
      one.sections = {s};
      analysis::ForEachModuleString(
          session_->target, one, min, [&](const analysis::ModuleString& m) {
            // length must count exactly the characters held in text.
            EXPECT_EQ(m.length, m.text.size());
            found.insert(base::Hex8Text(m.address) + " " +
                         (m.encoding == analysis::StringEncoding::kAscii ? "s" : "l") + " " +
                         m.text);
            // Returning true lets the walk go on to the next string.
            return true;
          });
      EXPECT_EQ(found, expected);
      compared += static_cast<int>(found.size());
    }
  }
  EXPECT_GT(compared, 100);
}

TEST_F(Notepad, StringsWithTheirReferences) {
  // The index is built once over the module; SourcesOf gives the instructions that refer to an
  // address.
  const analysis::ReferenceIndex index(session_->target, notepad_);
  int with_refs = 0;
  const ListingSources sources = SourcesOf(*session_);
  analysis::ForEachModuleString(
      session_->target, notepad_, 4, [&](const analysis::ModuleString& m) {
        const std::vector<uint32_t> refs = index.SourcesOf(m.address);
        if (refs.empty()) return true;
        // The scan for the string's address finds the same instructions.
        if (++with_refs <= 5) {
          std::set<uint32_t> scanned;
          for (const analysis::Reference& r :
               analysis::FindReferences(sources.memory, sources.modules, sources.labels, notepad_,
                                        m.address)
                   .references) {
            // Only direct references are compared, matching what the index returns.
            if (r.via == 0) scanned.insert(r.source);
          }
          EXPECT_EQ(std::set<uint32_t>(refs.begin(), refs.end()), scanned) << m.text;
        }
        return true;
      });
  EXPECT_GT(with_refs, 20);
}

TEST_F(Notepad, TextFoundInTheListing) {
  const analysis::ModuleSection& code = notepad_.sections.front();
  const ListingSources sources = SourcesOf(*session_);
  tarnwick::testing::ListLines list;
  ListingHooks hooks;
  // The listing uses default options, so it is analysed, unlike the cross-reference test's sweep.
  ASSERT_EQ(ListRange(list, sources, hooks, code.start, code.start + code.size),
            ListingResult::kListed);
  struct Case {
    TextQuery query;
    std::function<bool(std::string_view)> expected;
  };
  // Plain patterns match regardless of case, e.g. "call dword ptr" finds CALL DWORD PTR. With the
  // third field set, no line is expected. The regex case is flagged true and still matches "Jumps
  // From:" against a lower-case pattern.
  const Case cases[] = {
      {{"call dword ptr"}, [](std::string_view l) { return l.find("CALL DWORD PTR") != l.npos; }},
      {{"call dword ptr", false, true}, [](std::string_view) { return false; }},
      {{"^\\[[0-9A-F]+\\] jumps from:", true},
       [](std::string_view l) { return l.starts_with("[") && l.find("] Jumps From:") != l.npos; }},
      {{"StringData"}, [](std::string_view l) { return l.starts_with(kStringPrefix); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.pattern);
    std::string error;
    std::optional<TextMatcher> m = TextMatcher::Make(c.query, error);
    ASSERT_TRUE(m) << error;
    std::vector<std::pair<uint32_t, std::string>> expected;
    std::vector<std::string> waiting;
    for (int i = 0; i < list.ListCount(); ++i) {
      const std::string_view line = list.ItemText(i);
      // A matching line that is not an instruction waits and is attributed to the address of the
      // next instruction line. Matches after the last instruction never enter expected.
      if (auto ins = ParseInstructionLine(line)) {
        for (std::string& w : waiting) expected.emplace_back(ins->address, std::move(w));
        waiting.clear();
        if (c.expected(line)) expected.emplace_back(ins->address, std::string(line));
      } else if (c.expected(line)) {
        waiting.emplace_back(line);
      }
    }
    std::vector<std::pair<uint32_t, std::string>> found;
    // FindInListing builds its own listing of the range. Its hits must match the oracle's in
    // order, address and text.
    EXPECT_EQ(FindInListing(sources, code.start, code.start + code.size, *m,
                            [&](const TextHit& h) {
                              found.emplace_back(h.address, std::string(h.line));
                              return true;
                            }),
              ListingResult::kListed);
    EXPECT_EQ(found, expected);
  }
  std::string error;
  // An unbalanced parenthesis fails to compile as a regex, and an empty pattern is refused.
  EXPECT_FALSE(TextMatcher::Make({"(call", true}, error));
  EXPECT_NE(error.find("the regular expression '(call' does not compile"), std::string::npos);
  EXPECT_FALSE(TextMatcher::Make({""}, error));
}

// The listing's string lines show UTF-16 strings whole, not as their first letter.
TEST_F(Notepad, StringLinesShowWholeUtf16Strings) {
  tarnwick::testing::ListLines list;
  ListingHooks hooks;
  const analysis::ModuleSection& code = notepad_.sections.front();
  ASSERT_EQ(ListRange(list, SourcesOf(*session_), hooks, code.start, code.start + code.size),
            ListingResult::kListed);
  int strings = 0;
  int one_letter = 0;
  for (int i = 0; i < list.ListCount(); ++i) {
    const std::string_view line = list.ItemText(i);
    if (!line.starts_with(kStringPrefix)) continue;
    ++strings;
    // A one-letter string line is the prefix plus three characters: quote, letter, quote.
    if (line.size() == kStringPrefix.size() + 3) ++one_letter;  // "X"
  }
  EXPECT_GT(strings, 70);
  EXPECT_LT(one_letter, 5) << "of " << strings;
}

// Go to outside a listing lists the code that holds the address, or its section; references
// from a line go to its branch target, else the first module address its operands name,
// else the line's own address.
TEST_F(Notepad, PlacesOfGoToAndReferences) {
  const analysis::ModuleSection& code = notepad_.sections.front();
  std::string error;
  // An address inside code returns the whole first section as the range to list.
  auto range = RangeHolding(session_->modules, session_->target, code.start + 0x123, error);
  ASSERT_TRUE(range) << error;
  EXPECT_EQ(range->first, code.start);
  EXPECT_EQ(range->second, code.start + code.size);
  const analysis::ModuleSection* data = nullptr;
  for (const analysis::ModuleSection& s : notepad_.sections) {
    if (s.name == ".data") data = &s;
  }
  ASSERT_NE(data, nullptr);
  range = RangeHolding(session_->modules, session_->target, data->start + 4, error);
  ASSERT_TRUE(range) << error;
  EXPECT_EQ(*range, (std::pair{data->start, data->start + data->size}));
  // 0x10000 lies outside every module; the message prints the address in hex without 0x.
  EXPECT_FALSE(RangeHolding(session_->modules, session_->target, 0x10000, error));
  EXPECT_EQ(error, "no loaded module holds 10000");

  tarnwick::testing::ListLines list;
  ListingHooks hooks;
  ASSERT_EQ(ListRange(list, SourcesOf(*session_), hooks, code.start, code.start + code.size),
            ListingResult::kListed);
  // Group 2 is a six-digit hex address starting with 4 inside brackets, i.e. an absolute memory
  // operand within notepad's range.
  const std::regex memory("(MOV|PUSH|CMP) .*\\[(4[0-9A-F]{5})\\]");
  int branches = 0, operands = 0, own = 0;
  for (int i = 0; i < list.ListCount(); ++i) {
    const std::string_view line = list.ItemText(i);
    const std::optional<InstructionLine> ins = ParseInstructionLine(line);
    if (!ins) {
      // Lines that are not instructions refer to no address.
      EXPECT_FALSE(AddressReferredBy(session_->modules, session_->target, line));
      continue;
    }
    const std::optional<uint32_t> to = AddressReferredBy(session_->modules, session_->target, line);
    ASSERT_TRUE(to);
    std::match_results<std::string_view::const_iterator> m;
    // The order mirrors the rule under test: a branch target wins, then a bracketed memory
    // operand, then PUSH EBP, which names nothing and yields its own address. Other instruction
    // lines only need some address.
    if (std::optional<NavigationTarget> t = TargetOf(ins->text)) {
      EXPECT_EQ(*to, t->address) << line;
      ++branches;
    } else if (std::regex_search(ins->text.begin(), ins->text.end(), m, memory)) {
      EXPECT_EQ(*to, *base::ParseHex32(m[2].str())) << line;
      ++operands;
    } else if (ins->text == "PUSH EBP") {
      EXPECT_EQ(*to, ins->address);
      ++own;
    }
  }
  EXPECT_GT(branches, 100);
  EXPECT_GT(operands, 20);
  EXPECT_GT(own, 10);
}

// A fake module of 2.5 chunks of code with an unreadable page: the chunked walk decodes the
// same instructions as one decode of each readable piece, and patterns across a chunk's end
// are found.
TEST(ModuleScan, ChunksJoinWithoutSeams) {
  const uint32_t base = 0x10000000;
  // 2.5 chunks: the walk crosses two chunk seams, and the last chunk is half full.
  const uint32_t size = analysis::kScanChunk * 5 / 2;
  std::vector<uint8_t> bytes(size);
  std::mt19937 rng(7);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  // The hole sits 0x3000 into the second chunk and spans one 0x1000 page, so reads of that chunk
  // stop short.
  const uint32_t hole = analysis::kScanChunk + 0x3000;  // one page unreadable
  const std::vector<uint8_t> pattern = {0xDE, 0xAD, 0xBE, 0xEF, 0x11};
  // Placed at kScanChunk - 2, the five-byte pattern straddles the first seam: two bytes before it,
  // three after.
  std::copy(pattern.begin(), pattern.end(), bytes.begin() + analysis::kScanChunk - 2);
  process::FakeMemory memory;
  // Two regions, [base, base + hole) and [base + hole + 0x1000, base + size), leave exactly the
  // hole page unreadable.
  memory.AddRegion(base, std::vector<uint8_t>(bytes.begin(), bytes.begin() + hole));
  memory.AddRegion(base + hole + 0x1000,
                   std::vector<uint8_t>(bytes.begin() + hole + 0x1000, bytes.end()));
  analysis::ModuleSpan m{"fake.dll", base, size, {{".text", base, size, true}}};

  std::vector<uint32_t> expected;
  disasm::DisAsm d;
  std::string text;
  // The expected list decodes each readable piece on its own, restarting at the page after the
  // hole, as the walk must.
  for (auto [from, to] : {std::pair<uint32_t, uint32_t>{0, hole}, {hole + 0x1000, size}}) {
    std::span<const uint8_t> piece(bytes.data() + from, to - from);
    d.BaseAddress(static_cast<int32_t>(base + from));
    for (size_t pos = 0; pos < piece.size();) {
      uint8_t len = 1, err = 0;
      d.DisAssemble(piece, static_cast<int32_t>(pos), len, 0, 0, err, text);
      expected.push_back(base + from + static_cast<uint32_t>(pos));
      pos += len;
    }
  }
  std::vector<uint32_t> walked;
  analysis::WalkModuleCode(memory, m, [&](const analysis::WalkedInstruction& i) {
    walked.push_back(i.address);
    return true;
  });
  EXPECT_EQ(walked, expected);

  std::string error;
  const analysis::ByteSearch found =
      analysis::SearchBytes(memory, m, *analysis::ParseBytePattern("DE AD ?? EF 11", error));
  EXPECT_EQ(found.hits, std::vector<uint32_t>{base + analysis::kScanChunk - 2});
}

// Strings that run across the seams of the chunks read and up to an unreadable page.
TEST(ModuleScan, StringsAcrossChunkSeamsAndGaps) {
  const uint32_t base = 0x10000000;
  const uint32_t size = analysis::kScanChunk * 7 / 2;
  // 0xFF fill ends every string, so each planted text stands alone.
  std::vector<uint8_t> bytes(size, 0xFF);  // neither a character nor a zero
  // With wide set, each character is followed by a zero byte, giving UTF-16LE.
  auto put = [&](uint32_t at, std::string_view text, bool wide) {
    for (char c : text) {
      bytes[at++] = static_cast<uint8_t>(c);
      if (wide) bytes[at++] = 0;
    }
  };
  const uint32_t hole = analysis::kScanChunk + 0x3000;  // one page unreadable
  // The expected offsets imply kScanChunk is 0x100000: "seam-ascii" starts 4 bytes before the
  // first seam at 0xFFFFC and runs 6 bytes past it.
  put(analysis::kScanChunk - 4, "seam-ascii", false);
  // "tail" ends exactly where the unreadable page begins, at 0x103000, and is still reported
  // whole.
  put(hole - 4, "tail", false);
  // "head" starts at the first readable byte after the hole, 0x104000.
  put(hole + 0x1000, "head", false);
  put(2 * analysis::kScanChunk - 2, "ab",
      false);  // too short, and the next chunk starts with no character
  put(2 * analysis::kScanChunk + 6, "after", false);
  // "wide!" takes 10 bytes from 0x2FFFFB. Its third unit lies at 0x2FFFFF and 0x300000, split by
  // the third seam.
  put(3 * analysis::kScanChunk - 5, "wide!", true);  // a unit split by the seam
  process::FakeMemory memory;
  memory.AddRegion(base, std::vector<uint8_t>(bytes.begin(), bytes.begin() + hole));
  memory.AddRegion(base + hole + 0x1000,
                   std::vector<uint8_t>(bytes.begin() + hole + 0x1000, bytes.end()));
  analysis::ModuleSpan m{"fake.dll", base, size, {{".data", base, size, false}}};

  std::vector<std::string> found;
  analysis::ForEachModuleString(memory, m, 4, [&](const analysis::ModuleString& s) {
    // Addresses are made relative to base so the expected texts are fixed; entries arrive in
    // ascending address order.
    found.push_back(base::Hex8Text(s.address - base) + " " +
                    std::string(analysis::StringEncodingText(s.encoding)) + " " +
                    std::to_string(s.length) + " " + s.text);
    return true;
  });
  EXPECT_EQ(found, (std::vector<std::string>{
                       "000FFFFC ascii 10 seam-ascii",
                       "00102FFC ascii 4 tail",
                       "00104000 ascii 4 head",
                       "00200006 ascii 5 after",
                       "002FFFFB utf-16 5 wide!",
                   }));
}

}  // namespace
}  // namespace tarnwick::listing
