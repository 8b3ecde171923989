/*
 * Builds the program's shared state: the session over the platform, fonts made at the starting
 * resolution and at each other resolution asked for, and two icons drawn at the system's icon
 * sizes. It also keeps the module analyses shared by the listings, dropped once the session's
 * generation or its module records change, and two listing options kept in the settings. The count
 * of open windows posts WM_QUIT when it reaches zero. The free helpers create and centre top-level
 * windows, child controls, report lists and tooltips, and filter messages before dispatch.
 */
#include "ui/app.h"

#include <commctrl.h>

#include <algorithm>

#include "controls/win32/cool_list.h"
#include "ui/frm_dasm.h"
#include "ui/frm_main.h"
#include "ui/frm_peinfo.h"
#include "ui/layout.h"
#include "ui/ui_ids.h"

namespace tarnwick::ui {
namespace {

// Width 0 lets the font mapper choose the width that suits `height`; italic, underline and
// strike-out are all off.
HFONT MakeFont(const wchar_t* face, int height, int weight, BYTE charset,
               BYTE pitch = DEFAULT_PITCH | FF_DONTCARE) {
  return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, pitch, face);
}

// Font height in pixels of a size in hundredths of a point, at `dpi`.
int FontHeight(int centipoints, int dpi) {
  // A negative height asks for the character height without internal leading; 7200 is hundredths
  // of a point per inch. Example: 900 at 96 dpi gives MulDiv(900, 96, 7200) = 12, so -12.
  return -MulDiv(centipoints, dpi, 7200);
}

// The windows' fonts at `dpi`; `system_dpi` is the resolution the system's metrics are given at.
std::array<HFONT, 4> MakeFonts(int dpi, int system_dpi) {
  // Slots are indexed by the UiFont values, so the enum's order decides which font lands where.
  std::array<HFONT, 4> fonts{};
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    // The system gives the message font at `system_dpi`; it is rescaled to `dpi`, e.g. -12 at 96
    // becomes -18 at 144.
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, system_dpi);
    fonts[static_cast<int>(UiFont::kDialog)] = CreateFontIndirectW(&metrics.lfMessageFont);
  } else {
    // When the system metrics can't be read, the dialog font is Tahoma 8 point instead.
    fonts[static_cast<int>(UiFont::kDialog)] =
        MakeFont(L"Tahoma", FontHeight(800, dpi), FW_NORMAL, DEFAULT_CHARSET);
  }
  fonts[static_cast<int>(UiFont::kArial9)] =
      MakeFont(L"Arial", FontHeight(900, dpi), FW_NORMAL, DEFAULT_CHARSET);
  fonts[static_cast<int>(UiFont::kFieldBold)] =
      MakeFont(L"Tahoma", FontHeight(825, dpi), FW_BOLD, DEFAULT_CHARSET);
  fonts[static_cast<int>(UiFont::kSimSun9)] =
      MakeFont(L"SimSun", FontHeight(900, dpi), FW_NORMAL, GB2312_CHARSET, FIXED_PITCH | FF_MODERN);
  return fonts;
}

// The program's icon, drawn: a white listing on a blue square with a red jump arrow.
HICON MakeIcon(int size) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // The bitmap is made compatible with the screen, not with the memory DC, whose default bitmap is
  // monochrome.
  HBITMAP colour = CreateCompatibleBitmap(screen, size, size);
  HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);  // all zero: opaque
  HGDIOBJ old = SelectObject(dc, colour);
  RECT all{0, 0, size, size};
  SetDCBrushColor(dc, RGB(32, 64, 160));
  // The DC_BRUSH stock brush paints in the colour last given to SetDCBrushColor, so one brush
  // serves every fill.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  SetDCBrushColor(dc, RGB(255, 255, 192));
  // The drawing is laid on an 8 x 8 grid. At size 32, unit is 4 and the three lines span x 12..28
  // at y 4..8, 12..16 and 20..24.
  const int unit = size / 8;
  for (int i = 0; i < 3; ++i) {
    RECT line{unit * 3, unit * (1 + 2 * i), size - unit, unit * (2 + 2 * i)};
    FillRect(dc, &line, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  }
  SetDCBrushColor(dc, RGB(255, 96, 64));
  // The red bar (x 4..8, y 4..24 at size 32) and its foot (x 4..12, y 20..24) together form an L
  // at the left.
  RECT bar{unit, unit, unit * 2, unit * 6};
  FillRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  RECT foot{unit, unit * 5, unit * 3, unit * 6};
  FillRect(dc, &foot, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  // The colour bitmap is deselected before CreateIconIndirect uses it. That call copies the
  // bitmaps, so both can be deleted right after.
  SelectObject(dc, old);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(colour);
  DeleteObject(mask);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return icon;
}

}  // namespace

// session_ takes platform_, messages_ and log_ by reference, so those members must stay declared
// before it in App.
App::App(HINSTANCE instance, std::unique_ptr<process::Platform> platform)
    : instance_(instance),
      platform_(std::move(platform)),
      log_(process::ProgramLogPath(process::RunningExecutablePath())),
      session_(*platform_, messages_, log_) {
  fonts_dpi_ = SystemDpi();
  // The start resolution is passed as both `dpi` and `system_dpi`, so the system's message font
  // keeps its own height.
  const std::array<HFONT, 4> fonts = MakeFonts(fonts_dpi_, fonts_dpi_);
  std::copy(fonts.begin(), fonts.end(), fonts_);
  // The large and small icons are drawn at the sizes the system uses for each.
  icon_ = MakeIcon(GetSystemMetrics(SM_CXICON));
  small_icon_ = MakeIcon(GetSystemMetrics(SM_CXSMICON));
}

App::~App() {
  for (HFONT f : fonts_)
    if (f) DeleteObject(f);
  // Fonts made for other resolutions live until here, so every HFONT that Font(font, dpi) handed
  // out stays valid while the App exists.
  for (const FontSet& set : dpi_fonts_)
    for (HFONT f : set.fonts)
      if (f) DeleteObject(f);
  if (icon_) DestroyIcon(icon_);
  if (small_icon_) DestroyIcon(small_icon_);
}

// A non-positive `dpi` or the start resolution gives the start set. Any other resolution is looked
// up among the sets made so far, or a new set is made scaled from the start resolution and kept.
HFONT App::Font(UiFont font, int dpi) {
  if (dpi <= 0 || dpi == fonts_dpi_) return Font(font);
  for (const FontSet& set : dpi_fonts_)
    if (set.dpi == dpi) return set.fonts[static_cast<size_t>(font)];
  dpi_fonts_.push_back({dpi, MakeFonts(dpi, fonts_dpi_)});
  return dpi_fonts_.back().fonts[static_cast<size_t>(font)];
}

bool App::RegisterClasses() {
  // The && chain stops at the first class that fails, leaving the later ones unregistered.
  return FrmMain::RegisterWindowClass(instance_) && FrmDasm::RegisterWindowClass(instance_) &&
         FrmPeinfo::RegisterWindowClass(instance_) &&
         controls::win32::CoolList::RegisterWindowClass(instance_);
}

namespace {

constexpr char kLinearListingKey[] = "listing.linear";
constexpr char kByteColumnKey[] = "listing.bytes";

// The lists match only when they are equally long and each pair in the same position has the same
// base, size, name and path; the same modules in another order count as different.
bool SameModules(const std::vector<process::ModuleRecord>& a,
                 const std::vector<process::ModuleRecord>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const process::ModuleRecord& x, const process::ModuleRecord& y) {
                      return x.base == y.base && x.size == y.size && x.name == y.name &&
                             x.path == y.path;
                    });
}

}  // namespace

namespace {
// Shared by every App and read on each Analyses call; set only through the static
// SetAnalysisInBackground.
bool analyse_in_background = true;
}  // namespace

std::shared_ptr<analysis::ModuleAnalyses> App::Analyses() {
  const std::vector<process::ModuleRecord>& now = session_.modules.records();
  // A new session generation or a different module list drops the cache. Windows still holding the
  // old shared_ptr keep their analyses alive.
  if (analyses_ &&
      (session_.generation != analysed_generation_ || !SameModules(now, analysed_modules_))) {
    analyses_ = nullptr;
  }
  if (!analyses_) {
    // The records and generation are noted at the same moment the analyses are made, so the next
    // call compares against what these were made for.
    analyses_ = std::make_shared<analysis::ModuleAnalyses>(session_.target, session_.modules,
                                                           &session_.symbols);
    analysed_modules_ = now;
    analysed_generation_ = session_.generation;
  }
  // The listing windows analyse a module in the background and list it meanwhile with what
  // is known; the analyses wanted are taken by the window that listed.
  analyses_->set_make_on_demand(!analyse_in_background);
  return analyses_;
}

void App::SetAnalysisInBackground(bool background) {
  analyse_in_background = background;
}

void App::ForgetAnalyses() {
  // analysed_generation_ is left as it was; the null analyses_ alone makes the next Analyses call
  // build anew.
  analyses_ = nullptr;
  analysed_modules_.clear();
}

bool App::linear_listing() const {
  const std::vector<int32_t>* v = settings_.text().Find(kLinearListingKey);
  // A missing key, an empty value or a first value of 0 all read as not linear.
  return v && !v->empty() && (*v)[0] != 0;
}

// Each change is written to the settings store at once.
void App::set_linear_listing(bool linear) {
  settings_.text().Set(kLinearListingKey, {linear ? 1 : 0});
  settings_.Save();
}

App::ByteColumn App::byte_column() const {
  const std::vector<int32_t>* v = settings_.text().Find(kByteColumnKey);
  // Anything outside 0..2 (missing, empty, or a stored 5) reads as kWhole.
  if (!v || v->empty() || (*v)[0] < 0 || (*v)[0] > 2) return ByteColumn::kWhole;
  return static_cast<ByteColumn>((*v)[0]);
}

void App::set_byte_column(ByteColumn shown) {
  settings_.text().Set(kByteColumnKey, {static_cast<int32_t>(shown)});
  settings_.Save();
}

void App::WindowClosed() {
  // The count never goes below zero. A close with the count already at zero still posts WM_QUIT
  // when quitting is on.
  if (open_windows_ > 0) --open_windows_;
  if (open_windows_ == 0 && quit_on_last_window_) PostQuitMessage(0);
}

bool PreTranslateProgramMessage(MSG& msg) {
  // Thread messages (no window) and windows without a root pass through untouched.
  HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  if (!root) return false;
  // F5 is taken only inside a main window, where it runs the refresh command synchronously and is
  // consumed.
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_F5 && FrmMain::FromWindow(root)) {
    SendMessageW(root, WM_COMMAND, IDC_REFRESH, 0);
    return true;
  }
  // Every top-level window gets dialog keyboard handling on its root; CreateCentredWindow gives
  // them WS_EX_CONTROLPARENT so Tab reaches nested controls.
  return IsDialogMessageW(root, &msg) != FALSE;  // Tab between controls, Enter, Esc
}

bool RegisterFormClass(HINSTANCE instance, const wchar_t* window_class, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // A system colour index plus one is the Win32 form for a class background in that colour. No
  // class icon is set, because Form sets the icons per window at WM_CREATE.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = window_class;
  // An existing class counts as success, so the Create functions can register on every call.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CreateCentredWindow(HINSTANCE instance, const wchar_t* window_class, const wchar_t* caption,
                         int client_width, int client_height, void* object, bool sizable) {
  const DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN |
                       (sizable ? WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX : 0);
  constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;
  RECT outer{0, 0, client_width, client_height};
  // Turns the client size into the outer size for this style; FALSE means no menu bar.
  AdjustWindowRectEx(&outer, kStyle, FALSE, kExStyle);
  int width = outer.right - outer.left;
  int height = outer.bottom - outer.top;
  // Centred on the primary screen; a window larger than the screen gets a negative position.
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  return CreateWindowExW(kExStyle, window_class, caption, kStyle, x, y, width, height, nullptr,
                         nullptr, instance, object);
}

void ShowAndPaint(HWND hwnd) {
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
}

HWND CreateChild(const wchar_t* window_class, const wchar_t* text, DWORD style, DWORD ex_style,
                 int x, int y, int width, int height, HWND parent, int id, HFONT font) {
  HWND hwnd = CreateWindowExW(
      ex_style, window_class, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  // The font is set without redrawing, since the control is still being made.
  if (hwnd && font) SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return hwnd;
}

HWND CreateReportList(HWND parent, int id, int x, int y, int width, int height,
                      std::span<const ListColumn> columns, HFONT font, DWORD extra_style) {
  HWND list = CreateChild(WC_LISTVIEWW, nullptr,
                          WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | extra_style,
                          WS_EX_CLIENTEDGE, x, y, width, height, parent, id, font);
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  for (size_t i = 0; i < columns.size(); ++i) {
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.fmt = columns[i].format;
    c.cx = columns[i].width;
    // LVCOLUMNW takes a non-const pointer; inserting a column only reads the title.
    c.pszText = const_cast<wchar_t*>(columns[i].title);
    ListView_InsertColumn(list, static_cast<int>(i), &c);
  }
  return list;
}

// `cells` must hold at least `count` strings and at least one, since cells[0] is always read. The
// row is appended after the last one; when the insert fails, no other cell is set.
void AddListRow(HWND list, const std::wstring* cells, int count) {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = ListView_GetItemCount(list);
  item.pszText = const_cast<wchar_t*>(cells[0].c_str());
  int row = ListView_InsertItem(list, &item);
  if (row < 0) return;
  for (int i = 1; i < count; ++i)
    ListView_SetItemText(list, row, i, const_cast<wchar_t*>(cells[i].c_str()));
}

void AddToolTip(HWND control, const wchar_t* text) {
  // The tooltip is owned by `control`, so it is destroyed together with that control.
  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, control, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  if (!tip) return;
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  // TTF_IDISHWND makes the whole control the tool's area; TTF_SUBCLASS lets the tooltip watch the
  // control's mouse messages itself.
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = control;
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  ti.lpszText = const_cast<wchar_t*>(text);
  SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

}  // namespace tarnwick::ui
