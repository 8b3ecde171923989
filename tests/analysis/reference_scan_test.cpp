// The references to an import slot and to a function in notepad.exe against a scan of the bytes
// of every decoded instruction.
#include "analysis/reference_scan.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "base/hex_text.h"
#include "disasm/dis_asm.h"
#include "listing/listing_builder.h"
#include "pe/image_parser.h"
#include "support/notepad_module.h"
#include "support/objdump_symbols.h"

namespace tarnwick::analysis {
namespace {

using tarnwick::testing::Le32;
using tarnwick::testing::Notepad;
using tarnwick::testing::RunTool;

// The instructions of the code sections, decoded from one read of each section.
struct Instruction {
  uint32_t address;
  std::vector<uint8_t> bytes;
};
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
    if (b.size() == 5 && (b[0] == 0xE8 || b[0] == 0xE9) && end + Le32(&b[1]) == x) {
      out.insert(i.address);
    }
    if (b.size() == 6 && b[0] == 0x0F && (b[1] & 0xF0) == 0x80 && end + Le32(&b[2]) == x) {
      out.insert(i.address);
    }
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
      ++callees[i.address + 5 + Le32(&i.bytes[1])];
    }
    if (i.bytes.size() == 6 && i.bytes[0] == 0xFF && i.bytes[1] == 0x15) {
      if (auto it = slot_uses.find(Le32(&i.bytes[2])); it != slot_uses.end()) ++it->second;
    }
  }
  auto busiest = [](const std::map<uint32_t, int>& m) {
    return std::max_element(m.begin(), m.end(),
                            [](auto& a, auto& b) { return a.second < b.second; })
        ->first;
  };
  const listing::ListingSources sources = listing::SourcesOf(*session_);
  for (uint32_t target : {busiest(slot_uses), busiest(callees)}) {
    SCOPED_TRACE(base::HexText(target));
    const analysis::ReferenceScan scan =
        analysis::FindReferences(sources.memory, sources.modules, sources.labels, notepad_, target);
    EXPECT_FALSE(scan.truncated);
    EXPECT_EQ(scan.instructions, code.size());
    std::set<uint32_t> direct;
    for (const analysis::Reference& r : scan.references) {
      if (r.via == 0) direct.insert(r.source);
    }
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

}  // namespace
}  // namespace tarnwick::analysis
