// The symbols of a process's modules for the listing and for address lookups: each module's
// files are named when the process is selected and read the first time a listing or a lookup
// asks for that module, so that selecting a process costs no symbol reading. A module is
// found by its file name (any case); a symbol's readable name is made when it is first shown.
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

// One module's symbols, with the readable names of those that name code.
class ModuleNames {
 public:
  explicit ModuleNames(ModuleSymbols symbols) : symbols_(std::move(symbols)) {}
  const ModuleSymbols& symbols() const { return symbols_; }
  // The readable name of the function or label at exactly `rva`; empty when none. The text
  // stays valid as long as these names.
  std::string_view At(uint32_t rva) const;
  // The RVA of the symbol whose name or readable name is `name`.
  std::optional<uint32_t> Find(std::string_view name) const;

 private:
  ModuleSymbols symbols_;
  // The readable names of C++ symbols already shown, by index (C names are parts of the
  // names themselves).
  mutable std::unordered_map<uint32_t, std::string> readable_;
};

class SymbolTable {
 public:
  explicit SymbolTable(SymbolOptions options = {}) : options_(std::move(options)) {}

  // Names the file of module `name`; nothing is read yet. A name already known keeps its file.
  void Add(std::string_view name, const std::string& host_path);
  // The module's names, read from its file the first time they are asked for (the load's
  // notes are added to notes()); nullptr for a module never added.
  const ModuleNames* Find(std::string_view name) const;
  // Forgets every module and note.
  void Clear() {
    modules_.clear();
    notes_.clear();
  }
  // Reads the symbols of every module added (as Find would one by one).
  void LoadAll() const;
  // Lines about what the loads had to leave out, in load order.
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  struct Entry {
    std::string host_path;
    std::unique_ptr<ModuleNames> names;  // null until loaded
  };
  const ModuleNames& Load(Entry& entry) const;

  SymbolOptions options_;
  // Loading is a cache the table fills when asked: lower-case keys.
  mutable std::unordered_map<std::string, Entry> modules_;
  mutable std::vector<std::string> notes_;
};

}  // namespace tarnwick::symbols
