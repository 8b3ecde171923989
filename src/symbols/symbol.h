// The names a module's own files give to its code and data: one symbol per address, with the
// file it came from. Every reader here takes untrusted bytes and gives what it could read plus
// one-line notes for what it had to leave out; none of them throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::symbols {

enum class SymbolKind : uint8_t {
  Function,  // code with a function type or a procedure record
  Label,     // a name in a code section without a function type
  Data,      // a name outside the code sections
};

enum class SymbolSource : uint8_t {
  Coff,  // the COFF symbol table of the module file
  Pdb,   // a program database matched to the module
};

// One symbol in 16 bytes: its name lies in the text of the list that holds it, so a table of
// a hundred thousand symbols makes no heap string per symbol.
struct Symbol {
  uint32_t rva = 0;          // relative to the module's base
  uint32_t size = 0;         // 0 when the source does not say
  uint32_t name_at = 0;      // where the name starts in its list's text
  uint16_t name_length = 0;  // names longer than kMaxNameLength are cut there
  SymbolKind kind = SymbolKind::Function;
  SymbolSource source = SymbolSource::Coff;
};

inline constexpr size_t kMaxNameLength = 0xFFFF;

std::string_view KindText(SymbolKind kind);
std::string_view SourceText(SymbolSource source);

// Symbols with their names, as the file spells them (decorated or mangled), in one text.
struct SymbolList {
  std::vector<Symbol> symbols;
  std::string names;

  std::string_view Name(const Symbol& s) const {
    return std::string_view(names).substr(s.name_at, s.name_length);
  }
  // Appends `s` named `name`; false, adding nothing, when the text would pass 4 GiB.
  bool Add(Symbol s, std::string_view name) {
    if (name.size() > kMaxNameLength) name = name.substr(0, kMaxNameLength);
    if (names.size() + name.size() > UINT32_MAX) return false;
    s.name_at = static_cast<uint32_t>(names.size());
    s.name_length = static_cast<uint16_t>(name.size());
    names.append(name);
    symbols.push_back(s);
    return true;
  }
};

// What a reader found: the symbols in the file's order and a note per thing it left out.
struct SymbolReadResult : SymbolList {
  std::vector<std::string> notes;
};

// The most symbols one file may give; beyond it the rest are left out with a note.
inline constexpr size_t kMaxSymbolsPerFile = 4'000'000;

}  // namespace tarnwick::symbols
