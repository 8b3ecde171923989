/*
 * Builds the listing window's property set over the defaults, checks that property values lie in
 * their ranges, and turns a selection style into what the Win32 control paints for the selected
 * line. All three are pure functions of a ListProperties value and keep no state.
 */
#include "controls/model/list_properties.h"

namespace tarnwick::controls {

ListProperties ListingWindowProperties() {
  ListProperties p;
  // A fixed font replaces the container's font. The colours below are plain values, not system
  // colours, because their top bit is clear.
  p.font = FontSpec{"SimSun", 9, 134};  // GB2312 character set
  p.font_selected = 0;
  p.back_normal = 16777152;      // FFFFC0
  p.back_selected = 12640511;    // C0E0FF
  p.back_selected_g1 = 8438015;  // 80C0FF
  // The gradient runs from back_selected_g1 to back_selected_g2, and back_selected_g2 keeps its
  // system-colour default, the window colour.
  p.select_mode_style = static_cast<int>(SelectStyle::kHorizontalGradient);
  p.item_height = 18;
  p.item_height_auto = false;
  p.word_wrap = false;
  p.focus = false;
  return p;
}

bool ValidProperties(const ListProperties& p) {
  // Only ranges are checked: any 32-bit colour value and any font pass.
  return p.select_mode_style >= 0 && p.select_mode_style < kSelectStyleCount && p.alignment >= 0 &&
         p.alignment <= 2 && p.box_offset >= 0 && p.box_radius >= 0 && p.item_height >= 0 &&
         p.item_offset >= 0 && p.item_text_left >= 0;
}

SelectionPaint DescribeSelection(const ListProperties& p, bool has_picture) {
  SelectionPaint s;
  s.text = p.font_selected;
  // Every style starts from the normal background and the selected text colour. Only kSolid,
  // unknown styles and kPicture without a picture replace the background with back_selected.
  s.background = p.back_normal;
  switch (static_cast<SelectStyle>(p.select_mode_style)) {
    case SelectStyle::kPatternAnd:
      s.and_overlay = true;
      s.overlay = p.back_selected;
      break;
    case SelectStyle::kVerticalGradient:
      s.fill = SelectionPaint::Fill::kGradientVertical;
      s.from = p.back_selected_g1;
      s.to = p.back_selected_g2;
      break;
    case SelectStyle::kHorizontalGradient:
      s.fill = SelectionPaint::Fill::kGradientHorizontal;
      s.from = p.back_selected_g1;
      s.to = p.back_selected_g2;
      break;
    case SelectStyle::kRoundedBox:
      s.box = true;
      s.box_fill = p.back_selected;
      s.box_border = p.box_border;
      s.box_offset = p.box_offset;
      s.box_radius = p.box_radius;
      break;
    case SelectStyle::kUnderline:
      s.underline = true;
      break;
    case SelectStyle::kPicture:
      // Without a picture, style 6 paints the same solid back_selected fill as style 0.
      if (has_picture) {
        s.fill = SelectionPaint::Fill::kPicture;
      } else {
        s.background = p.back_selected;
      }
      break;
    case SelectStyle::kSolid:
    // Values outside 0..6 land here and paint as a solid fill.
    default:
      s.background = p.back_selected;
      break;
  }
  return s;
}

}  // namespace tarnwick::controls
