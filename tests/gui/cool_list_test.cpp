// The owner-drawn list as a window: layout in whole lines, the scroll bar's visibility, its
// buttons, track and thumb, mouse selection and events, keys, the wheel, and what each
// selection style paints (read back from the screen).
#include "controls/win32/cool_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "controls/model/list_properties.h"
#include "gui_support.h"

namespace tarnwick::gui_test {
namespace {

using controls::ListProperties;
using controls::win32::CoolList;
using listing::ListError;

constexpr wchar_t kHostClass[] = L"TarnwickTestHost";
std::vector<UINT> g_events;  // CoolList notifications seen by the host

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NOTIFY) g_events.push_back(reinterpret_cast<const NMHDR*>(lp)->code);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

int Count(UINT code) {
  int n = 0;
  for (UINT e : g_events) n += e == code;
  return n;
}

// A list of the listing window's size (756 x 310 pixels) in a host window.
class CoolListWindow : public testing::Test {
 protected:
  void SetUp() override { Make(controls::ListingWindowProperties()); }
  void TearDown() override {
    if (host_) DestroyWindow(host_);
  }
  void Make(const ListProperties& props, int height = 310) {
    if (host_) DestroyWindow(host_);
    WNDCLASSW wc{};
    wc.lpfnWndProc = &HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kHostClass;
    RegisterClassW(&wc);
    CoolList::RegisterWindowClass(GetModuleHandleW(nullptr));
    host_ = CreateWindowExW(0, kHostClass, L"list", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 820,
                            400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    RECT rc{3, 3, 3 + 756, 3 + height};
    list_ = CoolList::Create(host_, 7, rc, props);
    ASSERT_NE(list_, nullptr);
    hwnd_ = list_->GetHwnd();
    g_events.clear();
  }
  void Fill(int n) {
    for (int i = 0; i < n; ++i) list_->AddItem("line " + std::to_string(i));
  }
  void Send(UINT msg, WPARAM wp, int x, int y) { SendMessageW(hwnd_, msg, wp, MAKELPARAM(x, y)); }
  void Press(int x, int y) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
    Send(WM_LBUTTONUP, 0, x, y);
  }
  RECT Bar() {
    RECT bar{};
    SendMessageW(hwnd_, controls::win32::CLM_GETSCROLLBARRECT, 0, reinterpret_cast<LPARAM>(&bar));
    return bar;
  }
  int BarValue() {
    return static_cast<int>(SendMessageW(hwnd_, controls::win32::CLM_GETSCROLLVALUE, 0, 0));
  }

  HWND host_ = nullptr;
  CoolList* list_ = nullptr;
  HWND hwnd_ = nullptr;
};

TEST_F(CoolListWindow, FitsWholeLinesAndShowsTheBarOnlyWhenLinesDoNotFit) {
  RECT client;
  GetClientRect(hwnd_, &client);
  EXPECT_EQ(client.bottom, 17 * 18);
  EXPECT_EQ(SendMessageW(hwnd_, controls::win32::CLM_GETVISIBLELINES, 0, 0), 17);
  // A surface that is not a whole number of lines tall shrinks to whole lines.
  Make(controls::ListingWindowProperties(), 330);
  GetClientRect(hwnd_, &client);
  EXPECT_EQ(client.bottom, 18 * 18);
  Make(controls::ListingWindowProperties());

  Fill(17);
  EXPECT_EQ(BarValue(), -1);
  EXPECT_EQ(TopLine(hwnd_), 0);
  Fill(1);
  EXPECT_EQ(BarValue(), 0);
  EXPECT_EQ(list_->model().TopMax(), 1);
  list_->Clear();
  EXPECT_EQ(BarValue(), -1);
  EXPECT_EQ(TopLine(hwnd_), -1);
  EXPECT_EQ(LineIndex(hwnd_), -1);
}

TEST_F(CoolListWindow, EditsThroughTheListInterface) {
  EXPECT_EQ(list_->InsertItem("x", 0), ListError::kInvalidIndex);
  EXPECT_EQ(list_->ModifyItem("x", 0), ListError::kInvalidIndex);
  list_->AddItem("old");
  EXPECT_EQ(list_->InsertItem("new", list_->ListCount() - 1), ListError::kNone);
  EXPECT_EQ(LineText(hwnd_, 0), L"new");
  EXPECT_EQ(LineText(hwnd_, 1), L"old");
  list_->SetListIndex(1);
  list_->InsertItem("above", 0);
  EXPECT_EQ(LineIndex(hwnd_), 2);  // the selection moves with its line
  EXPECT_EQ(list_->SetListIndex(3), ListError::kInvalidValue);
  EXPECT_EQ(list_->SetListIndex(-2), ListError::kInvalidValue);
  list_->ModifyItem("\xE2\x86\x93 marked", 2);  // UTF-8 in, UTF-16 out
  EXPECT_EQ(LineText(hwnd_, 2), L"\u2193 marked");
  Fill(40);
  list_->SetTopIndex(10);
  g_events.clear();
  list_->SetListIndex(-1);
  EXPECT_EQ(LineIndex(hwnd_), -1);
  EXPECT_EQ(TopLine(hwnd_), 10);  // removing the selection does not scroll
  EXPECT_EQ(Count(controls::win32::CLN_LISTINDEXCHANGE), 1);
  list_->SetListIndex(40);  // below the visible lines: it becomes the last visible line
  EXPECT_EQ(TopLine(hwnd_), 40 - 16);
  list_->SetListIndex(5);  // above: it becomes the top line
  EXPECT_EQ(TopLine(hwnd_), 5);
}

TEST_F(CoolListWindow, MouseSelectsTheLineUnderThePointerAndRaisesItsEvents) {
  Fill(40);
  Send(WM_RBUTTONDOWN, MK_RBUTTON, 50, 3 * 18 + 4);
  EXPECT_EQ(LineIndex(hwnd_), -1);              // the right button does not select
  Send(WM_LBUTTONDBLCLK, MK_LBUTTON, 50, 400);  // below the surface: no line, no event
  EXPECT_EQ(Count(controls::win32::CLN_DBLCLK), 0);

  Send(WM_MBUTTONDOWN, MK_MBUTTON, 50, 3 * 18 + 4);
  Send(WM_MBUTTONUP, 0, 50, 3 * 18 + 4);
  EXPECT_EQ(LineIndex(hwnd_), 3);
  list_->SetTopIndex(10);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, 50, 2 * 18 + 17);
  EXPECT_EQ(LineIndex(hwnd_), 12);
  Send(WM_MOUSEMOVE, MK_LBUTTON, 50, 6 * 18);  // dragging moves the selection
  EXPECT_EQ(LineIndex(hwnd_), 16);
  Send(WM_LBUTTONUP, 0, 50, 6 * 18);
  EXPECT_EQ(Count(controls::win32::CLN_CLICK), 1);
  Send(WM_MOUSEMOVE, 0, 50, 1 * 18);  // without a button nothing is selected
  EXPECT_EQ(LineIndex(hwnd_), 16);

  Send(WM_LBUTTONDBLCLK, MK_LBUTTON, 50, 18 + 1);
  Send(WM_LBUTTONUP, 0, 50, 18 + 1);
  EXPECT_EQ(LineIndex(hwnd_), 11);
  EXPECT_EQ(Count(controls::win32::CLN_DBLCLK), 1);
}

TEST_F(CoolListWindow, DraggingAboveOrBelowTheSurfaceKeepsMovingTheSelection) {
  Fill(100);
  list_->SetTopIndex(50);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, 50, 18 + 4);
  ASSERT_EQ(LineIndex(hwnd_), 51);
  // The pointer leaves the surface 40 pixels above it: one line at a time, every 40 ms at
  // that distance, for as long as the button is held.
  POINT above{50, -40};
  ClientToScreen(hwnd_, &above);
  SetCursorPos(above.x, above.y);
  Send(WM_MOUSEMOVE, MK_LBUTTON, 50, -40);
  EXPECT_EQ(LineIndex(hwnd_), 50);  // the first step at once
  Pump(600);
  int reached = LineIndex(hwnd_);
  EXPECT_LT(reached, 48);
  EXPECT_EQ(TopLine(hwnd_), reached);  // the selection stays in view
  Send(WM_LBUTTONUP, 0, 50, -40);
  Pump(200);
  EXPECT_EQ(LineIndex(hwnd_), reached);  // and stops with the button

  // Below the surface it moves down.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, 50, 16 * 18 + 4);
  int start = LineIndex(hwnd_);
  POINT below{50, 17 * 18 + 40};
  ClientToScreen(hwnd_, &below);
  SetCursorPos(below.x, below.y);
  Send(WM_MOUSEMOVE, MK_LBUTTON, 50, 17 * 18 + 40);
  Pump(600);
  Send(WM_LBUTTONUP, 0, 50, 17 * 18 + 40);
  EXPECT_GT(LineIndex(hwnd_), start + 2);
  SetCursorPos(0, 0);
}

TEST_F(CoolListWindow, KeysMoveTheSelectedLine) {
  Fill(40);
  SendMessageW(hwnd_, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(LineIndex(hwnd_), -1);  // keys act only with a line selected
  list_->SetListIndex(0);
  struct Step {
    UINT key;
    int expected;
  };
  const Step steps[] = {{VK_UP, 0},    {VK_DOWN, 1},  {VK_NEXT, 18},  {VK_NEXT, 35},
                        {VK_NEXT, 39}, {VK_DOWN, 39}, {VK_PRIOR, 22}, {VK_PRIOR, 5},
                        {VK_PRIOR, 0}, {VK_END, 39},  {VK_HOME, 0}};
  for (const Step& s : steps) {
    SendMessageW(hwnd_, WM_KEYDOWN, s.key, 0);
    EXPECT_EQ(LineIndex(hwnd_), s.expected) << "key " << s.key;
    int top = TopLine(hwnd_);
    EXPECT_TRUE(s.expected >= top && s.expected < top + 17);
  }
}

TEST_F(CoolListWindow, WheelScrollsThreeLinesANotch) {
  Fill(40);
  SendMessageW(hwnd_, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
  EXPECT_EQ(TopLine(hwnd_), 3);
  SendMessageW(hwnd_, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA * 20)), 0);
  EXPECT_EQ(TopLine(hwnd_), 40 - 17);
  SendMessageW(hwnd_, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(WHEEL_DELTA)), 0);
  EXPECT_EQ(TopLine(hwnd_), 40 - 17 - 3);
  EXPECT_EQ(LineIndex(hwnd_), -1);  // the wheel scrolls, it does not select
}

TEST_F(CoolListWindow, ScrollBarButtonsTrackAndThumb) {
  Fill(100);  // top lines 0..83
  RECT bar = Bar();
  const int x = (bar.left + bar.right) / 2;
  const int button = bar.right - bar.left;
  Press(x, button / 2);  // up at the top: nothing
  EXPECT_EQ(TopLine(hwnd_), 0);
  Press(x, bar.bottom - button / 2);
  EXPECT_EQ(TopLine(hwnd_), 1);
  Send(WM_LBUTTONDBLCLK, MK_LBUTTON, x, bar.bottom - button / 2);  // a double-click steps too
  Send(WM_LBUTTONUP, 0, x, bar.bottom - button / 2);
  EXPECT_EQ(TopLine(hwnd_), 2);

  // Held down, the button steps again after its pause.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, x, bar.bottom - button / 2);
  Pump(1000);
  Send(WM_LBUTTONUP, 0, x, bar.bottom - button / 2);
  EXPECT_GT(TopLine(hwnd_), 4);
  int held = TopLine(hwnd_);
  Pump(200);
  EXPECT_EQ(TopLine(hwnd_), held);  // and stops when released

  // A press on the track puts the thumb's centre there: the middle of the track is the
  // middle of the range.
  Press(x, (bar.top + bar.bottom) / 2);
  EXPECT_NEAR(TopLine(hwnd_), 42, 2);
  // Dragging the thumb to the bottom reaches the last top line.
  int thumb_y = (bar.top + bar.bottom) / 2;
  Send(WM_LBUTTONDOWN, MK_LBUTTON, x, thumb_y);
  Send(WM_MOUSEMOVE, MK_LBUTTON, x, thumb_y + 100);
  Send(WM_MOUSEMOVE, MK_LBUTTON, x, bar.bottom + 50);
  Send(WM_LBUTTONUP, 0, x, bar.bottom + 50);
  EXPECT_EQ(TopLine(hwnd_), 83);
  EXPECT_EQ(BarValue(), 32767);
  EXPECT_EQ(LineIndex(hwnd_), -1);  // the bar never selects
}

TEST_F(CoolListWindow, ArrowStepsCoverLongListsInBarUnits) {
  for (int i = 0; i < 2000000; ++i) list_->AddItem("00401000:    90");
  RECT bar = Bar();
  int x = (bar.left + bar.right) / 2;
  Press(x, bar.bottom - (bar.right - bar.left) / 2);
  // One bar value is (2,000,000 - 17) / 32767 lines, about 61.
  EXPECT_NEAR(TopLine(hwnd_), 61, 1);
  EXPECT_EQ(BarValue(), 1);
  SendMessageW(hwnd_, WM_KEYDOWN, VK_END, 0);  // no selection: nothing
  list_->SetListIndex(1999999);
  EXPECT_EQ(TopLine(hwnd_), 2000000 - 17);
  EXPECT_EQ(BarValue(), 32767);
}

struct PaintCase {
  int style;
  COLORREF left;    // colour just inside the left edge of the selected line
  COLORREF middle;  // colour at three quarters of its width, clear of the text
  COLORREF right;   // colour just inside its right edge
};

bool Near(COLORREF a, COLORREF b) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= 8 && std::abs(GetGValue(a) - GetGValue(b)) <= 8 &&
         std::abs(GetBValue(a) - GetBValue(b)) <= 8;
}
std::string Hex(COLORREF c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06lX", static_cast<unsigned long>(c));
  return buf;
}

TEST_F(CoolListWindow, PaintsEachSelectionStyle) {
  const COLORREF normal = RGB(192, 255, 255);    // BackNormal 16777152
  const COLORREF selected = RGB(255, 224, 192);  // BackSelected 12640511
  const COLORREF g1 = RGB(255, 192, 128);        // BackSelectedG1 8438015
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  const COLORREF anded = normal & selected;
  const PaintCase cases[] = {
      {0, selected, selected, selected},
      {1, anded, anded, anded},
      {3, g1,
       RGB((255 * 1 + GetRValue(window) * 3) / 4, (192 * 1 + GetGValue(window) * 3) / 4,
           (128 * 1 + GetBValue(window) * 3) / 4),
       window},
      {4, normal, selected, normal},  // a box inset by one pixel
      {5, normal, normal, normal},
      {6, selected, selected, selected},  // no picture: solid
  };
  for (const PaintCase& c : cases) {
    SCOPED_TRACE("style " + std::to_string(c.style));
    ListProperties p = controls::ListingWindowProperties();
    p.select_mode_style = c.style;
    Make(p);
    Fill(30);  // the bar shows
    list_->SetListIndex(1);
    SetWindowPos(host_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    UpdateWindow(hwnd_);
    Pump(50);
    RECT bar = Bar();
    HDC dc = GetDC(hwnd_);
    int y = 18 + 9;
    COLORREF left = GetPixel(dc, 0, y);
    COLORREF middle = GetPixel(dc, bar.left * 3 / 4, y);
    COLORREF right = GetPixel(dc, bar.left - 1, y);
    COLORREF other = GetPixel(dc, bar.left * 3 / 4, 5 * 18 + 9);
    COLORREF track = GetPixel(dc, (bar.left + bar.right) / 2, bar.bottom - 40);
    ReleaseDC(hwnd_, dc);
    EXPECT_TRUE(Near(left, c.left)) << Hex(left) << " vs " << Hex(c.left);
    EXPECT_TRUE(Near(middle, c.middle)) << Hex(middle) << " vs " << Hex(c.middle);
    EXPECT_TRUE(Near(right, c.right)) << Hex(right) << " vs " << Hex(c.right);
    EXPECT_TRUE(Near(other, normal)) << Hex(other);  // an unselected line
    EXPECT_TRUE(Near(track, controls::TrackColour(GetSysColor(COLOR_BTNFACE)) & 0xFFFFFF))
        << Hex(track);
  }
  // Style 2: the gradient runs from top to bottom.
  ListProperties p = controls::ListingWindowProperties();
  p.select_mode_style = 2;
  Make(p);
  Fill(5);
  list_->SetListIndex(0);
  UpdateWindow(hwnd_);
  Pump(50);
  HDC dc = GetDC(hwnd_);
  COLORREF top = GetPixel(dc, 600, 0);
  COLORREF bottom = GetPixel(dc, 600, 17);
  ReleaseDC(hwnd_, dc);
  EXPECT_TRUE(Near(top, g1)) << Hex(top);
  EXPECT_TRUE(Near(bottom, window) || GetRValue(bottom) >= 250) << Hex(bottom);
}

}  // namespace
}  // namespace tarnwick::gui_test
