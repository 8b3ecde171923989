/*
 * Measures the screen for layout code: the DPI of a window or of the system, system metrics at a
 * given DPI, and the average character width, line height and text width of a font. Newer user32
 * functions are looked up by name at run time, and each query falls back to an older call when
 * they are missing. Placer collects child moves into one deferred batch, applied when it is
 * destroyed, and moves each window directly once the batch has failed. OuterSize,
 * KeepMinimumClientSize and MoveToSuggestedRect turn client sizes and LPARAM rectangles into frame
 * sizes and positions.
 */
#include "ui/layout.h"

#include <algorithm>

namespace tarnwick::ui {
namespace {

// Functions of newer systems (Windows 10), looked up once: the release runs on older ones.
template <typename F>
F UserFunction(const char* name) {
  // GetModuleHandleW takes no reference, so nothing is freed later; a name user32 does not export
  // gives a null pointer, which every caller checks.
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
                : nullptr;
}

using DpiForWindowFn = UINT(WINAPI*)(HWND);
using DpiForSystemFn = UINT(WINAPI*)();
using MetricsForDpiFn = int(WINAPI*)(int, UINT);
using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  // kBaseDpi is used when no screen DC is available or when the device reports 0.
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : kBaseDpi;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kBaseDpi;
}

}  // namespace

int WindowDpi(HWND hwnd) {
  // The static lookup runs once per process; later calls reuse the pointer, even when it is null.
  static const auto for_window = UserFunction<DpiForWindowFn>("GetDpiForWindow");
  if (for_window && hwnd) {
    UINT dpi = for_window(hwnd);
    if (dpi > 0) return static_cast<int>(dpi);
  }
  return SystemDpi();
}

int SystemDpi() {
  static const auto for_system = UserFunction<DpiForSystemFn>("GetDpiForSystem");
  if (for_system) {
    UINT dpi = for_system();
    if (dpi > 0) return static_cast<int>(dpi);
  }
  return ScreenDpi();
}

int MetricForDpi(int index, int dpi) {
  static const auto for_dpi = UserFunction<MetricsForDpiFn>("GetSystemMetricsForDpi");
  if (for_dpi) return for_dpi(index, static_cast<UINT>(dpi));
  // The fallback scales the system-DPI metric to the requested DPI: 16 at a system DPI of 96
  // becomes 24 at 144.
  return MulDiv(GetSystemMetrics(index), dpi, SystemDpi());
}

FontBox MeasureFont(HFONT font) {
  FontBox box;
  HDC dc = GetDC(nullptr);
  if (!dc) return box;
  // A null font measures with the stock GUI font; the previous font is selected back before the DC
  // is released.
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW tm{};
  if (GetTextMetricsW(dc, &tm)) {
    // The average width of the Latin letters, as dialog units measure it.
    static constexpr wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size{};
    GetTextExtentPoint32W(dc, kLetters, 52, &size);
    // The width of the 52 letters divided by 26 gives twice the average; adding 1 and halving
    // rounds it: a width of 338 gives 13, then 7. Both values are kept at least 1.
    box.char_width = std::max(1, static_cast<int>((size.cx / 26 + 1) / 2));
    box.line_height = std::max(1, static_cast<int>(tm.tmHeight));
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return box;
}

int TextWidth(HFONT font, std::wstring_view text) {
  HDC dc = GetDC(nullptr);
  if (!dc) return 0;
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size.cx;
}

int WidestText(HFONT font, std::initializer_list<std::wstring_view> texts) {
  int widest = 0;
  for (std::wstring_view t : texts) widest = std::max(widest, TextWidth(font, t));
  return widest;
}

Placer::~Placer() {
  // Every deferred move takes effect here at once, which is why a caller can scope a Placer in
  // braces to have its moves applied before code that follows.
  if (dwp_) EndDeferWindowPos(dwp_);
}

void Placer::Place(HWND hwnd, int x, int y, int width, int height) {
  if (!hwnd) return;
  // Whole repaints: statics and buttons do not redraw what a resize leaves of them.
  constexpr UINT kFlags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS;
  width = std::max(width, 0);
  height = std::max(height, 0);
  // When DeferWindowPos fails it returns null, so this move and every later one go through
  // SetWindowPos directly.
  if (dwp_) dwp_ = DeferWindowPos(dwp_, hwnd, nullptr, x, y, width, height, kFlags);
  if (!dwp_) SetWindowPos(hwnd, nullptr, x, y, width, height, kFlags);
}

SIZE OuterSize(HWND hwnd, int width, int height, int dpi) {
  static const auto adjust = UserFunction<AdjustForDpiFn>("AdjustWindowRectExForDpi");
  RECT rc{0, 0, width, height};
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  // When the DPI-aware call is missing or fails, the size is adjusted at the system's metrics
  // instead.
  if (!adjust || !adjust(&rc, style, FALSE, ex_style, static_cast<UINT>(dpi)))
    AdjustWindowRectEx(&rc, style, FALSE, ex_style);
  return {rc.right - rc.left, rc.bottom - rc.top};
}

void KeepMinimumClientSize(HWND hwnd, LPARAM minmax, int client_width, int client_height) {
  auto* info = reinterpret_cast<MINMAXINFO*>(minmax);
  SIZE outer = OuterSize(hwnd, client_width, client_height, WindowDpi(hwnd));
  // The minimum track size is only raised, never lowered below what the system proposed.
  info->ptMinTrackSize.x = std::max<LONG>(info->ptMinTrackSize.x, outer.cx);
  info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, outer.cy);
}

void MoveToSuggestedRect(HWND hwnd, LPARAM suggested) {
  const auto* rc = reinterpret_cast<const RECT*>(suggested);
  SetWindowPos(hwnd, nullptr, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace tarnwick::ui
