/*
 * Builds a table of the loaded modules, each with its label set, so an address can be mapped to
 * its module and label by a linear scan.
 */
#include "listing/module_lookup.h"

namespace tarnwick::listing {

std::string_view ModuleBaseName(std::string_view name) {
  // The name up to its first dot, or all of it when there is none: "user32.dll" gives "user32".
  return name.substr(0, name.find('.'));
}

ModuleLookup::ModuleLookup(const target::ModuleRegistry& modules, const pe::LabelTable& labels) {
  modules_.reserve(modules.Count());
  for (const target::ModuleRecord& r : modules.records()) {
    ModuleEntry e;
    e.base = r.base;
    e.end = uint64_t{r.base} + r.size;
    e.name = r.name;
    e.base_name = std::string(ModuleBaseName(r.name));
    // Unnamed modules get no label set.
    e.labels = r.name.empty() ? nullptr : labels.FindSet(r.name);
    modules_.push_back(std::move(e));
  }
}

const ModuleEntry* ModuleLookup::At(uint32_t address) const {
  for (const ModuleEntry& m : modules_) {
    // The first entry covering the address wins, and an unnamed module counts as no module.
    if (m.base <= address && address <= m.end) return m.name.empty() ? nullptr : &m;
  }
  return nullptr;
}

const std::string* ModuleLookup::LabelAt(const ModuleEntry& module, uint32_t address) {
  if (module.labels == nullptr) return nullptr;
  auto it = module.labels->find(address);
  // An empty label text is no label.
  return it == module.labels->end() || it->second.empty() ? nullptr : &it->second;
}

const std::string* ModuleLookup::LabelAt(uint32_t address) const {
  const ModuleEntry* m = At(address);
  return m == nullptr ? nullptr : LabelAt(*m, address);
}

}  // namespace tarnwick::listing
