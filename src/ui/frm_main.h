// frmMain, the window the program opens at start: the process list, the selected process's
// modules with their header values, the From and To fields over the status bar and "Go!",
// which opens a listing window for the range; a double-click on a module opens its PE
// information window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "controls/win32/window_object.h"
#include "process/target_session.h"
#include "tarnwick_version.h"
#include "ui/form.h"

namespace tarnwick::ui {

class App;

inline constexpr wchar_t kMainCaption[] = L"Tarnwick " TARNWICK_VERSION;
inline constexpr wchar_t kSelectMessage[] = L"Please Select A Process Or A Module To Dasm!";
inline constexpr wchar_t kGoingDasm[] = L"Going Dasm, Please Wait...";

class FrmMain : public Form {
 public:
  static bool RegisterWindowClass(HINSTANCE instance);
  // Creates the window, fills the process list (its load) and shows it centred on the screen.
  static FrmMain* Create(App& app);
  static FrmMain* FromWindow(HWND hwnd);

  // The first selected row of a list view in row order, -1 when none is (the design's
  // ListView_ReturnSelected).
  static int FirstSelectedRow(HWND list);

  // The handlers, as the window runs them on its events.
  void OnProcessClick();
  void OnModuleClick();
  void OnModuleDblClick();
  void OnGoClick();
  // "Changes" (button or module-list menu): what changed in the selected module since load.
  void OnChangesClick();

  // The file's ImageBase of the module clicked last, 0 when none is.
  uint32_t selected_image_base() const { return selected_ ? selected_->image_base : 0; }

 private:
  friend struct controls::win32::WindowObject<FrmMain>;

  explicit FrmMain(App& app) : Form(app) {}
  LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp);
  void OnCreate();
  void OnLoad();
  LRESULT OnNotify(const NMHDR& nm);
  void SetPanelText(int panel, const std::wstring& text);

  HWND process_list_ = nullptr;  // lstProcess
  HWND module_list_ = nullptr;   // lstModule
  HWND range_fields_[2] = {};    // Text3: From and To
  HWND go_button_ = nullptr;     // cmdGo
  HWND changes_button_ = nullptr;
  HBRUSH field_brush_ = nullptr;

  // The selected process's module rows, in the module list's order, and the one clicked last.
  std::vector<process::ModuleRow> module_rows_;
  const process::ModuleRow* selected_ = nullptr;
};

}  // namespace tarnwick::ui
