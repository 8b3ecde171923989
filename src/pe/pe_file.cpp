/*
 * Reads PE headers from a file held in memory through ByteView's optional-returning reads, picks
 * out code sections for a linear sweep, and reads whole files from disk. ParsePeFile fails only on
 * the two signatures, the optional-header magic or the four COFF fields it needs. Every other
 * header field that lies past the end of a short file reads as 0. CodeSections takes the layout
 * together with the same bytes, and its spans point into `file`, so they are valid only while
 * `file` is.
 */
#include "pe/pe_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "pe/byte_view.h"

namespace tarnwick::pe {

std::optional<PeFileLayout> ParsePeFile(std::span<const uint8_t> file, bool allow_pe32_plus) {
  ByteView v(file);
  // The MZ signature at offset 0; e_lfanew at 0x3C gives the offset of "PE\0\0".
  if (v.U16(0) != uint16_t{0x5A4D}) return std::nullopt;
  auto lfanew = v.U32(0x3C);
  if (!lfanew || v.U32(*lfanew) != uint32_t{0x00004550}) return std::nullopt;
  PeFileLayout l;
  l.e_lfanew = *lfanew;
  // The COFF header follows the 4-byte signature: Machine at +0, NumberOfSections at +2,
  // SizeOfOptionalHeader at +16 and Characteristics at +18. The optional header starts at +20.
  const uint64_t coff = uint64_t{*lfanew} + 4;
  auto machine = v.U16(coff);
  auto nsec = v.U16(coff + 2);
  auto opt_size = v.U16(coff + 16);
  auto chars = v.U16(coff + 18);
  const uint64_t opt = coff + 20;
  auto magic = v.U16(opt);
  // Magic 0x20B counts only when allowed; otherwise only 0x10B passes the check below.
  l.pe32_plus = allow_pe32_plus && magic == uint16_t{0x20B};
  if (!machine || !nsec || !opt_size || !chars || (magic != uint16_t{0x10B} && !l.pe32_plus)) {
    return std::nullopt;
  }
  l.machine = *machine;
  l.characteristics = *chars;
  l.address_of_entry_point = v.U32(opt + 16).value_or(0);
  // PE32+ has no BaseOfData: its ImageBase is 64-bit at 24, and its directories start 16
  // bytes later, as the stack and heap sizes are 64-bit too.
  if (l.pe32_plus) {
    l.wide_image_base =
        uint64_t{v.U32(opt + 24).value_or(0)} | uint64_t{v.U32(opt + 28).value_or(0)} << 32;
  } else {
    // In PE32, BaseOfData sits at offset 24, which moves ImageBase to offset 28.
    l.wide_image_base = v.U32(opt + 28).value_or(0);
  }
  l.image_base = static_cast<uint32_t>(l.wide_image_base);
  // This is where NumberOfRvaAndSizes lies; the directory entries follow 4 bytes later, 8 bytes
  // each.
  const uint64_t dirs = l.pe32_plus ? opt + 108 : opt + 92;
  l.section_alignment = v.U32(opt + 32).value_or(0);
  l.file_alignment = v.U32(opt + 36).value_or(0);
  l.size_of_image = v.U32(opt + 56).value_or(0);
  l.size_of_headers = v.U32(opt + 60).value_or(0);
  l.number_of_rva_and_sizes = v.U32(dirs).value_or(0);
  // At most 16 entries are read, while the declared count is kept unchanged in
  // number_of_rva_and_sizes.
  const uint32_t ndirs = l.number_of_rva_and_sizes < 16 ? l.number_of_rva_and_sizes : 16;
  for (uint32_t i = 0; i < ndirs; ++i) {
    l.data_directory[i][0] = v.U32(dirs + 4 + 8 * i).value_or(0);
    l.data_directory[i][1] = v.U32(dirs + 8 + 8 * i).value_or(0);
  }
  // The table follows the declared SizeOfOptionalHeader, not a fixed size: e_lfanew 0x80 with size
  // 0xE0 gives coff 0x84, opt 0x98 and table 0x178.
  const uint64_t table = opt + *opt_size;
  for (uint32_t i = 0; i < *nsec; ++i) {
    const uint64_t h = table + 40ull * i;
    // Offsets only grow, so once one header runs past the file, every later one does too.
    if (!v.Contains(h, 40)) break;
    SectionHeader s;
    auto name = v.Sub(h, 8);
    for (uint8_t c : name) {
      if (c == 0) break;
      s.name.push_back(static_cast<char>(c));
    }
    // The Contains(h, 40) check above covers these reads at h + 8 through h + 39.
    s.virtual_size = *v.U32(h + 8);
    s.virtual_address = *v.U32(h + 12);
    s.size_of_raw_data = *v.U32(h + 16);
    s.pointer_to_raw_data = *v.U32(h + 20);
    s.characteristics = *v.U32(h + 36);
    l.sections.push_back(std::move(s));
  }
  return l;
}

std::vector<CodeSectionBytes> CodeSections(const PeFileLayout& layout,
                                           std::span<const uint8_t> file) {
  std::vector<CodeSectionBytes> out;
  ByteView view(file);
  for (const SectionHeader& s : layout.sections) {
    if ((s.characteristics & (kSectionCode | kSectionExecute)) == 0) continue;
    // A section whose raw data starts at or past the end of the file is skipped.
    if (s.pointer_to_raw_data >= view.size()) continue;
    uint64_t n =
        s.virtual_size == 0 ? s.size_of_raw_data : std::min(s.virtual_size, s.size_of_raw_data);
    n = std::min<uint64_t>(n, view.size() - s.pointer_to_raw_data);
    out.push_back({s.virtual_address, view.Sub(s.pointer_to_raw_data, n)});
  }
  return out;
}

bool HasCodeSections(const PeFileLayout& layout, std::span<const uint8_t> file) {
  return !CodeSections(layout, file).empty();
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  // Opening at the end makes tellg give the file's size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  // An empty file skips the read and yields an empty vector.
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return bytes;
}

}  // namespace tarnwick::pe
