// The analysed listing of real modules: a switch table after its jump is DWORD lines with the
// case addresses and each case a "Jumps From" line naming the jump; the sections without code
// are data (an import slot a DWORD line with the imported name); and no line starts inside an
// address a base relocation marks, unless it is an instruction that uses it as an operand.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "analysis/module_image.h"
#include "base/hex_text.h"
#include "listing/listing_builder.h"
#include "pe/label_table.h"
#include "pe/pe_file.h"
#include "process/module_registry.h"

namespace tarnwick::listing {
namespace {

struct Lines final : LineSink {
  std::vector<std::string> lines;
  ListError AddItem(std::string_view text) override {
    lines.emplace_back(text);
    return ListError::kNone;
  }
};

// A module file laid out at its preferred base, as the only module of a process.
struct OneModule {
  analysis::ModuleImage image;
  std::unique_ptr<analysis::ImageMemory> memory;
  process::ModuleRegistry modules;
  pe::LabelTable labels;
  bool Load(const std::string& path, const std::string& name) {
    auto file = pe::ReadWholeFile(path);
    if (!file || !image.LayOut(*file)) return false;
    memory = std::make_unique<analysis::ImageMemory>(image.bytes(), image.base());
    modules.Add({name, image.base(), image.size(), path});
    return true;
  }
  std::vector<std::string> List(uint32_t from, uint32_t to, bool analysed = true) {
    Lines sink;
    ListingOptions options;
    options.analysed = analysed;
    const ListingSources sources{*memory, modules, labels};
    const std::vector<uint8_t> bytes(image.bytes().begin() + (from - image.base()),
                                     image.bytes().begin() + (to - image.base()));
    EXPECT_TRUE(BuildListing(sink, sources, bytes, from, to, options));
    return sink.lines;
  }
};

// The line of `address` (its address field), or empty.
std::string LineAt(const std::vector<std::string>& lines, const std::string& address) {
  for (const std::string& l : lines) {
    if (l.starts_with(address + ":")) return l;
  }
  return {};
}

TEST(AnalysedListing, WatcherSwitchTableIsData) {
  OneModule m;
  if (!m.Load(std::string(TARNWICK_TESTDATA_DIR) + "/msvc/watcher.node", "watcher.node"))
    GTEST_SKIP() << "testdata/msvc/watcher.node missing (tools/fetch-testdata.sh)";
  const std::vector<std::string> lines = m.List(0x10001600, 0x10001840);
  EXPECT_TRUE(LineAt(lines, "10001828").ends_with("DWORD 100016AC")) << LineAt(lines, "10001828");
  EXPECT_TRUE(LineAt(lines, "1000182C").ends_with("DWORD 100016C0")) << LineAt(lines, "1000182C");
  EXPECT_NE(LineAt(lines, "10001830").find("BYTE"), std::string::npos) << LineAt(lines, "10001830");
  bool case_xref = false;
  for (const std::string& l : lines) case_xref |= l == "[100016AC] Jumps From:100016A5";
  EXPECT_TRUE(case_xref);
  // The sweep decodes the table as instructions.
  const std::vector<std::string> linear = m.List(0x10001600, 0x10001840, false);
  EXPECT_EQ(LineAt(linear, "10001828").find("DWORD"), std::string::npos);
}

TEST(AnalysedListing, NotepadDataSectionsAreData) {
  OneModule m;
  if (!m.Load(std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386/notepad.exe", "notepad.exe"))
    GTEST_SKIP() << "notepad.exe missing (tools/fetch-testdata.sh)";
  const std::vector<std::string> lines = m.List(m.image.base(), m.image.base() + m.image.size());
  // Every import slot is a DWORD line naming its function.
  ASSERT_FALSE(m.image.imports().empty());
  for (const analysis::ImportSlot& slot : m.image.imports()) {
    std::string address;
    base::AppendHex8(address, m.image.base() + slot.rva);
    const std::string line = LineAt(lines, address);
    EXPECT_NE(line.find("DWORD"), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with("." + slot.function)) << line;
  }
  // No section without code is decoded.
  for (const analysis::ImageSection& s : m.image.sections()) {
    if (s.code) continue;
    for (const std::string& l : lines) {
      if (l.size() < 64 || l[8] != ':') continue;
      const uint32_t at = static_cast<uint32_t>(std::stoul(l.substr(0, 8), nullptr, 16));
      if (at - m.image.base() - s.rva >= s.size) continue;
      const std::string text = l.substr(63);
      EXPECT_TRUE(text.starts_with("BYTE") || text.starts_with("DWORD")) << l;
    }
  }
  // A switch whose table names a case more than once is one source of it.
  int jumps_from = 0;
  for (const std::string& l : lines) {
    const size_t mark = l.find("Jumps From:");
    if (mark == std::string::npos) continue;
    ++jumps_from;
    std::vector<std::string> sources;
    for (size_t at = mark + 11; at <= l.size();) {
      const size_t comma = std::min(l.find(',', at), l.size());
      sources.push_back(l.substr(at, comma - at));
      at = comma + 1;
    }
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(std::adjacent_find(sources.begin(), sources.end()), sources.end()) << l;
  }
  EXPECT_GT(jumps_from, 0);
}

TEST(AnalysedListing, RelocationsFallOnOperandsOrData) {
  const std::vector<std::string> files = {"/msvc/watcher.node",      "/llvm/rollup.node",
                                          "/npm/crc32.node",         "/wine-i386/notepad.exe",
                                          "/wine-i386/kernel32.dll", "/wine-i386/user32.dll",
                                          "/wine-i386/comctl32.dll"};
  int checked = 0;
  for (const std::string& f : files) {
    OneModule m;
    const std::string name = f.substr(f.rfind('/') + 1);
    if (!m.Load(std::string(TARNWICK_TESTDATA_DIR) + f, name)) continue;
    for (const analysis::ImageSection& s : m.image.sections()) {
      if (!s.code) continue;
      const uint32_t from = m.image.base() + s.rva;
      const std::vector<std::string> lines = m.List(from, from + s.size);
      // Line starts and whether each is data.
      std::vector<std::pair<uint32_t, bool>> starts;
      for (const std::string& l : lines) {
        if (l.size() < 64 || l[8] != ':') continue;
        const std::string text = l.substr(63);
        starts.emplace_back(static_cast<uint32_t>(std::stoul(l.substr(0, 8), nullptr, 16)),
                            text.starts_with("BYTE") || text.starts_with("DWORD"));
      }
      for (const uint32_t r : m.image.relocations()) {
        const uint32_t at = m.image.base() + r;
        if (at - from >= s.size) continue;
        auto it = std::upper_bound(starts.begin(), starts.end(), std::pair{at, true});
        ASSERT_NE(it, starts.begin());
        --it;
        const uint32_t end = std::next(it) == starts.end() ? from + s.size : std::next(it)->first;
        const bool operand = it->first < at && at + 4 <= end;
        EXPECT_TRUE(it->second || operand) << name << " relocation at " << std::hex << at;
        ++checked;
      }
    }
  }
  if (checked == 0) GTEST_SKIP() << "no test data (tools/fetch-testdata.sh)";
}

}  // namespace
}  // namespace tarnwick::listing
