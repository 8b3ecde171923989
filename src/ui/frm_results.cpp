/*
 * Shows a list of result rows with a filter box, an optional check box for minor rows and a status
 * bar, and leads a chosen row back into a listing window. Create stores the rows, columns, status
 * and check-box text, then creates the window. OnCreate builds the controls and attaches the
 * owner-data list to a ReportTable that reads cells straight from rows_. ApplyFilters sets the
 * table's row filter (minor rows) and text filter and writes the shown count into the status bar.
 * A double-click or Enter reaches Activate, which maps the list position back to a row of rows_.
 */
#include "ui/frm_results.h"

#include <commctrl.h>

#include <algorithm>

#include "ui/frm_dasm.h"
#include "ui/layout.h"
#include "ui/listing_commands.h"
#include "ui/ui_ids.h"
#include "ui/window_text.h"

namespace tarnwick::ui {

FrmResults* FrmResults::Create(App& app, HWND listing, const std::wstring& caption,
                               std::span<const ListColumn> columns, std::vector<ResultRow> rows,
                               const std::wstring& status, const std::wstring& show_all) {
  // A failed class registration ends creation with nullptr before any window or object exists.
  if (!RegisterFormClass(app.instance(), kResultsClass,
                         &controls::win32::WindowObject<FrmResults>::Proc)) {
    return nullptr;
  }
  auto owner = std::unique_ptr<FrmResults>(new FrmResults(app));
  auto* self = owner.get();
  // OnCreate reads rows_, columns_, minor_rows_, show_all_text_ and status_, so they are all set
  // before the window is created.
  self->listing_ = listing;
  self->rows_ = std::move(rows);
  self->columns_.assign(columns.begin(), columns.end());
  self->status_ = status;
  self->show_all_text_ = show_all;
  for (const ResultRow& r : self->rows_) self->minor_rows_ += r.minor;
  // The starting width is the sum of the column widths plus 24, capped at 1000: columns of 100 and
  // 300 give 424.
  int width = 24;
  for (const ListColumn& c : columns) width += c.width;
  HWND hwnd = CreateCentredWindow(app.instance(), kResultsClass, caption.c_str(),
                                  std::min(width, 1000), 420, &owner);
  if (!hwnd) return nullptr;
  // A resizable window: its list follows its size.
  SetWindowLongPtrW(hwnd, GWL_STYLE,
                    GetWindowLongPtrW(hwnd, GWL_STYLE) | WS_THICKFRAME | WS_MAXIMIZEBOX);
  // SWP_FRAMECHANGED makes the style change above take effect; without it the frame keeps its
  // fixed border.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  ShowAndPaint(hwnd);
  return self;
}

FrmResults* FrmResults::FromWindow(HWND hwnd) {
  return controls::win32::ObjectOfWindow<FrmResults>(hwnd, kResultsClass);
}

void FrmResults::OnCreate() {
  HFONT font = app_.Font(UiFont::kDialog);
  filter_ = CreateChild(L"EDIT", nullptr, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 0, 0, 0, 0,
                        hwnd_, IDC_RESULTS_FILTER, font);
  SendMessageW(filter_, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"Filter"));
  // The check box exists only when at least one row is minor and a text was given; ApplyFilters
  // and LayOut both test show_all_ for null.
  if (minor_rows_ > 0 && !show_all_text_.empty()) {
    show_all_ = CreateChild(L"BUTTON", show_all_text_.c_str(), WS_TABSTOP | BS_AUTOCHECKBOX, 0, 0,
                            0, 0, 0, hwnd_, IDC_RESULTS_ALL, font);
  }
  list_ = CreateReportList(hwnd_, IDC_RESULTS_LIST, 0, 0, 100, 100, columns_, font, LVS_OWNERDATA);
  // A row with fewer cells than there are columns shows empty text in the missing columns.
  table_.Attach(list_, static_cast<int>(columns_.size()), [this](size_t row, int column) {
    const std::vector<std::wstring>& cells = rows_[row].cells;
    return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)]
                                                      : std::wstring();
  });
  table_.SetRowCount(rows_.size());
  status_bar_ = CreateChild(STATUSCLASSNAMEW, status_.c_str(), WS_CLIPSIBLINGS | CCS_BOTTOM, 0, 0,
                            0, 0, 0, hwnd_, IDC_RESULTS_STATUSBAR, font);
  // Filtering before LayOut lets the status bar show the shown count from the start.
  ApplyFilters();
  LayOut();
}

void FrmResults::ApplyFilters() {
  // With no check box, every row passes the row filter; only the filter text can hide rows.
  const bool all = !show_all_ || SendMessageW(show_all_, BM_GETCHECK, 0, 0) == BST_CHECKED;
  if (all)
    table_.SetRowFilter(nullptr);
  else
    table_.SetRowFilter([this](size_t row) { return !rows_[row].minor; });
  table_.SetFilter(WindowText(filter_));
  std::wstring status = status_;
  // The count is added only when rows are hidden: 120 rows with 30 left after filtering give the
  // status followed by "; 30 shown".
  if (table_.shown_count() != rows_.size())
    status += L"; " + std::to_wstring(table_.shown_count()) + L" shown";
  if (status_bar_)
    SendMessageW(status_bar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(status.c_str()));
}

void FrmResults::OnDestroy() {
  // With the handles null, a LayOut or WM_ACTIVATE that arrives after destruction does nothing.
  list_ = nullptr;
  filter_ = nullptr;
  show_all_ = nullptr;
}

std::optional<LRESULT> FrmResults::OnOtherMessage(UINT msg, WPARAM wp, LPARAM /*lp*/) {
  if (msg != WM_ACTIVATE) return std::nullopt;
  // Focus goes to the list when the window is activated; deactivation leaves it alone.
  if (LOWORD(wp) != WA_INACTIVE && list_) SetFocus(list_);
  return 0;
}

void FrmResults::LayOut() {
  // LayOut can be called before OnCreate has made the controls; it then returns without moving
  // anything.
  if (!list_ || !status_bar_ || !filter_) return;
  // The status bar places and sizes itself when it gets WM_SIZE, so its height is read only after
  // this call.
  SendMessageW(status_bar_, WM_SIZE, 0, 0);
  RECT client;
  GetClientRect(hwnd_, &client);
  RECT bar;
  GetWindowRect(status_bar_, &bar);
  const int bar_height = bar.bottom - bar.top;
  // The filter box and the check box in a strip above the list.
  const FontBox box = MeasureFont(app_.Font(UiFont::kDialog));
  const int margin = Scale(3, dpi_);
  const int strip = box.line_height + Scale(8, dpi_);
  const int check_width =
      show_all_ ? TextWidth(app_.Font(UiFont::kDialog), show_all_text_) + box.Width(5) : 0;
  // The filter box takes what is left of the width after three margins and the check box, but
  // never less than 10 average characters.
  const int filter_width = std::max<int>(client.right - 3 * margin - check_width, box.Width(10));
  MoveWindow(filter_, margin, margin, filter_width, strip, TRUE);
  if (show_all_) MoveWindow(show_all_, 2 * margin + filter_width, margin, check_width, strip, TRUE);
  const int top = strip + 2 * margin;
  // The list's height is clamped at 0 when the window is shorter than the strip plus the status
  // bar.
  MoveWindow(list_, 0, top, client.right, std::max<int>(client.bottom - bar_height - top, 0), TRUE);
}

LRESULT FrmResults::OnNotify(const NMHDR& nm) {
  LRESULT result = 0;
  // The table gets the notification first, for cell requests and the other list messages it
  // handles; only what it leaves is checked for a double-click.
  if (table_.OnNotify(nm, result)) return result;
  if (nm.hwndFrom == list_ && nm.code == NM_DBLCLK)
    Activate(reinterpret_cast<const NMITEMACTIVATE&>(nm).iItem);
  return 0;
}

bool FrmResults::OnCommand(int id, int code) {
  if ((id == IDC_RESULTS_FILTER && code == EN_CHANGE) ||
      (id == IDC_RESULTS_ALL && code == BN_CLICKED)) {
    ApplyFilters();
    return true;
  }
  return OnListWindowKey(id, list_, [this](int index) { Activate(index); });
}

// Each path returns false when nothing happened, which the callers ignore or pass on.
bool FrmResults::Activate(int index) {
  const std::optional<size_t> row = table_.RowAt(index);
  if (!row) return false;
  // An activation set with SetActivation is used instead of the row's address.
  if (activate_) return activate_(*row);
  const std::optional<uint32_t> to = rows_[*row].go_to;
  FrmDasm* listing = FrmDasm::FromWindow(listing_);
  // Fails when the row has no go_to or the listing window no longer maps to a FrmDasm.
  if (!to || !listing) return false;
  const bool went = listing->navigator().GoToAddress(*to);
  if (went) SetForegroundWindow(listing->hwnd());
  return went;
}

}  // namespace tarnwick::ui
