// The loaded-image process as text, for comparing two loads of one program: per module its
// file name, base and size, a digest of every byte mapped for it (headers, sections,
// relocations and bound slots), and one line per import slot with the value it holds.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/hex_text.h"
#include "base/path_text.h"
#include "pe/image_parser.h"
#include "pe/target_memory.h"
#include "process/image/image_platform.h"

namespace tarnwick::testing {

// Reads of a loaded process's memory, without a platform.
class LoadedMemory : public pe::TargetMemory {
 public:
  explicit LoadedMemory(const process::image::SparseMemory& memory) : memory_(memory) {}
  bool ReadMemory(uint32_t address, std::span<uint8_t> out) const override {
    return memory_.Read(address, out);
  }

 private:
  const process::image::SparseMemory& memory_;
};

inline std::string BindingDump(const process::image::LoadedProcess& process) {
  LoadedMemory memory(process.memory);
  std::string s;
  std::vector<uint8_t> page(process::image::kPageSize);
  for (const auto& m : process.modules) {
    uint64_t digest = 0xCBF29CE484222325ull;  // FNV-1a over the mapped pages
    const uint64_t end = uint64_t{m.base} + m.size;
    for (uint64_t at = m.base; at < end; at += page.size()) {
      if (!memory.ReadMemory(static_cast<uint32_t>(at), page)) break;
      for (uint8_t b : page) digest = (digest ^ b) * 0x100000001B3ull;
    }
    s += base::PathTail(m.path) + ' ' + base::HexText(m.base) + ' ' + base::HexText(m.size) + ' ';
    base::AppendHex8(s, static_cast<uint32_t>(digest >> 32));
    base::AppendHex8(s, static_cast<uint32_t>(digest));
    s += '\n';
    const pe::ImageInfo info = pe::ParseImage(memory, m.base);
    for (const pe::ImportModule& dll : info.imports) {
      for (const pe::ImportFunction& f : dll.functions) {
        s += "  " + dll.name + ' ' + f.name + ' ' + base::HexText(f.iat_value) + '\n';
      }
    }
  }
  return s;
}

}  // namespace tarnwick::testing
