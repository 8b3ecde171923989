// The dump target: a crashed (or snapshotted) 32-bit process read from its minidump. It
// shows one process whose modules are the dump's module list, in the dump's order. Its
// memory is the dump's memory ranges laid over each module's image as the loader lays out
// the module's file at the module's base (relocated for it, its import slots bound against
// the other modules' files): where both have bytes, the dump's win. A module's file is
// looked for beside the dump, in the search folders, and in those folders laid out as a
// symbol store (name.dll/TIMESTAMPSIZE/name.dll, by the module's time stamp and size);
// it is used only when its time stamp and SizeOfImage are the module record's. A module
// without such a file has no bytes but the dump's. Only files that name a module of the
// dump and lie in those folders are opened; nothing a record names is opened as a path.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process/dump/minidump.h"
#include "process/image/image_platform.h"
#include "process/platform.h"

namespace tarnwick::process::dump {

struct DumpTargetModule {
  size_t record = 0;  // its index in Minidump::modules
  // The path the module is reported by: its file's (as a Windows path, "Z:\dir\name.dll"
  // for a host file) when a matching file was found, else the name the dump records.
  std::string path;
  std::string host_path;  // the matching file on this system; empty when none was found
};

class DumpPlatform : public Platform {
 public:
  // Reads the dump at `dump_path` and lays out the modules' files. nullptr and a sentence
  // in `error` when the dump cannot be read, is not a minidump, or is not one of a 32-bit
  // x86 process.
  static std::unique_ptr<DumpPlatform> Open(const std::string& dump_path,
                                            const std::vector<std::string>& search_dirs,
                                            std::string& error);
  ~DumpPlatform() override;

  const Minidump& dump() const { return dump_; }
  const Minidump* CrashDump() const override { return &dump_; }
  // The process's identifier: the dump's, or 4 when it records none.
  uint32_t process_id() const { return process_id_; }
  // The file name of its first module (the program), or the dump's file name.
  const std::string& exe_file() const { return exe_file_; }
  const std::vector<DumpTargetModule>& modules() const { return modules_; }
  // The dump's notes, then what laying out the modules' files could not do as asked (a
  // file not found, a file that is not the module's), one sentence each.
  const std::vector<std::string>& notes() const { return notes_; }
  // The modules' files laid out, without the dump's bytes.
  const image::LoadedProcess& files() const { return files_; }
  // Reads the process's memory as ReadMemory does, without a handle.
  bool Read(uint32_t address, std::span<uint8_t> out) const;
  // Whether the dump itself holds every byte of [address, address + size).
  bool DumpHolds(uint32_t address, uint64_t size) const;

  PlatformHandle CreateSnapshot(uint32_t flags, uint32_t process_id) override;
  bool FirstProcess(PlatformHandle snapshot, ProcessEntry& entry) override;
  bool NextProcess(PlatformHandle snapshot, ProcessEntry& entry) override;
  bool FirstModule(PlatformHandle snapshot, ToolhelpModuleEntry& entry) override;
  bool NextModule(PlatformHandle snapshot, ToolhelpModuleEntry& entry) override;
  bool Close(PlatformHandle handle) override;
  uint32_t LastError() const override { return last_error_; }
  PlatformHandle Open(uint32_t access, bool inherit, uint32_t process_id) override;
  bool EnumModules(PlatformHandle process, std::span<ModuleHandle> modules,
                   uint32_t& count) override;
  uint32_t ModuleFileName(PlatformHandle process, ModuleHandle module, std::string& path,
                          uint32_t capacity) override;
  bool ModuleInformation(PlatformHandle process, ModuleHandle module, ModuleInfo& info) override;
  bool ReadMemory(PlatformHandle process, uint32_t address, std::span<uint8_t> out) override;
  bool VersionInfo(OsVersionInfo& info) override;
  // Only the files found for the modules are read; any other path gives nullopt.
  std::optional<size_t> ReadFileStart(std::string_view path, std::span<uint8_t> out) const override;
  // The map is the dump's memory information (none when it holds no such stream); the
  // threads are its thread list, with their TEBs, stacks and start addresses.
  bool QueryMemory(PlatformHandle process, uint64_t address, MemoryBasicInformation& info) override;
  uint32_t MappedFileName(PlatformHandle process, uint64_t address, std::string& name) override;
  bool FirstThread(PlatformHandle snapshot, ThreadEntry& entry) override;
  bool NextThread(PlatformHandle snapshot, ThreadEntry& entry) override;
  bool QueryThread(PlatformHandle process, uint32_t thread_id, ThreadQuery& out) override;

 private:
  DumpPlatform() = default;
  struct Handle {
    PlatformHandle value = 0;
    enum class Kind {
      kProcessSnapshot,
      kModuleSnapshot,
      kThreadSnapshot,
      kProcess
    } kind = Kind::kProcess;
    size_t next = 0;
  };
  Handle* Find(PlatformHandle h, Handle::Kind kind);
  PlatformHandle Add(Handle::Kind kind);
  const DumpTargetModule* ModuleAt(ModuleHandle base) const;
  void FindFiles(const std::string& dump_path, const std::vector<std::string>& search_dirs);

  std::unique_ptr<DumpBytes> bytes_;
  Minidump dump_;
  uint32_t process_id_ = 4;
  std::string exe_file_;
  std::vector<DumpTargetModule> modules_;
  std::vector<MemoryRegion> regions_;  // the dump's, below 4 GiB, in address order
  std::vector<std::string> notes_;
  image::LoadedProcess files_;
  std::vector<Handle> handles_;
  PlatformHandle next_handle_ = 0x100;
  uint32_t last_error_ = 0;
};

// The folder name of a module file in a symbol store: its time stamp as 8 hexadecimal
// digits, then its SizeOfImage in hexadecimal without leading zeros ("4A5BC6021A000").
std::string SymbolStoreKey(uint32_t time_stamp, uint32_t size_of_image);

}  // namespace tarnwick::process::dump
