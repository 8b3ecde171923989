#include "ui/frm_main.h"

#include <commctrl.h>

#include <cwchar>

#include "controls/win32/wide_text.h"
#include "process/enumeration.h"
#include "process/target_session.h"
#include "ui/app.h"
#include "ui/frm_dasm.h"
#include "ui/frm_peinfo.h"
#include "ui/message_box.h"
#include "ui/ui_ids.h"
#include "ui/ui_text.h"
#include "ui/window_text.h"

namespace tarnwick::ui {
namespace {

using controls::win32::Narrow;
using controls::win32::Widen;

// Design sizes, twips.
constexpr int kClientWidth = 8775;
constexpr int kClientHeight = 3285;
constexpr int kStatusHeight = 315;
// Right edges of the five status panels: about 3440, 940, 1440, 940 and 1440 wide.
constexpr int kPanelRight[5] = {3440, 4380, 5820, 6760, 8200};
constexpr COLORREF kFieldText = RGB(0, 0, 255);

constexpr ListColumn kProcessColumns[] = {{L"PID", Px(740), LVCFMT_LEFT},
                                          {L"Process Name", Px(1840), LVCFMT_LEFT}};
constexpr ListColumn kModuleColumns[] = {{L"Modules Name", Px(3440), LVCFMT_LEFT},
                                         {L"ImageBase", Px(1040), LVCFMT_CENTER},
                                         {L"SizeOfImage", Px(1040), LVCFMT_CENTER},
                                         {L"BaseOfCode", Px(1040), LVCFMT_CENTER},
                                         {L"SizeOfCode", Px(1040), LVCFMT_CENTER}};

std::wstring ItemText(HWND list, int row, int column) {
  std::wstring text(512, L'\0');
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text.data();
  item.cchTextMax = static_cast<int>(text.size());
  auto n = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                        reinterpret_cast<LPARAM>(&item));
  text.resize(static_cast<size_t>(n));
  return text;
}

}  // namespace

bool FrmMain::RegisterWindowClass(HINSTANCE instance) {
  return RegisterFormClass(instance, kMainClass, &controls::win32::WindowObject<FrmMain>::Proc);
}

FrmMain* FrmMain::Create(App& app) {
  auto owner = std::unique_ptr<FrmMain>(new FrmMain(app));
  auto* self = owner.get();
  HWND hwnd = CreateCentredWindow(app.instance(), kMainClass, kMainCaption, Px(kClientWidth),
                                  Px(kClientHeight), &owner);
  // On failure the object is gone: deleted by `owner` or, once attached, by the window.
  if (!hwnd) return nullptr;
  app.messages().SetOwner(hwnd);
  self->OnLoad();
  ShowAndPaint(hwnd);
  return self;
}

FrmMain* FrmMain::FromWindow(HWND hwnd) {
  return controls::win32::ObjectOfWindow<FrmMain>(hwnd, kMainClass);
}

LRESULT FrmMain::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      OnCreate();
      app_.WindowOpened();
      return 0;
    case WM_NOTIFY:
      return OnNotify(*reinterpret_cast<const NMHDR*>(lp));
    case WM_COMMAND:
      if (LOWORD(wp) == IDC_CMDGO && HIWORD(wp) == BN_CLICKED) OnGoClick();
      return 0;
    case WM_CTLCOLOREDIT: {
      HWND control = reinterpret_cast<HWND>(lp);
      if (control == text3_[0] || control == text3_[1]) {
        HDC dc = reinterpret_cast<HDC>(wp);
        SetTextColor(dc, kFieldText);
        SetBkColor(dc, RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(field_brush_);
      }
      break;
    }
    case WM_DESTROY:
      // Closing the main window closes no other window.
      if (field_brush_) DeleteObject(field_brush_);
      field_brush_ = nullptr;
      app_.messages().SetOwner(nullptr);
      app_.WindowClosed();
      return 0;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

void FrmMain::OnCreate() {
  HFONT font = app_.Font(UiFont::kDialog);
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(app_.Icon()));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(app_.SmallIcon()));
  field_brush_ = CreateSolidBrush(RGB(255, 255, 255));

  lstProcess_ = CreateReportList(hwnd_, IDC_LSTPROCESS, Px(30), Px(30), Px(2940), Px(2925),
                                 kProcessColumns, font);
  lstModule_ = CreateReportList(hwnd_, IDC_LSTMODULE, Px(2985), Px(30), Px(5745), Px(2925),
                                kModuleColumns, font);

  statusBar_ = CreateChild(STATUSCLASSNAMEW, nullptr, WS_CLIPSIBLINGS | CCS_BOTTOM, 0, 0, 0, 0, 0,
                           hwnd_, IDC_STATUSBAR, font);
  SendMessageW(statusBar_, SB_SETMINHEIGHT, Px(kStatusHeight), 0);
  SendMessageW(statusBar_, WM_SIZE, 0, 0);
  int parts[5];
  for (int i = 0; i < 5; ++i) parts[i] = Px(kPanelRight[i]);
  SendMessageW(statusBar_, SB_SETPARTS, 5, reinterpret_cast<LPARAM>(parts));
  SetPanelText(1, L"From(VA):");
  SetPanelText(3, L"To(VA):");

  // The From and To fields lie in borderless boxes over panels 3 and 5, right of their labels.
  const int field_left[2] = {4455, 6870};
  for (int i = 0; i < 2; ++i) {
    text3_[i] = CreateChild(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT, 0,
                            Px(field_left[i]), Px(3015), Px(1395), Px(240), hwnd_,
                            i == 0 ? IDC_TEXT3_FROM : IDC_TEXT3_TO, app_.Font(UiFont::kFieldBold));
    SendMessageW(text3_[i], EM_SETLIMITTEXT, 8, 0);
    SetWindowPos(text3_[i], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  cmdGo_ = CreateChild(L"BUTTON", L"Go!", WS_TABSTOP | BS_PUSHBUTTON, 0, Px(8325), Px(3000),
                       Px(390), Px(270), hwnd_, IDC_CMDGO, font);
  SetWindowPos(cmdGo_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void FrmMain::OnLoad() {
  std::vector<process::ProcessEntry> processes;
  process::TargetSession& session = app_.session();
  process::ListProcesses(session.platform, session.log, processes);
  SendMessageW(lstProcess_, WM_SETREDRAW, FALSE, 0);
  for (const process::ProcessEntry& p : processes) {
    std::wstring cells[2] = {Widen(process::ProcessIdText(p.processId)),
                             Widen(process::ProcessNameText(p.exeFile))};
    AddListRow(lstProcess_, cells, 2);
  }
  SendMessageW(lstProcess_, WM_SETREDRAW, TRUE, 0);
}

LRESULT FrmMain::OnNotify(const NMHDR& nm) {
  if (nm.hwndFrom == lstProcess_ && nm.code == NM_CLICK) {
    OnProcessClick();
  } else if (nm.hwndFrom == lstModule_ && nm.code == NM_CLICK) {
    OnModuleClick();
  } else if (nm.hwndFrom == lstModule_ && nm.code == NM_DBLCLK) {
    OnModuleDblClick();
  }
  return 0;
}

int FrmMain::ListView_ReturnSelected(HWND list) {
  return static_cast<int>(
      SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_SELECTED, 0)));
}

void FrmMain::OnProcessClick() {
  process::TargetSession& session = app_.session();
  process::ResetSharedState(session);
  selectedImageBase_ = 0;
  ListView_DeleteAllItems(lstModule_);
  moduleLoadBases_.clear();
  selectedLoadBase_ = 0;
  int row = ListView_ReturnSelected(lstProcess_);
  if (row < 0) return;
  std::wstring id_text = ItemText(lstProcess_, row, 0);
  auto process_id = static_cast<uint32_t>(std::wcstoul(id_text.c_str(), nullptr, 10));

  HCURSOR old_cursor = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
  std::vector<process::ModuleRow> rows = process::SelectProcess(session, process_id);
  SendMessageW(lstModule_, WM_SETREDRAW, FALSE, 0);
  for (const process::ModuleRow& r : rows) {
    std::wstring cells[5] = {Widen(r.text), HexText(r.ImageBase), HexText(r.SizeOfImage),
                             HexText(r.CodeStart), HexText(r.SizeOfCode)};
    AddListRow(lstModule_, cells, 5);
    uint32_t load_base = r.ImageBase;
    for (const process::ModuleRecord& m : session.modules.records()) {
      if (process::StripNtPrefix(m.path) == r.path) {
        load_base = m.base;
        break;
      }
    }
    moduleLoadBases_.push_back(load_base);
  }
  SendMessageW(lstModule_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(lstModule_, nullptr, TRUE);
  SetCursor(old_cursor);
}

void FrmMain::OnModuleClick() {
  int row = ListView_ReturnSelected(lstModule_);
  if (row < 0) return;
  std::wstring text = ItemText(lstModule_, row, 0);
  SetPanelText(0, text);
  std::wstring code_start = ItemText(lstModule_, row, 3);
  uint32_t code_end = ReadHex(code_start) + ReadHex(ItemText(lstModule_, row, 4));
  SetWindowTextW(text3_[0], code_start.c_str());
  SetWindowTextW(text3_[1], HexText(code_end).c_str());
  selectedImageBase_ = ReadHex(ItemText(lstModule_, row, 1));
  selectedModulePath_ = text;
  selectedLoadBase_ = static_cast<size_t>(row) < moduleLoadBases_.size() ? moduleLoadBases_[row]
                                                                         : selectedImageBase_;
}

void FrmMain::OnModuleDblClick() {
  // The click before it has set the module; the window parses the module where it is loaded.
  FrmPeinfo::Create(app_, selectedLoadBase_, L"PE Information: " + selectedModulePath_,
                    selectedModulePath_);
}

void FrmMain::OnGoClick() {
  std::wstring module = StatusBarText(statusBar_, 0);
  std::wstring from = WindowText(GetDlgItem(hwnd_, IDC_TEXT3_FROM));
  std::wstring to = WindowText(GetDlgItem(hwnd_, IDC_TEXT3_TO));
  if (module.empty() || from.empty() || to.empty()) {
    ShowMessageBox(hwnd_, kSelectMessage, L"Error", MB_ICONEXCLAMATION);
    return;
  }
  FrmDasm* listing = FrmDasm::Create(app_);
  if (listing) {
    listing->SetCaption(listing->Caption() + L"  - " + module);
    listing->SetStatusText(L"From(VA): " + from + L" To(VA): " + to);
    SetPanelText(0, kGoingDasm);
    UpdateWindow(statusBar_);
    HCURSOR old_cursor = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
    // On failure the listing window has shown its message and closed itself.
    if (listing->LetTry(from, to)) listing->Show();
    SetCursor(old_cursor);
  }
  SetPanelText(0, L"");
  SetWindowTextW(text3_[0], L"");
  SetWindowTextW(text3_[1], L"");
}

void FrmMain::SetPanelText(int panel, const std::wstring& text) {
  SendMessageW(statusBar_, SB_SETTEXTW, static_cast<WPARAM>(panel),
               reinterpret_cast<LPARAM>(text.c_str()));
}

}  // namespace tarnwick::ui
