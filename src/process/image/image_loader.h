// The loader of the loaded-image target: lays an EXE and its DLL closure out in a simulated
// process's memory as the Windows loader would, without running anything.
#pragma once

#include <string>
#include <vector>

#include "process/image/image_platform.h"

namespace tarnwick::process::image {

// Loads `exe_path` and, recursively, every DLL it imports into `process` (whose memory and
// module list start empty), binding the import slots within kMaxBindingWork and
// remembering each export's answer. False with a sentence in `error` when the EXE itself
// cannot be loaded; DLLs not found are listed in process.missing, what else went short of
// the files in process.notes.
bool LoadProcess(const std::string& exe_path, const std::vector<std::string>& search_dirs,
                 LoadedProcess& process, std::string& error);

// Maps the file at `path` (a host path) alone into `process` at `base`, as LoadProcess
// would lay it out there: headers, sections, base relocations for that base. Its imports
// are neither loaded nor bound: the slots hold what the file holds. A PE32+ (64-bit) image
// is mapped the same way, its 64-bit relocations applied. False with a sentence in `error`
// when the file cannot be read, is not a PE32 or PE32+ image, or does not fit at `base`.
bool MapImageAt(const std::string& path, uint32_t base, LoadedProcess& process, std::string& error);

}  // namespace tarnwick::process::image
