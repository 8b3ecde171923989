#include "process/image/image_loader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "base/ascii_case.h"
#include "base/code_page.h"
#include "base/path_text.h"
#include "pe/image_headers.h"
#include "pe/pe_file.h"

namespace tarnwick::process::image {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kAllocationGranularity = 0x10000;
constexpr uint64_t kMaxFileSize = 1ull << 30;
constexpr uint32_t kMaxImportSlots = 1000000;  // per process, over all modules
constexpr uint32_t kMaxDescriptors = 65536;    // per module
constexpr size_t kMaxNameLength = 4096;        // imported and forwarded names

uint64_t AlignUp(uint64_t v, uint64_t a) {
  return a == 0 ? v : (v + a - 1) / a * a;
}

fs::path FromUtf8(const std::string& s) {
  return fs::path(std::u8string(s.begin(), s.end()));
}
std::string ToUtf8(const fs::path& p) {
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

// Everything the loader keeps about a mapped module beyond what the process shows.
struct ModuleState {
  pe::ImageDataDirectory exportDir{};
  pe::ImageDataDirectory importDir{};
  bool processed = false;  // its imports were walked (set before, so cycles end)
};

class Loader {
 public:
  Loader(LoadedProcess& process, const std::vector<std::string>& searchDirs)
      : process_(process), search_dirs_(searchDirs) {}

  bool LoadExe(const std::string& path, std::string& error) {
    fs::path p = FromUtf8(path);
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (!ec) p = abs;
    exe_dir_ = p.parent_path();
    std::optional<size_t> m = MapModule(p, error);
    if (!m) return false;
    ProcessImports(*m);
    return true;
  }

 private:
  // Reads, checks and maps one file; returns its index in the module list.
  std::optional<size_t> MapModule(const fs::path& path, std::string& error) {
    const std::string shown = ToUtf8(path);
    if (process_.modules.size() >= kMaxModulesPerProcess) {
      error = "too many modules in one process";
      return std::nullopt;
    }
    std::error_code ec;
    const uint64_t fileSize = fs::file_size(path, ec);
    if (ec) {
      error = "cannot open '" + shown + "'";
      return std::nullopt;
    }
    if (fileSize > kMaxFileSize) {
      error = "'" + shown + "' is larger than 1 GiB";
      return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> file = pe::ReadWholeFile(shown);
    if (!file) {
      error = "cannot read '" + shown + "'";
      return std::nullopt;
    }
    std::optional<pe::PeFileLayout> layout = pe::ParsePeFile(*file);
    if (!layout) {
      error = "'" + shown + "' is not a PE32 image";
      return std::nullopt;
    }
    if (layout->size_of_image == 0) {
      error = "'" + shown + "' has a SizeOfImage of 0";
      return std::nullopt;
    }
    if (layout->size_of_image > kMaxImageSize) {
      error = "'" + shown + "' claims an image of " + std::to_string(layout->size_of_image) +
              " bytes, more than 1 GiB";
      return std::nullopt;
    }
    const uint64_t size = AlignUp(layout->size_of_image, kPageSize);
    uint32_t base = layout->image_base;
    bool relocated = false;
    if (base == 0 || base % kPageSize != 0 || !process_.memory.IsFree(base, size)) {
      std::optional<uint32_t> free = FindFreeBase(size);
      if (!free) {
        error = "no room in the address space for '" + shown + "'";
        return std::nullopt;
      }
      base = *free;
      relocated = true;
    }
    if (!process_.memory.Map(base, static_cast<uint32_t>(size))) {
      error = "cannot map '" + shown + "'";
      return std::nullopt;
    }
    if (!CopyImage(*file, *layout, base, size)) {
      error = "'" + shown + "' holds more data than one process may take";
      return std::nullopt;  // its range stays mapped (zeros); nothing refers to it
    }
    if (relocated) ApplyRelocations(*layout, base, size, int64_t{base} - layout->image_base);

    LoadedModule m;
    m.hostPath = shown;
    m.path = WindowsPath(shown);
    m.base = base;
    m.size = layout->size_of_image;
    m.preferredBase = layout->image_base;
    m.relocated = relocated;
    process_.modules.push_back(std::move(m));
    ModuleState st;
    st.exportDir = {layout->data_directory[pe::kDirectoryExport][0],
                    layout->data_directory[pe::kDirectoryExport][1]};
    st.importDir = {layout->data_directory[pe::kDirectoryImport][0],
                    layout->data_directory[pe::kDirectoryImport][1]};
    states_.push_back(st);
    by_name_.emplace(base::FoldCase(base::PathTail(process_.modules.back().path)),
                     process_.modules.size() - 1);
    return process_.modules.size() - 1;
  }

  std::optional<uint32_t> FindFreeBase(uint64_t size) const {
    for (uint64_t b = 0x10000000; b + size <= 0x80000000; b += kAllocationGranularity) {
      if (process_.memory.IsFree(static_cast<uint32_t>(b), size)) return static_cast<uint32_t>(b);
    }
    for (uint64_t b = kAllocationGranularity; b + size <= 0x100000000ull;
         b += kAllocationGranularity) {
      if (process_.memory.IsFree(static_cast<uint32_t>(b), size)) return static_cast<uint32_t>(b);
    }
    return std::nullopt;
  }

  // Headers at the base, each section's raw data at its RVA; the rest stays zero. Every
  // byte copied counts against the process's data budget.
  bool CopyImage(const std::vector<uint8_t>& file, const pe::PeFileLayout& l, uint32_t base,
                 uint64_t size) {
    uint64_t headers = std::max<uint64_t>(AlignUp(l.size_of_headers, kPageSize), kPageSize);
    headers = std::min<uint64_t>({headers, file.size(), size});
    if (!Copy(base, std::span<const uint8_t>(file.data(), static_cast<size_t>(headers)))) {
      return false;
    }
    for (const pe::SectionHeader& s : l.sections) {
      uint64_t raw = s.pointer_to_raw_data;
      if (l.file_alignment >= 0x200) raw = raw / 0x200 * 0x200;
      if (raw >= file.size() || s.virtual_address >= size) continue;
      uint64_t n = std::min<uint64_t>(s.size_of_raw_data, file.size() - raw);
      if (s.virtual_size != 0) {
        n = std::min<uint64_t>(n,
                               AlignUp(s.virtual_size, std::max<uint32_t>(l.section_alignment, 1)));
      }
      n = std::min<uint64_t>(n, size - s.virtual_address);
      if (n == 0) continue;
      if (!Copy(base + s.virtual_address,
                std::span<const uint8_t>(file.data() + raw, static_cast<size_t>(n)))) {
        return false;
      }
    }
    return true;
  }

  bool Copy(uint32_t address, std::span<const uint8_t> bytes) {
    if (copied_ + bytes.size() > kMaxProcessData) return false;
    copied_ += bytes.size();
    return process_.memory.Write(address, bytes);
  }

  bool Read32(uint32_t address, uint32_t& v) const {
    return process_.memory.Read(address, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&v), 4));
  }
  bool Read16(uint32_t address, uint16_t& v) const {
    return process_.memory.Read(address, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&v), 2));
  }
  void Write32(uint32_t address, uint32_t v) {
    process_.memory.Write(address, std::span<const uint8_t>(reinterpret_cast<uint8_t*>(&v), 4));
  }
  void Write16(uint32_t address, uint16_t v) {
    process_.memory.Write(address, std::span<const uint8_t>(reinterpret_cast<uint8_t*>(&v), 2));
  }

  // The zero-terminated text at `address`, at most kMaxNameLength bytes, in mapped memory.
  std::optional<std::string> Text(uint64_t address) const {
    std::string s;
    uint8_t chunk[64];
    while (s.size() < kMaxNameLength) {
      if (address > 0xFFFFFFFFull) return std::nullopt;
      // Read up to the end of the page so a text at the end of a mapping still reads.
      size_t n = std::min<size_t>(sizeof chunk, kPageSize - address % kPageSize);
      if (!process_.memory.Read(static_cast<uint32_t>(address), std::span<uint8_t>(chunk, n))) {
        return std::nullopt;
      }
      const void* z = std::memchr(chunk, 0, n);
      if (z != nullptr) {
        s.append(reinterpret_cast<const char*>(chunk), static_cast<const uint8_t*>(z) - chunk);
        return s;
      }
      s.append(reinterpret_cast<const char*>(chunk), n);
      address += n;
    }
    return std::nullopt;
  }

  // Base relocations: blocks of 16-bit entries (type in the top 4 bits) within the
  // relocation directory, each fixing a place inside this image by the base's delta.
  void ApplyRelocations(const pe::PeFileLayout& l, uint32_t base, uint64_t size, int64_t delta) {
    const uint64_t dir = l.data_directory[pe::kDirectoryBaseReloc][0];
    const uint64_t end =
        std::min<uint64_t>(dir + l.data_directory[pe::kDirectoryBaseReloc][1], size);
    const uint32_t d = static_cast<uint32_t>(delta);
    uint64_t at = dir;
    while (dir != 0 && at + 8 <= end) {
      uint32_t page = 0;
      uint32_t blockSize = 0;
      if (!Read32(base + static_cast<uint32_t>(at), page) ||
          !Read32(base + static_cast<uint32_t>(at) + 4, blockSize) || blockSize < 8) {
        return;
      }
      const uint64_t blockEnd = std::min<uint64_t>(at + blockSize, end);
      for (uint64_t e = at + 8; e + 2 <= blockEnd; e += 2) {
        uint16_t entry = 0;
        if (!Read16(base + static_cast<uint32_t>(e), entry)) return;
        const uint64_t rva = uint64_t{page} + (entry & 0xFFF);
        const int type = entry >> 12;
        if (type == 0 || rva + 4 > size) continue;
        const uint32_t where = base + static_cast<uint32_t>(rva);
        if (type == 3) {  // HIGHLOW
          uint32_t v = 0;
          if (Read32(where, v)) Write32(where, v + d);
        } else if (type == 1 || type == 2) {  // HIGH, LOW
          uint16_t v = 0;
          if (Read16(where, v)) {
            Write16(where, static_cast<uint16_t>(v + (type == 1 ? d >> 16 : d & 0xFFFF)));
          }
        }
      }
      at += blockSize;
    }
  }

  // Finds a loaded module by file name (without case), or loads it: beside the EXE first,
  // then in the search folders in order. A name with a path in it is not searched for.
  std::optional<size_t> FindOrLoad(const std::string& imported) {
    // A name without an extension means a DLL, as for the Windows loader.
    const std::string name = imported.find('.') == std::string::npos ? imported + ".dll" : imported;
    const std::string key = base::FoldCase(name);
    auto it = by_name_.find(key);
    if (it != by_name_.end()) return it->second;
    if (failed_.count(key) != 0) return std::nullopt;
    std::optional<size_t> loaded;
    if (name.find_first_of("\\/:") == std::string::npos && !name.empty()) {
      std::vector<fs::path> dirs{exe_dir_};
      for (const std::string& d : search_dirs_) dirs.push_back(FromUtf8(d));
      for (const fs::path& dir : dirs) {
        const std::map<std::string, fs::path>& files = Listing(dir);
        auto f = files.find(key);
        if (f == files.end()) continue;
        std::string error;
        loaded = MapModule(f->second, error);
        break;
      }
    }
    if (!loaded) {
      failed_.insert(key);
      std::string shown;
      base::Windows1252ToUtf8(name, shown);
      process_.missing.push_back(std::move(shown));
      return std::nullopt;
    }
    ProcessImports(*loaded);
    return loaded;
  }

  const std::map<std::string, fs::path>& Listing(const fs::path& dir) {
    const std::string key = ToUtf8(dir);
    auto it = listings_.find(key);
    if (it != listings_.end()) return it->second;
    std::map<std::string, fs::path>& files = listings_[key];
    std::error_code ec;
    for (fs::directory_iterator d(dir, ec), end; !ec && d != end; d.increment(ec)) {
      if (!d->is_regular_file(ec)) continue;
      files.emplace(base::FoldCase(ToUtf8(d->path().filename())), d->path());
    }
    return files;
  }

  // Each import descriptor: the module it names, until a descriptor without a name or
  // without slots.
  template <typename F>
  void ForEachDescriptor(size_t m, F&& f) {
    const uint32_t base = process_.modules[m].base;
    const pe::ImageDataDirectory dir = states_[m].importDir;
    if (dir.VirtualAddress == 0) return;
    for (uint32_t i = 0; i < kMaxDescriptors; ++i) {
      pe::ImageImportDescriptor d;
      const uint64_t at = uint64_t{base} + dir.VirtualAddress + 20ull * i;
      if (at > 0xFFFFFFFFull ||
          !process_.memory.Read(static_cast<uint32_t>(at),
                                std::span<uint8_t>(reinterpret_cast<uint8_t*>(&d), sizeof d))) {
        return;
      }
      if (d.Name == 0 || d.FirstThunk == 0) return;
      std::optional<std::string> name = Text(uint64_t{base} + d.Name);
      if (!name) return;
      f(*name, d);
    }
  }

  // Loads every DLL the module imports (each once, cycles included), then binds its slots.
  void ProcessImports(size_t m) {
    if (states_[m].processed) return;
    states_[m].processed = true;
    ForEachDescriptor(
        m, [&](const std::string& name, const pe::ImageImportDescriptor&) { FindOrLoad(name); });
    ForEachDescriptor(m, [&](const std::string& name, const pe::ImageImportDescriptor& d) {
      std::optional<size_t> dll = FindOrLoad(name);
      if (dll) Bind(m, *dll, d);
    });
  }

  void Bind(size_t m, size_t dll, const pe::ImageImportDescriptor& d) {
    const uint64_t base = process_.modules[m].base;
    const uint64_t lookup = d.OriginalFirstThunk != 0 ? d.OriginalFirstThunk : d.FirstThunk;
    for (uint64_t t = 0; slots_ < kMaxImportSlots; ++t, ++slots_) {
      const uint64_t slotAt = base + d.FirstThunk + 4 * t;
      const uint64_t entryAt = base + lookup + 4 * t;
      uint32_t slot = 0;
      uint32_t entry = 0;
      if (slotAt > 0xFFFFFFFCull || entryAt > 0xFFFFFFFCull ||
          !Read32(static_cast<uint32_t>(slotAt), slot) || slot == 0 ||
          !Read32(static_cast<uint32_t>(entryAt), entry)) {
        return;
      }
      std::optional<uint32_t> address;
      if ((entry & 0x80000000u) != 0) {
        address = ResolveOrdinal(dll, entry & 0xFFFF, 0);
      } else {
        uint16_t hint = 0;
        std::optional<std::string> fn;
        if (Read16(static_cast<uint32_t>(base + entry), hint)) fn = Text(base + entry + 2);
        if (fn) address = ResolveName(dll, *fn, hint, 0);
      }
      if (address) Write32(static_cast<uint32_t>(slotAt), *address);
    }
  }

  struct Exports {
    pe::ImageExportDirectory ed{};
    uint32_t base = 0;
    pe::ImageDataDirectory dir{};
  };

  std::optional<Exports> ExportsOf(size_t dll) const {
    Exports x;
    x.base = process_.modules[dll].base;
    x.dir = states_[dll].exportDir;
    if (x.dir.VirtualAddress == 0) return std::nullopt;
    const uint64_t at = uint64_t{x.base} + x.dir.VirtualAddress;
    if (at > 0xFFFFFFFFull ||
        !process_.memory.Read(static_cast<uint32_t>(at),
                              std::span<uint8_t>(reinterpret_cast<uint8_t*>(&x.ed), sizeof x.ed))) {
      return std::nullopt;
    }
    return x;
  }

  std::optional<uint32_t> ResolveOrdinal(size_t dll, uint32_t ordinal, int hops) {
    std::optional<Exports> x = ExportsOf(dll);
    if (!x) return std::nullopt;
    const uint32_t k = ordinal - x->ed.Base;
    if (k >= x->ed.NumberOfFunctions) return std::nullopt;
    return FunctionAt(*x, k, hops);
  }

  std::optional<uint32_t> ResolveName(size_t dll, const std::string& name, uint16_t hint,
                                      int hops) {
    std::optional<Exports> x = ExportsOf(dll);
    if (!x) return std::nullopt;
    const uint64_t names = uint64_t{x->base} + x->ed.AddressOfNames;
    const uint64_t ordinals = uint64_t{x->base} + x->ed.AddressOfNameOrdinals;
    auto nameAt = [&](uint64_t j) -> std::optional<std::string> {
      uint32_t rva = 0;
      if (names + 4 * j > 0xFFFFFFFCull || !Read32(static_cast<uint32_t>(names + 4 * j), rva)) {
        return std::nullopt;
      }
      return Text(uint64_t{x->base} + rva);
    };
    auto byIndex = [&](uint64_t j) -> std::optional<uint32_t> {
      uint16_t index = 0;
      if (ordinals + 2 * j > 0xFFFFFFFEull ||
          !Read16(static_cast<uint32_t>(ordinals + 2 * j), index)) {
        return std::nullopt;
      }
      if (index >= x->ed.NumberOfFunctions) return std::nullopt;
      return FunctionAt(*x, index, hops);
    };
    // The hint first, then a binary search of the sorted name table, as the loader does.
    const uint64_t count = x->ed.NumberOfNames;
    if (hint < count && nameAt(hint) == name) return byIndex(hint);
    uint64_t lo = 0;
    uint64_t hi = count;
    while (lo < hi) {
      const uint64_t mid = lo + (hi - lo) / 2;
      std::optional<std::string> n = nameAt(mid);
      if (!n) return std::nullopt;
      const int c = std::strcmp(name.c_str(), n->c_str());
      if (c == 0) return byIndex(mid);
      if (c < 0) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return std::nullopt;
  }

  // The address of function k, following a forwarder ("DLL.Name" or "DLL.#ordinal") into
  // another module, at most kMaxForwarderHops deep (a loop leaves the slot unbound).
  std::optional<uint32_t> FunctionAt(const Exports& x, uint32_t k, int hops) {
    uint32_t rva = 0;
    const uint64_t at = uint64_t{x.base} + x.ed.AddressOfFunctions + 4ull * k;
    if (at > 0xFFFFFFFCull || !Read32(static_cast<uint32_t>(at), rva) || rva == 0) {
      return std::nullopt;
    }
    const bool forwarded =
        rva >= x.dir.VirtualAddress && uint64_t{rva} < uint64_t{x.dir.VirtualAddress} + x.dir.Size;
    if (!forwarded) return x.base + rva;
    if (hops >= kMaxForwarderHops) return std::nullopt;
    std::optional<std::string> target = Text(uint64_t{x.base} + rva);
    if (!target) return std::nullopt;
    const size_t dot = target->rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == target->size()) return std::nullopt;
    const std::string module = target->substr(0, dot);
    const std::string function = target->substr(dot + 1);
    std::optional<size_t> dll = FindOrLoad(module);
    if (!dll) return std::nullopt;
    if (function[0] == '#') {
      uint32_t ordinal = 0;
      for (size_t i = 1; i < function.size(); ++i) {
        if (function[i] < '0' || function[i] > '9' || ordinal > 0xFFFF) return std::nullopt;
        ordinal = ordinal * 10 + static_cast<uint32_t>(function[i] - '0');
      }
      return ResolveOrdinal(*dll, ordinal, hops + 1);
    }
    return ResolveName(*dll, function, 0, hops + 1);
  }

  LoadedProcess& process_;
  const std::vector<std::string>& search_dirs_;
  fs::path exe_dir_;
  std::vector<ModuleState> states_;  // parallel to process_.modules
  std::unordered_map<std::string, size_t> by_name_;
  std::unordered_set<std::string> failed_;  // names (folded) that could not be loaded
  std::map<std::string, std::map<std::string, fs::path>> listings_;
  uint64_t copied_ = 0;
  uint32_t slots_ = 0;
};

}  // namespace

bool LoadProcess(const std::string& exePath, const std::vector<std::string>& searchDirs,
                 LoadedProcess& process, std::string& error) {
  Loader loader(process, searchDirs);
  return loader.LoadExe(exePath, error);
}

}  // namespace tarnwick::process::image
