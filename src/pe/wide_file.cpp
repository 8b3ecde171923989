/*
 * Reads parts of a PE32+ file held as bytes, using the layout ParsePeFile gave: the 64-bit
 * optional header, the runtime functions of the exception directory, the root of a chained unwind
 * record, and the named exports. FileOffsetOf maps an RVA and a length to a file offset through
 * the section table, and the other readers call it before each table they read, so their ByteView
 * reads are checked against the file first. Counts taken from a directory are cut to what the file
 * holds or make the reader give nothing.
 */
#include "pe/wide_file.h"

#include <algorithm>

#include "pe/byte_view.h"

namespace tarnwick::pe {

std::optional<WideOptionalHeader> ReadWideOptionalHeader(const PeFileLayout& layout,
                                                         std::span<const uint8_t> file) {
  // A PE32 header puts these fields at other offsets, so only PE32+ is read.
  if (!layout.pe32_plus) return std::nullopt;
  ByteView v(file);
  // The optional header follows the 4-byte signature and the 20-byte COFF header.
  const uint64_t opt = uint64_t{layout.e_lfanew} + 24;
  if (!v.Contains(opt, 112)) return std::nullopt;  // up to NumberOfRvaAndSizes
  WideOptionalHeader h;
  // u8 takes an offset in the file and its callers add opt, while u16, u32 and u64 take offsets
  // within the header; the Contains check above is what lets them dereference without testing.
  auto u8 = [&](uint64_t at) { return file[at]; };
  auto u16 = [&](uint64_t at) { return *v.U16(opt + at); };
  auto u32 = [&](uint64_t at) { return *v.U32(opt + at); };
  // Low half first: an ImageBase of 0x140000000 is stored as 0x40000000 then 0x00000001.
  auto u64 = [&](uint64_t at) { return uint64_t{u32(at)} | uint64_t{u32(at + 4)} << 32; };
  h.major_linker_version = u8(opt + 2);
  h.minor_linker_version = u8(opt + 3);
  h.size_of_code = u32(4);
  h.address_of_entry_point = u32(16);
  h.base_of_code = u32(20);
  // In PE32+ the 8-byte ImageBase takes offset 24, where PE32 has BaseOfData and a 4-byte
  // ImageBase.
  h.image_base = u64(24);
  h.section_alignment = u32(32);
  h.file_alignment = u32(36);
  h.major_os_version = u16(40);
  h.minor_os_version = u16(42);
  h.major_subsystem_version = u16(48);
  h.minor_subsystem_version = u16(50);
  h.size_of_image = u32(56);
  h.size_of_headers = u32(60);
  h.checksum = u32(64);
  h.subsystem = u16(68);
  h.dll_characteristics = u16(70);
  h.size_of_stack_reserve = u64(72);
  h.size_of_stack_commit = u64(80);
  h.size_of_heap_reserve = u64(88);
  h.size_of_heap_commit = u64(96);
  h.number_of_rva_and_sizes = u32(108);
  return h;
}

std::optional<uint64_t> FileOffsetOf(const PeFileLayout& layout, std::span<const uint8_t> file,
                                     uint32_t rva, uint32_t size) {
  // Sections are tried in table order, and only SizeOfRawData bounds each one. For rva 0x2010 and
  // size 4, with a section at 0x2000 whose 0x200 raw bytes start at file offset 0x600, the result
  // is 0x610.
  for (const SectionHeader& s : layout.sections) {
    if (rva < s.virtual_address) continue;
    const uint64_t in = uint64_t{rva} - s.virtual_address;
    if (in + size > s.size_of_raw_data) continue;
    const uint64_t at = uint64_t{s.pointer_to_raw_data} + in;
    // A section that holds the span but whose raw data runs past the file's end gives nullopt;
    // later sections are not tried.
    if (at + size > file.size()) return std::nullopt;
    return at;
  }
  return std::nullopt;
}

std::vector<RuntimeFunction> ReadRuntimeFunctions(const PeFileLayout& layout,
                                                  std::span<const uint8_t> file) {
  constexpr uint32_t kEntry = 12;
  std::vector<RuntimeFunction> out;
  // Directory 3 is the exception directory: [0] its RVA, [1] its size in bytes. A size of 0x34
  // gives 4 entries; the 4 bytes left over are dropped.
  const uint32_t rva = layout.data_directory[3][0];
  uint32_t count = layout.data_directory[3][1] / kEntry;
  if (rva == 0 || count == 0) return out;
  // As many whole entries as the section's raw data in the file holds from there: the
  // count is bounded by the file, never taken from the directory alone.
  std::optional<uint64_t> at;
  for (const SectionHeader& s : layout.sections) {
    // Here only the start has to lie in a section's raw data; the count is cut to fit below.
    if (rva < s.virtual_address || rva - s.virtual_address >= s.size_of_raw_data) continue;
    const uint64_t in = uint64_t{rva} - s.virtual_address;
    const uint64_t start = uint64_t{s.pointer_to_raw_data} + in;
    if (start >= file.size()) return out;
    const uint64_t room = std::min<uint64_t>(s.size_of_raw_data - in, file.size() - start);
    // A count of 100 with 600 bytes of room gives 50 entries.
    count = static_cast<uint32_t>(std::min<uint64_t>(count, room / kEntry));
    at = start;
    break;
  }
  if (!at || count == 0) return out;
  ByteView v(file);
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t e = *at + uint64_t{i} * kEntry;
    RuntimeFunction f{*v.U32(e), *v.U32(e + 4), *v.U32(e + 8)};
    // This also drops zero-filled entries.
    if (f.end > f.begin) out.push_back(f);
  }
  return out;
}

uint32_t ChainedFunctionStart(const PeFileLayout& layout, std::span<const uint8_t> file,
                              const RuntimeFunction& f) {
  constexpr uint8_t kChainInfo = 4;  // UNW_FLAG_CHAININFO
  // Bounds the walk, so entries that chain to each other in a cycle still end; after 32 links the
  // begin of the last entry reached is returned.
  constexpr int kMaxLinks = 32;
  ByteView v(file);
  RuntimeFunction at = f;
  for (int link = 0; link < kMaxLinks; ++link) {
    const std::optional<uint64_t> info = FileOffsetOf(layout, file, at.unwind_info, 4);
    if (!info) return at.begin;
    // The first byte holds the version in its low 3 bits and the flags in its top 5.
    const uint8_t flags = file[*info] >> 3;
    if ((flags & kChainInfo) == 0) return at.begin;
    // The parent entry follows the unwind codes, whose count is rounded up to even.
    const uint32_t codes = file[*info + 2];
    // With 3 unwind codes, rounded up to 4, the parent lies at unwind_info + 4 + 8.
    const uint32_t parent_rva = at.unwind_info + 4 + 2 * ((codes + 1) & ~1u);
    const std::optional<uint64_t> parent = FileOffsetOf(layout, file, parent_rva, 12);
    if (!parent) return at.begin;
    const RuntimeFunction next{*v.U32(*parent), *v.U32(*parent + 4), *v.U32(*parent + 8)};
    // An empty or reversed parent ends the walk at the entry already reached.
    if (next.end <= next.begin) return at.begin;
    at = next;
  }
  return at.begin;
}

std::vector<FileExport> ReadFileExports(const PeFileLayout& layout, std::span<const uint8_t> file) {
  std::vector<FileExport> out;
  // Directory 0 is the export directory; its 40-byte header must lie in one section's raw data.
  const uint32_t dir = layout.data_directory[0][0], dir_size = layout.data_directory[0][1];
  const std::optional<uint64_t> at = FileOffsetOf(layout, file, dir, 40);
  if (dir == 0 || !at) return out;
  ByteView v(file);
  // The header's fields at 20, 24, 28, 32 and 36: NumberOfFunctions, NumberOfNames, and the RVAs
  // of the function, name and ordinal tables.
  const uint32_t functions = *v.U32(*at + 20), names = *v.U32(*at + 24);
  const uint32_t function_rvas = *v.U32(*at + 28), name_rvas = *v.U32(*at + 32),
                 ordinals = *v.U32(*at + 36);
  // Tables the file does not hold give no exports: no count is trusted beyond the file.
  if (names > file.size() / 4 || functions > file.size() / 4) return out;
  const std::optional<uint64_t> name_table = FileOffsetOf(layout, file, name_rvas, names * 4);
  const std::optional<uint64_t> ordinal_table = FileOffsetOf(layout, file, ordinals, names * 2);
  const std::optional<uint64_t> function_table =
      FileOffsetOf(layout, file, function_rvas, functions * 4);
  if (!name_table || !ordinal_table || !function_table) return out;
  constexpr size_t kMaxName = 1024;
  // Name i goes with ordinal i, an index into the function table with no base added.
  for (uint32_t i = 0; i < names; ++i) {
    const uint16_t ordinal = *v.U16(*ordinal_table + 2ull * i);
    if (ordinal >= functions) continue;
    const uint32_t rva = *v.U32(*function_table + 4ull * ordinal);
    if (rva >= dir && rva - dir < dir_size) continue;  // a forwarder's text
    // Only the name's first byte must lie in a section; the copy below stops at a zero byte, the
    // file's end or 1024 characters, whichever comes first.
    const std::optional<uint64_t> name =
        FileOffsetOf(layout, file, *v.U32(*name_table + 4ull * i), 1);
    if (!name) continue;
    FileExport e{rva, {}};
    for (uint64_t k = *name; k < file.size() && file[k] != 0 && e.name.size() < kMaxName; ++k) {
      e.name.push_back(static_cast<char>(file[k]));
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace tarnwick::pe
