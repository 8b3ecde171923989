// The C++ object behind a window, for the owner-drawn list and the program's windows alike: a
// window procedure that ties the object to its window (GWLP_USERDATA) at WM_NCCREATE, forwards
// every message to the object's OnMessage and deletes the object at WM_NCDESTROY, and the lookup
// of the object from a window handle.
#pragma once

#include <windows.h>

#include <memory>

namespace tarnwick::controls::win32 {

// Where the object of a window comes from at WM_NCCREATE.
enum class ObjectOrigin {
  kCreateParam,  // made first, its owner (std::unique_ptr<T>*) passed as CreateWindowExW's last
                 // argument; the window takes it over at WM_NCCREATE and sets its hwnd_
  kPerWindow,    // made by the window itself as T(hwnd)
};

// The window procedure of a class whose windows each carry one T. T names this struct a friend,
// so that the procedure reaches its private OnMessage (and hwnd_). Messages that come before
// the object is attached go to DefWindowProcW, and so does WM_NCDESTROY after the object is gone.
template <class T, ObjectOrigin origin = ObjectOrigin::kCreateParam>
struct WindowObject {
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      T* self;
      if constexpr (origin == ObjectOrigin::kPerWindow) {
        self = new T(hwnd);
      } else {
        // Taking the object over here means that a creation failing later (the window is
        // destroyed and deletes it) leaves nothing for the caller to delete.
        auto* owner =
            static_cast<std::unique_ptr<T>*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self = owner->release();
        self->hwnd_ = hwnd;
      }
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    if (msg == WM_NCDESTROY) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      delete self;
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
    return self->OnMessage(msg, wp, lp);
  }
};

// The T behind `hwnd` when the window is of class `window_class`; nullptr for any other window.
template <class T>
T* ObjectOfWindow(HWND hwnd, const wchar_t* window_class) {
  wchar_t name[64];
  if (!hwnd || !GetClassNameW(hwnd, name, 64) || lstrcmpW(name, window_class) != 0) return nullptr;
  return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

}  // namespace tarnwick::controls::win32
