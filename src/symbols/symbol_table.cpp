#include "symbols/symbol_table.h"

#include <algorithm>

#include "base/ascii_case.h"
#include "symbols/demangle.h"

namespace tarnwick::symbols {
ModuleNames::ModuleNames(ModuleSymbols symbols) : symbols_(std::move(symbols)) {
  for (const Symbol& s : symbols_.symbols) {
    if (s.kind == SymbolKind::Data) continue;
    rvas_.push_back(s.rva);
    names_.push_back(ShortName(s.name));
  }
}

const std::string* ModuleNames::At(uint32_t rva) const {
  auto it = std::lower_bound(rvas_.begin(), rvas_.end(), rva);
  if (it == rvas_.end() || *it != rva) return nullptr;
  return &names_[static_cast<size_t>(it - rvas_.begin())];
}

std::optional<uint32_t> ModuleNames::Find(std::string_view name) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) return rvas_[i];
  }
  if (const Symbol* s = symbols_.Find(name)) return s->rva;
  return std::nullopt;
}

const ModuleNames& SymbolTable::Load(std::string_view name, const std::string& host_path) {
  std::unique_ptr<ModuleNames>& slot = modules_[base::FoldCase(name)];
  if (!slot) {
    ModuleSymbols syms = LoadModuleSymbolsFromFile(host_path, options_);
    for (std::string& n : syms.notes) notes_.push_back(std::move(n));
    syms.notes.clear();
    slot = std::make_unique<ModuleNames>(std::move(syms));
  }
  return *slot;
}

const ModuleNames* SymbolTable::Find(std::string_view name) const {
  auto it = modules_.find(base::FoldCase(name));
  return it == modules_.end() ? nullptr : it->second.get();
}

}  // namespace tarnwick::symbols
