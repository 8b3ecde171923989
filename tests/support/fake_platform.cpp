/*
 * Implements the scripted platform that the tests drive. FakeMemory keeps regions keyed by start
 * address and answers each read in two passes: it first checks that the whole range is covered,
 * then copies. FakePlatform takes every handle, snapshot or process, from one counter and never
 * reuses one. For each snapshot it keeps its flags, its process identifier and an enumeration
 * cursor, and it records each opened process under its handle. Every failure goes through Fail,
 * which stores errorCode for LastError. Process calls need a handle from Open, and the First*
 * calls reset a snapshot's cursor before the Next* calls walk it.
 */
#include "support/fake_platform.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::process {

// A region added at an existing start address replaces the earlier one.
void FakeMemory::AddRegion(uint32_t address, std::vector<uint8_t> bytes) {
  regions_[address] = std::move(bytes);
}

bool FakeMemory::ReadMemory(uint32_t address, std::span<uint8_t> out) const {
  // Every call is counted, even a failed one; bytes_read_ grows only on success.
  ++reads_;
  // Check first, then copy: all or nothing.
  uint64_t at = address;
  // The end is kept in 64 bits so a range past 2^32 does not wrap: 0xFFFFFFF0 + 0x20 gives
  // 0x100000010.
  const uint64_t end = at + out.size();
  while (at < end) {
    // upper_bound finds the first region starting after `at`, so the one before it is the only
    // region that can hold `at`. The clamp keeps the cast from wrapping once `at` has passed 2^32.
    auto it = regions_.upper_bound(static_cast<uint32_t>(std::min<uint64_t>(at, 0xFFFFFFFF)));
    if (at > 0xFFFFFFFF || it == regions_.begin()) return false;
    --it;
    const uint64_t rend = uint64_t{it->first} + it->second.size();
    // A gap between regions fails the whole read.
    if (at >= rend) return false;
    // Jumping to the region's end lets an adjacent region carry on the check. With regions 0x1000
    // (0x100 bytes) and 0x1100 (0x100 bytes), a read of 0x20 bytes at 0x10F0 sets `at` to 0x1100
    // and then to 0x1200, which is past the end 0x1110.
    at = rend;
  }
  at = address;
  size_t done = 0;
  while (done < out.size()) {
    // std::prev cannot step before begin() here, because the first pass proved that every byte is
    // covered.
    auto it = std::prev(regions_.upper_bound(static_cast<uint32_t>(at)));
    const uint64_t off = at - it->first;
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(it->second.size() - off, out.size() - done));
    std::memcpy(out.data() + done, it->second.data() + off, n);
    done += n;
    at += n;
  }
  bytes_read_ += out.size();
  return true;
}

// Returning false lets bool callers write "return Fail()", and callers that return a length get 0
// from it.
bool FakePlatform::Fail() {
  last_error_ = errorCode;
  return false;
}

PlatformHandle FakePlatform::CreateSnapshot(uint32_t flags, uint32_t process_id) {
  if (snapshotFails) {
    Fail();
    return kInvalidHandleValue;
  }
  PlatformHandle h = next_handle_++;
  snapshots_[h] = Snapshot{flags, process_id, 0};
  ++openSnapshots;
  return h;
}

bool FakePlatform::FirstProcess(PlatformHandle snapshot, ProcessEntry& entry) {
  auto it = snapshots_.find(snapshot);
  // The flags must equal kSnapProcess exactly; a snapshot taken with other or combined flags is
  // refused.
  if (firstProcessFails || it == snapshots_.end() || it->second.flags != kSnapProcess) {
    return Fail();
  }
  // Resetting the cursor lets a second FirstProcess start over from the first process.
  it->second.next = 0;
  return NextProcess(snapshot, entry);
}

bool FakePlatform::NextProcess(PlatformHandle snapshot, ProcessEntry& entry) {
  auto it = snapshots_.find(snapshot);
  // Running past the last process fails, and errorCode is recorded just as for any other failure.
  if (it == snapshots_.end() || it->second.next >= processes.size()) return Fail();
  entry = processes[it->second.next++];
  return true;
}

bool FakePlatform::FirstModule(PlatformHandle snapshot, ToolhelpModuleEntry& entry) {
  auto it = snapshots_.find(snapshot);
  if (it == snapshots_.end() || it->second.flags != kSnapModule) return Fail();
  it->second.next = 0;
  return NextModule(snapshot, entry);
}

bool FakePlatform::NextModule(PlatformHandle snapshot, ToolhelpModuleEntry& entry) {
  auto it = snapshots_.find(snapshot);
  if (it == snapshots_.end()) return Fail();
  // Modules are looked up by the process identifier the snapshot was created with.
  auto mods = modules.find(it->second.process_id);
  if (mods == modules.end() || it->second.next >= mods->second.size()) return Fail();
  const Module& m = mods->second[it->second.next++];
  entry.modBaseAddr = m.info.lpBaseOfDll;
  entry.modBaseSize = m.info.SizeOfImage;
  entry.szExePath = m.path;
  // szModule is the text after the last backslash, or the whole path when there is none.
  entry.szModule =
      m.path.substr(m.path.rfind('\\') == std::string::npos ? 0 : m.path.rfind('\\') + 1);
  return true;
}

bool FakePlatform::Close(PlatformHandle handle) {
  if (closeFails) return Fail();
  // Snapshot handles are tried first, then process handles. An unknown or already-closed handle
  // fails, and closedHandles counts successful closes only.
  if (snapshots_.erase(handle) != 0) {
    --openSnapshots;
  } else if (processes_open_.erase(handle) == 0) {
    return Fail();
  }
  ++closedHandles;
  return true;
}

PlatformHandle FakePlatform::Open(uint32_t access, bool, uint32_t process_id) {
  // The requested access is recorded even when the open then fails.
  lastOpenAccess = access;
  bool known = std::any_of(processes.begin(), processes.end(),
                           [&](const ProcessEntry& p) { return p.process_id == process_id; });
  // Only identifiers listed in `processes` can be opened. A failure returns 0, not
  // kInvalidHandleValue.
  if (!known || std::count(unopenable.begin(), unopenable.end(), process_id) != 0) {
    Fail();
    return 0;
  }
  PlatformHandle h = next_handle_++;
  processes_open_[h] = process_id;
  return h;
}

// Returns null when the handle was never opened or has been closed, or when the process has no
// entry in `modules`.
const std::vector<FakePlatform::Module>* FakePlatform::ModulesOf(PlatformHandle process) const {
  auto p = processes_open_.find(process);
  if (p == processes_open_.end()) return nullptr;
  auto m = modules.find(p->second);
  return m == modules.end() ? nullptr : &m->second;
}

bool FakePlatform::EnumModules(PlatformHandle process, std::span<ModuleHandle> out,
                               uint32_t& count) {
  const std::vector<Module>* mods = ModulesOf(process);
  if (enumModulesFails || mods == nullptr) return Fail();
  // count is always the full number of modules, even when `out` is smaller and only its first
  // out.size() handles are filled.
  count = static_cast<uint32_t>(mods->size());
  for (size_t i = 0; i < mods->size() && i < out.size(); ++i) out[i] = (*mods)[i].handle;
  return true;
}

uint32_t FakePlatform::ModuleFileName(PlatformHandle process, ModuleHandle module,
                                      std::string& path, uint32_t capacity) {
  const std::vector<Module>* mods = ModulesOf(process);
  if (mods == nullptr || capacity == 0) return Fail();
  for (const Module& m : *mods) {
    if (m.handle != module) continue;
    if (m.pathFails) return Fail();
    // The capacity includes the terminator, so the path is cut to capacity - 1 characters and its
    // length is returned; a capacity of 0 fails.
    path = m.path.substr(0, capacity - 1);
    return static_cast<uint32_t>(path.size());
  }
  return Fail();
}

bool FakePlatform::ModuleInformation(PlatformHandle process, ModuleHandle module,
                                     ModuleInfo& info) {
  const std::vector<Module>* mods = ModulesOf(process);
  if (mods == nullptr) return Fail();
  for (const Module& m : *mods) {
    if (m.handle != module) continue;
    if (m.infoFails) return Fail();
    info = m.info;
    return true;
  }
  return Fail();
}

bool FakePlatform::ReadMemory(PlatformHandle process, uint32_t address, std::span<uint8_t> out) {
  if (processes_open_.count(process) == 0) return Fail();
  // Every opened process reads the same FakeMemory; "|| Fail()" records the error and still yields
  // false.
  return memory.ReadMemory(address, out) || Fail();
}

bool FakePlatform::VersionInfo(OsVersionInfo& info) {
  if (versionFails) return Fail();
  info = version;
  return true;
}

std::optional<size_t> FakePlatform::ReadFileStart(std::string_view path,
                                                  std::span<uint8_t> out) const {
  auto it = files.find(std::string(path));
  // A missing file gives nullopt without touching the last error.
  if (it == files.end()) return std::nullopt;
  size_t n = std::min(out.size(), it->second.size());
  std::memcpy(out.data(), it->second.data(), n);
  return n;
}

const FakePlatform::Region* FakePlatform::RegionAt(uint64_t address) const {
  for (const Region& r : regions) {
    // Comparing the offset against RegionSize keeps BaseAddress + RegionSize from overflowing.
    if (address >= r.info.BaseAddress && address - r.info.BaseAddress < r.info.RegionSize) {
      return &r;
    }
  }
  return nullptr;
}

bool FakePlatform::QueryMemory(PlatformHandle process, uint64_t address,
                               MemoryBasicInformation& info) {
  // Counted before the checks, so failed queries are counted too.
  ++memoryQueries;
  if (processes_open_.count(process) == 0 || queryMemoryFails || address >= addressSpaceEnd) {
    return Fail();
  }
  if (const Region* r = RegionAt(address)) {
    info = r->info;
    return true;
  }
  // A gap: free up to the next region or the end of the space.
  uint64_t end = addressSpaceEnd;
  for (const Region& r : regions) {
    // The gap ends at the lowest region base above the address.
    if (r.info.BaseAddress > address) end = std::min(end, r.info.BaseAddress);
  }
  // The gap's base is the address rounded down to 4 KiB. For 0x12345 with the next region at
  // 0x20000, the base is 0x12000 and the size is 0xE000.
  const uint64_t base = address & ~uint64_t{0xFFF};
  info = MemoryBasicInformation{base, 0, 0, end - base, kMemFree, kPageNoAccess, 0};
  return true;
}

uint32_t FakePlatform::MappedFileName(PlatformHandle process, uint64_t address, std::string& name) {
  const Region* r = processes_open_.count(process) != 0 ? RegionAt(address) : nullptr;
  // Fails for an unknown handle, an address outside every region, or a region whose mapped name is
  // empty.
  if (r == nullptr || r->mapped_name.empty()) return Fail();
  name = r->mapped_name;
  return static_cast<uint32_t>(name.size());
}

bool FakePlatform::FirstThread(PlatformHandle snapshot, ThreadEntry& entry) {
  auto it = snapshots_.find(snapshot);
  if (it == snapshots_.end() || it->second.flags != kSnapThread) return Fail();
  it->second.next = 0;
  return NextThread(snapshot, entry);
}

bool FakePlatform::NextThread(PlatformHandle snapshot, ThreadEntry& entry) {
  auto it = snapshots_.find(snapshot);
  // Walks every scripted thread, whatever process the snapshot was taken for.
  if (it == snapshots_.end() || it->second.next >= threads.size()) return Fail();
  entry = threads[it->second.next++].entry;
  return true;
}

bool FakePlatform::QueryThread(PlatformHandle process, uint32_t thread_id, ThreadQuery& out) {
  if (processes_open_.count(process) == 0) return Fail();
  for (const Thread& t : threads) {
    // The first thread with a matching identifier answers, and its own queryFails decides whether
    // the query fails.
    if (t.entry.th32ThreadID != thread_id) continue;
    if (t.queryFails) return Fail();
    out = t.query;
    return true;
  }
  return Fail();
}

bool FakePlatform::QueryProcess(PlatformHandle process, ProcessQuery& out) {
  // Every open handle gets the same scripted processQuery.
  if (processes_open_.count(process) == 0 || processQueryFails) return Fail();
  out = processQuery;
  return true;
}

}  // namespace tarnwick::process
