#include "process/image/image_loader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "base/ascii_case.h"
#include "base/code_page.h"
#include "base/host_file.h"
#include "base/path_text.h"
#include "pe/image_headers.h"
#include "pe/image_reader.h"
#include "pe/image_tables.h"
#include "pe/pe_file.h"
#include "pe/relocations.h"

namespace tarnwick::process::image {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kAllocationGranularity = 0x10000;
constexpr uint64_t kMaxFileSize = 1ull << 30;
constexpr uint32_t kMaxImportSlots = 1000000;  // per process, over all modules
constexpr uint32_t kMaxDescriptors = 65536;    // per module
// The binding's work: every name byte read (imported names, export names compared,
// forwarder texts), and a fixed amount for each lookup and each forwarder followed.
constexpr uint64_t kLookupWork = 16;
constexpr uint64_t kForwarderWork = 64;

// A number in decimal with its digits grouped by commas: 61,440.
std::string GroupedDecimal(uint64_t value) {
  std::string digits = std::to_string(value);
  for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, 1, ',');
  return digits;
}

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

// Reads the bytes of a file that laying it out reads into `file`: its headers and its
// sections' raw data, not what may follow them (symbol tables, debug data: most of some
// DLLs' files). The headers are read first, then as far as the last section's data; the
// whole file when its headers do not lie in the first read or do not parse.
bool ReadImageBytes(base::ReadOnlyFile opened, bool allow_pe32_plus, bool on_demand,
                    ImageFile& file) {
  // Headers rarely pass the first page or two: a file read on demand reads little more.
  const uint64_t kFirstRead = on_demand ? 8 * 1024 : 64 * 1024;
  const uint64_t file_size = opened.size();
  auto reserve = [&file](uint64_t n) {
    if (n <= file.capacity) return;
    std::unique_ptr<uint8_t[]> more(new uint8_t[static_cast<size_t>(n)]);
    if (file.size != 0) std::memcpy(more.get(), file.data.get(), file.size);
    file.data = std::move(more);
    file.capacity = static_cast<size_t>(n);
  };
  file.size = 0;
  const uint64_t first = std::min(file_size, kFirstRead);
  reserve(std::max<uint64_t>(first, 1));
  if (!opened.ReadAt(0, {file.data.get(), static_cast<size_t>(first)})) return false;
  file.size = static_cast<size_t>(first);
  const std::span<const uint8_t> bytes = file.bytes();
  uint64_t extent = file_size;
  bool headers_read = false;  // the headers and section table lie in the first read
  std::optional<pe::PeFileLayout> l = pe::ParsePeFile(bytes, allow_pe32_plus);
  if (l && uint64_t{l->e_lfanew} + 24 <= bytes.size()) {
    uint16_t sections = 0;
    uint16_t optional_size = 0;
    std::memcpy(&sections, bytes.data() + l->e_lfanew + 6, 2);
    std::memcpy(&optional_size, bytes.data() + l->e_lfanew + 20, 2);
    const uint64_t table_end = uint64_t{l->e_lfanew} + 24 + optional_size + 40ull * sections;
    if (table_end <= bytes.size()) {
      // (A short optional header still has its directories read from where they would be.)
      headers_read =
          std::max<uint64_t>(table_end, uint64_t{l->e_lfanew} + 24 + 240) <= bytes.size();
      extent = std::max<uint64_t>({AlignUp(l->size_of_headers, kPageSize), kPageSize, table_end});
      for (const pe::SectionHeader& s : l->sections) {
        extent = std::max<uint64_t>(extent, uint64_t{s.pointer_to_raw_data} + s.size_of_raw_data);
      }
      extent = std::min(extent, file_size);
    }
  }
  // (The layout is parsed again from the bytes read: on demand, only when those are all it
  // reads.)
  if (extent > file.size && on_demand && headers_read) {
    file.stream = std::make_unique<base::ReadOnlyFile>(std::move(opened));
  } else if (extent > file.size) {
    reserve(extent);
    if (!opened.ReadAt(file.size,
                       {file.data.get() + file.size, static_cast<size_t>(extent - file.size)})) {
      return false;
    }
    file.size = static_cast<size_t>(extent);
  }
  file.extent = std::max<uint64_t>(extent, file.size);
  return true;
}

// The pages of the simulated process, straight from its memory.
class ProcessPages : public pe::PageSource {
 public:
  explicit ProcessPages(const SparseMemory& memory) : memory_(memory) {}
  const uint8_t* Page(uint32_t page) override { return memory_.PageData(page); }

 private:
  const SparseMemory& memory_;
};

// The answer of one lookup of an export, as remembered: the address (none when the export
// is not there), how many forwarders led to it, and whether the forwarder limit stopped it.
// An answer found `forwarders` hops from where it was asked holds for any lookup that starts
// at most kMaxForwarderHops - forwarders hops deep; one stopped by the limit holds for
// lookups at least as deep as the one that was stopped.
struct Answer {
  std::optional<uint32_t> address;
  int forwarders = 0;
  bool limited = false;
  int depth = 0;  // hops deep the lookup was asked, for a limited answer
};

// Everything the loader keeps about a mapped module beyond what the process shows.
struct ModuleState {
  pe::ImageDataDirectory export_dir{};
  pe::ImageDataDirectory import_dir{};
  bool processed = false;                   // its imports were walked (set before, so cycles end)
  std::unique_ptr<pe::ImageReader> reader;  // over its mapped pages
  bool exports_opened = false;
  std::optional<pe::ExportTable> exports;
  std::unordered_map<std::string, Answer> by_name;  // remembered lookups
  std::unordered_map<uint32_t, Answer> by_ordinal;
};

class Loader {
 public:
  Loader(LoadedProcess& process, const std::vector<std::string>& search_dirs)
      : process_(process), search_dirs_(search_dirs), pages_(process.memory) {}

  bool LoadExe(const std::string& path, std::string& error) {
    fs::path p = FromUtf8(path);
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (!ec) p = abs;
    exe_dir_ = p.parent_path();
    std::optional<size_t> m = MapModule(p, error);
    if (!m) return false;
    ProcessImports(*m);
    if (stopped_) {
      process_.notes.push_back("import binding stopped after " + GroupedDecimal(slots_) +
                               " lookups: the image asks for too much work");
    }
    process_.binding.work = kMaxBindingWork - work_left_;
    return true;
  }

  // Maps `path` alone at `base` (relocated for it), its imports neither loaded nor bound.
  bool MapAt(const std::string& path, uint32_t base, std::string& error) {
    return MapModule(FromUtf8(path), error, base).has_value();
  }
  bool MapAt(const ImageFile& file, const std::string& path, uint32_t base, std::string& error) {
    return MapFile(file, path, error, base).has_value();
  }

  // Binds the import slots of every module mapped so far against the exports of the
  // modules mapped, loading nothing more: a DLL not among them leaves its slots as they are.
  void BindMapped() {
    load_more_ = false;
    for (size_t m = 0; m < states_.size(); ++m) ProcessImports(m);
    if (stopped_) {
      process_.notes.push_back("import binding stopped after " + GroupedDecimal(slots_) +
                               " lookups: the images ask for too much work");
    }
    process_.binding.work = kMaxBindingWork - work_left_;
  }

 private:
  // Reads, checks and maps one file (at `at` when given, else at its preferred base or the
  // first free place); returns its index in the module list.
  std::optional<size_t> MapModule(const fs::path& path, std::string& error,
                                  std::optional<uint32_t> at = std::nullopt) {
    const std::string shown = ToUtf8(path);
    // A file mapped alone may be a 64-bit image: its bytes are laid out the same way.
    ImageFile file;
    if (!ReadImageFile(shown, at.has_value(), file, error)) return std::nullopt;
    return MapFile(file, shown, error, at);
  }

  // Maps a file read and checked by ReadImageFile.
  std::optional<size_t> MapFile(const ImageFile& file, const std::string& shown, std::string& error,
                                std::optional<uint32_t> at) {
    if (process_.modules.size() >= kMaxModulesPerProcess) {
      error = "too many modules in one process";
      return std::nullopt;
    }
    const pe::PeFileLayout& layout = file.layout;
    const uint64_t size = AlignUp(layout.size_of_image, kPageSize);
    uint32_t base = at.value_or(layout.image_base);
    bool relocated = base != layout.wide_image_base;
    if (at && (base % kPageSize != 0 || !process_.memory.IsFree(base, size))) {
      error = "cannot map '" + shown + "' at its base";
      return std::nullopt;
    }
    if (!at && (base == 0 || base % kPageSize != 0 || !process_.memory.IsFree(base, size))) {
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
    std::string short_section;
    if (!CopyImage(file, base, size, short_section)) {
      error = "'" + shown + "' holds more data than one process may take";
      return std::nullopt;  // its range stays mapped (zeros); nothing refers to it
    }
    if (relocated) {
      ApplyRelocations(layout, base, size,
                       static_cast<int64_t>(uint64_t{base} - layout.wide_image_base));
    }

    LoadedModule m;
    m.host_path = shown;
    m.path = WindowsPath(shown);
    m.base = base;
    m.size = layout.size_of_image;
    m.preferred_base = layout.image_base;
    m.relocated = relocated;
    if (!short_section.empty()) {
      process_.notes.push_back(std::string(base::PathTail(m.path)) + ": " + short_section);
    }
    process_.modules.push_back(std::move(m));
    ModuleState st;
    st.export_dir = {layout.data_directory[pe::kDirectoryExport][0],
                     layout.data_directory[pe::kDirectoryExport][1]};
    st.import_dir = {layout.data_directory[pe::kDirectoryImport][0],
                     layout.data_directory[pe::kDirectoryImport][1]};
    st.reader = std::make_unique<pe::ImageReader>(pages_, base, size);
    states_.push_back(std::move(st));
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

  // The file's runs at the base; the rest stays zero. Every byte copied counts against the
  // process's data budget.
  bool CopyImage(const ImageFile& file, uint32_t base, uint64_t size, std::string& short_section) {
    for (const ImageRun& run : ImageRuns(file, size, &short_section)) {
      if (run.offset + run.size > file.size) return false;  // (a file read whole has them all)
      if (!Copy(base + run.rva, file.bytes().subspan(static_cast<size_t>(run.offset),
                                                     static_cast<size_t>(run.size)))) {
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

  // Base relocations (relocations.h), applied in table order to the image as laid out (an
  // entry may change the table's own later entries).
  void ApplyRelocations(const pe::PeFileLayout& l, uint32_t base, uint64_t size, int64_t delta) {
    auto read32 = [&](uint64_t rva, uint32_t& v) {
      return Read32(base + static_cast<uint32_t>(rva), v);
    };
    auto read16 = [&](uint64_t rva, uint16_t& v) {
      return Read16(base + static_cast<uint32_t>(rva), v);
    };
    pe::ForEachRelocation(l.data_directory[pe::kDirectoryBaseReloc][0],
                          l.data_directory[pe::kDirectoryBaseReloc][1], size, read32, read16,
                          [&](uint64_t rva, int type) {
                            uint8_t bytes[8];
                            const std::span<uint8_t> place(bytes, pe::RelocationWidth(type));
                            const uint32_t where = base + static_cast<uint32_t>(rva);
                            if (!process_.memory.Read(where, place)) return;
                            pe::ApplyRelocation(type, static_cast<uint64_t>(delta), bytes);
                            process_.memory.Write(where, place);
                          });
  }

  // Finds a loaded module by file name (without case), or loads it: beside the EXE first,
  // then in the search folders in order. A name with a path in it is not searched for.
  std::optional<size_t> FindOrLoad(const std::string& imported) {
    // A name without an extension means a DLL, as for the Windows loader.
    const std::string name = imported.find('.') == std::string::npos ? imported + ".dll" : imported;
    const std::string key = base::FoldCase(name);
    auto it = by_name_.find(key);
    if (it != by_name_.end()) return it->second;
    if (failed_.count(key) != 0 || !load_more_) return std::nullopt;
    std::optional<size_t> loaded;
    std::string error;
    if (name.find_first_of("\\/:") == std::string::npos && !name.empty()) {
      std::vector<fs::path> dirs{exe_dir_};
      for (const std::string& d : search_dirs_) dirs.push_back(FromUtf8(d));
      for (const fs::path& dir : dirs) {
        const std::map<std::string, fs::path>& files = Listing(dir);
        auto f = files.find(key);
        if (f == files.end()) continue;
        if (process_.modules.size() >= kMaxModulesPerProcess) {
          error = kModuleCapReached;
        } else {
          loaded = MapModule(f->second, error);
        }
        break;
      }
    }
    if (!loaded) {
      failed_.insert(key);
      std::string shown;
      base::Windows1252ToUtf8(name, shown);
      if (error.empty()) {
        process_.missing.push_back(std::move(shown));
      } else if (error != kModuleCapReached) {
        process_.notes.push_back(error + ": " + shown +
                                 " is not loaded and its imports stay unbound");
      } else if (!cap_noted_) {
        cap_noted_ = true;
        process_.notes.push_back(
            "the limit of " + std::to_string(kMaxModulesPerProcess) +
            " modules per process was reached: " + shown +
            " and every DLL after it are not loaded and their imports stay unbound");
      }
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
    pe::ImportTable table(*states_[m].reader, states_[m].import_dir);
    if (!table.present()) return;
    for (uint32_t i = 0; i < kMaxDescriptors; ++i) {
      std::optional<pe::ImageImportDescriptor> d = table.Descriptor(i);
      if (!d || d->Name == 0 || d->FirstThunk == 0) return;
      std::string name;
      uint64_t unlimited = ~uint64_t{0};
      if (!states_[m].reader->Text(d->Name, pe::kMaxBoundNameLength, unlimited, &name)) return;
      f(name, *d);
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

  // Takes `work` from the load's budget; false (and binding stops) when it is spent.
  bool Spend(uint64_t work) {
    if (work_left_ <= work) {
      work_left_ = 0;
      stopped_ = true;
      return false;
    }
    work_left_ -= work;
    return true;
  }

  void Bind(size_t m, size_t dll, const pe::ImageImportDescriptor& d) {
    pe::ImportTable table(*states_[m].reader, states_[m].import_dir);
    const uint32_t base = process_.modules[m].base;
    for (uint64_t t = 0; slots_ < kMaxImportSlots && !stopped_; ++t, ++slots_) {
      std::optional<uint32_t> slot = table.Slot(d, t);
      std::optional<uint32_t> entry;
      if (!slot || *slot == 0 || !(entry = table.LookupEntry(d, t))) return;
      if (!Spend(kLookupWork)) return;
      Answer answer;
      if (pe::ImportTable::ByOrdinal(*entry)) {
        answer = ResolveOrdinal(dll, *entry & 0xFFFF, 0);
      } else {
        std::optional<uint16_t> hint = table.Hint(*entry);
        std::string name;
        if (hint && table.Name(*entry, pe::kMaxBoundNameLength, work_left_, &name)) {
          answer = ResolveName(dll, name, *hint, 0);
        }
      }
      if (work_left_ == 0) stopped_ = true;
      if (stopped_) return;  // the lookup was cut short: its slot stays as it is
      ++process_.binding.lookups;
      if (answer.address)
        Write32(base + static_cast<uint32_t>(d.FirstThunk + 4 * t), *answer.address);
    }
  }

  // The export table of module `dll`, opened at its first lookup.
  pe::ExportTable* ExportsOf(size_t dll) {
    ModuleState& st = states_[dll];
    if (!st.exports_opened) {
      st.exports_opened = true;
      st.exports = pe::ExportTable::Open(*st.reader, st.export_dir);
    }
    return st.exports ? &*st.exports : nullptr;
  }

  // A remembered answer that holds for a lookup `hops` deep, if there is one.
  static std::optional<Answer> Recall(const Answer& a, int hops) {
    if (a.limited) {
      if (hops < a.depth) return std::nullopt;  // asked less deep: it may get further
      return a;
    }
    if (hops + a.forwarders > kMaxForwarderHops) return Answer{{}, a.forwarders, true, hops};
    return a;
  }

  template <typename Key>
  Answer Remember(std::unordered_map<Key, Answer>& cache, const Key& key, Answer a, int hops) {
    if (stopped_) return a;  // cut short by the budget: not an answer
    if (a.limited) a.depth = hops;
    auto [it, added] = cache.try_emplace(key, a);
    if (!added && (!a.limited || (it->second.limited && hops < it->second.depth))) it->second = a;
    return a;
  }

  Answer ResolveOrdinal(size_t dll, uint32_t ordinal, int hops) {
    auto& cache = states_[dll].by_ordinal;
    if (auto it = cache.find(ordinal); it != cache.end()) {
      if (std::optional<Answer> a = Recall(it->second, hops)) {
        ++process_.binding.remembered;
        return *a;
      }
    }
    Answer a;
    if (pe::ExportTable* x = ExportsOf(dll)) {
      const uint32_t k = ordinal - x->directory().Base;
      if (k < x->directory().NumberOfFunctions) a = FunctionAt(dll, *x, k, hops);
    }
    return Remember(cache, ordinal, a, hops);
  }

  Answer ResolveName(size_t dll, const std::string& name, uint16_t hint, int hops) {
    auto& cache = states_[dll].by_name;
    if (auto it = cache.find(name); it != cache.end()) {
      if (std::optional<Answer> a = Recall(it->second, hops)) {
        ++process_.binding.remembered;
        return *a;
      }
    }
    Answer a;
    if (pe::ExportTable* x = ExportsOf(dll)) {
      std::optional<uint32_t> k = x->FindName(name, hint, work_left_);
      if (work_left_ == 0) stopped_ = true;
      if (k && !stopped_) a = FunctionAt(dll, *x, *k, hops);
    }
    return Remember(cache, name, a, hops);
  }

  // The address of function k, following a forwarder ("DLL.Name" or "DLL.#ordinal") into
  // another module, at most kMaxForwarderHops deep (a loop leaves the slot unbound).
  Answer FunctionAt(size_t dll, pe::ExportTable& x, uint32_t k, int hops) {
    std::optional<uint32_t> rva = x.FunctionRva(k);
    if (!rva || *rva == 0) return {};
    if (!x.IsForwarder(*rva)) return {process_.modules[dll].base + *rva};
    if (hops >= kMaxForwarderHops) return {{}, 0, true};
    if (!Spend(kForwarderWork)) return {};
    ++process_.binding.forwarders;
    std::string text;
    if (!x.reader().Text(*rva, pe::kMaxBoundNameLength, work_left_, &text)) {
      if (work_left_ == 0) stopped_ = true;
      return {};
    }
    std::optional<pe::Forwarder> f = pe::ParseForwarder(text);
    if (!f) return {};
    std::optional<size_t> next = FindOrLoad(f->module);
    if (!next || stopped_) return {};
    Answer a = f->ordinal ? ResolveOrdinal(*next, *f->ordinal, hops + 1)
                          : ResolveName(*next, f->function, 0, hops + 1);
    ++a.forwarders;
    return a;
  }

  static constexpr std::string_view kModuleCapReached = "module limit";

  LoadedProcess& process_;
  const std::vector<std::string>& search_dirs_;
  ProcessPages pages_;
  fs::path exe_dir_;
  std::vector<ModuleState> states_;  // parallel to process_.modules
  std::unordered_map<std::string, size_t> by_name_;
  std::unordered_set<std::string> failed_;  // names (folded) that could not be loaded
  std::map<std::string, std::map<std::string, fs::path>> listings_;
  uint64_t copied_ = 0;
  uint32_t slots_ = 0;
  uint64_t work_left_ = kMaxBindingWork;
  bool stopped_ = false;    // the binding's work budget is spent
  bool cap_noted_ = false;  // the module limit has its note
  bool load_more_ = true;   // imports may load DLLs not mapped yet
};

}  // namespace

bool LoadProcess(const std::string& exe_path, const std::vector<std::string>& search_dirs,
                 LoadedProcess& process, std::string& error) {
  Loader loader(process, search_dirs);
  return loader.LoadExe(exe_path, error);
}

bool MapImageAt(const std::string& path, uint32_t base, LoadedProcess& process,
                std::string& error) {
  static const std::vector<std::string> kNoSearch;
  Loader loader(process, kNoSearch);
  return loader.MapAt(path, base, error);
}

bool MapImageAt(const ImageFile& file, const std::string& path, uint32_t base,
                LoadedProcess& process, std::string& error) {
  static const std::vector<std::string> kNoSearch;
  Loader loader(process, kNoSearch);
  return loader.MapAt(file, path, base, error);
}

std::vector<std::string> MapImagesAt(std::span<const ImageAt> images, LoadedProcess& process) {
  static const std::vector<std::string> kNoSearch;
  Loader loader(process, kNoSearch);
  std::vector<std::string> errors(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    loader.MapAt(*images[i].file, images[i].path, images[i].base, errors[i]);
  }
  loader.BindMapped();
  return errors;
}

bool ImageFile::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  if (offset > extent || out.size() > extent - offset) return false;
  if (offset + out.size() <= size) {
    if (!out.empty()) std::memcpy(out.data(), data.get() + offset, out.size());
    return true;
  }
  return stream && stream->ReadAt(offset, out);
}

bool ReadImageFile(const std::string& path, bool allow_pe32_plus, ImageFile& file,
                   std::string& error, bool on_demand, base::PathOrigin origin) {
  file.stream.reset();
  base::ReadOnlyFile opened;
  std::string why;
  const base::ReadOnlyFile::Status status = opened.Open(path, origin, kMaxFileSize, why);
  if (status == base::ReadOnlyFile::Status::kMissing) {
    error = "cannot open '" + path + "'";
    return false;
  }
  if (status == base::ReadOnlyFile::Status::kRefused) {
    error = "'" + path + "' " + why + ": not opened";
    return false;
  }
  if (!ReadImageBytes(std::move(opened), allow_pe32_plus, on_demand, file)) {
    error = "cannot read '" + path + "'";
    return false;
  }
  std::optional<pe::PeFileLayout> layout = pe::ParsePeFile(file.bytes(), allow_pe32_plus);
  if (!layout) {
    error = "'" + path + "' is not a PE32 image";
    return false;
  }
  if (layout->size_of_image == 0) {
    error = "'" + path + "' has a SizeOfImage of 0";
    return false;
  }
  if (layout->size_of_image > kMaxImageSize) {
    error = "'" + path + "' claims an image of " + std::to_string(layout->size_of_image) +
            " bytes, more than 1 GiB";
    return false;
  }
  file.layout = std::move(*layout);
  return true;
}

std::vector<ImageRun> ImageRuns(const ImageFile& file, uint64_t size, std::string* short_section) {
  const pe::PeFileLayout& l = file.layout;
  std::vector<ImageRun> runs;
  uint64_t headers = std::max<uint64_t>(AlignUp(l.size_of_headers, kPageSize), kPageSize);
  headers = std::min<uint64_t>({headers, file.extent, size});
  if (headers != 0) runs.push_back({0, 0, headers});
  for (const pe::SectionHeader& s : l.sections) {
    uint64_t raw = s.pointer_to_raw_data;
    if (l.file_alignment >= 0x200) raw = raw / 0x200 * 0x200;
    if (s.virtual_address >= size) continue;
    uint64_t wanted = s.size_of_raw_data;
    if (s.virtual_size != 0) {
      wanted = std::min<uint64_t>(
          wanted, AlignUp(s.virtual_size, std::max<uint32_t>(l.section_alignment, 1)));
    }
    wanted = std::min<uint64_t>(wanted, size - s.virtual_address);
    const uint64_t n = raw >= file.extent ? 0 : std::min<uint64_t>(wanted, file.extent - raw);
    if (n < wanted && short_section && short_section->empty()) {
      *short_section = "section " + s.name + ": " + GroupedDecimal(wanted - n) + " of " +
                       GroupedDecimal(wanted) + " bytes are past the end of the file";
    }
    if (n != 0) runs.push_back({s.virtual_address, raw, n});
  }
  return runs;
}

}  // namespace tarnwick::process::image
