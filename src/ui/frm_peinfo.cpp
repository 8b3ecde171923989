/*
 * Builds and runs the PE information window. Create sizes the window from font metrics, capped by
 * the work area. OnCreate makes the status bar, the tab strip and four tab frames, each paired
 * with a member that lays out its controls; ApplyFonts then sets fonts and column widths. OnLoad
 * makes the report and fills the tabs, and ShowNotes marks the values that break a rule. Those
 * marks are painted through WM_CTLCOLORSTATIC. FrameProc forwards the frames' control messages to
 * this window. OnDestroy keeps the placement and column widths and frees the two brushes.
 */
#include "ui/frm_peinfo.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "base/hex_text.h"
#include "base/path_text.h"
#include "controls/win32/wide_text.h"
#include "process/target_session.h"
#include "ui/app.h"
#include "ui/frm_dasm.h"
#include "ui/frm_main.h"
#include "ui/frm_peinfo_tabs.h"
#include "ui/layout.h"
#include "ui/ui_ids.h"
#include "ui/ui_text.h"
#include "ui/window_text.h"

namespace tarnwick::ui {
namespace {

using controls::win32::Narrow;
using controls::win32::Widen;

// The caption statics' background, set in OnOtherMessage and used to make caption_brush_.
constexpr COLORREF kCaptionBack = 0xDCB17C;  // red 124, green 177, blue 220
using peinfo::kMarkedText;

// A tab's caption: the report part's name, "&" doubled (a single one would underline).
std::wstring TabCaption(std::string_view part) {
  std::wstring caption;
  for (wchar_t c : Widen(part)) {
    // For example, "A&B" becomes "A&&B", which the tab shows as "A&B".
    if (c == L'&') caption.push_back(L'&');
    caption.push_back(c);
  }
  return caption;
}

// The frames hold the controls of one tab; their notifications go on to the window.
LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Controls sit in a frame, not the window, so their notifications and colour requests reach the
  // frame first. Without this forwarding, OnNotify, OnCommand and the value-box colouring in
  // OnOtherMessage would never see them.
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

// The list starts at zero size with 80-pixel columns; ApplyFonts widens them and LayOut places it.
// With LVS_OWNERDATA the list holds no rows of its own.
HWND peinfo::CreateTableList(HWND frame, int id, const std::vector<std::wstring>& titles) {
  std::vector<ListColumn> columns;
  for (const std::wstring& t : titles) columns.push_back({t.c_str(), 80});
  return CreateReportList(frame, id, 0, 0, 0, 0, columns, nullptr, LVS_OWNERDATA);
}

// The && stops early, so when the form class fails the frame class is not registered and the
// result is false.
bool FrmPeinfo::RegisterWindowClass(HINSTANCE instance) {
  return RegisterFormClass(instance, kPeinfoClass,
                           &controls::win32::WindowObject<FrmPeinfo>::Proc) &&
         RegisterFormClass(instance, kFrameClass, &FrameProc);
}

FrmPeinfo* FrmPeinfo::Create(App& app, uint32_t module_base, const std::wstring& caption,
                             const std::wstring& module_path) {
  // `owner` keeps the object until the window takes it over through the pointer passed below.
  auto owner = std::unique_ptr<FrmPeinfo>(new FrmPeinfo(app, module_base, module_path));
  auto* self = owner.get();
  // Room for the values beside their meanings and some twenty rows of a list, within the
  // screen's work area.
  const FontBox box = MeasureFont(app.Font(UiFont::kArial9, SystemDpi()));
  // This 1024×768 area is kept when the query fails.
  RECT work{0, 0, 1024, 768};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // The width is 120 Arial 9 character widths, at most nine tenths of the work area's width. The
  // height is 38 lines, at most 85% of its height.
  HWND hwnd = CreateCentredWindow(
      app.instance(), kPeinfoClass, caption.c_str(),
      std::min<int>(box.Width(120), (work.right - work.left) * 9 / 10),
      std::min<int>(box.Height(38), (work.bottom - work.top) * 85 / 100), &owner, /*sizable=*/true);
  // On failure the object is gone: deleted by `owner` or, once attached, by the window.
  if (!hwnd) return nullptr;
  // Uses the same key OnDestroy keeps the placement under, and the same minimum MinimumClientSize
  // reports.
  self->Open("peinfo.window", Scale(320, self->dpi_), Scale(240, self->dpi_));
  return self;
}

FrmPeinfo* FrmPeinfo::FromWindow(HWND hwnd) {
  return controls::win32::ObjectOfWindow<FrmPeinfo>(hwnd, kPeinfoClass);
}

SIZE FrmPeinfo::MinimumClientSize() const {
  return {Scale(320, dpi_), Scale(240, dpi_)};
}

// ApplyFonts also recomputes column widths and restores the saved ones at the new DPI.
bool FrmPeinfo::OnDpiChanged(int dpi) {
  dpi_ = dpi;
  ApplyFonts();
  return true;
}

// Read-only edit boxes ask for their colours through WM_CTLCOLORSTATIC too, so this is where a
// marked value turns kMarkedText. Returning nullopt leaves other statics to default handling.
std::optional<LRESULT> FrmPeinfo::OnOtherMessage(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_CTLCOLORSTATIC) return std::nullopt;
  HWND control = reinterpret_cast<HWND>(lp);
  HDC dc = reinterpret_cast<HDC>(wp);
  if (control == captions_[0] || control == captions_[1]) {
    SetBkColor(dc, kCaptionBack);
    return reinterpret_cast<LRESULT>(caption_brush_);
  }
  int id = GetDlgCtrlID(control);
  // CreateValueBox gives box `index` the ID IDC_VALUE_BOX + index, so IDC_VALUE_BOX + 3 reads
  // marked_[3].
  if (id >= IDC_VALUE_BOX && id < IDC_VALUE_BOX + kValueBoxCount) {  // read-only value boxes
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    SetTextColor(dc, marked_[static_cast<size_t>(id - IDC_VALUE_BOX)]
                         ? kMarkedText
                         : GetSysColor(COLOR_WINDOWTEXT));
    return reinterpret_cast<LRESULT>(box_brush_);
  }
  return std::nullopt;
}

// The index is taken before push_back, so the tab item, the frame ID IDC_TAB_FRAME + index and the
// tabs_ position agree. ShowTab and TCN_SELCHANGE rely on this.
HWND FrmPeinfo::AddTab(std::wstring_view caption, void (FrmPeinfo::*lay_out)(int, int)) {
  // Copied because pszText takes a mutable pointer.
  std::wstring text(caption);
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text.data();
  const int index = static_cast<int>(tabs_.size());
  TabCtrl_InsertItem(tab_strip_, index, &item);
  HWND frame = CreateChild(kFrameClass, nullptr, WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                           WS_EX_CONTROLPARENT, 0, 0, 0, 0, hwnd_, IDC_TAB_FRAME + index, nullptr);
  // Raises the frame above the tab strip in Z order, so with both clipping siblings the strip does
  // not paint over the frame.
  SetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  tabs_.push_back({frame, lay_out});
  return frame;
}

void FrmPeinfo::OnCreate() {
  // Both brushes live until OnDestroy deletes them.
  caption_brush_ = CreateSolidBrush(kCaptionBack);
  box_brush_ = CreateSolidBrush(GetSysColor(COLOR_WINDOW));

  status_bar_ = CreateChild(STATUSCLASSNAMEW, nullptr, CCS_BOTTOM | SBARS_SIZEGRIP, 0, 0, 0, 0, 0,
                            hwnd_, IDC_PEINFO_STATUSBAR, nullptr);
  tab_strip_ = CreateChild(WC_TABCONTROLW, nullptr, WS_TABSTOP | WS_CLIPSIBLINGS, 0, 0, 0, 0, 0,
                           hwnd_, IDC_TABSTRIP, nullptr);
  CreateHeaderTab(AddTab(TabCaption(pe::kReportParts[0]), &FrmPeinfo::LayOutHeaderTab));
  CreateDirectoryTab(AddTab(TabCaption(pe::kReportParts[1]), &FrmPeinfo::LayOutDirectoryTab));
  CreateImportExportTab(AddTab(TabCaption(pe::kReportParts[2]), &FrmPeinfo::LayOutImportExportTab));
  CreateSymbolsTab(AddTab(TabCaption(symbols::kSymbolsPart), &FrmPeinfo::LayOutSymbolsTab));
  // This comes after every tab is built, because it sends WM_SETFONT to each control and sizes the
  // lists' columns.
  ApplyFonts();
  ShowTab(0);  // tab 1 first; the other frames start hidden
}

int FrmPeinfo::BoxWidth() const {
  // Eight digits of the boxes' font, with the edges and margins of the box.
  return TextWidth(app_.Font(UiFont::kSimSun9, dpi_), L"00000000") + Scale(16, dpi_);
}

int FrmPeinfo::RowHeight() const {
  // A row holds an Arial label and SimSun boxes, so the taller of the two line heights is used.
  return std::max(MeasureFont(app_.Font(UiFont::kSimSun9, dpi_)).line_height,
                  MeasureFont(app_.Font(UiFont::kArial9, dpi_)).line_height) +
         Scale(6, dpi_);
}

HWND FrmPeinfo::CreateValueBox(HWND frame, int index) {
  // ES_READONLY is what routes this box's colouring through WM_CTLCOLORSTATIC.
  HWND box = CreateChild(L"EDIT", L"00000000", ES_CENTER | ES_READONLY | ES_AUTOHSCROLL,
                         WS_EX_CLIENTEDGE, 0, 0, 0, 0, frame, IDC_VALUE_BOX + index, nullptr);
  value_boxes_[static_cast<size_t>(index)] = box;
  return box;
}

HWND FrmPeinfo::CreateLabel(HWND frame, int id, const wchar_t* text) {
  // SS_NOPREFIX shows "&" as itself; SS_CENTERIMAGE centres the text vertically in the row.
  return CreateChild(L"STATIC", text, SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 0, 0, 0, 0, 0, frame,
                     id, nullptr);
}

void FrmPeinfo::ApplyFonts() {
  HFONT font = app_.Font(UiFont::kArial9, dpi_);
  HFONT boxes = app_.Font(UiFont::kSimSun9, dpi_);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (HWND control : {status_bar_, tab_strip_, section_list_, import_tree_, function_list_,
                       export_filter_, export_list_, symbols_list_, captions_[0], captions_[1]})
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  for (size_t i = 0; i < kValueBoxCount; ++i) {
    SendMessageW(value_boxes_[i], WM_SETFONT, reinterpret_cast<WPARAM>(boxes), TRUE);
    // Some boxes have no label or decoded text, such as each directory's size box, so null handles
    // are skipped.
    for (HWND h : {labels_[i], decoded_[i]})
      if (h) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  // Columns as wide as their titles and the texts they hold, at least.
  const FontBox box = MeasureFont(font);
  // This is a floor for every column, so any column fits ten "D" characters.
  const int hex = TextWidth(font, L"DDDDDDDDDD");
  // Each column gets the widest of its n characters, the hex floor, and its title plus three
  // characters. An n of 0 leaves only the last two. Columns beyond the list given are left alone.
  auto widths = [&](HWND list, std::initializer_list<int> chars) {
    int c = 0;
    for (int n : chars) {
      wchar_t title[64] = L"";
      LVCOLUMNW col{};
      col.mask = LVCF_TEXT;
      col.pszText = title;
      col.cchTextMax = 64;
      ListView_GetColumn(list, c, &col);
      ListView_SetColumnWidth(list, c,
                              std::max({box.Width(n), hex, TextWidth(font, title) + box.Width(3)}));
      ++c;
    }
  };
  widths(section_list_, {9, 0, 0, 0, 0, 0, 24, 40});
  widths(function_list_, {24, 0, 0, 0});
  widths(export_list_, {40, 0, 0});
  // Saved widths are applied after the computed ones, so they override them. OnDestroy keeps them
  // under the same keys.
  app_.settings().RestoreColumns(section_list_, "peinfo.sections.columns", dpi_);
  app_.settings().RestoreColumns(function_list_, "peinfo.functions.columns", dpi_);
  app_.settings().RestoreColumns(export_list_, "peinfo.exports.columns", dpi_);
}

void FrmPeinfo::LayOut() {
  // WM_SIZE can arrive before OnCreate has made the controls.
  if (!tab_strip_) return;
  RECT rc;
  GetClientRect(hwnd_, &rc);
  // This lets the CCS_BOTTOM bar re-dock itself before its height is read.
  SendMessageW(status_bar_, WM_SIZE, 0, 0);
  RECT status;
  GetWindowRect(status_bar_, &status);
  const int margin = Scale(5, dpi_);
  RECT tab{margin, margin, rc.right - margin, rc.bottom - (status.bottom - status.top) - margin};
  RECT display = {0, 0, tab.right - tab.left, tab.bottom - tab.top};
  // With FALSE, the whole-strip rectangle becomes its display area. Starting from 0,0 gives
  // offsets within the strip, which are then added to tab.left and tab.top.
  TabCtrl_AdjustRect(tab_strip_, FALSE, &display);
  {
    Placer placer(static_cast<int>(tabs_.size()) + 1);
    placer.Place(tab_strip_, tab);
    for (const Tab& t : tabs_)
      placer.Place(t.frame, tab.left + display.left, tab.top + display.top,
                   display.right - display.left, display.bottom - display.top);
  }
  // These run after the placer's scope has closed, each with its frame's own client size.
  for (const Tab& t : tabs_) {
    RECT inside;
    GetClientRect(t.frame, &inside);
    (this->*t.lay_out)(inside.right, inside.bottom);
  }
}

void FrmPeinfo::ShowTab(int index) {
  for (const Tab& t : tabs_) ShowWindow(t.frame, SW_HIDE);
  // An index out of range, such as -1 when the strip has no selection, leaves every frame hidden.
  if (index >= 0 && static_cast<size_t>(index) < tabs_.size())
    ShowWindow(tabs_[static_cast<size_t>(index)].frame, SW_SHOW);
}

void FrmPeinfo::OnLoad() {
  report_ = std::make_unique<pe::PeReport>(app_.session().target, module_base_);
  // The header and directory fills come before ShowNotes, which writes into the filled boxes and
  // section_cells_. The section row count is set only after the notes column is written.
  ReadModuleFile();
  FillHeaderTab();
  FillDirectoryTab();
  ShowNotes();
  sections_.SetRowCount(section_cells_.size());
  FillImportExportTab();
  FillSymbolsTab();
}

void FrmPeinfo::ShowNotes() {
  const std::vector<pe::RuleNote> notes = pe::RuleNotes(report_->info());
  std::vector<std::wstring> image_notes;
  tips_.clear();
  // AddToolTip gets pointers into tips_, and each note pushes at most once, so this reserve keeps
  // those pointers valid.
  tips_.reserve(notes.size());
  for (const pe::RuleNote& note : notes) {
    std::wstring text = Widen(note.text);
    switch (note.place) {
      case pe::NotePlace::kHeader:
      case pe::NotePlace::kDirectory: {
        // A directory note covers its address and size boxes. For example, index 2 gives
        // kFirstDirectoryBox + 4 and + 5.
        const size_t first =
            note.place == pe::NotePlace::kHeader ? note.index : kFirstDirectoryBox + 2 * note.index;
        const size_t last = note.place == pe::NotePlace::kHeader ? first : first + 1;
        tips_.push_back(text);
        for (size_t b = first; b <= last && b < kValueBoxCount; ++b) {
          marked_[b] = true;
          AddToolTip(value_boxes_[b], tips_.back().c_str());
        }
        break;
      }
      case pe::NotePlace::kSection:
        // Notes for sections beyond section_cells_ are dropped.
        if (note.index < section_cells_.size()) {
          section_cells_[note.index][7] = text;
          section_marked_[note.index] = true;
        }
        break;
      case pe::NotePlace::kImage:
        image_notes.push_back(text);
        break;
    }
  }
  std::wstring status;
  if (!notes.empty())
    status = std::to_wstring(notes.size()) +
             (notes.size() == 1 ? L" value breaks" : L" values break") +
             L" the format's rules (in red; the tooltip or the Notes column says why).";
  for (const std::wstring& n : image_notes) status += L" " + n;
  SendMessageW(status_bar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(status.c_str()));
}

void FrmPeinfo::OnDestroy() {
  Settings& settings = app_.settings();
  settings.KeepPlacement(hwnd_, "peinfo.window");
  settings.KeepColumns(section_list_, "peinfo.sections.columns", dpi_);
  settings.KeepColumns(function_list_, "peinfo.functions.columns", dpi_);
  settings.KeepColumns(export_list_, "peinfo.exports.columns", dpi_);
  settings.Save();
  if (caption_brush_) DeleteObject(caption_brush_);
  if (box_brush_) DeleteObject(box_brush_);
  caption_brush_ = box_brush_ = nullptr;
}

bool FrmPeinfo::OnCommand(int id, int code) {
  switch (id) {
    case IDC_EXPORT_FILTER:
      // Re-filters on every keystroke, matching only column 1.
      if (code == EN_CHANGE) exports_.SetFilter(WindowText(export_filter_), 1u);  // names
      break;
    case IDOK:  // Enter
      // In this window Enter arrives as IDOK. It opens the selected export from the list, or moves
      // focus from the filter to the list.
      if (GetFocus() == export_list_)
        OpenExport(FrmMain::FirstSelectedRow(export_list_));
      else if (GetFocus() == export_filter_)
        SetFocus(export_list_);
      break;
    case IDCANCEL:  // Esc
      PostMessageW(hwnd_, WM_CLOSE, 0, 0);
      break;
  }
  // Every command is reported as handled.
  return true;
}

LRESULT FrmPeinfo::OnNotify(const NMHDR& nm) {
  LRESULT result = 0;
  // Each table may claim a notification from its list; the first to claim it sets `result`.
  if (sections_.OnNotify(nm, result) || functions_.OnNotify(nm, result) ||
      exports_.OnNotify(nm, result))
    return result;
  if (nm.hwndFrom == section_list_ && nm.code == NM_CUSTOMDRAW)
    return SectionColours(const_cast<NMLVCUSTOMDRAW&>(reinterpret_cast<const NMLVCUSTOMDRAW&>(nm)));
  if (nm.hwndFrom == tab_strip_ && nm.code == TCN_SELCHANGE)
    ShowTab(TabCtrl_GetCurSel(tab_strip_));
  else
    OnImportExportNotify(nm);
  return 0;
}

}  // namespace tarnwick::ui
