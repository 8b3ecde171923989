// A fixed-capacity text buffer for the decoder's hot path: plain appends and a hex
// digit table, no allocation. Text past the capacity is dropped (no instruction text
// comes near it). A muted buffer drops everything: the decoder's mode without text.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/hex_text.h"

namespace tarnwick::disasm {

using base::kHexDigits;

template <size_t N>
class TextBuf {
 public:
  void Clear() { len_ = 0; }
  // From now on every append is dropped.
  void Mute() { cap_ = 0; }
  size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  std::string_view View() const { return {buf_, len_}; }
  operator std::string_view() const { return View(); }

  TextBuf& Append(std::string_view s) {
    size_t n = s.size() < cap_ - len_ ? s.size() : cap_ - len_;
    if (n == 0) return *this;
    std::memcpy(buf_ + len_, s.data(), n);
    len_ += n;
    return *this;
  }
  TextBuf& Append(char c) {
    if (len_ < cap_) buf_[len_++] = c;
    return *this;
  }
  // Upper-case hex without leading zeros ("0" for zero).
  TextBuf& AppendHex(uint64_t v) {
    if (cap_ == 0) return *this;
    char tmp[16];
    int n = 0;
    do {
      tmp[n++] = kHexDigits[v & 0xF];
      v >>= 4;
    } while (v != 0);
    while (n > 0) Append(tmp[--n]);
    return *this;
  }
  // Replaces the first `marker` character with `s` (nothing when there is none).
  void ReplaceMarker(char marker, std::string_view s) {
    const void* at = std::memchr(buf_, marker, len_);
    if (at == nullptr || s.empty()) return;
    const size_t pos = static_cast<size_t>(static_cast<const char*>(at) - buf_);
    // What fits of the tail moves right; `s`, cut to the capacity, takes the marker's place.
    const size_t new_len = len_ + s.size() - 1 < cap_ ? len_ + s.size() - 1 : cap_;
    if (pos + s.size() < new_len) {
      std::memmove(buf_ + pos + s.size(), buf_ + pos + 1, new_len - pos - s.size());
    }
    std::memcpy(buf_ + pos, s.data(), s.size() < cap_ - pos ? s.size() : cap_ - pos);
    len_ = new_len;
  }
  // Exactly two upper-case hex digits.
  TextBuf& AppendHexPair(uint8_t b) {
    Append(kHexDigits[b >> 4]);
    return Append(kHexDigits[b & 0xF]);
  }
  TextBuf& AppendDecimal(uint32_t v) {
    if (cap_ == 0) return *this;
    char tmp[10];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) Append(tmp[--n]);
    return *this;
  }

 private:
  char buf_[N];
  size_t len_ = 0;
  size_t cap_ = N;
};

}  // namespace tarnwick::disasm
