// The one open target process and the reads of its memory. The program only reads: a
// target is opened for query and read access, and every read is all or nothing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pe/target_memory.h"
#include "process/platform.h"

namespace tarnwick::process {

class TargetHandle : public pe::TargetMemory {
 public:
  TargetHandle() = default;
  TargetHandle(const TargetHandle&) = delete;
  TargetHandle& operator=(const TargetHandle&) = delete;
  ~TargetHandle() override { Close(); }

  // Opens `process_id` on `platform` with kProcessQueryAndRead, inheritance off, in place of
  // the handle held so far (which is closed). A process that cannot be opened leaves handle 0,
  // and every read then fails. Returns whether it was opened.
  bool Open(Platform& platform, uint32_t process_id);
  void Close();
  PlatformHandle handle() const { return handle_; }
  bool is_open() const { return handle_ != 0; }

  // pe::TargetMemory: all or nothing; false while no process is open.
  bool ReadMemory(uint32_t address, std::span<uint8_t> out) const override;

 private:
  Platform* platform_ = nullptr;
  PlatformHandle handle_ = 0;
};

// A block read. When every byte was read, `ok` is true and `bytes` holds them all.
struct BlockRead {
  std::vector<uint8_t> bytes;
  bool ok = false;
};

// Pieces of this many bytes make up one block read.
inline constexpr uint32_t kBlockReadPiece = 1u << 20;

// Reads `size` bytes at `address`, kBlockReadPiece at a time, all or nothing. The read stops
// at the first piece that cannot be read, so a range much larger than the readable memory at
// its start costs no more than what was read: `bytes` then ends with that piece as zeros.
BlockRead ReadTargetBlock(const pe::TargetMemory& target, uint32_t address, uint32_t size);

// Reads one byte into `value`; false when it could not be read (`value` then unchanged).
bool ReadTargetByte(const pe::TargetMemory& target, uint32_t address, uint8_t& value);

}  // namespace tarnwick::process
