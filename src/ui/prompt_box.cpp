#include "ui/prompt_box.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "ui/window_text.h"

namespace tarnwick::ui {
namespace {

PromptAnswerer g_answerer = nullptr;

constexpr wchar_t kPromptClass[] = L"TarnwickPrompt";
constexpr int kEditId = 10;
constexpr int kCheckId = 11;

// The state of one open box, on the stack of PromptText.
struct PromptState {
  HWND edit = nullptr;
  HWND check = nullptr;
  bool done = false;
  bool ok = false;
  PromptAnswer answer;
};

LRESULT CALLBACK PromptProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* state = reinterpret_cast<PromptState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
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
  const int width = 420;
  const int height = with_check ? 132 : 108;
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
  HWND box = CreateWindowExW(WS_EX_DLGMODALFRAME, kPromptClass, request.title.c_str(), style,
                             around.left + ((around.right - around.left) - w) / 2,
                             around.top + ((around.bottom - around.top) - h) / 2, w, h, owner,
                             nullptr, instance, &state);
  if (!box) return std::nullopt;
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  Child(L"STATIC", request.label.c_str(), 0, 12, 10, width - 24, 18, box, -1, font);
  state.edit = Child(L"EDIT", request.text.c_str(), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 12, 32,
                     width - 24, 22, box, kEditId, font);
  SendMessageW(state.edit, EM_SETLIMITTEXT, 4096, 0);
  int y = 64;
  if (with_check) {
    state.check = Child(L"BUTTON", request.check.c_str(), WS_TABSTOP | BS_AUTOCHECKBOX, 12, y,
                        width - 24, 20, box, kCheckId, font);
    if (request.checked) SendMessageW(state.check, BM_SETCHECK, BST_CHECKED, 0);
    y += 26;
  }
  Child(L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, width - 184, y + 6, 80, 26, box, IDOK,
        font);
  Child(L"BUTTON", L"Cancel", WS_TABSTOP, width - 92, y + 6, 80, 26, box, IDCANCEL, font);
  SendMessageW(state.edit, EM_SETSEL, 0, -1);

  const bool owner_enabled = owner && IsWindowEnabled(owner);
  if (owner_enabled) EnableWindow(owner, FALSE);
  ShowWindow(box, SW_SHOW);
  SetFocus(state.edit);
  MSG msg;
  while (!state.done && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE) &&
        (msg.hwnd == box || IsChild(box, msg.hwnd))) {
      SendMessageW(box, WM_COMMAND, msg.wParam == VK_RETURN ? IDOK : IDCANCEL, 0);
      continue;
    }
    if (IsDialogMessageW(box, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (owner_enabled) EnableWindow(owner, TRUE);
  DestroyWindow(box);
  if (owner) SetActiveWindow(owner);
  if (!state.ok) return std::nullopt;
  return state.answer;
}

std::optional<std::wstring> PromptSavePath(HWND owner, const std::wstring& title,
                                           const std::wstring& name) {
  if (g_answerer) {
    PromptRequest r;
    r.title = title;
    r.text = name;
    std::optional<PromptAnswer> a = g_answerer(r);
    if (!a) return std::nullopt;
    return a->text;
  }
  std::vector<wchar_t> path(32768, L'\0');
  name.copy(path.data(), std::min(name.size(), path.size() - 1));
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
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
