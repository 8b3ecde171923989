/*
 * Lists processes and loads modules through the Platform interface. ListProcesses copies each
 * entry of a process snapshot into a list and logs each failed call. IsNtPlatform chooses between
 * the two module walks. Both walks turn each module that fits 32-bit addresses into a ModuleRecord
 * for the session's registry and then build its labels. The NT walk stops at its first failed call
 * or refused record, while the Toolhelp walk skips it and goes on.
 */
#include "process/enumeration.h"

#include <algorithm>
#include <new>

#include "base/path_text.h"
#include "process/target_session.h"

namespace tarnwick::process {
namespace {

constexpr std::string_view kModuleText = "mdlProcess";
constexpr std::string_view kProcedureText = "Process32_Enum";

// A module that does not fit the 32-bit address space (a 64-bit system can load modules
// above 4 GiB) has no place in a registry of 32-bit addresses.
bool Fits32(uint64_t base, uint32_t size) {
  // base is 64-bit, so the sum cannot wrap: base 0xFFFFF000 with size 0x1000 ends exactly at 4 GiB
  // and fits, while size 0x2000 does not.
  return base <= 0xFFFFFFFFull && base + size <= 0x100000000ull;
}

}  // namespace

int ListProcesses(Platform& platform, ErrorLog& log, std::vector<ProcessEntry>& list) {
  auto logApi = [&](std::string_view message) {
    log.LogApiError(static_cast<int32_t>(platform.LastError()), message, kModuleText,
                    kProcedureText);
  };
  list.clear();
  PlatformHandle snapshot = platform.CreateSnapshot(kSnapProcess, 0);
  if (snapshot == kInvalidHandleValue) {
    logApi("CreateToolHelp32Snapshoot failed ::: INVALID_HANDLE_VALUE");
  }
  ProcessEntry entry;
  if (!platform.FirstProcess(snapshot, entry)) {
    logApi("Process32First failed");
    if (!platform.Close(snapshot)) logApi("CloseHandle failed");
    return -1;
  }
  try {
    list.push_back(entry);
    while (platform.NextProcess(snapshot, entry)) list.push_back(entry);
  } catch (const std::bad_alloc&) {
    // Logged as run-time error 7; the walk ends and the snapshot is closed.
    log.LogRuntimeError(RuntimeError::kOutOfMemory, "Out of memory", kModuleText, kProcedureText);
  }
  if (!platform.Close(snapshot)) logApi("CloseHandle failed");
  // Counts what was kept even after an out-of-memory stop: three entries give 2, and a failed
  // first push_back gives -1.
  return static_cast<int>(list.size()) - 1;
}

bool IsNtPlatform(Platform& platform) {
  OsVersionInfo info;
  return platform.VersionInfo(info) && info.dwPlatformId == kPlatformWin32Nt;
}

void EnumerateModulesNt(TargetSession& session) {
  Platform& platform = session.platform;
  const PlatformHandle process = session.target.handle();
  std::vector<ModuleHandle> handles(kMaxModuleHandles);
  uint32_t count = 0;
  if (!platform.EnumModules(process, handles, count)) return;
  // The platform can report more modules than the buffer holds, so only the first
  // kMaxModuleHandles handles are walked.
  count = std::min(count, kMaxModuleHandles);
  for (uint32_t i = 0; i < count; ++i) {
    std::string path;
    uint32_t n = platform.ModuleFileName(process, handles[i], path, kMaxPathChars);
    // n is the length the call reports; the path is cut to it but never grown.
    path.resize(std::min<size_t>(n, path.size()));
    ModuleInfo info;
    if (!platform.ModuleInformation(process, handles[i], info)) return;
    if (!Fits32(info.lpBaseOfDll, info.SizeOfImage)) continue;
    ModuleRecord record{base::PathTail(path), static_cast<uint32_t>(info.lpBaseOfDll),
                        info.SizeOfImage, path};
    // The name and base are copied before the record is moved into the registry, because
    // BuildModuleLabels needs them afterwards.
    std::string name = record.name;
    const uint32_t base = record.base;
    if (!session.modules.Add(std::move(record))) return;
    BuildModuleLabels(session, name, base, path);
  }
}

void EnumerateModulesToolhelp(TargetSession& session, uint32_t process_id,
                              const ModuleRowCallback& onModule) {
  Platform& platform = session.platform;
  PlatformHandle snapshot = platform.CreateSnapshot(kSnapModule, process_id);
  // A zero handle also counts as a failed snapshot, and nothing is logged.
  if (snapshot == kInvalidHandleValue || snapshot == 0) return;
  ToolhelpModuleEntry entry;
  for (bool more = platform.FirstModule(snapshot, entry); more;
       more = platform.NextModule(snapshot, entry)) {
    const std::string& path = entry.szExePath;
    pe::FileHeaderInfo headers =
        pe::ReadFileHeaders(StripNtPrefix(path), platform, session.messages);
    // The record holds where the module really is: the snapshot's base and size. The
    // file's ImageBase is wrong for a module that was loaded elsewhere.
    const bool fits = Fits32(entry.modBaseAddr, entry.modBaseSize);
    // A module above 4 GiB still reaches the callback, with base 0, but gets no record.
    if (onModule) onModule(path, headers, fits ? static_cast<uint32_t>(entry.modBaseAddr) : 0);
    if (!fits) continue;
    ModuleRecord record{base::PathTail(path), static_cast<uint32_t>(entry.modBaseAddr),
                        entry.modBaseSize, path};
    std::string name = record.name;
    const uint32_t base = record.base;
    // A record the registry refuses is skipped without labels, and the walk continues.
    if (session.modules.Add(std::move(record))) BuildModuleLabels(session, name, base, path);
  }
  platform.Close(snapshot);
}

}  // namespace tarnwick::process
