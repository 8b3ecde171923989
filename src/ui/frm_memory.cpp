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
#include "process/memory_map.h"
#include "ui/frm_dasm.h"
#include "ui/message_box.h"

namespace tarnwick::ui {
namespace {

using controls::win32::Widen;

// A region is listed over its first bytes, at most this many.
constexpr uint32_t kListedBytes = 0x10000;

std::wstring Hex8(uint32_t v) {
  return Widen(base::Hex8Text(v));
}

std::wstring SizeText(uint64_t size) {
  return size >> 32 ? L"100000000" : Hex8(static_cast<uint32_t>(size));
}

// Opens a listing window over [from, to), its line at `at` selected; false after the listing
// window has said why it could not.
bool OpenListing(App& app, uint32_t from, uint32_t to, uint32_t at) {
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
    for (int i = 0; i < list.ListCount(); ++i) {
      const std::optional<uint32_t> ins = listing::InstructionLineAddress(list, i);
      if (!ins) continue;
      if (*ins > at) break;
      line = i;
    }
    if (line >= 0) {
      list.SetListIndex(line);
      list.SetTopIndex(std::max(0, line - 8));
    }
    listing->Show();
  }
  SetCursor(old_cursor);
  return listed;
}

// The range a listing of the committed region that holds `at` shows: from `at` (or the
// region's start) up to kListedBytes, within the region.
bool ListRegionAt(App& app, HWND owner, const process::MemoryMap& map, uint32_t from, uint32_t at) {
  const process::MapRegion* r = process::RegionAt(map, at);
  if (r == nullptr || !r->committed() || !process::IsReadable(r->protect)) {
    ShowMessageBox(owner,
                   L"The memory at " + Hex8(at) + L" cannot be read: it is " +
                       (r == nullptr ? std::wstring(L"outside the map")
                                     : Widen(process::StateText(r->state)) + L" " +
                                           Widen(process::ProtectionText(r->protect))),
                   L"Error", MB_ICONEXCLAMATION);
    return false;
  }
  const uint64_t end = std::min<uint64_t>({r->end(), uint64_t{from} + kListedBytes, 0xFFFFFFFF});
  return OpenListing(app, from, static_cast<uint32_t>(end), at);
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
  std::wstring status = map->available ? std::to_wstring(map->regions.size()) + L" Regions"
                                       : std::wstring(L"The target gives no memory map");
  if (map->cut_short) status += L" (the first ones)";
  FrmResults* w =
      FrmResults::Create(app, nullptr, kMemoryCaption, kColumns, std::move(rows), status);
  if (w) {
    w->SetActivation([&app, w, map](size_t row) {
      if (row >= map->regions.size()) return false;
      const process::MapRegion& r = map->regions[row];
      return ListRegionAt(app, w->hwnd(), *map, r.base, r.base);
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
    if (start != 0 && start < process::kMapEnd) {
      const listing::AddressPlace place = listing::PlaceOf(s.modules, static_cast<uint32_t>(start));
      if (!place.module.empty()) {
        where = Widen(base::ShownText(place.module)) + L"+" + Widen(base::HexText(place.offset));
      }
      row.go_to = static_cast<uint32_t>(start);
    }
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
      if (row >= w->rows().size() || !w->rows()[row].go_to) return false;
      const uint32_t start = *w->rows()[row].go_to;
      return ListRegionAt(app, w->hwnd(), *map, start, start);
    });
  }
  return w;
}

}  // namespace tarnwick::ui
