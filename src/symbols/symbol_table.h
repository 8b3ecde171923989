// The symbols of a process's modules for the listing: loaded once per module, when a module
// is first asked for, with the readable short name of each symbol that names code, looked up
// by the module's file name (any case) and an RVA.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "symbols/module_symbols.h"

namespace tarnwick::symbols {

// One module's code names, sorted by RVA.
class ModuleNames {
 public:
  explicit ModuleNames(ModuleSymbols symbols);
  const ModuleSymbols& symbols() const { return symbols_; }
  // The readable name of the function or label at exactly `rva`, or nullptr.
  const std::string* At(uint32_t rva) const;
  // The RVA of the symbol whose name or readable name is `name`.
  std::optional<uint32_t> Find(std::string_view name) const;

 private:
  ModuleSymbols symbols_;
  std::vector<uint32_t> rvas_;
  std::vector<std::string> names_;
};

class SymbolTable {
 public:
  explicit SymbolTable(SymbolOptions options = {}) : options_(std::move(options)) {}

  // The module's names, loaded from `host_path` the first time `name` is asked for; the
  // load's notes are added to notes().
  const ModuleNames& Load(std::string_view name, const std::string& host_path);
  // The names of a module already loaded, or nullptr.
  const ModuleNames* Find(std::string_view name) const;
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  SymbolOptions options_;
  std::unordered_map<std::string, std::unique_ptr<ModuleNames>> modules_;  // lower-case keys
  std::vector<std::string> notes_;
};

}  // namespace tarnwick::symbols
