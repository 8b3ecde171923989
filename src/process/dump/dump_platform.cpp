/*
 * Answers, from a minidump, the platform calls a live process would serve: snapshots of the
 * process, its modules and threads, process handles, memory reads and queries, module and thread
 * details. Open reads the dump, takes the process id and executable name from it, and builds a
 * region map sorted by address without overlaps; FindFiles then looks for each module's file in
 * the dump's folder and the --search folders, keeps a file only when its time stamp and image size
 * match the dump's record, and maps the kept files so that Read can fall back on their bytes
 * wherever the dump holds none. Handles are numbers kept in handles_, each with a kind that every
 * call checks and a cursor for snapshot walks; failures set last_error_ to a Win32 error code.
 * Notes gather the modules whose files were not found, did not match or could not be mapped.
 */
#include "process/dump/dump_platform.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "base/ascii_case.h"
#include "base/hex_text.h"
#include "base/host_file.h"
#include "base/path_text.h"
#include "process/image/image_loader.h"
#include "process/memory_map.h"

namespace tarnwick::process::dump {
namespace {

namespace fs = std::filesystem;

// Win32 error codes, set in last_error_ on failure.
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorPartialCopy = 299;
constexpr uint32_t kErrorNoMoreFiles = 18;
// Module files named in one note, at most.
constexpr size_t kNamesShown = 20;

// Going through u8string keeps the UTF-8 bytes as they are rather than converting them through the
// narrow encoding std::filesystem assumes.
fs::path FromUtf8(const std::string& s) {
  return fs::path(std::u8string(s.begin(), s.end()));
}
std::string ToUtf8(const fs::path& p) {
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

// The entries of one folder by their names without case: regular files or folders.
class Folder {
 public:
  // A folder that cannot be listed gives no entries, and an entry whose type cannot be told is
  // skipped. When two names fold alike, emplace keeps the first one listed.
  explicit Folder(const fs::path& dir, bool folders) {
    std::error_code ec;
    for (fs::directory_iterator d(dir, ec), end; !ec && d != end; d.increment(ec)) {
      std::error_code e2;
      if (folders ? !d->is_directory(e2) : !d->is_regular_file(e2)) continue;
      entries_.emplace(base::FoldCase(ToUtf8(d->path().filename())), d->path());
    }
  }
  std::optional<fs::path> Find(const std::string& name) const {
    auto it = entries_.find(base::FoldCase(name));
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, fs::path> entries_;
};

// The TimeDateStamp of the file's COFF header, read from the bytes the loader read.
std::optional<uint32_t> FileTimeStamp(const image::ImageFile& file) {
  // The COFF header follows the 4-byte signature, and TimeDateStamp sits 4 bytes into it; a file
  // too short to hold it gives nullopt.
  const uint64_t at = uint64_t{file.layout.e_lfanew} + 8;
  if (at + 4 > file.size) return std::nullopt;
  uint32_t v = 0;
  std::memcpy(&v, file.data.get() + at, 4);
  return v;
}

// With 23 names the text lists the first 20 and ends in " and 3 more".
std::string NamesText(const std::vector<std::string>& names) {
  std::string s;
  for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
    if (!s.empty()) s += ", ";
    s += names[i];
  }
  if (names.size() > kNamesShown)
    s += " and " + std::to_string(names.size() - kNamesShown) + " more";
  return s;
}

}  // namespace

// The subfolder name looked up under a module's folder in a symbol store: the time stamp through
// AppendHex8, then the image size through AppendHex.
std::string SymbolStoreKey(uint32_t time_stamp, uint32_t size_of_image) {
  std::string key;
  base::AppendHex8(key, time_stamp);
  base::AppendHex(key, size_of_image);
  return key;
}

DumpPlatform::~DumpPlatform() = default;

std::unique_ptr<DumpPlatform> DumpPlatform::Open(const std::string& dump_path,
                                                 const std::vector<std::string>& search_dirs,
                                                 std::string& error) {
  std::unique_ptr<DumpPlatform> p(new DumpPlatform());
  p->bytes_ = FileDumpBytes::Open(dump_path, error);
  if (!p->bytes_) return nullptr;
  std::optional<Minidump> dump = ReadMinidump(*p->bytes_, dump_path, error);
  if (!dump) return nullptr;
  p->dump_ = std::move(*dump);
  // The process id is taken only when bit 1 of the misc flags is set and the id is not zero;
  // otherwise process_id_ keeps its initial value.
  if (p->dump_.misc && (p->dump_.misc->flags & 1) != 0 && p->dump_.misc->process_id != 0) {
    p->process_id_ = p->dump_.misc->process_id;
  }
  // The tail of the first module's path, or the dump file's own name when the dump lists no
  // modules.
  p->exe_file_ = p->dump_.modules.empty() ? ToUtf8(FromUtf8(dump_path).filename())
                                          : base::PathTail(p->dump_.modules.front().name);
  p->notes_ = p->dump_.notes;
  // The map: the regions in address order; one that overlaps an earlier one or has no size
  // is left out (a damaged stream), and the map ends at 4 GiB.
  std::vector<MemoryRegion> regions = p->dump_.regions;
  std::stable_sort(regions.begin(), regions.end(),
                   [](const MemoryRegion& a, const MemoryRegion& b) { return a.base < b.base; });
  for (MemoryRegion r : regions) {
    // Regions at or beyond kMapEnd, or larger than it, are dropped whole.
    if (r.size == 0 || r.base >= kMapEnd || r.size > kMapEnd) continue;
    // Each region is compared with the last one kept, so of two that overlap, the one with the
    // lower base stays; with equal bases the earlier in the stream stays, because the sort is
    // stable.
    if (!p->regions_.empty() && r.base < p->regions_.back().base + p->regions_.back().size) {
      continue;
    }
    // Cuts the last region so it ends at kMapEnd.
    r.size = std::min(r.size, kMapEnd - r.base);
    p->regions_.push_back(r);
  }
  p->FindFiles(dump_path, search_dirs);
  return p;
}

void DumpPlatform::FindFiles(const std::string& dump_path,
                             const std::vector<std::string>& search_dirs) {
  std::vector<fs::path> dirs;
  {
    std::error_code ec;
    fs::path dump = fs::absolute(FromUtf8(dump_path), ec);
    // The dump's own folder is searched first, then the --search folders in their given order; if
    // the absolute path cannot be made, the parent of the path as given is used.
    dirs.push_back(ec ? FromUtf8(dump_path).parent_path() : dump.parent_path());
  }
  for (const std::string& d : search_dirs) dirs.push_back(FromUtf8(d));
  std::vector<Folder> plain;
  std::vector<Folder> stores;
  // Each folder is listed twice: its files for plain lookups, its subfolders for symbol-store
  // lookups.
  for (const fs::path& d : dirs) {
    plain.emplace_back(d, false);
    stores.emplace_back(d, true);
  }

  std::vector<std::unique_ptr<image::ImageFile>> files;
  std::vector<image::ImageAt> images;
  std::vector<size_t> image_module;  // per image, its index in modules_
  std::vector<std::string> not_found;
  for (size_t i = 0; i < dump_.modules.size(); ++i) {
    const DumpModule& m = dump_.modules[i];
    DumpTargetModule t;
    t.record = i;
    t.path = m.name;
    const std::string name = base::PathTail(m.name);
    // The candidates in order: each folder's file of that name, then its symbol-store entry.
    std::vector<fs::path> candidates;
    // A name that is empty, "." or "..", or that contains '/' or ':', gets no candidates, so only
    // a plain file name is looked up.
    if (!name.empty() && name != "." && name != ".." &&
        name.find_first_of("/:") == std::string::npos) {
      const std::string key = SymbolStoreKey(m.time_stamp, m.size);
      // For each folder, dir/foo.dll is tried first, then dir/foo.dll/<key>/foo.dll.
      for (size_t d = 0; d < dirs.size(); ++d) {
        if (std::optional<fs::path> f = plain[d].Find(name)) candidates.push_back(*f);
        if (std::optional<fs::path> sub = stores[d].Find(name)) {
          if (std::optional<fs::path> k = Folder(*sub, true).Find(key)) {
            if (std::optional<fs::path> f = Folder(*k, false).Find(name)) candidates.push_back(*f);
          }
        }
      }
    }
    std::string mismatch;
    // The first candidate that reads and matches is used; any later ones are not opened.
    for (const fs::path& c : candidates) {
      auto file = std::make_unique<image::ImageFile>();
      std::string why;
      const std::string host = ToUtf8(c);
      if (!image::ReadImageFile(host, false, *file, why)) {
        // Only the first failure's reason is kept for the note.
        if (mismatch.empty()) mismatch = why;
        continue;
      }
      const std::optional<uint32_t> stamp = FileTimeStamp(*file);
      // A file whose time stamp cannot be read, or whose stamp or SizeOfImage differs from the
      // module record, is not used.
      if (!stamp || *stamp != m.time_stamp || file->layout.size_of_image != m.size) {
        if (mismatch.empty()) {
          std::string s = "'" + host + "' is not the dump's module (its time stamp ";
          base::AppendHex8(s, stamp.value_or(0));
          s += " and size ";
          base::AppendHex(s, file->layout.size_of_image);
          s += ", the module's ";
          base::AppendHex8(s, m.time_stamp);
          s += " and ";
          base::AppendHex(s, m.size);
          mismatch = s + ")";
        }
        continue;
      }
      t.host_path = host;
      t.path = image::WindowsPath(host);
      // images holds a raw pointer while files owns the ImageFile, so files must outlive the
      // MapImagesAt call below. image_module records modules_.size(), which is the index this
      // module gets at the push_back below.
      images.push_back({file.get(), host, m.base});
      image_module.push_back(modules_.size());
      files.push_back(std::move(file));
      break;
    }
    // A module gets a note of its own when some candidate was rejected; it goes into the shared
    // not-found note only when no candidate existed at all.
    if (t.host_path.empty()) {
      if (mismatch.empty()) {
        not_found.push_back(name.empty() ? m.name : name);
      } else {
        notes_.push_back((name.empty() ? m.name : name) + ": " + mismatch +
                         ": only the bytes the dump holds are read");
      }
    }
    modules_.push_back(std::move(t));
  }
  if (!not_found.empty()) {
    notes_.push_back(
        (not_found.size() == 1
             ? std::string("no file was found for 1 module")
             : "no file was found for " + std::to_string(not_found.size()) + " modules") +
        ", only the bytes the dump holds are read: " + NamesText(not_found) +
        " (--search DIR names more folders to look in, plain or laid out as a symbol store)");
  }
  // One error text per image, in images order, empty on success. A failed image has its host_path
  // cleared and its path set back to the dump's name, so ReadFileStart will not open it.
  const std::vector<std::string> errors = image::MapImagesAt(images, files_);
  for (size_t k = 0; k < images.size(); ++k) {
    if (errors[k].empty()) continue;
    DumpTargetModule& t = modules_[image_module[k]];
    notes_.push_back(base::PathTail(dump_.modules[t.record].name) + ": " + errors[k] +
                     ": only the bytes the dump holds are read");
    t.host_path.clear();
    t.path = dump_.modules[t.record].name;
  }
  for (const std::string& note : files_.notes) notes_.push_back(note);
}

// Memory ranges are searched with upper_bound, so they must be sorted by address. The loop jumps
// from the range holding at to that range's end and fails at the first gap: with ranges
// [0x1000,0x2000) and [0x2000,0x3000), 0x1800 with size 0x1000 is held, but not if the second
// range started at 0x2100. A size of 0 is held.
bool DumpPlatform::DumpHolds(uint32_t address, uint64_t size) const {
  uint64_t at = address;
  const uint64_t end = at + size;
  const std::vector<MemoryRange>& memory = dump_.memory;
  while (at < end) {
    auto it = std::upper_bound(memory.begin(), memory.end(), at,
                               [](uint64_t a, const MemoryRange& r) { return a < r.address; });
    if (it == memory.begin()) return false;
    --it;
    const uint64_t r_end = uint64_t{it->address} + it->size;
    if (at >= r_end) return false;
    at = r_end;
  }
  return true;
}

bool DumpPlatform::Read(uint32_t address, std::span<uint8_t> out) const {
  const std::vector<MemoryRange>& memory = dump_.memory;
  uint64_t at = address;
  const uint64_t end = at + out.size();
  // Keeps every address within 32 bits for the casts below.
  if (end > (1ull << 32)) return false;
  // Every byte must be readable before any is copied.
  for (int pass = 0; pass < 2; ++pass) {
    at = address;
    while (at < end) {
      auto next = std::upper_bound(memory.begin(), memory.end(), at,
                                   [](uint64_t a, const MemoryRange& r) { return a < r.address; });
      // done is how far into out the current address lies.
      const size_t done = static_cast<size_t>(at - address);
      if (next != memory.begin()) {
        const MemoryRange& r = *std::prev(next);
        const uint64_t r_end = uint64_t{r.address} + r.size;
        if (at < r_end) {  // the dump's bytes
          // Dump bytes are read from the range's offset in the dump file plus the distance into
          // the range, and n stops at the range's end or the request's end.
          const uint64_t n = std::min(r_end, end) - at;
          if (pass == 1 && !bytes_->Read(r.offset + (at - r.address),
                                         out.subspan(done, static_cast<size_t>(n)))) {
            return false;
          }
          at += n;
          continue;
        }
      }
      // The files' bytes, up to the next range of the dump.
      const uint64_t stop = next == memory.end() ? end : std::min<uint64_t>(end, next->address);
      const uint64_t n = stop - at;
      // The first pass checks only the gaps that mapped files must fill; it assumes dump ranges
      // can be read, and the second pass still returns false if one cannot.
      if (pass == 0 && !files_.memory.IsMapped(static_cast<uint32_t>(at), n)) return false;
      if (pass == 1 && !files_.memory.Read(static_cast<uint32_t>(at),
                                           out.subspan(done, static_cast<size_t>(n)))) {
        return false;
      }
      at = stop;
    }
  }
  return true;
}

DumpPlatform::Handle* DumpPlatform::Find(PlatformHandle h, Handle::Kind kind) {
  for (Handle& x : handles_) {
    // A handle of the wrong kind is treated as invalid.
    if (x.value == h && x.kind == kind) return &x;
  }
  last_error_ = kErrorInvalidHandle;
  return nullptr;
}

PlatformHandle DumpPlatform::Add(Handle::Kind kind) {
  Handle h;
  h.value = next_handle_;
  h.kind = kind;
  // Values come only from this counter, which grows by 4, so a closed value is not handed out
  // again.
  next_handle_ += 4;
  handles_.push_back(h);
  return h.value;
}

const DumpTargetModule* DumpPlatform::ModuleAt(ModuleHandle base) const {
  for (const DumpTargetModule& m : modules_) {
    // Linear search; the first module whose record has that base address is returned.
    if (dump_.modules[m.record].base == base) return &m;
  }
  return nullptr;
}

PlatformHandle DumpPlatform::CreateSnapshot(uint32_t flags, uint32_t process_id) {
  // flags must match one kind exactly, so combined flags are rejected; a module snapshot is given
  // only for the dump's own process id.
  if (flags == kSnapProcess) return Add(Handle::Kind::kProcessSnapshot);
  if (flags == kSnapModule && process_id == process_id_) return Add(Handle::Kind::kModuleSnapshot);
  if (flags == kSnapThread) return Add(Handle::Kind::kThreadSnapshot);
  last_error_ = kErrorInvalidParameter;
  return kInvalidHandleValue;
}

bool DumpPlatform::FirstProcess(PlatformHandle snapshot, ProcessEntry& entry) {
  Handle* h = Find(snapshot, Handle::Kind::kProcessSnapshot);
  if (h == nullptr) return false;
  h->next = 0;
  return NextProcess(snapshot, entry);
}

bool DumpPlatform::NextProcess(PlatformHandle snapshot, ProcessEntry& entry) {
  Handle* h = Find(snapshot, Handle::Kind::kProcessSnapshot);
  if (h == nullptr) return false;
  // The process snapshot holds one entry: the first call to Next gives it, and every later call
  // fails with no more files.
  if (h->next++ != 0) {
    last_error_ = kErrorNoMoreFiles;
    return false;
  }
  entry.process_id = process_id_;
  entry.exe_file = exe_file_;
  return true;
}

bool DumpPlatform::FirstModule(PlatformHandle snapshot, ToolhelpModuleEntry& entry) {
  Handle* h = Find(snapshot, Handle::Kind::kModuleSnapshot);
  if (h == nullptr) return false;
  h->next = 0;
  return NextModule(snapshot, entry);
}

bool DumpPlatform::NextModule(PlatformHandle snapshot, ToolhelpModuleEntry& entry) {
  Handle* h = Find(snapshot, Handle::Kind::kModuleSnapshot);
  if (h == nullptr) return false;
  // Modules come in the dump's record order, one per call.
  if (h->next >= modules_.size()) {
    last_error_ = kErrorNoMoreFiles;
    return false;
  }
  const DumpTargetModule& m = modules_[h->next++];
  const DumpModule& r = dump_.modules[m.record];
  entry.modBaseAddr = r.base;
  entry.modBaseSize = r.size;
  entry.szModule = base::PathTail(m.path);
  entry.szExePath = m.path;
  return true;
}

bool DumpPlatform::Close(PlatformHandle handle) {
  auto it = std::find_if(handles_.begin(), handles_.end(),
                         [&](const Handle& h) { return h.value == handle; });
  if (it == handles_.end()) {
    last_error_ = kErrorInvalidHandle;
    return false;
  }
  handles_.erase(it);
  return true;
}

PlatformHandle DumpPlatform::Open(uint32_t, bool, uint32_t process_id) {
  if (process_id != process_id_) {
    last_error_ = kErrorInvalidParameter;
    // Failure gives 0 here, while CreateSnapshot gives kInvalidHandleValue.
    return 0;
  }
  return Add(Handle::Kind::kProcess);
}

bool DumpPlatform::EnumModules(PlatformHandle process, std::span<ModuleHandle> modules,
                               uint32_t& count) {
  if (Find(process, Handle::Kind::kProcess) == nullptr) return false;
  // count is the full number of modules even when the span is shorter, so a caller can ask again
  // with more room.
  count = static_cast<uint32_t>(modules_.size());
  for (size_t i = 0; i < modules_.size() && i < modules.size(); ++i) {
    modules[i] = dump_.modules[modules_[i].record].base;
  }
  return true;
}

uint32_t DumpPlatform::ModuleFileName(PlatformHandle process, ModuleHandle module,
                                      std::string& path, uint32_t capacity) {
  const DumpTargetModule* m =
      Find(process, Handle::Kind::kProcess) == nullptr ? nullptr : ModuleAt(module);
  if (m == nullptr || capacity == 0) {
    last_error_ = kErrorInvalidHandle;
    return 0;
  }
  // At most capacity - 1 characters are kept, which leaves room for a terminator; a capacity of 0
  // is an error.
  path = m->path.substr(0, capacity - 1);
  return static_cast<uint32_t>(path.size());
}

bool DumpPlatform::ModuleInformation(PlatformHandle process, ModuleHandle module,
                                     ModuleInfo& info) {
  const DumpTargetModule* m =
      Find(process, Handle::Kind::kProcess) == nullptr ? nullptr : ModuleAt(module);
  if (m == nullptr) {
    last_error_ = kErrorInvalidHandle;
    return false;
  }
  const DumpModule& r = dump_.modules[m->record];
  info.lpBaseOfDll = r.base;
  info.SizeOfImage = r.size;
  info.EntryPoint = 0;
  uint32_t lfanew = 0;
  uint32_t entry = 0;
  // e_lfanew is at offset 60 of the DOS header, and AddressOfEntryPoint is 40 bytes past it (24 to
  // the optional header, plus 16). Both are read through Read, so they come from the dump or from
  // the mapped file. The bound check keeps base + lfanew + 40 within 32 bits, and an entry of 0
  // leaves EntryPoint at 0.
  if (Read(r.base + 60, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&lfanew), 4)) &&
      uint64_t{r.base} + lfanew + 44 <= 0xFFFFFFFFull &&
      Read(r.base + lfanew + 40, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&entry), 4)) &&
      entry != 0) {
    info.EntryPoint = uint64_t{r.base} + entry;
  }
  return true;
}

bool DumpPlatform::ReadMemory(PlatformHandle process, uint32_t address, std::span<uint8_t> out) {
  if (Find(process, Handle::Kind::kProcess) == nullptr) return false;
  if (!Read(address, out)) {
    last_error_ = kErrorPartialCopy;
    return false;
  }
  return true;
}

bool DumpPlatform::VersionInfo(OsVersionInfo& info) {
  if (dump_.system) {
    info = {dump_.system->major, dump_.system->minor, dump_.system->build,
            dump_.system->platform_id};
  } else {
    // Fixed values are used when the dump has no system stream.
    info = {5, 1, 2600, kPlatformWin32Nt};
  }
  return true;
}

std::optional<size_t> DumpPlatform::ReadFileStart(std::string_view path,
                                                  std::span<uint8_t> out) const {
  for (const DumpTargetModule& m : modules_) {
    // Only modules whose file was found and mapped answer here, matched by the Windows-form path
    // WindowsPath gave.
    if (m.host_path.empty() || m.path != path) continue;
    // A file found in the user's folders; still a regular file only (base::ReadOnlyFile).
    base::ReadOnlyFile file;
    std::string why;
    if (file.Open(m.host_path, base::PathOrigin::kUser, uint64_t{1} << 30, why) !=
        base::ReadOnlyFile::Status::kOpen) {
      return std::nullopt;
    }
    // Reads as much as out holds or the file has, whichever is less; files over the 1 << 30 limit
    // passed to Open are not opened.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), file.size()));
    if (!file.ReadAt(0, out.first(n))) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

bool DumpPlatform::QueryMemory(PlatformHandle process, uint64_t address,
                               MemoryBasicInformation& info) {
  if (Find(process, Handle::Kind::kProcess) == nullptr) return false;
  if (regions_.empty() || address >= kMapEnd) {
    last_error_ = kErrorInvalidParameter;
    return false;
  }
  auto next = std::upper_bound(regions_.begin(), regions_.end(), address,
                               [](uint64_t a, const MemoryRegion& r) { return a < r.base; });
  if (next != regions_.begin() && address < std::prev(next)->base + std::prev(next)->size) {
    const MemoryRegion& r = *std::prev(next);
    info = MemoryBasicInformation{
        r.base, r.allocation_base, r.allocation_protect, r.size, r.state, r.protect, r.type};
    return true;
  }
  // What the dump does not describe is shown free.
  const uint64_t start =
      next == regions_.begin() ? 0 : std::prev(next)->base + std::prev(next)->size;
  const uint64_t stop = next == regions_.end() ? kMapEnd : next->base;
  info = MemoryBasicInformation{start, 0, 0, stop - start, kMemFree, kPageNoAccess, 0};
  return true;
}

uint32_t DumpPlatform::MappedFileName(PlatformHandle process, uint64_t address, std::string& name) {
  if (Find(process, Handle::Kind::kProcess) == nullptr) return 0;
  for (const DumpTargetModule& m : modules_) {
    const DumpModule& r = dump_.modules[m.record];
    // The first module whose range holds the address gives its path.
    if (address >= r.base && address - r.base < r.size) {
      name = m.path;
      return static_cast<uint32_t>(name.size());
    }
  }
  last_error_ = kErrorInvalidParameter;
  return 0;
}

bool DumpPlatform::FirstThread(PlatformHandle snapshot, ThreadEntry& entry) {
  Handle* h = Find(snapshot, Handle::Kind::kThreadSnapshot);
  if (h == nullptr) return false;
  h->next = 0;
  return NextThread(snapshot, entry);
}

bool DumpPlatform::NextThread(PlatformHandle snapshot, ThreadEntry& entry) {
  Handle* h = Find(snapshot, Handle::Kind::kThreadSnapshot);
  if (h == nullptr) return false;
  if (h->next >= dump_.threads.size()) {
    last_error_ = kErrorNoMoreFiles;
    return false;
  }
  // Threads come in the dump's order, one per call.
  entry.th32ThreadID = dump_.threads[h->next++].id;
  entry.th32OwnerProcessID = process_id_;
  return true;
}

bool DumpPlatform::QueryThread(PlatformHandle process, uint32_t thread_id, ThreadQuery& out) {
  if (Find(process, Handle::Kind::kProcess) == nullptr) return false;
  for (const DumpThread& t : dump_.threads) {
    if (t.id != thread_id) continue;
    out = ThreadQuery{};
    out.teb = t.teb;
    // The stack limits are set only when the dump gives a stack size.
    if (t.stack_size != 0) {
      out.stack_limit = t.stack_start;
      out.stack_base = t.stack_start + t.stack_size;
    }
    for (const DumpThreadInfo& i : dump_.thread_infos) {
      // When several info entries share the id, the last one's start address is kept.
      if (i.id == thread_id) out.start_address = i.start_address;
    }
    return true;
  }
  last_error_ = kErrorInvalidParameter;
  return false;
}

}  // namespace tarnwick::process::dump
