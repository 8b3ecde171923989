// frmPeinfo, the PE information window of one module: its header values, data directories
// and section table, its import tree with the functions of the clicked module, and its
// exports, all from one parse of the image in the target's memory when the window loads.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "controls/win32/window_object.h"
#include "pe/image_parser.h"
#include "ui/form.h"

namespace tarnwick::ui {

class App;

inline constexpr wchar_t kNotLoadedYet[] = L"Not Loaded Yet By ntdll.dll";

class FrmPeinfo : public Form {
 public:
  static bool RegisterWindowClass(HINSTANCE instance);
  // Creates the window for the image at `ModuleToShow` with the given caption, loads it
  // (parses the image and fills the tabs) and shows it centred on the screen. `modulePath` is
  // the module row's text, whose tail names the import tree's root.
  static FrmPeinfo* Create(App& app, uint32_t ModuleToShow, const std::wstring& caption,
                           const std::wstring& modulePath);
  static FrmPeinfo* FromWindow(HWND hwnd);

  uint32_t ModuleToShow() const { return moduleToShow_; }
  const pe::ImageInfo& Info() const { return info_; }

  // Fills `tree` with the import modules under a root named after the module; does nothing
  // when the image has no imports.
  void List_Tree(HWND tree);
  // Shows the frame of tab `index` (0..2) and hides the others.
  void ShowTab(int index);
  // Fills the function list with the functions of import module `position` (-1: the root).
  void ShowImportFunctions(int position);

 private:
  friend struct controls::win32::WindowObject<FrmPeinfo>;

  FrmPeinfo(App& app, uint32_t module, std::wstring path)
      : Form(app), moduleToShow_(module), modulePath_(std::move(path)) {}
  LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp);
  void OnCreate();
  void OnLoad();
  LRESULT OnNotify(const NMHDR& nm);
  void PlaceFrames();
  void CreateHeaderTab(HWND frame);
  void CreateDirectoryTab(HWND frame);
  void CreateImportExportTab(HWND frame);
  HWND CreateValueBox(HWND frame, int index, int x, int y);
  void ExportText(NMLVDISPINFOW& di) const;
  int BoxWidth();
  HWND CreateLabel(HWND frame, int id, const wchar_t* text, int x, int y, int width, DWORD align);

  uint32_t moduleToShow_;
  std::wstring modulePath_;
  pe::ImageInfo info_;
  std::vector<size_t> exportRows_;  // the exports listed: those with an address
  HWND tabStrip_ = nullptr;
  HWND famInfo_[3] = {};
  HWND txtInfo_[44] = {};
  HWND lstSection_ = nullptr;
  HWND treeImport_ = nullptr;
  HWND lstFunction_ = nullptr;
  HWND lstExport_ = nullptr;
  HWND captions_[2] = {};
  HBRUSH caption_brush_ = nullptr;
  HBRUSH box_brush_ = nullptr;
  int box_width_ = 0;
};

}  // namespace tarnwick::ui
