/*
 * Holds one open process handle on a Platform and reads target memory through it, plus two helpers
 * that read through any pe::TargetMemory. Open closes the previous handle first, and a failed open
 * leaves handle 0, on which every ReadMemory fails.
 */
#include "process/target_handle.h"

#include <algorithm>

namespace tarnwick::process {

bool TargetHandle::Open(Platform& platform, uint32_t process_id) {
  Close();
  platform_ = &platform;
  handle_ = platform.Open(kProcessQueryAndRead, false, process_id);
  return handle_ != 0;
}

void TargetHandle::Close() {
  if (platform_ != nullptr && handle_ != 0) platform_->Close(handle_);
  handle_ = 0;
}

bool TargetHandle::ReadMemory(uint32_t address, std::span<uint8_t> out) const {
  if (platform_ == nullptr || handle_ == 0) return false;
  return platform_->ReadMemory(handle_, address, out);
}

BlockRead ReadTargetBlock(const pe::TargetMemory& target, uint32_t address, uint32_t size) {
  BlockRead r;
  for (uint32_t done = 0; done < size;) {
    // Pieces are read in order and the buffer grows one piece at a time: for 2.5 MiB with the
    // second piece unreadable, `bytes` ends at 2 MiB with its last MiB zeroed.
    const uint32_t n = std::min(kBlockReadPiece, size - done);
    r.bytes.resize(size_t{done} + n);
    if (!target.ReadMemory(address + done, std::span<uint8_t>(r.bytes).subspan(done, n))) {
      std::fill(r.bytes.begin() + done, r.bytes.end(), 0);
      return r;
    }
    done += n;
  }
  r.ok = true;
  return r;
}

bool ReadTargetByte(const pe::TargetMemory& target, uint32_t address, uint8_t& value) {
  uint8_t b = 0;
  if (!target.ReadMemory(address, std::span<uint8_t>(&b, 1))) return false;
  value = b;
  return true;
}

}  // namespace tarnwick::process
