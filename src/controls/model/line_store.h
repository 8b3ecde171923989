// Compact storage for the lines of a list: millions of listing lines must fit the 2 GB
// address space of the 32-bit program, so a line costs its text, a varint length (one byte
// below 128 characters) and a 32-bit handle, with no per-line allocation. Texts live in
// 1 MiB chunks of one arena; the handles, in line order, say where. Inserting a line moves
// handles only, and a changed line is rewritten in place when it fits, or else stored anew
// at the end of the arena (which is compacted once more than half of it is left behind).
// An instruction line of a listing can be kept as its offset in the listed code instead
// (the handle alone, some 70 characters less): its text is made again when asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listing/list_sink.h"

namespace tarnwick::controls {

class LineStore {
 public:
  // Texts up to this size share chunks; a longer one gets a chunk of its own.
  static constexpr uint32_t kChunkBits = 20;
  static constexpr uint32_t kChunkSize = uint32_t{1} << kChunkBits;
  // A handle with this bit holds an offset in the kept code; the others hold the chunk
  // number above the position: at most this many chunks.
  static constexpr uint32_t kCodeBit = uint32_t{1} << 31;
  static constexpr uint32_t kMaxChunks = uint32_t{1} << (31 - kChunkBits);
  static constexpr int kMaxLines = 0x7FFFFFFE;

  LineStore() = default;
  LineStore(const LineStore&) = delete;
  LineStore& operator=(const LineStore&) = delete;

  int Count() const { return static_cast<int>(handles_.size()); }
  // Text of line `index`, which must be in 0..Count()-1. Valid until the next change or
  // the next call of Text.
  std::string_view Text(int index) const;
  // The address of line `index` when it is kept as an offset in the code; else nullopt.
  std::optional<uint32_t> KeptAddress(int index) const;

  // Each returns false, with the lines unchanged, when memory or the arena's capacity
  // runs out. `index` must be in 0..Count() for Insert and 0..Count()-1 for Replace.
  bool Append(std::string_view text);
  bool Insert(int index, std::string_view text);
  bool Replace(int index, std::string_view text);
  void Clear();

  // The code that instruction lines appended from now on are kept against. Lines kept
  // against earlier code become texts first; when memory runs out for that, the call
  // returns false and instruction lines are appended as texts until the next KeepCode.
  bool KeepCode(std::shared_ptr<const listing::ListedCode> code);
  // Appends the instruction line `text`, kept as `offset` when code is kept (and the offset
  // fits a handle), else as its text.
  bool AppendInstruction(uint32_t offset, std::string_view text);

  // Bytes held for the lines: chunks, handle array, chunk table and the kept code.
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
  static bool Kept(uint32_t handle) { return (handle & kCodeBit) != 0; }
  // Rewrites the arena with the live lines only, in line order.
  void Compact();

  std::vector<Chunk> chunks_;
  std::vector<uint32_t> handles_;
  int open_chunk_ = -1;      // chunk that takes the next short texts
  uint32_t open_used_ = 0;   // bytes used in it
  uint64_t arena_used_ = 0;  // bytes of all records written, garbage included
  uint64_t garbage_ = 0;     // bytes of records no line refers to any more
  std::shared_ptr<const listing::ListedCode> code_;
  size_t kept_lines_ = 0;     // lines held as offsets in code_
  bool keeping_ = false;      // whether appended instruction lines are kept against code_
  mutable std::string made_;  // the text last made for a kept line
};

}  // namespace tarnwick::controls
