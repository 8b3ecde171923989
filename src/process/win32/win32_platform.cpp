// The live Win32 platform. The ANSI forms of the Toolhelp records are used, so UNICODE is
// switched off for this file whatever the build defines.
#undef UNICODE
#undef _UNICODE
#ifndef PSAPI_VERSION
#define PSAPI_VERSION 1  // psapi.dll, present on every NT system, not the K32 forms
#endif

#include "process/win32/win32_platform.h"

#include <windows.h>
// (after windows.h, which they need)
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/host_file.h"
#include "process/error_log.h"
#include "process/target_options.h"

namespace tarnwick::process {
namespace win32 {
namespace {

// The record sizes the 32-bit program hands to the system.
#ifndef _WIN64
static_assert(sizeof(PROCESSENTRY32) == 296 && sizeof(MODULEENTRY32) == 548);
static_assert(sizeof(MODULEINFO) == 12);
#endif
static_assert(sizeof(OSVERSIONINFOA) == 148);

// Maps the platform's invalid-handle value to INVALID_HANDLE_VALUE, and FromHandle maps it back,
// so a failed snapshot keeps its failure value across the boundary; every other value is carried
// as an integer.
HANDLE ToHandle(PlatformHandle h) {
  if (h == kInvalidHandleValue) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(h));
}

PlatformHandle FromHandle(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) return kInvalidHandleValue;
  return static_cast<PlatformHandle>(reinterpret_cast<uintptr_t>(h));
}

HMODULE ToModule(ModuleHandle m) {
  return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(m));
}

// Two calls: the first, with no buffer, returns the UTF-8 byte count for exactly `length` wide
// characters, so no terminating zero is counted or copied; the second fills a string of that size.
std::string Utf8FromWide(const wchar_t* text, int length) {
  if (length <= 0) return {};
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
  return out;
}

// A text of the system's ANSI code page, as UTF-8.
std::string Utf8FromAnsi(const char* text, size_t length) {
  if (length == 0) return {};
  // The code page text is widened first and then encoded as UTF-8, each conversion sized by a
  // first call without a buffer.
  int chars = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  if (chars <= 0) return {};
  std::wstring wide(static_cast<size_t>(chars), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), wide.data(), chars);
  return Utf8FromWide(wide.data(), chars);
}

void Fill(const PROCESSENTRY32& pe, ProcessEntry& entry) {
  entry.process_id = pe.th32ProcessID;
  // strnlen stops at the array's size, so a name with no terminating zero is cut at MAX_PATH
  // instead of read past.
  entry.exe_file = Utf8FromAnsi(pe.szExeFile, strnlen(pe.szExeFile, MAX_PATH));
}

void Fill(const MODULEENTRY32& me, ToolhelpModuleEntry& entry) {
  entry.modBaseAddr = reinterpret_cast<uintptr_t>(me.modBaseAddr);
  entry.modBaseSize = me.modBaseSize;
  // szModule holds MAX_MODULE_NAME32 + 1 characters, hence its own bound.
  entry.szModule = Utf8FromAnsi(me.szModule, strnlen(me.szModule, MAX_MODULE_NAME32 + 1));
  entry.szExePath = Utf8FromAnsi(me.szExePath, strnlen(me.szExePath, MAX_PATH));
}

// The two ntdll queries, found at run time (they have no import library in every toolchain).
using NtQueryInformationThreadFn = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
using NtQueryInformationProcessFn = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
// Only these three information classes are asked for: the thread's start address, its basic record
// and the process's basic record.
constexpr ULONG kThreadBasicInformation = 0;
constexpr ULONG kThreadQuerySetWin32StartAddress = 9;
constexpr ULONG kProcessBasicInformation = 0;
constexpr DWORD kThreadQueryLimitedInformation = 0x0800;

// Filled by the thread query for kThreadBasicInformation with its size; only TebBaseAddress is
// read.
struct ThreadBasicInformation {
  LONG ExitStatus;
  PVOID TebBaseAddress;
  HANDLE UniqueProcess;
  HANDLE UniqueThread;
  ULONG_PTR AffinityMask;
  LONG Priority;
  LONG BasePriority;
};

// Filled by the process query for kProcessBasicInformation; only PebBaseAddress is read.
struct ProcessBasicInformation {
  LONG ExitStatus;
  PVOID PebBaseAddress;
  ULONG_PTR AffinityMask;
  LONG BasePriority;
  ULONG_PTR UniqueProcessId;
  ULONG_PTR InheritedFromUniqueProcessId;
};

// GetModuleHandleW does not load a module, so the lookup gives nullptr when ntdll is not loaded or
// lacks the export.
FARPROC NtdllFunction(const char* name) {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll == nullptr ? nullptr : ::GetProcAddress(ntdll, name);
}

// Reads one pointer of the target (a process of this program's own pointer size).
bool ReadPointer(HANDLE process, uint64_t address, uint64_t& value) {
  // Reads sizeof(uintptr_t) bytes, so the target must share this program's pointer size; address 0
  // and addresses a pointer cannot hold fail, and `value` is left as it was on any failure.
  uintptr_t v = 0;
  if (address == 0 || address > UINTPTR_MAX ||
      !::ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(address)), &v,
                           sizeof v, nullptr)) {
    return false;
  }
  value = v;
  return true;
}

}  // namespace

// A failed snapshot comes back as kInvalidHandleValue, not 0.
PlatformHandle Win32Platform::CreateSnapshot(uint32_t flags, uint32_t process_id) {
  return FromHandle(::CreateToolhelp32Snapshot(flags, process_id));
}

// Each call fills a fresh record whose dwSize the system checks; false ends the walk and leaves
// `entry` untouched.
bool Win32Platform::FirstProcess(PlatformHandle snapshot, ProcessEntry& entry) {
  PROCESSENTRY32 pe{};
  pe.dwSize = sizeof pe;  // 296 in the 32-bit program
  if (!::Process32First(ToHandle(snapshot), &pe)) return false;
  Fill(pe, entry);
  return true;
}

bool Win32Platform::NextProcess(PlatformHandle snapshot, ProcessEntry& entry) {
  PROCESSENTRY32 pe{};
  pe.dwSize = sizeof pe;
  if (!::Process32Next(ToHandle(snapshot), &pe)) return false;
  Fill(pe, entry);
  return true;
}

bool Win32Platform::FirstModule(PlatformHandle snapshot, ToolhelpModuleEntry& entry) {
  MODULEENTRY32 me{};
  me.dwSize = sizeof me;  // 548 in the 32-bit program
  if (!::Module32First(ToHandle(snapshot), &me)) return false;
  Fill(me, entry);
  return true;
}

bool Win32Platform::NextModule(PlatformHandle snapshot, ToolhelpModuleEntry& entry) {
  MODULEENTRY32 me{};
  me.dwSize = sizeof me;
  if (!::Module32Next(ToHandle(snapshot), &me)) return false;
  Fill(me, entry);
  return true;
}

bool Win32Platform::Close(PlatformHandle handle) {
  return ::CloseHandle(ToHandle(handle)) != 0;
}

uint32_t Win32Platform::LastError() const {
  return ::GetLastError();
}

// A failed open is 0 here, not kInvalidHandleValue as for snapshots, and TargetHandle treats 0 as
// no process open.
PlatformHandle Win32Platform::Open(uint32_t access, bool inherit, uint32_t process_id) {
  HANDLE h = ::OpenProcess(access, inherit ? TRUE : FALSE, process_id);
  return h == nullptr ? 0 : FromHandle(h);
}

bool Win32Platform::EnumModules(PlatformHandle process, std::span<ModuleHandle> modules,
                                uint32_t& count) {
  // The system writes into a buffer as large as the caller's span and reports in `needed` the
  // bytes all modules would take.
  std::vector<HMODULE> buffer(modules.size());
  DWORD needed = 0;
  if (!::EnumProcessModules(ToHandle(process), buffer.data(),
                            static_cast<DWORD>(buffer.size() * sizeof(HMODULE)), &needed)) {
    return false;
  }
  // count can exceed the span: with a 64-entry span and 80 modules, count is 80 and only the first
  // 64 are copied, so the caller can retry with a larger span.
  count = needed / sizeof(HMODULE);
  for (size_t i = 0; i < buffer.size() && i < count; ++i) {
    modules[i] = reinterpret_cast<uintptr_t>(buffer[i]);
  }
  return true;
}

uint32_t Win32Platform::ModuleFileName(PlatformHandle process, ModuleHandle module,
                                       std::string& path, uint32_t capacity) {
  // One element more than `capacity`, all zeros, keeps the text terminated when the name is cut at
  // capacity; the length returned is that of the UTF-8 text, which can differ from the ANSI count.
  std::vector<char> buffer(capacity + 1, '\0');
  DWORD n = ::GetModuleFileNameExA(ToHandle(process), ToModule(module), buffer.data(), capacity);
  if (n == 0) return 0;
  path = Utf8FromAnsi(buffer.data(), std::min<size_t>(n, capacity));
  return static_cast<uint32_t>(path.size());
}

bool Win32Platform::ModuleInformation(PlatformHandle process, ModuleHandle module,
                                      ModuleInfo& info) {
  MODULEINFO mi{};
  if (!::GetModuleInformation(ToHandle(process), ToModule(module), &mi, sizeof mi)) return false;
  info.lpBaseOfDll = reinterpret_cast<uintptr_t>(mi.lpBaseOfDll);
  info.SizeOfImage = mi.SizeOfImage;
  info.EntryPoint = reinterpret_cast<uintptr_t>(mi.EntryPoint);
  return true;
}

bool Win32Platform::ReadMemory(PlatformHandle process, uint32_t address, std::span<uint8_t> out) {
  // An empty read succeeds without a system call; otherwise the call's own result is the answer,
  // and no count of bytes read is kept.
  if (out.empty()) return true;
  return ::ReadProcessMemory(ToHandle(process), reinterpret_cast<LPCVOID>(uintptr_t{address}),
                             out.data(), out.size(), nullptr) != 0;
}

bool Win32Platform::VersionInfo(OsVersionInfo& info) {
  OSVERSIONINFOA vi{};
  vi.dwOSVersionInfoSize = sizeof vi;  // 148
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // The deprecation warning is silenced for this one call by the push and pop around it.
  if (!::GetVersionExA(&vi)) return false;
#pragma GCC diagnostic pop
  info.dwMajorVersion = vi.dwMajorVersion;
  info.dwMinorVersion = vi.dwMinorVersion;
  info.dwBuildNumber = vi.dwBuildNumber;
  info.dwPlatformId = vi.dwPlatformId;
  return true;
}

bool Win32Platform::QueryMemory(PlatformHandle process, uint64_t address,
                                MemoryBasicInformation& info) {
  // Addresses beyond this program's pointer range fail before any call.
  if (address > UINTPTR_MAX) return false;
  MEMORY_BASIC_INFORMATION mbi{};
  if (::VirtualQueryEx(ToHandle(process),
                       reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(address)), &mbi,
                       sizeof mbi) == 0) {
    return false;
  }
  info.BaseAddress = reinterpret_cast<uintptr_t>(mbi.BaseAddress);
  info.AllocationBase = reinterpret_cast<uintptr_t>(mbi.AllocationBase);
  info.AllocationProtect = mbi.AllocationProtect;
  info.RegionSize = mbi.RegionSize;
  info.State = mbi.State;
  info.Protect = mbi.Protect;
  info.Type = mbi.Type;
  return true;
}

uint32_t Win32Platform::MappedFileName(PlatformHandle process, uint64_t address,
                                       std::string& name) {
  if (address > UINTPTR_MAX) return 0;
  // At most 1024 wide characters of the name are kept.
  std::vector<wchar_t> buffer(1024, L'\0');
  const DWORD n = ::GetMappedFileNameW(ToHandle(process),
                                       reinterpret_cast<LPVOID>(static_cast<uintptr_t>(address)),
                                       buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0) return 0;
  // Wine counts the name's terminating zero.
  size_t length = std::min<size_t>(n, buffer.size());
  while (length > 0 && buffer[length - 1] == L'\0') --length;
  // Trailing zeros are trimmed before conversion, so the count returned is the UTF-8 length of the
  // name alone.
  name = Utf8FromWide(buffer.data(), static_cast<int>(length));
  return static_cast<uint32_t>(name.size());
}

bool Win32Platform::FirstThread(PlatformHandle snapshot, ThreadEntry& entry) {
  THREADENTRY32 te{};
  te.dwSize = sizeof te;
  if (!::Thread32First(ToHandle(snapshot), &te)) return false;
  entry.th32ThreadID = te.th32ThreadID;
  entry.th32OwnerProcessID = te.th32OwnerProcessID;
  return true;
}

bool Win32Platform::NextThread(PlatformHandle snapshot, ThreadEntry& entry) {
  THREADENTRY32 te{};
  te.dwSize = sizeof te;
  if (!::Thread32Next(ToHandle(snapshot), &te)) return false;
  entry.th32ThreadID = te.th32ThreadID;
  entry.th32OwnerProcessID = te.th32OwnerProcessID;
  return true;
}

bool Win32Platform::QueryThread(PlatformHandle process, uint32_t thread_id, ThreadQuery& out) {
  const auto query = reinterpret_cast<NtQueryInformationThreadFn>(
      reinterpret_cast<void*>(NtdllFunction("NtQueryInformationThread")));
  if (query == nullptr) return false;
  // Query rights only: the thread is never suspended and its registers are never read.
  HANDLE thread = ::OpenThread(THREAD_QUERY_INFORMATION, FALSE, thread_id);
  // When the fuller query right is refused the limited one is tried; if both are refused the call
  // returns false.
  if (thread == nullptr) thread = ::OpenThread(kThreadQueryLimitedInformation, FALSE, thread_id);
  if (thread == nullptr) return false;
  // `out` is reset once the thread is open, so a query that fails leaves its field 0 and the call
  // still returns true.
  out = ThreadQuery{};
  PVOID start = nullptr;
  // A negative status is failure; the start address is read into a pointer-sized value.
  if (query(thread, kThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr) >= 0) {
    out.start_address = reinterpret_cast<uintptr_t>(start);
  }
  ThreadBasicInformation tbi{};
  if (query(thread, kThreadBasicInformation, &tbi, sizeof tbi, nullptr) >= 0) {
    out.teb = reinterpret_cast<uintptr_t>(tbi.TebBaseAddress);
  }
  ::CloseHandle(thread);
  // NT_TIB: ExceptionList, StackBase, StackLimit.
  if (out.teb != 0) {
    // StackBase and StackLimit sit one and two pointers past the TEB's start; a read that fails
    // leaves its field 0 from the reset.
    ReadPointer(ToHandle(process), out.teb + sizeof(void*), out.stack_base);
    ReadPointer(ToHandle(process), out.teb + 2 * sizeof(void*), out.stack_limit);
  }
  return true;
}

bool Win32Platform::QueryProcess(PlatformHandle process, ProcessQuery& out) {
  const auto query = reinterpret_cast<NtQueryInformationProcessFn>(
      reinterpret_cast<void*>(NtdllFunction("NtQueryInformationProcess")));
  ProcessBasicInformation pbi{};
  // False only when the query is missing or fails; a failed heap read below still returns true
  // with process_heap 0.
  if (query == nullptr ||
      query(ToHandle(process), kProcessBasicInformation, &pbi, sizeof pbi, nullptr) < 0) {
    return false;
  }
  out = ProcessQuery{};
  out.peb = reinterpret_cast<uintptr_t>(pbi.PebBaseAddress);
  // PEB.ProcessHeap.
  ReadPointer(ToHandle(process), out.peb + (sizeof(void*) == 8 ? 0x30 : 0x18), out.process_heap);
  return true;
}

std::optional<size_t> Win32Platform::ReadFileStart(std::string_view path,
                                                   std::span<uint8_t> out) const {
  // The path is a module's, from the target's module list, which the target can write: a
  // local regular file only (never a share, a pipe or a device).
  base::ReadOnlyFile file;
  std::string why;
  // The file is opened as a target-given path with 1 GiB as the size argument; any status other
  // than kOpen gives nullopt.
  if (file.Open(std::string(path), base::PathOrigin::kTarget, uint64_t{1} << 30, why) !=
      base::ReadOnlyFile::Status::kOpen) {
    return std::nullopt;
  }
  // Returns how many bytes were filled: a 4096-byte buffer over a 1000-byte file gives 1000.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), file.size()));
  if (!file.ReadAt(0, out.first(n))) return std::nullopt;
  return n;
}

}  // namespace win32

// The Windows build's live platform; other builds get nullptr from the definition in
// target_options.cpp.
std::unique_ptr<Platform> CreateLivePlatform() {
  return std::make_unique<win32::Win32Platform>();
}

std::string RunningExecutablePath() {
  std::vector<wchar_t> path(MAX_PATH);
  // Starting at MAX_PATH and doubling, six tries cover 260 to 8320 characters; a result not below
  // the buffer size is taken as cut, and after the sixth such result the path is empty.
  for (int tries = 0; tries < 6; ++tries) {
    DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return win32::Utf8FromWide(path.data(), static_cast<int>(n));
    path.resize(path.size() * 2);
  }
  return {};
}

}  // namespace tarnwick::process
