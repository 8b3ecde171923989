// Sizes and places of the windows' controls, worked out from their fonts and the resolution of
// the monitor they are on, so that the windows can be resized and maximised and read the same
// at any DPI: the resolution of a window, the measures of a font, several children moved at
// once, and the handling of WM_GETMINMAXINFO and WM_DPICHANGED.
#pragma once

#include <windows.h>

#include <string_view>

namespace tarnwick::ui {

inline constexpr int kBaseDpi = 96;

// The resolution of the monitor a window is on (GetDpiForWindow where the system has it),
// else of the screen; 96 when nothing answers.
int WindowDpi(HWND hwnd);
// The resolution the program started with (GetDpiForSystem, else the screen's LOGPIXELSY).
int SystemDpi();
// `value` given at 96 DPI, at `dpi`.
inline int Scale(int value, int dpi) {
  return MulDiv(value, dpi, kBaseDpi);
}
// A system metric (SM_CXVSCROLL...) at `dpi` (GetSystemMetricsForDpi where the system has it).
int MetricForDpi(int index, int dpi);

// What the layout of a window needs to know of a font: its average character width and its
// line height (ascent, descent and internal leading), in pixels.
struct FontBox {
  int char_width = 7;
  int line_height = 16;
  // `chars` average characters, `lines` lines.
  int Width(int chars) const { return chars * char_width; }
  int Height(int lines) const { return lines * line_height; }
};
FontBox MeasureFont(HFONT font);
// The width of `text` in `font`, in pixels.
int TextWidth(HFONT font, std::wstring_view text);
// The widest of several texts in `font`.
int WidestText(HFONT font, std::initializer_list<std::wstring_view> texts);

// Moves and sizes children in one go (DeferWindowPos), when it goes out of scope. Sizes below
// zero are taken as zero.
class Placer {
 public:
  explicit Placer(int count) : dwp_(BeginDeferWindowPos(count)) {}
  ~Placer();
  Placer(const Placer&) = delete;
  Placer& operator=(const Placer&) = delete;
  void Place(HWND hwnd, int x, int y, int width, int height);
  void Place(HWND hwnd, const RECT& rc) {
    Place(hwnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
  }

 private:
  HDWP dwp_;
};

// WM_GETMINMAXINFO: the window's client area is kept at least `client_width` x
// `client_height` pixels.
void KeepMinimumClientSize(HWND hwnd, LPARAM minmax, int client_width, int client_height);
// WM_DPICHANGED: moves the window to the rectangle the system suggests.
void MoveToSuggestedRect(HWND hwnd, LPARAM suggested);

// The outer size of a top-level window with a client area of `width` x `height` at `dpi`.
SIZE OuterSize(HWND hwnd, int width, int height, int dpi);

}  // namespace tarnwick::ui
