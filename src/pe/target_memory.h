// The two things the PE analysis needs from its surroundings, as small interfaces: reads of
// the target's memory and reads of the start of a module's file. The target layer provides
// both; tests and fuzzers provide fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarnwick::pe {

class TargetMemory {
 public:
  virtual ~TargetMemory() = default;
  // Reads out.size() bytes at `address` of the target. All or nothing: true only when every
  // byte was read. On false the bytes of `out` that were not read are left as they were.
  virtual bool ReadMemory(uint32_t address, std::span<uint8_t> out) const = 0;
};

class FileSource {
 public:
  virtual ~FileSource() = default;
  // Reads up to out.size() bytes from the start of the file at `path` (UTF-8) and returns how
  // many were read (a shorter file gives fewer); nullopt when it cannot be opened.
  virtual std::optional<size_t> ReadFileStart(std::string_view path,
                                              std::span<uint8_t> out) const = 0;
};

}  // namespace tarnwick::pe
