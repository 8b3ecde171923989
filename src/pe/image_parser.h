// ParseImage: a module's image as it lies in the target's memory, read at its base: the DOS
// and NT headers, the section table, the import table with the addresses its slots are bound
// to, and the export table. The target is untrusted: the parser reads through a bounded view
// that fetches only the pages it touches, never allocates by a header field, and gives up
// (both flags false) on anything out of bounds or beyond its limits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe/image_headers.h"
#include "pe/target_memory.h"

namespace tarnwick::pe {

struct ImportFunction {
  // The function's name, or "Hint:" + ordinal in hex + "h" for one imported by ordinal.
  std::string name;
  uint32_t iat_rva = 0;    // FirstThunk + 4 * slot index
  uint32_t iat_value = 0;  // the value in the slot: the bound address of the function
  uint16_t hint_or_ordinal = 0;
};

struct ImportModule {
  std::string name;                       // as written in the import descriptor
  std::vector<ImportFunction> functions;  // in slot order
};

struct ExportEntry {
  uint32_t address = 0;  // module base + the function's relative address
  std::string name;      // exported name, or "Ord:" + ordinal in hex + "h"
  uint16_t ordinal = 0;  // Base + index, kept as its low 16 bits
};

struct ImageInfo {
  ImageDosHeader dos_header{};
  ImageNtHeaders32 nt_headers{};
  std::vector<ImageSectionHeader> sections;  // table order
  std::vector<ImportModule> imports;         // descriptor order
  std::vector<ExportEntry> exports;          // ascending ordinal (table index) order
  std::string export_module_name;            // the name in the export directory, or empty
  bool has_imports = false;                  // the import phase completed with at least one module
  bool has_exports = false;                  // the export phase completed with at least one entry
};

// Limits of one parse. Beyond any of them the parse fails like on an out-of-bounds read:
// both flags false.
inline constexpr uint32_t kMaxFunctionsPerImportModule = 20001;
inline constexpr uint32_t kMaxImportedFunctions = 1000000;  // over all modules of one image
inline constexpr uint32_t kMaxImportModules = 65536;
inline constexpr uint32_t kMaxExportFunctions = 1000000;  // NumberOfFunctions and NumberOfNames
// Bytes of name texts examined per parse (imports and exports together).
inline constexpr uint64_t kMaxTextBytes = 32ull << 20;

// Parses the image whose first byte is at `base` in `target`.
ImageInfo ParseImage(const TargetMemory& target, uint32_t base);

// "Hint:1Ch" / "Ord:Ah": a prefix, the value in upper-case hex without leading zeros, "h".
std::string OrdinalText(std::string_view prefix, uint32_t value);

}  // namespace tarnwick::pe
