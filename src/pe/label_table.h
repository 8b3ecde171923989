// The label table: per module (names compared without case), the labels of notable
// addresses in it, the entry point and the exported functions, looked up by address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pe/target_memory.h"

namespace tarnwick::pe {

inline constexpr std::string_view kEntryPointLabel = "Entry Point";

// The labels of one module by address. (Keyed by the address itself; that is one to one
// with the "X"+signed-decimal key of AddressKey.)
using LabelSet = std::unordered_map<uint32_t, std::string>;

// Adds `text` at `address`: stored when the address has no label, left when the stored
// text equals `text`, otherwise appended after ", " (names joined without the space read as
// one: "msvcrt._vsnprintf,vsnprintf"). So A, B, A gives "A, B, A".
void AddLabel(LabelSet& set, uint32_t address, std::string_view text);

class LabelTable {
 public:
  // Adds the set under `moduleName` unless a set of that name (without case) is there;
  // returns false when the name was taken and the new set was dropped.
  bool AddSet(std::string_view moduleName, LabelSet set);
  // The label text at `address` in the named module's set, or empty text.
  std::string LabelAt(std::string_view moduleName, uint32_t address) const;
  const LabelSet* FindSet(std::string_view moduleName) const;
  size_t size() const { return sets_.size(); }
  void Clear() { sets_.clear(); }

 private:
  std::unordered_map<std::string, LabelSet> sets_;  // key: the name folded to lower case
};

// Parses the image at `base` and adds its labels ("Entry Point" and the exports) to `table`
// under PathTail of `name`, or of the export directory's module name when `name` is empty.
// Returns the export directory's module name of the parse.
std::string BuildModuleLabels(LabelTable& table, const TargetMemory& target, std::string_view name,
                              uint32_t base);

}  // namespace tarnwick::pe
