/*
 * Serves the Platform calls of a process inspector from processes loaded out of files instead of a
 * live system. LoadProgram fills processes_. Callers then get handles from CreateSnapshot or Open,
 * which all live in handles_ and are found again by linear search on their value. Snapshot handles
 * carry a cursor that the First calls reset and the Next calls advance over processes_ or over one
 * process's modules. Process handles lead to a LoadedProcess whose SparseMemory answers reads, and
 * QueryMemory answers from region lists built once per process and cached in regions_.
 */
#include "process/image/image_platform.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/host_file.h"
#include "base/path_text.h"
#include "process/image/image_loader.h"
#include "process/memory_map.h"

namespace tarnwick::process::image {
namespace {

// Codes left in last_error_ when a call fails, returned by LastError.
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorPartialCopy = 299;
constexpr uint32_t kErrorNoMoreFiles = 18;

}  // namespace

// One open handle; kind decides which calls accept it, since SnapshotOf and ProcessOf reject other
// kinds. next is a snapshot's cursor, an index into processes_ or into one process's modules, and
// process_id names the process of a module snapshot or process handle.
struct ImagePlatform::Handle {
  enum class Kind { kProcessSnapshot, kModuleSnapshot, kThreadSnapshot, kProcess };
  PlatformHandle value = 0;
  Kind kind = Kind::kProcess;
  uint32_t process_id = 0;
  size_t next = 0;
};

ImagePlatform::ImagePlatform() = default;
ImagePlatform::~ImagePlatform() = default;

std::optional<uint32_t> ImagePlatform::LoadProgram(const std::string& exePath,
                                                   const std::vector<std::string>& search_dirs,
                                                   std::string& error) {
  auto p = std::make_unique<LoadedProcess>();
  // The identifier is 4 times the count after adding, so the first process gets 4 and the third
  // 12; a failed load adds nothing, so the next attempt takes the same identifier.
  p->process_id = 4 * static_cast<uint32_t>(processes_.size() + 1);
  if (!LoadProcess(exePath, search_dirs, *p, error)) return std::nullopt;
  // Relies on a successful LoadProcess leaving the EXE first in modules.
  p->exe_file = base::PathTail(p->modules.front().path);
  processes_.push_back(std::move(p));
  return processes_.back()->process_id;
}

const LoadedProcess* ImagePlatform::FindProcess(uint32_t process_id) const {
  for (const auto& p : processes_) {
    if (p->process_id == process_id) return p.get();
  }
  return nullptr;
}

ImagePlatform::Handle* ImagePlatform::FindHandle(PlatformHandle h) {
  for (auto& x : handles_) {
    if (x->value == h) return x.get();
  }
  return nullptr;
}

// modules picks the kind demanded, so a process snapshot passed to the module calls, or the
// reverse, or a thread snapshot, fails with the invalid-handle code.
ImagePlatform::Handle* ImagePlatform::SnapshotOf(PlatformHandle snapshot, bool modules) {
  Handle* h = FindHandle(snapshot);
  const auto kind = modules ? Handle::Kind::kModuleSnapshot : Handle::Kind::kProcessSnapshot;
  if (h == nullptr || h->kind != kind) {
    last_error_ = kErrorInvalidHandle;
    return nullptr;
  }
  return h;
}

// Values run 0x100, 0x104, 0x108, ... and are not reused after Close, so a stale value finds
// nothing.
PlatformHandle ImagePlatform::AddHandle(std::unique_ptr<Handle> h) {
  h->value = next_handle_;
  next_handle_ += 4;
  handles_.push_back(std::move(h));
  return handles_.back()->value;
}

// Sets no error itself; each caller sets the code it reports.
const LoadedProcess* ImagePlatform::ProcessOf(PlatformHandle process) {
  Handle* h = FindHandle(process);
  if (h == nullptr || h->kind != Handle::Kind::kProcess) return nullptr;
  return FindProcess(h->process_id);
}

// A module is named by its base address, so only an exact base matches, not an address inside the
// image.
const LoadedModule* ImagePlatform::ModuleOf(const LoadedProcess& p, ModuleHandle module) const {
  for (const LoadedModule& m : p.modules) {
    if (m.base == module) return &m;
  }
  return nullptr;
}

// flags must equal one kind exactly, so combined flags are refused, and a module snapshot also
// needs a loaded process_id. Failure returns kInvalidHandleValue, whereas Open returns 0.
PlatformHandle ImagePlatform::CreateSnapshot(uint32_t flags, uint32_t process_id) {
  auto h = std::make_unique<Handle>();
  if (flags == kSnapProcess) {
    h->kind = Handle::Kind::kProcessSnapshot;
  } else if (flags == kSnapThread) {
    h->kind = Handle::Kind::kThreadSnapshot;
  } else if (flags == kSnapModule && FindProcess(process_id) != nullptr) {
    h->kind = Handle::Kind::kModuleSnapshot;
    h->process_id = process_id;
  } else {
    last_error_ = kErrorInvalidParameter;
    return kInvalidHandleValue;
  }
  return AddHandle(std::move(h));
}

bool ImagePlatform::FirstProcess(PlatformHandle snapshot, ProcessEntry& entry) {
  Handle* h = SnapshotOf(snapshot, false);
  if (h == nullptr) return false;
  // Resetting the cursor lets one snapshot be enumerated again from the start.
  h->next = 0;
  return NextProcess(snapshot, entry);
}

bool ImagePlatform::NextProcess(PlatformHandle snapshot, ProcessEntry& entry) {
  Handle* h = SnapshotOf(snapshot, false);
  if (h == nullptr) return false;
  // processes_ is read live rather than copied at CreateSnapshot, so a program loaded afterwards
  // also shows up.
  if (h->next >= processes_.size()) {
    last_error_ = kErrorNoMoreFiles;
    return false;
  }
  const LoadedProcess& p = *processes_[h->next++];
  entry.process_id = p.process_id;
  entry.exe_file = p.exe_file;
  return true;
}

bool ImagePlatform::FirstModule(PlatformHandle snapshot, ToolhelpModuleEntry& entry) {
  Handle* h = SnapshotOf(snapshot, true);
  if (h == nullptr) return false;
  h->next = 0;
  return NextModule(snapshot, entry);
}

bool ImagePlatform::NextModule(PlatformHandle snapshot, ToolhelpModuleEntry& entry) {
  Handle* h = SnapshotOf(snapshot, true);
  // SnapshotOf already set the invalid-handle code when h is null; an unknown process sets the
  // same code.
  const LoadedProcess* p = h == nullptr ? nullptr : FindProcess(h->process_id);
  if (p == nullptr) {
    last_error_ = kErrorInvalidHandle;
    return false;
  }
  if (h->next >= p->modules.size()) {
    last_error_ = kErrorNoMoreFiles;
    return false;
  }
  // Post-increment advances the cursor; once past the end, calls fail with kErrorNoMoreFiles and
  // the cursor stays put.
  const LoadedModule& m = p->modules[h->next++];
  entry.modBaseAddr = m.base;
  entry.modBaseSize = m.size;
  entry.szModule = base::PathTail(m.path);
  entry.szExePath = m.path;
  return true;
}

bool ImagePlatform::Close(PlatformHandle handle) {
  auto it = std::find_if(handles_.begin(), handles_.end(),
                         [&](const auto& h) { return h->value == handle; });
  if (it == handles_.end()) {
    last_error_ = kErrorInvalidHandle;
    return false;
  }
  handles_.erase(it);
  return true;
}

// Access and inherit are ignored; a loaded process can be opened any number of times, each call
// giving a new handle.
PlatformHandle ImagePlatform::Open(uint32_t, bool, uint32_t process_id) {
  if (FindProcess(process_id) == nullptr) {
    last_error_ = kErrorInvalidParameter;
    return 0;
  }
  auto h = std::make_unique<Handle>();
  h->kind = Handle::Kind::kProcess;
  h->process_id = process_id;
  return AddHandle(std::move(h));
}

bool ImagePlatform::EnumModules(PlatformHandle process, std::span<ModuleHandle> modules,
                                uint32_t& count) {
  const LoadedProcess* p = ProcessOf(process);
  if (p == nullptr) {
    last_error_ = kErrorInvalidHandle;
    return false;
  }
  // count is the full module count even when the span is shorter: with 3 modules and a span of 2,
  // two bases are written and count is 3, telling the caller it needs a larger span.
  count = static_cast<uint32_t>(p->modules.size());
  for (size_t i = 0; i < p->modules.size() && i < modules.size(); ++i) {
    modules[i] = p->modules[i].base;
  }
  return true;
}

uint32_t ImagePlatform::ModuleFileName(PlatformHandle process, ModuleHandle module,
                                       std::string& path, uint32_t capacity) {
  const LoadedProcess* p = ProcessOf(process);
  const LoadedModule* m = p == nullptr ? nullptr : ModuleOf(*p, module);
  // A zero capacity is refused because capacity - 1 would wrap around.
  if (m == nullptr || capacity == 0) {
    last_error_ = kErrorInvalidHandle;
    return 0;
  }
  // Keeps at most capacity - 1 characters: with capacity 5, "Z:\a\b.dll" becomes "Z:\a" and 4 is
  // returned.
  path = m->path.substr(0, capacity - 1);
  return static_cast<uint32_t>(path.size());
}

bool ImagePlatform::ModuleInformation(PlatformHandle process, ModuleHandle module,
                                      ModuleInfo& info) {
  const LoadedProcess* p = ProcessOf(process);
  const LoadedModule* m = p == nullptr ? nullptr : ModuleOf(*p, module);
  if (m == nullptr) {
    last_error_ = kErrorInvalidHandle;
    return false;
  }
  info.lpBaseOfDll = m->base;
  info.SizeOfImage = m->size;
  uint32_t entry = 0;
  uint32_t lfanew = 0;
  info.EntryPoint = 0;
  // Takes the 4 bytes at base + 60 as lfanew and the 4 bytes at base + lfanew + 40 as the entry
  // RVA; the 64-bit check keeps that second read within 32-bit addresses. A failed read or a zero
  // RVA leaves EntryPoint 0, and the call still succeeds.
  if (p->memory.Read(m->base + 60, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&lfanew), 4)) &&
      uint64_t{m->base} + lfanew + 44 <= 0xFFFFFFFFull &&
      p->memory.Read(m->base + lfanew + 40,
                     std::span<uint8_t>(reinterpret_cast<uint8_t*>(&entry), 4)) &&
      entry != 0) {
    info.EntryPoint = uint64_t{m->base} + entry;
  }
  return true;
}

bool ImagePlatform::ReadMemory(PlatformHandle process, uint32_t address, std::span<uint8_t> out) {
  const LoadedProcess* p = ProcessOf(process);
  if (p == nullptr) {
    last_error_ = kErrorInvalidHandle;
    return false;
  }
  // Read is all or nothing, so a span touching any unmapped byte fails whole and out is left as it
  // was.
  if (!p->memory.Read(address, out)) {
    last_error_ = kErrorPartialCopy;
    return false;
  }
  // Only successful reads are counted.
  bytes_read_ += out.size();
  return true;
}

bool ImagePlatform::VersionInfo(OsVersionInfo& info) {
  info = OsVersionInfo{5, 1, 2600, kPlatformWin32Nt};
  return true;
}

std::vector<std::string> ImagePlatform::MissingModules(uint32_t process_id) const {
  const LoadedProcess* p = FindProcess(process_id);
  return p != nullptr ? p->missing : std::vector<std::string>{};
}

std::vector<std::string> ImagePlatform::LoadNotes() const {
  std::vector<std::string> notes;
  for (const std::unique_ptr<LoadedProcess>& p : processes_) {
    notes.insert(notes.end(), p->notes.begin(), p->notes.end());
  }
  return notes;
}

std::optional<size_t> ImagePlatform::ReadFileStart(std::string_view path,
                                                   std::span<uint8_t> out) const {
  // The path is a module's, from the module list: a local regular file only.
  base::ReadOnlyFile file;
  std::string why;
  if (file.Open(HostPath(path), base::PathOrigin::kTarget, uint64_t{1} << 30, why) !=
      base::ReadOnlyFile::Status::kOpen) {
    return std::nullopt;
  }
  // Reads from offset 0 up to the smaller of out's size and the file's size, so a short file
  // returns fewer bytes than out holds.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), file.size()));
  if (!file.ReadAt(0, out.first(n))) return std::nullopt;
  return n;
}

const std::vector<MemoryBasicInformation>& ImagePlatform::RegionsOf(const LoadedProcess& p) {
  // try_emplace both finds and reserves the slot; made is false on every later call, which returns
  // the cached list unchanged.
  auto [it, made] = regions_.try_emplace(p.process_id);
  if (!made) return it->second;
  std::vector<const LoadedModule*> order;
  for (const LoadedModule& m : p.modules) order.push_back(&m);
  // Sorting by base puts the regions in address order, which the binary search in QueryMemory
  // needs.
  std::sort(order.begin(), order.end(),
            [](const LoadedModule* a, const LoadedModule* b) { return a->base < b->base; });
  for (const LoadedModule* m : order) {
    std::vector<uint8_t> head(std::min<uint32_t>(m->size, 0x1000));
    std::optional<pe::PeFileLayout> layout;
    // Only the first page, or the whole image if smaller, is parsed; when the read or parse fails,
    // ImageRegions gets nullptr and describes the image as one read-only region.
    if (p.memory.Read(m->base, head)) layout = pe::ParsePeFile(head, true);
    for (const MemoryBasicInformation& r :
         ImageRegions(m->base, m->size, layout ? &*layout : nullptr)) {
      it->second.push_back(r);
    }
  }
  return it->second;
}

bool ImagePlatform::QueryMemory(PlatformHandle process, uint64_t address,
                                MemoryBasicInformation& info) {
  const LoadedProcess* p = ProcessOf(process);
  if (p == nullptr || address >= kMapEnd) {
    last_error_ = p == nullptr ? kErrorInvalidHandle : kErrorInvalidParameter;
    return false;
  }
  const std::vector<MemoryBasicInformation>& regions = RegionsOf(*p);
  // upper_bound finds the first region starting above address; only the region before it can hold
  // address.
  auto next = std::upper_bound(
      regions.begin(), regions.end(), address,
      [](uint64_t a, const MemoryBasicInformation& r) { return a < r.BaseAddress; });
  if (next != regions.begin() &&
      address < std::prev(next)->BaseAddress + std::prev(next)->RegionSize) {
    info = *std::prev(next);
    return true;
  }
  // Outside every image, the answer is a free region spanning the whole gap: with one image at
  // 0x400000 of size 0x3000, address 0x1000 gives free [0, 0x400000), and 0x403000 gives free from
  // there to kMapEnd.
  const uint64_t start =
      next == regions.begin() ? 0 : std::prev(next)->BaseAddress + std::prev(next)->RegionSize;
  const uint64_t stop = next == regions.end() ? kMapEnd : next->BaseAddress;
  // Fields follow the order ImageRegions fills: base, allocation base, allocation protection,
  // size, state, protection, type; a gap has zero allocation base, allocation protection and type.
  info = MemoryBasicInformation{start, 0, 0, stop - start, kMemFree, kPageNoAccess, 0};
  return true;
}

uint32_t ImagePlatform::MappedFileName(PlatformHandle process, uint64_t address,
                                       std::string& name) {
  const LoadedProcess* p = ProcessOf(process);
  if (p == nullptr) {
    last_error_ = kErrorInvalidHandle;
    return 0;
  }
  for (const LoadedModule& m : p->modules) {
    // Subtracting before comparing avoids overflow for an image ending at 4 GiB; the first module
    // holding address wins.
    if (address >= m.base && address - m.base < m.size) {
      name = m.path;
      return static_cast<uint32_t>(name.size());
    }
  }
  last_error_ = kErrorInvalidParameter;
  return 0;
}

// No threads are simulated, so a thread snapshot never yields an entry.
bool ImagePlatform::FirstThread(PlatformHandle snapshot, ThreadEntry& entry) {
  return NextThread(snapshot, entry);
}

bool ImagePlatform::NextThread(PlatformHandle snapshot, ThreadEntry&) {
  Handle* h = FindHandle(snapshot);
  // A thread snapshot reports no more entries, and any other handle reports an invalid handle;
  // both paths return false.
  last_error_ = h == nullptr || h->kind != Handle::Kind::kThreadSnapshot ? kErrorInvalidHandle
                                                                         : kErrorNoMoreFiles;
  return false;
}

}  // namespace tarnwick::process::image
