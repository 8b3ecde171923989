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

// Control characters as visible symbols, so that text from a target (a name, a string) can
// neither break a line nor reach a window raw: C0 controls U+0000..U+001F become the control
// pictures U+2400..U+241F, DEL becomes U+2421, and C1 controls U+0080..U+009F, which have no
// pictures, become U+FFFD. Lengths do not change.
inline void ShowControlCharacters(std::wstring& text) {
  for (wchar_t& c : text) {
    if (c < 0x20)
      c = static_cast<wchar_t>(0x2400 + c);
    else if (c == 0x7F)
      c = 0x2421;
    else if (c >= 0x80 && c <= 0x9F)
      c = 0xFFFD;
  }
}

// A line's text as the list paints it: UTF-8 to UTF-16 with control characters shown.
inline void ShownLineText(std::string_view text, std::wstring& out) {
  WidenInto(text, out);
  ShowControlCharacters(out);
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
