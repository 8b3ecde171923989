#include "base/shown_text.h"

#include <cstdint>
#include <cstring>

#include "base/hex_text.h"

namespace tarnwick::base {
namespace {

// The length of the valid UTF-8 sequence at the start of `text` and its code point, or 0
// when the first byte does not start one (a stray continuation byte, an overlong form, a
// surrogate, a value above U+10FFFF or a sequence cut short).
size_t DecodeOne(std::string_view text, char32_t& cp) {
  const auto b0 = static_cast<uint8_t>(text[0]);
  size_t n = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool IsPlainAscii(char c) {
  return c >= 0x20 && c < 0x7F;
}

// The length of the run of plain ASCII at the start of `text`, eight bytes at a time: a word
// holds a byte below 0x20 when subtracting 0x20 from each byte borrows into a byte whose top
// bit was clear, and a byte of 0x7F or more when adding 1 sets a top bit (a carry out of one
// byte only follows a byte that is itself not plain). The first word that holds one is
// walked byte by byte.
size_t PlainRun(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kTops = 0x8080808080808080;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    const uint64_t below_space = (w - 0x20 * kOnes) & ~w & kTops;
    const uint64_t del_or_high = ((w + kOnes) | w) & kTops;
    if ((below_space | del_or_high) != 0) break;
  }
  while (i < text.size() && IsPlainAscii(text[i])) ++i;
  return i;
}

}  // namespace

void AppendShownText(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const size_t plain = PlainRun(text);
    out.append(text.substr(0, plain));
    text.remove_prefix(plain);
    if (text.empty()) break;
    char32_t cp = 0;
    const size_t n = DecodeOne(text, cp);
    if (n == 0 || cp < 0x20 || cp == 0x7F) {
      out.append("\\x");
      AppendHexPair(out, static_cast<uint8_t>(text[0]));
      text.remove_prefix(1);
    } else if (cp >= 0x80 && cp <= 0x9F) {
      out.append("\\u00");
      AppendHexPair(out, static_cast<uint8_t>(cp));
      text.remove_prefix(n);
    } else {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
    }
  }
}

std::string ShownText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendShownText(out, text);
  return out;
}

bool IsShownAsIs(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (IsPlainAscii(text[i])) {
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t n = DecodeOne(text.substr(i), cp);
    if (n == 0 || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) return false;
    i += n;
  }
  return true;
}

}  // namespace tarnwick::base
