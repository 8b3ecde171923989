// What each of the program's top-level windows holds besides its own controls, and what they
// do alike: the program's shared state, its window (set when the window is made, see
// WindowObject), its status bar and resolution; the window procedure that counts the window
// open and closed and hands the common messages to the window's handlers; and the last steps
// of opening a resizable window.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

namespace tarnwick::ui {

class App;

class Form {
 public:
  virtual ~Form() = default;
  HWND hwnd() const { return hwnd_; }

 protected:
  explicit Form(App& app) : app_(app) {}

  // The window procedure (WindowObject calls it). WM_CREATE sets the resolution and the
  // icons, runs OnCreate and counts the window open; WM_DESTROY runs OnDestroy and counts it
  // closed. WM_SIZE, WM_NOTIFY and WM_COMMAND go to their handlers, WM_GETMINMAXINFO keeps
  // MinimumClientSize, WM_DPICHANGED runs OnDpiChanged, then moves the window where the
  // system suggests and lays it out. Any other message goes to OnOtherMessage; what no
  // handler takes goes to DefWindowProcW.
  LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp);

  virtual void OnCreate() = 0;
  virtual void OnDestroy() {}
  // WM_SIZE of kind `kind` (SIZE_MINIMIZED...): the controls laid out again, unless the
  // window was minimised.
  virtual void OnSize(WPARAM kind) {
    if (kind != SIZE_MINIMIZED) LayOut();
  }
  virtual void LayOut() {}
  // The least client area the window keeps; none when it is empty.
  virtual SIZE MinimumClientSize() const { return {0, 0}; }
  // The window moved to a monitor of resolution `dpi`; false leaves the message to
  // DefWindowProcW.
  virtual bool OnDpiChanged(int /*dpi*/) { return false; }
  virtual LRESULT OnNotify(const NMHDR& /*nm*/) { return 0; }
  // False leaves the command to DefWindowProcW.
  virtual bool OnCommand(int /*id*/, int /*code*/) { return false; }
  // The window's other messages; nullopt leaves one to DefWindowProcW.
  virtual std::optional<LRESULT> OnOtherMessage(UINT /*msg*/, WPARAM /*wp*/, LPARAM /*lp*/) {
    return std::nullopt;
  }

  // Enter and Esc in a window of one list of rows, which the program's message loop hands
  // over as IDOK and IDCANCEL (IsDialogMessage): Enter activates the selected row of `list`
  // (its first when none is selected) through `activate`, Esc closes the window. True when
  // `id` was one of the two.
  bool OnListWindowKey(int id, HWND list, const std::function<void(int row)>& activate);

  // The end of a resizable window's Create(): its place and maximised state restored from
  // the settings under `placement_key` (its outer size at least `least_width` x
  // `least_height`), OnLoad run, the window shown and painted.
  void Open(const char* placement_key, int least_width, int least_height);
  virtual void OnLoad() {}

  App& app_;
  HWND hwnd_ = nullptr;
  HWND status_bar_ = nullptr;
  int dpi_ = 96;  // of the monitor the window is on
};

}  // namespace tarnwick::ui
