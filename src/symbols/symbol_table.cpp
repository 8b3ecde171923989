/*
 * Maps module names to their symbols, each read from its module file on first lookup. Add records
 * a host path under the case-folded name. Find and LoadAll read that file once and move its notes
 * into the table's list. ModuleNames then turns an exact RVA into a short readable name for code,
 * keeping each rewritten name by symbol index.
 */
#include "symbols/symbol_table.h"

#include <algorithm>

#include "base/ascii_case.h"
#include "symbols/demangle.h"

namespace tarnwick::symbols {

std::string_view ModuleNames::At(uint32_t rva) const {
  const std::vector<Symbol>& all = symbols_.symbols;
  // The binary search relies on the symbols being sorted by RVA, one per RVA; data symbols give no
  // name.
  auto it = std::lower_bound(all.begin(), all.end(), rva,
                             [](const Symbol& s, uint32_t v) { return s.rva < v; });
  if (it == all.end() || it->rva != rva || it->kind == SymbolKind::Data) return {};
  const std::string_view raw = symbols_.Name(*it);
  if (std::optional<std::string_view> plain = PlainShortName(raw)) return *plain;
  const auto index = static_cast<uint32_t>(it - all.begin());
  // Names that need rewriting are shortened once per symbol index and kept in readable_.
  auto [cached, added] = readable_.try_emplace(index);
  if (added) cached->second = ShortName(raw);
  return cached->second;
}

std::optional<uint32_t> ModuleNames::Find(std::string_view name) const {
  if (const Symbol* s = symbols_.Find(name)) return s->rva;
  return std::nullopt;
}

void SymbolTable::Add(std::string_view name, const std::string& host_path) {
  // try_emplace keeps the first path when a name is added again, including one that differs only
  // in case.
  modules_.try_emplace(base::FoldCase(name), Entry{host_path, nullptr});
}

const ModuleNames& SymbolTable::Load(Entry& entry) const {
  // Each entry is read at most once; its notes move to the table before the symbols are moved into
  // the ModuleNames.
  if (!entry.names) {
    ModuleSymbols syms = LoadModuleSymbolsFromFile(entry.host_path, options_);
    for (std::string& n : syms.notes) notes_.push_back(std::move(n));
    syms.notes.clear();
    entry.names = std::make_unique<ModuleNames>(std::move(syms));
  }
  return *entry.names;
}

const ModuleNames* SymbolTable::Find(std::string_view name) const {
  auto it = modules_.find(base::FoldCase(name));
  return it == modules_.end() ? nullptr : &Load(it->second);
}

void SymbolTable::LoadAll() const {
  for (auto& [name, entry] : modules_) Load(entry);
}

}  // namespace tarnwick::symbols
