/*
 * Shows the memory map and the threads of a target process as result windows, and opens a region
 * of memory as a hex view or a listing. Each list reads the map once, under a wait cursor, and
 * shares it by shared_ptr with its window's activation callback and any hex view opened from it,
 * so the data lives as long as a window uses it. Activating a region goes to ViewRegion: a
 * readable region that is not executable opens a FrmHex, and anything else goes to ListRegionAt,
 * which reports an unreadable region or else opens a listing through OpenListing, never longer
 * than kListedBytes. FrmHex shows HexView's text in a read-only edit box, and "Open as Code" lists
 * from the line the caret is on.
 */
#include "ui/frm_memory.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/hex_text.h"
#include "base/shown_text.h"
#include "controls/win32/wide_text.h"
#include "listing/address_expression.h"
#include "listing/navigation.h"
#include "process/hex_view.h"
#include "process/memory_map.h"
#include "ui/frm_dasm.h"
#include "ui/layout.h"
#include "ui/message_box.h"
#include "ui/ui_ids.h"

namespace tarnwick::ui {
namespace {

using controls::win32::Widen;

// A region is listed over its first bytes, at most this many.
constexpr uint32_t kListedBytes = 0x10000;

std::wstring Hex8(uint32_t v) {
  return Widen(base::Hex8Text(v));
}

std::wstring SizeText(uint64_t size) {
  // Any size with bits above the low 32 shows as "100000000"; the rest fits the eight-digit form.
  return size >> 32 ? L"100000000" : Hex8(static_cast<uint32_t>(size));
}

// Opens a listing window over [from, to), its line at `at` selected; false after the listing
// window has said why it could not.
bool OpenListing(App& app, uint32_t from, uint32_t to, uint32_t at) {
  // The listing is built from the range's text, just as the main window's "Go!" passes its fields.
  FrmDasm* listing = FrmDasm::Create(app);
  if (!listing) return false;
  const std::wstring from_text = Widen(base::HexText(from));
  const std::wstring to_text = Widen(base::HexText(to));
  listing->SetStatusText(L"From(VA): " + from_text + L" To(VA): " + to_text);
  HCURSOR old_cursor = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
  // On failure the listing window has shown its message and closed itself.
  const bool listed = listing->LetTry(from_text, to_text);
  if (listed) {
    controls::win32::CoolList& list = listing->list();
    int line = -1;
    // Selects the last instruction line at or before `at`: with lines at 1000, 1003 and 1008 and
    // `at` 1005, the 1003 line. Lines without an address are skipped, and the scan stops at the
    // first one past `at`.
    for (int i = 0; i < list.ListCount(); ++i) {
      const std::optional<uint32_t> ins = listing::InstructionLineAddress(list, i);
      if (!ins) continue;
      if (*ins > at) break;
      line = i;
    }
    if (line >= 0) {
      list.SetListIndex(line);
      // Scrolled so that up to eight lines before the selected one stay in view.
      list.SetTopIndex(std::max(0, line - 8));
    }
    listing->Show();
  }
  // The wait cursor ends whether or not the listing opened.
  SetCursor(old_cursor);
  return listed;
}

// The range a listing of the committed region that holds `at` shows: from `at` (or the
// region's start) up to kListedBytes, within the region.
bool ListRegionAt(App& app, HWND owner, const process::MemoryMap& map, uint32_t from, uint32_t at) {
  const process::MapRegion* r = process::RegionAt(map, at);
  // The message names why: outside the map, or the region's state and protection.
  if (r == nullptr || !r->committed() || !process::IsReadable(r->protect)) {
    ShowMessageBox(owner,
                   L"The memory at " + Hex8(at) + L" cannot be read: it is " +
                       (r == nullptr ? std::wstring(L"outside the map")
                                     : Widen(process::StateText(r->state)) + L" " +
                                           Widen(process::ProtectionText(r->protect))),
                   L"Error", MB_ICONEXCLAMATION);
    return false;
  }
  // Worked in 64 bits so that from + kListedBytes cannot wrap. A region 0x400000 to 0x500000
  // listed from 0x401000 ends at 0x411000.
  const uint64_t end = std::min<uint64_t>({r->end(), uint64_t{from} + kListedBytes, 0xFFFFFFFF});
  return OpenListing(app, from, static_cast<uint32_t>(end), at);
}

// Opens the hex view of the region that holds `at` (its first kListedBytes), or a listing of
// it when it is executable.
bool ViewRegion(App& app, HWND owner, const std::shared_ptr<const process::MemoryMap>& map,
                uint32_t at) {
  const process::MapRegion* r = process::RegionAt(*map, at);
  // Regions that cannot be read go on to ListRegionAt as well, which shows why.
  if (r == nullptr || !r->committed() || !process::IsReadable(r->protect) ||
      process::IsExecutable(r->protect)) {
    return ListRegionAt(app, owner, *map, at, at);
  }
  const uint64_t end = std::min<uint64_t>({r->end(), uint64_t{at} + kListedBytes, 0xFFFFFFFF});
  return FrmHex::Create(app, map, at, static_cast<uint32_t>(end)) != nullptr;
}

process::MemoryMap ReadMap(App& app, uint32_t process_id) {
  process::TargetSession& s = app.session();
  return process::ReadMemoryMap(s.platform, s.target.handle(), process_id, s.modules, s.target);
}

}  // namespace

FrmResults* ShowMemoryMap(App& app, uint32_t process_id) {
  HCURSOR old_cursor = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
  auto map = std::make_shared<process::MemoryMap>(ReadMap(app, process_id));
  SetCursor(old_cursor);
  static constexpr ListColumn kColumns[] = {
      {L"Address", 80},    {L"Size", 80},      {L"State", 64},  {L"Type", 64},
      {L"Protection", 80}, {L"Allocated", 80}, {L"Owner", 200}, {L"What", 240}};
  std::vector<ResultRow> rows;
  rows.reserve(map->regions.size());
  for (const process::MapRegion& r : map->regions) {
    ResultRow row;
    row.go_to = r.base;
    // The owner column names the region's module, or its mapped file when there is no module.
    const std::string& owner = r.module.empty() ? r.mapped : r.module;
    row.cells = {Hex8(r.base),
                 SizeText(r.size),
                 Widen(process::StateText(r.state)),
                 Widen(process::TypeText(r.type)),
                 Widen(process::ProtectionText(r.protect)),
                 Widen(process::ProtectionText(r.allocation_protect)),
                 Widen(base::ShownText(owner)),
                 Widen(base::ShownText(r.what))};
    rows.push_back(std::move(row));
  }
  // Without a map the status says so; a map that was cut short marks its count as only the first
  // regions.
  std::wstring status = map->available ? std::to_wstring(map->regions.size()) + L" Regions"
                                       : std::wstring(L"The target gives no memory map");
  if (map->cut_short) status += L" (the first ones)";
  FrmResults* w =
      FrmResults::Create(app, nullptr, kMemoryCaption, kColumns, std::move(rows), status);
  if (w) {
    // Rows were built one per region in order, so a row index is a region index; `map` is captured
    // to keep the regions alive for the callback.
    w->SetActivation([&app, w, map](size_t row) {
      if (row >= map->regions.size()) return false;
      return ViewRegion(app, w->hwnd(), map, map->regions[row].base);
    });
  }
  return w;
}

FrmResults* ShowThreads(App& app, uint32_t process_id) {
  HCURSOR old_cursor = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
  auto map = std::make_shared<process::MemoryMap>(ReadMap(app, process_id));
  SetCursor(old_cursor);
  static constexpr ListColumn kColumns[] = {
      {L"Thread", 72}, {L"Start", 120}, {L"Where", 320}, {L"Stack", 160}};
  const process::TargetSession& s = app.session();
  std::vector<ResultRow> rows;
  for (const process::ThreadRecord& t : map->threads) {
    ResultRow row;
    const uint64_t start = t.query.start_address;
    std::wstring where;
    // Only a start inside the map's range gets a module place and a row to go to.
    if (start != 0 && start < process::kMapEnd) {
      const listing::AddressPlace place = listing::PlaceOf(s.modules, static_cast<uint32_t>(start));
      if (!place.module.empty()) {
        where = Widen(base::ShownText(place.module)) + L"+" + Widen(base::HexText(place.offset));
      }
      row.go_to = static_cast<uint32_t>(start);
    }
    // A start with no module place is told apart by whether its region is known to be an image.
    if (where.empty() && start != 0) {
      where = t.start_region_known && t.start_region.Type == process::kMemImage
                  ? L"an image outside the module list"
                  : L"outside any module";
    }
    std::wstring stack;
    if (t.query.stack_base != 0) {
      stack = Widen(base::HexText(static_cast<uint32_t>(t.query.stack_limit))) + L"-" +
              Widen(base::HexText(static_cast<uint32_t>(t.query.stack_base)));
    }
    std::wstring start_text = L"?";
    if (start != 0) {
      // A start above 32 bits shows its high part before the eight low digits.
      start_text = start >> 32 ? Widen(base::HexText(static_cast<uint32_t>(start >> 32))) +
                                     Hex8(static_cast<uint32_t>(start))
                               : Hex8(static_cast<uint32_t>(start));
    }
    row.cells = {std::to_wstring(t.id), start_text, where, stack};
    rows.push_back(std::move(row));
  }
  const std::wstring status =
      std::to_wstring(rows.size()) + (rows.size() == 1 ? L" Thread" : L" Threads");
  FrmResults* w =
      FrmResults::Create(app, nullptr, kThreadsCaption, kColumns, std::move(rows), status);
  if (w) {
    w->SetActivation([&app, w, map](size_t row) {
      // A row with no address to go to cannot be activated.
      if (row >= w->rows().size() || !w->rows()[row].go_to) return false;
      const uint32_t start = *w->rows()[row].go_to;
      return ListRegionAt(app, w->hwnd(), *map, start, start);
    });
  }
  return w;
}

bool FrmHex::OpenAsCode() {
  const LRESULT line = SendMessageW(text_, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0);
  const uint64_t at = uint64_t{from_ / process::kHexLineBytes * process::kHexLineBytes} +
                      uint64_t{process::kHexLineBytes} * static_cast<uint64_t>(line);
  const uint32_t address = static_cast<uint32_t>(std::clamp<uint64_t>(at, from_, to_ - 1));
  return ListRegionAt(app_, hwnd_, *map_, address, address);
}

FrmHex* FrmHex::Create(App& app, std::shared_ptr<const process::MemoryMap> map, uint32_t from,
                       uint32_t to) {
  // The class is registered on every call; a failure opens no window.
  if (!RegisterFormClass(app.instance(), kHexClass, &controls::win32::WindowObject<FrmHex>::Proc)) {
    return nullptr;
  }
  auto owner = std::unique_ptr<FrmHex>(new FrmHex(app, std::move(map), from, to));
  auto* self = owner.get();
  const std::wstring caption = L"Hex View - " + Hex8(from) + L" to " + Hex8(to);
  HWND hwnd = CreateCentredWindow(app.instance(), kHexClass, caption.c_str(), 640, 480, &owner,
                                  /*sizable=*/true);
  if (!hwnd) return nullptr;
  ShowAndPaint(hwnd);
  return self;
}

FrmHex* FrmHex::FromWindow(HWND hwnd) {
  return controls::win32::ObjectOfWindow<FrmHex>(hwnd, kHexClass);
}

void FrmHex::OnCreate() {
  // A negative height asks for that character height in pixels, here 13 scaled to the window's
  // DPI.
  font_ = CreateFontW(-Scale(13, dpi_), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                      FIXED_PITCH | FF_MODERN, L"Courier New");
  text_ = CreateChild(L"EDIT", nullptr,
                      WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
                          ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                      WS_EX_CLIENTEDGE, 0, 0, 0, 0, hwnd_, IDC_HEX_TEXT, font_);
  code_ = CreateChild(L"BUTTON", L"Open as &Code", WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, 0, hwnd_,
                      IDC_HEX_CODE, app_.Font(UiFont::kDialog));
  std::string text;
  // The callback returns true for every call.
  process::HexView(app_.session().target, *map_, from_, to_, text,
                   [](std::string&) { return true; });
  std::wstring shown;
  shown.reserve(text.size() + text.size() / 40);
  // Each newline becomes CR LF, which the edit control needs to break lines; each byte becomes the
  // wide character of the same value.
  for (char c : text) {
    if (c == '\n') shown += L'\r';
    shown += static_cast<wchar_t>(static_cast<unsigned char>(c));
  }
  SetWindowTextW(text_, shown.c_str());
  LayOut();
}

void FrmHex::OnDestroy() {
  // Cleared so that a LayOut after this point does nothing.
  text_ = nullptr;
  code_ = nullptr;
  if (font_) DeleteObject(font_);
  font_ = nullptr;
}

void FrmHex::LayOut() {
  if (!text_ || !code_) return;
  RECT client;
  GetClientRect(hwnd_, &client);
  const FontBox box = MeasureFont(app_.Font(UiFont::kDialog));
  const int margin = Scale(3, dpi_);
  const int strip = box.line_height + Scale(10, dpi_);
  const int button = TextWidth(app_.Font(UiFont::kDialog), L"Open as Code") + box.Width(4);
  MoveWindow(code_, margin, margin, button, strip, TRUE);
  const int top = strip + 2 * margin;
  // The text fills everything below the button strip, never with a negative height.
  MoveWindow(text_, 0, top, client.right, std::max<int>(client.bottom - top, 0), TRUE);
}

bool FrmHex::OnCommand(int id, int code) {
  if (id == IDC_HEX_CODE && code == BN_CLICKED) {
    OpenAsCode();
    return true;
  }
  // Esc closes the hex view.
  if (id == IDCANCEL) {
    DestroyWindow(hwnd_);
    return true;
  }
  return false;
}

}  // namespace tarnwick::ui
