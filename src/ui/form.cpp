/*
 * Routes each message of a top-level window to its virtual handlers, counting the window open at
 * WM_CREATE and closed at WM_DESTROY in the App. A handler returning false or nullopt leaves its
 * message to DefWindowProcW. OnListWindowKey turns the IDOK and IDCANCEL commands into row
 * activation and closing. Open restores the saved placement, runs OnLoad, then shows the window.
 */
#include "ui/form.h"

#include <commctrl.h>

#include "ui/app.h"
#include "ui/layout.h"

namespace tarnwick::ui {

LRESULT Form::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      // The resolution is read before OnCreate so the new controls are sized for the monitor the
      // window is on.
      dpi_ = WindowDpi(hwnd_);
      SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(app_.Icon()));
      SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(app_.SmallIcon()));
      OnCreate();
      app_.WindowOpened();
      return 0;
    case WM_SIZE:
      OnSize(wp);
      return 0;
    case WM_GETMINMAXINFO: {
      const SIZE least = MinimumClientSize();
      // Only when both sides are non-positive does the default handling run; one positive side is
      // still kept.
      if (least.cx <= 0 && least.cy <= 0) break;
      KeepMinimumClientSize(hwnd_, lp, least.cx, least.cy);
      return 0;
    }
    case WM_DPICHANGED:
      // HIWORD and LOWORD of `wp` carry the same dpi for a window, so the high word is enough.
      if (!OnDpiChanged(HIWORD(wp))) break;
      MoveToSuggestedRect(hwnd_, lp);
      LayOut();
      return 0;
    case WM_NOTIFY:
      return OnNotify(*reinterpret_cast<const NMHDR*>(lp));
    case WM_COMMAND:
      if (!OnCommand(LOWORD(wp), HIWORD(wp))) break;
      return 0;
    case WM_DESTROY:
      OnDestroy();
      app_.WindowClosed();
      return 0;
  }
  if (const std::optional<LRESULT> result = OnOtherMessage(msg, wp, lp)) return *result;
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

bool Form::OnListWindowKey(int id, HWND list, const std::function<void(int row)>& activate) {
  if (id == IDOK) {
    // With no list, or no selection, row 0 is passed, even when the list is empty.
    const int selected = list ? ListView_GetNextItem(list, -1, LVNI_SELECTED) : -1;
    activate(selected >= 0 ? selected : 0);
    return true;
  }
  if (id == IDCANCEL) {
    // Posted rather than sent, so the window closes after the current command handler has
    // returned.
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    return true;
  }
  return false;
}

void Form::Open(const char* placement_key, int least_width, int least_height) {
  // The placement is restored while the window is still hidden, so it first appears in its saved
  // place.
  const std::optional<bool> maximised =
      app_.settings().RestorePlacement(hwnd_, placement_key, least_width, least_height);
  OnLoad();
  ShowWindow(hwnd_, maximised.value_or(false) ? SW_SHOWMAXIMIZED : SW_SHOW);
  UpdateWindow(hwnd_);
}

}  // namespace tarnwick::ui
