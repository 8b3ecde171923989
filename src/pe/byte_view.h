// Bounds-checked little-endian reads from untrusted bytes (files, target memory).
// Offsets are 64-bit so that sums of header fields cannot wrap.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace tarnwick::pe {

class ByteView {
 public:
  ByteView() = default;
  explicit ByteView(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  uint64_t size() const { return bytes_.size(); }
  std::span<const uint8_t> bytes() const { return bytes_; }

  bool Contains(uint64_t offset, uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }

  template <typename T>
  std::optional<T> Read(uint64_t offset) const {
    static_assert(std::is_trivially_copyable_v<T>);
    if (!Contains(offset, sizeof(T))) return std::nullopt;
    T v;
    std::memcpy(&v, bytes_.data() + offset, sizeof(T));  // hosts are little-endian
    return v;
  }
  std::optional<uint16_t> U16(uint64_t o) const { return Read<uint16_t>(o); }
  std::optional<uint32_t> U32(uint64_t o) const { return Read<uint32_t>(o); }

  // The bytes [offset, offset + length), or an empty span when they are not all inside.
  std::span<const uint8_t> Sub(uint64_t offset, uint64_t length) const {
    if (!Contains(offset, length)) return {};
    return bytes_.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
  }

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace tarnwick::pe
