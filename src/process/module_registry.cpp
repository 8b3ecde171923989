/*
 * Keeps the module records in a vector in insertion order, with a hash map from each record's
 * address key to its position in that vector; Find goes through the map, while FindModuleAt scans
 * the vector in order.
 */
#include "process/module_registry.h"

namespace tarnwick::process {

bool ModuleRegistry::Add(ModuleRecord record) {
  std::string key = AddressKey(record.base);
  // Rejecting a repeated base before storing anything keeps the map and vector in step.
  if (index_.count(key) != 0) return false;
  // The position is taken before push_back, so it is the new record's index.
  index_.emplace(std::move(key), records_.size());
  records_.push_back(std::move(record));
  return true;
}

const ModuleRecord* ModuleRegistry::Find(std::string_view key) const {
  auto it = index_.find(std::string(key));
  return it == index_.end() ? nullptr : &records_[it->second];
}

void ModuleRegistry::Clear() {
  records_.clear();
  index_.clear();
}

std::string FindModuleAt(const ModuleRegistry& registry, uint32_t address, uint32_t& base,
                         uint32_t& size) {
  for (const ModuleRecord& r : registry.records()) {
    if (r.base <= address && uint64_t{address} <= uint64_t{r.base} + r.size) {
      base = r.base;
      size = r.size;
      return r.name;
    }
  }
  return {};
}

}  // namespace tarnwick::process
