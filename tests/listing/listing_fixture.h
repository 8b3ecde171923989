// A small process for listing tests: readable memory, modules and labels set up by a test,
// and the listing's lines read back in a short form (instruction lines as "AAAAAAAA: TEXT",
// without the byte column).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "listing/listing_builder.h"
#include "pe/label_table.h"
#include "process/module_registry.h"
#include "support/fake_platform.h"
#include "support/list_lines.h"

namespace tarnwick::listing::testing {

struct FakeProcess {
  process::FakeMemory memory;
  process::ModuleRegistry modules;
  pe::LabelTable labels;

  // A module and its labels (address, text), added in the order given.
  void AddModule(std::string name, uint32_t base, uint32_t size,
                 std::vector<std::pair<uint32_t, std::string>> labels_at = {}) {
    modules.Add({name, base, size, "C:\\WIN\\" + name});
    pe::LabelSet set;
    for (const auto& [address, text] : labels_at) pe::AddLabel(set, address, text);
    labels.AddSet(name, std::move(set));
  }
  void Write(uint32_t address, std::vector<uint8_t> bytes) {
    memory.AddRegion(address, std::move(bytes));
  }
  // A 32-bit little-endian value followed by `pad` zero bytes.
  void WritePointer(uint32_t address, uint32_t value, size_t pad = 0) {
    std::vector<uint8_t> b{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                           static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    b.resize(4 + pad);
    Write(address, std::move(b));
  }
  ListingSources Sources() const { return {memory, modules, labels}; }
};

// Instruction lines as "AAAAAAAA: " and the instruction text after the byte column; every
// other line as it is.
inline std::string ShortLine(std::string_view line) {
  constexpr size_t kText = 8 + 5 + 50;
  if (line.size() > kText && line[8] == ':' && line.substr(9, 4) == "    ") {
    return std::string(line.substr(0, 9)) + " " + std::string(line.substr(kText));
  }
  return std::string(line);
}

inline std::vector<std::string> Lines(const ListSink& list, bool short_form = true) {
  std::vector<std::string> out;
  for (int i = 0; i < list.ListCount(); ++i) {
    out.push_back(short_form ? ShortLine(list.ItemText(i)) : std::string(list.ItemText(i)));
  }
  return out;
}

// Lists [from, to) of `process` into a fresh list model; fails the test when LetTry fails.
inline std::vector<std::string> List(const FakeProcess& process, uint32_t from, uint32_t to,
                                     ListingOptions options = {}) {
  tarnwick::testing::ListLines list;
  std::vector<uint8_t> bytes(to - from);
  if (!process.memory.ReadMemory(from, bytes)) return {"<unreadable>"};
  if (!BuildListing(list, process.Sources(), bytes, from, to, options)) return {"<refused>"};
  return Lines(list);
}

}  // namespace tarnwick::listing::testing
