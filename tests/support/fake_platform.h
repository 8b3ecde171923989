// A scripted platform for tests: processes, modules and readable memory regions set up by
// the test, with every failure (calls that fail, unreadable pages) under its control.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pe/target_memory.h"
#include "process/platform.h"

namespace tarnwick::process {

// Readable memory: a set of regions; a read succeeds only when every byte lies in one of
// them (adjacent regions count as one).
class FakeMemory : public pe::TargetMemory {
 public:
  void AddRegion(uint32_t address, std::vector<uint8_t> bytes);
  bool ReadMemory(uint32_t address, std::span<uint8_t> out) const override;
  uint64_t bytes_read() const { return bytes_read_; }
  uint64_t reads() const { return reads_; }

 private:
  std::map<uint32_t, std::vector<uint8_t>> regions_;
  mutable uint64_t bytes_read_ = 0;
  mutable uint64_t reads_ = 0;
};

class FakePlatform : public Platform {
 public:
  struct Module {
    ModuleHandle handle = 0;
    std::string path;
    ModuleInfo info;
    bool pathFails = false;  // ModuleFileName fails for it
    bool infoFails = false;  // ModuleInformation fails for it
  };

  // The script. Processes in snapshot order; modules per process in the system's order.
  std::vector<ProcessEntry> processes;
  std::map<uint32_t, std::vector<Module>> modules;
  std::map<std::string, std::vector<uint8_t>> files;  // path -> contents
  FakeMemory memory;  // the memory of every process that can be opened
  // The address space of every process that can be opened: regions in address order, none
  // overlapping; the gaps between them are free. A region's mapped name is what
  // MappedFileName gives for its addresses.
  struct Region {
    MemoryBasicInformation info;
    std::string mapped_name;
  };
  std::vector<Region> regions;
  uint64_t addressSpaceEnd = uint64_t{1} << 32;
  bool queryMemoryFails = false;
  struct Thread {
    ThreadEntry entry;
    ThreadQuery query;
    bool queryFails = false;
  };
  std::vector<Thread> threads;  // every process's, in snapshot order
  ProcessQuery processQuery;
  bool processQueryFails = false;
  uint64_t memoryQueries = 0;  // QueryMemory calls
  OsVersionInfo version{5, 0, 2195, kPlatformWin32Nt};

  // Failures.
  bool snapshotFails = false;
  bool firstProcessFails = false;
  bool closeFails = false;
  bool versionFails = false;
  bool enumModulesFails = false;
  std::vector<uint32_t> unopenable;  // process identifiers Open refuses
  uint32_t errorCode = 6;            // what LastError reports after a failure

  // Observations.
  int openSnapshots = 0;  // snapshots created and not closed
  int closedHandles = 0;
  uint32_t lastOpenAccess = 0;

  PlatformHandle CreateSnapshot(uint32_t flags, uint32_t process_id) override;
  bool FirstProcess(PlatformHandle snapshot, ProcessEntry& entry) override;
  bool NextProcess(PlatformHandle snapshot, ProcessEntry& entry) override;
  bool FirstModule(PlatformHandle snapshot, ToolhelpModuleEntry& entry) override;
  bool NextModule(PlatformHandle snapshot, ToolhelpModuleEntry& entry) override;
  bool Close(PlatformHandle handle) override;
  uint32_t LastError() const override { return last_error_; }
  PlatformHandle Open(uint32_t access, bool inherit, uint32_t process_id) override;
  bool EnumModules(PlatformHandle process, std::span<ModuleHandle> out, uint32_t& count) override;
  uint32_t ModuleFileName(PlatformHandle process, ModuleHandle module, std::string& path,
                          uint32_t capacity) override;
  bool ModuleInformation(PlatformHandle process, ModuleHandle module, ModuleInfo& info) override;
  bool ReadMemory(PlatformHandle process, uint32_t address, std::span<uint8_t> out) override;
  bool VersionInfo(OsVersionInfo& info) override;
  std::optional<size_t> ReadFileStart(std::string_view path, std::span<uint8_t> out) const override;
  bool QueryMemory(PlatformHandle process, uint64_t address, MemoryBasicInformation& info) override;
  uint32_t MappedFileName(PlatformHandle process, uint64_t address, std::string& name) override;
  bool FirstThread(PlatformHandle snapshot, ThreadEntry& entry) override;
  bool NextThread(PlatformHandle snapshot, ThreadEntry& entry) override;
  bool QueryThread(PlatformHandle process, uint32_t thread_id, ThreadQuery& out) override;
  bool QueryProcess(PlatformHandle process, ProcessQuery& out) override;

 private:
  struct Snapshot {
    uint32_t flags = 0;
    uint32_t process_id = 0;
    size_t next = 0;
  };
  bool Fail();
  const std::vector<Module>* ModulesOf(PlatformHandle process) const;
  const Region* RegionAt(uint64_t address) const;

  std::map<PlatformHandle, Snapshot> snapshots_;
  std::map<PlatformHandle, uint32_t> processes_open_;  // handle -> process identifier
  PlatformHandle next_handle_ = 0x40;
  uint32_t last_error_ = 0;
};

}  // namespace tarnwick::process
