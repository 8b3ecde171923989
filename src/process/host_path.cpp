#include "process/host_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tarnwick::process {

std::string WindowsPath(std::string_view hostPath) {
  std::filesystem::path p(std::u8string(hostPath.begin(), hostPath.end()));
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(p, ec);
  // When absolute() fails, the path stays relative, so the result can be "Z:dir\name" with no
  // backslash after the drive.
  if (!ec) p = abs;
  std::u8string u = p.lexically_normal().u8string();
  std::string s(u.begin(), u.end());
#ifdef _WIN32
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
#else
  std::replace(s.begin(), s.end(), '/', '\\');
  return "Z:" + s;
#endif
}

std::string HostPath(std::string_view windowsPath) {
#ifdef _WIN32
  return std::string(windowsPath);
#else
  if (windowsPath.size() >= 3 && (windowsPath[0] == 'Z' || windowsPath[0] == 'z') &&
      windowsPath[1] == ':' && windowsPath[2] == '\\') {
    // Dropping only the two drive characters keeps the leading separator, so Z:\dir\a.dll becomes
    // /dir/a.dll.
    std::string s(windowsPath.substr(2));
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
  }
  return std::string(windowsPath);
#endif
}

}  // namespace tarnwick::process
