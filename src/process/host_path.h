// Paths of module files as a target names them and as this system opens them.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::process {

// "Z:\dir\name.dll" for the host path /dir/name.dll (made absolute first), as Wine names
// host files; HostPath turns such a path back (other paths are returned as they are).
std::string WindowsPath(std::string_view hostPath);
std::string HostPath(std::string_view windowsPath);

}  // namespace tarnwick::process
