// The PE information window's first tab: the header values in two columns, what some of them
// stand for beside their boxes, and the section table, its rows red where a section breaks a
// rule of the format.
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
using peinfo::CreateTableList;
using peinfo::kMarkedText;
using peinfo::Titles;

// The right column's label width starts at the width of this label, because it shares that column.
constexpr wchar_t kDllCharacteristicsLabel[] = L"DllCharacteristics";
// Value i sits in column i / 7, row i % 7, so value 9 is in the right column, third row. The DLL
// characteristics box takes row 7 of the right column, and the section table starts below eight
// rows.
constexpr int kHeaderRows = 7;  // values per column
// Each row of section_cells_ is a std::array of 8 cells, so the callback's column index must stay
// below this count.
constexpr int kSectionColumnCount = 8;

// The tooltip of the section list: its column titles joined by "|".
std::wstring SectionToolTip() {
  // The separator goes in only once tip holds text, so three titles give "A|B|C" with no leading
  // bar. The Flags and Notes titles are not part of the tip.
  std::wstring tip;
  for (std::string_view title : pe::kSectionColumns) {
    if (!tip.empty()) tip.push_back(L'|');
    tip += Widen(title);
  }
  return tip;
}

}  // namespace

// Each label and value box is kept in labels_ and value_boxes_ by value index; LayOutHeaderTab and
// FillHeaderTab find them by that index.
void FrmPeinfo::CreateHeaderTab(HWND frame) {
  // Two columns of seven values, the DLL characteristics under the right one; what a value
  // stands for beside its box; then the section table.
  for (int i = 0; i < kHeaderValueCount; ++i) {
    labels_[static_cast<size_t>(i)] = CreateLabel(
        frame, IDC_VALUE_LABEL + 15 + i, Widen(pe::kHeaderLabels[static_cast<size_t>(i)]).c_str());
    CreateValueBox(frame, i);
  }
  // The DLL characteristics label takes its text from the constant, not from pe::kHeaderLabels,
  // and uses its own control id.
  labels_[kDllCharacteristicsBox] =
      CreateLabel(frame, IDC_VALUE_LABEL + 29, kDllCharacteristicsLabel);
  CreateValueBox(frame, kDllCharacteristicsBox);
  // Only these five indices get a decoded-text static; the others stay null and LayOutHeaderTab
  // skips them. This list must name the same indices as the decoded array in FillHeaderTab.
  for (int i : {7, 9, 10, 11, kDllCharacteristicsBox})
    decoded_[static_cast<size_t>(i)] =
        CreateChild(L"STATIC", L"", SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX | SS_ENDELLIPSIS, 0, 0,
                    0, 0, 0, frame, IDC_DECODED + i, nullptr);
  section_list_ =
      CreateTableList(frame, IDC_SECTION_LIST, Titles(pe::kSectionColumns, {L"Flags", L"Notes"}));
  // Being static, the string is built on the first call and shared by every window afterwards, and
  // its pointer stays valid for the program's life.
  static const std::wstring tip = SectionToolTip();  // the tooltip keeps the pointer
  AddToolTip(section_list_, tip.c_str());
  // Cells are requested on demand; a row beyond section_cells_, as before FillHeaderTab has run,
  // shows empty text.
  sections_.Attach(section_list_, kSectionColumnCount, [this](size_t row, int column) {
    return row < section_cells_.size() ? section_cells_[row][static_cast<size_t>(column)]
                                       : std::wstring();
  });
}

void FrmPeinfo::LayOutHeaderTab(int width, int height) {
  const int m = Scale(6, dpi_);
  const int row = RowHeight();
  const int box_h = row - Scale(4, dpi_);
  const int box_w = BoxWidth();
  HFONT font = app_.Font(UiFont::kArial9, dpi_);
  // label_w[0] grows only from the left column's labels; label_w[1] from the right column's and
  // the DLL label.
  int label_w[2] = {0, TextWidth(font, kDllCharacteristicsLabel)};
  for (size_t i = 0; i < kHeaderValueCount; ++i)
    label_w[i / kHeaderRows] =
        std::max(label_w[i / kHeaderRows], TextWidth(font, Widen(pe::kHeaderLabels[i])));
  // The right column starts after the left label, a margin, a box and three more margins: with m
  // 6, label 80 and box 100 that is 6 + 80 + 6 + 100 + 18 = 210.
  const int column_x[2] = {m, m + label_w[0] + m + box_w + 3 * m};
  Placer placer(2 * kValueBoxCount + 2);
  auto place_row = [&](size_t i, int column, int r) {
    const int x = column_x[column];
    const int y = m + r * row;
    placer.Place(labels_[i], x, y, label_w[column] + m, box_h);
    const int box_x = x + label_w[column] + m;
    placer.Place(value_boxes_[i], box_x, y, box_w, box_h);
    // The decoded text runs to the right margin; a negative width on a narrow tab is clamped to 0
    // by Placer::Place.
    if (decoded_[i])
      placer.Place(decoded_[i], box_x + box_w + m, y, width - m - (box_x + box_w + m), box_h);
  };
  for (size_t i = 0; i < kHeaderValueCount; ++i)
    place_row(i, static_cast<int>(i) / kHeaderRows, static_cast<int>(i) % kHeaderRows);
  place_row(kDllCharacteristicsBox, 1, kHeaderRows);
  // The section table starts one margin below the eight rows and takes the rest of the tab.
  const int top = m + (kHeaderRows + 1) * row + m;
  placer.Place(section_list_, m, top, width - 2 * m, height - top - m);
}

void FrmPeinfo::FillHeaderTab() {
  const pe::ImageInfo& info = report_->info();
  size_t box = 0;
  // The report's header rows fill the boxes in order, the first row into box 0.
  for (const pe::LabelledValue& v : report_->HeaderRows())
    SetWindowTextW(value_boxes_[box++], Widen(v.value).c_str());
  const pe::ImageFileHeader& file = info.nt_headers.FileHeader;
  const pe::ImageOptionalHeader32& opt = info.nt_headers.OptionalHeader;
  const std::wstring dll = Widen(base::HexText(opt.DllCharacteristics));  // at most 4 digits
  SetWindowTextW(value_boxes_[kDllCharacteristicsBox],
                 (std::wstring(8 - std::min<size_t>(8, dll.size()), L'0') + dll).c_str());
  // Each index is the value box whose field the text decodes: 7 the subsystem, 9 the file
  // characteristics, 10 the time stamp, 11 the machine.
  const std::pair<int, std::string> decoded[] = {
      {7, pe::SubsystemText(opt.Subsystem)},
      {9, pe::FileCharacteristicsText(file.Characteristics)},
      {10, pe::TimeStampText(file.TimeDateStamp)},
      {11, pe::MachineText(file.Machine)},
      {kDllCharacteristicsBox, pe::DllCharacteristicsText(opt.DllCharacteristics)}};
  for (const auto& [i, text] : decoded) {
    const std::wstring wide = Widen(text);
    SetWindowTextW(decoded_[static_cast<size_t>(i)], wide.c_str());
    // The tooltip carries the full text, since the static cuts a long one with an ellipsis.
    AddToolTip(decoded_[static_cast<size_t>(i)], wide.c_str());
  }

  std::vector<pe::SectionRow> rows = report_->SectionRows();
  section_cells_.clear();
  for (size_t i = 0; i < rows.size(); ++i) {
    // Each report row must have at most 8 cells, the size of this array.
    std::array<std::wstring, 8> cells;
    for (size_t c = 0; c < rows[i].size(); ++c) cells[c] = Widen(rows[i][c]);
    cells[0] = VisibleText(std::move(cells[0]));
    // Column 6 is replaced by the flags decoded from the matching section header; a row without a
    // matching header gets an empty cell.
    cells[6] = i < info.sections.size()
                   ? Widen(pe::SectionFlagsText(info.sections[i].Characteristics))
                   : std::wstring();
    section_cells_.push_back(std::move(cells));
  }
  // Every row starts unmarked; SectionColours reads these marks when it draws.
  section_marked_.assign(section_cells_.size(), false);
}

LRESULT FrmPeinfo::SectionColours(NMLVCUSTOMDRAW& draw) const {
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      // Asking for item notifications here is what makes the CDDS_ITEMPREPAINT case below run for
      // each row.
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
      // RowAt translates the drawn list position into an index of section_cells_, so the mark
      // follows the row and not the position.
      std::optional<size_t> row = sections_.RowAt(static_cast<int>(draw.nmcd.dwItemSpec));
      if (row && *row < section_marked_.size() && section_marked_[*row]) draw.clrText = kMarkedText;
      return CDRF_DODEFAULT;
    }
  }
  return CDRF_DODEFAULT;
}

}  // namespace tarnwick::ui
