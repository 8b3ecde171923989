// Sizes and offsets of 64 bits in the 32-bit build too.
#define _FILE_OFFSET_BITS 64

#include "base/host_file.h"

#include <algorithm>
#include <array>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tarnwick::base {
namespace {

// '/' separates parts in both styles and '\' only in Windows paths, so under POSIX a backslash is
// part of a name.
bool IsSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::kWindows && c == '\\');
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only ASCII a-z are folded, so every other byte must match exactly.
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// A name Windows takes as a device in any folder: CON, PRN, AUX, NUL, COM0-9, LPT0-9 (and
// the superscript digits ¹²³), CONIN$, CONOUT$, with or without an extension, with spaces or
// dots before it.
bool IsWindowsDeviceName(std::string_view part) {
  // Only the text before the first '.' counts, less trailing spaces and dots: "com1 .log" leaves
  // "com1", which matches.
  std::string_view stem = part.substr(0, part.find('.'));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.remove_suffix(1);
  for (std::string_view d : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (SameNoCase(stem, d)) return true;
  }
  if (stem.size() >= 4 &&
      (SameNoCase(stem.substr(0, 3), "COM") || SameNoCase(stem.substr(0, 3), "LPT"))) {
    const std::string_view digit = stem.substr(3);
    // A single ASCII digit may follow COM or LPT; the two-byte texts below are compared as whole
    // strings, so "COM10" matches neither.
    if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
    if (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3") return true;
  }
  return false;
}

bool HasControl(std::string_view text) {
  // The cast to unsigned char keeps bytes of 0x80 and above, such as those of UTF-8 letters, out
  // of the test.
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

bool IsDrivePath(std::string_view path) {
  return path.size() >= 3 &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// Why one part of a target's path may not be used, under `style`; empty when it may.
std::string PartRefusal(std::string_view part, PathStyle style) {
  // Only the exact part ".." is refused; "." and "..." pass here.
  if (part == "..") return "climbs out of its folder with '..'";
  if (style == PathStyle::kWindows) {
    // The drive's ':' never reaches this check, because path parts start after "X:\".
    if (part.find(':') != std::string_view::npos) return "names a data stream (a ':' in a name)";
    if (IsWindowsDeviceName(part)) return "names a device (CON, NUL, COM1...), not a file";
  }
  return {};
}

#ifdef _WIN32
std::wstring Wide(const std::string& s, bool& ok) {
  ok = true;
  if (s.empty()) return {};
  // The first call only measures; MB_ERR_INVALID_CHARS makes invalid UTF-8 give 0, which clears
  // `ok`.
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(),
                                      static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) {
    ok = false;
    return {};
  }
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()),
                        w.data(), n);
  return w;
}
#else
// The kind of a file that is not a regular one, for the refusal.
std::string KindRefusal(mode_t mode) {
  if (S_ISFIFO(mode)) return "names a pipe, not a file";
  if (S_ISSOCK(mode)) return "names a socket, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "names a device, not a file";
  if (S_ISDIR(mode)) return "names a folder, not a file";
  return "names something that is not a regular file";
}
#endif

std::string SizeRefusal(uint64_t max_size) {
  // A whole number of GiB is written as such: 2147483648 gives "2 GiB", while 1500000000 gives
  // "1500000000 bytes".
  std::string limit = max_size >= (uint64_t{1} << 30) && max_size % (uint64_t{1} << 30) == 0
                          ? std::to_string(max_size >> 30) + " GiB"
                          : std::to_string(max_size) + " bytes";
  return "is larger than " + limit;
}

}  // namespace

std::string TargetPathRefusal(std::string_view path, PathStyle style) {
  // The checks run from the whole text down to its parts, and the first one that matches gives the
  // returned text.
  if (path.empty()) return "is empty";
  if (HasControl(path)) return "holds control characters";
  const auto sep = [style](char c) { return IsSeparator(c, style); };
  // "\\host\share", "\\?\", "\\.\", "\??\": another machine, or a path Windows does not
  // parse as a file's (raw paths, devices, pipes).
  const bool backslashes = path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
                           (path[1] == '\\' || path[1] == '/');
  // A path that starts with a backslash is taken as a Windows form even under POSIX style, so
  // "\\host\share" is refused there too.
  const bool windows_form = style == PathStyle::kWindows || (path.size() >= 2 && path[0] == '\\');
  if (windows_form && backslashes) {
    if (path.size() >= 3 && (path[2] == '?' || path[2] == '.')) {
      // "\\?\UNC\host\share" reaches another machine through the raw form; the size check makes
      // sure all three letters exist.
      if (path.size() >= 7 && SameNoCase(path.substr(4, 3), "UNC")) {
        return "names another machine (a network path)";
      }
      return "is a device or raw path (\\\\?\\ or \\\\.\\), not a file's";
    }
    return "names another machine (a network path)";
  }
  if (path.starts_with("\\??\\")) return "is a device or raw path (\\??\\), not a file's";
  if (style == PathStyle::kPosix) {
    // kForeignPath is returned unchanged, so a caller can compare against it and pass over the
    // path without a note.
    if (IsDrivePath(path)) return std::string(kForeignPath);
    if (path[0] != '/') return "is not an absolute local path";
  } else if (!IsDrivePath(path)) {
    return "is not an absolute local path";
  }
  // Each part between separators (after the drive's "X:").
  size_t start = style == PathStyle::kWindows ? 3 : 1;
  // `start` begins after "X:\" or "/". The `<=` lets the last part be checked, including an empty
  // one after a trailing separator, and start = end + 1 then passes the size to end the loop.
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !sep(path[end])) ++end;
    if (std::string why = PartRefusal(path.substr(start, end - start), style); !why.empty()) {
      return why;
    }
    start = end + 1;
  }
  return {};
}

std::string TargetNameRefusal(std::string_view name, PathStyle style) {
  if (name.empty()) return "is empty";
  // Joined to a folder, "." and ".." name that folder or its parent.
  if (name == "." || name == "..") return "names a folder, not a file";
  if (HasControl(name)) return "holds control characters";
  for (char c : name) {
    if (IsSeparator(c, style)) return "holds a folder separator";
  }
  // Windows strips these characters when opening, so "a.pdb." would reach "a.pdb".
  if (style == PathStyle::kWindows && (name.back() == '.' || name.back() == ' ')) {
    return "ends in '.' or ' ', which Windows takes off";
  }
  // Adds the ':' and device-name rules; ".." was already refused above.
  return PartRefusal(name, style);
}

// Members start at their defaults, so the move assignment's Close has nothing to close.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept {
  *this = std::move(other);
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    Close();
#ifdef _WIN32
    // std::exchange leaves `other` empty, so its destructor closes nothing.
    handle_ = std::exchange(other.handle_, nullptr);
#else
    fd_ = std::exchange(other.fd_, -1);
#endif
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  Close();
}

#ifdef _WIN32

bool ReadOnlyFile::is_open() const {
  return handle_ != nullptr;
}

void ReadOnlyFile::Close() {
  if (handle_) ::CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  size_ = 0;
}

ReadOnlyFile::Status ReadOnlyFile::Open(const std::string& path, PathOrigin origin,
                                        uint64_t max_size, std::string& why) {
  // Any file open before is closed first, so a failed Open leaves the object closed.
  Close();
  why.clear();
  // A user's path skips the text rules; the kind and size checks below apply to every path.
  if (origin == PathOrigin::kTarget) {
    why = TargetPathRefusal(path, PathStyle::kWindows);
    if (!why.empty()) return Status::kRefused;
  }
  bool utf8 = true;
  const std::wstring wide = Wide(path, utf8);
  if (!utf8) {
    why = "is not valid UTF-8";
    return Status::kRefused;
  }
  // Only an empty path can give an empty wide text here.
  if (wide.empty()) {
    why = "cannot be opened";
    return Status::kMissing;
  }
  if (origin == PathOrigin::kTarget) {
    // A drive letter may be mapped to another machine's share.
    const wchar_t root[4] = {wide[0], L':', L'\\', L'\0'};
    // A target path has passed TargetPathRefusal, so wide[0] is its drive letter.
    if (::GetDriveTypeW(root) == DRIVE_REMOTE) {
      why = "is on a network drive";
      return Status::kRefused;
    }
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // Attributes are read without opening, so a folder, device or oversized file is refused before
  // CreateFileW touches it.
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    why = "cannot be opened";
    return Status::kMissing;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    why = "names a folder, not a file";
    return Status::kRefused;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
    why = "names a device, not a file";
    return Status::kRefused;
  }
  const uint64_t listed = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  if (listed > max_size) {
    why = SizeRefusal(max_size);
    return Status::kRefused;
  }
  // SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS: should the path still reach a pipe, its
  // server cannot act as the user.
  HANDLE h = ::CreateFileW(
      wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    why = "cannot be opened";
    return Status::kMissing;
  }
  const DWORD type = ::GetFileType(h);
  BY_HANDLE_FILE_INFORMATION info{};
  // The handle is checked again, since the path may name something else by the time it is opened:
  // only a disk file that is neither a folder nor a device is kept.
  if (type != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    // The text follows the handle's type; a disk handle refused by its attributes, or by a failed
    // query, gets the last text.
    why = type == FILE_TYPE_PIPE   ? "names a pipe, not a file"
          : type == FILE_TYPE_CHAR ? "names a device, not a file"
                                   : "names something that is not a regular file";
    ::CloseHandle(h);
    return Status::kRefused;
  }
  // The size taken from the handle, not the earlier listing, is the one checked and kept.
  const uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > max_size) {
    why = SizeRefusal(max_size);
    ::CloseHandle(h);
    return Status::kRefused;
  }
  handle_ = h;
  size_ = size;
  return Status::kOpen;
}

bool ReadOnlyFile::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  if (!handle_) return false;
  size_t done = 0;
  while (done < out.size()) {
    const uint64_t at = offset + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    // ReadFile counts in a DWORD, so each call asks for at most 1 GiB: a 3 GiB span takes three
    // calls.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 30));
    DWORD got = 0;
    // A read of 0 bytes means the end of the file came before the span was filled.
    if (!::ReadFile(static_cast<HANDLE>(handle_), out.data() + done, want, &got, &where) ||
        got == 0) {
      return false;
    }
    done += got;
  }
  return true;
}

#else

bool ReadOnlyFile::is_open() const {
  return fd_ >= 0;
}

void ReadOnlyFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

ReadOnlyFile::Status ReadOnlyFile::Open(const std::string& path, PathOrigin origin,
                                        uint64_t max_size, std::string& why) {
  Close();
  why.clear();
  if (origin == PathOrigin::kTarget) {
    why = TargetPathRefusal(path, PathStyle::kPosix);
    if (!why.empty()) return Status::kRefused;
  }
  struct stat st {};
  // stat follows symbolic links, so the kind checked is that of the file a link leads to.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    why = "cannot be opened";
    return Status::kMissing;
  }
  // Only a regular file passes; KindRefusal names what the path is instead.
  if (!S_ISREG(st.st_mode)) {
    why = KindRefusal(st.st_mode);
    return Status::kRefused;
  }
  if (static_cast<uint64_t>(st.st_size) > max_size) {
    why = SizeRefusal(max_size);
    return Status::kRefused;
  }
  // O_NONBLOCK: should the path have become a pipe since the stat, opening it returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = "cannot be opened";
    return Status::kMissing;
  }
  // fstat checks what was actually opened, in case the path changed after the stat.
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    why = "cannot be opened";
    return Status::kMissing;
  }
  // The same kind and size rules as before the open, now applied to the open descriptor.
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > max_size) {
    why = !S_ISREG(st.st_mode) ? KindRefusal(st.st_mode) : SizeRefusal(max_size);
    ::close(fd);
    return Status::kRefused;
  }
  fd_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  return Status::kOpen;
}

bool ReadOnlyFile::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  if (fd_ < 0) return false;
  size_t done = 0;
  // pread reads at an offset without moving the file position and may return fewer bytes than
  // asked, hence the loop.
  while (done < out.size()) {
    const ssize_t got =
        ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    // A call interrupted by a signal is retried; 0 means end of file and, like an error, gives
    // false.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

#endif

}  // namespace tarnwick::base
