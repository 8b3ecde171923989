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
#include "ui/form.h"

namespace tarnwick::ui {

class App;

inline constexpr wchar_t kMainCaption[] = L"Tarnwick 0.2";
inline constexpr wchar_t kSelectMessage[] = L"Please Select A Process Or A Module To Dasm!";
inline constexpr wchar_t kGoingDasm[] = L"Going Dasm, Please Wait...";

class FrmMain : public Form {
 public:
  static bool RegisterWindowClass(HINSTANCE instance);
  // Creates the window, fills the process list (its load) and shows it centred on the screen.
  static FrmMain* Create(App& app);
  static FrmMain* FromWindow(HWND hwnd);

  // The first selected row of a list view in row order, -1 when none is.
  static int ListView_ReturnSelected(HWND list);

  // The handlers, as the window runs them on its events.
  void OnProcessClick();
  void OnModuleClick();
  void OnModuleDblClick();
  void OnGoClick();

  uint32_t selectedImageBase() const { return selectedImageBase_; }
  const std::wstring& selectedModulePath() const { return selectedModulePath_; }

 private:
  friend struct controls::win32::WindowObject<FrmMain>;

  explicit FrmMain(App& app) : Form(app) {}
  LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp);
  void OnCreate();
  void OnLoad();
  LRESULT OnNotify(const NMHDR& nm);
  void SetPanelText(int panel, const std::wstring& text);

  HWND lstProcess_ = nullptr;
  HWND lstModule_ = nullptr;
  HWND text3_[2] = {};
  HWND cmdGo_ = nullptr;
  HBRUSH field_brush_ = nullptr;

  uint32_t selectedImageBase_ = 0;
  std::wstring selectedModulePath_;
  // Where each module row's image lies in the target (its registry record's base), which
  // the PE information window parses; the row's ImageBase column is the file's value.
  std::vector<uint32_t> moduleLoadBases_;
  uint32_t selectedLoadBase_ = 0;
};

}  // namespace tarnwick::ui
