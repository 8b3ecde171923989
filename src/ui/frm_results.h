// A window of results that lead into a listing: the references to an address, the strings of a
// module, the places a byte pattern matches. One report list (rows supplied once, drawn on
// demand, so a module's thousands of strings cost no list-view items) and a status bar; a
// header click sorts on its column; a double-click or Enter on a row goes to its address in
// the listing window that opened it, which remembers the jump in its history; Esc closes it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "controls/win32/window_object.h"
#include "ui/app.h"
#include "ui/form.h"
#include "ui/report_table.h"

namespace tarnwick::ui {

struct ResultRow {
  std::optional<uint32_t> go_to;  // where a double-click goes; none for a row that leads nowhere
  std::vector<std::wstring> cells;
  // Kept out of the first view, one click away (strings in code that nothing refers to).
  bool minor = false;
};

class FrmResults : public Form {
 public:
  // Creates and shows the window over `listing` (the listing window whose rows these are).
  // A filter box above the list keeps the rows with a cell that holds its text; when some
  // rows are minor, they are left out until the check box `show_all` (its text) is ticked.
  static FrmResults* Create(App& app, HWND listing, const std::wstring& caption,
                            std::span<const ListColumn> columns, std::vector<ResultRow> rows,
                            const std::wstring& status, const std::wstring& show_all = {});
  static FrmResults* FromWindow(HWND hwnd);

  HWND list() const { return list_; }
  const std::vector<ResultRow>& rows() const { return rows_; }
  // Goes to the address of the row shown at list position `index` in the listing window;
  // false when it leads nowhere or the listing window is closed. A window made without a
  // listing window calls its activation instead.
  bool Activate(int index);
  // What a double-click or Enter on row `row` (of rows()) does in a window made without a
  // listing window: false when it did nothing.
  void SetActivation(std::function<bool(size_t row)> activate) { activate_ = std::move(activate); }

 private:
  friend struct controls::win32::WindowObject<FrmResults>;

  explicit FrmResults(App& app) : Form(app) {}
  void OnCreate() override;
  void OnDestroy() override;
  // Laid out on every WM_SIZE, a minimised window too.
  void OnSize(WPARAM) override { LayOut(); }
  void LayOut() override;
  LRESULT OnNotify(const NMHDR& nm) override;
  bool OnCommand(int id, int code) override;
  std::optional<LRESULT> OnOtherMessage(UINT msg, WPARAM wp, LPARAM lp) override;

  // The rows shown: the filter's text, the minor rows when ticked; the status says how many.
  void ApplyFilters();

  HWND listing_ = nullptr;
  HWND list_ = nullptr;
  HWND filter_ = nullptr;
  HWND show_all_ = nullptr;  // only when some rows are minor
  std::wstring show_all_text_;
  size_t minor_rows_ = 0;
  ReportTable table_;
  std::vector<ResultRow> rows_;
  std::vector<ListColumn> columns_;
  std::wstring status_;
  std::function<bool(size_t row)> activate_;
};

}  // namespace tarnwick::ui
