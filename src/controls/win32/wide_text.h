// Text between the portable core (UTF-8) and the Win32 API (UTF-16), for the control and the
// windows around it.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tarnwick::controls::win32 {

// UTF-8 to UTF-16 into `out` (its capacity is reused); invalid bytes become U+FFFD.
inline void WidenInto(std::string_view text, std::wstring& out) {
  out.clear();
  if (text.empty()) return;
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return;
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
}

inline std::wstring Widen(std::string_view text) {
  std::wstring out;
  WidenInto(text, out);
  return out;
}

inline std::string Narrow(std::wstring_view text) {
  std::string out;
  if (text.empty()) return out;
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

}  // namespace tarnwick::controls::win32
