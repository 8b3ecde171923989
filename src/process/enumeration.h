// The process list and the two module enumerations, written once against the Platform
// interface: the Toolhelp process snapshot with its log lines, the psapi path used on NT
// systems and the Toolhelp module snapshot used on others.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pe/file_headers.h"
#include "process/error_log.h"
#include "process/platform.h"

namespace tarnwick::process {

class TargetSession;

// At most this many module handles are taken from one EnumModules call.
inline constexpr uint32_t kMaxModuleHandles = 1000;

// ListProcesses: fills `list` from a process snapshot, in snapshot order, and returns its
// last index (count - 1), or -1 with an empty list when no process could be read. Failures are
// written to `log` (module "mdlProcess", procedure "Process32_Enum") and reported in no other way.
int ListProcesses(Platform& platform, ErrorLog& log, std::vector<ProcessEntry>& list);

// True on NT-family systems (GetVersionExA succeeds and reports VER_PLATFORM_WIN32_NT).
bool IsNtPlatform(Platform& platform);

// Fills the session's registry from its open target through EnumModules, and builds each
// added module's labels. Stops at the first duplicate key or failed call; what was added
// stays. A module that does not fit the 32-bit address space is left out.
void EnumerateModulesNt(TargetSession& session);

// Fills the session's registry from a module snapshot of `process_id`. For each module,
// `onModule` gets the module's path, its file's header values and its base in the target
// (for the module list's row) before the record is added. The record's base and size are the
// snapshot's own. A step that fails is skipped and the walk goes on.
using ModuleRowCallback =
    std::function<void(const std::string& path, const pe::FileHeaderInfo& headers, uint32_t base)>;
void EnumerateModulesToolhelp(TargetSession& session, uint32_t process_id,
                              const ModuleRowCallback& onModule);

}  // namespace tarnwick::process
