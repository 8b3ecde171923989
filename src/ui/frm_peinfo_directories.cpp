// The PE information window's second tab: the address and size of each data directory, in
// two columns.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <string>

#include "controls/win32/wide_text.h"
#include "ui/app.h"
#include "ui/frm_peinfo.h"
#include "ui/frm_peinfo_tabs.h"
#include "ui/layout.h"
#include "ui/ui_ids.h"
#include "ui/ui_text.h"

namespace tarnwick::ui {
namespace {

using controls::win32::Widen;

// Directories with indexes below this go in the left column, the rest in the right.
constexpr int kDirectoryRows = 8;  // directories in the left column

}  // namespace

void FrmPeinfo::CreateDirectoryTab(HWND frame) {
  // Directories 0 to 7 on the left, 8 to 14 on the right: address, then size.
  for (int i = 0; i < 15; ++i) {
    // Only a directory's address box gets a label; its size box, the next index, gets none.
    labels_[static_cast<size_t>(kFirstDirectoryBox + 2 * i)] = CreateLabel(
        frame, IDC_VALUE_LABEL + i, Widen(pe::kDirectoryLabels[static_cast<size_t>(i)]).c_str());
    CreateValueBox(frame, kFirstDirectoryBox + 2 * i);
    CreateValueBox(frame, kFirstDirectoryBox + 1 + 2 * i);
  }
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
  // The right column starts past the left labels, a margin, two boxes with their 4-pixel gap, and
  // three more margins.
  const int column_x[2] = {m, m + label_w[0] + m + 2 * box_w + Scale(4, dpi_) + 3 * m};
  // 15 directories, with three controls each.
  Placer placer(45);
  for (size_t i = 0; i < 15; ++i) {
    const int column = i < kDirectoryRows ? 0 : 1;
    // For example, directory 10 is row 2 of the right column, so y is m + 2 × row.
    const int y = m + static_cast<int>(column == 0 ? i : i - kDirectoryRows) * row;
    const int x = column_x[column];
    placer.Place(labels_[kFirstDirectoryBox + 2 * i], x, y, label_w[column] + m, box_h);
    const int box_x = x + label_w[column] + m;
    placer.Place(value_boxes_[kFirstDirectoryBox + 2 * i], box_x, y, box_w, box_h);
    placer.Place(value_boxes_[kFirstDirectoryBox + 1 + 2 * i], box_x + box_w + Scale(4, dpi_), y,
                 box_w, box_h);
  }
}

void FrmPeinfo::FillDirectoryTab() {
  // Rows fill boxes in pairs, address then size, in the numbering CreateDirectoryTab gave them.
  size_t box = kFirstDirectoryBox;
  for (const pe::DirectoryRow& d : report_->DirectoryRows()) {
    SetWindowTextW(value_boxes_[box++], Widen(d.address).c_str());
    SetWindowTextW(value_boxes_[box++], Widen(d.size).c_str());
  }
}

}  // namespace tarnwick::ui
