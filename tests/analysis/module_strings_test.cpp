// The strings of notepad.exe against GNU strings on the same section bytes, and with the
// references to them.
#include "analysis/module_strings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "analysis/reference_scan.h"
#include "base/hex_text.h"
#include "listing/listing_builder.h"
#include "support/notepad_module.h"
#include "support/objdump_symbols.h"

namespace tarnwick::analysis {
namespace {

using tarnwick::testing::Le32;
using tarnwick::testing::Notepad;
using tarnwick::testing::RunTool;

// GNU strings over the bytes of each section of notepad.exe as its file holds them.
TEST_F(Notepad, StringsEqualGnuStringsOnTheSameSections) {
  if (RunTool("strings --version 2>/dev/null").empty()) GTEST_SKIP() << "no strings";
  // One temporary file, rewritten for each section.
  const std::string bin = ::testing::TempDir() + "tarnwick_section.bin";
  int compared = 0;
  for (const analysis::ModuleSection& s : notepad_.sections) {
    {
      // The inner block closes the stream, so the file is complete before strings reads it.
      const std::vector<uint8_t> bytes = Read(s.start, s.size);
      std::ofstream(bin, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    for (uint32_t min : {4u, 9u}) {
      SCOPED_TRACE(s.name + " min " + std::to_string(min));
      std::multiset<std::string> expected;
      // GNU strings' -e s looks for single-byte 7-bit strings and -e l for 16-bit little-endian
      // ones; the same letters tag the strings found below.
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
      // A copy limited to this one section, so only its bytes are walked, as strings saw them.
      analysis::ModuleSpan one = notepad_;
      one.sections = {s};
      analysis::ForEachModuleString(
          session_->target, one, min, [&](const analysis::ModuleString& m) {
            EXPECT_EQ(m.length, m.text.size());
            found.insert(base::Hex8Text(m.address) + " " +
                         (m.encoding == analysis::StringEncoding::kAscii ? "s" : "l") + " " +
                         m.text);
            return true;
          });
      // Multisets, so a string found twice at the same address must be found twice on both sides.
      EXPECT_EQ(found, expected);
      compared += static_cast<int>(found.size());
    }
  }
  EXPECT_GT(compared, 100);
}

TEST_F(Notepad, StringsWithTheirReferences) {
  const analysis::ReferenceIndex index(session_->target, notepad_);
  int with_refs = 0;
  const listing::ListingSources sources = listing::SourcesOf(*session_);
  analysis::ForEachModuleString(
      session_->target, notepad_, 4, [&](const analysis::ModuleString& m) {
        // Strings with no recorded references are skipped.
        const std::vector<uint32_t> refs = index.SourcesOf(m.address);
        if (refs.empty()) return true;
        // The scan for the string's address finds the same instructions.
        if (++with_refs <= 5) {
          std::set<uint32_t> scanned;
          for (const analysis::Reference& r :
               analysis::FindReferences(sources.memory, sources.modules, sources.labels, notepad_,
                                        m.address)
                   .references) {
            if (r.via == 0) scanned.insert(r.source);
          }
          EXPECT_EQ(std::set<uint32_t>(refs.begin(), refs.end()), scanned) << m.text;
        }
        return true;
      });
  EXPECT_GT(with_refs, 20);
}

}  // namespace
}  // namespace tarnwick::analysis
