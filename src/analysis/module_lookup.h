// Which loaded module holds an address, and the label at an address of that module, for the
// listing's hot loop: the answers of FindModuleAt and LabelAt over the registry and the label
// table, taken once per listing so that a line costs a short walk and one keyed lookup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pe/label_table.h"
#include "process/module_registry.h"

namespace tarnwick::analysis {

struct ModuleEntry {
  uint32_t base = 0;
  uint64_t end = 0;                      // base + size, included
  std::string name;                      // the file name, as the module list has it
  std::string base_name;                 // the name before its first "."
  const pe::LabelSet* labels = nullptr;  // nullptr when the module has no label set
};

// The part of a module file name before its first "." (the whole name when it has none).
std::string_view ModuleBaseName(std::string_view name);

class ModuleLookup {
 public:
  ModuleLookup() = default;
  // Takes the modules and their label sets as they are now; the registry and the table must
  // stay unchanged while the lookup is used.
  ModuleLookup(const process::ModuleRegistry& modules, const pe::LabelTable& labels);

  // The first module in registry order whose image holds `address` (its end included), as
  // FindModuleAt answers; nullptr when there is none or that module's name is empty.
  // Addresses asked one after another in the same module cost two comparisons.
  const ModuleEntry* At(uint32_t address) const;
  // The label text at `address` in `module`, or nullptr.
  static const std::string* LabelAt(const ModuleEntry& module, uint32_t address);
  // The label at `address` in the module that holds it, or nullptr.
  const std::string* LabelAt(uint32_t address) const;

 private:
  // The address space cut into pieces, each answered by one module (or by none, -1):
  // sorted, disjoint, ends included; where images overlap, the first module's piece wins.
  struct Piece {
    uint64_t start = 0;
    uint64_t end = 0;
    int module = -1;
  };
  void Cover(uint64_t start, uint64_t end, int module);

  std::vector<ModuleEntry> modules_;
  std::vector<Piece> pieces_;
  mutable size_t last_ = 0;  // the piece that answered last
};

}  // namespace tarnwick::analysis
