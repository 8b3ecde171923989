// The desktop program's settings, kept between runs in a file in the user's application-data
// folder (Tarnwick\settings.ini): the places of the windows and the widths of their lists'
// columns. A missing or damaged file gives the defaults, never an error; values that would
// put a window off every screen or make it tiny are not used.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "base/settings_text.h"

namespace tarnwick::ui {

class Settings {
 public:
  // The file in the user's application-data folder; empty when there is none.
  static std::wstring DefaultPath();

  // Reads the file at `path` (later saves go there too); an empty path keeps nothing.
  void Load(const std::wstring& path);
  // Writes the settings to the file, making its folder; false when that fails.
  bool Save() const;
  const std::wstring& path() const { return path_; }
  base::SettingsText& text() { return text_; }
  const base::SettingsText& text() const { return text_; }

  // The place of a top-level window under `key`: its normal rectangle and whether it is
  // maximised. Restoring moves the window to the rectangle and tells whether it is to be
  // shown maximised; nullopt (and nothing done) when none is kept or it is unusable.
  void KeepPlacement(HWND hwnd, const char* key);
  std::optional<bool> RestorePlacement(HWND hwnd, const char* key, int min_width,
                                       int min_height) const;
  // The kept place under `key` when it is usable (as RestorePlacement takes it), for a
  // window that places itself.
  struct Placement {
    RECT rect;
    bool maximised;
  };
  std::optional<Placement> KeptPlacement(const char* key, int min_width, int min_height) const;
  // A list view's column widths under `key`, kept at 96 DPI and scaled to `dpi`.
  void KeepColumns(HWND list, const char* key, int dpi);
  bool RestoreColumns(HWND list, const char* key, int dpi) const;

 private:
  std::wstring path_;
  base::SettingsText text_;
};

}  // namespace tarnwick::ui
