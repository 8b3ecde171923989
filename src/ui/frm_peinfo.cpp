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
#include "ui/layout.h"
#include "ui/ui_ids.h"
#include "ui/ui_text.h"
#include "ui/window_text.h"

namespace tarnwick::ui {
namespace {

using controls::win32::Narrow;
using controls::win32::Widen;

constexpr COLORREF kCaptionBack = 0xDCB17C;  // red 124, green 177, blue 220
constexpr COLORREF kMarkedText = RGB(200, 0, 0);
constexpr wchar_t kDllCharacteristicsLabel[] = L"DllCharacteristics";
constexpr int kHeaderRows = 7;     // values per column of the first tab
constexpr int kDirectoryRows = 8;  // directories in the left column of the second tab
constexpr int kSectionColumnCount = 8;
constexpr int kFunctionColumnCount = 4;
constexpr int kExportColumnCount = 3;

// A tab's caption: the report part's name, "&" doubled (a single one would underline).
std::wstring TabCaption(std::string_view part) {
  std::wstring caption;
  for (wchar_t c : Widen(part)) {
    if (c == L'&') caption.push_back(L'&');
    caption.push_back(c);
  }
  return caption;
}

// The report's column titles, with more after them.
template <size_t N>
std::vector<std::wstring> Titles(const std::array<std::string_view, N>& names,
                                 std::initializer_list<const wchar_t*> more = {}) {
  std::vector<std::wstring> titles;
  for (std::string_view n : names) titles.push_back(Widen(n));
  for (const wchar_t* m : more) titles.push_back(m);
  return titles;
}

HWND CreateTableList(HWND frame, int id, const std::vector<std::wstring>& titles) {
  std::vector<ListColumn> columns;
  for (const std::wstring& t : titles) columns.push_back({t.c_str(), 80});
  return CreateReportList(frame, id, 0, 0, 0, 0, columns, nullptr, LVS_OWNERDATA);
}

// The tooltip of the section list: its column titles joined by "|".
std::wstring SectionToolTip() {
  std::wstring tip;
  for (std::string_view title : pe::kSectionColumns) {
    if (!tip.empty()) tip.push_back(L'|');
    tip += Widen(title);
  }
  return tip;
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
  // Room for the values beside their meanings and some twenty rows of a list, within the
  // screen's work area.
  const FontBox box = MeasureFont(app.Font(UiFont::kArial9, SystemDpi()));
  RECT work{0, 0, 1024, 768};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  HWND hwnd = CreateCentredWindow(
      app.instance(), kPeinfoClass, caption.c_str(),
      std::min<int>(box.Width(120), (work.right - work.left) * 9 / 10),
      std::min<int>(box.Height(38), (work.bottom - work.top) * 85 / 100), &owner, /*sizable=*/true);
  // On failure the object is gone: deleted by `owner` or, once attached, by the window.
  if (!hwnd) return nullptr;
  const std::optional<bool> maximised = app.settings().RestorePlacement(
      hwnd, "peinfo.window", Scale(320, self->dpi_), Scale(240, self->dpi_));
  self->OnLoad();
  ShowWindow(hwnd, maximised.value_or(false) ? SW_SHOWMAXIMIZED : SW_SHOW);
  UpdateWindow(hwnd);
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
    case WM_SIZE:
      if (wp != SIZE_MINIMIZED) LayOut();
      return 0;
    case WM_GETMINMAXINFO:
      KeepMinimumClientSize(hwnd_, lp, Scale(320, dpi_), Scale(240, dpi_));
      return 0;
    case WM_DPICHANGED:
      dpi_ = HIWORD(wp);
      ApplyFonts();
      MoveToSuggestedRect(hwnd_, lp);
      LayOut();
      return 0;
    case WM_NOTIFY:
      return OnNotify(*reinterpret_cast<const NMHDR*>(lp));
    case WM_COMMAND:
      OnCommand(LOWORD(wp), HIWORD(wp));
      return 0;
    case WM_CTLCOLORSTATIC: {
      HWND control = reinterpret_cast<HWND>(lp);
      HDC dc = reinterpret_cast<HDC>(wp);
      if (control == captions_[0] || control == captions_[1]) {
        SetBkColor(dc, kCaptionBack);
        return reinterpret_cast<LRESULT>(caption_brush_);
      }
      int id = GetDlgCtrlID(control);
      if (id >= IDC_TXTINFO && id < IDC_TXTINFO + kBoxes) {  // read-only value boxes
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        SetTextColor(dc, marked_[static_cast<size_t>(id - IDC_TXTINFO)]
                             ? kMarkedText
                             : GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(box_brush_);
      }
      break;
    }
    case WM_DESTROY:
      OnDestroy();
      return 0;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

HWND FrmPeinfo::AddTab(std::wstring_view caption, void (FrmPeinfo::*lay_out)(int, int)) {
  std::wstring text(caption);
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text.data();
  const int index = static_cast<int>(tabs_.size());
  TabCtrl_InsertItem(tab_strip_, index, &item);
  HWND frame = CreateChild(kFrameClass, nullptr, WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                           WS_EX_CONTROLPARENT, 0, 0, 0, 0, hwnd_, IDC_FAMINFO + index, nullptr);
  SetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  tabs_.push_back({frame, lay_out});
  return frame;
}

void FrmPeinfo::OnCreate() {
  dpi_ = WindowDpi(hwnd_);
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(app_.Icon()));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(app_.SmallIcon()));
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
  ApplyFonts();
  ShowTab(0);  // tab 1 first; the other frames start hidden
}

int FrmPeinfo::BoxWidth() const {
  // Eight digits of the boxes' font, with the edges and margins of the box.
  return TextWidth(app_.Font(UiFont::kSimSun9, dpi_), L"00000000") + Scale(16, dpi_);
}

int FrmPeinfo::RowHeight() const {
  return std::max(MeasureFont(app_.Font(UiFont::kSimSun9, dpi_)).line_height,
                  MeasureFont(app_.Font(UiFont::kArial9, dpi_)).line_height) +
         Scale(6, dpi_);
}

HWND FrmPeinfo::CreateValueBox(HWND frame, int index) {
  HWND box = CreateChild(L"EDIT", L"00000000", ES_CENTER | ES_READONLY | ES_AUTOHSCROLL,
                         WS_EX_CLIENTEDGE, 0, 0, 0, 0, frame, IDC_TXTINFO + index, nullptr);
  value_boxes_[static_cast<size_t>(index)] = box;
  return box;
}

HWND FrmPeinfo::CreateLabel(HWND frame, int id, const wchar_t* text) {
  return CreateChild(L"STATIC", text, SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 0, 0, 0, 0, 0, frame,
                     id, nullptr);
}

void FrmPeinfo::CreateHeaderTab(HWND frame) {
  // Two columns of seven values, the DLL characteristics under the right one; what a value
  // stands for beside its box; then the section table.
  for (int i = 0; i < 14; ++i) {
    labels_[static_cast<size_t>(i)] = CreateLabel(
        frame, IDC_LBLINFO + 15 + i, Widen(pe::kHeaderLabels[static_cast<size_t>(i)]).c_str());
    CreateValueBox(frame, i);
  }
  labels_[kDllCharacteristicsBox] = CreateLabel(frame, IDC_LBLINFO + 29, kDllCharacteristicsLabel);
  CreateValueBox(frame, kDllCharacteristicsBox);
  for (int i : {7, 9, 10, 11, kDllCharacteristicsBox})
    decoded_[static_cast<size_t>(i)] =
        CreateChild(L"STATIC", L"", SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX | SS_ENDELLIPSIS, 0, 0,
                    0, 0, 0, frame, IDC_DECODED + i, nullptr);
  section_list_ =
      CreateTableList(frame, IDC_LSTSECTION, Titles(pe::kSectionColumns, {L"Flags", L"Notes"}));
  static const std::wstring tip = SectionToolTip();  // the tooltip keeps the pointer
  AddToolTip(section_list_, tip.c_str());
  sections_.Attach(section_list_, kSectionColumnCount, [this](size_t row, int column) {
    return row < section_cells_.size() ? section_cells_[row][static_cast<size_t>(column)]
                                       : std::wstring();
  });
}

void FrmPeinfo::CreateDirectoryTab(HWND frame) {
  // Directories 0 to 7 on the left, 8 to 14 on the right: address, then size.
  for (int i = 0; i < 15; ++i) {
    labels_[static_cast<size_t>(14 + 2 * i)] = CreateLabel(
        frame, IDC_LBLINFO + i, Widen(pe::kDirectoryLabels[static_cast<size_t>(i)]).c_str());
    CreateValueBox(frame, 14 + 2 * i);
    CreateValueBox(frame, 15 + 2 * i);
  }
}

void FrmPeinfo::CreateImportExportTab(HWND frame) {
  captions_[0] = CreateChild(L"STATIC", Widen(pe::kImportsCaption).c_str(),
                             SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, 0, 0, 0, 0, 0, frame,
                             IDC_LBLIMPORTS, nullptr);
  import_tree_ =
      CreateChild(WC_TREEVIEWW, nullptr,
                  WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                  WS_EX_CLIENTEDGE, 0, 0, 0, 0, frame, IDC_TREEIMPORT, nullptr);
  function_list_ = CreateTableList(frame, IDC_LSTFUNCTION, Titles(pe::kImportColumns));
  functions_.Attach(function_list_, kFunctionColumnCount, [this](size_t row, int column) {
    return row < function_cells_.size() ? function_cells_[row][static_cast<size_t>(column)]
                                        : std::wstring();
  });
  captions_[1] = CreateChild(L"STATIC", Widen(pe::kExportsCaption).c_str(),
                             SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX | SS_ENDELLIPSIS, 0, 0, 0, 0,
                             0, frame, IDC_LBLEXPORTS, nullptr);
  export_filter_ = CreateChild(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 0, 0, 0,
                               0, frame, IDC_EXPORT_FILTER, nullptr);
  SendMessageW(export_filter_, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"Filter"));
  // The export list asks for its texts (an image can export up to a million functions).
  export_list_ = CreateTableList(frame, IDC_LSTEXPORT, Titles(pe::kExportColumns));
  exports_.Attach(export_list_, kExportColumnCount, [this](size_t row, int column) {
    if (!report_ || row >= report_->ExportCount()) return std::wstring();
    const pe::ExportRow r = report_->ExportRowAt(row);
    std::wstring text = Widen(r[static_cast<size_t>(column)]);
    return column == 0 ? VisibleText(std::move(text)) : text;
  });
}

void FrmPeinfo::ApplyFonts() {
  HFONT font = app_.Font(UiFont::kArial9, dpi_);
  HFONT boxes = app_.Font(UiFont::kSimSun9, dpi_);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (HWND control : {status_bar_, tab_strip_, section_list_, import_tree_, function_list_,
                       export_filter_, export_list_, symbols_list_, captions_[0], captions_[1]})
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  for (size_t i = 0; i < kBoxes; ++i) {
    SendMessageW(value_boxes_[i], WM_SETFONT, reinterpret_cast<WPARAM>(boxes), TRUE);
    for (HWND h : {labels_[i], decoded_[i]})
      if (h) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  // Columns as wide as their titles and the texts they hold, at least.
  const FontBox box = MeasureFont(font);
  const int hex = TextWidth(font, L"DDDDDDDDDD");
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
  app_.settings().RestoreColumns(section_list_, "peinfo.sections.columns", dpi_);
  app_.settings().RestoreColumns(function_list_, "peinfo.functions.columns", dpi_);
  app_.settings().RestoreColumns(export_list_, "peinfo.exports.columns", dpi_);
}

void FrmPeinfo::LayOut() {
  if (!tab_strip_) return;
  RECT rc;
  GetClientRect(hwnd_, &rc);
  SendMessageW(status_bar_, WM_SIZE, 0, 0);
  RECT status;
  GetWindowRect(status_bar_, &status);
  const int margin = Scale(5, dpi_);
  RECT tab{margin, margin, rc.right - margin, rc.bottom - (status.bottom - status.top) - margin};
  RECT display = {0, 0, tab.right - tab.left, tab.bottom - tab.top};
  TabCtrl_AdjustRect(tab_strip_, FALSE, &display);
  {
    Placer placer(static_cast<int>(tabs_.size()) + 1);
    placer.Place(tab_strip_, tab);
    for (const Tab& t : tabs_)
      placer.Place(t.frame, tab.left + display.left, tab.top + display.top,
                   display.right - display.left, display.bottom - display.top);
  }
  for (const Tab& t : tabs_) {
    RECT inside;
    GetClientRect(t.frame, &inside);
    (this->*t.lay_out)(inside.right, inside.bottom);
  }
}

void FrmPeinfo::LayOutHeaderTab(int width, int height) {
  const int m = Scale(6, dpi_);
  const int row = RowHeight();
  const int box_h = row - Scale(4, dpi_);
  const int box_w = BoxWidth();
  HFONT font = app_.Font(UiFont::kArial9, dpi_);
  int label_w[2] = {0, TextWidth(font, kDllCharacteristicsLabel)};
  for (size_t i = 0; i < 14; ++i)
    label_w[i / kHeaderRows] =
        std::max(label_w[i / kHeaderRows], TextWidth(font, Widen(pe::kHeaderLabels[i])));
  const int column_x[2] = {m, m + label_w[0] + m + box_w + 3 * m};
  Placer placer(2 * kBoxes + 2);
  auto place_row = [&](size_t i, int column, int r) {
    const int x = column_x[column];
    const int y = m + r * row;
    placer.Place(labels_[i], x, y, label_w[column] + m, box_h);
    const int box_x = x + label_w[column] + m;
    placer.Place(value_boxes_[i], box_x, y, box_w, box_h);
    if (decoded_[i])
      placer.Place(decoded_[i], box_x + box_w + m, y, width - m - (box_x + box_w + m), box_h);
  };
  for (size_t i = 0; i < 14; ++i)
    place_row(i, static_cast<int>(i) / kHeaderRows, static_cast<int>(i) % kHeaderRows);
  place_row(kDllCharacteristicsBox, 1, kHeaderRows);
  const int top = m + (kHeaderRows + 1) * row + m;
  placer.Place(section_list_, m, top, width - 2 * m, height - top - m);
}

void FrmPeinfo::LayOutDirectoryTab(int width, int) {
  (void)width;
  const int m = Scale(6, dpi_);
  const int row = RowHeight();
  const int box_h = row - Scale(4, dpi_);
  const int box_w = BoxWidth();
  HFONT font = app_.Font(UiFont::kArial9, dpi_);
  int label_w[2] = {0, 0};
  for (size_t i = 0; i < 15; ++i) {
    const int column = i < kDirectoryRows ? 0 : 1;
    label_w[column] = std::max(label_w[column], TextWidth(font, Widen(pe::kDirectoryLabels[i])));
  }
  const int column_x[2] = {m, m + label_w[0] + m + 2 * box_w + Scale(4, dpi_) + 3 * m};
  Placer placer(45);
  for (size_t i = 0; i < 15; ++i) {
    const int column = i < kDirectoryRows ? 0 : 1;
    const int y = m + static_cast<int>(column == 0 ? i : i - kDirectoryRows) * row;
    const int x = column_x[column];
    placer.Place(labels_[14 + 2 * i], x, y, label_w[column] + m, box_h);
    const int box_x = x + label_w[column] + m;
    placer.Place(value_boxes_[14 + 2 * i], box_x, y, box_w, box_h);
    placer.Place(value_boxes_[15 + 2 * i], box_x + box_w + Scale(4, dpi_), y, box_w, box_h);
  }
}

void FrmPeinfo::LayOutImportExportTab(int width, int height) {
  const int m = Scale(6, dpi_);
  HFONT font = app_.Font(UiFont::kArial9, dpi_);
  const FontBox box = MeasureFont(font);
  const int caption_h = box.line_height + Scale(4, dpi_);
  const int edit_h = box.line_height + Scale(8, dpi_);
  const int inner = width - 2 * m;
  const int tree_w = std::max(box.Width(22), inner / 4);
  const int upper = std::max(box.Height(3), (height - 2 * caption_h - edit_h - 6 * m) * 5 / 11);
  Placer placer(6);
  int y = m;
  placer.Place(captions_[0], m, y, inner, caption_h);
  y += caption_h + Scale(2, dpi_);
  placer.Place(import_tree_, m, y, tree_w, upper);
  placer.Place(function_list_, m + tree_w + m, y, inner - tree_w - m, upper);
  y += upper + m;
  placer.Place(captions_[1], m, y, inner, caption_h);
  y += caption_h + Scale(2, dpi_);
  placer.Place(export_filter_, m, y, std::min(inner, box.Width(40)), edit_h);
  y += edit_h + Scale(2, dpi_);
  placer.Place(export_list_, m, y, inner, height - y - m);
}

void FrmPeinfo::ShowTab(int index) {
  for (const Tab& t : tabs_) ShowWindow(t.frame, SW_HIDE);
  if (index >= 0 && static_cast<size_t>(index) < tabs_.size())
    ShowWindow(tabs_[static_cast<size_t>(index)].frame, SW_SHOW);
}

void FrmPeinfo::OnLoad() {
  report_ = std::make_unique<pe::PeReport>(app_.session().target, module_base_);
  ReadModuleFile();
  const pe::ImageInfo& info = report_->info();
  int box = 0;
  for (const pe::LabelledValue& v : report_->HeaderRows())
    SetWindowTextW(value_boxes_[static_cast<size_t>(box++)], Widen(v.value).c_str());
  for (const pe::DirectoryRow& d : report_->DirectoryRows()) {
    SetWindowTextW(value_boxes_[static_cast<size_t>(box++)], Widen(d.address).c_str());
    SetWindowTextW(value_boxes_[static_cast<size_t>(box++)], Widen(d.size).c_str());
  }
  const pe::ImageFileHeader& file = info.nt_headers.FileHeader;
  const pe::ImageOptionalHeader32& opt = info.nt_headers.OptionalHeader;
  const std::wstring dll = Widen(base::HexText(opt.DllCharacteristics));  // at most 4 digits
  SetWindowTextW(value_boxes_[kDllCharacteristicsBox],
                 (std::wstring(8 - std::min<size_t>(8, dll.size()), L'0') + dll).c_str());
  const std::pair<int, std::string> decoded[] = {
      {7, pe::SubsystemText(opt.Subsystem)},
      {9, pe::FileCharacteristicsText(file.Characteristics)},
      {10, pe::TimeStampText(file.TimeDateStamp)},
      {11, pe::MachineText(file.Machine)},
      {kDllCharacteristicsBox, pe::DllCharacteristicsText(opt.DllCharacteristics)}};
  for (const auto& [i, text] : decoded) {
    const std::wstring wide = Widen(text);
    SetWindowTextW(decoded_[static_cast<size_t>(i)], wide.c_str());
    AddToolTip(decoded_[static_cast<size_t>(i)], wide.c_str());
  }

  std::vector<pe::SectionRow> rows = report_->SectionRows();
  section_cells_.clear();
  for (size_t i = 0; i < rows.size(); ++i) {
    std::array<std::wstring, 8> cells;
    for (size_t c = 0; c < rows[i].size(); ++c) cells[c] = Widen(rows[i][c]);
    cells[0] = VisibleText(std::move(cells[0]));
    cells[6] = i < info.sections.size()
                   ? Widen(pe::SectionFlagsText(info.sections[i].Characteristics))
                   : std::wstring();
    section_cells_.push_back(std::move(cells));
  }
  section_marked_.assign(section_cells_.size(), false);
  ShowNotes();
  sections_.SetRowCount(section_cells_.size());

  if (report_->ImportModuleCount() == 0) {
    // Nothing to list: the tree says why.
    std::wstring reason = VisibleText(Widen(pe::EmptyImportsReason(info)));
    TVINSERTSTRUCTW ins{};
    ins.hParent = TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM;
    ins.item.pszText = reason.data();
    TreeView_InsertItem(import_tree_, &ins);
  }
  FillImportTree();
  exports_.SetRowCount(report_->ExportCount());
  if (report_->ExportCount() == 0) {
    const std::wstring caption =
        Widen(pe::kExportsCaption) + L"  " + Widen(pe::EmptyExportsReason(info));
    SetWindowTextW(captions_[1], caption.c_str());
  }
  FillSymbolsTab();
}

void FrmPeinfo::LayOutSymbolsTab(int width, int height) {
  const int m = Scale(6, dpi_);
  Placer placer(1);
  placer.Place(symbols_list_, m, m, width - 2 * m, height - 2 * m);
}

void FrmPeinfo::ShowNotes() {
  const std::vector<pe::RuleNote> notes = pe::RuleNotes(report_->info());
  std::vector<std::wstring> image_notes;
  tips_.clear();
  tips_.reserve(notes.size());
  for (const pe::RuleNote& note : notes) {
    std::wstring text = Widen(note.text);
    switch (note.place) {
      case pe::NotePlace::kHeader:
      case pe::NotePlace::kDirectory: {
        const size_t first =
            note.place == pe::NotePlace::kHeader ? note.index : 14 + 2 * note.index;
        const size_t last = note.place == pe::NotePlace::kHeader ? first : first + 1;
        tips_.push_back(text);
        for (size_t b = first; b <= last && b < kBoxes; ++b) {
          marked_[b] = true;
          AddToolTip(value_boxes_[b], tips_.back().c_str());
        }
        break;
      }
      case pe::NotePlace::kSection:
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

void FrmPeinfo::FillImportTree() {
  if (report_->ImportModuleCount() == 0) return;
  TreeView_DeleteAllItems(import_tree_);
  std::wstring root_text = VisibleText(base::PathTail(module_path_));
  TVINSERTSTRUCTW ins{};
  ins.hParent = TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM;
  ins.item.pszText = root_text.data();
  ins.item.lParam = 0;  // "Import"
  HTREEITEM root = TreeView_InsertItem(import_tree_, &ins);
  for (size_t i = 0; i < report_->ImportModuleCount(); ++i) {
    std::wstring name = VisibleText(Widen(report_->ImportModuleName(i)));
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
  function_cells_.clear();
  if (report_ && position >= 0 && static_cast<size_t>(position) < report_->ImportModuleCount()) {
    for (const pe::ImportRow& row : report_->ImportRows(static_cast<size_t>(position))) {
      function_cells_.push_back(
          {VisibleText(Widen(row[0])), Widen(row[1]), Widen(row[2]), Widen(row[3])});
    }
  }
  functions_.SetRowCount(function_cells_.size());
}

bool FrmPeinfo::OpenExport(int index) {
  std::optional<size_t> row = exports_.RowAt(index);
  if (!report_ || !row) return false;
  const std::optional<uint32_t> address = base::ParseHex32(report_->ExportRowAt(*row)[2]);
  if (!address) return false;
  // The executable sections when they hold the export, else the section that does.
  const pe::ImageInfo& info = report_->info();
  const uint32_t rva = *address - module_base_;
  uint32_t from = *address;
  uint32_t to = *address + 0x100;
  auto range = pe::ExecutableRange(info.sections, info.nt_headers.OptionalHeader.SizeOfImage);
  if (range && rva >= range->first && rva < range->second) {
    from = module_base_ + range->first;
    to = module_base_ + range->second;
  } else {
    for (const pe::ImageSectionHeader& s : info.sections) {
      const uint32_t span = s.VirtualSize != 0 ? s.VirtualSize : s.SizeOfRawData;
      if (rva >= s.VirtualAddress && rva - s.VirtualAddress < span) {
        from = module_base_ + s.VirtualAddress;
        to = from + span;
        break;
      }
    }
  }
  FrmDasm* listing = FrmDasm::Create(app_);
  if (!listing) return false;
  const std::wstring from_text = HexText(from);
  const std::wstring to_text = HexText(to);
  listing->SetCaption(listing->Caption() + L"  - " + module_path_);
  listing->SetStatusText(L"From(VA): " + from_text + L" To(VA): " + to_text);
  HCURSOR old_cursor = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
  const bool listed = listing->LetTry(from_text, to_text);
  SetCursor(old_cursor);
  if (!listed) return false;  // the window has shown why and closed itself
  const int line = listing->FindLast(HexText(*address), 0);
  if (line >= 0) {
    listing->list().SetTopIndex(std::max(0, line - 3));
    listing->list().SetListIndex(line);
  }
  listing->Show();
  return true;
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
  app_.WindowClosed();
}

void FrmPeinfo::OnCommand(int id, int code) {
  switch (id) {
    case IDC_EXPORT_FILTER:
      if (code == EN_CHANGE) exports_.SetFilter(WindowText(export_filter_), 1u);  // names
      break;
    case IDOK:  // Enter
      if (GetFocus() == export_list_)
        OpenExport(FrmMain::FirstSelectedRow(export_list_));
      else if (GetFocus() == export_filter_)
        SetFocus(export_list_);
      break;
    case IDCANCEL:  // Esc
      PostMessageW(hwnd_, WM_CLOSE, 0, 0);
      break;
  }
}

LRESULT FrmPeinfo::SectionColours(NMLVCUSTOMDRAW& draw) const {
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
      std::optional<size_t> row = sections_.RowAt(static_cast<int>(draw.nmcd.dwItemSpec));
      if (row && *row < section_marked_.size() && section_marked_[*row]) draw.clrText = kMarkedText;
      return CDRF_DODEFAULT;
    }
  }
  return CDRF_DODEFAULT;
}

LRESULT FrmPeinfo::OnNotify(const NMHDR& nm) {
  LRESULT result = 0;
  if (sections_.OnNotify(nm, result) || functions_.OnNotify(nm, result) ||
      exports_.OnNotify(nm, result))
    return result;
  if (nm.hwndFrom == section_list_ && nm.code == NM_CUSTOMDRAW) {
    return SectionColours(const_cast<NMLVCUSTOMDRAW&>(reinterpret_cast<const NMLVCUSTOMDRAW&>(nm)));
  } else if (nm.hwndFrom == export_list_ && (nm.code == NM_DBLCLK || nm.code == NM_RETURN)) {
    OpenExport(FrmMain::FirstSelectedRow(export_list_));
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
