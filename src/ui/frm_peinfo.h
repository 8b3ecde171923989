// FrmPeinfo, the PE information window of one module: its header values, data directories
// and section table, its import tree with the functions of the clicked module, and its
// exports, all from the PE report of the image in the target's memory, made when the window
// loads. Beside the raw values it shows what flags and dates stand for, marks the values that
// break the format's rules (a tooltip says which rule), and says why an import or export
// table is empty. What the module's file adds (long section names, the debug directory, the
// symbols) is in a fourth tab. It can be resized and maximised; its lists sort on a header click;
// an export opens in a listing window on a double-click or Enter.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/win32/window_object.h"
#include "pe/header_notes.h"
#include "pe/pe_report.h"
#include "symbols/module_file_report.h"
#include "ui/form.h"
#include "ui/report_table.h"
#include "ui/ui_ids.h"

namespace tarnwick::ui {

class App;

class FrmPeinfo : public Form {
 public:
  static bool RegisterWindowClass(HINSTANCE instance);
  // Creates the window for the image at `module_base` with the given caption, loads it (makes the
  // report and fills the tabs) and shows it centred on the screen. `module_path` is the module
  // row's text, whose tail names the import tree's root.
  static FrmPeinfo* Create(App& app, uint32_t module_base, const std::wstring& caption,
                           const std::wstring& module_path);
  static FrmPeinfo* FromWindow(HWND hwnd);

  uint32_t module_base() const { return module_base_; }

  // Fills the import tree with the import modules under a root named after the module; does
  // nothing when the image has no imports.
  void FillImportTree();
  // Shows the frame of tab `index` and hides the others.
  void ShowTab(int index);
  // Fills the function list with the functions of import module `position` (-1: the root).
  void ShowImportFunctions(int position);
  // Opens a listing window of the code around the export shown at list position `index`,
  // with the export's line selected; false when there is none or it could not be listed.
  bool OpenExport(int index);

 private:
  friend struct controls::win32::WindowObject<FrmPeinfo>;

  // A tab's frame and how its controls are laid out in it.
  struct Tab {
    HWND frame;
    void (FrmPeinfo::*lay_out)(int width, int height);
  };

  FrmPeinfo(App& app, uint32_t module_base, std::wstring module_path)
      : Form(app), module_base_(module_base), module_path_(std::move(module_path)) {}
  void OnCreate() override;
  void OnLoad() override;
  void OnDestroy() override;
  LRESULT OnNotify(const NMHDR& nm) override;
  bool OnCommand(int id, int code) override;
  bool OnDpiChanged(int dpi) override;
  std::optional<LRESULT> OnOtherMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  void LayOut() override;
  SIZE MinimumClientSize() const override;
  HWND AddTab(std::wstring_view caption, void (FrmPeinfo::*lay_out)(int, int));
  HWND CreateValueBox(HWND frame, int index);
  HWND CreateLabel(HWND frame, int id, const wchar_t* text);
  void ApplyFonts();
  int BoxWidth() const;
  int RowHeight() const;
  // Marks the values that break a rule of the format, in every tab, and says so in the
  // status bar.
  void ShowNotes();

  // Each tab is made, laid out in its frame and filled from the report in a file of its own.
  // The header values and the section table (frm_peinfo_header.cpp).
  void CreateHeaderTab(HWND frame);
  void LayOutHeaderTab(int width, int height);
  void FillHeaderTab();
  LRESULT SectionColours(NMLVCUSTOMDRAW& draw) const;
  // The data directories (frm_peinfo_directories.cpp).
  void CreateDirectoryTab(HWND frame);
  void LayOutDirectoryTab(int width, int height);
  void FillDirectoryTab();
  // The imports and exports (frm_peinfo_imports.cpp).
  void CreateImportExportTab(HWND frame);
  void LayOutImportExportTab(int width, int height);
  void FillImportExportTab();
  void OnImportExportNotify(const NMHDR& nm);
  // The module file's debug and symbol rows (frm_peinfo_symbols.cpp).
  void CreateSymbolsTab(HWND frame);
  void LayOutSymbolsTab(int width, int height);
  void SizeSymbolColumns();
  void ReadModuleFile();
  void FillSymbolsTab();

  uint32_t module_base_;
  std::wstring module_path_;
  std::unique_ptr<pe::PeReport> report_;
  HWND tab_strip_ = nullptr;
  std::vector<Tab> tabs_;  // the frames in tab order
  // The value boxes (ui_ids.h says which is which), their labels and marks.
  std::array<HWND, kValueBoxCount> value_boxes_{};
  std::array<HWND, kValueBoxCount> labels_{};
  std::array<HWND, kValueBoxCount> decoded_{};  // what a value stands for, beside its box
  std::array<bool, kValueBoxCount> marked_{};   // the value breaks a rule of the format
  HWND section_list_ = nullptr;
  HWND import_tree_ = nullptr;
  HWND function_list_ = nullptr;
  HWND export_filter_ = nullptr;
  HWND export_list_ = nullptr;
  HWND symbols_list_ = nullptr;
  symbols::ModuleFileReport file_report_;
  HWND captions_[2] = {};
  HBRUSH caption_brush_ = nullptr;
  HBRUSH box_brush_ = nullptr;

  ReportTable sections_;
  ReportTable functions_;
  ReportTable exports_;
  std::vector<std::array<std::wstring, 8>> section_cells_;  // the report's six, flags, notes
  std::vector<std::array<std::wstring, 4>> function_cells_;
  std::vector<bool> section_marked_;
  std::vector<std::wstring> tips_;  // texts the value boxes' tooltips show
};

}  // namespace tarnwick::ui
