// The memory of a simulated process: mapped ranges, and page contents only where something
// was written. Pages a range holds but nothing filled read as zero and cost nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace tarnwick::process::image {

inline constexpr uint32_t kPageSize = 4096;

class SparseMemory {
 public:
  // Maps [address, address + size) (whole pages). False when it would pass 4 GiB or
  // overlap a mapped range.
  bool Map(uint32_t address, uint32_t size);
  bool IsFree(uint32_t address, uint64_t size) const;
  // True when every byte of [address, address + size) is mapped.
  bool IsMapped(uint32_t address, uint64_t size) const;
  // All or nothing: false (and `out` untouched) when any byte is unmapped.
  bool Read(uint32_t address, std::span<uint8_t> out) const;
  // The kPageSize bytes of page `page` (address / kPageSize): nullptr when the page is not
  // mapped. Valid until the next write.
  const uint8_t* PageData(uint32_t page) const;
  // Writes into mapped memory, creating pages as needed; false when any byte is unmapped.
  bool Write(uint32_t address, std::span<const uint8_t> bytes);
  // Unmaps everything; the pages' buffers are kept for the writes that follow, so that
  // memory mapped anew (the next module of a comparison) costs no allocation.
  void Clear();
  // Bytes of page contents held.
  uint64_t data_bytes() const { return pages_.size() * uint64_t{kPageSize}; }

 private:
  using Page = std::array<uint8_t, kPageSize>;
  struct Range {
    uint32_t start;
    uint64_t end;  // exclusive
  };
  std::vector<Range> ranges_;                                  // sorted by start
  std::unordered_map<uint32_t, std::unique_ptr<Page>> pages_;  // by page number
  std::vector<std::unique_ptr<Page>> spare_;                   // buffers Clear() kept
};

}  // namespace tarnwick::process::image
