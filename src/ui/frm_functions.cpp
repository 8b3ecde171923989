/*
 * Lists the functions an analysis found in one module, filters them by name, sorts them by column
 * and moves the owning listing window to a chosen function. FunctionRows turns a module's analysis
 * into rows with absolute addresses, and Create stores those rows, the listing window's handle and
 * the module name before creating a centred window. The list is virtual: Refill rebuilds shown_,
 * the indices into rows_ that pass the filter, in sort order, and the list asks for each cell's
 * text, which Cell formats. Refill runs on creation, on each filter edit and on each column click,
 * and Activate looks the listing window up from its handle every time.
 */
#include "ui/frm_functions.h"

#include <commctrl.h>

#include <algorithm>
#include <cwctype>
#include <memory>

#include "analysis/module_analysis.h"
#include "base/hex_text.h"
#include "controls/win32/wide_text.h"
#include "ui/frm_dasm.h"
#include "ui/ui_ids.h"
#include "ui/ui_text.h"
#include "ui/window_text.h"

namespace tarnwick::ui {
namespace {

using controls::win32::Widen;

// Cell and the column-click handler treat a column's index as its Column value, so this order must
// match kStart to kFoundBy; the static_assert checks only the count.
constexpr ListColumn kColumns[] = {
    {L"Start", 80}, {L"End", 80}, {L"Size", 60, LVCFMT_RIGHT}, {L"Name", 300}, {L"Found by", 90}};
static_assert(std::size(kColumns) == FrmFunctions::kColumnCount);

// Lower-cases both the filter text and each name with towlower, so matching ignores case as the
// current C locale defines it.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

}  // namespace

// A module without an analysis gives no rows. Starts and ends are RVAs made absolute by adding
// module.base: with base 0x400000, an f.start of 0x1230 gives a row start of 0x401230.
std::vector<FunctionRow> FunctionRows(const analysis::ModuleAnalyses::Module& module) {
  std::vector<FunctionRow> rows;
  if (!module.analysis) return rows;
  rows.reserve(module.analysis->functions().size());
  for (const analysis::Function& f : module.analysis->functions()) {
    rows.push_back({module.base + f.start, module.base + f.end, f.size,
                    Widen(analysis::FunctionNameIn(module, f.start)),
                    Widen(analysis::FoundByText(f.found_by))});
  }
  return rows;
}

// With a function at RVA 0x1000 and an address at base+0x1010, gives the name, "+" and
// HexText(0x10); at the function's start, just the name. Empty when no analysed module holds the
// address, no function contains it, or the function has no name.
std::wstring FunctionPlaceText(analysis::ModuleAnalyses& analyses, uint32_t address) {
  const analysis::ModuleAnalyses::Module* m = analyses.At(address);
  if (!m || !m->analysis) return {};
  const uint32_t rva = address - m->base;
  const analysis::Function* f = m->analysis->FunctionContaining(rva);
  if (!f) return {};
  std::wstring text = Widen(analysis::FunctionNameIn(*m, f->start));
  if (text.empty()) return {};
  if (rva != f->start) text += L"+" + HexText(rva - f->start);
  return text;
}

FrmFunctions* FrmFunctions::Create(App& app, HWND listing, const std::wstring& module,
                                   std::vector<FunctionRow> rows) {
  if (!RegisterFormClass(app.instance(), kFunctionsClass,
                         &controls::win32::WindowObject<FrmFunctions>::Proc)) {
    return nullptr;
  }
  // rows_, listing_ and module_ are set before the window is created because Refill, called from
  // OnCreate, reads them.
  auto owner = std::unique_ptr<FrmFunctions>(new FrmFunctions(app));
  auto* self = owner.get();
  self->listing_ = listing;
  self->module_ = module;
  self->rows_ = std::move(rows);
  // The width is the columns' widths plus 24: 80+80+60+300+90+24 = 634.
  int width = 24;
  for (const ListColumn& c : kColumns) width += c.width;
  const std::wstring caption = L"Functions - " + module;
  HWND hwnd = CreateCentredWindow(app.instance(), kFunctionsClass, caption.c_str(), width, 480,
                                  &owner, true);
  if (!hwnd) return nullptr;
  ShowAndPaint(hwnd);
  return self;
}

FrmFunctions* FrmFunctions::FromWindow(HWND hwnd) {
  return controls::win32::ObjectOfWindow<FrmFunctions>(hwnd, kFunctionsClass);
}

void FrmFunctions::OnCreate() {
  HFONT font = app_.Font(UiFont::kDialog);
  filter_ = CreateChild(L"EDIT", nullptr, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 0, 0, 100,
                        20, hwnd_, IDC_FUNCTIONS_FILTER, font);
  SendMessageW(filter_, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"Filter by name"));
  list_ =
      CreateReportList(hwnd_, IDC_FUNCTIONS_LIST, 0, 0, 100, 100, kColumns, font, LVS_OWNERDATA);
  status_bar_ = CreateChild(STATUSCLASSNAMEW, nullptr, WS_CLIPSIBLINGS | CCS_BOTTOM, 0, 0, 0, 0, 0,
                            hwnd_, IDC_FUNCTIONS_STATUSBAR, font);
  // LayOut returns early unless the filter, list and status bar all exist, so it comes after all
  // three are created.
  Refill();
  LayOut();
}

void FrmFunctions::OnDestroy() {
  // Cleared so that LayOut and the activation handler skip the destroyed controls.
  list_ = nullptr;
  filter_ = nullptr;
}

std::optional<LRESULT> FrmFunctions::OnOtherMessage(UINT msg, WPARAM wp, LPARAM /*lp*/) {
  if (msg != WM_ACTIVATE) return std::nullopt;
  // Back to the filter box when it had the focus, else to the list.
  if (LOWORD(wp) == WA_INACTIVE) {
    last_focus_ = GetFocus();
  } else if (list_) {
    // The filter_ test keeps a null last_focus_ from matching a filter handle that has been
    // cleared.
    SetFocus(last_focus_ == filter_ && filter_ ? filter_ : list_);
  }
  return 0;
}

void FrmFunctions::LayOut() {
  if (!list_ || !status_bar_ || !filter_) return;
  // The status bar sizes itself to its parent on WM_SIZE, so its height is read only after this.
  SendMessageW(status_bar_, WM_SIZE, 0, 0);
  RECT client;
  GetClientRect(hwnd_, &client);
  RECT bar;
  GetWindowRect(status_bar_, &bar);
  const int bar_height = bar.bottom - bar.top;
  // Scaled from 96 dpi: at 192 dpi the margin is 6, the filter 44 high, and the list starts at 56.
  const int margin = MulDiv(3, dpi_, 96);
  const int filter_height = MulDiv(22, dpi_, 96);
  MoveWindow(filter_, margin, margin, std::max<int>(client.right - 2 * margin, 0), filter_height,
             TRUE);
  const int top = filter_height + 2 * margin;
  // The list takes the space between the filter and the status bar; max keeps the height at 0 or
  // more in a very small window.
  MoveWindow(list_, 0, top, client.right, std::max<int>(client.bottom - bar_height - top, 0), TRUE);
}

std::wstring FrmFunctions::Cell(const FunctionRow& row, int column) const {
  switch (column) {
    case kStart:
      return Widen(base::Hex8Text(row.start));
    case kEnd:
      return Widen(base::Hex8Text(row.end));
    case kSize:
      return HexText(row.size);
    case kName:
      return row.name;
    case kFoundBy:
      return row.found_by;
  }
  return {};
}

void FrmFunctions::Refill() {
  // A case-insensitive substring match; an empty filter shows every row.
  const std::wstring needle = filter_ ? Lower(ui::WindowText(filter_)) : std::wstring();
  shown_.clear();
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (needle.empty() || Lower(rows_[i].name).find(needle) != std::wstring::npos)
      shown_.push_back(i);
  }
  // Gives the numeric sort key; names and found-by texts are compared as strings before this key
  // is used.
  auto key = [this](size_t i) {
    const FunctionRow& r = rows_[i];
    switch (sort_) {
      case kEnd:
        return r.end;
      case kSize:
        return r.size;
      default:
        return r.start;
    }
  };
  // Descending order swaps the arguments instead of negating the result, so the tie-break on start
  // reverses too. With two functions of size 0x10 at 0x401000 and 0x402000, ascending lists
  // 0x401000 first and descending 0x402000 first.
  std::stable_sort(shown_.begin(), shown_.end(), [&](size_t a, size_t b) {
    const FunctionRow& x = rows_[descending_ ? b : a];
    const FunctionRow& y = rows_[descending_ ? a : b];
    if (sort_ == kName || sort_ == kFoundBy) {
      const std::wstring& p = sort_ == kName ? x.name : x.found_by;
      const std::wstring& q = sort_ == kName ? y.name : y.found_by;
      const int c = _wcsicmp(p.c_str(), q.c_str());
      if (c != 0) return c < 0;
      return x.start < y.start;
    }
    const uint32_t kx = key(descending_ ? b : a);
    const uint32_t ky = key(descending_ ? a : b);
    return kx != ky ? kx < ky : x.start < y.start;
  });
  if (!list_) return;
  // Clears the old selection before the count changes, then selects the first shown row so Enter
  // acts on it.
  ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_SetItemCountEx(list_, static_cast<int>(shown_.size()), 0);
  if (!shown_.empty()) {
    ListView_SetItemState(list_, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list_, 0, FALSE);
  }
  InvalidateRect(list_, nullptr, FALSE);
  // The header shows the sorted column and its direction.
  HWND header = ListView_GetHeader(list_);
  for (int c = 0; c < kColumnCount; ++c) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    Header_GetItem(header, c, &item);
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (c == sort_) item.fmt |= descending_ ? HDF_SORTDOWN : HDF_SORTUP;
    Header_SetItem(header, c, &item);
  }
  // For example, "12 of 340 functions in " followed by the module name while a filter hides some
  // rows.
  const std::wstring status = shown_.size() == rows_.size()
                                  ? std::to_wstring(rows_.size()) + L" functions in " + module_
                                  : std::to_wstring(shown_.size()) + L" of " +
                                        std::to_wstring(rows_.size()) + L" functions in " + module_;
  if (status_bar_)
    SendMessageW(status_bar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(status.c_str()));
}

void FrmFunctions::SortBy(Column column) {
  // Clicking the sorted column again flips the direction; a newly chosen column starts ascending.
  descending_ = column == sort_ ? !descending_ : false;
  sort_ = column;
  Refill();
}

bool FrmFunctions::OnCommand(int id, int code) {
  if (id == IDC_FUNCTIONS_FILTER && code == EN_CHANGE) {
    Refill();
    return true;
  }
  return OnListWindowKey(id, list_, [this](int row) { Activate(row); });
}

LRESULT FrmFunctions::OnNotify(const NMHDR& nm) {
  if (nm.hwndFrom != list_) return 0;
  switch (nm.code) {
    case LVN_GETDISPINFOW: {
      // The list view reads its text from pszText in this structure, which OnNotify receives as
      // const.
      auto& info = reinterpret_cast<NMLVDISPINFOW&>(const_cast<NMHDR&>(nm));
      LVITEMW& item = info.item;
      if (!(item.mask & LVIF_TEXT) || item.iItem < 0 ||
          static_cast<size_t>(item.iItem) >= shown_.size() || item.cchTextMax <= 0) {
        return 0;
      }
      const std::wstring text = Cell(ShownRow(item.iItem), item.iSubItem);
      // Leaves room for the terminator; a cchTextMax of 0 or less was rejected above, so
      // cchTextMax - 1 is never negative.
      const size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
      text.copy(item.pszText, n);
      item.pszText[n] = L'\0';
      return 0;
    }
    case LVN_COLUMNCLICK: {
      const int column = reinterpret_cast<const NMLISTVIEW&>(nm).iSubItem;
      if (column >= 0 && column < kColumnCount) SortBy(static_cast<Column>(column));
      return 0;
    }
    case NM_DBLCLK:
      // The item is -1 when the double-click hits empty space, and Activate rejects it.
      Activate(reinterpret_cast<const NMITEMACTIVATE&>(nm).iItem);
      return 0;
  }
  return 0;
}

bool FrmFunctions::Activate(int row) {
  if (row < 0 || row >= ShownCount()) return false;
  FrmDasm* listing = FrmDasm::FromWindow(listing_);
  // No navigation while the listing is being built.
  if (!listing || listing->building()) return false;
  const bool went = listing->navigator().GoToAddress(ShownRow(row).start);
  // Brings the listing forward only when GoToAddress reports that it went there.
  if (went) SetForegroundWindow(listing->hwnd());
  return went;
}

}  // namespace tarnwick::ui
