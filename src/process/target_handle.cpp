#include "process/target_handle.h"

namespace tarnwick::process {

bool TargetHandle::Open(Platform& platform, uint32_t processId) {
  Close();
  platform_ = &platform;
  handle_ = platform.Open(kProcessQueryAndRead, false, processId);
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
  r.bytes.assign(size, 0);
  r.ok = target.ReadMemory(address, r.bytes);
  return r;
}

int ReadTargetByte(const pe::TargetMemory& target, uint32_t address, uint8_t& value) {
  uint8_t b = 0;
  if (!target.ReadMemory(address, std::span<uint8_t>(&b, 1))) return 0;
  value = b;
  return 1;
}

}  // namespace tarnwick::process
