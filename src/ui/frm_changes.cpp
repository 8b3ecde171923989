/*
 * Lists the places where the modules in memory differ from their files: for one selected module,
 * or for the whole process plus its address space outside the modules. Fill gathers changes_ and
 * builds cells_, their text row by row in the same order. The owner-data list reads its cells from
 * cells_ through table_. A double click or Enter opens a listing window over the change's code
 * section or a short range, with the instruction that holds the address selected.
 */
#include "ui/frm_changes.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>

#include "analysis/space_changes.h"
#include "base/hex_text.h"
#include "base/shown_text.h"
#include "controls/win32/wide_text.h"
#include "listing/navigation.h"
#include "process/memory_map.h"
#include "ui/app.h"
#include "ui/frm_dasm.h"
#include "ui/layout.h"
#include "ui/ui_ids.h"
#include "ui/ui_text.h"

namespace tarnwick::ui {
namespace {

using controls::win32::Widen;

// A change outside the module's code is listed from its address over this many bytes.
constexpr uint32_t kShortRange = 0x40;
// Each row of cells_ holds this many cells, one per entry of kColumns.
constexpr int kColumnCount = 6;

// The columns and their widths in average characters of the window's font.
constexpr ListColumn kColumns[] = {{L"Address", 0, LVCFMT_LEFT},     {L"Module", 0, LVCFMT_LEFT},
                                   {L"Kind", 0, LVCFMT_LEFT},        {L"Name", 0, LVCFMT_LEFT},
                                   {L"In The File", 0, LVCFMT_LEFT}, {L"Now", 0, LVCFMT_LEFT}};
static_assert(std::size(kColumns) == kColumnCount);
// The widths match kColumns in order; e.g. Address gets 11 average characters and Now gets 42.
constexpr int kColumnChars[kColumnCount] = {11, 18, 12, 24, 34, 42};
// The list shows this many rows at first, and at least a few.
constexpr int kFirstRows = 14;
// kLeastRows sets the least client height that MinimumClientSize keeps.
constexpr int kLeastRows = 4;

// The width of column `c` in `font`: its characters, and its title whole.
int ColumnWidth(HFONT font, int c) {
  const FontBox box = MeasureFont(font);
  // Three spare characters beside the title leave room for the header's padding.
  return std::max(box.Width(kColumnChars[c]), TextWidth(font, kColumns[c].title) + box.Width(3));
}

// The list's client size for its columns and `rows` rows, with the room for its borders,
// header and scroll bar, and the status bar below it.
SIZE ClientFor(HFONT font, int dpi, int rows) {
  const FontBox box = MeasureFont(font);
  // The width adds two client edges, a vertical scroll bar and 4 scaled pixels to the sum of the
  // column widths.
  int width = 2 * MetricForDpi(SM_CXEDGE, dpi) + MetricForDpi(SM_CXVSCROLL, dpi) + Scale(4, dpi);
  for (int c = 0; c < kColumnCount; ++c) width += ColumnWidth(font, c);
  const int row = box.line_height + Scale(3, dpi);
  const int status = box.line_height + Scale(8, dpi);
  // rows + 1 counts the header as one more row, each row being the font's line height plus 3
  // scaled pixels. The height also holds a horizontal scroll bar, the status bar and 8 scaled
  // pixels.
  return {width, (rows + 1) * row + MetricForDpi(SM_CYHSCROLL, dpi) + status + Scale(8, dpi)};
}

// A side of a change: its instructions or target, else its bytes.
std::wstring Side(const std::string& text, const std::vector<uint8_t>& bytes, uint32_t size) {
  // Bytes are shown only when `text` is empty, with `size` passed to the hex text as well.
  return Widen(base::ShownText(text.empty() ? base::HexBytesText(bytes, size) : text));
}

}  // namespace

bool FrmChanges::RegisterWindowClass(HINSTANCE instance) {
  return RegisterFormClass(instance, kChangesClass,
                           &controls::win32::WindowObject<FrmChanges>::Proc);
}

FrmChanges* FrmChanges::Create(App& app, const std::vector<process::ModuleRow>& rows,
                               const process::ModuleRow* selected, uint32_t process_id) {
  if (!RegisterWindowClass(app.instance())) return nullptr;
  // `owner` holds the object until CreateCentredWindow attaches it to the window through its
  // address.
  auto owner = std::unique_ptr<FrmChanges>(new FrmChanges(app, rows));
  auto* self = owner.get();
  std::wstring caption = kChangesCaption;
  if (selected) caption += L" - " + Widen(selected->text);
  const int dpi = SystemDpi();
  SIZE client = ClientFor(app.Font(UiFont::kDialog, dpi), dpi, kFirstRows);
  // Should the work area not be read, the default 1024 x 768 rect limits the window instead.
  RECT work{0, 0, 1024, 768};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // The window is kept to 90% of the work area's width and 80% of its height, e.g. at most 1728
  // pixels on a 1920-wide area.
  client.cx = std::min<LONG>(client.cx, (work.right - work.left) * 9 / 10);
  client.cy = std::min<LONG>(client.cy, (work.bottom - work.top) * 8 / 10);
  HWND hwnd = CreateCentredWindow(app.instance(), kChangesClass, caption.c_str(), client.cx,
                                  client.cy, &owner, /*sizable=*/true);
  // On failure the object is gone: deleted by `owner` or, once attached, by the window.
  if (!hwnd) return nullptr;
  HCURSOR old_cursor = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
  // Filled after the window exists (list_ and status_bar_ are made in OnCreate) and before it is
  // shown, under the wait cursor.
  self->Fill(selected, process_id);
  SetCursor(old_cursor);
  ShowAndPaint(hwnd);
  // The returned pointer is owned by the window, not by the caller.
  return self;
}

FrmChanges* FrmChanges::FromWindow(HWND hwnd) {
  return controls::win32::ObjectOfWindow<FrmChanges>(hwnd, kChangesClass);
}

LRESULT FrmChanges::OnNotify(const NMHDR& nm) {
  LRESULT result = 0;
  // table_ sees each notification first, which answers the owner-data list's requests for cell
  // text.
  if (table_.OnNotify(nm, result)) return result;
  if (nm.hwndFrom == list_ && nm.code == NM_DBLCLK)
    OpenListing(reinterpret_cast<const NMITEMACTIVATE&>(nm).iItem);
  return 0;
}

bool FrmChanges::OnCommand(int id, int /*code*/) {
  return OnListWindowKey(id, list_, [this](int index) { OpenListing(index); });
}

std::optional<LRESULT> FrmChanges::OnOtherMessage(UINT msg, WPARAM wp, LPARAM /*lp*/) {
  if (msg != WM_ACTIVATE) return std::nullopt;
  // Activation moves the focus to the list. Returning 0 keeps DefWindowProcW from putting the
  // focus on the window itself.
  if (LOWORD(wp) != WA_INACTIVE && list_) SetFocus(list_);
  return 0;
}

void FrmChanges::OnCreate() {
  // The list starts at zero size with no font; ApplyFonts below sets its font, column widths and
  // size.
  list_ = CreateReportList(hwnd_, IDC_CHANGES_LIST, 0, 0, 0, 0, kColumns, nullptr, LVS_OWNERDATA);
  // The lambda indexes cells_ without a check, so the row count given to table_ must never exceed
  // cells_.size(); Fill sets it from cells_.
  table_.Attach(list_, kColumnCount, [this](size_t row, int column) {
    return cells_[row][static_cast<size_t>(column)];
  });
  status_bar_ =
      CreateChild(STATUSCLASSNAMEW, nullptr, WS_CLIPSIBLINGS | CCS_BOTTOM | SBARS_SIZEGRIP, 0, 0, 0,
                  0, 0, hwnd_, IDC_CHANGES_STATUSBAR, nullptr);
  ApplyFonts();
}

// Run at creation and again on each resolution change, so fonts, bar height and column widths all
// follow dpi_.
void FrmChanges::ApplyFonts() {
  HFONT font = app_.Font(UiFont::kDialog, dpi_);
  SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  SendMessageW(status_bar_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  SendMessageW(status_bar_, SB_SETMINHEIGHT, MeasureFont(font).line_height + Scale(4, dpi_), 0);
  for (int c = 0; c < kColumnCount; ++c) ListView_SetColumnWidth(list_, c, ColumnWidth(font, c));
  LayOut();
}

bool FrmChanges::OnDpiChanged(int dpi) {
  dpi_ = dpi;
  ApplyFonts();
  return true;
}

SIZE FrmChanges::MinimumClientSize() const {
  const FontBox box = MeasureFont(app_.Font(UiFont::kDialog, dpi_));
  // The width is 40 average characters; the height fits kLeastRows rows.
  return {box.Width(40), ClientFor(app_.Font(UiFont::kDialog, dpi_), dpi_, kLeastRows).cy};
}

void FrmChanges::LayOut() {
  if (!list_ || !status_bar_) return;
  // A WM_SIZE makes the status bar move itself to the bottom, so its height can be read just
  // after.
  SendMessageW(status_bar_, WM_SIZE, 0, 0);
  RECT client;
  GetClientRect(hwnd_, &client);
  RECT bar;
  GetWindowRect(status_bar_, &bar);
  const int margin = Scale(2, dpi_);
  // The list fills the client area above the bar with a 2-pixel scaled margin, clamped at zero for
  // a tiny window.
  MoveWindow(list_, margin, margin, std::max<int>(client.right - 2 * margin, 0),
             std::max<int>(client.bottom - (bar.bottom - bar.top) - 2 * margin, 0), TRUE);
}

void FrmChanges::Fill(const process::ModuleRow* selected, uint32_t process_id) {
  process::TargetSession& session = app_.session();
  const std::vector<process::ModuleRecord>& records = session.modules.records();
  analysis::CompareOptions options;
  analysis::CompareStats stats;
  changes_.clear();
  // With a module selected, only records with its base are compared; a base of 0 matches none, and
  // every record sharing the base is compared.
  if (selected) {
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i].base == selected->base && selected->base != 0) {
        analysis::CompareModule(session.target, records, i, options, changes_, stats);
      }
    }
  } else {
    changes_ = analysis::CompareProcess(session.target, records, options, stats);
    // Address-space changes come only with a process id and are appended after the module changes.
    if (process_id != 0) {
      const process::MemoryMap map = process::ReadMemoryMap(
          session.platform, session.target.handle(), process_id, session.modules, session.target);
      analysis::SpaceOptions space;
      space.code32 = process::Runs32BitCode(session);
      for (analysis::ModuleChange& c :
           analysis::CompareAddressSpace(map, session.target, records, space)) {
        changes_.push_back(std::move(c));
      }
    }
  }
  // cells_ is rebuilt in the order of changes_, so a row index means the same change in both.
  cells_.clear();
  cells_.reserve(changes_.size());
  for (const analysis::ModuleChange& c : changes_) {
    std::wstring now = Side(c.new_text, c.new_bytes, c.size);
    if (!c.destination.empty()) now += L" -> " + Widen(base::ShownText(c.destination));
    // A file-differs change shows only its old text as the file side, never bytes.
    std::wstring old = c.kind == analysis::ChangeKind::kFileDiffers
                           ? Widen(base::ShownText(c.old_text))
                           : Side(c.old_text, c.old_bytes, c.size);
    cells_.push_back({Widen(base::Hex8Text(c.address)),
                      c.module.empty()
                          ? std::wstring()
                          : Widen(base::ShownText(c.module)) + L"+" + HexText(c.offset),
                      Widen(analysis::ChangeKindText(c.kind)), Widen(base::ShownText(c.name)),
                      std::move(old), std::move(now)});
  }
  table_.SetRowCount(cells_.size());
  // E.g. three changes in one module read "3 Changes (1 Module Compared)".
  std::wstring status = changes_.empty() ? std::wstring(kNothingChanged)
                                         : std::to_wstring(changes_.size()) +
                                               (changes_.size() == 1 ? L" Change" : L" Changes");
  status += L" (" + std::to_wstring(stats.modules) +
            (stats.modules == 1 ? L" Module Compared)" : L" Modules Compared)");
  SendMessageW(status_bar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(status.c_str()));
}

void FrmChanges::OpenListing(int index) {
  // The list's index is mapped through table_ to a row of changes_.
  const std::optional<size_t> row = table_.RowAt(index);
  if (!row || *row >= changes_.size()) return;
  const analysis::ModuleChange& c = changes_[*row];
  const process::ModuleRow* module = nullptr;
  for (const process::ModuleRow& r : rows_) {
    // The unsigned subtraction also rejects addresses below the base, which wrap to a large value.
    // When ranges overlap, the last matching row wins.
    if (r.base != 0 && c.address - r.base < r.size_of_image) module = &r;
  }
  uint32_t from = c.address;
  uint32_t to = c.address + kShortRange;
  // Example: address 0x401230 in a module with code at 0x401000 of size 0x2000 lists
  // 0x401000..0x403000.
  if (module && c.address - module->code_start < module->size_of_code) {
    from = module->code_start;
    to = module->code_start + module->size_of_code;
  } else if (module) {
    // Outside the code, the end is kept within the image: 0x405FF0 in an image ending at 0x406000
    // lists up to 0x406000, not 0x406030.
    to = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{c.address} + kShortRange,
                                                  uint64_t{module->base} + module->size_of_image));
  }
  FrmDasm* listing = FrmDasm::Create(app_);
  if (!listing) return;
  const std::wstring from_text = HexText(from);
  const std::wstring to_text = HexText(to);
  if (module) listing->SetCaption(listing->Caption() + L"  - " + Widen(module->text));
  listing->SetStatusText(L"From(VA): " + from_text + L" To(VA): " + to_text);
  HCURSOR old_cursor = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
  // On failure the listing window has shown its message and closed itself.
  if (listing->LetTry(from_text, to_text)) {
    // The line of the instruction that holds the address: the last one at or before it.
    controls::win32::CoolList& list = listing->list();
    // Lines without an instruction address are skipped, and the scan stops at the first
    // instruction past the address; -1 means none lies at or before it.
    int line = -1;
    for (int i = 0; i < list.ListCount(); ++i) {
      const std::optional<uint32_t> ins = listing::InstructionLineAddress(list, i);
      if (!ins) continue;
      if (*ins > c.address) break;
      line = i;
    }
    if (line >= 0) {
      list.SetListIndex(line);
      // Eight lines above the selected one are kept in view where there are that many.
      list.SetTopIndex(std::max(0, line - 8));
    }
    listing->Show();
  }
  SetCursor(old_cursor);
}

HWND CreateChangesButton(HWND parent, int x, int y, int width, int height, HFONT font) {
  HWND button = CreateChild(L"BUTTON", kChangesButtonText, WS_TABSTOP | BS_PUSHBUTTON, 0, x, y,
                            width, height, parent, IDC_CHANGES_BUTTON, font);
  // Brought to the top of its siblings' z-order so it is drawn above any control it overlaps.
  SetWindowPos(button, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return button;
}

int ModuleContextMenu(HWND owner) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return 0;
  AppendMenuW(menu, MF_STRING, IDM_MODULE_CHANGES, kChangesMenuText);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, IDM_MEMORY_MAP, kMemoryMenuText);
  AppendMenuW(menu, MF_STRING, IDM_THREADS, kThreadsMenuText);
  POINT at;
  GetCursorPos(&at);
  // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND, or 0 when the menu is
  // dismissed. TPM_NONOTIFY sends no notifications while it is open.
  const int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x,
                                    at.y, 0, owner, nullptr);
  // The menu is built anew for each call and destroyed once the choice is known.
  DestroyMenu(menu);
  return chosen;
}

}  // namespace tarnwick::ui
