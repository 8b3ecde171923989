#include "ui/frm_peinfo.h"

#include <commctrl.h>

#include <algorithm>

#include "base/path_text.h"
#include "controls/win32/wide_text.h"
#include "process/target_handle.h"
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

constexpr const wchar_t* kTabCaptions[3] = {L"Basic PE Header Info", L"Data Directorys",
                                            L"ImportTable && ExportTable"};

// Labels lblInfo(15..28) of txtInfo(0..13).
constexpr const wchar_t* kHeaderLabels[14] = {
    L"AddressOfEntryPoint", L"ImageBase",           L"SizeOfImage",   L"BaseOfCode",
    L"SizeOfCode",          L"SectionAlignment",    L"FileAlignment", L"Subsystem",
    L"NumberOfSections",    L"Characteristics",     L"TimeDateStamp", L"Machine",
    L"NumberOfSymbols",     L"SizeOfOptionalHeader"};
// Labels lblInfo(0..14) of the data directories.
constexpr const wchar_t* kDirectoryLabels[15] = {
    L"Export Table:", L"Import Table:", L"Resource:",  L"Exception:",   L"Security:",
    L"Relocation:",   L"Debug:",        L"Copyright:", L"Globalptr:",   L"TlsTable:",
    L"LoadConfig:",   L"BoundImport:",  L"IAT:",       L"DelayImport:", L"COM:"};

constexpr wchar_t kSectionToolTip[] =
    L"SectionName|VirtualAddress|VirtualSize|PointerToRawData|SizeOfRawData|Characteristics";

constexpr ListColumn kSectionColumns[] = {{L"SectionName", 81},   {L"VirtualAddress", 81},
                                          {L"VirtualSize", 81},   {L"PointerToRawData", 81},
                                          {L"SizeOfRawData", 81}, {L"Characteristics", 81}};
constexpr ListColumn kFunctionColumns[] = {
    {L"API Name", 128}, {L"Calling Address", 92}, {L"Address", 56}, {L"Hints", 46}};
constexpr ListColumn kExportColumns[] = {{L"Funcion Name", 280}, {L"Hints", 80}, {L"Address", 120}};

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

// The 8 name bytes of a section, up to the first zero byte, from the ANSI code page.
std::wstring SectionName(const uint8_t (&name)[8]) {
  int n = 0;
  while (n < 8 && name[n] != 0) ++n;
  if (n == 0) return {};
  wchar_t out[16];
  int w = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(name), n, out, 16);
  return std::wstring(out, static_cast<size_t>(w > 0 ? w : 0));
}

}  // namespace

bool FrmPeinfo::RegisterWindowClass(HINSTANCE instance) {
  return RegisterFormClass(instance, kPeinfoClass,
                           &controls::win32::WindowObject<FrmPeinfo>::Proc) &&
         RegisterFormClass(instance, kFrameClass, &FrameProc);
}

FrmPeinfo* FrmPeinfo::Create(App& app, uint32_t ModuleToShow, const std::wstring& caption,
                             const std::wstring& modulePath) {
  auto owner = std::unique_ptr<FrmPeinfo>(new FrmPeinfo(app, ModuleToShow, modulePath));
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
      if (id >= IDC_TXTINFO && id < IDC_TXTINFO + kTxtInfoCount) {  // read-only value boxes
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

  statusBar_ = CreateChild(STATUSCLASSNAMEW, nullptr, CCS_BOTTOM, 0, 0, 0, 0, 0, hwnd_,
                           IDC_PEINFO_STATUSBAR, font);
  SendMessageW(statusBar_, WM_SIZE, 0, 0);
  RECT status;
  GetWindowRect(statusBar_, &status);
  const int client_w = Px(kClientWidth);
  const int client_h = Px(kClientHeight) - (status.bottom - status.top);

  tabStrip_ =
      CreateChild(WC_TABCONTROLW, nullptr, WS_TABSTOP | WS_CLIPSIBLINGS, 0, kTabMargin, kTabMargin,
                  client_w - 2 * kTabMargin, client_h - 2 * kTabMargin, hwnd_, IDC_TABSTRIP, font);
  for (int i = 0; i < 3; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(kTabCaptions[i]);
    TabCtrl_InsertItem(tabStrip_, i, &item);
  }
  const int frame_w = client_w - Px(kFrameLeft) - kTabMargin - kFrameInset;
  const int frame_h = client_h - Px(kFrameTop) - kTabMargin - kFrameInset;
  for (int i = 0; i < 3; ++i) {
    famInfo_[i] =
        CreateChild(kFrameClass, nullptr, WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT, Px(kFrameLeft),
                    Px(kFrameTop), frame_w, frame_h, hwnd_, IDC_FAMINFO + i, font);
    SetWindowPos(famInfo_[i], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  CreateHeaderTab(famInfo_[0]);
  CreateDirectoryTab(famInfo_[1]);
  CreateImportExportTab(famInfo_[2]);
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
  txtInfo_[index] = box;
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
    CreateLabel(frame, IDC_LBLINFO + 15 + i, kHeaderLabels[i], x, y, 140, SS_LEFT);
    CreateValueBox(frame, i, x + 142, y);
  }
  RECT rc;
  GetClientRect(frame, &rc);
  int top = 6 + 7 * kRow + 6;
  lstSection_ = CreateReportList(frame, IDC_LSTSECTION, 8, top, rc.right - 16, rc.bottom - top - 6,
                                 kSectionColumns, app_.Font(UiFont::kArial9));
  AddToolTip(lstSection_, kSectionToolTip);
}

void FrmPeinfo::CreateDirectoryTab(HWND frame) {
  // Directories 0 to 7 on the left, 8 to 14 on the right: address, then size.
  constexpr int kRow = 26;
  for (int i = 0; i < 15; ++i) {
    int column = i < 8 ? 0 : 1;
    int x = 8 + column * 262;
    int y = 6 + (i < 8 ? i : i - 8) * kRow;
    CreateLabel(frame, IDC_LBLINFO + i, kDirectoryLabels[i], x, y, 92, SS_LEFT);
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
  captions_[0] = CreateChild(L"STATIC", L"Imports By Module:", SS_CENTER | SS_CENTERIMAGE, 0, 8, 4,
                             width, kCaptionHeight, frame, IDC_LBLIMPORTS, font);
  treeImport_ = CreateChild(
      WC_TREEVIEWW, nullptr,
      WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
      WS_EX_CLIENTEDGE, 8, 6 + kCaptionHeight, kTreeWidth, upper, frame, IDC_TREEIMPORT, font);
  lstFunction_ = CreateReportList(frame, IDC_LSTFUNCTION, 12 + kTreeWidth, 6 + kCaptionHeight,
                                  width - kTreeWidth - 4, upper, kFunctionColumns, font);
  const int lower_top = 6 + kCaptionHeight + upper + 6;
  captions_[1] = CreateChild(L"STATIC", L"Exports By Module:", SS_CENTER | SS_CENTERIMAGE, 0, 8,
                             lower_top, width, kCaptionHeight, frame, IDC_LBLEXPORTS, font);
  const int export_top = lower_top + kCaptionHeight + 2;
  // The export list asks for its texts (an image can export up to a million functions).
  lstExport_ = CreateReportList(frame, IDC_LSTEXPORT, 8, export_top, width,
                                rc.bottom - export_top - 6, kExportColumns, font, LVS_OWNERDATA);
}

void FrmPeinfo::PlaceFrames() {
  for (HWND frame : famInfo_)
    SetWindowPos(frame, nullptr, Px(kFrameLeft), Px(kFrameTop), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FrmPeinfo::ShowTab(int index) {
  for (HWND frame : famInfo_) ShowWindow(frame, SW_HIDE);
  if (index >= 0 && index < kFrameCount) ShowWindow(famInfo_[index], SW_SHOW);
}

void FrmPeinfo::OnLoad() {
  info_ = pe::ParseImage(app_.session().target, moduleToShow_);
  const pe::ImageFileHeader& f = info_.ntHeaders.FileHeader;
  const pe::ImageOptionalHeader32& o = info_.ntHeaders.OptionalHeader;
  uint32_t values[kTxtInfoCount] = {
      o.AddressOfEntryPoint, o.ImageBase,           o.SizeOfImage,   o.BaseOfCode,
      o.SizeOfCode,          o.SectionAlignment,    o.FileAlignment, o.Subsystem,
      f.NumberOfSections,    f.Characteristics,     f.TimeDateStamp, f.Machine,
      f.NumberOfSymbols,     f.SizeOfOptionalHeader};
  for (int i = 0; i < 15; ++i) {
    values[14 + 2 * i] = o.DataDirectory[i].VirtualAddress;
    values[15 + 2 * i] = o.DataDirectory[i].Size;
  }
  for (int i = 0; i < kTxtInfoCount; ++i) SetWindowTextW(txtInfo_[i], Hex8Text(values[i]).c_str());

  SendMessageW(lstSection_, WM_SETREDRAW, FALSE, 0);
  for (const pe::ImageSectionHeader& s : info_.sections) {
    std::wstring cells[6] = {SectionName(s.Name),       Hex8Text(s.VirtualAddress),
                             Hex8Text(s.VirtualSize),   Hex8Text(s.PointerToRawData),
                             Hex8Text(s.SizeOfRawData), Hex8Text(s.Characteristics)};
    AddListRow(lstSection_, cells, 6);
  }
  SendMessageW(lstSection_, WM_SETREDRAW, TRUE, 0);

  if (info_.hasImports) List_Tree(treeImport_);
  if (info_.hasExports) {
    for (size_t i = 0; i < info_.exports.size(); ++i)
      if (info_.exports[i].address != 0) exportRows_.push_back(i);
    ListView_SetItemCountEx(lstExport_, static_cast<int>(exportRows_.size()), 0);
  }
}

void FrmPeinfo::List_Tree(HWND tree) {
  if (!info_.hasImports) return;
  TreeView_DeleteAllItems(tree);
  std::wstring root_text = base::PathTail(modulePath_);
  TVINSERTSTRUCTW ins{};
  ins.hParent = TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM;
  ins.item.pszText = root_text.data();
  ins.item.lParam = 0;  // "Import"
  HTREEITEM root = TreeView_InsertItem(tree, &ins);
  for (size_t i = 0; i < info_.imports.size(); ++i) {
    std::wstring name = Widen(info_.imports[i].name);
    ins.hParent = root;
    ins.item.pszText = name.data();
    ins.item.lParam = static_cast<LPARAM>(i + 1);  // "Import_" + i
    TreeView_InsertItem(tree, &ins);
  }
  LockWindowUpdate(tree);
  TreeView_Expand(tree, root, TVE_EXPAND);
  LockWindowUpdate(nullptr);
}

void FrmPeinfo::ShowImportFunctions(int position) {
  ListView_DeleteAllItems(lstFunction_);
  if (position < 0 || static_cast<size_t>(position) >= info_.imports.size()) return;
  const process::TargetHandle& target = app_.session().target;
  SendMessageW(lstFunction_, WM_SETREDRAW, FALSE, 0);
  for (const pe::ImportFunction& fn : info_.imports[static_cast<size_t>(position)].functions) {
    uint8_t byte = 0;
    std::wstring calling = process::ReadTargetByte(target, fn.iatValue, byte) == 1
                               ? HexText(fn.iatValue)
                               : std::wstring(kNotLoadedYet);
    std::wstring cells[4] = {Widen(fn.name), calling, HexText(fn.iatRva),
                             HexText(fn.hintOrOrdinal) + L"h"};
    AddListRow(lstFunction_, cells, 4);
  }
  SendMessageW(lstFunction_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(lstFunction_, nullptr, TRUE);
}

void FrmPeinfo::ExportText(NMLVDISPINFOW& di) const {
  LVITEMW& item = di.item;
  if (!(item.mask & LVIF_TEXT) || !item.pszText || item.cchTextMax <= 0) return;
  item.pszText[0] = L'\0';
  if (item.iItem < 0 || static_cast<size_t>(item.iItem) >= exportRows_.size()) return;
  const pe::ExportEntry& e = info_.exports[exportRows_[static_cast<size_t>(item.iItem)]];
  std::wstring text = item.iSubItem == 0   ? Widen(e.name)
                      : item.iSubItem == 1 ? HexText(e.ordinal) + L"h"
                                           : HexText(e.address);
  size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax) - 1);
  std::copy_n(text.begin(), n, item.pszText);
  item.pszText[n] = L'\0';
}

LRESULT FrmPeinfo::OnNotify(const NMHDR& nm) {
  if (nm.hwndFrom == lstExport_ && nm.code == LVN_GETDISPINFOW) {
    ExportText(const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(nm)));
  } else if (nm.hwndFrom == tabStrip_ && nm.code == TCN_SELCHANGE) {
    ShowTab(TabCtrl_GetCurSel(tabStrip_));
  } else if (nm.hwndFrom == treeImport_ && nm.code == TVN_SELCHANGEDW) {
    const auto& tv = reinterpret_cast<const NMTREEVIEWW&>(nm);
    if (tv.itemNew.hItem) {
      TVITEMW item{};
      item.mask = TVIF_PARAM;
      item.hItem = tv.itemNew.hItem;
      TreeView_GetItem(treeImport_, &item);
      ShowImportFunctions(static_cast<int>(item.lParam) - 1);
    }
  } else if (nm.hwndFrom == treeImport_ && nm.code == NM_CLICK) {
    // A click on the node that is already selected shows its functions again.
    TVHITTESTINFO hit{};
    DWORD pos = GetMessagePos();
    hit.pt = {static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
    ScreenToClient(treeImport_, &hit.pt);
    HTREEITEM item = TreeView_HitTest(treeImport_, &hit);
    if (item && (hit.flags & TVHT_ONITEM) && item == TreeView_GetSelection(treeImport_)) {
      TVITEMW tvi{};
      tvi.mask = TVIF_PARAM;
      tvi.hItem = item;
      TreeView_GetItem(treeImport_, &tvi);
      ShowImportFunctions(static_cast<int>(tvi.lParam) - 1);
    }
  }
  return 0;
}

}  // namespace tarnwick::ui
