// Compact storage for the lines of a list: millions of listing lines must fit the 2 GB
// address space of the 32-bit program, so a line costs its text, a varint length (one byte
// below 128 characters) and a 32-bit handle, with no per-line allocation. Texts live in
// 1 MiB chunks of one arena; the handles, in line order, say where. Inserting a line moves
// handles only, and a changed line is rewritten in place when it fits, or else stored anew
// at the end of the arena (which is compacted once more than half of it is left behind).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace tarnwick::controls {

class LineStore {
 public:
  // Texts up to this size share chunks; a longer one gets a chunk of its own.
  static constexpr uint32_t kChunkBits = 20;
  static constexpr uint32_t kChunkSize = uint32_t{1} << kChunkBits;
  // Handles hold the chunk number above the position: at most this many chunks.
  static constexpr uint32_t kMaxChunks = uint32_t{1} << (32 - kChunkBits);
  static constexpr int kMaxLines = 0x7FFFFFFE;

  LineStore() = default;
  LineStore(const LineStore&) = delete;
  LineStore& operator=(const LineStore&) = delete;

  int Count() const { return static_cast<int>(handles_.size()); }
  // Text of line `index`, which must be in 0..Count()-1. Valid until the next change.
  std::string_view Text(int index) const;

  // Each returns false, with the lines unchanged, when memory or the arena's capacity
  // runs out. `index` must be in 0..Count() for Insert and 0..Count()-1 for Replace.
  bool Append(std::string_view text);
  bool Insert(int index, std::string_view text);
  bool Replace(int index, std::string_view text);
  void Clear();

  // Bytes held for the lines: chunks, handle array and chunk table.
  size_t MemoryBytes() const;
  // Bytes of records that no line refers to any more (left behind by Replace).
  uint64_t GarbageBytes() const { return garbage_; }

 private:
  struct Chunk {
    std::unique_ptr<char[]> data;
    uint32_t size = 0;
  };

  // Writes length and text into the arena; false when out of memory or chunk numbers.
  bool Store(std::string_view text, uint32_t& handle);
  char* At(uint32_t handle) const;
  // Rewrites the arena with the live lines only, in line order.
  void Compact();

  std::vector<Chunk> chunks_;
  std::vector<uint32_t> handles_;
  int open_chunk_ = -1;      // chunk that takes the next short texts
  uint32_t open_used_ = 0;   // bytes used in it
  uint64_t arena_used_ = 0;  // bytes of all records written, garbage included
  uint64_t garbage_ = 0;     // bytes of records no line refers to any more
};

}  // namespace tarnwick::controls
