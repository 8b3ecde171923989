#include "process/hex_view.h"

#include <algorithm>
#include <span>
#include <vector>

#include "base/hex_text.h"

namespace tarnwick::process {
namespace {

constexpr uint32_t kPage = 0x1000;

// Appends the hex view's line at `line` (a multiple of 16): the bytes of [from, to) it holds,
// `known[i]` false for a byte that could not be read.
void AppendHexLine(std::string& out, uint64_t line, uint64_t from, uint64_t to,
                   const uint8_t* bytes, const bool* known) {
  base::AppendHex8(out, static_cast<uint32_t>(line));
  out += ' ';
  std::string text;
  for (uint32_t i = 0; i < kHexLineBytes; ++i) {
    const uint64_t at = line + i;
    out += i == 8 ? "  " : " ";
    if (at < from || at >= to) {
      out += "  ";
      text += ' ';
    } else if (!known[i]) {
      out += "??";
      text += ' ';
    } else {
      base::AppendHexPair(out, bytes[i]);
      text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    }
  }
  out += "  ";
  out += text;
  out += '\n';
}

}  // namespace

bool HexView(const pe::TargetMemory& target, const MemoryMap& map, uint32_t from, uint64_t end,
             std::string& out, const std::function<bool(std::string&)>& flush) {
  // What the map says cannot be read is not read.
  auto closed = [&](uint64_t page) {
    if (!map.available) return false;
    const MapRegion* r = RegionAt(map, static_cast<uint32_t>(page));
    return r == nullptr || !r->committed() || (r->protect & 0xFF) == kPageNoAccess ||
           (r->protect & kPageGuard) != 0;
  };
  // A page at a time; a page that cannot be read whole is read a line at a time, and a
  // line that cannot be read whole shows as ??.
  std::vector<uint8_t> bytes(kPage);
  std::vector<uint8_t> known(kPage);
  for (uint64_t page = from & ~uint64_t{kPage - 1}; page < end; page += kPage) {
    const uint64_t start = std::max<uint64_t>(page, from & ~uint64_t{kHexLineBytes - 1});
    const uint64_t stop =
        std::min<uint64_t>(page + kPage, (end + kHexLineBytes - 1) & ~uint64_t{kHexLineBytes - 1});
    const uint64_t first = std::max<uint64_t>(start, from);
    const uint64_t last = std::min(stop, end);
    std::span<uint8_t> whole(bytes.data() + (first - page), last - first);
    const bool shut = closed(page);
    const bool read = !shut && target.ReadMemory(static_cast<uint32_t>(first), whole);
    std::fill(known.begin(), known.end(), read);
    if (!read && !shut) {
      for (uint64_t line = start; line < stop; line += kHexLineBytes) {
        const uint64_t lf = std::max(line, first);
        const uint64_t ll = std::min(line + kHexLineBytes, last);
        if (lf >= ll) continue;
        const bool ok = target.ReadMemory(static_cast<uint32_t>(lf),
                                          std::span<uint8_t>(bytes.data() + (lf - page), ll - lf));
        std::fill(known.begin() + (lf - page), known.begin() + (ll - page), ok);
      }
    }
    for (uint64_t line = start; line < stop; line += kHexLineBytes) {
      bool flags[kHexLineBytes];
      for (uint32_t i = 0; i < kHexLineBytes; ++i) flags[i] = known[line - page + i] != 0;
      AppendHexLine(out, line, from, end, bytes.data() + (line - page), flags);
    }
    if (out.size() >= (1u << 16) && !flush(out)) return false;
  }
  return out.empty() || flush(out);
}

}  // namespace tarnwick::process
