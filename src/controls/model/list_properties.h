// The owner-drawn list's properties with their defaults, the values the listing window
// gives them, colour values with their system-colour form, and what each selection style
// paints. Plain data: the Win32 control reads it to paint; nothing here draws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick::controls {

// A Windows colour value (red in the low byte). With the top bit set it names a system
// colour, resolved with GetSysColor of the low 31 bits before painting.
using Colour = uint32_t;

inline constexpr Colour kSystemColourFlag = 0x80000000u;
constexpr Colour SystemColour(uint32_t index) {
  return kSystemColourFlag | index;
}
constexpr bool IsSystemColour(Colour c) {
  return (c & kSystemColourFlag) != 0;
}
constexpr uint32_t SystemColourIndex(Colour c) {
  return c & ~kSystemColourFlag;
}

// The system colours the defaults name (their GetSysColor indexes).
inline constexpr Colour kColourWindow = SystemColour(5);
inline constexpr Colour kColourWindowText = SystemColour(8);
inline constexpr Colour kColourHighlight = SystemColour(13);
inline constexpr Colour kColourHighlightText = SystemColour(14);
inline constexpr Colour kColourButtonFace = SystemColour(15);

// The colour itself: `lookup(index)` answers for a system colour.
template <typename Lookup>
Colour ResolveColour(Colour c, Lookup lookup) {
  return IsSystemColour(c) ? static_cast<Colour>(lookup(SystemColourIndex(c))) : c;
}

// How the selected line is painted (`SelectModeStyle`).
enum class SelectStyle : int {
  kSolid = 0,               // solid BackSelected
  kPatternAnd = 1,          // BackNormal, then a pattern-AND overlay in BackSelected over the text
  kVerticalGradient = 2,    // BackSelectedG1 at the top to BackSelectedG2 at the bottom
  kHorizontalGradient = 3,  // BackSelectedG1 at the left edge to BackSelectedG2 at the right
  kRoundedBox = 4,          // BackNormal with a rounded box in BackSelected, outlined in BoxBorder
  kUnderline = 5,           // BackNormal, text underlined
  kPicture = 6,             // the selection picture stretched over the line, else solid
};
inline constexpr int kSelectStyleCount = 7;
// Raster operation of the pattern-AND overlay (PATAND).
inline constexpr uint32_t kPatternAndRop = 0xA000C9;

enum class TextAlignment : int { kLeft = 0, kCentre = 1, kRight = 2 };

struct FontSpec {
  std::string name;
  int points = 0;
  int charset = 0;
};

struct ListProperties {
  std::optional<FontSpec> font;  // none: the container's font
  Colour font_normal = kColourWindowText;
  Colour font_selected = kColourHighlightText;
  Colour back_normal = kColourWindow;
  Colour back_selected = kColourHighlight;
  Colour back_selected_g1 = kColourHighlight;
  Colour back_selected_g2 = kColourWindow;
  Colour box_border = kColourHighlightText;
  int box_offset = 1;  // pixels
  int box_radius = 0;  // corner diameter, pixels
  int select_mode_style = 0;
  int item_height = 0;  // pixels; 0 until set: the font's text height
  bool item_height_auto = true;
  int item_offset = 0;     // inner margin of a line's text rectangle, pixels
  int item_text_left = 2;  // left indent of the text, pixels
  bool word_wrap = true;
  bool focus = true;
  bool hover_selection = false;
  int alignment = 0;
  bool enabled = true;
  bool appearance_3d = true;
  bool border_single = true;
};

// The settings the listing window gives its list, over the defaults.
ListProperties ListingWindowProperties();

// Whether every value lies in its range (styles 0..6, alignment 0..2, sizes not negative).
bool ValidProperties(const ListProperties& p);

// What to paint for the selected line, with colours still unresolved.
struct SelectionPaint {
  enum class Fill { kSolid, kGradientVertical, kGradientHorizontal, kPicture };
  Fill fill = Fill::kSolid;
  Colour background = 0;     // kSolid: the whole line
  Colour from = 0;           // gradients: top or left end
  Colour to = 0;             // gradients: bottom or right end
  bool and_overlay = false;  // after the text: PATAND in `overlay` over the line
  Colour overlay = 0;
  bool box = false;  // a rounded box inset by box_offset with corner diameter box_radius
  Colour box_fill = 0;
  Colour box_border = 0;
  int box_offset = 0;
  int box_radius = 0;
  bool underline = false;
  Colour text = 0;
};

// The selected line's painting for the properties' SelectModeStyle (an unknown style paints
// as style 0); `has_picture` tells whether a selection picture is set (style 6).
SelectionPaint DescribeSelection(const ListProperties& p, bool has_picture);

}  // namespace tarnwick::controls
