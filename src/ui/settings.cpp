/*
 * Keeps the program's settings text tied to one file path: Load reads and parses it, Save writes
 * it back through a temporary file that is moved over the old one, and the other methods put
 * window placements and list column widths into that text under keys and read them back. Load must
 * come first, since the path it sets is where Save writes. A placement is five numbers (left, top,
 * right, bottom, and 1 when maximised). Column widths are stored at kBaseDpi and scaled to the
 * window's DPI when restored.
 */
#include "ui/settings.h"

#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "ui/layout.h"
#include "ui/report_table.h"

namespace tarnwick::ui {
namespace {

// The clamp is applied to the stored, unscaled width, so a damaged value is bounded before Scale
// multiplies it.
constexpr int kMaxColumnWidth = 4000;  // pixels at 96 DPI

// Cuts at the last backslash or slash, so "C:\a\settings.ini" gives "C:\a". A bare file name gives
// an empty folder, and Save then makes no directory.
std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

std::wstring Settings::DefaultPath() {
  wchar_t folder[MAX_PATH] = L"";
  // A failed lookup or an empty folder gives an empty path, which Load keeps as nothing to read
  // and Save refuses.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)) ||
      folder[0] == L'\0')
    return {};
  return std::wstring(folder) + L"\\Tarnwick\\settings.ini";
}

void Settings::Load(const std::wstring& path) {
  // The path is kept even when the file cannot be read, so a later Save still writes there.
  // Clearing text_ first means a missing or unreadable file leaves the defaults.
  path_ = path;
  text_ = {};
  if (path_.empty()) return;
  HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // One byte more than the text may have: a longer file is not read.
  std::string bytes(base::SettingsText::kMaxBytes + 1, '\0');
  DWORD got = 0;
  bool read = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(file);
  if (!read) return;
  // Only the bytes actually read are kept, so Parse gets at most kMaxBytes + 1 bytes.
  bytes.resize(got);
  text_ = base::SettingsText::Parse(bytes);
}

bool Settings::Save() const {
  if (path_.empty()) return false;
  const std::wstring folder = FolderOf(path_);
  // The result is ignored because an existing folder also fails here. Only the last folder level
  // is made.
  if (!folder.empty()) CreateDirectoryW(folder.c_str(), nullptr);
  // Writing a ".new" sibling and moving it into place leaves the old file whole when any write
  // step fails.
  const std::wstring temporary = path_ + L".new";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::string bytes = text_.Format();
  DWORD written = 0;
  // A short write counts as a failure too.
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  CloseHandle(file);
  // The move is tried only after a full write. On any failure the temporary is deleted.
  ok = ok && MoveFileExW(temporary.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!ok) DeleteFileW(temporary.c_str());
  return ok;
}

void Settings::KeepPlacement(HWND hwnd, const char* key) {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  if (!GetWindowPlacement(hwnd, &wp)) return;
  const RECT& r = wp.rcNormalPosition;
  // (A window being destroyed may already be hidden; its style still says maximised.)
  const bool maximised = wp.showCmd == SW_SHOWMAXIMIZED || IsZoomed(hwnd);
  text_.Set(key, {r.left, r.top, r.right, r.bottom, maximised ? 1 : 0});
}

std::optional<Settings::Placement> Settings::KeptPlacement(const char* key, int min_width,
                                                           int min_height) const {
  const std::vector<int32_t>* v = text_.Find(key);
  // Any other count is not a placement and is ignored.
  if (!v || v->size() != 5) return std::nullopt;
  RECT r{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
  // The 64-bit difference cannot overflow: left -2147483648 and right 2147483647 give 4294967295,
  // which the four-screens test below rejects.
  const int64_t width = int64_t{r.right} - r.left;
  const int64_t height = int64_t{r.bottom} - r.top;
  const int64_t screen_w = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int64_t screen_h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (width < min_width || height < min_height || width > 4 * screen_w || height > 4 * screen_h)
    return std::nullopt;
  // Some of its caption must lie on a monitor.
  RECT caption{r.left, r.top, r.right, r.top + 24};
  // The caption is a 24-pixel strip along the top edge. When it touches no monitor,
  // MONITOR_DEFAULTTONULL yields null and nothing is restored.
  if (!MonitorFromRect(&caption, MONITOR_DEFAULTTONULL)) return std::nullopt;
  // Any stored value other than 1 reads as not maximised.
  return Placement{r, (*v)[4] == 1};
}

std::optional<bool> Settings::RestorePlacement(HWND hwnd, const char* key, int min_width,
                                               int min_height) const {
  const std::optional<Placement> kept = KeptPlacement(key, min_width, min_height);
  if (!kept) return std::nullopt;
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  // A hidden window stays hidden. The maximised state is not applied here; it is returned so the
  // caller can apply it.
  wp.showCmd = IsWindowVisible(hwnd) ? SW_SHOWNORMAL : SW_HIDE;
  wp.rcNormalPosition = kept->rect;
  if (!SetWindowPlacement(hwnd, &wp)) return std::nullopt;
  return kept->maximised;
}

void Settings::KeepColumns(HWND list, const char* key, int dpi) {
  std::vector<int32_t> widths;
  // MulDiv rounds, so saving and then restoring at the same DPI may change a width by a pixel.
  for (int w : ColumnWidths(list)) widths.push_back(MulDiv(w, kBaseDpi, dpi));
  text_.Set(key, std::move(widths));
}

bool Settings::RestoreColumns(HWND list, const char* key, int dpi) const {
  const std::vector<int32_t>* v = text_.Find(key);
  if (!v || v->empty()) return false;
  std::vector<int> widths;
  // A negative stored width becomes 0, and a large one becomes kMaxColumnWidth before scaling.
  for (int32_t w : *v) widths.push_back(Scale(std::clamp<int32_t>(w, 0, kMaxColumnWidth), dpi));
  SetColumnWidths(list, widths);
  return true;
}

}  // namespace tarnwick::ui
