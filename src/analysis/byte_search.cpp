/*
 * Turns a text pattern into exact bytes plus a wildcard mask, then finds every place in a module's
 * memory where the pattern matches. Parsing holds at most one pending half byte, either a hex
 * digit or a '?', and rejects separators, mixed halves or a dangling half at the end. The search
 * anchors on the first exact byte, lets memchr skip to each copy of it in a chunk, and compares
 * the whole pattern only there.
 */
#include "analysis/byte_search.h"

#include <algorithm>
#include <cstring>

#include "base/hex_text.h"
#include "base/shown_text.h"

namespace tarnwick::analysis {

std::optional<BytePattern> ParseBytePattern(std::string_view text, std::string& error) {
  BytePattern p;
  const std::string shown = "the byte pattern '" + base::ShownText(text) + "'";
  int high = -1;          // the first digit of a pair, when one is pending
  bool half_any = false;  // a pending "?"
  // Counted only for the odd-count message at the end.
  size_t digits = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == ',') {
      if (high >= 0 || half_any) {
        error = shown + " has a lone digit or '?': give whole bytes, two hex digits or ?? each";
        return std::nullopt;
      }
      continue;
    }
    if (c == '?') {
      if (high >= 0) {
        error = shown +
                " mixes a digit and '?' in one byte: use ?? for a byte that may be "
                "anything";
        return std::nullopt;
      }
      // The second '?' completes a wildcard byte; its stored 0 is never compared, because the
      // match loop passes over positions where `any` is true.
      if (half_any) {
        p.bytes.push_back(0);
        p.any.push_back(true);
        half_any = false;
      } else {
        half_any = true;
      }
      continue;
    }
    const int d = base::HexDigitValue(static_cast<unsigned char>(c));
    if (d < 0) {
      error = shown + " holds '" + base::ShownText(std::string_view(&c, 1)) +
              "', which is no hex digit";
      return std::nullopt;
    }
    if (half_any) {
      error = shown + " mixes a digit and '?' in one byte: use ?? for a byte that may be anything";
      return std::nullopt;
    }
    ++digits;
    if (high < 0) {
      high = d;
    } else {
      // The first digit becomes the high nibble: '8' then 'B' gives 0x8B.
      p.bytes.push_back(static_cast<uint8_t>(high << 4 | d));
      p.any.push_back(false);
      high = -1;
    }
    if (p.bytes.size() > kMaxPatternBytes) {
      error = shown + " is longer than " + std::to_string(kMaxPatternBytes) + " bytes";
      return std::nullopt;
    }
  }
  if (high >= 0 || half_any) {
    error = shown +
            (half_any ? " ends in a lone '?'"
                      : " has an odd number of hex digits (" + std::to_string(digits) + ")") +
            ": give whole bytes, two hex digits or ?? each";
    return std::nullopt;
  }
  if (p.bytes.empty()) {
    error = "the byte pattern is empty";
    return std::nullopt;
  }
  // The search needs at least one exact byte to anchor on.
  if (std::all_of(p.any.begin(), p.any.end(), [](bool a) { return a; })) {
    error = shown + " is wildcards only: give at least one byte";
    return std::nullopt;
  }
  return p;
}

ByteSearch SearchBytes(const pe::TargetMemory& memory, const ModuleSpan& module,
                       const BytePattern& pattern, size_t limit) {
  ByteSearch result;
  const size_t n = pattern.bytes.size();
  // The first exact byte anchors the search (memchr); the rest is compared where it is found.
  const size_t anchor = static_cast<size_t>(
      std::find(pattern.any.begin(), pattern.any.end(), false) - pattern.any.begin());
  const uint8_t key = pattern.bytes[anchor];
  ForEachChunk(memory, module.base, module.size, static_cast<uint32_t>(n - 1),
               [&](uint32_t at, std::span<const uint8_t> bytes, size_t own) {
                 if (bytes.size() < n) return true;
                 // Starts are kept within the chunk's first `own` bytes and to positions where all
                 // n pattern bytes lie inside `bytes`; `at` is the address of bytes[0].
                 const size_t last = std::min(own, bytes.size() - n + 1);  // starts < last
                 const uint8_t* data = bytes.data();
                 size_t start = 0;
                 while (start < last) {
                   // Searching from data + start + anchor over last - start bytes covers exactly
                   // the starts start to last - 1; a key found at index i means a start at i -
                   // anchor.
                   const void* found = std::memchr(data + start + anchor, key, last - start);
                   if (found == nullptr) break;
                   const size_t s =
                       static_cast<size_t>(static_cast<const uint8_t*>(found) - data) - anchor;
                   bool match = true;
                   for (size_t k = 0; k < n && match; ++k) {
                     match = pattern.any[k] || data[s + k] == pattern.bytes[k];
                   }
                   if (match) {
                     // A match found once `limit` hits are kept sets truncated and returns false
                     // to ForEachChunk, so truncated means at least limit + 1 matches exist.
                     if (result.hits.size() >= limit) {
                       result.truncated = true;
                       return false;
                     }
                     result.hits.push_back(at + static_cast<uint32_t>(s));
                   }
                   // Resuming one past the start rather than past the match finds overlapping
                   // matches: "AA AA" over AA AA AA hits at offsets 0 and 1.
                   start = s + 1;
                 }
                 return true;
               });
  return result;
}

}  // namespace tarnwick::analysis
