// The list model: refusals, insertion and the selection, keys at the ends, scrolling the
// selection into view, the scroll bar's range, mouse selection, layout and properties.
#include "controls/model/cool_list_model.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::controls {
namespace {

// A list of `count` lines "L0", "L1", ... showing `visible` lines.
void Fill(CoolListModel& list, int count, int visible) {
  // Applies the layout before adding lines, so top index and scrolling follow the given visible
  // count. The height is exactly visible * 18, with no partial line.
  ListLayout layout;
  layout.line_height = 18;
  layout.visible_lines = visible;
  layout.height = visible * 18;
  list.ApplyLayout(layout);
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(list.AddItem("L" + std::to_string(i)), ListError::kNone);
}

// Valid ranges by operation: insert takes 0..count, where count appends. Modify takes 0..count-1.
// SetListIndex takes -1..count-1, with -1 meaning no selection. SetTopIndex takes 0..TopMax, e.g.
// 20 lines with 5 visible gives a top of 0..15. An empty list refuses even 0.
TEST(CoolListModelTest, Refusals) {
  enum class Op { kInsert, kModify, kListIndex, kTopIndex };
  struct Case {
    int count;  // lines in the list, 5 visible
    Op op;
    int index;
    ListError expected;
  };
  const Case cases[] = {
      {0, Op::kInsert, 0, ListError::kInvalidIndex},
      {0, Op::kModify, 0, ListError::kInvalidIndex},
      {3, Op::kInsert, 4, ListError::kInvalidIndex},
      {3, Op::kInsert, -1, ListError::kInvalidIndex},
      {3, Op::kInsert, 3, ListError::kNone},          // appends
      {3, Op::kModify, 3, ListError::kInvalidIndex},  // one past the last line
      {3, Op::kModify, -1, ListError::kInvalidIndex},
      {3, Op::kModify, 2, ListError::kNone},
      {3, Op::kListIndex, -2, ListError::kInvalidValue},
      {3, Op::kListIndex, 3, ListError::kInvalidValue},
      {3, Op::kListIndex, -1, ListError::kNone},
      {3, Op::kListIndex, 2, ListError::kNone},
      {0, Op::kTopIndex, 0, ListError::kInvalidValue},
      {3, Op::kTopIndex, 0, ListError::kNone},  // every line fits: only 0
      {3, Op::kTopIndex, 1, ListError::kInvalidValue},
      {20, Op::kTopIndex, -1, ListError::kInvalidValue},
      {20, Op::kTopIndex, 15, ListError::kNone},
      {20, Op::kTopIndex, 16, ListError::kInvalidValue},
  };
  // Each case starts from a fresh list, so one refusal cannot affect the next case.
  for (const auto& c : cases) {
    CoolListModel list;
    Fill(list, c.count, 5);
    ListError e = ListError::kNone;
    switch (c.op) {
      case Op::kInsert:
        e = list.InsertItem("new", c.index);
        break;
      case Op::kModify:
        e = list.ModifyItem("new", c.index);
        break;
      case Op::kListIndex:
        e = list.SetListIndex(c.index);
        break;
      case Op::kTopIndex:
        e = list.SetTopIndex(c.index);
        break;
    }
    EXPECT_EQ(e, c.expected) << "count " << c.count << " op " << static_cast<int>(c.op) << " index "
                             << c.index;
    // A refused call leaves the line count as it was.
    if (e != ListError::kNone) {
      EXPECT_EQ(list.ListCount(), c.count);
    }
  }
}

TEST(CoolListModelTest, InsertBeforeLastLineAndSelectionMovesWithItsLine) {
  CoolListModel list;
  ASSERT_EQ(list.AddItem("instruction"), ListError::kNone);
  // Inserting at ListCount() - 1 puts the new line above the last one, which is how the listing
  // adds lines above an instruction.
  ASSERT_EQ(list.InsertItem("above", list.ListCount() - 1), ListError::kNone);
  EXPECT_EQ(list.ItemText(0), "above");
  EXPECT_EQ(list.ItemText(1), "instruction");

  CoolListModel sel;
  Fill(sel, 5, 3);
  // The selection follows its line. With the selection at 2, inserting at 3 leaves it at 2.
  // Inserting at 2 moves it to 3, and inserting at 0 moves it to 4, where L2 still is.
  ASSERT_EQ(sel.SetListIndex(2), ListError::kNone);
  sel.InsertItem("x", 3);  // after the selection
  EXPECT_EQ(sel.ListIndex(), 2);
  sel.InsertItem("x", 2);  // at the selection
  EXPECT_EQ(sel.ListIndex(), 3);
  sel.InsertItem("x", 0);
  EXPECT_EQ(sel.ListIndex(), 4);
  EXPECT_EQ(sel.ItemText(4), "L2");
  // Out-of-range indexes, at either end, read as an empty string rather than failing.
  EXPECT_EQ(sel.ItemText(sel.ListCount()), "");
  EXPECT_EQ(sel.ItemText(-1), "");
}

TEST(CoolListModelTest, ListingShapeBuiltByAppendAndInsert) {
  CoolListModel list;
  // After I1 is appended, each of the three inserts goes at ListCount() - 1, just above I1. That
  // keeps the reference block in order and puts it before I1.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(list.AddItem("I" + std::to_string(i)), ListError::kNone);
    if (i == 1) {
      for (const char* a : {"", "* Reference To: K.F", ""})
        ASSERT_EQ(list.InsertItem(a, list.ListCount() - 1), ListError::kNone);
    }
  }
  const char* expected[] = {"I0", "", "* Reference To: K.F", "", "I1", "I2"};
  ASSERT_EQ(list.ListCount(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(list.ItemText(i), expected[i]);
}

// PageUp and PageDown move by the visible count and are clamped to the ends: 85 goes to 95, 89 to
// 99, 11 to 1 and 3 to 0. HandleKey returns true only when the selection actually moved.
TEST(CoolListModelTest, Keys) {
  struct Case {
    int selected;
    ListKey key;
    int expected;
  };
  // 100 lines, 10 visible.
  const Case cases[] = {
      {0, ListKey::kUp, 0},         {99, ListKey::kDown, 99},     {5, ListKey::kDown, 6},
      {5, ListKey::kUp, 4},         {85, ListKey::kPageDown, 95}, {89, ListKey::kPageDown, 99},
      {90, ListKey::kPageDown, 99}, {99, ListKey::kPageDown, 99}, {11, ListKey::kPageUp, 1},
      {10, ListKey::kPageUp, 0},    {3, ListKey::kPageUp, 0},     {50, ListKey::kHome, 0},
      {50, ListKey::kEnd, 99},
  };
  for (const auto& c : cases) {
    CoolListModel list;
    Fill(list, 100, 10);
    ASSERT_EQ(list.SetListIndex(c.selected), ListError::kNone);
    EXPECT_EQ(list.HandleKey(c.key), c.expected != c.selected);
    EXPECT_EQ(list.ListIndex(), c.expected) << c.selected << " key " << static_cast<int>(c.key);
    // After any key, the selection lies in the visible window [TopIndex, TopIndex + 10).
    EXPECT_GE(list.ListIndex(), list.TopIndex());
    EXPECT_LT(list.ListIndex(), list.TopIndex() + 10);
  }
  CoolListModel none;
  Fill(none, 10, 5);
  EXPECT_FALSE(none.HandleKey(ListKey::kDown));  // no selection: keys do nothing
  EXPECT_EQ(none.ListIndex(), -1);
}

// A line below the view becomes the last visible line, e.g. selecting 30 with 10 visible gives top
// 30 - 10 + 1 = 21. A line above becomes the top. Top never passes TopMax, so selecting 99 gives
// 90. Clearing the selection (-1) leaves the top where it was.
TEST(CoolListModelTest, SelectionScrollsIntoView) {
  CoolListModel list;
  Fill(list, 100, 10);
  struct Step {
    int select;
    int top;
  };
  const Step steps[] = {
      {5, 0},              // visible: no scrolling
      {30, 21},            // below: becomes the last visible line
      {25, 21}, {10, 10},  // above: becomes the top line
      {99, 90}, {-1, 90},  // no selection, no scrolling
  };
  for (const auto& s : steps) {
    ASSERT_EQ(list.SetListIndex(s.select), ListError::kNone);
    EXPECT_EQ(list.TopIndex(), s.top) << "select " << s.select;
  }
  // SlotOf gives a line's row in the window: 95 - 90 = 5. A line above the top, such as 89, gives
  // -1.
  EXPECT_EQ(list.SlotOf(95), 5);
  EXPECT_EQ(list.SlotOf(89), -1);
}

TEST(CoolListModelTest, ScrollBarShownOnlyWhenLinesDoNotFit) {
  CoolListModel list;
  Fill(list, 17, 17);
  EXPECT_FALSE(list.ScrollBarShown());
  EXPECT_EQ(list.TopIndex(), 0);
  EXPECT_EQ(list.TopMax(), 0);
  // 17 lines in 17 visible need no bar. The 18th line makes TopMax 18 - 17 = 1 and shows the bar.
  list.AddItem("18th");
  EXPECT_TRUE(list.ScrollBarShown());
  EXPECT_EQ(list.TopMax(), 1);

  // kBarMax maps to TopMax. An arrow step moves one line, and the bar value goes back to 0 at the
  // top.
  list.SetScrollBarValue(kBarMax);
  EXPECT_EQ(list.TopIndex(), 1);
  list.ScrollArrow(-1);
  EXPECT_EQ(list.TopIndex(), 0);
  EXPECT_EQ(list.ScrollBarValue(), 0);

  // Clear resets selection and top to -1. The first line added afterwards brings the top back to
  // 0.
  list.Clear();
  EXPECT_EQ(list.ListCount(), 0);
  EXPECT_EQ(list.ListIndex(), -1);
  EXPECT_EQ(list.TopIndex(), -1);
  EXPECT_FALSE(list.ScrollBarShown());
  list.AddItem("again");
  EXPECT_EQ(list.TopIndex(), 0);
}

TEST(CoolListModelTest, Mouse) {
  CoolListModel list;
  Fill(list, 30, 10);  // lines 18 pixels high
  list.SetTopIndex(5);
  // The slot is y / 18, added to the top: 40 / 18 = 2, and 5 + 2 = 7. Right-clicks do not select.
  // The middle button does, and y 0 selects the top line, 5.
  EXPECT_TRUE(list.MouseDown(MouseButton::kLeft, 40));  // 40 / 18 = slot 2
  EXPECT_EQ(list.ListIndex(), 7);
  EXPECT_FALSE(list.MouseDown(MouseButton::kRight, 0));
  EXPECT_EQ(list.ListIndex(), 7);
  EXPECT_TRUE(list.MouseDown(MouseButton::kMiddle, 0));
  EXPECT_EQ(list.ListIndex(), 5);
  EXPECT_FALSE(list.MouseMove(100, false));  // no button, no hover selection
  // Moving selects only while a button is held: 100 / 18 = 5, so the selection goes to 5 + 5 = 10.
  EXPECT_TRUE(list.MouseMove(100, true));
  EXPECT_EQ(list.ListIndex(), 10);

  CoolListModel short_list;
  Fill(short_list, 3, 10);
  // y 90 is slot 5, past the three lines, so nothing is selected and the call returns false.
  EXPECT_FALSE(short_list.MouseDown(MouseButton::kLeft, 5 * 18));  // below the last line
  EXPECT_EQ(short_list.ListIndex(), -1);

  struct Case {
    int y;
    int step;
    int delay;
  };
  // The window is 10 * 18 = 180 pixels high. Any y from 0 to 179 does not scroll. Above it the
  // step is -1 and at 180 or more it is +1. The delay shortens with distance: 480 ms just outside,
  // 300 at 10 pixels above, 40 from 23 above on, and 80 at 20 below.
  const Case cases[] = {{-1, -1, 480}, {-10, -1, 300}, {-23, -1, 40}, {-500, -1, 40},
                        {0, 0, 0},     {179, 0, 0},    {180, 1, 480}, {200, 1, 80}};
  for (const auto& c : cases) {
    AutoScroll a = list.AutoScrollAt(c.y);
    EXPECT_EQ(a.step, c.step) << c.y;
    EXPECT_EQ(a.delay_ms, c.delay) << c.y;
  }
  list.SetListIndex(0);
  EXPECT_FALSE(list.StepSelection(-1));
  EXPECT_TRUE(list.StepSelection(1));
  EXPECT_EQ(list.ListIndex(), 1);
}

// Shift with a click or a key selects a run of lines from the anchor; a plain selection
// collapses it to one line; an insertion above moves both ends with their lines.
TEST(CoolListModelTest, RunOfSelectedLines) {
  CoolListModel list;
  Fill(list, 30, 10);
  EXPECT_EQ(list.SelectedRange(), (std::pair{-1, -1}));
  EXPECT_FALSE(list.HandleKey(ListKey::kDown, true));  // no selection: keys do nothing
  list.SetListIndex(4);
  EXPECT_EQ(list.SelectedRange(), (std::pair{4, 4}));
  EXPECT_TRUE(list.HandleKey(ListKey::kDown, true));
  EXPECT_TRUE(list.HandleKey(ListKey::kDown, true));
  EXPECT_EQ(list.ListIndex(), 6);
  EXPECT_EQ(list.SelectedRange(), (std::pair{4, 6}));
  // Home with Shift crosses the anchor, so the range becomes (0, 4) and the view scrolls to the
  // top. IsSelected is false for -1 and for lines outside the range.
  EXPECT_TRUE(list.HandleKey(ListKey::kHome, true));  // across the anchor
  EXPECT_EQ(list.SelectedRange(), (std::pair{0, 4}));
  EXPECT_EQ(list.TopIndex(), 0);
  for (int i : {-1, 0, 4}) EXPECT_EQ(list.IsSelected(i), i >= 0) << i;
  EXPECT_FALSE(list.IsSelected(5));

  EXPECT_TRUE(list.MouseDown(MouseButton::kLeft, 9 * 18, true));  // Shift+click on line 9
  EXPECT_EQ(list.SelectedRange(), (std::pair{4, 9}));
  ASSERT_EQ(list.InsertItem("new", 2), ListError::kNone);
  EXPECT_EQ(list.SelectedRange(), (std::pair{5, 10}));
  EXPECT_TRUE(list.HandleKey(ListKey::kUp));  // without Shift: one line again
  EXPECT_EQ(list.SelectedRange(), (std::pair{9, 9}));
  EXPECT_TRUE(list.MouseDown(MouseButton::kLeft, 0, true));
  EXPECT_EQ(list.SelectedRange(), (std::pair{0, 9}));
  EXPECT_TRUE(list.MouseDown(MouseButton::kLeft, 0));  // a plain click on the selected line
  EXPECT_EQ(list.SelectedRange(), (std::pair{0, 0}));
  EXPECT_FALSE(list.ExtendSelection(31));
  list.Clear();
  EXPECT_EQ(list.AnchorIndex(), -1);
}

TEST(CoolListModelTest, Layout) {
  ListProperties p;  // ItemHeightAuto on
  p.item_height = 18;
  struct Case {
    bool automatic;
    int item_height;
    int font;
    int height;
    int line;
    int visible;
  };
  // The line height is the font's 12 when automatic. A fixed height is used as given, except that
  // a fixed 10 below the font's 12 gives 12. Visible lines are height / line height, rounded down:
  // 100 / 12 = 8 and 310 / 18 = 17. There is always at least one visible line, even when the
  // height is 10. The layout height is the whole lines only.
  const Case cases[] = {
      {true, 18, 12, 100, 12, 8},
      {false, 18, 12, 310, 18, 17},
      {false, 10, 12, 100, 12, 8},
      {false, 18, 12, 10, 18, 1},
  };
  for (const auto& c : cases) {
    p.item_height_auto = c.automatic;
    p.item_height = c.item_height;
    ListLayout l = ComputeListLayout(p, c.font, 400, c.height);
    EXPECT_EQ(l.line_height, c.line);
    EXPECT_EQ(l.visible_lines, c.visible);
    EXPECT_EQ(l.height, c.line * c.visible);
  }
  ListProperties q;
  q.item_offset = 1;
  // Slot 2 of 18-pixel lines spans y 36..54. The third argument narrows the right edge by that
  // many pixels: 400 - 17 = 383. TextRect with q's item_offset of 1 comes out 3 in from the left
  // and 1 in from the top, right and bottom.
  ListLayout l = ComputeListLayout(ListingWindowProperties(), 12, 400, 310);
  EXPECT_EQ(SlotRect(l, 2, 0), (Rect{0, 36, 400, 54}));
  EXPECT_EQ(SlotRect(l, 2, 17), (Rect{0, 36, 383, 54}));
  EXPECT_EQ(TextRect(l, q, 2, 17), (Rect{3, 37, 382, 53}));
}

TEST(CoolListModelTest, PropertiesAndSelectionStyles) {
  ListProperties d;
  EXPECT_EQ(d.select_mode_style, 0);
  EXPECT_EQ(d.back_normal, kColourWindow);
  EXPECT_TRUE(d.item_height_auto);
  EXPECT_TRUE(d.word_wrap);
  EXPECT_EQ(d.item_text_left, 2);
  EXPECT_EQ(d.box_offset, 1);

  ListProperties w = ListingWindowProperties();
  EXPECT_EQ(w.back_normal, 0xFFFFC0u);
  EXPECT_EQ(w.back_selected_g1, 0x80C0FFu);
  EXPECT_EQ(w.back_selected_g2, kColourWindow);
  EXPECT_EQ(w.item_height, 18);
  EXPECT_FALSE(w.item_height_auto);
  // kColourWindow is looked up through the callback's index 5 and so resolves to 0xFFFFFF. A plain
  // RGB value such as 0xFFFFC0 passes through unchanged even though this callback returns 0.
  EXPECT_EQ(ResolveColour(w.back_selected_g2, [](uint32_t i) { return i == 5 ? 0xFFFFFFu : 0u; }),
            0xFFFFFFu);
  EXPECT_EQ(ResolveColour(w.back_normal, [](uint32_t) { return 0u; }), 0xFFFFC0u);

  CoolListModel list;
  // Styles 0..6 are accepted. A refused style leaves the previous one, 0, in place.
  EXPECT_EQ(list.SetSelectModeStyle(7), ListError::kInvalidValue);
  EXPECT_EQ(list.SetSelectModeStyle(-1), ListError::kInvalidValue);
  EXPECT_EQ(list.Properties().select_mode_style, 0);
  EXPECT_EQ(list.SetSelectModeStyle(3), ListError::kNone);

  using Fill = SelectionPaint::Fill;
  struct Case {
    int style;
    bool picture;
    Fill fill;
    Colour background;
    bool overlay;
    bool box;
    bool underline;
  };
  // Giving back_selected and back_normal distinct values shows which colour each style fills with.
  w.back_selected = 1;
  w.back_normal = 2;
  // Style 0 fills with the selected colour. Style 1 fills with the normal colour under an AND
  // overlay. Styles 2 and 3 are vertical and horizontal gradients. Styles 4 and 5 use the normal
  // colour plus a box or an underline. Style 6 draws the picture when there is one and otherwise
  // acts like 0. The text always uses font_selected.
  const Case cases[] = {
      {0, false, Fill::kSolid, 1, false, false, false},
      {1, false, Fill::kSolid, 2, true, false, false},
      {2, false, Fill::kGradientVertical, 2, false, false, false},
      {3, false, Fill::kGradientHorizontal, 2, false, false, false},
      {4, false, Fill::kSolid, 2, false, true, false},
      {5, false, Fill::kSolid, 2, false, false, true},
      {6, false, Fill::kSolid, 1, false, false, false},
      {6, true, Fill::kPicture, 2, false, false, false},
  };
  for (const auto& c : cases) {
    w.select_mode_style = c.style;
    SelectionPaint s = DescribeSelection(w, c.picture);
    EXPECT_EQ(s.fill, c.fill) << c.style;
    if (s.fill == Fill::kSolid) {
      EXPECT_EQ(s.background, c.background) << c.style;
    }
    EXPECT_EQ(s.and_overlay, c.overlay) << c.style;
    EXPECT_EQ(s.box, c.box) << c.style;
    EXPECT_EQ(s.underline, c.underline) << c.style;
    EXPECT_EQ(s.text, w.font_selected);
  }
  w.select_mode_style = 3;
  SelectionPaint g = DescribeSelection(w, false);
  // A gradient runs from back_selected_g1 to back_selected_g2.
  EXPECT_EQ(g.from, w.back_selected_g1);
  EXPECT_EQ(g.to, w.back_selected_g2);
}

}  // namespace
}  // namespace tarnwick::controls
