// The module registry: the modules of the selected process in the system's enumeration
// order, keyed by "X" + the base as signed decimal, and the answer to which module holds an
// address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "process/address_key.h"

namespace tarnwick::process {

struct ModuleRecord {
  std::string name;  // PathTail of path; empty when the path could not be read
  uint32_t base = 0;
  uint32_t size = 0;
  std::string path;  // as the system reports it, possibly with a "\??\" prefix
};

class ModuleRegistry {
 public:
  // Adds the record under AddressKey(record.base); false when that key is present.
  bool Add(ModuleRecord record);
  bool Contains(std::string_view key) const { return index_.count(std::string(key)) != 0; }
  // The record under `key`, or nullptr.
  const ModuleRecord* Find(std::string_view key) const;
  // Records in insertion order (position p is records()[p - 1]).
  const std::vector<ModuleRecord>& records() const { return records_; }
  size_t Count() const { return records_.size(); }
  void Clear();

 private:
  std::vector<ModuleRecord> records_;
  std::unordered_map<std::string, size_t> index_;
};

// The name of the first module, in insertion order, with base <= address <= base + size
// (both ends included; unsigned 32-bit comparisons, base + size computed without wrapping).
// Writes its base and size to `base` and `size`; returns empty text and leaves them
// unchanged when no module holds the address.
std::string FindModuleAt(const ModuleRegistry& registry, uint32_t address, uint32_t& base,
                         uint32_t& size);

}  // namespace tarnwick::process
