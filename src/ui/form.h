// What each of the program's top-level windows holds besides its own controls: the program's
// shared state, its window (set when the window is made, see WindowObject) and its status bar.
#pragma once

#include <windows.h>

namespace tarnwick::ui {

class App;

class Form {
 public:
  HWND hwnd() const { return hwnd_; }

 protected:
  explicit Form(App& app) : app_(app) {}

  App& app_;
  HWND hwnd_ = nullptr;
  HWND status_bar_ = nullptr;
};

}  // namespace tarnwick::ui
