// The platform services the program needs of the system, as one interface shaped like the
// calls the enumeration algorithms make, so those algorithms (with their logging and failure
// rules) are written once and run against any backend: live Win32 processes
// (process/win32), programs loaded from their files (process/image), or a fake for tests.
// Each method names the Windows call it stands for. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pe/target_memory.h"

namespace tarnwick::process {

namespace dump {
struct Minidump;
}  // namespace dump

// A handle of the platform: a snapshot or an open process. 0 is no handle.
using PlatformHandle = uint64_t;
inline constexpr PlatformHandle kInvalidHandleValue = ~PlatformHandle{0};
// A module of an open process as EnumModules reports it (an HMODULE).
using ModuleHandle = uint64_t;

inline constexpr uint32_t kSnapProcess = 2;  // TH32CS_SNAPPROCESS
inline constexpr uint32_t kSnapModule = 8;   // TH32CS_SNAPMODULE
inline constexpr uint32_t kSnapThread = 4;   // TH32CS_SNAPTHREAD
// PROCESS_QUERY_INFORMATION | PROCESS_VM_READ
inline constexpr uint32_t kProcessQueryAndRead = 0x410;
inline constexpr uint32_t kPlatformWin32Nt = 2;  // VER_PLATFORM_WIN32_NT
inline constexpr uint32_t kMaxPathChars = 260;

// One process of a process snapshot (PROCESSENTRY32).
struct ProcessEntry {
  uint32_t process_id = 0;  // th32ProcessID
  std::string exe_file;     // szExeFile: a bare file name or a full path
};

// ToolhelpModuleEntry: one module of a module snapshot (MODULEENTRY32).
struct ToolhelpModuleEntry {
  uint64_t modBaseAddr = 0;
  uint32_t modBaseSize = 0;
  std::string szModule;
  std::string szExePath;
};

// MODULEINFO. The base is 64-bit because a 64-bit system can load modules above 4 GiB;
// such a module does not fit the 32-bit address space and is left out of the registry.
struct ModuleInfo {
  uint64_t lpBaseOfDll = 0;
  uint32_t SizeOfImage = 0;
  uint64_t EntryPoint = 0;
};

struct OsVersionInfo {
  uint32_t dwMajorVersion = 0;
  uint32_t dwMinorVersion = 0;
  uint32_t dwBuildNumber = 0;
  uint32_t dwPlatformId = 0;
};

// MEMORY_BASIC_INFORMATION: one region of a process's address space, pages of one
// allocation with the same state, type and protection.
struct MemoryBasicInformation {
  uint64_t BaseAddress = 0;
  uint64_t AllocationBase = 0;
  uint32_t AllocationProtect = 0;
  uint64_t RegionSize = 0;
  uint32_t State = 0;
  uint32_t Protect = 0;
  uint32_t Type = 0;
};

// MEM_* states and types.
inline constexpr uint32_t kMemCommit = 0x1000;
inline constexpr uint32_t kMemReserve = 0x2000;
inline constexpr uint32_t kMemFree = 0x10000;
inline constexpr uint32_t kMemPrivate = 0x20000;
inline constexpr uint32_t kMemMapped = 0x40000;
inline constexpr uint32_t kMemImage = 0x1000000;
// PAGE_* protections.
inline constexpr uint32_t kPageNoAccess = 0x01;
inline constexpr uint32_t kPageReadOnly = 0x02;
inline constexpr uint32_t kPageReadWrite = 0x04;
inline constexpr uint32_t kPageWriteCopy = 0x08;
inline constexpr uint32_t kPageExecute = 0x10;
inline constexpr uint32_t kPageExecuteRead = 0x20;
inline constexpr uint32_t kPageExecuteReadWrite = 0x40;
inline constexpr uint32_t kPageExecuteWriteCopy = 0x80;
inline constexpr uint32_t kPageGuard = 0x100;

// One thread of a thread snapshot (THREADENTRY32).
struct ThreadEntry {
  uint32_t th32ThreadID = 0;
  uint32_t th32OwnerProcessID = 0;
};

// What the system tells of a thread without stopping it (OpenThread and
// NtQueryInformationThread; the stack bounds from the NT_TIB at the start of its TEB).
// 0 where it is not known.
struct ThreadQuery {
  uint64_t start_address = 0;  // ThreadQuerySetWin32StartAddress
  uint64_t teb = 0;            // ThreadBasicInformation.TebBaseAddress
  uint64_t stack_base = 0;     // NT_TIB.StackBase: the first address above the stack
  uint64_t stack_limit = 0;    // NT_TIB.StackLimit: the lowest committed address
};

// What the system tells of a process (NtQueryInformationProcess ProcessBasicInformation, and
// PEB.ProcessHeap). 0 where it is not known.
struct ProcessQuery {
  uint64_t peb = 0;
  uint64_t process_heap = 0;
};

class Platform : public pe::FileSource {
 public:
  // CreateToolhelp32Snapshot: kInvalidHandleValue on failure.
  virtual PlatformHandle CreateSnapshot(uint32_t flags, uint32_t process_id) = 0;
  // Process32First / Process32Next.
  virtual bool FirstProcess(PlatformHandle snapshot, ProcessEntry& entry) = 0;
  virtual bool NextProcess(PlatformHandle snapshot, ProcessEntry& entry) = 0;
  // Module32First / Module32Next.
  virtual bool FirstModule(PlatformHandle snapshot, ToolhelpModuleEntry& entry) = 0;
  virtual bool NextModule(PlatformHandle snapshot, ToolhelpModuleEntry& entry) = 0;
  // CloseHandle.
  virtual bool Close(PlatformHandle handle) = 0;
  // GetLastError: the code of the last failed call.
  virtual uint32_t LastError() const = 0;
  // OpenProcess: 0 on failure.
  virtual PlatformHandle Open(uint32_t access, bool inherit, uint32_t process_id) = 0;
  // EnumProcessModules: fills `modules` with up to modules.size() handles in the system's
  // order (the executable first) and sets `count` to the number the process has.
  virtual bool EnumModules(PlatformHandle process, std::span<ModuleHandle> modules,
                           uint32_t& count) = 0;
  // GetModuleFileNameExA: sets `path` to at most `capacity` - 1 characters and returns its
  // length in characters, 0 on failure.
  virtual uint32_t ModuleFileName(PlatformHandle process, ModuleHandle module, std::string& path,
                                  uint32_t capacity) = 0;
  // GetModuleInformation.
  virtual bool ModuleInformation(PlatformHandle process, ModuleHandle module, ModuleInfo& info) = 0;
  // ReadProcessMemory: true only when every byte was read.
  virtual bool ReadMemory(PlatformHandle process, uint32_t address, std::span<uint8_t> out) = 0;
  // GetVersionExA.
  virtual bool VersionInfo(OsVersionInfo& info) = 0;
  // (pe::FileSource) the start of a module's file, for the module list's header values.

  // The whole process, not only its modules. A backend that cannot tell answers as the
  // call does when it fails (false, 0).
  // VirtualQueryEx: the region that holds `address`; false past the end of the address
  // space or when the process's map cannot be read.
  virtual bool QueryMemory(PlatformHandle process, uint64_t address, MemoryBasicInformation& info) {
    (void)process;
    (void)address;
    (void)info;
    return false;
  }
  // GetMappedFileNameW: the file mapped at `address` (an image or a mapped file), as the
  // system names it; its length in bytes, 0 when none.
  virtual uint32_t MappedFileName(PlatformHandle process, uint64_t address, std::string& name) {
    (void)process;
    (void)address;
    (void)name;
    return 0;
  }
  // Thread32First / Thread32Next over a snapshot made with kSnapThread (the threads of every
  // process: the caller picks its process's by th32OwnerProcessID).
  virtual bool FirstThread(PlatformHandle snapshot, ThreadEntry& entry) {
    (void)snapshot;
    (void)entry;
    return false;
  }
  virtual bool NextThread(PlatformHandle snapshot, ThreadEntry& entry) {
    (void)snapshot;
    (void)entry;
    return false;
  }
  // OpenThread + NtQueryInformationThread for thread `thread_id` of the open `process`, and
  // its TEB's stack bounds read from `process`. Never suspends the thread nor reads its
  // registers. False when nothing could be asked.
  virtual bool QueryThread(PlatformHandle process, uint32_t thread_id, ThreadQuery& out) {
    (void)process;
    (void)thread_id;
    (void)out;
    return false;
  }
  // NtQueryInformationProcess (ProcessBasicInformation) and the PEB's ProcessHeap.
  virtual bool QueryProcess(PlatformHandle process, ProcessQuery& out) {
    (void)process;
    (void)out;
    return false;
  }

  // Not Windows calls: what a backend that loads programs from their files (the loaded-image
  // one) could not do as the files ask. A live backend has nothing to say.
  // The DLLs that process `process_id` imports but that were not found, as imported.
  virtual std::vector<std::string> MissingModules(uint32_t process_id) const {
    (void)process_id;
    return {};
  }
  // The sentences about what the loads of every program loaded could not do, in order.
  virtual std::vector<std::string> LoadNotes() const { return {}; }
  // The crash dump the process is read from; nullptr for a process that is running or
  // loaded from its files.
  virtual const dump::Minidump* CrashDump() const { return nullptr; }
};

}  // namespace tarnwick::process
