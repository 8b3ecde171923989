/*
 * Holds a simulated address space as a sorted list of mapped ranges plus a map from page number to
 * page buffer, with buffers created only by Write. Map adds ranges and IsMapped checks coverage.
 * Read and Write check coverage first, then work page by page, and Read gives zeros for pages that
 * have no buffer. Clear moves buffers to spare_ so that later writes reuse them.
 */
#include "process/image/sparse_memory.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::process::image {

bool SparseMemory::IsFree(uint32_t address, uint64_t size) const {
  const uint64_t end = uint64_t{address} + size;
  // Range ends are exclusive 64-bit values, so a range may end exactly at 4 GiB but not past it.
  if (end > 0x100000000ull) return false;
  for (const Range& r : ranges_) {
    if (r.start < end && address < r.end) return false;
  }
  return true;
}

bool SparseMemory::Map(uint32_t address, uint32_t size) {
  if (address % kPageSize != 0 || size == 0) return false;
  // Size is rounded up to whole pages: 5000 bytes map 8192.
  const uint64_t length = (uint64_t{size} + kPageSize - 1) / kPageSize * kPageSize;
  if (!IsFree(address, length)) return false;
  Range r{address, address + length};
  // Inserting at upper_bound keeps ranges_ sorted by start, which IsMapped's search relies on.
  ranges_.insert(std::upper_bound(ranges_.begin(), ranges_.end(), r,
                                  [](const Range& a, const Range& b) { return a.start < b.start; }),
                 r);
  return true;
}

bool SparseMemory::IsMapped(uint32_t address, uint64_t size) const {
  uint64_t at = address;
  const uint64_t end = at + size;
  while (at < end) {
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), at,
                               [](uint64_t a, const Range& r) { return a < r.start; });
    if (it == ranges_.begin()) return false;
    --it;
    if (at >= it->end) return false;
    // Jumping to the range's end lets a span cross adjacent ranges: with [0x1000,0x2000) and
    // [0x2000,0x3000) mapped, 0x1000 bytes at 0x1800 pass, while a gap fails. An empty span counts
    // as mapped.
    at = it->end;
  }
  return true;
}

namespace {

// Calls piece(page number, offset in the page, offset in the span, length) for each piece of
// [address, address + size) that lies in one page.
template <typename Piece>
void ForEachPagePiece(uint32_t address, size_t size, uint32_t page_size, Piece piece) {
  uint64_t at = address;
  size_t done = 0;
  while (done < size) {
    const uint32_t page = static_cast<uint32_t>(at / page_size);
    const size_t off = static_cast<size_t>(at % page_size);
    // For 0x20 bytes at 0x1FF0: page 1 at offset 0xFF0 for 16 bytes, then page 2 at offset 0 for
    // 16.
    const size_t n = std::min(size - done, size_t{page_size} - off);
    piece(page, off, done, n);
    done += n;
    at += n;
  }
}

}  // namespace

bool SparseMemory::Read(uint32_t address, std::span<uint8_t> out) const {
  if (!IsMapped(address, out.size())) return false;
  ForEachPagePiece(
      address, out.size(), kPageSize, [&](uint32_t page, size_t off, size_t done, size_t n) {
        auto it = pages_.find(page);
        if (it == pages_.end()) {
          std::memset(out.data() + done, 0, n);  // a page nothing was written to reads as zeros
        } else {
          std::memcpy(out.data() + done, it->second->data() + off, n);
        }
      });
  return true;
}

const uint8_t* SparseMemory::PageData(uint32_t page) const {
  static const Page kZeros{};
  if (!IsMapped(page * kPageSize, kPageSize)) return nullptr;
  auto it = pages_.find(page);
  return it == pages_.end() ? kZeros.data() : it->second->data();
}

bool SparseMemory::Write(uint32_t address, std::span<const uint8_t> bytes) {
  if (!IsMapped(address, bytes.size())) return false;
  ForEachPagePiece(address, bytes.size(), kPageSize,
                   [&](uint32_t page, size_t off, size_t done, size_t n) {
                     std::unique_ptr<Page>& p = pages_[page];
                     if (!p && !spare_.empty()) {
                       p = std::move(spare_.back());
                       spare_.pop_back();
                       // A reused buffer holds old bytes; it is zeroed only when the write covers
                       // part of the page, since a full-page copy overwrites all of it.
                       if (n != kPageSize) p->fill(0);
                     }
                     if (!p) p = std::make_unique<Page>(Page{});
                     std::memcpy(p->data() + off, bytes.data() + done, n);
                   });
  return true;
}

void SparseMemory::Clear() {
  // Buffers move to spare_ instead of being freed.
  for (auto& [number, page] : pages_) spare_.push_back(std::move(page));
  pages_.clear();
  ranges_.clear();
}

}  // namespace tarnwick::process::image
