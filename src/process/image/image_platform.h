// The loaded-image target: a process simulated from program files, laid out as the Windows
// loader would lay them out, without running anything. An EXE and, recursively, every DLL
// it imports (found beside the EXE or in the search folders, names compared without case)
// are mapped: headers at the image base, each section at its RVA, base relocations applied
// when the preferred base is taken or zero, and every import slot bound to the exported
// function (by name, by ordinal, through forwarders). Reads inside a mapped image succeed;
// reads that touch any unmapped byte fail, as on a live process.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/host_path.h"
#include "process/image/sparse_memory.h"
#include "process/platform.h"

namespace tarnwick::process::image {

// An image that claims more than this is refused.
inline constexpr uint32_t kMaxImageSize = 1u << 30;
// Page bytes copied from files into one process, over all its modules.
inline constexpr uint64_t kMaxProcessData = 512ull << 20;
inline constexpr size_t kMaxModulesPerProcess = 1000;
// Hops followed through forwarders for one import; a longer chain leaves the slot unbound.
inline constexpr int kMaxForwarderHops = 16;
// The work one load may spend binding import slots: name bytes read and compared, with a
// fixed amount per lookup and per forwarder followed. When it is spent, binding stops and
// the slots not bound yet stay as they are in the file. Real programs take well under 1%.
inline constexpr uint64_t kMaxBindingWork = 64ull << 20;

struct LoadedModule {
  std::string path;       // as a Windows path: "Z:\dir\name.dll" for the host file /dir/name.dll
  std::string host_path;  // the file on this system
  uint32_t base = 0;
  uint32_t size = 0;  // SizeOfImage
  uint32_t preferred_base = 0;
  bool relocated = false;
};

// What binding the import slots of one load took.
struct BindingStats {
  uint64_t lookups = 0;     // slots looked up to the end (bound or not)
  uint64_t remembered = 0;  // lookups answered by an earlier one of the same export
  uint64_t forwarders = 0;  // forwarders followed
  uint64_t work = 0;        // of kMaxBindingWork
};

struct LoadedProcess {
  uint32_t process_id = 0;
  std::string exe_file;               // the EXE's file name
  std::vector<LoadedModule> modules;  // load order, the EXE first
  std::vector<std::string> missing;   // DLLs that were not found, as imported (UTF-8)
  // Sentences for the user about what else the load could not do as the files ask (UTF-8,
  // in the order it happened): a DLL found but refused, with its file and why; the module
  // limit reached; a section cut short by the end of its file; binding stopped by its
  // work budget.
  std::vector<std::string> notes;
  BindingStats binding;
  SparseMemory memory;
};

class ImagePlatform : public Platform {
 public:
  ImagePlatform();
  ~ImagePlatform() override;

  // Loads `exePath` with its DLL closure as the next process (identifiers 4, 8, 12, ...).
  // Returns its identifier, or nullopt with a sentence in `error` when the EXE itself cannot
  // be loaded (not found, not a PE32 image, an image that claims more than 1 GiB, ...).
  // A DLL that cannot be loaded leaves its import slots as they are in the file; the
  // process's `missing` and `notes` say which and why.
  std::optional<uint32_t> LoadProgram(const std::string& exePath,
                                      const std::vector<std::string>& search_dirs,
                                      std::string& error);

  const LoadedProcess* FindProcess(uint32_t process_id) const;
  // Bytes handed out by ReadMemory so far.
  uint64_t bytes_read() const { return bytes_read_; }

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
  std::optional<size_t> ReadFileStart(std::string_view path, std::span<uint8_t> out) const override;
  std::vector<std::string> MissingModules(uint32_t process_id) const override;
  std::vector<std::string> LoadNotes() const override;
  // The layout of the images, as the system's map would show it right after the load; no
  // threads run and no process blocks exist.
  bool QueryMemory(PlatformHandle process, uint64_t address, MemoryBasicInformation& info) override;
  uint32_t MappedFileName(PlatformHandle process, uint64_t address, std::string& name) override;
  bool FirstThread(PlatformHandle snapshot, ThreadEntry& entry) override;
  bool NextThread(PlatformHandle snapshot, ThreadEntry& entry) override;

 private:
  struct Handle;
  Handle* FindHandle(PlatformHandle h);
  // The snapshot behind `h` (of modules or of processes); nullptr and the invalid-handle
  // error when `h` is no such snapshot.
  Handle* SnapshotOf(PlatformHandle h, bool modules);
  PlatformHandle AddHandle(std::unique_ptr<Handle> h);
  const LoadedProcess* ProcessOf(PlatformHandle process);
  const LoadedModule* ModuleOf(const LoadedProcess& p, ModuleHandle module) const;

  // The regions of every image of process `p`, in address order, made the first time asked.
  const std::vector<MemoryBasicInformation>& RegionsOf(const LoadedProcess& p);

  std::vector<std::unique_ptr<LoadedProcess>> processes_;
  std::map<uint32_t, std::vector<MemoryBasicInformation>> regions_;  // by process identifier
  std::vector<std::unique_ptr<Handle>> handles_;
  PlatformHandle next_handle_ = 0x100;
  uint32_t last_error_ = 0;
  uint64_t bytes_read_ = 0;
};

// The path functions, from process/host_path.h, where the loaders use them.
using process::HostPath;
using process::WindowsPath;

}  // namespace tarnwick::process::image
