// Reading texts back from Win32 controls: a window's text (a caption or an edit field) and a
// status bar panel's text, whole, whatever their length.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

namespace tarnwick::ui {

inline std::wstring WindowText(HWND hwnd) {
  int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

inline std::wstring StatusBarText(HWND status_bar, int panel) {
  auto length = LOWORD(SendMessageW(status_bar, SB_GETTEXTLENGTHW, static_cast<WPARAM>(panel), 0));
  std::wstring text(length + 1u, L'\0');
  SendMessageW(status_bar, SB_GETTEXTW, static_cast<WPARAM>(panel),
               reinterpret_cast<LPARAM>(text.data()));
  text.resize(length);
  return text;
}

}  // namespace tarnwick::ui
