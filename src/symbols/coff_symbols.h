// The COFF symbol table a PE file may carry (FileHeader.PointerToSymbolTable): its function
// and data symbols with their section and value, long names from the string table after it,
// and the long section names ("/4") that point into the same string table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pe/pe_file.h"
#include "symbols/file_bytes.h"
#include "symbols/symbol.h"

namespace tarnwick::symbols {

inline constexpr uint32_t kCoffRecordSize = 18;

// Where the table and its string table lie in the file; nullopt when the file has none.
struct CoffTableExtent {
  uint32_t offset = 0;        // PointerToSymbolTable
  uint32_t count = 0;         // NumberOfSymbols
  uint64_t strings = 0;       // offset of the string table (just after the records)
  uint32_t strings_size = 0;  // its size field, checked against the file; 0 when unreadable
};
std::optional<CoffTableExtent> FindCoffTable(FileBytes& file, const pe::PeFileLayout& layout,
                                             std::vector<std::string>* notes = nullptr);
std::optional<CoffTableExtent> FindCoffTable(std::span<const uint8_t> file,
                                             const pe::PeFileLayout& layout);

// Every function, label and data symbol that lies in one of the file's sections, with its
// RVA (section address + value). Section, file and debugging entries are left out, and so are
// names the string table cannot give (with one note for all of them). Reads the table and its
// string table only.
SymbolReadResult ReadCoffSymbols(FileBytes& file, const pe::PeFileLayout& layout);
SymbolReadResult ReadCoffSymbols(std::span<const uint8_t> file, const pe::PeFileLayout& layout);

// The section names as the file means them: a name "/N" (N decimal) is the zero-terminated
// text at offset N of the string table; any other name, or one the table cannot give, is
// returned as it stands. One entry per section of `layout`.
std::vector<std::string> LongSectionNames(FileBytes& file, const pe::PeFileLayout& layout);
std::vector<std::string> LongSectionNames(std::span<const uint8_t> file,
                                          const pe::PeFileLayout& layout);

}  // namespace tarnwick::symbols
