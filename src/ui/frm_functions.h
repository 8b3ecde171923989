// The functions window of a listing: the functions the analysis found in the listed module,
// one row each (start, end, size, name, how it was found), sorted by a click on a column's
// header (again: the other way), narrowed by the filter box over the list to the names that
// hold its text. Enter or a double-click goes to the function in the listing window that
// opened it, Esc closes the window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/module_analyses.h"
#include "controls/win32/window_object.h"
#include "ui/app.h"
#include "ui/form.h"

namespace tarnwick::ui {

struct FunctionRow {
  uint32_t start = 0;  // addresses in the target
  uint32_t end = 0;    // the last byte of its last block
  uint32_t size = 0;   // bytes of its instructions
  std::wstring name;
  std::wstring found_by;
};

// The rows of the functions of an analysed module, by start.
std::vector<FunctionRow> FunctionRows(const analysis::ModuleAnalyses::Module& module);

// The function that holds `address` with the offset into it, as the listing's status bar
// shows it: "notepad.fn_00401000+1C", just the name at its start; empty outside the functions
// of the module's analysis.
std::wstring FunctionPlaceText(analysis::ModuleAnalyses& analyses, uint32_t address);

class FrmFunctions : public Form {
 public:
  enum Column { kStart, kEnd, kSize, kName, kFoundBy, kColumnCount };

  // Creates and shows the window over `listing` (the listing window it goes to).
  static FrmFunctions* Create(App& app, HWND listing, const std::wstring& module,
                              std::vector<FunctionRow> rows);
  static FrmFunctions* FromWindow(HWND hwnd);

  HWND list() const { return list_; }
  HWND filter() const { return filter_; }
  // The rows shown, in the order shown.
  int ShownCount() const { return static_cast<int>(shown_.size()); }
  const FunctionRow& ShownRow(int i) const { return rows_[shown_[static_cast<size_t>(i)]]; }
  // Sorts by `column`; the same column again sorts the other way.
  void SortBy(Column column);
  // Goes to the function of shown row `row` in the listing window; false when there is none
  // or the listing window is closed.
  bool Activate(int row);

 private:
  friend struct controls::win32::WindowObject<FrmFunctions>;

  explicit FrmFunctions(App& app) : Form(app) {}
  void OnCreate() override;
  void OnDestroy() override;
  void OnSize(WPARAM) override { LayOut(); }
  void LayOut() override;
  LRESULT OnNotify(const NMHDR& nm) override;
  bool OnCommand(int id, int code) override;
  std::optional<LRESULT> OnOtherMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  // The rows whose name holds the filter's text, in the sort order; the list and status bar
  // follow.
  void Refill();
  std::wstring Cell(const FunctionRow& row, int column) const;

  HWND listing_ = nullptr;
  HWND list_ = nullptr;
  HWND filter_ = nullptr;
  HWND last_focus_ = nullptr;  // the control that had the focus when the window was left
  std::wstring module_;
  std::vector<FunctionRow> rows_;
  std::vector<size_t> shown_;
  Column sort_ = kStart;
  bool descending_ = false;
};

}  // namespace tarnwick::ui
