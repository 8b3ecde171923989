// Files of the host opened for reading only when they are regular files, and paths that a
// target's bytes name checked before anything is opened. A debug record, an import or a
// module list can name any path: a pipe (opening it blocks), a device (/dev/zero, CON), a
// folder, or, on Windows, another machine (\\host\share\x.pdb: opening it sends the user's
// credentials there). The user may name a network path (--symbols, _NT_SYMBOL_PATH, the
// program's own arguments); a target may not.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::base {

// Who chose a path.
enum class PathOrigin {
  kUser,    // the user: any path of the host, a network path included
  kTarget,  // a target's bytes: only a local absolute path, never a network or device path
};

// The rules of the path's text: Windows (drive letters, "\\", device names) or POSIX.
enum class PathStyle { kWindows, kPosix };
#ifdef _WIN32
inline constexpr PathStyle kHostPathStyle = PathStyle::kWindows;
#else
inline constexpr PathStyle kHostPathStyle = PathStyle::kPosix;
#endif

// Why a path that a target names is not opened, from its text alone ("names another machine
// (a network path)"); empty when it may be opened. It must be absolute and local: a Windows
// path with a drive letter (no UNC "\\host\share", no "\\?\" or "\\.\", no device name such as
// CON, NUL or COM1 in any part, no ':' but the drive's), a POSIX path from "/", and neither
// may climb with "..". A Windows path on a POSIX host gives kForeignPath.
std::string TargetPathRefusal(std::string_view path, PathStyle style = kHostPathStyle);

// The refusal of a Windows drive path on a POSIX host: it names no file of this host, and
// the caller may pass over it without a note.
inline constexpr std::string_view kForeignPath = "is a Windows path, not a path of this host";

// Why a file name that a target names may not be joined to a folder: empty, "." or "..", a
// separator, a control character; on Windows also ':' (a drive or a data stream), a device
// name, or an ending in '.' or ' '. Empty when it may be.
std::string TargetNameRefusal(std::string_view name, PathStyle style = kHostPathStyle);

// A regular file of the host, open for reading. Open checks the path first (a stat, which
// opens nothing), opens it without blocking and checks the open handle again: a pipe, a
// socket, a device or a folder is never read, and a file larger than `max_size` is refused.
class ReadOnlyFile {
 public:
  enum class Status {
    kOpen,
    kMissing,  // no such file, or the host would not open it
    kRefused,  // a file of the wrong kind, too large, or a path a target may not name
  };

  ReadOnlyFile() = default;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ~ReadOnlyFile();

  // Opens `path` (UTF-8). For kRefused, `why` says why in a few words ("names a pipe, not a
  // file"); for kMissing it is "cannot be opened".
  Status Open(const std::string& path, PathOrigin origin, uint64_t max_size, std::string& why);

  bool is_open() const;
  uint64_t size() const { return size_; }
  // Reads exactly out.size() bytes at `offset`; false when the file cannot give them.
  bool ReadAt(uint64_t offset, std::span<uint8_t> out);
  void Close();

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  uint64_t size_ = 0;
};

}  // namespace tarnwick::base
