// Host files: the checks of a path a target names, under Windows and POSIX rules alike (the
// text rules need no file system, so both run everywhere), and, on this host, that only
// regular files are opened: a pipe, a device, a folder or a socket is refused at once.
#include "base/host_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace tarnwick::base {
namespace {

struct PathCase {
  std::string_view path;
  PathStyle style;
  std::string_view refusal;  // a part of the refusal; empty: the path may be opened
};

constexpr PathStyle kWin = PathStyle::kWindows;
constexpr PathStyle kPosix = PathStyle::kPosix;

TEST(HostFile, PathsATargetNames) {
  const PathCase kCases[] = {
      {"C:\\build\\app.pdb", kWin, ""},
      {"c:/build/app.pdb", kWin, ""},
      {"C:\\build\\app.pdb.", kWin, ""},
      {"\\\\host\\share\\x.pdb", kWin, "another machine"},
      {"//host/share/x.pdb", kWin, "another machine"},
      {"\\\\?\\UNC\\host\\share\\x.pdb", kWin, "another machine"},
      {"\\\\?\\C:\\build\\x.pdb", kWin, "device or raw path"},
      {"\\\\.\\pipe\\x", kWin, "device or raw path"},
      {"\\\\.\\C:", kWin, "device or raw path"},
      {"\\??\\C:\\x.pdb", kWin, "device or raw path"},
      {"C:\\build\\CON", kWin, "device"},
      {"C:\\build\\nul.pdb", kWin, "device"},
      {"C:\\COM1\\x.pdb", kWin, "device"},
      {"C:\\build\\lpt9 .txt", kWin, "device"},
      {"C:\\build\\COM\xC2\xB9.pdb", kWin, "device"},
      {"C:\\build\\CONOUT$", kWin, "device"},
      {"C:\\build\\x.pdb:stream", kWin, "data stream"},
      {"C:\\build\\..\\..\\x.pdb", kWin, "'..'"},
      {"C:x.pdb", kWin, "absolute"},
      {"\\build\\x.pdb", kWin, "absolute"},
      {"..\\..\\x.pdb", kWin, "absolute"},
      {"x.pdb", kWin, "absolute"},
      {"", kWin, "empty"},
      {"C:\\build\\x\n.pdb", kWin, "control"},
      {"/home/u/app.pdb", kPosix, ""},
      {"/home/u/CON", kPosix, ""},  // an ordinary name here
      {"/home/u/a:b.pdb", kPosix, ""},
      {"/tmp/../etc/x.pdb", kPosix, "'..'"},
      {"x.pdb", kPosix, "absolute"},
      {"../x.pdb", kPosix, "absolute"},
      {"\\\\host\\share\\x.pdb", kPosix, "another machine"},
      {"\\\\.\\pipe\\x", kPosix, "device or raw path"},
      {"C:\\build\\app.pdb", kPosix, kForeignPath},
  };
  for (const PathCase& c : kCases) {
    SCOPED_TRACE(std::string(c.path) + (c.style == kWin ? " (Windows)" : " (POSIX)"));
    const std::string why = TargetPathRefusal(c.path, c.style);
    if (c.refusal.empty()) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    }
  }
}

TEST(HostFile, NamesATargetJoinsToAFolder) {
  const PathCase kCases[] = {
      {"app.pdb", kWin, ""},
      {"app.pdb", kPosix, ""},
      {"..", kWin, "folder"},
      {".", kPosix, "folder"},
      {"", kPosix, "empty"},
      {"a\\b.pdb", kWin, "separator"},
      {"a/b.pdb", kPosix, "separator"},
      {"a\\b.pdb", kPosix, ""},  // a backslash is part of a POSIX name
      {"C:x.pdb", kWin, "data stream"},
      {"NUL", kWin, "device"},
      {"aux.pdb", kWin, "device"},
      {"NUL", kPosix, ""},
      {"x.pdb.", kWin, "takes off"},
      {"x\x01.pdb", kPosix, "control"},
  };
  for (const PathCase& c : kCases) {
    SCOPED_TRACE(std::string(c.path) + (c.style == kWin ? " (Windows)" : " (POSIX)"));
    const std::string why = TargetNameRefusal(c.path, c.style);
    if (c.refusal.empty()) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    }
  }
}

#ifndef _WIN32
namespace fs = std::filesystem;

// A fresh empty folder under the temporary folder.
fs::path Scratch(const std::string& name) {
  fs::path p = fs::temp_directory_path() / ("tarnwick-host-file-" + name);
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// Every open ends at once: a pipe without a writer would block a plain open for ever (the
// suite's CTest TIMEOUT ends the test if it does).
TEST(HostFile, OnlyRegularFilesAreOpened) {
  const fs::path dir = Scratch("kinds");
  { std::ofstream(dir / "file.bin") << "0123456789"; }
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir / "pipe", dir / "link-to-pipe");
  fs::create_directory(dir / "folder");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir / "sock").string();
  ASSERT_LT(sock_path.size(), sizeof(addr.sun_path));
  std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);

  struct Case {
    std::string path;
    ReadOnlyFile::Status status;
    std::string_view why;
  };
  const Case kCases[] = {
      {(dir / "file.bin").string(), ReadOnlyFile::Status::kOpen, ""},
      {(dir / "pipe").string(), ReadOnlyFile::Status::kRefused, "names a pipe, not a file"},
      {(dir / "link-to-pipe").string(), ReadOnlyFile::Status::kRefused, "names a pipe"},
      {(dir / "folder").string(), ReadOnlyFile::Status::kRefused, "names a folder, not a file"},
      {sock_path, ReadOnlyFile::Status::kRefused, "names a socket, not a file"},
      {"/dev/zero", ReadOnlyFile::Status::kRefused, "names a device, not a file"},
      {"/dev/null", ReadOnlyFile::Status::kRefused, "names a device"},
      {(dir / "none").string(), ReadOnlyFile::Status::kMissing, "cannot be opened"},
  };
  for (PathOrigin origin : {PathOrigin::kUser, PathOrigin::kTarget}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.path);
      ReadOnlyFile f;
      std::string why;
      EXPECT_EQ(f.Open(c.path, origin, 1 << 20, why), c.status);
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
      EXPECT_EQ(f.is_open(), c.status == ReadOnlyFile::Status::kOpen);
    }
  }
  close(sock);

  // The size limit, and reads at an offset.
  ReadOnlyFile f;
  std::string why;
  EXPECT_EQ(f.Open((dir / "file.bin").string(), PathOrigin::kUser, 9, why),
            ReadOnlyFile::Status::kRefused);
  EXPECT_EQ(why, "is larger than 9 bytes");
  ASSERT_EQ(f.Open((dir / "file.bin").string(), PathOrigin::kUser, 10, why),
            ReadOnlyFile::Status::kOpen);
  EXPECT_EQ(f.size(), 10u);
  uint8_t four[4];
  ASSERT_TRUE(f.ReadAt(6, four));
  EXPECT_EQ(std::string(four, four + 4), "6789");
  EXPECT_FALSE(f.ReadAt(7, four));  // past the end

  // A relative path is the user's to give, never a target's.
  EXPECT_EQ(f.Open("relative.bin", PathOrigin::kTarget, 10, why), ReadOnlyFile::Status::kRefused);
  EXPECT_EQ(why, "is not an absolute local path");
  fs::remove_all(dir);
}
#endif

}  // namespace
}  // namespace tarnwick::base
