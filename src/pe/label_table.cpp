/*
 * Keeps one label map per module, keyed by the module name folded to lower case, and builds one
 * module's labels from a parse of its image. BuildModuleLabels adds the entry point before the
 * exports, so an export at the entry address is appended after "Entry Point". It then gives the
 * set to AddSet, which keeps the first set stored under a name.
 */
#include "pe/label_table.h"

#include "base/ascii_case.h"
#include "base/path_text.h"
#include "pe/image_parser.h"

namespace tarnwick::pe {

void AddLabel(LabelSet& set, uint32_t address, std::string_view text) {
  // try_emplace stores `text` only when the address has no label yet.
  auto [it, added] = set.try_emplace(address, text);
  if (added || it->second == text) return;
  it->second += ", ";
  it->second += text;
}

bool LabelTable::AddSet(std::string_view moduleName, LabelSet set) {
  // Names are folded on both add and find, so "KERNEL32.DLL" and "kernel32.dll" reach the same
  // set.
  return sets_.try_emplace(base::FoldCase(moduleName), std::move(set)).second;
}

const LabelSet* LabelTable::FindSet(std::string_view moduleName) const {
  auto it = sets_.find(base::FoldCase(moduleName));
  return it == sets_.end() ? nullptr : &it->second;
}

std::string LabelTable::LabelAt(std::string_view moduleName, uint32_t address) const {
  const LabelSet* set = FindSet(moduleName);
  if (set == nullptr) return {};
  auto it = set->find(address);
  return it == set->end() ? std::string() : it->second;
}

std::string BuildModuleLabels(LabelTable& table, const TargetMemory& target, std::string_view name,
                              uint32_t base) {
  ImageInfo info = ParseImage(target, base);
  // An empty `name` falls back to the export directory's name, which may itself be empty.
  std::string_view setName = name.empty() ? std::string_view(info.export_module_name) : name;
  LabelSet set;
  // The entry point comes from whatever the header phase copied, also after an early end.
  const uint32_t entry = info.nt_headers.OptionalHeader.AddressOfEntryPoint;
  // The sum wraps in 32 bits, the same as the export addresses.
  if (entry != 0) AddLabel(set, base + entry, kEntryPointLabel);
  if (info.has_exports) {
    for (const ExportEntry& e : info.exports) AddLabel(set, e.address, e.name);
  }
  // When a set is already stored under this name, the new set is dropped; the module name is still
  // returned.
  table.AddSet(base::PathTail(setName), std::move(set));
  return std::move(info.export_module_name);
}

}  // namespace tarnwick::pe
