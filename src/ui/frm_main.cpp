#include "ui/frm_main.h"

#include <commctrl.h>

#include <cwchar>

#include "controls/win32/wide_text.h"
#include "process/enumeration.h"
#include "process/target_session.h"
#include "ui/app.h"
#include "ui/frm_changes.h"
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
      if ((LOWORD(wp) == IDC_CMDCHANGES && HIWORD(wp) == BN_CLICKED) ||
          LOWORD(wp) == IDM_MODULE_CHANGES) {
        OnChangesClick();
      }
      return 0;
    case WM_CTLCOLOREDIT: {
      HWND control = reinterpret_cast<HWND>(lp);
      if (control == range_fields_[0] || control == range_fields_[1]) {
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

  process_list_ = CreateReportList(hwnd_, IDC_LSTPROCESS, Px(30), Px(30), Px(2940), Px(2925),
                                   kProcessColumns, font);
  module_list_ = CreateReportList(hwnd_, IDC_LSTMODULE, Px(2985), Px(30), Px(5745), Px(2925),
                                  kModuleColumns, font);

  status_bar_ = CreateChild(STATUSCLASSNAMEW, nullptr, WS_CLIPSIBLINGS | CCS_BOTTOM, 0, 0, 0, 0, 0,
                            hwnd_, IDC_STATUSBAR, font);
  SendMessageW(status_bar_, SB_SETMINHEIGHT, Px(kStatusHeight), 0);
  SendMessageW(status_bar_, WM_SIZE, 0, 0);
  int parts[5];
  for (int i = 0; i < 5; ++i) parts[i] = Px(kPanelRight[i]);
  SendMessageW(status_bar_, SB_SETPARTS, 5, reinterpret_cast<LPARAM>(parts));
  SetPanelText(1, L"From(VA):");
  SetPanelText(3, L"To(VA):");

  // The From and To fields lie in borderless boxes over panels 3 and 5, right of their labels.
  const int field_left[2] = {4455, 6870};
  for (int i = 0; i < 2; ++i) {
    range_fields_[i] =
        CreateChild(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT, 0, Px(field_left[i]),
                    Px(3015), Px(1395), Px(240), hwnd_, i == 0 ? IDC_TEXT3_FROM : IDC_TEXT3_TO,
                    app_.Font(UiFont::kFieldBold));
    SendMessageW(range_fields_[i], EM_SETLIMITTEXT, 256, 0);  // room for an address expression
    SetWindowPos(range_fields_[i], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  go_button_ = CreateChild(L"BUTTON", L"Go!", WS_TABSTOP | BS_PUSHBUTTON, 0, Px(8325), Px(3000),
                           Px(390), Px(270), hwnd_, IDC_CMDGO, font);
  SetWindowPos(go_button_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // "Changes", at the right end of the first status panel.
  changes_button_ = CreateChangesButton(hwnd_, Px(2640), Px(3000), Px(780), Px(270), font);
}

void FrmMain::OnLoad() {
  std::vector<process::ProcessEntry> processes;
  process::TargetSession& session = app_.session();
  process::ListProcesses(session.platform, session.log, processes);
  SendMessageW(process_list_, WM_SETREDRAW, FALSE, 0);
  for (const process::ProcessEntry& p : processes) {
    std::wstring cells[2] = {Widen(process::ProcessIdText(p.process_id)),
                             Widen(process::ProcessNameText(p.exe_file))};
    AddListRow(process_list_, cells, 2);
  }
  SendMessageW(process_list_, WM_SETREDRAW, TRUE, 0);
}

LRESULT FrmMain::OnNotify(const NMHDR& nm) {
  if (nm.hwndFrom == process_list_ && nm.code == NM_CLICK) {
    OnProcessClick();
  } else if (nm.hwndFrom == module_list_ && nm.code == NM_CLICK) {
    OnModuleClick();
  } else if (nm.hwndFrom == module_list_ && nm.code == NM_DBLCLK) {
    OnModuleDblClick();
  } else if (nm.hwndFrom == module_list_ && nm.code == NM_RCLICK) {
    OnModuleClick();
    if (selected_ && ChangesContextMenu(hwnd_)) OnChangesClick();
  }
  return 0;
}

int FrmMain::FirstSelectedRow(HWND list) {
  return static_cast<int>(
      SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_SELECTED, 0)));
}

void FrmMain::OnProcessClick() {
  process::TargetSession& session = app_.session();
  process::ResetSharedState(session);
  ListView_DeleteAllItems(module_list_);
  module_rows_.clear();
  selected_ = nullptr;
  int row = FirstSelectedRow(process_list_);
  if (row < 0) return;
  std::wstring id_text = ItemText(process_list_, row, 0);
  auto process_id = static_cast<uint32_t>(std::wcstoul(id_text.c_str(), nullptr, 10));

  HCURSOR old_cursor = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
  module_rows_ = process::SelectProcess(session, process_id);
  SendMessageW(module_list_, WM_SETREDRAW, FALSE, 0);
  for (const process::ModuleRow& r : module_rows_) {
    std::wstring cells[5] = {Widen(r.text), HexText(r.image_base), HexText(r.size_of_image),
                             HexText(r.code_start), HexText(r.size_of_code)};
    AddListRow(module_list_, cells, 5);
  }
  SendMessageW(module_list_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(module_list_, nullptr, TRUE);
  SetCursor(old_cursor);
}

void FrmMain::OnModuleClick() {
  int row = FirstSelectedRow(module_list_);
  if (row < 0 || static_cast<size_t>(row) >= module_rows_.size()) return;
  selected_ = &module_rows_[static_cast<size_t>(row)];
  SetPanelText(0, Widen(selected_->text));
  SetWindowTextW(range_fields_[0], HexText(selected_->code_start).c_str());
  SetWindowTextW(range_fields_[1],
                 HexText(selected_->code_start + selected_->size_of_code).c_str());
}

void FrmMain::OnModuleDblClick() {
  // The click before it has set the module. The window parses the module where it is loaded
  // (the row's ImageBase column is the file's value); a module without a record in the
  // registry is looked for at its file's ImageBase.
  if (!selected_) return;
  const uint32_t load_base = selected_->base != 0 ? selected_->base : selected_->image_base;
  const std::wstring text = Widen(selected_->text);
  FrmPeinfo::Create(app_, load_base, L"PE Information: " + text, text);
}

void FrmMain::OnGoClick() {
  std::wstring module = StatusBarText(status_bar_, 0);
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
    UpdateWindow(status_bar_);
    HCURSOR old_cursor = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
    // On failure the listing window has shown its message and closed itself.
    if (listing->LetTry(from, to)) listing->Show();
    SetCursor(old_cursor);
  }
  SetPanelText(0, L"");
  SetWindowTextW(range_fields_[0], L"");
  SetWindowTextW(range_fields_[1], L"");
}

void FrmMain::OnChangesClick() {
  // The selected module's changes, or every module's when none is selected.
  if (module_rows_.empty()) {
    ShowMessageBox(hwnd_, kSelectMessage, L"Error", MB_ICONEXCLAMATION);
    return;
  }
  FrmChanges::Create(app_, module_rows_, selected_);
}

void FrmMain::SetPanelText(int panel, const std::wstring& text) {
  SendMessageW(status_bar_, SB_SETTEXTW, static_cast<WPARAM>(panel),
               reinterpret_cast<LPARAM>(text.c_str()));
}

}  // namespace tarnwick::ui
