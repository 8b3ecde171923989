// The live Win32 platform: processes and modules through Toolhelp and psapi, memory through
// ReadProcessMemory. Windows builds only; texts are converted between the system's ANSI
// code page and the core's UTF-8 here.
#pragma once

#include "process/platform.h"

namespace tarnwick::process::win32 {

// Implements every Platform call for a live Windows system. The class has no data members of its
// own, so each call works only on the handles and buffers passed to it.
class Win32Platform : public Platform {
 public:
  // The First/Next pairs below walk the handle this returns. As with Toolhelp, the First call of a
  // kind starts a walk and must come before its Next calls on the same snapshot. Close takes the
  // handle once the walk is done.
  PlatformHandle CreateSnapshot(uint32_t flags, uint32_t process_id) override;
  bool FirstProcess(PlatformHandle snapshot, ProcessEntry& entry) override;
  bool NextProcess(PlatformHandle snapshot, ProcessEntry& entry) override;
  bool FirstModule(PlatformHandle snapshot, ToolhelpModuleEntry& entry) override;
  bool NextModule(PlatformHandle snapshot, ToolhelpModuleEntry& entry) override;
  bool Close(PlatformHandle handle) override;
  uint32_t LastError() const override;
  PlatformHandle Open(uint32_t access, bool inherit, uint32_t process_id) override;
  bool EnumModules(PlatformHandle process, std::span<ModuleHandle> modules,
                   uint32_t& count) override;
  uint32_t ModuleFileName(PlatformHandle process, ModuleHandle module, std::string& path,
                          uint32_t capacity) override;
  bool ModuleInformation(PlatformHandle process, ModuleHandle module, ModuleInfo& info) override;
  // Takes the address as 32 bits, unlike QueryMemory and MappedFileName, which take 64-bit
  // addresses.
  bool ReadMemory(PlatformHandle process, uint32_t address, std::span<uint8_t> out) override;
  bool VersionInfo(OsVersionInfo& info) override;
  std::optional<size_t> ReadFileStart(std::string_view path, std::span<uint8_t> out) const override;
  bool QueryMemory(PlatformHandle process, uint64_t address, MemoryBasicInformation& info) override;
  uint32_t MappedFileName(PlatformHandle process, uint64_t address, std::string& name) override;
  bool FirstThread(PlatformHandle snapshot, ThreadEntry& entry) override;
  bool NextThread(PlatformHandle snapshot, ThreadEntry& entry) override;
  bool QueryThread(PlatformHandle process, uint32_t thread_id, ThreadQuery& out) override;
  bool QueryProcess(PlatformHandle process, ProcessQuery& out) override;
};

}  // namespace tarnwick::process::win32
