/*
 * Locates a PE file's debug directory through data directory 6 and maps its RVA to a file offset
 * through the section table. ReadCodeView scans those fixed 28-byte entries for the first CodeView
 * entry whose data starts with "RSDS", then copies out its GUID, age and path. The span overloads
 * wrap the bytes in MemoryBytes and take the same path.
 */
#include "symbols/codeview.h"

#include <algorithm>

#include "base/hex_text.h"
#include "pe/byte_view.h"

namespace tarnwick::symbols {
namespace {

constexpr uint32_t kDebugDirectoryIndex = 6;
constexpr uint32_t kEntrySize = 28;
constexpr uint32_t kMaxEntries = 64;
constexpr size_t kMaxPathBytes = 1024;

}  // namespace

std::optional<uint32_t> RvaToFileOffset(const pe::PeFileLayout& layout, uint32_t rva) {
  for (const pe::SectionHeader& s : layout.sections) {
    const uint64_t start = s.virtual_address;
    // Subtracting first keeps the test from wrapping. For a section at 0x1000 with 0x200 raw
    // bytes, RVA 0x11FF maps to pointer_to_raw_data + 0x1FF, while 0x1200 falls outside it. Only
    // the raw size counts, so a zero-filled tail has no file offset.
    if (rva >= start && rva - start < s.size_of_raw_data) {
      return static_cast<uint32_t>(uint64_t{s.pointer_to_raw_data} + (rva - start));
    }
  }
  // Headers are mapped as they are in the file.
  if (rva < layout.size_of_headers) return rva;
  return std::nullopt;
}

std::vector<DebugDirectoryEntry> ReadDebugDirectory(FileBytes& bytes,
                                                    const pe::PeFileLayout& layout) {
  std::vector<DebugDirectoryEntry> entries;
  if (layout.number_of_rva_and_sizes <= kDebugDirectoryIndex) return entries;
  const uint32_t rva = layout.data_directory[kDebugDirectoryIndex][0];
  const uint32_t size = layout.data_directory[kDebugDirectoryIndex][1];
  if (rva == 0 || size < kEntrySize) return entries;
  std::optional<uint32_t> at = RvaToFileOffset(layout, rva);
  if (!at) return entries;
  // A size of 70 gives 2 entries and the leftover bytes are ignored; more than 64 entries are cut
  // to 64.
  const uint32_t count = std::min(size / kEntrySize, kMaxEntries);
  pe::ByteView file(bytes.Read(*at, uint64_t{count} * kEntrySize));
  for (uint32_t i = 0; i < count; ++i) {
    pe::ByteView e(file.Sub(uint64_t{i} * kEntrySize, kEntrySize));
    if (e.size() == 0) break;
    // Bytes 12 to 27 of an entry hold type, data size, data RVA and file pointer, in that order;
    // the first 12 bytes are skipped.
    entries.push_back({*e.U32(12), *e.U32(16), *e.U32(20), *e.U32(24)});
  }
  return entries;
}

std::optional<CodeViewRecord> ReadCodeView(std::span<const uint8_t> bytes,
                                           const pe::PeFileLayout& layout) {
  MemoryBytes file(bytes);
  return ReadCodeView(file, layout);
}

std::optional<CodeViewRecord> ReadCodeView(FileBytes& file, const pe::PeFileLayout& layout) {
  for (const DebugDirectoryEntry& e : ReadDebugDirectory(file, layout)) {
    if (e.type != kDebugTypeCodeView || e.size < 24) continue;
    // The raw-data pointer is what a file reader uses; the RVA is the fallback for tools that
    // leave it zero.
    uint64_t at = e.file_offset;
    if (at == 0) {
      std::optional<uint32_t> off = RvaToFileOffset(layout, e.rva);
      if (!off) continue;
      at = *off;
    }
    // Reads at most 24 header bytes plus 1024 path bytes, however large the entry claims to be.
    std::span<const uint8_t> rec = file.Read(at, std::min<uint32_t>(e.size, 24 + kMaxPathBytes));
    if (rec.size() < 24 || rec[0] != 'R' || rec[1] != 'S' || rec[2] != 'D' || rec[3] != 'S') {
      continue;
    }
    CodeViewRecord cv;
    std::copy(rec.begin() + 4, rec.begin() + 20, cv.guid.begin());
    cv.age = *pe::ByteView(rec).U32(20);
    // The path ends at the first zero byte, at the record's end, or after 1024 bytes, whichever
    // comes first.
    for (size_t i = 24; i < rec.size() && rec[i] != 0 && cv.pdb_path.size() < kMaxPathBytes; ++i) {
      cv.pdb_path += static_cast<char>(rec[i]);
    }
    return cv;
  }
  return std::nullopt;
}

std::string GuidText(const std::array<uint8_t, 16>& g) {
  std::string s;
  pe::ByteView v(g);
  // Stored bytes 00 11 22 33 print as 33221100. The next two 16-bit fields print high byte first,
  // and the last 8 bytes print in stored order.
  base::AppendHex8(s, *v.U32(0));
  for (int i : {4, 6}) {
    const uint16_t w = *v.U16(i);
    base::AppendHexPair(s, static_cast<uint8_t>(w >> 8));
    base::AppendHexPair(s, static_cast<uint8_t>(w));
  }
  for (int i = 8; i < 16; ++i) base::AppendHexPair(s, g[i]);
  return s;
}

std::string GuidRegistryText(const std::array<uint8_t, 16>& g) {
  const std::string t = GuidText(g);
  return "{" + t.substr(0, 8) + "-" + t.substr(8, 4) + "-" + t.substr(12, 4) + "-" +
         t.substr(16, 4) + "-" + t.substr(20) + "}";
}

}  // namespace tarnwick::symbols
