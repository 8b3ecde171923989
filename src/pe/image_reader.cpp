/*
 * Implements the page cache and the byte access behind ImageReader. CachedPages maps each page
 * number to one slot by page modulo the slot count, and it reads the target again only when that
 * slot holds a different page. Bytes turns an image offset into a pointer that runs to the end of
 * one page, and it falls back to a shared page of zeros. CopyRaw and Text walk page by page over
 * Bytes, so neither ever reads past a page end.
 */
#include "pe/image_reader.h"

#include <algorithm>

namespace tarnwick::pe {
namespace {

// Served for pages that cannot be read and for addresses past 32 bits, so callers always get
// `avail` bytes they can read.
constexpr std::array<uint8_t, kTargetPageSize> kZeroPage{};

}  // namespace

struct CachedPages::Slot {
  // All ones in 64 bits equals no uint32_t page number, so the first Page call on a fresh slot
  // always reads.
  uint64_t page = ~uint64_t{0};
  bool readable = false;
  std::unique_ptr<std::array<uint8_t, kTargetPageSize>> bytes;
};

// Clamped to at least one slot, so that `page % slot_count_` in Page never divides by zero.
CachedPages::CachedPages(const TargetMemory& target, uint32_t slots)
    : target_(target),
      slots_(new Slot[std::max<uint32_t>(slots, 1)]),
      slot_count_(std::max<uint32_t>(slots, 1)) {}

CachedPages::~CachedPages() = default;

const uint8_t* CachedPages::Page(uint32_t page) {
  // Direct-mapped: with 256 slots, pages 3 and 259 share slot 3 and evict each other.
  Slot& s = slots_[page % slot_count_];
  if (s.page != page) {
    // The buffer is made on the slot's first use and reused by every later page the slot holds.
    if (!s.bytes) s.bytes = std::make_unique<std::array<uint8_t, kTargetPageSize>>();
    // A failed read still records the page, so the same unreadable page is not asked for again
    // until its slot is evicted.
    s.readable = target_.ReadMemory(page * kTargetPageSize, *s.bytes);
    s.page = page;
  }
  return s.readable ? s.bytes->data() : nullptr;
}

const uint8_t* ImageReader::Bytes(uint64_t offset, size_t& avail, bool& readable) {
  // The sum is 64-bit and can pass 0xFFFFFFFF; then no page is fetched and zeros are returned.
  const uint64_t address = uint64_t{base_} + offset;
  const size_t in_page = static_cast<size_t>(address % kTargetPageSize);
  // For example, address 0x1FF0 gives in_page 0xFF0 and avail 16.
  avail = kTargetPageSize - in_page;
  const uint8_t* page = nullptr;
  if (address <= 0xFFFFFFFFull)
    page = pages_.Page(static_cast<uint32_t>(address / kTargetPageSize));
  readable = page != nullptr;
  return (readable ? page : kZeroPage.data()) + in_page;
}

void ImageReader::CopyRaw(uint64_t offset, std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    size_t avail = 0;
    bool readable = false;
    const uint8_t* p = Bytes(offset + done, avail, readable);
    const size_t n = std::min(avail, out.size() - done);
    std::memcpy(out.data() + done, p, n);
    done += n;
  }
}

bool ImageReader::Text(uint64_t offset, uint64_t max_length, uint64_t& budget, std::string* out) {
  uint64_t at = offset;
  const uint64_t end =
      std::min(bound_, max_length == ~uint64_t{0} ? bound_ : offset + max_length + 1);
  while (true) {
    if (at >= end || budget == 0) return false;
    size_t avail = 0;
    bool readable = false;
    const uint8_t* p = Bytes(at, avail, readable);
    const uint64_t limit = std::min<uint64_t>({uint64_t{avail}, end - at, budget});
    const void* zero = std::memchr(p, 0, static_cast<size_t>(limit));
    const size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - p)
                                     : static_cast<size_t>(limit);
    // The zero byte is charged too: "abc" followed by its zero costs 4.
    budget -= n + (zero != nullptr ? 1 : 0);
    // A text that starts on an unreadable page meets a zero at once, so it reads as empty text
    // with true.
    if (out != nullptr) out->append(reinterpret_cast<const char*>(p), n);
    if (zero != nullptr) return true;
    at += n;
  }
}

}  // namespace tarnwick::pe
