/*
 * Builds a flat copy of a 32-bit PE image and indexes its tables. The copy comes either from
 * target memory at the module's base (Read) or from a file laid out at its preferred base
 * (LayOut). Both paths end in Load, which resets the object, keeps the bytes and parses the tables
 * through an ImageMemory view over them, so later lookups read the copy and never the target.
 * Sections and import slots are sorted by RVA, and relocations are sorted and deduplicated;
 * SectionAt, ImportAt, Relocated and FirstRelocationFrom binary-search on that order.
 */
#include "analysis/module_image.h"

#include <algorithm>
#include <cstring>

#include "pe/image_parser.h"
#include "pe/image_reader.h"
#include "pe/relocations.h"

namespace tarnwick::analysis {
namespace {

constexpr uint32_t kScnCode = 0x20;
constexpr uint32_t kScnExecute = 0x20000000;
constexpr uint32_t kScnWrite = 0x80000000;
constexpr int kDirectoryTls = 9;
// TLS callbacks read at most.
constexpr uint32_t kMaxTlsCallbacks = 64;

// The NT headers at the image's start, or false.
bool ReadHeaders(std::span<const uint8_t> head, pe::ImageNtHeaders32& nt) {
  // Checks, in order, the DOS signature, that the NT headers at e_lfanew fit in `head`, the NT
  // signature, and the PE32 optional-header magic; a 64-bit image fails the last test.
  pe::ImageDosHeader dos{};
  if (head.size() < sizeof dos) return false;
  std::memcpy(&dos, head.data(), sizeof dos);
  if (dos.e_magic != 0x5A4D) return false;
  if (uint64_t{dos.e_lfanew} + sizeof nt > head.size()) return false;
  std::memcpy(&nt, head.data() + dos.e_lfanew, sizeof nt);
  return nt.Signature == 0x4550 && nt.OptionalHeader.Magic == 0x10B;
}

}  // namespace

bool ImageMemory::ReadMemory(uint32_t address, std::span<uint8_t> out) const {
  // The 64-bit offset keeps offset + size from wrapping; an address below the base is refused by
  // the first test.
  const uint64_t offset = uint64_t{address} - base_;
  if (address < base_ || offset + out.size() > image_.size()) return false;
  std::memcpy(out.data(), image_.data() + offset, out.size());
  return true;
}

bool ModuleImage::Read(const pe::TargetMemory& memory, uint32_t base) {
  std::vector<uint8_t> head(pe::kTargetPageSize);
  if (!memory.ReadMemory(base, head)) return false;
  pe::ImageNtHeaders32 nt{};
  if (!ReadHeaders(head, nt)) return false;
  // Only the first page has been read, so a SizeOfImage under a page, above kMaxAnalysedImage or
  // past the 32-bit address space is refused before the large buffer is allocated.
  const uint32_t size = nt.OptionalHeader.SizeOfImage;
  if (size < pe::kTargetPageSize || size > kMaxAnalysedImage ||
      uint64_t{base} + size > (uint64_t{1} << 32))
    return false;
  std::vector<uint8_t> image(size, 0);
  // In large reads first; a read that fails is made again page by page, so an unreadable
  // page leaves zeros and no more.
  constexpr uint32_t kChunk = 64 * pe::kTargetPageSize;
  for (uint32_t at = 0; at < size; at += kChunk) {
    const uint32_t n = std::min(kChunk, size - at);
    std::span<uint8_t> chunk(image.data() + at, n);
    if (memory.ReadMemory(base + at, chunk)) continue;
    for (uint32_t p = 0; p < n; p += pe::kTargetPageSize) {
      std::span<uint8_t> page = chunk.subspan(p, std::min(pe::kTargetPageSize, n - p));
      if (!memory.ReadMemory(base + at + p, page)) std::fill(page.begin(), page.end(), 0);
    }
  }
  return Load(std::move(image), base);
}

bool ModuleImage::Load(std::vector<uint8_t> image, uint32_t base) {
  *this = ModuleImage{};
  if (!ReadHeaders(image, nt_)) return false;
  if (image.size() > kMaxAnalysedImage) return false;
  base_ = base;
  bytes_ = std::move(image);
  // The view borrows bytes_, so it must be made after the move; made earlier, it would see the
  // moved-from vector.
  const ImageMemory memory(bytes_, base_);
  return ReadTables(memory);
}

bool ModuleImage::LayOut(std::span<const uint8_t> file) {
  pe::ImageNtHeaders32 nt{};
  if (!ReadHeaders(file, nt)) return false;
  const uint32_t size = nt.OptionalHeader.SizeOfImage;
  if (size < pe::kTargetPageSize || size > kMaxAnalysedImage) return false;
  std::vector<uint8_t> image(size, 0);
  const uint32_t headers = std::min<uint64_t>({nt.OptionalHeader.SizeOfHeaders, file.size(), size});
  std::memcpy(image.data(), file.data(), headers);
  pe::ImageDosHeader dos{};
  std::memcpy(&dos, file.data(), sizeof dos);
  // The section table follows the 4-byte signature, the 20-byte file header and the optional
  // header; each entry is 40 bytes, and an entry running past the file ends the loop.
  const uint64_t table = uint64_t{dos.e_lfanew} + 24 + nt.FileHeader.SizeOfOptionalHeader;
  for (uint32_t i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
    pe::ImageSectionHeader h{};
    if (table + 40ull * (i + 1) > file.size()) break;
    std::memcpy(&h, file.data() + table + 40ull * i, sizeof h);
    if (h.VirtualAddress >= size || h.PointerToRawData >= file.size()) continue;
    // The copy is bounded by the raw size, the file bytes left, the image bytes left and a nonzero
    // VirtualSize: raw 0x1200 with VirtualSize 0x1000 copies 0x1000, and the rest stays zero.
    uint64_t n = std::min<uint64_t>(h.SizeOfRawData, file.size() - h.PointerToRawData);
    n = std::min<uint64_t>(n, size - h.VirtualAddress);
    if (h.VirtualSize != 0) n = std::min<uint64_t>(n, h.VirtualSize);
    std::memcpy(image.data() + h.VirtualAddress, file.data() + h.PointerToRawData, n);
  }
  // No relocation is applied, so the bytes hold the file's values for ImageBase.
  return Load(std::move(image), nt.OptionalHeader.ImageBase);
}

bool ModuleImage::ReadTables(const pe::TargetMemory& memory) {
  const uint32_t size = this->size();
  const pe::ImageInfo info = pe::ParseImage(memory, base_);
  entry_rva_ = nt_.OptionalHeader.AddressOfEntryPoint;
  for (const pe::ImageSectionHeader& h : info.sections) {
    ImageSection s;
    s.rva = h.VirtualAddress;
    if (s.rva >= size) continue;
    // A zero VirtualSize falls back to the raw size, cut at the image end; a section left with no
    // size is dropped.
    const uint32_t virt = h.VirtualSize != 0 ? h.VirtualSize : h.SizeOfRawData;
    s.size = std::min(virt, size - s.rva);
    s.code = (h.Characteristics & (kScnCode | kScnExecute)) != 0;
    s.writable = (h.Characteristics & kScnWrite) != 0;
    if (s.size != 0) sections_.push_back(s);
  }
  std::sort(sections_.begin(), sections_.end(),
            [](const ImageSection& a, const ImageSection& b) { return a.rva < b.rva; });
  for (const pe::ExportEntry& e : info.exports) {
    // An address below the base wraps to a large unsigned value, so it fails the size test just as
    // one past the image does.
    const uint32_t rva = e.address - base_;
    if (rva < size) exports_.push_back({rva, e.name});
  }
  for (const pe::ImportModule& m : info.imports) {
    for (const pe::ImportFunction& f : m.functions) {
      if (f.iat_rva < size) imports_.push_back({f.iat_rva, m.name, f.name});
    }
  }
  std::sort(imports_.begin(), imports_.end(),
            [](const ImportSlot& a, const ImportSlot& b) { return a.rva < b.rva; });

  const pe::ImageOptionalHeader32& opt = nt_.OptionalHeader;
  const uint32_t dirs = std::min<uint32_t>(opt.NumberOfRvaAndSizes, pe::kNumberOfDirectoryEntries);
  if (dirs > pe::kDirectoryBaseReloc) {
    const pe::ImageDataDirectory& d = opt.DataDirectory[pe::kDirectoryBaseReloc];
    // Both readers refuse places past the image. Only HIGHLOW entries, which fix 32-bit places,
    // are kept, then sorted and deduplicated for the binary searches.
    pe::ForEachRelocation(
        d.VirtualAddress, d.Size, size,
        [&](uint64_t rva, uint32_t& v) { return rva + 4 <= size && Read32(uint32_t(rva), v); },
        [&](uint64_t rva, uint16_t& v) {
          if (rva + 2 > size) return false;
          std::memcpy(&v, bytes_.data() + rva, 2);
          return true;
        },
        [&](uint64_t rva, int type) {
          if (type == pe::kRelocationHighLow) relocations_.push_back(static_cast<uint32_t>(rva));
        });
    std::sort(relocations_.begin(), relocations_.end());
    relocations_.erase(std::unique(relocations_.begin(), relocations_.end()), relocations_.end());
  }
  if (dirs > kDirectoryTls) {
    const pe::ImageDataDirectory& d = opt.DataDirectory[kDirectoryTls];
    uint32_t callbacks_va = 0;
    // Offset 12 of the 32-bit TLS directory holds the callback array's VA. It and each entry are
    // turned into RVAs by subtracting the base. The walk ends at a zero or unreadable entry or
    // after kMaxTlsCallbacks. An entry outside the image is skipped without ending it.
    if (d.VirtualAddress != 0 && Read32(d.VirtualAddress + 12, callbacks_va)) {
      for (uint32_t i = 0; i < kMaxTlsCallbacks && callbacks_va != 0; ++i) {
        uint32_t va = 0;
        if (!Read32(callbacks_va - base_ + 4 * i, va) || va == 0) break;
        if (va - base_ < size) tls_callbacks_.push_back(va - base_);
      }
    }
  }
  return true;
}

const ImageSection* ModuleImage::SectionAt(uint32_t rva) const {
  // The section before the first one starting above rva is the only candidate: with sections at
  // 0x1000 (size 0x500) and 0x2000, rva 0x1800 gives offset 0x800, not under 0x500, so nullptr.
  auto it = std::upper_bound(sections_.begin(), sections_.end(), rva,
                             [](uint32_t r, const ImageSection& s) { return r < s.rva; });
  if (it == sections_.begin()) return nullptr;
  --it;
  return rva - it->rva < it->size ? &*it : nullptr;
}

const ImportSlot* ModuleImage::ImportAt(uint32_t rva) const {
  auto it = std::lower_bound(imports_.begin(), imports_.end(), rva,
                             [](const ImportSlot& s, uint32_t r) { return s.rva < r; });
  return it != imports_.end() && it->rva == rva ? &*it : nullptr;
}

bool ModuleImage::Relocated(uint32_t rva) const {
  return std::binary_search(relocations_.begin(), relocations_.end(), rva);
}

size_t ModuleImage::FirstRelocationFrom(uint32_t rva) const {
  return static_cast<size_t>(std::lower_bound(relocations_.begin(), relocations_.end(), rva) -
                             relocations_.begin());
}

bool ModuleImage::Read32(uint32_t rva, uint32_t& value) const {
  if (uint64_t{rva} + 4 > bytes_.size()) return false;
  std::memcpy(&value, bytes_.data() + rva, 4);
  return true;
}

}  // namespace tarnwick::analysis
