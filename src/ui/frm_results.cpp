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
  ListView_SetItemCountEx(list_, static_cast<int>(rows_.size()), LVSICF_NOINVALIDATEALL);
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
  if (nm.hwndFrom != list_) return 0;
  switch (nm.code) {
    case LVN_GETDISPINFOW: {
      auto& info = reinterpret_cast<NMLVDISPINFOW&>(const_cast<NMHDR&>(nm));
      LVITEMW& item = info.item;
      if (!(item.mask & LVIF_TEXT) || item.iItem < 0 ||
          static_cast<size_t>(item.iItem) >= rows_.size() || item.cchTextMax <= 0) {
        return 0;
      }
      const std::vector<std::wstring>& cells = rows_[static_cast<size_t>(item.iItem)].cells;
      const std::wstring empty;
      const std::wstring& text =
          item.iSubItem >= 0 && static_cast<size_t>(item.iSubItem) < cells.size()
              ? cells[static_cast<size_t>(item.iSubItem)]
              : empty;
      const size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
      text.copy(item.pszText, n);
      item.pszText[n] = L'\0';
      return 0;
    }
    case NM_DBLCLK:
      Activate(reinterpret_cast<const NMITEMACTIVATE&>(nm).iItem);
      return 0;
    case LVN_KEYDOWN:
      if (reinterpret_cast<const NMLVKEYDOWN&>(nm).wVKey == VK_RETURN) {
        Activate(ListView_GetNextItem(list_, -1, LVNI_SELECTED));
      }
      return 0;
  }
  return 0;
}

bool FrmResults::Activate(int row) {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return false;
  const std::optional<uint32_t> to = rows_[static_cast<size_t>(row)].go_to;
  FrmDasm* listing = FrmDasm::FromWindow(listing_);
  if (!to || !listing) return false;
  const bool went = listing->navigator().GoToAddress(*to);
  if (went) SetForegroundWindow(listing->hwnd());
  return went;
}

}  // namespace tarnwick::ui
