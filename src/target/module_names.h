// Small text rules shared by the module registry and the label table: the tail of a module
// path, the "X"+signed-decimal address key, and module names compared without case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::target {

// The text after the last "\" of `path`: the whole text when there is none, empty when the
// text is empty or ends with "\". "/" is an ordinary character.
inline std::string PathTail(std::string_view path) {
  size_t slash = path.rfind('\\');
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(path.substr(slash + 1));
}

// "X" followed by the address as a signed 32-bit decimal number: 0x00400000 gives
// X4194304, 0x80000000 gives X-2147483648.
inline std::string AddressKey(uint32_t address) {
  std::string key(1, 'X');
  key += std::to_string(static_cast<int32_t>(address));
  return key;
}

inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
inline char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Module names are compared without regard to the case of letters (ASCII letters; other
// bytes of UTF-8 text compare as they are).
inline std::string FoldCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}
inline std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}
inline bool SameNameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace tarnwick::target
