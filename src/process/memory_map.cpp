/*
 * Builds the memory map of a process through the Platform interface. ReadMemoryMap walks
 * QueryMemory from address 0 to kMapEnd, one region at a time. It then labels each region from
 * mapped-file names, from the module registry with section tables read through the target, and
 * from the thread, PEB and heap addresses the platform reports. ImageRegions produces the region
 * list a freshly loaded image shows, with SectionProtection giving each section's protection. The
 * rest look up a region by address and turn states, types and protections into text or tests.
 */
#include "process/memory_map.h"

#include <algorithm>
#include <optional>

#include "pe/pe_file.h"

namespace tarnwick::process {
namespace {

// Header bytes read to find a module's section table, at most.
constexpr uint32_t kMaxHeaderRead = 0x10000;

// Appends to a "; "-separated list unless the text already appears in it, so marking the same fact
// twice leaves one copy.
void AddFact(std::string& what, std::string_view fact) {
  if (what.find(fact) != std::string::npos) return;
  if (!what.empty()) what += "; ";
  what += fact;
}

// The section table of the module at `base`, read from the target; nullopt when its headers
// cannot be read or are not a PE image's.
std::optional<pe::PeFileLayout> ModuleLayout(const pe::TargetMemory& target,
                                             const ModuleRecord& m) {
  uint32_t size = std::min<uint32_t>(m.size, 0x1000);
  std::vector<uint8_t> head(size);
  if (size == 0 || !target.ReadMemory(m.base, head)) return std::nullopt;
  std::optional<pe::PeFileLayout> layout = pe::ParsePeFile(head, true);
  // When the headers reach past the first read and the image is larger, they are read again at the
  // smallest of size_of_headers, the image size and kMaxHeaderRead: headers of 0x1400 in a 0x5000
  // image are read as 0x1400. If that read fails, the first parse stands.
  if (layout && layout->size_of_headers > size && size < m.size) {
    size = std::min({layout->size_of_headers, m.size, kMaxHeaderRead});
    head.assign(size, 0);
    if (target.ReadMemory(m.base, head)) layout = pe::ParsePeFile(head, true);
  }
  return layout;
}

// Names the sections of `m` that [region.base, region.end()) overlaps, "headers" for the
// bytes before its first section.
std::string SectionsText(const ModuleRecord& m, const pe::PeFileLayout& layout,
                         const MapRegion& region) {
  // An alignment of 0 is taken as 1 so the rounding below cannot divide by zero.
  const uint64_t align = std::max<uint32_t>(layout.section_alignment, 1);
  std::string text;
  uint64_t first = m.size;
  for (const pe::SectionHeader& s : layout.sections) {
    first = std::min<uint64_t>(first, s.virtual_address);
    // A section without a virtual size is measured by its raw data, and its end is rounded up to
    // the alignment: at 0x1000, a 0x1234-byte section at RVA 0x1000 reaches RVA 0x3000.
    const uint64_t extent = s.virtual_size != 0 ? s.virtual_size : s.size_of_raw_data;
    const uint64_t start = uint64_t{m.base} + s.virtual_address;
    const uint64_t end = start + (extent + align - 1) / align * align;
    if (start < region.end() && end > region.base) {
      if (!text.empty()) text += ", ";
      text += s.name.empty() ? std::string("(unnamed)") : s.name;
    }
  }
  // Bytes below the lowest section RVA are headers; with no sections, first stays at the image
  // size, so every region of the image counts as headers.
  if (region.base < uint64_t{m.base} + first) text = text.empty() ? "headers" : "headers, " + text;
  return text;
}

const ModuleRecord* ModuleHolding(const ModuleRegistry& modules, uint32_t address) {
  for (const ModuleRecord& m : modules.records()) {
    // The end is computed in 64 bits so an image ending at 4 GiB does not wrap to 0.
    if (address >= m.base && uint64_t{address} < uint64_t{m.base} + m.size) return &m;
  }
  return nullptr;
}

}  // namespace

std::vector<ThreadRecord> ReadThreads(Platform& platform, PlatformHandle process,
                                      uint32_t process_id) {
  std::vector<ThreadRecord> threads;
  const PlatformHandle snapshot = platform.CreateSnapshot(kSnapThread, process_id);
  if (snapshot == kInvalidHandleValue) return threads;
  ThreadEntry e;
  size_t seen = 0;
  // seen counts every entry examined, other processes' threads included, so the loop stops after
  // kMaxThreads entries in all.
  for (bool more = platform.FirstThread(snapshot, e); more && seen < kMaxThreads;
       more = platform.NextThread(snapshot, e), ++seen) {
    if (e.th32OwnerProcessID != process_id) continue;
    ThreadRecord t;
    t.id = e.th32ThreadID;
    t.queried = platform.QueryThread(process, t.id, t.query);
    // A failed query leaves an empty query, so no start region is looked up.
    if (!t.queried) t.query = ThreadQuery{};
    if (t.query.start_address != 0) {
      t.start_region_known = platform.QueryMemory(process, t.query.start_address, t.start_region);
    }
    threads.push_back(t);
  }
  // The snapshot is closed on every path after it was created.
  platform.Close(snapshot);
  return threads;
}

MemoryMap ReadMemoryMap(Platform& platform, PlatformHandle process, uint32_t process_id,
                        const ModuleRegistry& modules, const pe::TargetMemory& target) {
  MemoryMap map;
  uint64_t at = 0;
  MemoryBasicInformation info;
  while (at < kMapEnd && platform.QueryMemory(process, at, info)) {
    // A region that does not hold `at` or has no size would stop the walk from moving on.
    if (info.BaseAddress > at || info.RegionSize == 0 || info.BaseAddress + info.RegionSize <= at) {
      break;
    }
    // At kMaxMapRegions the walk stops and cut_short marks the map incomplete.
    if (map.regions.size() == kMaxMapRegions) {
      map.cut_short = true;
      break;
    }
    MapRegion r;
    // The region starts at at, not BaseAddress, and is clipped at kMapEnd, so regions never
    // overlap even when the platform reports a region starting below at.
    r.base = static_cast<uint32_t>(at);
    r.size = std::min(info.BaseAddress + info.RegionSize, kMapEnd) - at;
    r.state = info.State;
    // Fields meaningless for the state are zeroed: free regions keep no type or allocation
    // protection, and only committed ones keep a protection.
    r.type = info.State == kMemFree ? 0 : info.Type;
    r.protect = info.State == kMemCommit ? info.Protect : 0;
    r.allocation_base =
        info.AllocationBase < kMapEnd ? static_cast<uint32_t>(info.AllocationBase) : 0;
    r.allocation_protect = info.State == kMemFree ? 0 : info.AllocationProtect;
    map.regions.push_back(std::move(r));
    at = info.BaseAddress + info.RegionSize;
  }
  // When the first query fails, the map is empty, marked unavailable, and nothing is labelled.
  map.available = !map.regions.empty();
  if (!map.available) return map;

  // Owners: the module, the mapped file, the sections.
  const ModuleRecord* last_module = nullptr;
  std::optional<pe::PeFileLayout> layout;
  // The mapped file's name once per allocation: each call asks the system.
  const MapRegion* named = nullptr;
  for (MapRegion& r : map.regions) {
    if (r.state == kMemFree) continue;
    if (r.type == kMemImage || r.type == kMemMapped) {
      // Consecutive image or mapped regions of one allocation and type reuse the name already
      // fetched; named points into map.regions, which no longer grows here, so it stays valid.
      if (named != nullptr && named->allocation_base == r.allocation_base &&
          named->type == r.type) {
        r.mapped = named->mapped;
      } else {
        platform.MappedFileName(process, r.base, r.mapped);
      }
      named = &r;
    }
    const ModuleRecord* m = ModuleHolding(modules, r.base);
    if (m == nullptr) continue;
    r.module = m->name;
    // Regions come in address order, so a module's section table is read once per run of its
    // regions.
    if (m != last_module) {
      last_module = m;
      layout = ModuleLayout(target, *m);
    }
    if (layout && r.committed()) AddFact(r.what, SectionsText(*m, *layout, r));
  }

  // Threads: stacks and TEBs; the process: PEB and heap.
  map.threads = ReadThreads(platform, process, process_id);
  if (!platform.QueryProcess(process, map.process)) map.process = ProcessQuery{};
  // Marks every non-free region of the allocation holding address, so all the regions of one
  // allocation share the fact.
  auto mark_allocation = [&](uint64_t address, const std::string& fact) {
    if (address == 0 || address >= kMapEnd) return;
    const MapRegion* holder = RegionAt(map, static_cast<uint32_t>(address));
    if (holder == nullptr || holder->state == kMemFree) return;
    const uint32_t allocation = holder->allocation_base;
    for (MapRegion& r : map.regions) {
      if (r.state != kMemFree && r.allocation_base == allocation) AddFact(r.what, fact);
    }
  };
  // Marks only the non-free region holding address.
  auto mark_region = [&](uint64_t address, const std::string& fact) {
    if (address == 0 || address >= kMapEnd) return;
    for (MapRegion& r : map.regions) {
      if (address >= r.base && address < r.end() && r.state != kMemFree) AddFact(r.what, fact);
    }
  };
  for (const ThreadRecord& t : map.threads) {
    const std::string id = std::to_string(t.id);
    // Looks up the byte just below stack_base, which lies inside the allocation when stack_base is
    // its end.
    if (t.query.stack_base != 0) mark_allocation(t.query.stack_base - 1, "stack of thread " + id);
    mark_region(t.query.teb, "TEB of thread " + id);
  }
  mark_region(map.process.peb, "PEB");
  if (map.process.process_heap != 0 && map.process.process_heap < kMapEnd) {
    for (MapRegion& r : map.regions) {
      // Matched by allocation base, so only regions of an allocation starting exactly at
      // process_heap are marked.
      if (r.state != kMemFree && r.allocation_base == map.process.process_heap) {
        AddFact(r.what, "process heap");
      }
    }
  }
  return map;
}

// Write wins and maps as copy-on-write: write with execute gives kPageExecuteWriteCopy, execute
// with read gives kPageExecuteRead, and with neither, the read bit picks read-only or no access.
uint32_t SectionProtection(uint32_t characteristics) {
  const bool x = (characteristics & pe::kSectionExecute) != 0;
  const bool r = (characteristics & 0x40000000) != 0;
  const bool w = (characteristics & 0x80000000) != 0;
  if (w) return x ? kPageExecuteWriteCopy : kPageWriteCopy;
  if (x) return r ? kPageExecuteRead : kPageExecute;
  return r ? kPageReadOnly : kPageNoAccess;
}

std::vector<MemoryBasicInformation> ImageRegions(uint32_t base, uint32_t size,
                                                 const pe::PeFileLayout* layout) {
  constexpr uint64_t kPage = 0x1000;
  // The size is rounded up to pages: base 0x400000 with size 0x2500 ends at 0x403000.
  const uint64_t end = uint64_t{base} + (uint64_t{size} + kPage - 1) / kPage * kPage;
  // Pieces of [base, end) with their protections; the bytes no section covers read-only.
  struct Piece {
    uint64_t start, end;
    uint32_t protect;
  };
  std::vector<Piece> pieces;
  if (layout != nullptr) {
    const uint64_t align = std::max<uint64_t>(layout->section_alignment, kPage);
    for (const pe::SectionHeader& s : layout->sections) {
      const uint64_t extent = s.virtual_size != 0 ? s.virtual_size : s.size_of_raw_data;
      // A section starts at its RVA rounded down to a page and ends rounded up to the larger of
      // section_alignment and a page, capped at the image end.
      const uint64_t start = uint64_t{base} + s.virtual_address / kPage * kPage;
      const uint64_t stop = std::min(
          end, uint64_t{base} + (uint64_t{s.virtual_address} + extent + align - 1) / align * align);
      if (start < stop) pieces.push_back({start, stop, SectionProtection(s.characteristics)});
    }
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece& a, const Piece& b) { return a.start < b.start; });
  }
  std::vector<MemoryBasicInformation> out;
  // A piece that continues the last region with the same protection extends it. Every region gets
  // base as its allocation base and execute-write-copy as allocation protection, and is committed
  // image memory.
  auto add = [&](uint64_t start, uint64_t stop, uint32_t protect) {
    if (start >= stop) return;
    if (!out.empty() && out.back().Protect == protect &&
        out.back().BaseAddress + out.back().RegionSize == start) {
      out.back().RegionSize += stop - start;
      return;
    }
    out.push_back(
        {start, base, kPageExecuteWriteCopy, stop - start, kMemCommit, protect, kMemImage});
  };
  // Bytes outside every section read-only: base 0x400000, size 0x3000 and one execute-read section
  // at RVA 0x1000 of 0x800 bytes give R [0x400000,0x401000), RX [0x401000,0x402000) and R
  // [0x402000,0x403000).
  uint64_t at = base;
  for (const Piece& p : pieces) {
    if (p.end <= at) continue;  // overlapping sections: the first one holds the bytes
    add(at, std::max(at, p.start), kPageReadOnly);
    // A piece starting before at is trimmed to begin at at.
    at = std::max(at, p.start);
    add(at, p.end, p.protect);
    at = p.end;
  }
  add(at, end, kPageReadOnly);
  return out;
}

const MapRegion* RegionAt(const MemoryMap& map, uint32_t address) {
  // Regions are sorted by base because ReadMemoryMap adds them at rising addresses; the region
  // before the upper bound holds address unless address is past its end or before the first
  // region.
  auto it = std::upper_bound(map.regions.begin(), map.regions.end(), address,
                             [](uint32_t a, const MapRegion& r) { return a < r.base; });
  if (it == map.regions.begin()) return nullptr;
  --it;
  return address < it->end() ? &*it : nullptr;
}

std::string_view StateText(uint32_t state) {
  switch (state) {
    case kMemCommit:
      return "commit";
    case kMemReserve:
      return "reserve";
    case kMemFree:
      return "free";
    default:
      return "?";
  }
}

std::string_view TypeText(uint32_t type) {
  switch (type) {
    case kMemImage:
      return "image";
    case kMemMapped:
      return "mapped";
    case kMemPrivate:
      return "private";
    case 0:
      return "";
    default:
      return "?";
  }
}

std::string ProtectionText(uint32_t protect) {
  if (protect == 0) return {};
  std::string text;
  // The low byte picks the base text and modifier bits are appended: kPageReadOnly with kPageGuard
  // gives "R+G", and 0 gives an empty string.
  switch (protect & 0xFF) {
    case kPageNoAccess:
      text = "NA";
      break;
    case kPageReadOnly:
      text = "R";
      break;
    case kPageReadWrite:
      text = "RW";
      break;
    case kPageWriteCopy:
      text = "WC";
      break;
    case kPageExecute:
      text = "X";
      break;
    case kPageExecuteRead:
      text = "RX";
      break;
    case kPageExecuteReadWrite:
      text = "RWX";
      break;
    case kPageExecuteWriteCopy:
      text = "WCX";
      break;
    default:
      text = "?";
  }
  if (protect & kPageGuard) text += "+G";
  if (protect & 0x200) text += "+NC";
  if (protect & 0x400) text += "+WCB";
  return text;
}

bool IsExecutable(uint32_t protect) {
  // True when any bit of 0xF0 is set.
  return (protect & 0xF0) != 0;
}

bool IsWritable(uint32_t protect) {
  return (protect &
          (kPageReadWrite | kPageWriteCopy | kPageExecuteReadWrite | kPageExecuteWriteCopy)) != 0;
}

bool IsReadable(uint32_t protect) {
  // Readable means a non-zero low byte other than no-access or execute-only, without the guard
  // bit.
  return (protect & 0xFF) != 0 && (protect & 0xFF) != kPageNoAccess &&
         (protect & 0xFF) != kPageExecute && (protect & kPageGuard) == 0;
}

}  // namespace tarnwick::process
