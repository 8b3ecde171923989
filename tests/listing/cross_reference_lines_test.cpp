// The listing's cross-reference lines of notepad.exe: every source they name is a reference the
// reference scan finds.
#include <gtest/gtest.h>

#include <set>

#include "analysis/cross_references.h"
#include "analysis/module_scan.h"
#include "analysis/reference_scan.h"
#include "base/hex_text.h"
#include "listing/listing_builder.h"
#include "support/list_lines.h"
#include "support/notepad_module.h"
#include "support/objdump_symbols.h"

namespace tarnwick::listing {
namespace {

using tarnwick::testing::Le32;
using tarnwick::testing::Notepad;
using tarnwick::testing::RunTool;

TEST_F(Notepad, EveryCrossReferenceLineSourceIsAReference) {
  tarnwick::testing::ListLines list;
  ListingHooks hooks;
  const ListingSources sources = SourcesOf(*session_);
  const analysis::ModuleSection& text = notepad_.sections.front();
  ASSERT_TRUE(text.code);
  // The sweep's cross-references: the analysed listing adds the switch jumps as sources of
  // their cases, which the reference scan does not look for.
  ListingOptions linear;
  linear.analysed = false;
  ASSERT_EQ(ListRange(list, sources, hooks, text.start, text.start + text.size, linear),
            ListingResult::kListed);
  std::map<uint32_t, std::set<uint32_t>> listed;
  for (int i = 0; i < list.ListCount(); ++i) {
    const std::string line(list.ItemText(i));
    size_t mark = line.find(analysis::kJumpsFrom);
    if (mark == std::string::npos) mark = line.find(analysis::kCallsFrom);
    if (line[0] != '[' || mark == std::string::npos) continue;
    const uint32_t target = *base::ParseHex32(line.substr(1, line.find(']') - 1));
    // (both headings are as long)
    std::istringstream sources_text(line.substr(mark + analysis::kJumpsFrom.size()));
    std::string source;
    while (std::getline(sources_text, source, ',')) {
      listed[target].insert(*base::ParseHex32(source));
    }
  }
  ASSERT_GT(listed.size(), 100u);
  // Every fifth target, to keep the scans few.
  int n = 0;
  for (const auto& [target, from] : listed) {
    if (n++ % 5 != 0) continue;
    std::set<uint32_t> found;
    for (const analysis::Reference& r :
         analysis::FindReferences(sources.memory, sources.modules, sources.labels, notepad_, target)
             .references) {
      if (r.kind == analysis::ReferenceKind::kCall || r.kind == analysis::ReferenceKind::kJump ||
          (r.kind == analysis::ReferenceKind::kRead && r.via != 0)) {
        found.insert(r.source);
      }
    }
    EXPECT_TRUE(std::includes(found.begin(), found.end(), from.begin(), from.end()))
        << base::HexText(target);
  }
}

}  // namespace
}  // namespace tarnwick::listing
