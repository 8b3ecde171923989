// The layout of a PE32 file on disk: the few header values and the section table that
// a linear sweep of the file's code, or a loader laying the file out in memory, needs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::pe {

inline constexpr uint32_t kSectionCode = 0x00000020;
inline constexpr uint32_t kSectionExecute = 0x20000000;

struct SectionHeader {
  std::string name;  // up to 8 characters, stops at the first zero byte
  uint32_t virtual_size = 0;
  uint32_t virtual_address = 0;
  uint32_t size_of_raw_data = 0;
  uint32_t pointer_to_raw_data = 0;
  uint32_t characteristics = 0;
};

struct PeFileLayout {
  uint32_t e_lfanew = 0;
  uint16_t machine = 0;
  uint16_t characteristics = 0;
  uint32_t address_of_entry_point = 0;
  uint32_t image_base = 0;       // the low half of a PE32+ image's base
  bool pe32_plus = false;        // a 64-bit (PE32+) optional header, when asked for
  uint64_t wide_image_base = 0;  // the whole ImageBase, for both forms
  uint32_t section_alignment = 0;
  uint32_t file_alignment = 0;
  uint32_t size_of_image = 0;
  uint32_t size_of_headers = 0;
  uint32_t number_of_rva_and_sizes = 0;
  uint32_t data_directory[16][2] = {};  // RVA, size (zero beyond NumberOfRvaAndSizes)
  std::vector<SectionHeader> sections;
};

// Parses the headers of a PE32 file (or of a PE32+ file too, when `allow_pe32_plus`).
// nullopt when the bytes are not such an image (no MZ, no "PE\0\0", or an optional header
// of another form). Sections whose header lies outside the file are left out.
std::optional<PeFileLayout> ParsePeFile(std::span<const uint8_t> file,
                                        bool allow_pe32_plus = false);

// The raw bytes of one code section as a linear sweep covers them.
struct CodeSectionBytes {
  uint32_t virtual_address = 0;  // RVA of bytes[0]
  std::span<const uint8_t> bytes;
};

// Every section with the code or execute flag: min(VirtualSize, SizeOfRawData) raw bytes
// (all of SizeOfRawData when VirtualSize is 0), cut to what the file holds.
std::vector<CodeSectionBytes> CodeSections(const PeFileLayout& layout,
                                           std::span<const uint8_t> file);

// Whether CodeSections finds any bytes to sweep: false for a file without a code or execute
// section, or whose code sections all lie past the end of the file.
bool HasCodeSections(const PeFileLayout& layout, std::span<const uint8_t> file);

// Reads a whole file; nullopt when it cannot be opened or read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

}  // namespace tarnwick::pe
