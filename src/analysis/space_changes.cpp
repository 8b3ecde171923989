/*
 * Searches a process's memory map for what its module list does not account for and turns each
 * case into a ModuleChange. Four passes append to one vector. The first finds allocations with
 * committed executable memory outside images, reported as a PE image when PE headers sit at the
 * allocation's start. The second finds image allocations at no module's base, the third threads
 * whose start is not in committed image memory, and the fourth image pages whose protection grants
 * execution or writing that the section flags do not. Where a code address is known, its bytes are
 * attached, plus decoded instructions for 32-bit code. CompareAddressSpace runs the passes in that
 * order and then stable-sorts the results by address.
 */
#include "analysis/space_changes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "base/hex_text.h"
#include "base/path_text.h"
#include "disasm/dis_asm.h"
#include "pe/pe_file.h"

namespace tarnwick::analysis {
namespace {

using process::MapRegion;

// This many bytes are read from an allocation's start to parse PE headers, and it also caps the
// header read of a module in Protections.
constexpr uint32_t kHeadRead = 0x1000;
// The characters of an export directory's name read, at most.
constexpr uint32_t kMaxNameRead = 64;

// The instructions at the start of `bytes` (at `address`), "; " between them.
std::string Instructions(std::span<const uint8_t> bytes, uint32_t address) {
  std::string text;
  std::string line;
  size_t at = 0;
  // Stops after kSpaceInstructions instructions or once the offset reaches the end of bytes.
  // Because the count bounds the loop, it ends even if lengths are short.
  for (int n = 0; n < kSpaceInstructions && at < bytes.size(); ++n) {
    const disasm::Decoded d =
        disasm::Decode(bytes, address, address + static_cast<uint32_t>(at), {}, line);
    if (!text.empty()) text += "; ";
    text += line;
    at += d.length;
  }
  return text;
}

// The first bytes at `address` (fewer at the end of what can be read; none when nothing can).
std::vector<uint8_t> FirstBytes(const pe::TargetMemory& target, uint32_t address, uint64_t limit) {
  // Starts at the smaller of kSpaceBytes and limit, then drops one byte at a time until ReadMemory
  // succeeds. With 16 bytes wanted and 10 readable, it tries 16, 15 and so on down to 10. A limit
  // of 0, or no readable byte, gives an empty vector.
  std::vector<uint8_t> b(static_cast<size_t>(std::min<uint64_t>(kSpaceBytes, limit)));
  while (!b.empty() && !target.ReadMemory(address, b)) b.pop_back();
  return b;
}

std::string RegionKindText(const MapRegion& r) {
  return std::string(process::TypeText(r.type)) + " " + process::ProtectionText(r.protect);
}

// The code at `address`: its bytes and, in a 32-bit process, its instructions.
void Code(ModuleChange& c, const pe::TargetMemory& target, uint64_t limit,
          const SpaceOptions& options) {
  c.new_bytes = FirstBytes(target, c.address, limit);
  // Instructions are decoded only for 32-bit code and only when some bytes were read.
  if (options.code32 && !c.new_bytes.empty()) c.new_text = Instructions(c.new_bytes, c.address);
}

// The text of an image's headers read in memory: what it is, its machine, size, entry point,
// sections and export name. Empty when they are not a PE image's.
std::string PeImageText(const pe::TargetMemory& target, uint32_t base,
                        std::span<const uint8_t> head) {
  std::optional<pe::PeFileLayout> l = pe::ParsePeFile(head, true);
  if (!l) return {};
  // 0x2000 in the PE file header's characteristics is the DLL flag.
  std::string t = (l->characteristics & 0x2000) ? "DLL" : "program";
  t += ", machine " + base::HexText(l->machine) + ", SizeOfImage " +
       base::HexText(l->size_of_image) + ", entry point +" +
       base::HexText(l->address_of_entry_point) + ", sections";
  // A section without a name is shown as "?", so every section keeps a place in the list.
  for (const pe::SectionHeader& s : l->sections) t += " " + (s.name.empty() ? "?" : s.name);
  // The export directory's name: the DLL's own name for itself.
  const uint32_t dir = l->data_directory[0][0];
  uint32_t name_rva = 0;
  // The 64-bit sums stop base+dir and base+name_rva from wrapping past 0xFFFFFFFF before they are
  // read. A zero directory RVA or a zero name RVA means no name is shown.
  if (dir != 0 && uint64_t{base} + dir + 16 <= 0xFFFFFFFFull &&
      target.ReadMemory(base + dir + 12,
                        std::span<uint8_t>(reinterpret_cast<uint8_t*>(&name_rva), 4)) &&
      name_rva != 0 && uint64_t{base} + name_rva + kMaxNameRead <= 0xFFFFFFFFull) {
    std::vector<uint8_t> name(kMaxNameRead);
    // All 64 bytes are read in one piece, so a name that runs into unreadable memory is left out.
    // The name ends at the first zero byte, and non-printable bytes become '?'.
    if (target.ReadMemory(base + name_rva, name)) {
      std::string n;
      for (uint8_t b : name) {
        if (b == 0) break;
        n += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?';
      }
      if (!n.empty()) t += ", exports as " + n;
    }
  }
  return t;
}

bool IsModuleBase(std::span<const process::ModuleRecord> modules, uint32_t base) {
  return std::any_of(modules.begin(), modules.end(),
                     [&](const process::ModuleRecord& m) { return m.base == base; });
}

// Executable memory outside images and PE images in it: one finding per allocation.
void OutsideImages(const process::MemoryMap& map, const pe::TargetMemory& target,
                   const SpaceOptions& options, std::vector<ModuleChange>& out) {
  // Groups consecutive non-free regions that share one allocation base. A free region forms a
  // group of one and, having nothing committed, is skipped.
  for (size_t i = 0; i < map.regions.size();) {
    const MapRegion& first = map.regions[i];
    size_t end = i + 1;
    if (first.state != process::kMemFree) {
      while (end < map.regions.size() && map.regions[end].state != process::kMemFree &&
             map.regions[end].allocation_base == first.allocation_base) {
        ++end;
      }
    }
    const MapRegion* code = nullptr;
    uint64_t executable = 0;
    uint64_t committed = 0;
    // Sums the group's committed non-image bytes and, among those, the executable ones. code is
    // the first executable region, and its kind names the finding.
    for (size_t k = i; k < end; ++k) {
      const MapRegion& r = map.regions[k];
      if (!r.committed() || r.type == process::kMemImage) continue;
      committed += r.size;
      if (!process::IsExecutable(r.protect)) continue;
      executable += r.size;
      if (code == nullptr) code = &r;
    }
    const uint32_t allocation = first.allocation_base;
    i = end;
    if (code == nullptr) continue;
    std::vector<uint8_t> head(kHeadRead);
    // Headers are read only when the group begins at its allocation base. A failed read of
    // kHeadRead bytes means no PE image is reported.
    const bool head_read = allocation == first.base && target.ReadMemory(allocation, head);
    const std::string image = head_read ? PeImageText(target, allocation, head) : std::string();
    ModuleChange c;
    if (!image.empty()) {
      c.kind = ChangeKind::kPeImage;
      c.address = allocation;
      // For a PE image, size is all committed bytes of the allocation, clamped to 32 bits.
      c.size = static_cast<uint32_t>(std::min<uint64_t>(committed, 0xFFFFFFFF));
      c.name = RegionKindText(*code) + " " + base::HexText(c.size) + " bytes";
      c.old_text =
          "a PE image (MZ and PE headers) in memory that is not an image mapping, outside the "
          "module list (sure); a module mapped by hand, not by the loader (a guess)";
      c.new_text = image;
      // head holds kHeadRead bytes, so its first kSpaceBytes are there.
      c.new_bytes.assign(head.begin(), head.begin() + kSpaceBytes);
    } else {
      c.kind = ChangeKind::kExecutableMemory;
      c.address = code->base;
      // For plain executable memory, the finding starts at the first executable region and counts
      // only the executable bytes.
      c.size = static_cast<uint32_t>(std::min<uint64_t>(executable, 0xFFFFFFFF));
      c.name = RegionKindText(*code) + " " + base::HexText(c.size) + " bytes";
      if (!code->mapped.empty()) c.name += " of " + code->mapped;
      c.old_text =
          "executable memory outside every image: no module's file holds it (sure); code made "
          "at run time, by a JIT or injected (a guess)";
      // Bytes are read only up to the end of the first executable region.
      Code(c, target, code->size, options);
    }
    out.push_back(std::move(c));
  }
}

// Image mappings whose allocation is no module's.
void UnlistedImages(const process::MemoryMap& map, std::span<const process::ModuleRecord> modules,
                    std::vector<ModuleChange>& out) {
  for (size_t i = 0; i < map.regions.size();) {
    const MapRegion& first = map.regions[i];
    size_t end = i + 1;
    // Groups by type as well as allocation base, so size adds up only one run of regions of the
    // same type.
    uint64_t size = first.size;
    while (end < map.regions.size() && map.regions[end].type == first.type &&
           map.regions[end].allocation_base == first.allocation_base) {
      size += map.regions[end].size;
      ++end;
    }
    i = end;
    // A group is reported only if it is an image mapping whose allocation base is not any module's
    // base.
    if (first.type != process::kMemImage || IsModuleBase(modules, first.allocation_base)) continue;
    ModuleChange c;
    c.kind = ChangeKind::kImageMapping;
    c.address = first.allocation_base;
    c.size = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFF));
    c.name = first.mapped.empty() ? std::string("(the system names no file)") : first.mapped;
    c.old_text =
        "an image mapping that the module list does not hold (sure); mapped without the loader, "
        "or taken out of its list (a guess)";
    out.push_back(std::move(c));
  }
}

// Threads whose start address is in no image.
void ThreadsOutsideImages(const process::MemoryMap& map, const pe::TargetMemory& target,
                          const SpaceOptions& options, std::vector<ModuleChange>& out) {
  for (const process::ThreadRecord& t : map.threads) {
    const uint64_t start = t.query.start_address;
    // Threads with no start address, or whose start region could not be queried, are skipped. A
    // start in committed image memory counts as inside an image.
    if (start == 0 || !t.start_region_known) continue;
    const process::MemoryBasicInformation& r = t.start_region;
    if (r.State == process::kMemCommit && r.Type == process::kMemImage) continue;
    ModuleChange c;
    c.kind = ChangeKind::kThreadStart;
    // A start at or above kMapEnd gets address 0. Its full value goes into the text instead, high
    // 32 bits first and then the low 32 bits.
    c.address = start < process::kMapEnd ? static_cast<uint32_t>(start) : 0;
    c.size = 1;
    c.name = "thread " + std::to_string(t.id);
    std::string where = r.State != process::kMemCommit
                            ? std::string(process::StateText(r.State)) + " memory"
                            : std::string(process::TypeText(r.Type)) + " " +
                                  process::ProtectionText(r.Protect) + " memory";
    if (start >= process::kMapEnd) {
      where += " at " + base::HexText(static_cast<uint32_t>(start >> 32)) +
               base::Hex8Text(static_cast<uint32_t>(start));
    }
    c.old_text = "starts in " + where +
                 ", outside every image (sure); code injected or made at run time (a guess)";
    if (start < process::kMapEnd && r.State == process::kMemCommit) {
      // The byte limit is the distance from the start to the end of its region. For a region at
      // 0x10000 of 0x1000 bytes and a start of 0x10FF8, the limit is 8.
      Code(c, target, r.BaseAddress + r.RegionSize - start, options);
      // size becomes the number of bytes read, and at least 1 when none could be read.
      c.size = static_cast<uint32_t>(std::max<size_t>(c.new_bytes.size(), 1));
    }
    out.push_back(std::move(c));
  }
}

// Image pages whose protection lets code run, or lets them be written, where their section's
// flags do not (the headers are read-only).
void Protections(const process::MemoryMap& map, const pe::TargetMemory& target,
                 std::span<const process::ModuleRecord> modules, std::vector<ModuleChange>& out) {
  // Holds the parsed headers for each module base. Through try_emplace each module is parsed once,
  // and an empty optional records headers that could not be read or parsed.
  std::map<uint32_t, std::optional<pe::PeFileLayout>> layouts;
  for (const MapRegion& r : map.regions) {
    if (!r.committed() || r.type != process::kMemImage) continue;
    const process::ModuleRecord* m = nullptr;
    // When several modules have this base, the last one is used.
    for (const process::ModuleRecord& x : modules) {
      if (x.base == r.allocation_base) m = &x;
    }
    if (m == nullptr) continue;
    auto [it, made] = layouts.try_emplace(m->base);
    if (made) {
      std::vector<uint8_t> head(std::min<uint32_t>(m->size, kHeadRead));
      if (!head.empty() && target.ReadMemory(m->base, head))
        it->second = pe::ParsePeFile(head, true);
    }
    if (!it->second) continue;
    const pe::PeFileLayout& l = *it->second;
    // Section starts are rounded down to 0x1000 and ends up to the alignment, which is at least
    // 0x1000. A section at RVA 0x1000 of 0x234 bytes with alignment 0x1000 covers base+0x1000 to
    // base+0x2000.
    const uint64_t align = std::max<uint64_t>(l.section_alignment, 0x1000);
    struct Part {
      uint64_t start, end;
      uint32_t expected;
      std::string name;
    };
    std::vector<Part> parts;
    uint64_t first = uint64_t{m->base} + m->size;
    for (const pe::SectionHeader& s : l.sections) {
      // A zero virtual size falls back to the raw data size.
      const uint64_t extent = s.virtual_size != 0 ? s.virtual_size : s.size_of_raw_data;
      const uint64_t start = uint64_t{m->base} + s.virtual_address / 0x1000 * 0x1000;
      const uint64_t end =
          uint64_t{m->base} + (s.virtual_address + extent + align - 1) / align * align;
      first = std::min(first, start);
      parts.push_back({start, end, process::SectionProtection(s.characteristics), s.name});
    }
    // The headers span from the module base to the lowest section start, or to base plus size when
    // there are no sections, and are expected to be read-only.
    parts.push_back({m->base, first, process::kPageReadOnly, "headers"});
    for (const Part& p : parts) {
      // Each part is clipped to the region. A region that spans several differing sections gives
      // one finding per section.
      const uint64_t start = std::max<uint64_t>(p.start, r.base);
      const uint64_t end = std::min<uint64_t>(p.end, r.end());
      if (start >= end) continue;
      // Only extra rights are findings: execution or writing that the section's flags withhold.
      // Tighter protection is not reported.
      const bool runs = process::IsExecutable(r.protect) && !process::IsExecutable(p.expected);
      const bool writes = process::IsWritable(r.protect) && !process::IsWritable(p.expected);
      if (!runs && !writes) continue;
      ModuleChange c;
      c.kind = ChangeKind::kProtection;
      c.address = static_cast<uint32_t>(start);
      c.size = static_cast<uint32_t>(end - start);
      c.module = m->name;
      c.offset = c.address - m->base;
      c.name = p.name;
      c.old_text = process::ProtectionText(p.expected) + ", as the section's flags ask (sure)";
      c.new_text = process::ProtectionText(r.protect) + " now: " +
                   (runs && writes ? "executable and writable"
                    : runs         ? "executable"
                                   : "writable") +
                   " where the section is not (sure); changed after the load (a guess)";
      out.push_back(std::move(c));
    }
  }
}

}  // namespace

std::vector<ModuleChange> CompareAddressSpace(const process::MemoryMap& map,
                                              const pe::TargetMemory& target,
                                              std::span<const process::ModuleRecord> modules,
                                              const SpaceOptions& options) {
  std::vector<ModuleChange> out;
  // An unavailable map yields no findings, and no target memory is read.
  if (!map.available) return out;
  OutsideImages(map, target, options, out);
  UnlistedImages(map, modules, out);
  ThreadsOutsideImages(map, target, options, out);
  Protections(map, target, modules, out);
  // The stable sort keeps pass order among findings at the same address, such as several thread
  // starts given address 0.
  std::stable_sort(out.begin(), out.end(), [](const ModuleChange& a, const ModuleChange& b) {
    return a.address < b.address;
  });
  return out;
}

}  // namespace tarnwick::analysis
