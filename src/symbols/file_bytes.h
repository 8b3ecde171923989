// Ranges of a file, read as they are needed: a module file is mostly code and debugging
// sections the symbol readers never look at, so they ask for the headers, the symbol table
// and the debug record only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/host_file.h"

namespace tarnwick::symbols {

class FileBytes {
 public:
  virtual ~FileBytes() = default;
  virtual uint64_t size() const = 0;
  // The bytes [offset, offset + length) cut to the end of the file (empty past it). The span
  // stays valid until the next Read.
  virtual std::span<const uint8_t> Read(uint64_t offset, uint64_t length) = 0;
};

// A file already in memory.
class MemoryBytes : public FileBytes {
 public:
  explicit MemoryBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  std::span<const uint8_t> Read(uint64_t offset, uint64_t length) override;

 private:
  std::span<const uint8_t> bytes_;
};

// A file of the host, by its path (UTF-8), opened only when it is a regular file of at most
// kMaxRead bytes (base::ReadOnlyFile); a path a target names must be a local one. size() is 0
// and every read empty when it is not open; status() and why() say why.
class HostFileBytes : public FileBytes {
 public:
  static constexpr uint64_t kMaxRead = uint64_t{1} << 30;
  HostFileBytes(const std::string& path, base::PathOrigin origin);
  bool is_open() const { return file_.is_open(); }
  base::ReadOnlyFile::Status status() const { return status_; }
  const std::string& why() const { return why_; }
  uint64_t size() const override { return file_.size(); }
  std::span<const uint8_t> Read(uint64_t offset, uint64_t length) override;

 private:
  base::ReadOnlyFile file_;
  std::string why_;
  base::ReadOnlyFile::Status status_;
  std::vector<uint8_t> buffer_;
};

}  // namespace tarnwick::symbols
