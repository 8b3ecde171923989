// frmPeinfo, the PE information window of one module: its header values, data directories
// and section table, its import tree with the functions of the clicked module, and its
// exports, all from the PE report of the image in the target's memory, made when the window
// loads; and what the module's file adds (long section names, the debug directory, the
// symbols) in a fourth tab.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "controls/win32/window_object.h"
#include "pe/pe_report.h"
#include "symbols/module_file_report.h"
#include "ui/form.h"

namespace tarnwick::ui {

class App;

class FrmPeinfo : public Form {
 public:
  static bool RegisterWindowClass(HINSTANCE instance);
  // Creates the window for the image at `module_base` (the design's ModuleToShow) with the
  // given caption, loads it (makes the report and fills the tabs) and shows it centred on the
  // screen. `module_path` is the module row's text, whose tail names the import tree's root.
  static FrmPeinfo* Create(App& app, uint32_t module_base, const std::wstring& caption,
                           const std::wstring& module_path);
  static FrmPeinfo* FromWindow(HWND hwnd);

  uint32_t module_base() const { return module_base_; }

  // Fills the import tree with the import modules under a root named after the module (the
  // design's List_Tree); does nothing when the image has no imports.
  void FillImportTree();
  // Shows the frame of tab `index` (0..3) and hides the others.
  void ShowTab(int index);
  // Fills the function list with the functions of import module `position` (-1: the root).
  void ShowImportFunctions(int position);

 private:
  friend struct controls::win32::WindowObject<FrmPeinfo>;

  FrmPeinfo(App& app, uint32_t module_base, std::wstring module_path)
      : Form(app), module_base_(module_base), module_path_(std::move(module_path)) {}
  LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp);
  void OnCreate();
  void OnLoad();
  LRESULT OnNotify(const NMHDR& nm);
  void PlaceFrames();
  void CreateHeaderTab(HWND frame);
  void CreateDirectoryTab(HWND frame);
  void CreateImportExportTab(HWND frame);
  // The fourth tab (frm_peinfo_symbols.cpp): the module file's debug and symbol rows.
  void CreateSymbolsTab(HWND frame);
  void ReadModuleFile();
  void FillSymbolsTab();
  HWND CreateValueBox(HWND frame, int index, int x, int y);
  void ExportText(NMLVDISPINFOW& di) const;
  int BoxWidth();
  HWND CreateLabel(HWND frame, int id, const wchar_t* text, int x, int y, int width, DWORD align);

  uint32_t module_base_;
  std::wstring module_path_;
  std::unique_ptr<pe::PeReport> report_;
  HWND tab_strip_ = nullptr;
  HWND tab_frames_[4] = {};    // famInfo
  HWND value_boxes_[44] = {};  // txtInfo: 14 header values, then address and size of 15 directories
  HWND section_list_ = nullptr;
  HWND import_tree_ = nullptr;
  HWND function_list_ = nullptr;
  HWND export_list_ = nullptr;
  HWND symbols_list_ = nullptr;
  symbols::ModuleFileReport file_report_;
  HWND captions_[2] = {};
  HBRUSH caption_brush_ = nullptr;
  HBRUSH box_brush_ = nullptr;
  int box_width_ = 0;
};

}  // namespace tarnwick::ui
