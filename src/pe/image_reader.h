// ImageReader: the one bounds-checked reader of a module image in a target's memory, used by
// the image parser and by the loaded-image loader's import binding. Offsets are relative to
// the image's base and summed in 64 bits; reads of tables and texts must lie within the
// image's bound (its size). The bytes come a page at a time from a PageSource: pages of a
// live target through a small cache (CachedPages), or the pages of a simulated process
// directly.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

#include "pe/target_memory.h"

namespace tarnwick::pe {

inline constexpr uint32_t kTargetPageSize = 4096;

// Whole pages of a target's memory.
class PageSource {
 public:
  virtual ~PageSource() = default;
  // The kTargetPageSize bytes of page `page` (address / kTargetPageSize), valid until the
  // next call; nullptr when the page cannot be read.
  virtual const uint8_t* Page(uint32_t page) = 0;
};

// Pages read through TargetMemory, kept in a direct-mapped cache of `slots` pages (allocated
// as they are first used), so that a walk over a live target asks for each page once.
class CachedPages : public PageSource {
 public:
  explicit CachedPages(const TargetMemory& target, uint32_t slots = 256);
  ~CachedPages() override;
  const uint8_t* Page(uint32_t page) override;

 private:
  struct Slot;
  const TargetMemory& target_;
  std::unique_ptr<Slot[]> slots_;
  uint32_t slot_count_;
};

class ImageReader {
 public:
  ImageReader(PageSource& pages, uint32_t base, uint64_t bound)
      : pages_(pages), base_(base), bound_(bound) {}

  uint32_t base() const { return base_; }
  uint64_t bound() const { return bound_; }
  void set_bound(uint64_t bound) { bound_ = bound; }
  bool Within(uint64_t offset, uint64_t length) const {
    return offset <= bound_ && length <= bound_ - offset;
  }

  // Copies image bytes [offset, offset + out.size()) whatever the bound; bytes of a page
  // that cannot be read, or past the 32-bit address space, are zeros.
  void CopyRaw(uint64_t offset, std::span<uint8_t> out);

  // A value that lies wholly within the bound (as raw little-endian bytes).
  template <typename T>
  std::optional<T> Read(uint64_t offset) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (!Within(offset, sizeof(T))) return std::nullopt;
    T value;
    CopyRaw(offset, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&value), sizeof(T)));
    return value;
  }

  // The zero-terminated text at `offset`: its bytes (without the zero) are appended to *out
  // when `out` is not null. The search for the zero stays within the bound, looks at no more
  // than max_length + 1 bytes and no more than `budget` bytes, and lowers `budget` by the
  // bytes it looked at. False when no zero was found.
  bool Text(uint64_t offset, uint64_t max_length, uint64_t& budget, std::string* out);

  // Walks the 32-bit entries [0, count) of a table at `offset` that lies within the bound,
  // a page at a time: f(index, value) for each entry, or with `skip_zeros` for each entry that
  // is not zero (a page that could not be read is passed over whole). Stops when f returns
  // false, and returns false then.
  template <typename F>
  bool ForEach32(uint64_t offset, uint64_t count, bool skip_zeros, F&& f) {
    for (uint64_t i = 0; i < count;) {
      size_t avail = 0;
      bool readable = false;
      const uint8_t* p = Bytes(offset + 4 * i, avail, readable);
      const uint64_t run = std::min<uint64_t>(avail / 4, count - i);
      if (run == 0) {  // an entry across a page boundary
        uint32_t v = 0;
        CopyRaw(offset + 4 * i, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&v), 4));
        if ((v != 0 || !skip_zeros) && !f(i, v)) return false;
        ++i;
        continue;
      }
      if (readable || !skip_zeros) {
        for (uint64_t j = 0; j < run; ++j) {
          uint32_t v;
          std::memcpy(&v, p + 4 * j, 4);
          if ((v != 0 || !skip_zeros) && !f(i + j, v)) return false;
        }
      }
      i += run;
    }
    return true;
  }

 private:
  // The bytes at image offset `offset` up to the end of their page; `avail` >= 1.
  // `readable` tells whether the page was read (false: the bytes are zeros).
  const uint8_t* Bytes(uint64_t offset, size_t& avail, bool& readable);

  PageSource& pages_;
  uint32_t base_;
  uint64_t bound_;
};

}  // namespace tarnwick::pe
