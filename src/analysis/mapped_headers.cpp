/*
 * Reads a PE image's headers at fixed offsets from the value at 0x3C. The signature, the file
 * header and the optional-header magic must all read and match, or there are no headers; then come
 * the size, entry point and directory count shared by both forms. Directories that fail to read
 * stay zero, and the section table stops at its first unreadable header.
 */
#include "analysis/mapped_headers.h"

#include <algorithm>

namespace tarnwick::analysis {
namespace {

constexpr uint32_t kMaxSections = 96;  // section headers read at most
constexpr uint32_t kPeSignature = 0x00004550;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;

}  // namespace

std::optional<MappedHeaders> ReadHeaders(pe::ImageReader& r) {
  std::optional<uint32_t> lfanew = r.Read<uint32_t>(0x3C);
  if (!lfanew) return std::nullopt;
  const uint64_t nt = *lfanew;
  std::optional<uint32_t> signature = r.Read<uint32_t>(nt);
  std::optional<pe::ImageFileHeader> file = r.Read<pe::ImageFileHeader>(nt + 4);
  std::optional<uint16_t> magic = r.Read<uint16_t>(nt + 24);
  if (!signature || *signature != kPeSignature || !file || !magic ||
      (*magic != kPe32Magic && *magic != kPe32PlusMagic)) {
    return std::nullopt;
  }
  MappedHeaders h;
  h.wide = *magic == kPe32PlusMagic;
  h.time_stamp = file->TimeDateStamp;
  const uint64_t opt = nt + 24;
  std::optional<uint32_t> size = r.Read<uint32_t>(opt + 56);
  std::optional<uint32_t> entry = r.Read<uint32_t>(opt + 16);
  // The directory count sits at 92 in PE32 and 108 in PE32+, and its entries follow 4 bytes on, 8
  // bytes each.
  const uint64_t dirs = opt + (h.wide ? 108 : 92);
  std::optional<uint32_t> dir_count = r.Read<uint32_t>(dirs);
  if (!size || !entry || !dir_count) return std::nullopt;
  h.size_of_image = *size;
  h.entry_point = *entry;
  // A count larger than the array is cut to its length, so a bad header cannot overrun
  // `directories`.
  const uint32_t n = std::min<uint32_t>(*dir_count, pe::kNumberOfDirectoryEntries);
  for (uint32_t i = 0; i < n; ++i) {
    h.directories[i] =
        r.Read<pe::ImageDataDirectory>(dirs + 4 + 8 * i).value_or(pe::ImageDataDirectory{});
  }
  // The table starts after the optional header at the size the file header declares, not at a size
  // implied by the magic.
  const uint64_t table = nt + 24 + file->SizeOfOptionalHeader;
  const uint32_t count = std::min<uint32_t>(file->NumberOfSections, kMaxSections);
  for (uint32_t i = 0; i < count; ++i) {
    std::optional<pe::ImageSectionHeader> s = r.Read<pe::ImageSectionHeader>(table + 40 * i);
    if (!s) break;
    h.sections.push_back(*s);
  }
  return h;
}

}  // namespace tarnwick::analysis
