/*
 * Keeps a virtual list view's rows as a view: indexes into the caller's rows that pass the row
 * filter and the text filter, then ordered by one column. The text of a cell is asked of the
 * CellText callback only when the list draws it, searches it or sorts by it. Every change to the
 * row count, the filters or the sort rebuilds or reorders view_, and Show then resets the list's
 * item count and carries the selection across by row rather than by position. OnNotify reports the
 * list's change notifications as handled while quiet_ is set, that is, during the selection
 * changes that Show and SelectRow make themselves.
 */
#include "ui/report_table.h"

#include <algorithm>
#include <cwctype>

#include "controls/win32/wide_text.h"

namespace tarnwick::ui {
namespace {

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// A cell read as a number: hexadecimal digits (decimal ones order the same way), an "h" after
// them allowed. Other cells sort after the numbers, by their text.
std::optional<uint64_t> NumberOf(std::wstring_view text) {
  // Example: "401000h" becomes 0x401000. An empty cell, "h" alone, or more than 16 digits is not a
  // number, and the digit limit also keeps value within 64 bits.
  if (!text.empty() && (text.back() == L'h' || text.back() == L'H')) text.remove_suffix(1);
  if (text.empty() || text.size() > 16) return std::nullopt;
  uint64_t value = 0;
  for (wchar_t c : text) {
    int digit;
    if (c >= L'0' && c <= L'9')
      digit = c - L'0';
    else if (c >= L'A' && c <= L'F')
      digit = c - L'A' + 10;
    else if (c >= L'a' && c <= L'f')
      digit = c - L'a' + 10;
    else
      return std::nullopt;
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  return value;
}

}  // namespace

void ReportTable::Attach(HWND list, int columns, CellText cells) {
  list_ = list;
  columns_ = columns;
  cells_ = std::move(cells);
  // The list stays empty until SetRowCount.
  ListView_SetItemCountEx(list_, 0, 0);
}

void ReportTable::SetRowCount(size_t count) {
  row_count_ = count;
  Rebuild();
  Show(std::nullopt);
}

void ReportTable::SetFilter(std::wstring_view text, uint32_t columns) {
  // The selection is read as a row before view_ changes, because its old index may point at a
  // different row afterwards.
  std::optional<size_t> selected = SelectedRow();
  filter_ = Lower(std::wstring(text));
  filter_columns_ = columns;
  Rebuild();
  Show(selected);
}

void ReportTable::SetRowFilter(std::function<bool(size_t row)> keep) {
  std::optional<size_t> selected = SelectedRow();
  keep_ = std::move(keep);
  Rebuild();
  Show(selected);
}

void ReportTable::SortBy(int column) {
  // Clicking the sorted column again flips the order; any other column starts ascending.
  SortBy(column, column == sort_column_ ? !ascending_ : true);
}

void ReportTable::SortBy(int column, bool ascending) {
  if (column < 0 || column >= columns_) return;
  std::optional<size_t> selected = SelectedRow();
  sort_column_ = column;
  ascending_ = ascending;
  Sort();
  Show(selected);
  MarkSortedColumn();
}

void ReportTable::Rebuild() {
  view_.clear();
  view_.reserve(row_count_);
  for (size_t row = 0; row < row_count_; ++row) {
    if (keep_ && !keep_(row)) continue;
    // An empty filter shows every row the row filter keeps; otherwise a row is shown when any
    // searched cell contains the lowered filter text.
    bool shown = filter_.empty();
    for (int c = 0; c < columns_ && !shown; ++c) {
      // filter_columns_ is a bit mask with bit c for column c, and 0 searches every column.
      // Example: 0b101 looks in columns 0 and 2 only.
      if (filter_columns_ != 0 && !(filter_columns_ & (1u << c))) continue;
      shown = Lower(cells_(row, c)).find(filter_) != std::wstring::npos;
    }
    if (shown) view_.push_back(static_cast<uint32_t>(row));
  }
  // With a negative sort column, the view keeps the rows' own order.
  if (sort_column_ >= 0) Sort();
}

void ReportTable::Sort() {
  struct Key {
    bool number;
    uint64_t value;
    std::wstring text;
  };
  // keys is indexed by row, not by view position; it is sized to every row, but only the shown
  // rows are filled.
  std::vector<Key> keys(row_count_);
  for (uint32_t row : view_) {
    std::wstring text = cells_(row, sort_column_);
    std::optional<uint64_t> n = NumberOf(text);
    keys[row] = {n.has_value(), n.value_or(0), n ? std::wstring() : Lower(std::move(text))};
  }
  auto less = [&](uint32_t a, uint32_t b) {
    const Key& x = keys[a];
    const Key& y = keys[b];
    // Numbers come before text in ascending order and after it in descending order, because the
    // descending sort only swaps the arguments.
    if (x.number != y.number) return x.number;
    return x.number ? x.value < y.value : x.text < y.text;
  };
  // stable_sort keeps equal keys in their previous order, so sorting by a second column keeps the
  // first column's order among ties.
  if (ascending_)
    std::stable_sort(view_.begin(), view_.end(), less);
  else
    std::stable_sort(view_.begin(), view_.end(),
                     [&](uint32_t a, uint32_t b) { return less(b, a); });
}

void ReportTable::Show(std::optional<size_t> keep_selected) {
  // Clearing every selection first keeps a stale index from selecting a different row once the
  // count changes.
  quiet_ = true;
  ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_SetItemCountEx(list_, static_cast<int>(view_.size()), 0);
  if (keep_selected) {
    int index = IndexOf(*keep_selected);
    if (index >= 0) {
      ListView_SetItemState(list_, index, LVIS_SELECTED | LVIS_FOCUSED,
                            LVIS_SELECTED | LVIS_FOCUSED);
      ListView_EnsureVisible(list_, index, FALSE);
    }
  }
  InvalidateRect(list_, nullptr, TRUE);
  quiet_ = false;
}

void ReportTable::MarkSortedColumn() {
  HWND header = ListView_GetHeader(list_);
  for (int c = 0; c < columns_; ++c) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    if (!Header_GetItem(header, c, &item)) continue;
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (c == sort_column_) item.fmt |= ascending_ ? HDF_SORTUP : HDF_SORTDOWN;
    Header_SetItem(header, c, &item);
  }
}

std::optional<size_t> ReportTable::RowAt(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= view_.size()) return std::nullopt;
  return view_[static_cast<size_t>(index)];
}

int ReportTable::IndexOf(size_t row) const {
  auto it = std::find(view_.begin(), view_.end(), static_cast<uint32_t>(row));
  return it == view_.end() ? -1 : static_cast<int>(it - view_.begin());
}

std::optional<size_t> ReportTable::SelectedRow() const {
  if (!list_) return std::nullopt;
  int index = static_cast<int>(
      SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_SELECTED, 0)));
  return RowAt(index);
}

void ReportTable::SelectRow(size_t row) {
  int index = IndexOf(row);
  if (index < 0) return;
  quiet_ = true;
  ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_SetItemState(list_, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_EnsureVisible(list_, index, FALSE);
  quiet_ = false;
}

int ReportTable::FindFrom(int start, std::wstring_view prefix, bool partial) const {
  const int n = static_cast<int>(view_.size());
  if (n == 0 || prefix.empty()) return -1;
  const std::wstring wanted = Lower(std::wstring(prefix));
  // A start outside the view, such as -1, begins the search at the top.
  if (start < 0 || start >= n) start = 0;
  for (int k = 0; k < n; ++k) {
    // The search wraps around: starting at 5 in 8 rows, it tries 5, 6, 7, then 0 through 4.
    const int index = (start + k) % n;
    const std::wstring text = Lower(cells_(view_[static_cast<size_t>(index)], 0));
    if (partial ? text.compare(0, wanted.size(), wanted) == 0 : text == wanted) return index;
  }
  return -1;
}

bool ReportTable::OnNotify(const NMHDR& nm, LRESULT& result) {
  if (!list_ || nm.hwndFrom != list_) return false;
  switch (nm.code) {
    case LVN_GETDISPINFOW: {
      LVITEMW& item = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(nm)).item;
      // Returning true without text leaves the cell empty instead of passing the request on.
      if (!(item.mask & LVIF_TEXT) || !item.pszText || item.cchTextMax <= 0) return true;
      item.pszText[0] = L'\0';
      std::optional<size_t> row = RowAt(item.iItem);
      if (!row || item.iSubItem < 0 || item.iSubItem >= columns_) return true;
      const std::wstring text = cells_(*row, item.iSubItem);
      // The text is cut to the buffer's size less one for the terminator, so a cchTextMax of 1
      // gives an empty cell.
      const size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax) - 1);
      std::copy_n(text.begin(), n, item.pszText);
      item.pszText[n] = L'\0';
      result = 0;
      return true;
    }
    case LVN_ODFINDITEMW: {
      const auto& find = reinterpret_cast<const NMLVFINDITEMW&>(nm);
      result = -1;
      // Only string searches are answered, and only against column 0; any other kind of search
      // gets -1, no match.
      if ((find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) && find.lvfi.psz)
        result = FindFrom(find.iStart, find.lvfi.psz, (find.lvfi.flags & LVFI_PARTIAL) != 0);
      return true;
    }
    case LVN_COLUMNCLICK:
      SortBy(reinterpret_cast<const NMLISTVIEW&>(nm).iSubItem);
      result = 0;
      return true;
    case LVN_ITEMCHANGED:
    case LVN_ODSTATECHANGED:
      result = 0;
      // The change is reported as handled only while this table is moving the selection itself.
      return quiet_;
  }
  return false;
}

std::vector<int> ColumnWidths(HWND list) {
  std::vector<int> widths;
  const int n = Header_GetItemCount(ListView_GetHeader(list));
  for (int c = 0; c < n; ++c) widths.push_back(ListView_GetColumnWidth(list, c));
  return widths;
}

void SetColumnWidths(HWND list, const std::vector<int>& widths) {
  const int n = Header_GetItemCount(ListView_GetHeader(list));
  // Extra widths and extra columns are both left alone.
  for (int c = 0; c < n && static_cast<size_t>(c) < widths.size(); ++c)
    ListView_SetColumnWidth(list, c, widths[static_cast<size_t>(c)]);
}

std::wstring VisibleText(std::wstring text) {
  controls::win32::ShowControlCharacters(text);
  return text;
}

}  // namespace tarnwick::ui
