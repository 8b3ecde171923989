// FrmChanges, the list of what changed in a process since its modules were loaded: one row
// per difference of the selected module (or of every module) with its address, module and
// offset, kind, the function, slot or export concerned, and the file's and the present side.
// A double-click or Enter on a row opens a listing window at the row's address, a header click
// sorts on its column, Esc closes the window. The window is sized from its font and can be
// resized; the list takes its space. The main window opens it from its module list's context
// menu and its "Changes" button.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/module_changes.h"
#include "controls/win32/window_object.h"
#include "process/target_session.h"
#include "ui/form.h"
#include "ui/report_table.h"

namespace tarnwick::ui {

class App;

inline constexpr wchar_t kChangesCaption[] = L"Changes Since Load";
// The button says what it compares: the selected module (named beside it), or every module.
inline constexpr wchar_t kChangesButtonText[] = L"Changes";
inline constexpr wchar_t kAllChangesButtonText[] = L"All Changes";
inline constexpr wchar_t kChangesMenuText[] = L"&Changes Since Load";
inline constexpr wchar_t kNothingChanged[] = L"Nothing Changed Since Load";
inline constexpr wchar_t kMemoryMenuText[] = L"&Memory Map";
inline constexpr wchar_t kThreadsMenuText[] = L"&Threads";

class FrmChanges : public Form {
 public:
  static bool RegisterWindowClass(HINSTANCE instance);
  // Compares the module of `rows` at `selected` (every module when it is null) with its file
  // and shows the differences in a new window, centred on the screen. For every module, what
  // no module accounts for in process `process_id`'s whole address space follows (not when
  // `process_id` is 0).
  static FrmChanges* Create(App& app, const std::vector<process::ModuleRow>& rows,
                            const process::ModuleRow* selected, uint32_t process_id = 0);
  static FrmChanges* FromWindow(HWND hwnd);

  const std::vector<analysis::ModuleChange>& changes() const { return changes_; }
  // Opens a listing window at the address of the change shown at list position `index`: the
  // module's code when the address lies in it, else a short range from the address; its line
  // selected.
  void OpenListing(int index);

 private:
  friend struct controls::win32::WindowObject<FrmChanges>;

  FrmChanges(App& app, std::vector<process::ModuleRow> rows) : Form(app), rows_(std::move(rows)) {}
  void OnCreate() override;
  void OnDestroy() override { list_ = nullptr; }
  // Laid out on every WM_SIZE, a minimised window too.
  void OnSize(WPARAM) override { LayOut(); }
  void LayOut() override;
  SIZE MinimumClientSize() const override;
  bool OnDpiChanged(int dpi) override;
  LRESULT OnNotify(const NMHDR& nm) override;
  bool OnCommand(int id, int code) override;
  std::optional<LRESULT> OnOtherMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  void Fill(const process::ModuleRow* selected, uint32_t process_id);
  // The fonts and the columns' widths at the window's resolution.
  void ApplyFonts();

  std::vector<process::ModuleRow> rows_;
  std::vector<analysis::ModuleChange> changes_;
  std::vector<std::array<std::wstring, 6>> cells_;
  ReportTable table_;
  HWND list_ = nullptr;
};

// The main window's part: its "Changes" button (made at `x`, `y` in pixels) and the context
// menu of its module list.
HWND CreateChangesButton(HWND parent, int x, int y, int width, int height, HFONT font);
// Shows the module list's context menu at the pointer (changes, memory map, threads); the
// command chosen, 0 for none.
int ModuleContextMenu(HWND owner);

}  // namespace tarnwick::ui
