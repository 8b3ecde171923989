/*
 * Runs the program's main window: a process list and a module list, each owner-data and narrowed
 * by a filter box above it, with two address fields, "Go!" and "Changes" laid over panels of the
 * status bar. Selecting a process resets the session, asks it for that process's modules and fills
 * the module cells; selecting a module puts its code range into the fields; "Go!" opens a listing
 * window over the fields' range. MainMetrics rebuilds every size from the fonts at the current DPI
 * whenever one is needed, so creation, layout, the minimum size and DPI changes share one source.
 * The lists' subclass counts mouse presses so that each selection runs its handler once, from the
 * click for the mouse and from the item change for the keyboard.
 */
#include "ui/frm_main.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

#include "base/path_text.h"
#include "controls/win32/wide_text.h"
#include "pe/header_notes.h"
#include "process/enumeration.h"
#include "process/target_session.h"
#include "ui/app.h"
#include "ui/frm_changes.h"
#include "ui/frm_dasm.h"
#include "ui/frm_memory.h"
#include "ui/frm_peinfo.h"
#include "ui/layout.h"
#include "ui/message_box.h"
#include "ui/ui_ids.h"
#include "ui/ui_text.h"
#include "ui/window_text.h"

namespace tarnwick::ui {
namespace {

using controls::win32::Widen;

// Text colour of the two address fields, applied when they ask for their colours in
// OnOtherMessage.
constexpr COLORREF kFieldText = RGB(0, 0, 255);
// Must match kProcessColumns in OnCreate and the two cells of each process row.
constexpr int kProcessColumnCount = 2;
// Must match kModuleColumns in OnCreate and the seven cells built in OnProcessClick.
constexpr int kModuleColumnCount = 7;
// The module list's last column, the file's full path.
constexpr int kPathColumn = 6;
// The same id installs ListProc in OnCreate and removes it on WM_NCDESTROY; the two must agree.
constexpr UINT_PTR kListSubclass = 1;

// The measures of the window at one resolution, from its fonts.
struct MainMetrics {
  HFONT font;
  HFONT bold;
  // The dialog font's measures; the Width(n) and Height(n) sizes below are counted in units of it.
  FontBox box;
  int margin;
  int edit_height;    // the filter boxes
  int status_height;  // the status bar, which holds the address fields and "Go!"
  int field_height;
  int label_width;  // the status panels "From(VA):" and "To(VA):"
  int field_width;  // the panels under the address fields
  int go_width;
  int changes_width;
  int process_columns[kProcessColumnCount];
  int module_columns[kModuleColumnCount];
  int process_width;  // the process list, its columns and scroll bar
  int status_right;   // the status bar's part right of its first panel

  // Built from the two fonts at `dpi` each time it is used, so a DPI change needs no stored sizes
  // to be updated.
  MainMetrics(App& app, int dpi) {
    font = app.Font(UiFont::kDialog, dpi);
    bold = app.Font(UiFont::kFieldBold, dpi);
    box = MeasureFont(font);
    const FontBox bold_box = MeasureFont(bold);
    const int pad = box.Width(2);
    // At least 4 scaled pixels, or a third of a line when that is more: a 15-pixel line gives 5.
    margin = std::max(Scale(4, dpi), box.line_height / 3);
    edit_height = box.line_height + Scale(8, dpi);
    field_height = bold_box.line_height + Scale(2, dpi);
    // The taller of a normal line and a bold field, plus padding, so the fields fit inside the
    // status panels.
    status_height = std::max(box.line_height, field_height) + Scale(8, dpi);
    label_width = WidestText(font, {L"From(VA):", L"To(VA):"}) + pad;
    // Room for eight hex digits in the bold font, one 32-bit address.
    field_width = TextWidth(bold, L"DDDDDDDD") + pad;
    go_width = TextWidth(font, L"Go!") + box.Width(4);
    changes_width = WidestText(font, {kChangesButtonText, kAllChangesButtonText}) + box.Width(4);
    process_columns[0] = WidestText(font, {L"000000", L"PID"}) + pad;
    process_columns[1] = box.Width(24);
    // Fits both an eight-digit value and the widest of the header titles, for the five hex columns
    // 1 to 5.
    const int hex = WidestText(font, {L"DDDDDDDD", L"SizeOfImage", L"BaseOfCode"}) + pad;
    module_columns[0] = box.Width(20);
    for (int c = 1; c < kPathColumn; ++c) module_columns[c] = hex;
    module_columns[kPathColumn] = box.Width(60);
    // The process list's two columns plus its vertical scroll bar and a little slack, so it needs
    // no horizontal scrolling.
    process_width =
        process_columns[0] + process_columns[1] + MetricForDpi(SM_CXVSCROLL, dpi) + Scale(6, dpi);
    // The status bar's fixed part: two label and field pairs, "Go!", "Changes" and a margin;
    // MinimumClient adds it to the process list's width.
    status_right = 2 * (label_width + field_width) + go_width + changes_width + margin;
  }
  // The first client size: the process list plus the module columns, less the Loaded At column and
  // half the path column, capped at 90% of the work area's width and 80% of its height; a
  // 1920-pixel work area caps the width at 1728.
  SIZE DefaultClient() const {
    int modules = 0;
    for (int w : module_columns) modules += w;
    RECT work{0, 0, 1024, 768};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // As wide as before the Loaded At column: the path shows that much less at first.
    const int width = 3 * margin + process_width + modules - module_columns[kPathColumn] / 2 -
                      module_columns[kPathColumn - 1];
    return {std::min<LONG>(width, (work.right - work.left) * 9 / 10),
            std::min<LONG>(box.Height(30), (work.bottom - work.top) * 8 / 10)};
  }
  // Wide enough for the process list, the fixed status parts and 16 characters of the first panel;
  // high enough for a filter box, six lines of list and the status bar.
  SIZE MinimumClient() const {
    return {process_width + status_right + box.Width(16) + 3 * margin,
            edit_height + box.Height(6) + status_height + 3 * margin};
  }
};

// `widths` holds at least `count` pixel widths, one per column in order.
void SetColumns(HWND list, const int* widths, int count) {
  for (int c = 0; c < count; ++c) ListView_SetColumnWidth(list, c, widths[c]);
}

// Made with no size; LayOut places it. The cue text shows while the box is empty.
HWND CreateFilterBox(HWND parent, int id, const wchar_t* cue) {
  HWND box = CreateChild(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 0, 0, 0, 0,
                         parent, id, nullptr);
  SendMessageW(box, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(cue));
  return box;
}

}  // namespace

bool FrmMain::RegisterWindowClass(HINSTANCE instance) {
  return RegisterFormClass(instance, kMainClass, &controls::win32::WindowObject<FrmMain>::Proc);
}

// `owner` is handed to window creation, which takes the object over once it attaches it to the
// window.
FrmMain* FrmMain::Create(App& app) {
  auto owner = std::unique_ptr<FrmMain>(new FrmMain(app));
  auto* self = owner.get();
  // The window does not exist yet, so its first size comes from the system DPI; dpi_ is used after
  // creation.
  const SIZE client = MainMetrics(app, SystemDpi()).DefaultClient();
  HWND hwnd = CreateCentredWindow(app.instance(), kMainClass, kMainCaption, client.cx, client.cy,
                                  &owner, /*sizable=*/true);
  // On failure the object is gone: deleted by `owner` or, once attached, by the window.
  if (!hwnd) return nullptr;
  // Undone by SetOwner(nullptr) in OnDestroy.
  app.messages().SetOwner(hwnd);
  // The least outer size, from MinimumClient at the window's own DPI, is passed to Open along with
  // the placement key that OnDestroy saves under.
  const SIZE least = self->MinimumClientSize();
  const SIZE outer = OuterSize(hwnd, least.cx, least.cy, self->dpi_);
  self->Open("main.window", outer.cx, outer.cy);
  return self;
}

FrmMain* FrmMain::FromWindow(HWND hwnd) {
  return controls::win32::ObjectOfWindow<FrmMain>(hwnd, kMainClass);
}

// Scales the widths the lists have now by the ratio of the DPIs, so widths the user set carry
// over: 100 pixels at 96 become 150 at 144. dpi_ is set before ApplyFonts because MainMetrics
// reads it.
bool FrmMain::OnDpiChanged(int dpi) {
  const int old_dpi = dpi_;
  dpi_ = dpi;
  for (HWND list : {process_list_, module_list_}) {
    std::vector<int> widths = ColumnWidths(list);
    for (int& w : widths) w = MulDiv(w, dpi_, old_dpi);
    SetColumnWidths(list, widths);
  }
  ApplyFonts();
  return true;
}

// Only the two address fields get the blue text on white; every other control gets default
// handling through nullopt. The returned brush is kept until OnDestroy.
std::optional<LRESULT> FrmMain::OnOtherMessage(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_CTLCOLOREDIT) return std::nullopt;
  HWND control = reinterpret_cast<HWND>(lp);
  if (control != range_fields_[0] && control != range_fields_[1]) return std::nullopt;
  HDC dc = reinterpret_cast<HDC>(wp);
  SetTextColor(dc, kFieldText);
  SetBkColor(dc, RGB(255, 255, 255));
  return reinterpret_cast<LRESULT>(field_brush_);
}

// Order matters: the controls exist before the tables attach, the default widths are set before
// the saved ones restore over them, and LayOut makes the status parts before panels 1 and 3 get
// their labels.
void FrmMain::OnCreate() {
  field_brush_ = CreateSolidBrush(RGB(255, 255, 255));

  // Made in the order the Tab key goes through them; the status bar last, under the fields.
  process_filter_ = CreateFilterBox(hwnd_, IDC_PROCESS_FILTER, L"Filter");
  constexpr ListColumn kProcessColumns[] = {{L"PID", 0}, {L"Process Name", 0}};
  // LVS_OWNERDATA: the list holds no text of its own; the ReportTable callbacks attached below
  // supply each cell.
  process_list_ = CreateReportList(hwnd_, IDC_PROCESS_LIST, 0, 0, 0, 0, kProcessColumns, nullptr,
                                   LVS_OWNERDATA);
  module_filter_ = CreateFilterBox(hwnd_, IDC_MODULE_FILTER, L"Filter");
  constexpr ListColumn kModuleColumns[] = {{L"Modules Name", 0},
                                           {L"ImageBase", 0, LVCFMT_CENTER},
                                           {L"SizeOfImage", 0, LVCFMT_CENTER},
                                           {L"BaseOfCode", 0, LVCFMT_CENTER},
                                           {L"SizeOfCode", 0, LVCFMT_CENTER},
                                           {L"Loaded At", 0, LVCFMT_CENTER},
                                           {L"Full Path", 0}};
  module_list_ =
      CreateReportList(hwnd_, IDC_MODULE_LIST, 0, 0, 0, 0, kModuleColumns, nullptr, LVS_OWNERDATA);
  // The module list's tip is answered with the full path in OnNotify (LVN_GETINFOTIPW).
  ListView_SetExtendedListViewStyleEx(module_list_, LVS_EX_INFOTIP, LVS_EX_INFOTIP);
  // `this` travels as the subclass data so that ListProc can count mouse presses on this window.
  for (HWND list : {process_list_, module_list_})
    SetWindowSubclass(list, &FrmMain::ListProc, kListSubclass, reinterpret_cast<DWORD_PTR>(this));
  // No client edge: the fields sit inside status panels 2 and 4.
  for (int i = 0; i < 2; ++i) {
    range_fields_[i] = CreateChild(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT, 0, 0, 0, 0,
                                   0, hwnd_, i == 0 ? IDC_RANGE_FROM : IDC_RANGE_TO, nullptr);
    SendMessageW(range_fields_[i], EM_SETLIMITTEXT, 256, 0);  // room for an address expression
  }
  go_button_ = CreateChild(L"BUTTON", L"Go!", WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, 0, hwnd_,
                           IDC_GO, nullptr);
  changes_button_ = CreateChangesButton(hwnd_, 0, 0, 0, 0, nullptr);
  status_bar_ = CreateChild(STATUSCLASSNAMEW, nullptr, WS_CLIPSIBLINGS | CCS_BOTTOM, 0, 0, 0, 0, 0,
                            hwnd_, IDC_STATUSBAR, nullptr);
  // Put below its siblings so the fields and buttons laid over it are drawn on top.
  SetWindowPos(status_bar_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  // A row past the end of the vector gives empty text rather than reading out of range.
  processes_.Attach(process_list_, kProcessColumnCount, [this](size_t row, int column) {
    return row < process_rows_.size() ? process_rows_[row].cells[static_cast<size_t>(column)]
                                      : std::wstring();
  });
  modules_.Attach(module_list_, kModuleColumnCount, [this](size_t row, int column) {
    return row < module_cells_.size() ? module_cells_[row][static_cast<size_t>(column)]
                                      : std::wstring();
  });

  const MainMetrics k(app_, dpi_);
  SetColumns(process_list_, k.process_columns, kProcessColumnCount);
  SetColumns(module_list_, k.module_columns, kModuleColumnCount);
  app_.settings().RestoreColumns(process_list_, "main.processes.columns", dpi_);
  app_.settings().RestoreColumns(module_list_, "main.modules.columns", dpi_);
  ApplyFonts();
  LayOut();  // makes the status panels
  SetPanelText(1, L"From(VA):");
  SetPanelText(3, L"To(VA):");
}

void FrmMain::ApplyFonts() {
  const MainMetrics k(app_, dpi_);
  for (HWND control : {process_filter_, process_list_, module_filter_, module_list_, go_button_,
                       changes_button_, status_bar_})
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(k.font), TRUE);
  for (HWND field : range_fields_)
    SendMessageW(field, WM_SETFONT, reinterpret_cast<WPARAM>(k.bold), TRUE);
}

SIZE FrmMain::MinimumClientSize() const {
  return MainMetrics(app_, dpi_).MinimumClient();
}

void FrmMain::LayOut() {
  if (!status_bar_) return;
  const MainMetrics k(app_, dpi_);
  RECT rc;
  GetClientRect(hwnd_, &rc);
  // Sets the status bar's minimum height, then lets it resize itself to the window's bottom before
  // its rectangle is read in client coordinates.
  SendMessageW(status_bar_, SB_SETMINHEIGHT, static_cast<WPARAM>(k.status_height), 0);
  SendMessageW(status_bar_, WM_SIZE, 0, 0);
  RECT status;
  GetWindowRect(status_bar_, &status);
  MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&status), 2);

  // The status panels: the first takes what the others leave; "Go!" right of the last.
  const int go_x = rc.right - k.margin / 2 - k.go_width;
  // Part right edges, counted back from "Go!". With right 1000, margin 6, go 40, fields 80 and
  // labels 60: go_x 957, then 954, 874, 814, 734 and 674. The first part never shrinks below the
  // Changes button plus four characters.
  int parts[5];
  parts[4] = go_x - k.margin / 2;
  parts[3] = parts[4] - k.field_width;
  parts[2] = parts[3] - k.label_width;
  parts[1] = parts[2] - k.field_width;
  parts[0] = std::max<int>(parts[1] - k.label_width, k.box.Width(4) + k.changes_width);
  SendMessageW(status_bar_, SB_SETPARTS, 5, reinterpret_cast<LPARAM>(parts));

  const int top = k.margin;
  const int list_top = top + k.edit_height + k.margin / 2;
  const int list_bottom = status.top - k.margin;
  const int module_x = 2 * k.margin + k.process_width;
  {
    // Sized for the eight controls placed in this block; the braces end it before the redraw loop
    // below.
    Placer placer(8);
    placer.Place(process_filter_, k.margin, top, k.process_width, k.edit_height);
    placer.Place(process_list_, k.margin, list_top, k.process_width, list_bottom - list_top);
    placer.Place(module_filter_, module_x, top, rc.right - k.margin - module_x, k.edit_height);
    placer.Place(module_list_, module_x, list_top, rc.right - k.margin - module_x,
                 list_bottom - list_top);
    for (int i = 0; i < 2; ++i) {
      RECT panel{};
      // Panels 2 and 4, the ones after the labels "From(VA):" and "To(VA):".
      SendMessageW(status_bar_, SB_GETRECT, static_cast<WPARAM>(2 + 2 * i),
                   reinterpret_cast<LPARAM>(&panel));
      // The panel's rectangle is relative to the status bar, so status.top is added; the field is
      // centred vertically in its panel.
      const int y = status.top + (panel.top + panel.bottom - k.field_height) / 2;
      placer.Place(range_fields_[i], panel.left + 2, y, panel.right - panel.left - 4,
                   k.field_height);
    }
    placer.Place(go_button_, go_x, status.top + 1, k.go_width, status.bottom - status.top - 2);
    // "Changes", at the right end of the first status panel.
    placer.Place(changes_button_, parts[0] - k.changes_width - 2, status.top + 1, k.changes_width,
                 status.bottom - status.top - 2);
  }
  // The controls over the status bar are painted after it.
  for (HWND h : {range_fields_[0], range_fields_[1], go_button_, changes_button_})
    RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}

// The list sends LVN_ITEMCHANGED while it handles a press, inside DefSubclassProc; mouse_presses_
// is nonzero for that time, so OnNotify leaves the selection to NM_CLICK. A count rather than a
// flag allows nested presses.
LRESULT CALLBACK FrmMain::ListProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                   DWORD_PTR data) {
  // A selection made by a mouse press is handled when the list reports the click; any
  // other (the keyboard's) when the list reports the change.
  auto* self = reinterpret_cast<FrmMain*>(data);
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      ++self->mouse_presses_;
      LRESULT result = DefSubclassProc(hwnd, msg, wp, lp);
      --self->mouse_presses_;
      return result;
    }
    case WM_NCDESTROY:
      // The subclass is removed as the list goes away; the message still goes on to the default
      // processing.
      RemoveWindowSubclass(hwnd, &FrmMain::ListProc, kListSubclass);
      break;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

void FrmMain::OnLoad() {
  FillProcesses();
}

// The selection is remembered by process id, not by row, since the new list can hold other rows in
// another order; a process that is gone leaves nothing selected.
void FrmMain::FillProcesses() {
  std::optional<size_t> selected = processes_.SelectedRow();
  const uint32_t selected_id = selected ? process_rows_[*selected].id : 0;
  std::vector<process::ProcessEntry> processes;
  process::TargetSession& session = app_.session();
  process::ListProcesses(session.platform, session.log, processes);
  process_rows_.clear();
  for (const process::ProcessEntry& p : processes)
    process_rows_.push_back({p.process_id,
                             {Widen(process::ProcessIdText(p.process_id)),
                              VisibleText(Widen(process::ProcessNameText(p.exe_file)))}});
  // The row count is set before the old selection is looked up, so the row to select already
  // exists.
  processes_.SetRowCount(process_rows_.size());
  for (size_t i = 0; selected && i < process_rows_.size(); ++i)
    if (process_rows_[i].id == selected_id) processes_.SelectRow(i);
}

// Acts only when the filter leaves exactly one row shown and none is selected; RowAt maps shown
// position 0 to its data row, and the click handler runs as a click would.
void FrmMain::SelectTheOnlyProcess() {
  if (processes_.shown_count() != 1 || processes_.SelectedRow()) return;
  if (const std::optional<size_t> row = processes_.RowAt(0)) {
    processes_.SelectRow(*row);
    OnProcessClick();
  }
}

void FrmMain::RefreshProcesses() {
  FillProcesses();
}

// Keeps the placement and both lists' column widths with the current DPI, then saves the settings.
void FrmMain::OnDestroy() {
  Settings& settings = app_.settings();
  settings.KeepPlacement(hwnd_, "main.window");
  settings.KeepColumns(process_list_, "main.processes.columns", dpi_);
  settings.KeepColumns(module_list_, "main.modules.columns", dpi_);
  settings.Save();
  if (field_brush_) DeleteObject(field_brush_);
  field_brush_ = nullptr;
  // Closing the main window closes no other window.
  app_.messages().SetOwner(nullptr);
}

bool FrmMain::OnCommand(int id, int code) {
  // The focus is read first: Enter and Esc act on the control that has it.
  HWND focus = GetFocus();
  switch (id) {
    case IDC_GO:
      if (code == BN_CLICKED) OnGoClick();
      break;
    case IDC_PROCESS_FILTER:
    case IDC_MODULE_FILTER:
      if (code == EN_CHANGE) {
        const bool processes = id == IDC_PROCESS_FILTER;
        (processes ? processes_ : modules_)
            .SetFilter(WindowText(processes ? process_filter_ : module_filter_));
      }
      break;
    // Enter moves from the process filter to the process list, from the process list or module
    // filter to the module list, and from the module list, the fields or "Go!" it runs Go.
    case IDOK:  // Enter
      if (focus == process_filter_ || focus == process_list_)
        SetFocus(focus == process_filter_ ? process_list_ : module_list_);
      else if (focus == module_filter_)
        SetFocus(module_list_);
      else if (focus == module_list_ || focus == range_fields_[0] || focus == range_fields_[1] ||
               focus == go_button_)
        OnGoClick();
      break;
    case IDCANCEL:  // Esc empties a filter box; the main window stays open
      if (focus == process_filter_ || focus == module_filter_) SetWindowTextW(focus, L"");
      break;
    case IDC_REFRESH:
      RefreshProcesses();
      break;
    case IDC_CHANGES_BUTTON:
      if (code == BN_CLICKED) OnChangesClick();
      break;
    case IDM_MODULE_CHANGES:
      OnChangesClick();
      break;
    case IDM_MEMORY_MAP:
    case IDM_THREADS:
      // Both windows need a process whose modules were listed; process_id_ is the one selected
      // last.
      if (module_rows_.empty()) {
        ShowMessageBox(hwnd_, kSelectMessage, L"Error", MB_ICONEXCLAMATION);
      } else if (id == IDM_MEMORY_MAP) {
        ShowMemoryMap(app_, process_id_);
      } else {
        ShowThreads(app_, process_id_);
      }
      break;
  }
  // Every command counts as handled.
  return true;
}

LRESULT FrmMain::OnNotify(const NMHDR& nm) {
  LRESULT result = 0;
  // The tables get the notification first (their header clicks and owner-data text); only what
  // they leave is handled below.
  if (processes_.OnNotify(nm, result) || modules_.OnNotify(nm, result)) return result;
  const bool processes = nm.hwndFrom == process_list_;
  const bool modules = nm.hwndFrom == module_list_;
  if (!processes && !modules) return 0;
  switch (nm.code) {
    case NM_CLICK:
      // A click beside the rows also lands here, clearing the module or the process's modules.
      processes ? OnProcessClick() : OnModuleClick();
      break;
    case NM_DBLCLK:
      if (modules) OnModuleDblClick();
      break;
    // The press selects the module first; the menu shows only when a module is selected, and its
    // command goes through OnCommand with code 0, which is why IDM_MODULE_CHANGES does not check
    // for BN_CLICKED.
    case NM_RCLICK:
      if (modules) {
        OnModuleClick();
        if (selected_) {
          if (const int command = ModuleContextMenu(hwnd_)) OnCommand(command, 0);
        }
      }
      break;
    case LVN_ITEMCHANGED: {
      const auto& change = reinterpret_cast<const NMLISTVIEW&>(nm);
      // Only a row that has just become selected counts, not a deselection or any other change of
      // state.
      const bool selected = (change.uChanged & LVIF_STATE) && (change.uNewState & LVIS_SELECTED) &&
                            !(change.uOldState & LVIS_SELECTED);
      if (selected && mouse_presses_ == 0) processes ? OnProcessClick() : OnModuleClick();
      break;
    }
    case LVN_GETINFOTIPW: {
      auto& tip = const_cast<NMLVGETINFOTIPW&>(reinterpret_cast<const NMLVGETINFOTIPW&>(nm));
      std::optional<size_t> row = modules_.RowAt(tip.iItem);
      if (modules && row && tip.pszText && tip.cchTextMax > 0) {
        const std::wstring& path = module_cells_[*row][kPathColumn];
        // Truncates to the tip's buffer, keeping room for the terminator: with cchTextMax 80, a
        // 100-character path gives 79 characters.
        const size_t n = std::min(path.size(), static_cast<size_t>(tip.cchTextMax) - 1);
        std::copy_n(path.begin(), n, tip.pszText);
        tip.pszText[n] = L'\0';
      }
      break;
    }
  }
  return 0;
}

int FrmMain::FirstSelectedRow(HWND list) {
  // A start of -1 searches from the first row.
  return static_cast<int>(
      SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_SELECTED, 0)));
}

const process::ModuleRow* FrmMain::ModuleAtSelection() const {
  std::optional<size_t> row = modules_.SelectedRow();
  // The table's selected row is a data row index, bounds-checked against module_rows_.
  return row && *row < module_rows_.size() ? &module_rows_[*row] : nullptr;
}

// Everything of the old process is cleared before the selection is read, so a click that leaves no
// process selected leaves an empty module list. selected_ points into module_rows_ and must be
// cleared whenever that vector is replaced.
void FrmMain::OnProcessClick() {
  process::TargetSession& session = app_.session();
  process::ResetSharedState(session);
  app_.ForgetAnalyses();
  modules_.SetRowCount(0);
  module_rows_.clear();
  module_cells_.clear();
  selected_ = nullptr;
  ShowChangesScope();
  std::optional<size_t> row = processes_.SelectedRow();
  if (!row) return;
  const uint32_t process_id = process_rows_[*row].id;
  process_id_ = process_id;

  HCURSOR old_cursor = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
  module_rows_ = process::SelectProcess(session, process_id);
  for (const process::ModuleRow& r : module_rows_) {
    const std::wstring path = VisibleText(Widen(r.text));
    // Where the module is loaded beside the file's ImageBase: they differ for a relocated one.
    module_cells_.push_back({base::PathTail(path), HexText(r.image_base), HexText(r.size_of_image),
                             HexText(r.code_start), HexText(r.size_of_code),
                             r.base != 0 ? HexText(r.base) : std::wstring(), path});
  }
  // The row count is set only once the cells exist, since the table's callback reads
  // module_cells_.
  modules_.SetRowCount(module_rows_.size());
  SetCursor(old_cursor);
}

void FrmMain::ShowChangesScope() {
  SetWindowTextW(changes_button_, selected_ ? kChangesButtonText : kAllChangesButtonText);
}

void FrmMain::OnModuleClick() {
  const process::ModuleRow* module = ModuleAtSelection();
  if (!module) {
    // A click beside the rows: no module is selected any more, and Changes compares them all.
    selected_ = nullptr;
    SetPanelText(0, L"");
    SetWindowTextW(range_fields_[0], L"");
    SetWindowTextW(range_fields_[1], L"");
    ShowChangesScope();
    return;
  }
  selected_ = module;
  ShowChangesScope();
  SetPanelText(0, Widen(selected_->text));
  uint32_t from = selected_->code_start;
  // With code_start 0x401000 and size_of_code 0x2000, the fields get 0x401000 and 0x403000.
  uint32_t to = selected_->code_start + selected_->size_of_code;
  if (selected_->size_of_code == 0) {
    // The header names no code: propose the executable sections of the loaded image.
    const uint32_t base = selected_->base != 0 ? selected_->base : selected_->image_base;
    if (auto headers = pe::ReadImageHeaders(app_.session().target, base)) {
      if (auto range =
              pe::ExecutableRange(headers->sections, headers->nt.OptionalHeader.SizeOfImage)) {
        // The executable range is in offsets from the image's base, so the base is added to both
        // ends.
        from = base + range->first;
        to = base + range->second;
      }
    }
  }
  SetWindowTextW(range_fields_[0], HexText(from).c_str());
  SetWindowTextW(range_fields_[1], HexText(to).c_str());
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

// The module comes from panel 0, which OnModuleClick fills, and the addresses from the fields as
// they stand now, so any edits count. Afterwards the panel and fields are emptied whether or not
// the listing opened.
void FrmMain::OnGoClick() {
  std::wstring module = StatusBarText(status_bar_, 0);
  std::wstring from = WindowText(GetDlgItem(hwnd_, IDC_RANGE_FROM));
  std::wstring to = WindowText(GetDlgItem(hwnd_, IDC_RANGE_TO));
  if (module.empty() || from.empty() || to.empty()) {
    ShowMessageBox(hwnd_, kSelectMessage, L"Error", MB_ICONEXCLAMATION);
    return;
  }
  FrmDasm* listing = FrmDasm::Create(app_);
  if (listing) {
    listing->SetCaption(listing->Caption() + L"  - " + module);
    listing->SetStatusText(L"From(VA): " + from + L" To(VA): " + to);
    // Painted at once so the message shows during the listing's long LetTry.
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
  // A null selected_ makes the window compare every module.
  FrmChanges::Create(app_, module_rows_, selected_, process_id_);
}

void FrmMain::SetPanelText(int panel, const std::wstring& text) {
  SendMessageW(status_bar_, SB_SETTEXTW, static_cast<WPARAM>(panel),
               reinterpret_cast<LPARAM>(text.c_str()));
}

}  // namespace tarnwick::ui
