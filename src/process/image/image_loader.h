// The loader of the loaded-image target: lays an EXE and its DLL closure out in a simulated
// process's memory as the Windows loader would, without running anything.
#pragma once

#include <string>
#include <vector>

#include "process/image/image_platform.h"

namespace tarnwick::process::image {

// Loads `exePath` and, recursively, every DLL it imports into `process` (whose memory and
// module list start empty). False with a sentence in `error` when the EXE itself cannot be
// loaded; DLLs that cannot be found or loaded are listed in process.missing.
bool LoadProcess(const std::string& exePath, const std::vector<std::string>& searchDirs,
                 LoadedProcess& process, std::string& error);

}  // namespace tarnwick::process::image
