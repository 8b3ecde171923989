/*
 * Reads are clipped to the file's end and come back empty at or past it; the host reader copies
 * into one reused buffer, so each read overwrites the bytes of the last span.
 */
#include "symbols/file_bytes.h"

#include <algorithm>

namespace tarnwick::symbols {

std::span<const uint8_t> MemoryBytes::Read(uint64_t offset, uint64_t length) {
  if (offset >= bytes_.size()) return {};
  return bytes_.subspan(static_cast<size_t>(offset),
                        static_cast<size_t>(std::min<uint64_t>(length, bytes_.size() - offset)));
}

HostFileBytes::HostFileBytes(const std::string& path, base::PathOrigin origin)
    : status_(file_.Open(path, origin, kMaxRead, why_)) {}

std::span<const uint8_t> HostFileBytes::Read(uint64_t offset, uint64_t length) {
  if (!file_.is_open() || offset >= file_.size()) return {};
  length = std::min(length, file_.size() - offset);
  buffer_.resize(static_cast<size_t>(length));
  // A failed read gives an empty span, never a partial one.
  if (!file_.ReadAt(offset, buffer_)) buffer_.clear();
  return buffer_;
}

}  // namespace tarnwick::symbols
