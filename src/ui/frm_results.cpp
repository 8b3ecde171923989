#include "ui/frm_results.h"

#include <commctrl.h>

#include <algorithm>

#include "ui/frm_dasm.h"
#include "ui/listing_commands.h"
#include "ui/ui_ids.h"

namespace tarnwick::ui {

FrmResults* FrmResults::Create(App& app, HWND listing, const std::wstring& caption,
                               std::span<const ListColumn> columns, std::vector<ResultRow> rows,
                               const std::wstring& status) {
  if (!RegisterFormClass(app.instance(), kResultsClass,
                         &controls::win32::WindowObject<FrmResults>::Proc)) {
    return nullptr;
  }
  auto owner = std::unique_ptr<FrmResults>(new FrmResults(app));
  auto* self = owner.get();
  self->listing_ = listing;
  self->rows_ = std::move(rows);
  self->columns_.assign(columns.begin(), columns.end());
  self->status_ = status;
  int width = 24;
  for (const ListColumn& c : columns) width += c.width;
  HWND hwnd = CreateCentredWindow(app.instance(), kResultsClass, caption.c_str(),
                                  std::min(width, 1000), 420, &owner);
  if (!hwnd) return nullptr;
  // A resizable window: its list follows its size.
  SetWindowLongPtrW(hwnd, GWL_STYLE,
                    GetWindowLongPtrW(hwnd, GWL_STYLE) | WS_THICKFRAME | WS_MAXIMIZEBOX);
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
  list_ = CreateReportList(hwnd_, IDC_RESULTS_LIST, 0, 0, 100, 100, columns_, font, LVS_OWNERDATA);
  table_.Attach(list_, static_cast<int>(columns_.size()), [this](size_t row, int column) {
    const std::vector<std::wstring>& cells = rows_[row].cells;
    return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)]
                                                      : std::wstring();
  });
  table_.SetRowCount(rows_.size());
  status_bar_ = CreateChild(STATUSCLASSNAMEW, status_.c_str(), WS_CLIPSIBLINGS | CCS_BOTTOM, 0, 0,
                            0, 0, 0, hwnd_, IDC_RESULTS_STATUSBAR, font);
  SendMessageW(status_bar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(status_.c_str()));
  LayOut();
}

void FrmResults::OnDestroy() {
  list_ = nullptr;
}

std::optional<LRESULT> FrmResults::OnOtherMessage(UINT msg, WPARAM wp, LPARAM /*lp*/) {
  if (msg != WM_ACTIVATE) return std::nullopt;
  if (LOWORD(wp) != WA_INACTIVE && list_) SetFocus(list_);
  return 0;
}

void FrmResults::LayOut() {
  if (!list_ || !status_bar_) return;
  SendMessageW(status_bar_, WM_SIZE, 0, 0);
  RECT client;
  GetClientRect(hwnd_, &client);
  RECT bar;
  GetWindowRect(status_bar_, &bar);
  const int bar_height = bar.bottom - bar.top;
  MoveWindow(list_, 0, 0, client.right, std::max<int>(client.bottom - bar_height, 0), TRUE);
}

LRESULT FrmResults::OnNotify(const NMHDR& nm) {
  LRESULT result = 0;
  if (table_.OnNotify(nm, result)) return result;
  if (nm.hwndFrom == list_ && nm.code == NM_DBLCLK)
    Activate(reinterpret_cast<const NMITEMACTIVATE&>(nm).iItem);
  return 0;
}

bool FrmResults::OnCommand(int id, int /*code*/) {
  return OnListWindowKey(id, list_, [this](int index) { Activate(index); });
}

bool FrmResults::Activate(int index) {
  const std::optional<size_t> row = table_.RowAt(index);
  if (!row) return false;
  const std::optional<uint32_t> to = rows_[*row].go_to;
  FrmDasm* listing = FrmDasm::FromWindow(listing_);
  if (!to || !listing) return false;
  const bool went = listing->navigator().GoToAddress(*to);
  if (went) SetForegroundWindow(listing->hwnd());
  return went;
}

}  // namespace tarnwick::ui
