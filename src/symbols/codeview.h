// The debug directory of a PE file and its CodeView record ("RSDS": the GUID and age that name
// one build's program database, and the path the linker wrote it to).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pe/pe_file.h"
#include "symbols/file_bytes.h"

namespace tarnwick::symbols {

inline constexpr uint32_t kDebugTypeCodeView = 2;

struct DebugDirectoryEntry {
  uint32_t type = 0;
  uint32_t size = 0;
  uint32_t rva = 0;          // AddressOfRawData
  uint32_t file_offset = 0;  // PointerToRawData
};

struct CodeViewRecord {
  std::array<uint8_t, 16> guid{};
  uint32_t age = 0;
  std::string pdb_path;  // as the linker wrote it (bytes up to the zero, at most 1024)
};

// The entries of the debug directory (data directory 6), at most 64 of them; empty when there
// is none or it lies outside the file.
std::vector<DebugDirectoryEntry> ReadDebugDirectory(FileBytes& file,
                                                    const pe::PeFileLayout& layout);

// The first RSDS CodeView record of the debug directory; nullopt when there is none.
std::optional<CodeViewRecord> ReadCodeView(FileBytes& file, const pe::PeFileLayout& layout);
std::optional<CodeViewRecord> ReadCodeView(std::span<const uint8_t> file,
                                           const pe::PeFileLayout& layout);

// The GUID as a symbol store spells it in its folder names: 32 upper-case digits, the first
// three fields as little-endian numbers ("GUIDAGE" adds the age in hexadecimal).
std::string GuidText(const std::array<uint8_t, 16>& guid);
// The GUID in registry form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string GuidRegistryText(const std::array<uint8_t, 16>& guid);

// The file offset of an RVA inside a section's raw data; nullopt outside them.
std::optional<uint32_t> RvaToFileOffset(const pe::PeFileLayout& layout, uint32_t rva);

}  // namespace tarnwick::symbols
