// Painting of the CoolList window: only the slots inside the update region, each line with its
// background (the selected one by SelectModeStyle), its text, and the control's own scroll
// bar. Everything is drawn into a back buffer of the client's size and copied in one go, so the
// cost of a paint depends on the visible slots only, never on the number of lines.
#include <algorithm>

#include "controls/win32/cool_list.h"
#include "controls/win32/wide_text.h"

namespace tarnwick::controls::win32 {
namespace {

// A line is never wider than this many characters on any screen; longer texts are cut
// before drawing so that a hostile or huge line costs no more than a normal one.
constexpr size_t kMaxDrawnChars = 2048;

void FillSolid(HDC dc, const RECT& rc, COLORREF colour) {
  SetDCBrushColor(dc, colour);
  FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

TRIVERTEX Vertex(LONG x, LONG y, COLORREF c) {
  TRIVERTEX v{};
  v.x = x;
  v.y = y;
  v.Red = static_cast<COLOR16>(GetRValue(c) << 8);
  v.Green = static_cast<COLOR16>(GetGValue(c) << 8);
  v.Blue = static_cast<COLOR16>(GetBValue(c) << 8);
  return v;
}

}  // namespace

COLORREF CoolList::Resolve(Colour c) const {
  return ResolveColour(c, [](uint32_t index) { return GetSysColor(static_cast<int>(index)); }) &
         0xFFFFFF;
}

void CoolList::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT client;
  GetClientRect(hwnd_, &client);
  if (client.right <= 0 || client.bottom <= 0) {
    EndPaint(hwnd_, &ps);
    return;
  }
  if (!back_dc_ || back_size_.cx != client.right || back_size_.cy != client.bottom) {
    if (back_dc_) {
      SelectObject(back_dc_, back_old_);
      DeleteDC(back_dc_);
    }
    if (back_bitmap_) DeleteObject(back_bitmap_);
    back_dc_ = CreateCompatibleDC(dc);
    back_bitmap_ = CreateCompatibleBitmap(dc, client.right, client.bottom);
    back_old_ = SelectObject(back_dc_, back_bitmap_);
    back_size_ = {client.right, client.bottom};
  }
  HDC mem = back_dc_;
  HGDIOBJ old_font = SelectObject(mem, font_);
  SetBkMode(mem, TRANSPARENT);

  const int h = std::max(layout_.line_height, 1);
  const int v = model_.VisibleLines();
  const int first = std::max<int>(ps.rcPaint.top / h, 0);
  const int last = std::min<int>(v - 1, (ps.rcPaint.bottom - 1) / h);
  for (int slot = first; slot <= last; ++slot) PaintSlot(mem, slot);
  if (client.bottom > v * h) {
    RECT rest{0, v * h, client.right, client.bottom};
    FillSolid(mem, rest, Resolve(model_.Properties().back_normal));
  }
  if (model_.ScrollBarShown()) PaintBar(mem);

  BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
         ps.rcPaint.bottom - ps.rcPaint.top, mem, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
  SelectObject(mem, old_font);
  EndPaint(hwnd_, &ps);
}

void CoolList::PaintSlot(HDC dc, int slot) {
  const ListProperties& p = model_.Properties();
  const int bar_width = ScrollBarWidth();
  Rect s = SlotRect(layout_, slot, bar_width);
  RECT rc{s.left, s.top, s.right, s.bottom};
  const int top = model_.TopIndex();
  const int line = top < 0 ? -1 : top + slot;
  if (line < 0 || line >= model_.ListCount()) {
    FillSolid(dc, rc, Resolve(p.back_normal));
    return;
  }
  const bool selected = model_.IsSelected(line);
  SelectionPaint sel;
  HFONT font = font_;
  COLORREF text;
  if (selected) {
    sel = DescribeSelection(p, /*has_picture=*/false);
    PaintSelectedBackground(dc, rc, sel);
    text = Resolve(sel.text);
    if (sel.underline && underline_font_) font = underline_font_;
  } else {
    FillSolid(dc, rc, Resolve(p.back_normal));
    text = Resolve(p.font_normal);
  }
  if (!IsWindowEnabled(hwnd_)) text = GetSysColor(COLOR_GRAYTEXT);

  std::string_view utf8 = ShownItemText(line, shown_line_);
  if (!p.word_wrap && utf8.size() > kMaxDrawnChars * 3) utf8 = utf8.substr(0, kMaxDrawnChars * 3);
  ShownLineText(utf8, wide_);
  if (!p.word_wrap && wide_.size() > kMaxDrawnChars) wide_.resize(kMaxDrawnChars);

  Rect t = TextRect(layout_, p, slot, bar_width);
  // Scrolled sideways, the text starts left of its rectangle and is cut at the same right edge.
  RECT trc{t.left - sideways_, t.top, t.right, t.bottom};
  UINT format = DT_NOPREFIX;
  if (p.word_wrap) {
    format |= DT_WORDBREAK;
    if (p.alignment == static_cast<int>(TextAlignment::kCentre)) format |= DT_CENTER;
    if (p.alignment == static_cast<int>(TextAlignment::kRight)) format |= DT_RIGHT;
  } else {
    format |= DT_SINGLELINE | DT_VCENTER | DT_LEFT;
  }
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, text);
  // Without DT_NOCLIP the text is cut at the text rectangle.
  DrawTextW(dc, wide_.data(), static_cast<int>(wide_.size()), &trc, format);
  SelectObject(dc, old);

  if (selected && sel.and_overlay) {
    SetDCBrushColor(dc, Resolve(sel.overlay));
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(DC_BRUSH));
    PatBlt(dc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, kPatternAndRop);
    SelectObject(dc, old_brush);
  }
  if (selected && p.focus && GetFocus() == hwnd_) DrawFocusRect(dc, &rc);
}

void CoolList::PaintSelectedBackground(HDC dc, const RECT& rc, const SelectionPaint& s) {
  switch (s.fill) {
    case SelectionPaint::Fill::kGradientHorizontal:
    case SelectionPaint::Fill::kGradientVertical: {
      TRIVERTEX v[2] = {Vertex(rc.left, rc.top, Resolve(s.from)),
                        Vertex(rc.right, rc.bottom, Resolve(s.to))};
      GRADIENT_RECT gr{0, 1};
      GradientFill(dc, v, 2, &gr, 1,
                   s.fill == SelectionPaint::Fill::kGradientHorizontal ? GRADIENT_FILL_RECT_H
                                                                       : GRADIENT_FILL_RECT_V);
      break;
    }
    case SelectionPaint::Fill::kSolid:
    case SelectionPaint::Fill::kPicture:
      FillSolid(dc, rc, Resolve(s.background));
      break;
  }
  if (s.box) {
    RECT b = rc;
    InflateRect(&b, -s.box_offset, -s.box_offset);
    SetDCBrushColor(dc, Resolve(s.box_fill));
    SetDCPenColor(dc, Resolve(s.box_border));
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(DC_BRUSH));
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(DC_PEN));
    RoundRect(dc, b.left, b.top, b.right, b.bottom, s.box_radius, s.box_radius);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
  }
}

void CoolList::PaintBar(HDC dc) {
  RECT bar = BarRect();
  auto place = [&bar](Rect r) {
    return RECT{bar.left + r.left, bar.top + r.top, bar.left + r.right, bar.top + r.bottom};
  };
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  FillSolid(dc, place(bar_.Track()), TrackColour(face));
  RECT up = place(bar_.UpButton());
  RECT down = place(bar_.DownButton());
  DrawFrameControl(dc, &up, DFC_SCROLL,
                   DFCS_SCROLLUP | (track_ == Track::kArrowUp ? DFCS_PUSHED : 0));
  DrawFrameControl(dc, &down, DFC_SCROLL,
                   DFCS_SCROLLDOWN | (track_ == Track::kArrowDown ? DFCS_PUSHED : 0));
  RECT thumb = place(bar_.Thumb());
  FillSolid(dc, thumb, face);
  DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
}

}  // namespace tarnwick::controls::win32
