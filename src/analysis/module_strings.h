// The strings of a module: runs of at least a minimum count of printable ASCII characters
// (0x20 to 0x7E and tab) and of UTF-16LE characters in that range, in the module's sections,
// as `strings` and `strings -e l` read them, each optionally with the instructions that name
// its address.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/module_scan.h"
#include "pe/target_memory.h"

namespace tarnwick::analysis {

enum class StringEncoding : uint8_t { kAscii, kUtf16 };
std::string_view StringEncodingText(StringEncoding e);  // "ascii", "utf-16"

inline constexpr uint32_t kDefaultMinString = 4;
// A string longer than this many characters keeps only its first ones (its length says all).
inline constexpr size_t kMaxStringText = 65536;

struct ModuleString {
  uint32_t address = 0;
  StringEncoding encoding = StringEncoding::kAscii;
  uint32_t length = 0;  // characters
  std::string text;     // the characters (all ASCII)
  std::string_view section;
};

// Calls `found` for each string of at least `min_length` characters in each section of
// `module`, section by section, in address order (a string that runs across the end of a
// chunk read may come after strings that follow it); stops when it returns false.
void ForEachModuleString(const pe::TargetMemory& memory, const ModuleSpan& module,
                         uint32_t min_length,
                         const std::function<bool(const ModuleString&)>& found);

// The instructions of the module's code that name addresses inside the module, sorted by the
// address named: the index from address to the instructions that refer to it.
class ReferenceIndex {
 public:
  ReferenceIndex(const pe::TargetMemory& memory, const ModuleSpan& module);
  // The addresses of the instructions that name `address` (ascending, each once).
  std::vector<uint32_t> SourcesOf(uint32_t address) const;

 private:
  std::vector<std::pair<uint32_t, uint32_t>> refs_;  // (address named, instruction)
};

}  // namespace tarnwick::analysis
