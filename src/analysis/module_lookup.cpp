/*
 * Answers which module holds an address by cutting the address space once into disjoint, sorted
 * pieces, each owned by one module or by none. The constructor covers each module's range in
 * registry order, so an earlier module keeps what it took. At then binary-searches the pieces,
 * starting from the piece that answered last. LabelAt adds a lookup in that module's label set.
 */
#include "analysis/module_lookup.h"

#include <algorithm>

namespace tarnwick::analysis {

// The first dot, not the last: "kernel32.dll" gives "kernel32", and a name without a dot is
// returned whole.
std::string_view ModuleBaseName(std::string_view name) {
  return name.substr(0, name.find('.'));
}

ModuleLookup::ModuleLookup(const process::ModuleRegistry& modules, const pe::LabelTable& labels) {
  modules_.reserve(modules.Count());
  for (const process::ModuleRecord& r : modules.records()) {
    ModuleEntry e;
    e.base = r.base;
    e.end = uint64_t{r.base} + r.size;
    e.name = r.name;
    e.base_name = std::string(ModuleBaseName(r.name));
    e.labels = r.name.empty() ? nullptr : labels.FindSet(r.name);
    // A module without a name answers as no module, and still hides the later ones.
    Cover(e.base, e.end, r.name.empty() ? -1 : static_cast<int>(modules_.size()));
    modules_.push_back(std::move(e));
  }
}

void ModuleLookup::Cover(uint64_t start, uint64_t end, int module) {
  // Add the parts of [start, end] that no earlier piece covers.
  std::vector<Piece> added;
  // Walks the sorted pieces and adds only the gaps between them: with [0x1000,0x1fff] already
  // held, covering [0x800,0x27ff] adds [0x800,0xfff] and [0x2000,0x27ff]. The 64-bit ends keep
  // p.end + 1 from wrapping.
  uint64_t at = start;
  for (const Piece& p : pieces_) {
    if (p.end < at) continue;
    if (p.start > end) break;
    if (p.start > at) added.push_back({at, p.start - 1, module});
    at = p.end + 1;
    if (at > end) break;
  }
  if (at <= end) added.push_back({at, end, module});
  pieces_.insert(pieces_.end(), added.begin(), added.end());
  std::sort(pieces_.begin(), pieces_.end(),
            [](const Piece& a, const Piece& b) { return a.start < b.start; });
}

const ModuleEntry* ModuleLookup::At(uint32_t address) const {
  if (pieces_.empty()) return nullptr;
  // The cached piece is tried first; the piece list is not empty here, so index 0 is valid before
  // any search.
  const Piece* p = &pieces_[last_];
  if (address < p->start || address > p->end) {
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), uint64_t{address},
                               [](uint64_t a, const Piece& q) { return a < q.start; });
    if (it == pieces_.begin()) return nullptr;
    --it;
    if (address > it->end) return nullptr;
    last_ = static_cast<size_t>(it - pieces_.begin());
    p = &*it;
  }
  return p->module < 0 ? nullptr : &modules_[static_cast<size_t>(p->module)];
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

}  // namespace tarnwick::analysis
