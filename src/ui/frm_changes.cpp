#include "ui/frm_changes.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>

#include "base/hex_text.h"
#include "base/shown_text.h"
#include "controls/win32/wide_text.h"
#include "listing/navigation.h"
#include "ui/app.h"
#include "ui/frm_dasm.h"
#include "ui/ui_ids.h"
#include "ui/ui_text.h"

namespace tarnwick::ui {
namespace {

using controls::win32::Widen;

// Sizes in pixels (not scaled with the resolution): the client area, the
// status bar's height and the margin around the list.
constexpr int kClientWidth = 920;
constexpr int kClientHeight = 300;
constexpr int kStatusHeight = 20;
constexpr int kListMargin = 2;
// A change outside the module's code is listed from its address over this many bytes.
constexpr uint32_t kShortRange = 0x40;

constexpr ListColumn kColumns[] = {
    {L"Address", 67, LVCFMT_LEFT}, {L"Module", 117, LVCFMT_LEFT},      {L"Kind", 73, LVCFMT_LEFT},
    {L"Name", 153, LVCFMT_LEFT},   {L"In The File", 220, LVCFMT_LEFT}, {L"Now", 280, LVCFMT_LEFT}};

// A side of a change: its instructions or target, else its bytes.
std::wstring Side(const std::string& text, const std::vector<uint8_t>& bytes, uint32_t size) {
  return Widen(base::ShownText(text.empty() ? base::HexBytesText(bytes, size) : text));
}

}  // namespace

bool FrmChanges::RegisterWindowClass(HINSTANCE instance) {
  return RegisterFormClass(instance, kChangesClass,
                           &controls::win32::WindowObject<FrmChanges>::Proc);
}

FrmChanges* FrmChanges::Create(App& app, const std::vector<process::ModuleRow>& rows,
                               const process::ModuleRow* selected) {
  if (!RegisterWindowClass(app.instance())) return nullptr;
  auto owner = std::unique_ptr<FrmChanges>(new FrmChanges(app, rows));
  auto* self = owner.get();
  std::wstring caption = kChangesCaption;
  if (selected) caption += L" - " + Widen(selected->text);
  HWND hwnd = CreateCentredWindow(app.instance(), kChangesClass, caption.c_str(), kClientWidth,
                                  kClientHeight, &owner);
  if (!hwnd) return nullptr;
  HCURSOR old_cursor = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
  self->Fill(selected);
  SetCursor(old_cursor);
  ShowAndPaint(hwnd);
  return self;
}

FrmChanges* FrmChanges::FromWindow(HWND hwnd) {
  return controls::win32::ObjectOfWindow<FrmChanges>(hwnd, kChangesClass);
}

LRESULT FrmChanges::OnNotify(const NMHDR& nm) {
  if (nm.hwndFrom == list_ && nm.code == NM_DBLCLK)
    OpenListing(reinterpret_cast<const NMITEMACTIVATE&>(nm).iItem);
  return 0;
}

void FrmChanges::OnCreate() {
  HFONT font = app_.Font(UiFont::kDialog);
  list_ = CreateReportList(hwnd_, IDC_CHANGES_LIST, kListMargin, kListMargin,
                           kClientWidth - 2 * kListMargin,
                           kClientHeight - kStatusHeight - 2 * kListMargin, kColumns, font);
  status_bar_ = CreateChild(STATUSCLASSNAMEW, nullptr, WS_CLIPSIBLINGS | CCS_BOTTOM, 0, 0, 0, 0, 0,
                            hwnd_, IDC_CHANGES_STATUSBAR, font);
  SendMessageW(status_bar_, SB_SETMINHEIGHT, kStatusHeight, 0);
  SendMessageW(status_bar_, WM_SIZE, 0, 0);
}

void FrmChanges::Fill(const process::ModuleRow* selected) {
  process::TargetSession& session = app_.session();
  const std::vector<process::ModuleRecord>& records = session.modules.records();
  analysis::CompareOptions options;
  analysis::CompareStats stats;
  changes_.clear();
  if (selected) {
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i].base == selected->base && selected->base != 0) {
        analysis::CompareModule(session.target, records, i, options, changes_, stats);
      }
    }
  } else {
    changes_ = analysis::CompareProcess(session.target, records, options, stats);
  }
  SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
  for (const analysis::ModuleChange& c : changes_) {
    std::wstring name = Widen(base::ShownText(c.name));
    std::wstring now = Side(c.new_text, c.new_bytes, c.size);
    if (!c.destination.empty()) now += L" -> " + Widen(base::ShownText(c.destination));
    std::wstring old = c.kind == analysis::ChangeKind::kFileDiffers
                           ? Widen(base::ShownText(c.old_text))
                           : Side(c.old_text, c.old_bytes, c.size);
    std::wstring cells[6] = {Widen(base::Hex8Text(c.address)),
                             Widen(base::ShownText(c.module)) + L"+" + HexText(c.offset),
                             Widen(analysis::ChangeKindText(c.kind)),
                             name,
                             old,
                             now};
    AddListRow(list_, cells, 6);
  }
  SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
  std::wstring status = changes_.empty() ? std::wstring(kNothingChanged)
                                         : std::to_wstring(changes_.size()) + L" Changes";
  status += L" (" + std::to_wstring(stats.modules) + L" Modules Compared)";
  SendMessageW(status_bar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(status.c_str()));
}

void FrmChanges::OpenListing(int row) {
  if (row < 0 || static_cast<size_t>(row) >= changes_.size()) return;
  const analysis::ModuleChange& c = changes_[static_cast<size_t>(row)];
  const process::ModuleRow* module = nullptr;
  for (const process::ModuleRow& r : rows_) {
    if (r.base != 0 && c.address - r.base < r.size_of_image) module = &r;
  }
  uint32_t from = c.address;
  uint32_t to = c.address + kShortRange;
  if (module && c.address - module->code_start < module->size_of_code) {
    from = module->code_start;
    to = module->code_start + module->size_of_code;
  } else if (module) {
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
    int line = -1;
    for (int i = 0; i < list.ListCount(); ++i) {
      const std::optional<uint32_t> ins = listing::InstructionLineAddress(list, i);
      if (!ins) continue;
      if (*ins > c.address) break;
      line = i;
    }
    if (line >= 0) {
      list.SetListIndex(line);
      list.SetTopIndex(std::max(0, line - 8));
    }
    listing->Show();
  }
  SetCursor(old_cursor);
}

HWND CreateChangesButton(HWND parent, int x, int y, int width, int height, HFONT font) {
  HWND button = CreateChild(L"BUTTON", kChangesButtonText, WS_TABSTOP | BS_PUSHBUTTON, 0, x, y,
                            width, height, parent, IDC_CHANGES_BUTTON, font);
  SetWindowPos(button, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return button;
}

bool ChangesContextMenu(HWND owner) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return false;
  AppendMenuW(menu, MF_STRING, IDM_MODULE_CHANGES, kChangesMenuText);
  POINT at;
  GetCursorPos(&at);
  const int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x,
                                    at.y, 0, owner, nullptr);
  DestroyMenu(menu);
  return chosen == IDM_MODULE_CHANGES;
}

}  // namespace tarnwick::ui
