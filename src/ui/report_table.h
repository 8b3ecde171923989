// A report list view whose rows live outside it (LVS_OWNERDATA): the owner gives the number
// of rows and the text of a cell; the table shows them filtered and sorted. A header click
// sorts on that column (numbers as numbers, a second click turns the order round), a filter
// keeps the rows with a cell that contains its text, typing a row's first letters selects it
// (the list asks LVN_ODFINDITEM), and the owner maps list positions back to its rows.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::ui {

class ReportTable {
 public:
  using CellText = std::function<std::wstring(size_t row, int column)>;

  // Takes over `list`, a report list view made with LVS_OWNERDATA, whose `columns` columns
  // show the cells that `cells` gives.
  void Attach(HWND list, int columns, CellText cells);
  HWND list() const { return list_; }

  // The rows are now 0..count-1 (their texts may have changed): filter and sort order are
  // applied again, nothing is selected.
  void SetRowCount(size_t count);
  size_t row_count() const { return row_count_; }
  size_t shown_count() const { return view_.size(); }

  // Shows only the rows with a cell in `columns` (a bit per column; all when 0) that contains
  // `text`, case-insensitively; an empty text shows every row. The selected row stays
  // selected while it is shown.
  void SetFilter(std::wstring_view text, uint32_t columns = 0);
  // Shows only the rows `keep` says yes to (and the text filter lets through); null keeps
  // every row.
  void SetRowFilter(std::function<bool(size_t row)> keep);
  // Sorts on `column`; the same column again turns the order round.
  void SortBy(int column);
  void SortBy(int column, bool ascending);
  int sort_column() const { return sort_column_; }  // -1: the owner's order
  bool ascending() const { return ascending_; }

  // The row shown at list position `index`; nullopt for none.
  std::optional<size_t> RowAt(int index) const;
  // The list position of `row`, -1 when it is filtered out.
  int IndexOf(size_t row) const;
  // The row of the first selected list position.
  std::optional<size_t> SelectedRow() const;
  // Selects and shows `row` (focus mark too), without the list's change notifications
  // reaching the owner.
  void SelectRow(size_t row);

  // The list's notifications that the table answers: cell texts, type-ahead, header clicks;
  // selection changes it makes itself are swallowed. True when `nm` was one of them.
  bool OnNotify(const NMHDR& nm, LRESULT& result);

 private:
  void Rebuild();
  void Sort();
  void Show(std::optional<size_t> keep_selected);
  void MarkSortedColumn();
  int FindFrom(int start, std::wstring_view prefix, bool partial) const;

  HWND list_ = nullptr;
  int columns_ = 0;
  CellText cells_;
  size_t row_count_ = 0;
  std::wstring filter_;  // lower case
  uint32_t filter_columns_ = 0;
  std::function<bool(size_t row)> keep_;
  int sort_column_ = -1;
  bool ascending_ = true;
  bool quiet_ = false;
  std::vector<uint32_t> view_;  // the rows shown, in list order
};

// The widths of a report list's columns, and setting them again (as many as both have).
std::vector<int> ColumnWidths(HWND list);
void SetColumnWidths(HWND list, const std::vector<int>& widths);

// Target text made safe to show in a cell: control characters become the visible symbols of
// their block (U+2400..U+2421, U+0000 as U+2400), C1 controls U+FFFD.
std::wstring VisibleText(std::wstring text);

}  // namespace tarnwick::ui
