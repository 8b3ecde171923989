#include "listing/string_probe.h"

#include <array>

#include "base/code_page.h"

namespace tarnwick::listing {
namespace {

// Tab, carriage return and 32 to 128; a line feed and every byte above 128 are not text.
constexpr std::array<bool, 256> MakePrintable() {
  std::array<bool, 256> t{};
  t[9] = true;
  t[13] = true;
  for (int b = 32; b <= 128; ++b) t[b] = true;
  return t;
}
constexpr std::array<bool, 256> kPrintable = MakePrintable();

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

uint32_t ProbeCandidate(const disasm::DecodeResults& results) {
  return results.RefAddress != 0 ? results.RefAddress : results.ImmValue;
}

bool ProbeWindow(std::span<const uint8_t, kProbeWindowSize> window, std::string& out) {
  const uint8_t* text = window.data() + kProbePrefixSize;
  constexpr uint32_t kTextBytes = kProbeWindowSize - kProbePrefixSize;

  // Length-prefixed 16-bit text: the prefix must equal the byte length up to the first
  // zero unit, counted within the window.
  uint32_t prefix = Le32(window.data());
  if (prefix >= 1 && prefix <= 0xFFFF) {
    if (prefix > kMaxWideBytes) prefix = kMaxWideBytes;
    uint32_t units = 0;
    while (units < kTextBytes / 2 && (text[2 * units] | text[2 * units + 1]) != 0) ++units;
    if (2 * units == prefix) {
      base::Utf16LeToUtf8(std::string_view(reinterpret_cast<const char*>(text), prefix), out);
      return true;
    }
  }

  // Zero-terminated 16-bit text: at least two characters, each a printable 8-bit character
  // (as below) with a zero high byte, up to a zero unit or the end of the window. Read as
  // 8-bit text it would show its first letter alone.
  uint32_t wide = 0;
  while (wide < kTextBytes / 2 && text[2 * wide + 1] == 0 && text[2 * wide] != 0 &&
         kPrintable[text[2 * wide]]) {
    ++wide;
  }
  const bool wide_ends = wide == kTextBytes / 2 || (text[2 * wide] | text[2 * wide + 1]) == 0;
  if (wide >= 2 && wide_ends) {
    base::Utf16LeToUtf8(std::string_view(reinterpret_cast<const char*>(text), 2 * wide), out);
    return true;
  }

  // Zero-terminated 8-bit text; the window's last byte counts as the terminator.
  uint32_t n = 0;
  while (n < kTextBytes - 1 && text[n] != 0) {
    if (!kPrintable[text[n]]) return false;
    ++n;
  }
  if (n == 0) return false;
  base::Windows1252ToUtf8(std::string_view(reinterpret_cast<const char*>(text), n), out);
  return true;
}

bool ProbeString(const disasm::DecodeResults& results, const pe::TargetMemory& memory,
                 std::string& out) {
  const uint32_t v = ProbeCandidate(results);
  if (v <= kProbeMinAddress) return false;
  // A window that would run past the top of the address space cannot be read.
  const uint64_t start = uint64_t{v} - kProbePrefixSize;
  if (start + kProbeWindowSize > (uint64_t{1} << 32)) return false;
  std::array<uint8_t, kProbeWindowSize> window;
  if (!memory.ReadMemory(static_cast<uint32_t>(start), window)) return false;
  return ProbeWindow(window, out);
}

std::string ProbeString(const disasm::DecodeResults& results, const pe::TargetMemory& memory) {
  std::string out;
  ProbeString(results, memory, out);
  return out;
}

}  // namespace tarnwick::listing
