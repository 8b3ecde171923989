/*
 * Names the field of a PE image's headers that holds a byte offset, returning that field's offset,
 * size and name. HeaderFieldAt walks the DOS header, the DOS stub, the PE signature, the file
 * header, the optional header (PE32 or PE32+, chosen by its Magic) with its data directories, then
 * the section table. For each part it picks a field from one of the constant tables. Malformed or
 * too short headers are reported as one wide "headers" field.
 */
#include "analysis/header_fields.h"

#include <cstring>
#include <string_view>

namespace tarnwick::analysis {
namespace {

// offset is relative to the start of its structure; size is in bytes.
struct Field {
  uint16_t offset;
  uint8_t size;
  std::string_view name;
};

// clang-format off
constexpr Field kFileHeader[] = {
    {0, 2, "Machine"}, {2, 2, "NumberOfSections"}, {4, 4, "TimeDateStamp"},
    {8, 4, "PointerToSymbolTable"}, {12, 4, "NumberOfSymbols"},
    {16, 2, "SizeOfOptionalHeader"}, {18, 2, "Characteristics"},
};
// The fields both forms share, up to ImageBase's end in PE32+ (the first 24 bytes alike).
constexpr Field kOptional32[] = {
    {0, 2, "Magic"}, {2, 1, "MajorLinkerVersion"}, {3, 1, "MinorLinkerVersion"},
    {4, 4, "SizeOfCode"}, {8, 4, "SizeOfInitializedData"}, {12, 4, "SizeOfUninitializedData"},
    {16, 4, "AddressOfEntryPoint"}, {20, 4, "BaseOfCode"}, {24, 4, "BaseOfData"},
    {28, 4, "ImageBase"}, {32, 4, "SectionAlignment"}, {36, 4, "FileAlignment"},
    {40, 2, "MajorOperatingSystemVersion"}, {42, 2, "MinorOperatingSystemVersion"},
    {44, 2, "MajorImageVersion"}, {46, 2, "MinorImageVersion"},
    {48, 2, "MajorSubsystemVersion"}, {50, 2, "MinorSubsystemVersion"},
    {52, 4, "Win32VersionValue"}, {56, 4, "SizeOfImage"}, {60, 4, "SizeOfHeaders"},
    {64, 4, "CheckSum"}, {68, 2, "Subsystem"}, {70, 2, "DllCharacteristics"},
    {72, 4, "SizeOfStackReserve"}, {76, 4, "SizeOfStackCommit"},
    {80, 4, "SizeOfHeapReserve"}, {84, 4, "SizeOfHeapCommit"}, {88, 4, "LoaderFlags"},
    {92, 4, "NumberOfRvaAndSizes"},
};
// PE32+ has no BaseOfData, and its ImageBase and stack and heap sizes are 8 bytes, so its fixed
// part is 112 bytes against 96.
constexpr Field kOptional64[] = {
    {0, 2, "Magic"}, {2, 1, "MajorLinkerVersion"}, {3, 1, "MinorLinkerVersion"},
    {4, 4, "SizeOfCode"}, {8, 4, "SizeOfInitializedData"}, {12, 4, "SizeOfUninitializedData"},
    {16, 4, "AddressOfEntryPoint"}, {20, 4, "BaseOfCode"}, {24, 8, "ImageBase"},
    {32, 4, "SectionAlignment"}, {36, 4, "FileAlignment"},
    {40, 2, "MajorOperatingSystemVersion"}, {42, 2, "MinorOperatingSystemVersion"},
    {44, 2, "MajorImageVersion"}, {46, 2, "MinorImageVersion"},
    {48, 2, "MajorSubsystemVersion"}, {50, 2, "MinorSubsystemVersion"},
    {52, 4, "Win32VersionValue"}, {56, 4, "SizeOfImage"}, {60, 4, "SizeOfHeaders"},
    {64, 4, "CheckSum"}, {68, 2, "Subsystem"}, {70, 2, "DllCharacteristics"},
    {72, 8, "SizeOfStackReserve"}, {80, 8, "SizeOfStackCommit"},
    {88, 8, "SizeOfHeapReserve"}, {96, 8, "SizeOfHeapCommit"}, {104, 4, "LoaderFlags"},
    {108, 4, "NumberOfRvaAndSizes"},
};
// The 16 data directory slots, in order; the slot number indexes this table.
constexpr std::string_view kDirectories[16] = {
    "Export", "Import", "Resource", "Exception", "Security", "BaseReloc", "Debug",
    "Architecture", "GlobalPtr", "TLS", "LoadConfig", "BoundImport", "IAT", "DelayImport",
    "CLR", "Reserved"};
// Each section header is 40 bytes; these fields cover all of them.
constexpr Field kSection[] = {
    {0, 8, "Name"}, {8, 4, "VirtualSize"}, {12, 4, "VirtualAddress"},
    {16, 4, "SizeOfRawData"}, {20, 4, "PointerToRawData"}, {24, 4, "PointerToRelocations"},
    {28, 4, "PointerToLinenumbers"}, {32, 2, "NumberOfRelocations"},
    {34, 2, "NumberOfLinenumbers"}, {36, 4, "Characteristics"},
};
// clang-format on

uint32_t Get(std::span<const uint8_t> b, uint64_t at, uint32_t size) {
  // A read past the buffer's end gives 0 instead of failing.
  if (at + size > b.size()) return 0;
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, size);
  return v;
}

// The tables cover their structures without gaps, so every offset a caller passes lies in some
// field, and the result is never null there.
template <size_t N>
const Field* FindField(const Field (&table)[N], uint32_t offset) {
  for (const Field& f : table) {
    if (offset >= f.offset && offset < uint32_t{f.offset} + f.size) return &f;
  }
  return nullptr;
}

HeaderField Make(uint64_t offset, uint32_t size, std::string name) {
  HeaderField f;
  f.offset = static_cast<uint32_t>(offset);
  f.size = size;
  f.name = std::move(name);
  return f;
}

}  // namespace

HeaderField HeaderFieldAt(std::span<const uint8_t> head, uint32_t offset) {
  const uint32_t whole = static_cast<uint32_t>(head.size());
  // A buffer under 64 bytes or without the MZ signature is reported as one field.
  if (head.size() < 64 || head[0] != 'M' || head[1] != 'Z') return Make(0, whole, "headers");
  if (offset < 2) return Make(0, 2, "DOS header e_magic");
  if (offset >= 0x3C && offset < 0x40) return Make(0x3C, 4, "DOS header e_lfanew");
  // The other DOS header bytes are reported one byte at a time.
  if (offset < 0x40) return Make(offset, 1, "DOS header");
  const uint64_t nt = Get(head, 0x3C, 4);
  // The signature (4 bytes) and the file header (20) must fit in the buffer, and the PE signature
  // must be present.
  if (nt + 24 > head.size() || Get(head, nt, 4) != 0x4550) {
    return Make(0x40, whole - 0x40, "headers");
  }
  if (offset < nt) return Make(0x40, static_cast<uint32_t>(nt - 0x40), "DOS stub");
  if (offset < nt + 4) return Make(nt, 4, "Signature");
  if (offset < nt + 24) {
    const Field* f = FindField(kFileHeader, static_cast<uint32_t>(offset - nt - 4));
    return Make(nt + 4 + f->offset, f->size, "FileHeader." + std::string(f->name));
  }
  const uint64_t optional = nt + 24;
  // SizeOfOptionalHeader lies at file header offset 16, which is nt+20.
  const uint32_t optional_size = Get(head, nt + 20, 2);
  const bool wide = Get(head, optional, 2) == 0x20B;
  const uint32_t fixed = wide ? 112 : 96;
  // Only offsets inside the declared optional header size fall here. Example: PE32, rel 104 gives
  // directory 1 (Import); (104-96)%8 = 0 makes it VirtualAddress, at optional+104.
  if (offset < optional + optional_size) {
    const uint64_t rel = offset - optional;
    if (rel < fixed) {
      const Field* f = wide ? FindField(kOptional64, static_cast<uint32_t>(rel))
                            : FindField(kOptional32, static_cast<uint32_t>(rel));
      HeaderField h = Make(optional + f->offset, f->size, "OptionalHeader." + std::string(f->name));
      // ImageBase is flagged as a field the loader writes.
      h.loader_writes = f->name == "ImageBase";
      return h;
    }
    const uint64_t d = (rel - fixed) / 8;
    if (d < 16) {
      const bool is_size = (rel - fixed) % 8 >= 4;
      return Make(optional + fixed + d * 8 + (is_size ? 4 : 0), 4,
                  "OptionalHeader.DataDirectory[" + std::string(kDirectories[d]) + "]." +
                      (is_size ? "Size" : "VirtualAddress"));
    }
    // Bytes past the 16 directories (128 bytes) form one field.
    return Make(optional + fixed + 128, optional_size - fixed - 128, "OptionalHeader (beyond)");
  }
  const uint64_t sections = optional + optional_size;
  // NumberOfSections lies at nt+6.
  const uint32_t count = Get(head, nt + 6, 2);
  if (offset < sections + uint64_t{count} * 40) {
    // Example: offset sections+85 gives section 2, starting at sections+80; rel 5 falls in Name.
    const uint64_t i = (offset - sections) / 40;
    const uint64_t start = sections + i * 40;
    const Field* f = FindField(kSection, static_cast<uint32_t>(offset - start));
    std::string name;
    // The name reads at most 8 bytes, stopping at a NUL or at the buffer's end; unprintable bytes
    // show as '?'.
    for (uint64_t k = start; k < start + 8 && k < head.size() && head[k] != 0; ++k) {
      const char c = static_cast<char>(head[k]);
      name += c >= 0x20 && c < 0x7F ? c : '?';
    }
    HeaderField h = Make(start + f->offset, f->size,
                         "Section[" + std::to_string(i) + "] " + name + " " + std::string(f->name));
    // Only the Name field is marked as text.
    h.text = f->offset == 0;
    return h;
  }
  // Past the section table, each byte is padding.
  return Make(offset, 1, "header padding");
}

}  // namespace tarnwick::analysis
