// The scroll bar: the line range mapped onto 0..32767 and back at small and huge line
// counts, arrow steps, the thumb's length and placement, and hit testing.
#include "controls/model/long_scroll.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarnwick::controls {
namespace {

TEST(LineScrollMapTest, SmallRangesRoundTripEveryLine) {
  for (int max : {1, 2, 7, 100, 1000, kBarMax}) {
    LineScrollMap s;
    s.SetMax(max);
    EXPECT_EQ(s.BarValue(0), 0);
    EXPECT_EQ(s.BarValue(max), kBarMax);
    int previous = -1;
    for (int line = 0; line <= max; ++line) {
      int b = s.BarValue(line);
      ASSERT_GT(b, previous) << "max " << max << " line " << line;
      ASSERT_EQ(s.Line(b), line) << "max " << max;
      ASSERT_EQ(s.ArrowStep(line, 1), std::min(line + 1, max));
      ASSERT_EQ(s.ArrowStep(line, -1), std::max(line - 1, 0));
      previous = b;
    }
  }
}

TEST(LineScrollMapTest, HugeRangesKeepBarValuesAndEnds) {
  for (int max : {kBarMax + 1, 2'000'000 - 17, 10'000'000, 0x7FFFFFFE}) {
    LineScrollMap s;
    s.SetMax(max);
    // Every bar value names a line that maps back to it.
    for (int b = 0; b <= kBarMax; ++b) ASSERT_EQ(s.BarValue(s.Line(b)), b) << max;
    // Only the end lines reach the bar's ends.
    EXPECT_EQ(s.BarValue(1), 1);
    EXPECT_EQ(s.BarValue(max - 1), kBarMax - 1);
    EXPECT_EQ(s.Line(kBarMax), max);
    // A line comes back within half a bar value's worth of lines, or one near the ends
    // where the bar value is kept off 0 and 32767.
    const double per_value = static_cast<double>(max) / kBarMax;
    for (int line : {max / 3, max / 2 + 1}) {
      EXPECT_LE(std::abs(s.Line(s.BarValue(line)) - line), per_value / 2 + 1) << line;
    }
    for (int line : {2, 12345, max - 2}) {
      EXPECT_LE(std::abs(s.Line(s.BarValue(line)) - line), per_value + 1) << line;
    }
    // An arrow step moves at least one line and about Max / 32767 of them.
    int line = 0;
    for (int i = 0; i < 5; ++i) {
      int next = s.ArrowStep(line, 1);
      EXPECT_GT(next, line);
      EXPECT_LE(next - line, static_cast<int>(2 * per_value + 1));
      EXPECT_EQ(s.ArrowStep(next, -1) <= line, true);
      line = next;
    }
    EXPECT_EQ(s.ArrowStep(max, 1), max);
    EXPECT_EQ(s.ArrowStep(max - 1, 1), max);
    EXPECT_EQ(s.ArrowStep(1, -1), 0);
  }
  LineScrollMap empty;
  EXPECT_EQ(empty.BarValue(5), 0);
  EXPECT_EQ(empty.Line(kBarMax), 0);
}

TEST(ScrollBarTest, ThumbLengthAndColour) {
  struct Case {
    int track;
    int range;
    int length;
  };
  const Case cases[] = {
      {300, 9, 30}, {300, 0, 300}, {300, 99, 20}, {300, kBarMax, 20}, {12, kBarMax, 12}, {0, 5, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ThumbLength(c.track, c.range), c.length);
  EXPECT_EQ(TrackColour(0xC0C0C0), 0xDFDFDFu);
  EXPECT_EQ(TrackColour(0xFFFFFF), 0xFEFEFEu);
  EXPECT_EQ(TrackColour(0x010101), 0x7F7F7Fu);
}

TEST(ScrollBarTest, GeometryAndThumbPlacement) {
  ScrollBarGeometry bar;
  bar.SetSize(17, 217);
  EXPECT_EQ(bar.UpButton(), (Rect{0, 0, 17, 17}));
  EXPECT_EQ(bar.DownButton(), (Rect{0, 200, 17, 217}));
  EXPECT_EQ(bar.Track(), (Rect{0, 17, 17, 200}));
  EXPECT_EQ(bar.Thumb(), (Rect{0, 17, 17, 37}));
  bar.SetValue(kBarMax);
  EXPECT_EQ(bar.Thumb(), (Rect{0, 180, 17, 200}));
  EXPECT_FALSE(bar.SetValue(kBarMax + 5));  // clamped: no change

  struct Hit {
    int y;
    BarPart part;
  };
  bar.SetValue(kBarMax / 2);  // thumb at 98..118
  const Hit hits[] = {{0, BarPart::kUpButton},     {16, BarPart::kUpButton},
                      {17, BarPart::kTrackAbove},  {98, BarPart::kThumb},
                      {117, BarPart::kThumb},      {118, BarPart::kTrackBelow},
                      {200, BarPart::kDownButton}, {217, BarPart::kNone}};
  for (const auto& h : hits) EXPECT_EQ(bar.HitTest(5, h.y), h.part) << h.y;
  EXPECT_EQ(bar.HitTest(17, 100), BarPart::kNone);

  // A press on the track centres the thumb under the pointer, within the track.
  EXPECT_EQ(bar.ValueForThumbCentre(27), 0);
  EXPECT_EQ(bar.ValueForThumbCentre(190), kBarMax);
  EXPECT_EQ(bar.ValueForThumbCentre(0), 0);
  EXPECT_NEAR(bar.ValueForThumbCentre(108), kBarMax / 2, kBarMax / 163);
  // The thumb placed by a value gives that value back within one pixel's worth.
  for (int v : {0, 1, 1000, 16383, 30000, kBarMax}) {
    bar.SetValue(v);
    EXPECT_LE(std::abs(bar.ValueForThumbTop(bar.Thumb().top) - v), kBarMax / 163 / 2 + 1) << v;
  }

  ScrollBarGeometry tiny;
  tiny.SetSize(17, 20);  // shorter than two buttons
  EXPECT_EQ(tiny.UpButton(), (Rect{0, 0, 17, 10}));
  EXPECT_EQ(tiny.DownButton(), (Rect{0, 10, 17, 20}));
  EXPECT_EQ(tiny.ValueForThumbCentre(10), 0);
}

}  // namespace
}  // namespace tarnwick::controls
