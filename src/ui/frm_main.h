// FrmMain, the window the program opens at start: the process list, the selected process's
// modules with their header values, the From and To fields over the status bar and "Go!",
// which opens a listing window for the range; a double-click on a module opens its PE
// information window. The window can be resized and maximised (the lists take the space),
// its lists sort on a header click and filter on the text above them, and the keyboard
// drives it as the mouse does.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "controls/win32/window_object.h"
#include "process/target_session.h"
#include "tarnwick_version.h"
#include "ui/form.h"
#include "ui/report_table.h"

namespace tarnwick::ui {

class App;

inline constexpr wchar_t kMainCaption[] = L"Tarnwick " TARNWICK_VERSION;
inline constexpr wchar_t kSelectMessage[] = L"Please Select A Process Or A Module To Dasm!";
inline constexpr wchar_t kGoingDasm[] = L"Going Dasm, Please Wait...";

class FrmMain : public Form {
 public:
  static bool RegisterWindowClass(HINSTANCE instance);
  // Creates the window, fills the process list (its load) and shows it, where it was last
  // closed or centred on the screen.
  static FrmMain* Create(App& app);
  static FrmMain* FromWindow(HWND hwnd);

  // The first selected row of a list view in row order, -1 when none is.
  static int FirstSelectedRow(HWND list);

  // The handlers, as the window runs them on its events; a selection made with the keyboard
  // runs the click's handler too.
  void OnProcessClick();
  void OnModuleClick();
  // The Changes button names what it compares: the selected module or every module.
  void ShowChangesScope();
  void OnModuleDblClick();
  void OnGoClick();
  // Selects the process and lists its modules when the list holds only one (a program
  // loaded as an image, a dump).
  void SelectTheOnlyProcess();
  // F5: reads the process list again, keeping the selected process selected.
  void RefreshProcesses();
  // "Changes" (button or module-list menu): what changed in the selected module since load.
  void OnChangesClick();

  // The file's ImageBase of the module clicked last, 0 when none is.
  uint32_t selected_image_base() const { return selected_ ? selected_->image_base : 0; }
  // The module row clicked last, nullptr when none is.
  const process::ModuleRow* selected_module() const { return selected_; }
  // The module row selected in the module list now (whatever its order and filter).
  const process::ModuleRow* ModuleAtSelection() const;

 private:
  friend struct controls::win32::WindowObject<FrmMain>;

  explicit FrmMain(App& app) : Form(app) {}
  void OnCreate() override;
  void OnLoad() override;
  void OnDestroy() override;
  LRESULT OnNotify(const NMHDR& nm) override;
  bool OnCommand(int id, int code) override;
  bool OnDpiChanged(int dpi) override;
  std::optional<LRESULT> OnOtherMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  void LayOut() override;
  SIZE MinimumClientSize() const override;
  void SetPanelText(int panel, const std::wstring& text);
  void FillProcesses();
  void ApplyFonts();
  static LRESULT CALLBACK ListProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                   DWORD_PTR data);

  HWND process_filter_ = nullptr;
  HWND process_list_ = nullptr;
  HWND module_filter_ = nullptr;
  HWND module_list_ = nullptr;
  HWND range_fields_[2] = {};  // From and To, over the status bar
  HWND go_button_ = nullptr;
  HWND changes_button_ = nullptr;
  HBRUSH field_brush_ = nullptr;
  int mouse_presses_ = 0;  // a list is handling a mouse press: its click runs the handler

  ReportTable processes_;
  ReportTable modules_;
  struct ProcessRow {
    uint32_t id;
    std::array<std::wstring, 2> cells;
  };
  std::vector<ProcessRow> process_rows_;
  // The selected process's module rows, in the system's order, their cells, and the one
  // clicked last.
  std::vector<process::ModuleRow> module_rows_;
  std::vector<std::array<std::wstring, 7>> module_cells_;
  const process::ModuleRow* selected_ = nullptr;
  uint32_t process_id_ = 0;  // the selected process's
};

}  // namespace tarnwick::ui
