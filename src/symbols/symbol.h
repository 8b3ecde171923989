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

struct Symbol {
  uint32_t rva = 0;   // relative to the module's base
  uint32_t size = 0;  // 0 when the source does not say
  SymbolKind kind = SymbolKind::Function;
  SymbolSource source = SymbolSource::Coff;
  std::string name;  // as the file spells it (decorated or mangled)
};

std::string_view KindText(SymbolKind kind);
std::string_view SourceText(SymbolSource source);

// What a reader found: the symbols in the file's order and a note per thing it left out.
struct SymbolReadResult {
  std::vector<Symbol> symbols;
  std::vector<std::string> notes;
};

// The most symbols one file may give; beyond it the rest are left out with a note.
inline constexpr size_t kMaxSymbolsPerFile = 4'000'000;

}  // namespace tarnwick::symbols
