// The PE information window's third tab: the import tree, the functions of the clicked import
// module, and the exports with their filter; an export opens in a listing window.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <string>

#include "base/hex_text.h"
#include "base/path_text.h"
#include "controls/win32/wide_text.h"
#include "ui/app.h"
#include "ui/frm_dasm.h"
#include "ui/frm_main.h"
#include "ui/frm_peinfo.h"
#include "ui/frm_peinfo_tabs.h"
#include "ui/layout.h"
#include "ui/ui_ids.h"
#include "ui/ui_text.h"

namespace tarnwick::ui {
namespace {

using controls::win32::Widen;
using peinfo::CreateTableList;
using peinfo::Titles;

// This must match the four cells ShowImportFunctions stores for each function row.
constexpr int kFunctionColumnCount = 4;
// The callback indexes ExportRow by column, and OpenExport reads the address from column 2.
constexpr int kExportColumnCount = 3;

}  // namespace

void FrmPeinfo::CreateImportExportTab(HWND frame) {
  captions_[0] = CreateChild(L"STATIC", Widen(pe::kImportsCaption).c_str(),
                             SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, 0, 0, 0, 0, 0, frame,
                             IDC_IMPORTS_CAPTION, nullptr);
  import_tree_ =
      CreateChild(WC_TREEVIEWW, nullptr,
                  WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                  WS_EX_CLIENTEDGE, 0, 0, 0, 0, frame, IDC_IMPORT_TREE, nullptr);
  function_list_ = CreateTableList(frame, IDC_FUNCTION_LIST, Titles(pe::kImportColumns));
  // The cells come from function_cells_, which ShowImportFunctions refills for each module
  // clicked.
  functions_.Attach(function_list_, kFunctionColumnCount, [this](size_t row, int column) {
    return row < function_cells_.size() ? function_cells_[row][static_cast<size_t>(column)]
                                        : std::wstring();
  });
  captions_[1] = CreateChild(L"STATIC", Widen(pe::kExportsCaption).c_str(),
                             SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX | SS_ENDELLIPSIS, 0, 0, 0, 0,
                             0, frame, IDC_EXPORTS_CAPTION, nullptr);
  export_filter_ = CreateChild(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 0, 0, 0,
                               0, frame, IDC_EXPORT_FILTER, nullptr);
  // With TRUE, the cue text stays visible while the empty box has focus.
  SendMessageW(export_filter_, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"Filter"));
  // The export list asks for its texts (an image can export up to a million functions).
  export_list_ = CreateTableList(frame, IDC_EXPORT_LIST, Titles(pe::kExportColumns));
  exports_.Attach(export_list_, kExportColumnCount, [this](size_t row, int column) {
    // Nothing is cached: each request converts one export row, and a missing report or a row
    // beyond the count gives empty text.
    if (!report_ || row >= report_->ExportCount()) return std::wstring();
    const pe::ExportRow r = report_->ExportRowAt(row);
    std::wstring text = Widen(r[static_cast<size_t>(column)]);
    return column == 0 ? VisibleText(std::move(text)) : text;
  });
}

void FrmPeinfo::LayOutImportExportTab(int width, int height) {
  const int m = Scale(6, dpi_);
  HFONT font = app_.Font(UiFont::kArial9, dpi_);
  const FontBox box = MeasureFont(font);
  const int caption_h = box.line_height + Scale(4, dpi_);
  const int edit_h = box.line_height + Scale(8, dpi_);
  const int inner = width - 2 * m;
  // The tree takes a quarter of the inner width, but never less than 22 average characters.
  const int tree_w = std::max(box.Width(22), inner / 4);
  // The upper pair gets 5/11 of the height left after two captions, the filter and six margins, at
  // least three lines: 600 − 40 − 24 − 36 = 500 gives 227.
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
  // The filter box is at most 40 average characters wide.
  placer.Place(export_filter_, m, y, std::min(inner, box.Width(40)), edit_h);
  y += edit_h + Scale(2, dpi_);
  // The export list takes all the height that remains.
  placer.Place(export_list_, m, y, inner, height - y - m);
}

void FrmPeinfo::FillImportExportTab() {
  const pe::ImageInfo& info = report_->info();
  // With no modules, one root item gives the reason; FillImportTree then returns at once, so the
  // item stays in the tree.
  if (report_->ImportModuleCount() == 0) {
    // Nothing to list: the tree says why.
    std::wstring reason = VisibleText(Widen(pe::EmptyImportsReason(info)));
    TVINSERTSTRUCTW ins{};
    ins.hParent = TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM;
    // The tree copies the text on insertion, so the local string may end with this block. The
    // item's lParam is 0, so a click on it clears the function list.
    ins.item.pszText = reason.data();
    TreeView_InsertItem(import_tree_, &ins);
  }
  FillImportTree();
  // Setting the row count is enough; the list asks the callback for each visible cell.
  exports_.SetRowCount(report_->ExportCount());
  if (report_->ExportCount() == 0) {
    const std::wstring caption =
        Widen(pe::kExportsCaption) + L"  " + Widen(pe::EmptyExportsReason(info));
    SetWindowTextW(captions_[1], caption.c_str());
  }
}

void FrmPeinfo::FillImportTree() {
  if (report_->ImportModuleCount() == 0) return;
  // The tree is cleared first, so filling it again does not add the modules twice.
  TreeView_DeleteAllItems(import_tree_);
  std::wstring root_text = VisibleText(base::PathTail(module_path_));
  TVINSERTSTRUCTW ins{};
  ins.hParent = TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM;
  ins.item.pszText = root_text.data();
  // lParam encodes the node: 0 for this root, i + 1 for module i. The notify handler subtracts 1,
  // so the root gives −1 and an empty function list.
  ins.item.lParam = 0;  // "Import"
  HTREEITEM root = TreeView_InsertItem(import_tree_, &ins);
  for (size_t i = 0; i < report_->ImportModuleCount(); ++i) {
    std::wstring name = VisibleText(Widen(report_->ImportModuleName(i)));
    ins.hParent = root;
    ins.item.pszText = name.data();
    ins.item.lParam = static_cast<LPARAM>(i + 1);  // "Import_" + i
    TreeView_InsertItem(import_tree_, &ins);
  }
  // Drawing of the tree is held back while the root expands and is released at once after.
  LockWindowUpdate(import_tree_);
  TreeView_Expand(import_tree_, root, TVE_EXPAND);
  LockWindowUpdate(nullptr);
}

void FrmPeinfo::ShowImportFunctions(int position) {
  // Clearing first means that an out-of-range position, such as −1 from the root, leaves the list
  // empty.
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
  // OpenExport returns false without opening anything when the list position maps to no row or
  // there is no report.
  std::optional<size_t> row = exports_.RowAt(index);
  if (!report_ || !row) return false;
  // Column 2 holds the export's address as hex; a text that does not parse ends with false.
  const std::optional<uint32_t> address = base::ParseHex32(report_->ExportRowAt(*row)[2]);
  if (!address) return false;
  // The executable sections when they hold the export, else the section that does.
  const pe::ImageInfo& info = report_->info();
  // The address is a VA; the RVA is its offset from the module base: 0x10001234 at base 0x10000000
  // gives 0x1234.
  const uint32_t rva = *address - module_base_;
  uint32_t from = *address;
  // Without a section that holds the export, the listing covers 0x100 bytes from its address.
  uint32_t to = *address + 0x100;
  auto range = pe::ExecutableRange(info.sections, info.nt_headers.OptionalHeader.SizeOfImage);
  // The executable range is half-open, from first inclusive to second exclusive.
  if (range && rva >= range->first && rva < range->second) {
    from = module_base_ + range->first;
    to = module_base_ + range->second;
  } else {
    for (const pe::ImageSectionHeader& s : info.sections) {
      // A section with a VirtualSize of 0 is measured by its raw size instead.
      const uint32_t span = s.VirtualSize != 0 ? s.VirtualSize : s.SizeOfRawData;
      // Comparing the offset rva − VirtualAddress avoids adding VirtualAddress + span, which could
      // overflow 32 bits.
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
  // A wait cursor is shown while the listing is built and the old cursor is restored afterwards,
  // whether or not the listing succeeds.
  HCURSOR old_cursor = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
  const bool listed = listing->LetTry(from_text, to_text);
  SetCursor(old_cursor);
  if (!listed) return false;  // the window has shown why and closed itself
  const int line = listing->FindLast(HexText(*address), 0);
  if (line >= 0) {
    // The found line sits three lines below the top, clamped at 0, so some code before it stays
    // visible.
    listing->list().SetTopIndex(std::max(0, line - 3));
    listing->list().SetListIndex(line);
  }
  listing->Show();
  return true;
}

void FrmPeinfo::OnImportExportNotify(const NMHDR& nm) {
  if (nm.hwndFrom == export_list_ && (nm.code == NM_DBLCLK || nm.code == NM_RETURN)) {
    // The first selected position is passed on as it is; OpenExport maps it to a row.
    OpenExport(FrmMain::FirstSelectedRow(export_list_));
  } else if (nm.hwndFrom == import_tree_ && nm.code == TVN_SELCHANGEDW) {
    const auto& tv = reinterpret_cast<const NMTREEVIEWW&>(nm);
    if (tv.itemNew.hItem) {
      TVITEMW item{};
      item.mask = TVIF_PARAM;
      item.hItem = tv.itemNew.hItem;
      TreeView_GetItem(import_tree_, &item);
      // Subtracting 1 undoes the lParam encoding set in FillImportTree.
      ShowImportFunctions(static_cast<int>(item.lParam) - 1);
    }
  } else if (nm.hwndFrom == import_tree_ && nm.code == NM_CLICK) {
    // A click on the node that is already selected shows its functions again.
    TVHITTESTINFO hit{};
    DWORD pos = GetMessagePos();
    // GetMessagePos gives screen coordinates; casting to short keeps negative coordinates on
    // monitors left of or above the primary one.
    hit.pt = {static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
    ScreenToClient(import_tree_, &hit.pt);
    HTREEITEM item = TreeView_HitTest(import_tree_, &hit);
    // TVHT_ONITEM covers only the icon, label and state icon, so a click on the button or the
    // indent does nothing. A click on another item is handled by TVN_SELCHANGEDW instead.
    if (item && (hit.flags & TVHT_ONITEM) && item == TreeView_GetSelection(import_tree_)) {
      TVITEMW tvi{};
      tvi.mask = TVIF_PARAM;
      tvi.hItem = item;
      TreeView_GetItem(import_tree_, &tvi);
      ShowImportFunctions(static_cast<int>(tvi.lParam) - 1);
    }
  }
}

}  // namespace tarnwick::ui
