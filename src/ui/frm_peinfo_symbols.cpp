// The PE information window's fourth tab: what the module's file says beyond the image in
// memory. The file is read when the window loads: its long section names go into the section
// table, and its debug directory and symbol counts fill this tab's list.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>

#include "controls/win32/wide_text.h"
#include "process/host_path.h"
#include "process/target_session.h"
#include "ui/app.h"
#include "ui/frm_peinfo.h"
#include "ui/layout.h"
#include "ui/ui_ids.h"

namespace tarnwick::ui {

using controls::win32::Widen;

void FrmPeinfo::CreateSymbolsTab(HWND frame) {
  // The columns get their widths once the list has its place and rows (SizeSymbolColumns).
  constexpr ListColumn kColumns[] = {{L"Item", 0}, {L"Value", 0}};
  symbols_list_ = CreateReportList(frame, IDC_SYMBOL_LIST, 0, 0, 0, 0, kColumns, nullptr);
}

void FrmPeinfo::SizeSymbolColumns() {
  // The Item column as wide as its widest text, the Value column the rest of the list.
  HFONT font = app_.Font(UiFont::kArial9, dpi_);
  const FontBox box = MeasureFont(font);
  int item = TextWidth(font, L"Item");
  wchar_t text[256];
  for (int r = 0; r < ListView_GetItemCount(symbols_list_); ++r) {
    text[0] = L'\0';
    ListView_GetItemText(symbols_list_, r, 0, text, 256);
    item = std::max(item, TextWidth(font, text));
  }
  item += box.Width(3);
  RECT client;
  GetClientRect(symbols_list_, &client);
  ListView_SetColumnWidth(symbols_list_, 0, item);
  ListView_SetColumnWidth(symbols_list_, 1, std::max<int>(client.right - item, box.Width(24)));
}

void FrmPeinfo::ReadModuleFile() {
  // The registry's path keeps the file name's case, which the row text may not.
  std::string path;
  for (const process::ModuleRecord& r : app_.session().modules.records()) {
    if (r.base == module_base_) path = process::StripNtPrefix(r.path);
  }
  if (path.empty()) return;
  file_report_ = symbols::ReadModuleFileReport(process::HostPath(path),
                                               symbols::SymbolOptionsFromEnvironment());
  report_->UseFileSectionNames(file_report_.section_names);
}

void FrmPeinfo::FillSymbolsTab() {
  ListView_DeleteAllItems(symbols_list_);
  for (const auto& rows : {symbols::DebugRows(file_report_), symbols::SymbolRows(file_report_)}) {
    for (const symbols::FileReportRow& row : rows) {
      const std::wstring cells[2] = {Widen(row.label), Widen(row.value)};
      AddListRow(symbols_list_, cells, 2);
    }
  }
  SizeSymbolColumns();
}

void FrmPeinfo::LayOutSymbolsTab(int width, int height) {
  const int m = Scale(6, dpi_);
  {
    Placer placer(1);
    placer.Place(symbols_list_, m, m, width - 2 * m, height - 2 * m);
  }
  SizeSymbolColumns();
}

}  // namespace tarnwick::ui
