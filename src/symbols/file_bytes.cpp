#include "symbols/file_bytes.h"

#include <algorithm>
#include <filesystem>

namespace tarnwick::symbols {

std::span<const uint8_t> MemoryBytes::Read(uint64_t offset, uint64_t length) {
  if (offset >= bytes_.size()) return {};
  return bytes_.subspan(static_cast<size_t>(offset),
                        static_cast<size_t>(std::min<uint64_t>(length, bytes_.size() - offset)));
}

HostFileBytes::HostFileBytes(const std::string& path)
    : in_(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary) {
  if (!in_) return;
  in_.seekg(0, std::ios::end);
  const std::streamoff end = in_.tellg();
  if (end < 0) return;
  open_ = true;
  size_ = static_cast<uint64_t>(end);
}

std::span<const uint8_t> HostFileBytes::Read(uint64_t offset, uint64_t length) {
  if (!open_ || offset >= size_) return {};
  length = std::min(length, size_ - offset);
  if (length > kMaxRead) return {};
  buffer_.resize(static_cast<size_t>(length));
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(offset));
  in_.read(reinterpret_cast<char*>(buffer_.data()), static_cast<std::streamsize>(length));
  buffer_.resize(static_cast<size_t>(std::max<std::streamsize>(in_.gcount(), 0)));
  return buffer_;
}

}  // namespace tarnwick::symbols
