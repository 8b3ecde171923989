/*
 * Builds the one-line prompt by hand from a registered window class instead of a dialog template,
 * sizing every control from the system message font, then runs its own modal message loop until
 * OK, Cancel, Enter, Esc or closing ends it. PromptProc only records the outcome in a PromptState
 * that lives on PromptText's stack, reached through the window's user data, so the loop can still
 * read it after the box is destroyed. PromptSavePath wraps the system Save As box. When an
 * answerer is installed, both functions hand it the request instead of showing anything.
 */
#include "ui/prompt_box.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "ui/layout.h"
#include "ui/window_text.h"

namespace tarnwick::ui {
namespace {

PromptAnswerer g_answerer = nullptr;

constexpr wchar_t kPromptClass[] = L"TarnwickPrompt";
// The label's least and greatest width, in average characters of the box's font.
constexpr int kLeastLabelChars = 48;
constexpr int kMostLabelChars = 90;
constexpr int kEditId = 10;
constexpr int kCheckId = 11;

// The state of one open box, on the stack of PromptText.
struct PromptState {
  HWND edit = nullptr;
  HWND check = nullptr;
  // Set by OK, Cancel or closing; the modal loop in PromptText stops once it is true.
  bool done = false;
  bool ok = false;
  // Filled only on OK, read from the controls while they still exist.
  PromptAnswer answer;
};

LRESULT CALLBACK PromptProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* state = reinterpret_cast<PromptState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    // The PromptState passed to CreateWindowExW is stored here so that later messages find it;
    // messages before WM_NCCREATE see a null state and fall through to the default handling.
    case WM_NCCREATE:
      SetWindowLongPtrW(
          hwnd, GWLP_USERDATA,
          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
      break;
    case WM_COMMAND:
      if (!state) break;
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
        state->ok = LOWORD(wp) == IDOK;
        if (state->ok) {
          state->answer.text = WindowText(state->edit);
          state->answer.checked =
              state->check && SendMessageW(state->check, BM_GETCHECK, 0, 0) == BST_CHECKED;
        }
        state->done = true;
        return 0;
      }
      break;
    // Closing from the caption ends the loop with ok still false, the same as Cancel. Returning 0
    // keeps DefWindowProcW from destroying the box, which PromptText does itself after the loop.
    case WM_CLOSE:
      if (state) state->done = true;
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND Child(const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h,
           HWND parent, int id, HFONT font) {
  HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
  SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return c;
}

}  // namespace

void SetPromptAnswerer(PromptAnswerer answerer) {
  g_answerer = answerer;
}

std::optional<PromptAnswer> PromptText(HWND owner, const PromptRequest& request) {
  if (g_answerer) return g_answerer(request);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  // The class is registered on the first prompt and reused by later ones.
  if (!GetClassInfoExW(instance, kPromptClass, &wc)) {
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &PromptProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kPromptClass;
    if (!RegisterClassExW(&wc)) return std::nullopt;
  }
  const bool with_check = !request.check.empty();
  // Every size from the box's font (the system's message font at the owner's resolution):
  // the label wraps within its width and is as tall as its lines.
  const int dpi = WindowDpi(owner);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  HFONT font = nullptr;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    font = CreateFontIndirectW(&metrics.lfMessageFont);
  // Only a font created here is deleted later; the stock fallback is never freed.
  const bool own_font = font != nullptr;
  if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  const FontBox chars = MeasureFont(font);
  const int margin = std::max(Scale(10, dpi), chars.Width(2));
  const int gap = std::max(Scale(6, dpi), chars.line_height / 2);
  // Example: a label measuring 30 average characters still gets 48 characters of width, and one of
  // 120 is capped at 90 and wraps onto more lines.
  const int label_width = std::clamp(TextWidth(font, request.label), chars.Width(kLeastLabelChars),
                                     chars.Width(kMostLabelChars));
  RECT label_rect{0, 0, label_width, 0};
  {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old_font = SelectObject(dc, font);
    // DT_CALCRECT draws nothing; it only sets label_rect.bottom to the height of the text wrapped
    // at label_width.
    DrawTextW(dc, request.label.c_str(), static_cast<int>(request.label.size()), &label_rect,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old_font);
    ReleaseDC(nullptr, dc);
  }
  // An empty label still keeps one line of height.
  const int label_height = std::max<int>(label_rect.bottom, chars.line_height);
  const int edit_height = chars.line_height + Scale(8, dpi);
  const int check_height = chars.line_height + Scale(6, dpi);
  const int button_width =
      std::max(WidestText(font, {L"OK", L"Cancel"}) + chars.Width(6), Scale(80, dpi));
  const int button_height = chars.line_height + Scale(12, dpi);
  const int width = label_width + 2 * margin;
  int y = margin + label_height + gap / 2;
  const int edit_top = y;
  y += edit_height + gap;
  const int check_top = y;
  if (with_check) y += check_height + gap;
  const int buttons_top = y;
  const int height = buttons_top + button_height + margin;

  RECT frame{0, 0, width, height};
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
  RECT around{};
  if (owner) {
    GetWindowRect(owner, &around);
  } else {
    around = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  const int w = frame.right - frame.left;
  const int h = frame.bottom - frame.top;
  PromptState state;
  // Centred over the owner's window rectangle, or over the primary screen when there is no owner;
  // &state becomes lpCreateParams for PromptProc.
  HWND box = CreateWindowExW(WS_EX_DLGMODALFRAME, kPromptClass, request.title.c_str(), style,
                             around.left + ((around.right - around.left) - w) / 2,
                             around.top + ((around.bottom - around.top) - h) / 2, w, h, owner,
                             nullptr, instance, &state);
  if (!box) {
    if (own_font) DeleteObject(font);
    return std::nullopt;
  }
  Child(L"STATIC", request.label.c_str(), SS_NOPREFIX, margin, margin, label_width, label_height,
        box, -1, font);
  state.edit = Child(L"EDIT", request.text.c_str(), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, margin,
                     edit_top, label_width, edit_height, box, kEditId, font);
  SendMessageW(state.edit, EM_SETLIMITTEXT, 4096, 0);
  if (with_check) {
    state.check = Child(L"BUTTON", request.check.c_str(), WS_TABSTOP | BS_AUTOCHECKBOX, margin,
                        check_top, label_width, check_height, box, kCheckId, font);
    if (request.checked) SendMessageW(state.check, BM_SETCHECK, BST_CHECKED, 0);
  }
  // OK sits one gap to the left of Cancel, and both are flush with the right margin.
  Child(L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, width - margin - 2 * button_width - gap,
        buttons_top, button_width, button_height, box, IDOK, font);
  Child(L"BUTTON", L"Cancel", WS_TABSTOP, width - margin - button_width, buttons_top, button_width,
        button_height, box, IDCANCEL, font);
  SendMessageW(state.edit, EM_SETSEL, 0, -1);

  // The owner is disabled only when it was enabled, so an owner that was already disabled stays
  // disabled afterwards.
  const bool owner_enabled = owner && IsWindowEnabled(owner);
  if (owner_enabled) EnableWindow(owner, FALSE);
  ShowWindow(box, SW_SHOW);
  SetFocus(state.edit);
  MSG msg;
  // The loop also stops when GetMessageW returns 0 or less, which ends the prompt as a cancel.
  while (!state.done && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Enter and Esc in the box or any of its controls are turned into OK and Cancel here, before
    // the dialog key handling sees them; the same keys in other windows pass on.
    if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE) &&
        (msg.hwnd == box || IsChild(box, msg.hwnd))) {
      SendMessageW(box, WM_COMMAND, msg.wParam == VK_RETURN ? IDOK : IDCANCEL, 0);
      continue;
    }
    if (IsDialogMessageW(box, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The owner is enabled again before DestroyWindow so that activation can return to it.
  if (owner_enabled) EnableWindow(owner, TRUE);
  DestroyWindow(box);
  if (own_font) DeleteObject(font);
  if (owner) SetActiveWindow(owner);
  if (!state.ok) return std::nullopt;
  return state.answer;
}

std::optional<std::wstring> PromptSavePath(HWND owner, const std::wstring& title,
                                           const std::wstring& name) {
  // The answerer gets the title and the proposed name as its text, and its answer's text is taken
  // as the path; the check box state is ignored.
  if (g_answerer) {
    PromptRequest r;
    r.title = title;
    r.text = name;
    std::optional<PromptAnswer> a = g_answerer(r);
    if (!a) return std::nullopt;
    return a->text;
  }
  // 32768 characters holds the longest extended-length path. The proposed name is cut to fit, and
  // the rest of the buffer stays zeroed, so it is always terminated.
  std::vector<wchar_t> path(32768, L'\0');
  name.copy(path.data(), std::min(name.size(), path.size() - 1));
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  // The filter is pairs of display text and pattern, each ended by a null, with the list ended by
  // a second null.
  ofn.lpstrFilter = L"Text files (*.txt)\0*.txt\0All files\0*.*\0";
  ofn.lpstrFile = path.data();
  ofn.nMaxFile = static_cast<DWORD>(path.size());
  ofn.lpstrTitle = title.c_str();
  ofn.lpstrDefExt = L"txt";
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&ofn)) return std::nullopt;
  return std::wstring(path.data());
}

}  // namespace tarnwick::ui
