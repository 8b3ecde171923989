/*
 * Locates the COFF symbol table from the file header and checks it and its string table against
 * the file size. ReadCoffSymbols reads records and strings in one span and turns each qualifying
 * record into a Symbol. LongSectionNames reuses the same extent to resolve "/N" names. Both read
 * the string table only through TableString, which the checked strings_size bounds.
 */
#include "symbols/coff_symbols.h"

#include <algorithm>
#include <string_view>

#include "pe/byte_view.h"

namespace tarnwick::symbols {
namespace {

constexpr uint8_t kClassExternal = 2;
constexpr uint8_t kClassStatic = 3;
constexpr uint8_t kClassLabel = 6;
constexpr uint16_t kTypeFunction = 0x20;  // derived type "function" in the type's high bits

// The zero-terminated text at `offset` of the string table; nullopt when the offset is outside
// the table or the text has no zero byte before the table's end.
// `table` holds the records and the string table, from the table's offset on.
std::optional<std::string_view> TableString(const pe::ByteView& table, const CoffTableExtent& t,
                                            uint64_t offset) {
  // Offsets below 4 land in the size field. With strings_size 0, every lookup fails.
  if (offset < 4 || offset >= t.strings_size) return std::nullopt;
  // `table` starts at t.offset, so 10 records at 0x400 put the string table 180 bytes in, and
  // offset 8 reads from 188.
  std::span<const uint8_t> rest = table.Sub(t.strings - t.offset + offset, t.strings_size - offset);
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == 0) return std::string_view(reinterpret_cast<const char*>(rest.data()), i);
  }
  return std::nullopt;
}

bool IsCodeSection(const pe::SectionHeader& s) {
  return (s.characteristics & (pe::kSectionCode | pe::kSectionExecute)) != 0;
}

}  // namespace

std::string_view KindText(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::Function:
      return "function";
    case SymbolKind::Label:
      return "label";
    case SymbolKind::Data:
      return "data";
  }
  return "?";
}

std::string_view SourceText(SymbolSource source) {
  return source == SymbolSource::Pdb ? "PDB" : "COFF";
}

std::optional<CoffTableExtent> FindCoffTable(FileBytes& file, const pe::PeFileLayout& layout,
                                             std::vector<std::string>* notes) {
  // Skips the 4-byte PE signature plus Machine, NumberOfSections and TimeDateStamp (8 bytes) to
  // reach PointerToSymbolTable and NumberOfSymbols.
  pe::ByteView fields(file.Read(uint64_t{layout.e_lfanew} + 4 + 8, 8));
  std::optional<uint32_t> offset = fields.U32(0);
  std::optional<uint32_t> count = fields.U32(4);
  // A zero pointer means there is no table, and a short read leaves the fields empty; both give
  // nullopt.
  if (!offset || !count || *offset == 0) return std::nullopt;
  CoffTableExtent t;
  t.offset = *offset;
  t.count = *count;
  // Computed in 64 bits so a huge count of 18-byte records cannot wrap past the file size check.
  t.strings = uint64_t{t.offset} + uint64_t{t.count} * kCoffRecordSize;
  if (t.offset > file.size() || t.strings > file.size()) {
    if (notes) {
      notes->push_back("COFF symbol table of " + std::to_string(t.count) +
                       " entries runs past the end of the file; symbols left out");
    }
    return std::nullopt;
  }
  // The string table's size field counts itself; a table that does not fit is not used, but
  // the short names before it still are.
  std::optional<uint32_t> size = pe::ByteView(file.Read(t.strings, 4)).U32(0);
  if (size && *size >= 4 && *size <= file.size() - t.strings) {
    t.strings_size = *size;
  } else if (size && notes) {
    notes->push_back("COFF string table runs past the end of the file; long names left out");
  }
  return t;
}

std::optional<CoffTableExtent> FindCoffTable(std::span<const uint8_t> bytes,
                                             const pe::PeFileLayout& layout) {
  MemoryBytes file(bytes);
  return FindCoffTable(file, layout);
}

SymbolReadResult ReadCoffSymbols(FileBytes& bytes, const pe::PeFileLayout& layout) {
  SymbolReadResult result;
  std::optional<CoffTableExtent> table = FindCoffTable(bytes, layout, &result.notes);
  if (!table) return result;
  // The records and the string table, in one read.
  pe::ByteView file(bytes.Read(
      table->offset, table->strings - table->offset + std::max<uint32_t>(table->strings_size, 4)));
  // Failed long-name lookups are counted here so they produce one note rather than one per record.
  size_t unnamed = 0;
  for (uint64_t i = 0; i < table->count; ++i) {
    const uint64_t at = i * kCoffRecordSize;
    std::span<const uint8_t> rec = file.Sub(at, kCoffRecordSize);
    pe::ByteView r(rec);
    const uint32_t value = *r.U32(8);
    // Section numbers are 1-based and signed: 0 is undefined and negative values are special, and
    // the check below drops them all.
    const int16_t section = static_cast<int16_t>(*r.U16(12));
    const uint16_t type = *r.U16(14);
    const uint8_t storage = *r.Read<uint8_t>(16);
    const uint8_t aux = *r.Read<uint8_t>(17);
    // The skip comes before every filter. A record at index 5 with 2 auxiliary records moves i to
    // 7, and the loop's ++i lands on 8.
    i += aux;  // auxiliary records follow their symbol and are not symbols themselves
    if (section < 1 || static_cast<size_t>(section) > layout.sections.size()) continue;
    if (storage != kClassExternal && storage != kClassStatic && storage != kClassLabel) continue;
    // Bits 4 and 5 hold the first derived type, so 0x20 and 0x24 count as functions while 0x10
    // does not.
    const bool function = (type & 0x30) == kTypeFunction;
    // A static entry with auxiliary records and no function type defines a section.
    if (storage == kClassStatic && aux > 0 && !function) continue;
    std::string_view name;
    // A zero first word means the name is not inline, and the second word gives its string table
    // offset.
    if (*r.U32(0) == 0) {
      std::optional<std::string_view> s = TableString(file, *table, *r.U32(4));
      if (!s) {
        ++unnamed;
        continue;
      }
      name = *s;
    } else {
      // A short name is zero-padded only when shorter than 8 bytes, so an 8-character name has no
      // terminator.
      size_t n = 0;
      while (n < 8 && rec[n] != 0) ++n;
      name = std::string_view(reinterpret_cast<const char*>(rec.data()), n);
    }
    if (name.empty()) continue;
    if (result.symbols.size() >= kMaxSymbolsPerFile) {
      result.notes.push_back("COFF symbol table holds more than " +
                             std::to_string(kMaxSymbolsPerFile) + " symbols; the rest left out");
      break;
    }
    const pe::SectionHeader& sec = layout.sections[section - 1];
    Symbol s;
    // Value is the offset within the section: value 0x10 in a section at 0x2000 gives RVA 0x2010.
    s.rva = sec.virtual_address + value;
    s.kind = function             ? SymbolKind::Function
             : IsCodeSection(sec) ? SymbolKind::Label
                                  : SymbolKind::Data;
    s.source = SymbolSource::Coff;
    result.Add(s, name);
  }
  // When strings_size is 0 every long name fails, so the count is reported only for a usable
  // table.
  if (unnamed > 0 && table->strings_size != 0) {
    result.notes.push_back(std::to_string(unnamed) +
                           " COFF symbols name a string the string table does not hold; "
                           "left out");
  }
  return result;
}

SymbolReadResult ReadCoffSymbols(std::span<const uint8_t> bytes, const pe::PeFileLayout& layout) {
  MemoryBytes file(bytes);
  return ReadCoffSymbols(file, layout);
}

std::vector<std::string> LongSectionNames(std::span<const uint8_t> bytes,
                                          const pe::PeFileLayout& layout) {
  MemoryBytes file(bytes);
  return LongSectionNames(file, layout);
}

std::vector<std::string> LongSectionNames(FileBytes& bytes, const pe::PeFileLayout& layout) {
  std::vector<std::string> names;
  names.reserve(layout.sections.size());
  std::optional<CoffTableExtent> table = FindCoffTable(bytes, layout);
  pe::ByteView file(
      table ? bytes.Read(table->offset, table->strings - table->offset + table->strings_size)
            : std::span<const uint8_t>());
  for (const pe::SectionHeader& s : layout.sections) {
    names.push_back(s.name);
    // "/4" is a candidate, while "/" alone and ".text" keep their stored names.
    if (!table || s.name.size() < 2 || s.name[0] != '/') continue;
    uint64_t offset = 0;
    bool digits = true;
    for (size_t i = 1; i < s.name.size(); ++i) {
      const char c = s.name[i];
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      offset = offset * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!digits) continue;
    if (std::optional<std::string_view> text = TableString(file, *table, offset)) {
      // Only a resolvable offset replaces the name. Non-digits, an offset below 4, or one past the
      // table leave "/N" as it stands.
      names.back().assign(*text);
    }
  }
  return names;
}

}  // namespace tarnwick::symbols
