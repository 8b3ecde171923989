// The PE information window's fourth tab: what the module's file says beyond the image in
// memory. The file is read when the window loads: its long section names go into the section
// table, and its debug directory and symbol counts fill this tab's list.
#include <windows.h>
#include <commctrl.h>

#include <array>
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
  RECT rc;
  GetClientRect(frame, &rc);
  static const std::wstring kItem = L"Item";
  static const std::wstring kValue = L"Value";
  const std::array<ListColumn, 2> columns = {ListColumn{kItem.c_str(), 120},
                                             ListColumn{kValue.c_str(), rc.right - 16 - 124}};
  symbols_list_ = CreateReportList(frame, IDC_SYMBOL_LIST, 8, 6, rc.right - 16, rc.bottom - 12,
                                   columns, app_.Font(UiFont::kArial9));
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
}

void FrmPeinfo::LayOutSymbolsTab(int width, int height) {
  const int m = Scale(6, dpi_);
  Placer placer(1);
  placer.Place(symbols_list_, m, m, width - 2 * m, height - 2 * m);
}

}  // namespace tarnwick::ui
