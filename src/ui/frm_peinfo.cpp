#include "ui/frm_peinfo.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "base/path_text.h"
#include "controls/win32/wide_text.h"
#include "process/target_session.h"
#include "ui/app.h"
#include "ui/ui_ids.h"
#include "ui/ui_text.h"

namespace tarnwick::ui {
namespace {

using controls::win32::Widen;

// Design sizes, twips; the layout inside the frames is in pixels.
constexpr int kClientWidth = 8235;
constexpr int kClientHeight = 5295;
constexpr int kFrameLeft = 150;
constexpr int kFrameTop = 405;
constexpr int kBoxWidth = 870;
constexpr int kBoxHeight = 270;
constexpr int kTabMargin = 5;                // pixels around the tab strip
constexpr int kFrameInset = 5;               // pixels between the frames and the tab strip's edges
constexpr COLORREF kCaptionBack = 0xDCB17C;  // red 124, green 177, blue 220

// A tab's caption: the report part's name, "&" doubled (a single one would underline).
std::wstring TabCaption(std::string_view part) {
  std::wstring caption;
  for (wchar_t c : Widen(part)) {
    if (c == L'&') caption.push_back(L'&');
    caption.push_back(c);
  }
  return caption;
}

// Column titles of the report's tables, with the widths of the window's lists.
template <size_t N>
struct Columns {
  std::array<std::wstring, N> titles;
  std::array<ListColumn, N> columns;
  Columns(const std::array<std::string_view, N>& names, const std::array<int, N>& widths) {
    for (size_t i = 0; i < N; ++i) {
      titles[i] = Widen(names[i]);
      columns[i] = {titles[i].c_str(), widths[i]};
    }
  }
};

// The tooltip of the section list: its column titles joined by "|".
std::wstring SectionToolTip() {
  std::wstring tip;
  for (std::string_view title : pe::kSectionColumns) {
    if (!tip.empty()) tip.push_back(L'|');
    tip += Widen(title);
  }
  return tip;
}

// Appends a row of the report's texts to a report list.
template <size_t N>
void AddReportRow(HWND list, const std::array<std::string, N>& row) {
  std::array<std::wstring, N> cells;
  for (size_t i = 0; i < N; ++i) cells[i] = Widen(row[i]);
  AddListRow(list, cells.data(), static_cast<int>(N));
}

// The frames hold the controls of one tab; their notifications go on to the window.
LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NOTIFY:
    case WM_COMMAND:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
      return SendMessageW(GetParent(hwnd), msg, wp, lp);
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

bool FrmPeinfo::RegisterWindowClass(HINSTANCE instance) {
  return RegisterFormClass(instance, kPeinfoClass,
                           &controls::win32::WindowObject<FrmPeinfo>::Proc) &&
         RegisterFormClass(instance, kFrameClass, &FrameProc);
}

FrmPeinfo* FrmPeinfo::Create(App& app, uint32_t module_base, const std::wstring& caption,
                             const std::wstring& module_path) {
  auto owner = std::unique_ptr<FrmPeinfo>(new FrmPeinfo(app, module_base, module_path));
  auto* self = owner.get();
  HWND hwnd = CreateCentredWindow(app.instance(), kPeinfoClass, caption.c_str(), Px(kClientWidth),
                                  Px(kClientHeight), &owner);
  // On failure the object is gone: deleted by `owner` or, once attached, by the window.
  if (!hwnd) return nullptr;
  self->OnLoad();
  ShowAndPaint(hwnd);
  return self;
}

FrmPeinfo* FrmPeinfo::FromWindow(HWND hwnd) {
  return controls::win32::ObjectOfWindow<FrmPeinfo>(hwnd, kPeinfoClass);
}

LRESULT FrmPeinfo::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      OnCreate();
      app_.WindowOpened();
      return 0;
    case WM_ACTIVATE:
      // On every activation the three frames are laid on top of each other in the tab strip.
      if (LOWORD(wp) != WA_INACTIVE) PlaceFrames();
      break;
    case WM_NOTIFY:
      return OnNotify(*reinterpret_cast<const NMHDR*>(lp));
    case WM_CTLCOLORSTATIC: {
      HWND control = reinterpret_cast<HWND>(lp);
      HDC dc = reinterpret_cast<HDC>(wp);
      if (control == captions_[0] || control == captions_[1]) {
        SetBkColor(dc, kCaptionBack);
        return reinterpret_cast<LRESULT>(caption_brush_);
      }
      int id = GetDlgCtrlID(control);
      if (id >= IDC_TXTINFO && id < IDC_TXTINFO + kValueBoxCount) {  // read-only value boxes
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(box_brush_);
      }
      break;
    }
    case WM_DESTROY:
      if (caption_brush_) DeleteObject(caption_brush_);
      if (box_brush_) DeleteObject(box_brush_);
      caption_brush_ = box_brush_ = nullptr;
      app_.WindowClosed();
      return 0;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

void FrmPeinfo::OnCreate() {
  HFONT font = app_.Font(UiFont::kArial9);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(app_.Icon()));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(app_.SmallIcon()));
  caption_brush_ = CreateSolidBrush(kCaptionBack);
  box_brush_ = CreateSolidBrush(GetSysColor(COLOR_WINDOW));

  status_bar_ = CreateChild(STATUSCLASSNAMEW, nullptr, CCS_BOTTOM, 0, 0, 0, 0, 0, hwnd_,
                            IDC_PEINFO_STATUSBAR, font);
  SendMessageW(status_bar_, WM_SIZE, 0, 0);
  RECT status;
  GetWindowRect(status_bar_, &status);
  const int client_w = Px(kClientWidth);
  const int client_h = Px(kClientHeight) - (status.bottom - status.top);

  tab_strip_ =
      CreateChild(WC_TABCONTROLW, nullptr, WS_TABSTOP | WS_CLIPSIBLINGS, 0, kTabMargin, kTabMargin,
                  client_w - 2 * kTabMargin, client_h - 2 * kTabMargin, hwnd_, IDC_TABSTRIP, font);
  for (int i = 0; i < kFrameCount; ++i) {
    std::wstring caption =
        TabCaption(i < 3 ? pe::kReportParts[static_cast<size_t>(i)] : symbols::kSymbolsPart);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = caption.data();
    TabCtrl_InsertItem(tab_strip_, i, &item);
  }
  const int frame_w = client_w - Px(kFrameLeft) - kTabMargin - kFrameInset;
  const int frame_h = client_h - Px(kFrameTop) - kTabMargin - kFrameInset;
  for (int i = 0; i < kFrameCount; ++i) {
    tab_frames_[i] =
        CreateChild(kFrameClass, nullptr, WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT, Px(kFrameLeft),
                    Px(kFrameTop), frame_w, frame_h, hwnd_, IDC_FAMINFO + i, font);
    SetWindowPos(tab_frames_[i], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  CreateHeaderTab(tab_frames_[0]);
  CreateDirectoryTab(tab_frames_[1]);
  CreateImportExportTab(tab_frames_[2]);
  CreateSymbolsTab(tab_frames_[3]);
  ShowTab(0);  // tab 1 first; frames 2 and 3 start hidden
}

int FrmPeinfo::BoxWidth() {
  if (box_width_ > 0) return box_width_;
  // 870 twips hold eight digits of SimSun 9; where a wider font stands in for it, the boxes
  // grow to hold them.
  HDC dc = GetDC(hwnd_);
  HGDIOBJ old = SelectObject(dc, app_.Font(UiFont::kSimSun9));
  SIZE digits{};
  GetTextExtentPoint32W(dc, L"00000000", 8, &digits);
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  box_width_ = std::max<int>(Px(kBoxWidth), digits.cx + 16);  // edges and margins
  return box_width_;
}

HWND FrmPeinfo::CreateValueBox(HWND frame, int index, int x, int y) {
  HWND box = CreateChild(L"EDIT", L"00000000", ES_CENTER | ES_READONLY | ES_AUTOHSCROLL,
                         WS_EX_CLIENTEDGE, x, y, BoxWidth(), Px(kBoxHeight), frame,
                         IDC_TXTINFO + index, app_.Font(UiFont::kSimSun9));
  value_boxes_[index] = box;
  return box;
}

HWND FrmPeinfo::CreateLabel(HWND frame, int id, const wchar_t* text, int x, int y, int width,
                            DWORD align) {
  return CreateChild(L"STATIC", text, align | SS_CENTERIMAGE | SS_NOPREFIX, 0, x, y, width,
                     Px(kBoxHeight), frame, id, app_.Font(UiFont::kArial9));
}

void FrmPeinfo::CreateHeaderTab(HWND frame) {
  // Two columns of seven values, then the section table.
  constexpr int kRow = 22;
  for (int i = 0; i < 14; ++i) {
    int column = i / 7;
    int x = 8 + column * 262;
    int y = 6 + (i % 7) * kRow;
    CreateLabel(frame, IDC_LBLINFO + 15 + i,
                Widen(pe::kHeaderLabels[static_cast<size_t>(i)]).c_str(), x, y, 140, SS_LEFT);
    CreateValueBox(frame, i, x + 142, y);
  }
  RECT rc;
  GetClientRect(frame, &rc);
  int top = 6 + 7 * kRow + 6;
  const Columns<6> columns(pe::kSectionColumns, {81, 81, 81, 81, 81, 81});
  section_list_ =
      CreateReportList(frame, IDC_LSTSECTION, 8, top, rc.right - 16, rc.bottom - top - 6,
                       columns.columns, app_.Font(UiFont::kArial9));
  static const std::wstring tip = SectionToolTip();  // the tooltip keeps the pointer
  AddToolTip(section_list_, tip.c_str());
}

void FrmPeinfo::CreateDirectoryTab(HWND frame) {
  // Directories 0 to 7 on the left, 8 to 14 on the right: address, then size.
  constexpr int kRow = 26;
  for (int i = 0; i < 15; ++i) {
    int column = i < 8 ? 0 : 1;
    int x = 8 + column * 262;
    int y = 6 + (i < 8 ? i : i - 8) * kRow;
    CreateLabel(frame, IDC_LBLINFO + i, Widen(pe::kDirectoryLabels[static_cast<size_t>(i)]).c_str(),
                x, y, 92, SS_LEFT);
    CreateValueBox(frame, 14 + 2 * i, x + 94, y);
    CreateValueBox(frame, 15 + 2 * i, x + 94 + BoxWidth() + 4, y);
  }
}

void FrmPeinfo::CreateImportExportTab(HWND frame) {
  RECT rc;
  GetClientRect(frame, &rc);
  const int width = rc.right - 16;
  constexpr int kCaptionHeight = 16;
  constexpr int kTreeWidth = 170;
  const int upper = (rc.bottom - 2 * kCaptionHeight - 20) * 3 / 5;
  HFONT font = app_.Font(UiFont::kArial9);
  captions_[0] =
      CreateChild(L"STATIC", Widen(pe::kImportsCaption).c_str(), SS_CENTER | SS_CENTERIMAGE, 0, 8,
                  4, width, kCaptionHeight, frame, IDC_LBLIMPORTS, font);
  import_tree_ = CreateChild(
      WC_TREEVIEWW, nullptr,
      WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
      WS_EX_CLIENTEDGE, 8, 6 + kCaptionHeight, kTreeWidth, upper, frame, IDC_TREEIMPORT, font);
  const Columns<4> function_columns(pe::kImportColumns, {128, 92, 56, 46});
  function_list_ = CreateReportList(frame, IDC_LSTFUNCTION, 12 + kTreeWidth, 6 + kCaptionHeight,
                                    width - kTreeWidth - 4, upper, function_columns.columns, font);
  const int lower_top = 6 + kCaptionHeight + upper + 6;
  captions_[1] =
      CreateChild(L"STATIC", Widen(pe::kExportsCaption).c_str(), SS_CENTER | SS_CENTERIMAGE, 0, 8,
                  lower_top, width, kCaptionHeight, frame, IDC_LBLEXPORTS, font);
  const int export_top = lower_top + kCaptionHeight + 2;
  // The export list asks for its texts (an image can export up to a million functions).
  const Columns<3> export_columns(pe::kExportColumns, {280, 80, 120});
  export_list_ =
      CreateReportList(frame, IDC_LSTEXPORT, 8, export_top, width, rc.bottom - export_top - 6,
                       export_columns.columns, font, LVS_OWNERDATA);
}

void FrmPeinfo::PlaceFrames() {
  for (HWND frame : tab_frames_)
    SetWindowPos(frame, nullptr, Px(kFrameLeft), Px(kFrameTop), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FrmPeinfo::ShowTab(int index) {
  for (HWND frame : tab_frames_) ShowWindow(frame, SW_HIDE);
  if (index >= 0 && index < kFrameCount) ShowWindow(tab_frames_[index], SW_SHOW);
}

void FrmPeinfo::OnLoad() {
  report_ = std::make_unique<pe::PeReport>(app_.session().target, module_base_);
  ReadModuleFile();
  int box = 0;
  for (const pe::LabelledValue& v : report_->HeaderRows())
    SetWindowTextW(value_boxes_[box++], Widen(v.value).c_str());
  for (const pe::DirectoryRow& d : report_->DirectoryRows()) {
    SetWindowTextW(value_boxes_[box++], Widen(d.address).c_str());
    SetWindowTextW(value_boxes_[box++], Widen(d.size).c_str());
  }

  SendMessageW(section_list_, WM_SETREDRAW, FALSE, 0);
  for (const pe::SectionRow& row : report_->SectionRows()) AddReportRow(section_list_, row);
  SendMessageW(section_list_, WM_SETREDRAW, TRUE, 0);

  FillImportTree();
  ListView_SetItemCountEx(export_list_, static_cast<int>(report_->ExportCount()), 0);
  FillSymbolsTab();
}

void FrmPeinfo::FillImportTree() {
  if (report_->ImportModuleCount() == 0) return;
  TreeView_DeleteAllItems(import_tree_);
  std::wstring root_text = base::PathTail(module_path_);
  TVINSERTSTRUCTW ins{};
  ins.hParent = TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM;
  ins.item.pszText = root_text.data();
  ins.item.lParam = 0;  // "Import"
  HTREEITEM root = TreeView_InsertItem(import_tree_, &ins);
  for (size_t i = 0; i < report_->ImportModuleCount(); ++i) {
    std::wstring name = Widen(report_->ImportModuleName(i));
    ins.hParent = root;
    ins.item.pszText = name.data();
    ins.item.lParam = static_cast<LPARAM>(i + 1);  // "Import_" + i
    TreeView_InsertItem(import_tree_, &ins);
  }
  LockWindowUpdate(import_tree_);
  TreeView_Expand(import_tree_, root, TVE_EXPAND);
  LockWindowUpdate(nullptr);
}

void FrmPeinfo::ShowImportFunctions(int position) {
  ListView_DeleteAllItems(function_list_);
  if (!report_ || position < 0) return;
  SendMessageW(function_list_, WM_SETREDRAW, FALSE, 0);
  for (const pe::ImportRow& row : report_->ImportRows(static_cast<size_t>(position)))
    AddReportRow(function_list_, row);
  SendMessageW(function_list_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(function_list_, nullptr, TRUE);
}

void FrmPeinfo::ExportText(NMLVDISPINFOW& di) const {
  LVITEMW& item = di.item;
  if (!(item.mask & LVIF_TEXT) || !item.pszText || item.cchTextMax <= 0) return;
  item.pszText[0] = L'\0';
  if (!report_ || item.iItem < 0 || static_cast<size_t>(item.iItem) >= report_->ExportCount())
    return;
  if (item.iSubItem < 0 || static_cast<size_t>(item.iSubItem) >= pe::kExportColumns.size()) return;
  const pe::ExportRow row = report_->ExportRowAt(static_cast<size_t>(item.iItem));
  const std::wstring text = Widen(row[static_cast<size_t>(item.iSubItem)]);
  size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax) - 1);
  std::copy_n(text.begin(), n, item.pszText);
  item.pszText[n] = L'\0';
}

LRESULT FrmPeinfo::OnNotify(const NMHDR& nm) {
  if (nm.hwndFrom == export_list_ && nm.code == LVN_GETDISPINFOW) {
    ExportText(const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(nm)));
  } else if (nm.hwndFrom == tab_strip_ && nm.code == TCN_SELCHANGE) {
    ShowTab(TabCtrl_GetCurSel(tab_strip_));
  } else if (nm.hwndFrom == import_tree_ && nm.code == TVN_SELCHANGEDW) {
    const auto& tv = reinterpret_cast<const NMTREEVIEWW&>(nm);
    if (tv.itemNew.hItem) {
      TVITEMW item{};
      item.mask = TVIF_PARAM;
      item.hItem = tv.itemNew.hItem;
      TreeView_GetItem(import_tree_, &item);
      ShowImportFunctions(static_cast<int>(item.lParam) - 1);
    }
  } else if (nm.hwndFrom == import_tree_ && nm.code == NM_CLICK) {
    // A click on the node that is already selected shows its functions again.
    TVHITTESTINFO hit{};
    DWORD pos = GetMessagePos();
    hit.pt = {static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
    ScreenToClient(import_tree_, &hit.pt);
    HTREEITEM item = TreeView_HitTest(import_tree_, &hit);
    if (item && (hit.flags & TVHT_ONITEM) && item == TreeView_GetSelection(import_tree_)) {
      TVITEMW tvi{};
      tvi.mask = TVIF_PARAM;
      tvi.hItem = item;
      TreeView_GetItem(import_tree_, &tvi);
      ShowImportFunctions(static_cast<int>(tvi.lParam) - 1);
    }
  }
  return 0;
}

}  // namespace tarnwick::ui
