#include "analysis/module_changes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "analysis/header_fields.h"
#include "analysis/hook_shapes.h"
#include "analysis/mapped_headers.h"
#include "analysis/process_exports.h"
#include "base/hex_text.h"
#include "disasm/dis_asm.h"
#include "pe/image_headers.h"
#include "pe/image_reader.h"
#include "pe/image_tables.h"
#include "pe/pe_file.h"
#include "process/reference_image.h"

namespace tarnwick::analysis {
namespace {

constexpr uint32_t kPage = pe::kTargetPageSize;
// Equal bytes between two differing ones that still leave them in one range.
constexpr uint32_t kJoinGap = 8;
// A patch that starts this many bytes after a function start still belongs to it.
constexpr uint32_t kHookReach = 16;
constexpr int kMaxInstructions = 8;
constexpr uint32_t kMaxDecodeWindow = 256;
// Target pages read at once by the comparison.
constexpr uint32_t kReadAhead = 16;
constexpr uint32_t kMaxDescriptors = 65536;
constexpr uint64_t kMaxSlots = 1000000;  // per module
constexpr int kDirectoryLoadConfig = 10;
constexpr uint32_t kSectionWrite = 0x80000000;
// Changed header fields reported per module, at most.
constexpr size_t kMaxHeaderChanges = 64;

// The instructions of `bytes` (the first at address `base`) from `at` until one ends at or
// after `end`, at most kMaxInstructions, "; " between them.
std::string Instructions(std::span<const uint8_t> bytes, uint32_t base, size_t at, size_t end) {
  std::string text;
  std::string line;
  for (int n = 0; n < kMaxInstructions && at < bytes.size(); ++n) {
    const disasm::Decoded d =
        disasm::Decode(bytes, base, base + static_cast<uint32_t>(at), {}, line);
    if (!text.empty()) text += "; ";
    text += line;
    at += d.length;
    if (at >= end) break;
  }
  return text;
}

// Reads up to `size` bytes at `address`: all, or as far as the end of the page that holds
// `must_end - 1` when the rest cannot be read; empty when not even that can.
std::vector<uint8_t> ReadWindow(const pe::TargetMemory& target, uint32_t address, uint32_t size,
                                uint32_t must_end) {
  std::vector<uint8_t> v(size);
  if (target.ReadMemory(address, v)) return v;
  const uint64_t page_end = (uint64_t{must_end - 1} / kPage + 1) * kPage;
  if (page_end > address && page_end - address < size) {
    v.resize(static_cast<size_t>(page_end - address));
    if (target.ReadMemory(address, v)) return v;
  }
  return {};
}

class ModuleComparer {
 public:
  // `reference` is where the module's file is mapped: emptied first, so that one can serve
  // every module of a process.
  ModuleComparer(const pe::TargetMemory& target, std::span<const process::ModuleRecord> modules,
                 size_t index, const CompareOptions& options, ProcessExports& exports,
                 process::ReferenceImage& reference, std::vector<ModuleChange>& out,
                 CompareStats& stats)
      : target_(target),
        reference_(reference),
        module_(modules[index]),
        name_(ModuleName(modules[index])),
        options_(options),
        exports_(exports),
        out_(out),
        stats_(stats) {}

  void Run() {
    std::string why;
    if (!Map(why)) {
      ++stats_.files_differ;
      ModuleChange c = NewChange(ChangeKind::kFileDiffers, module_.base, 0);
      c.old_text = "file differs from the loaded module: " + why;
      out_.push_back(std::move(c));
      return;
    }
    ++stats_.modules;
    pe::ImageReader reader(reference_, module_.base, module_.size);
    CompareHeaders();
    Bind(reader);
    FunctionStarts(reader);
    Scan();
  }

 private:
  struct Slot {
    uint32_t address;
    std::string imported;  // "KERNEL32.dll!CreateFileW" or "KERNEL32.dll!#12"
    // Whether the binding knows the slot's value: a slot whose module or export is not
    // among the process's modules (a DLL above 4 GiB, a name the loader redirects) may hold
    // anything, and is not compared.
    bool bound = false;
    bool changed = false;
  };
  struct DiffRun {
    uint32_t start;
    uint32_t end;
    ChangeKind kind;
  };

  // Maps the module's file at the module's base; false with the reason when its file is
  // missing, unreadable, or not the one loaded (another size or time stamp).
  bool Map(std::string& why) {
    std::string error;
    if (module_.path.empty() && options_.file_dirs.empty()) {
      why = "its path is not known";
      return false;
    }
    if (!reference_.Load(FilePath(module_, name_, options_.file_dirs), module_.base, error)) {
      why = error;
      return false;
    }
    if (reference_.SizeOfImage() != module_.size) {
      why = "SizeOfImage " + base::HexText(reference_.SizeOfImage()) + " in the file, " +
            base::HexText(module_.size) + " loaded";
      return false;
    }
    pe::ImageReader file(reference_, module_.base, module_.size);
    pe::CachedPages target_pages(target_, 4);
    pe::ImageReader loaded(target_pages, module_.base, module_.size);
    std::optional<MappedHeaders> f = ReadHeaders(file);
    std::optional<MappedHeaders> l = ReadHeaders(loaded);
    if (!f) {
      why = "the file's headers cannot be read";
      return false;
    }
    if (l && l->time_stamp != f->time_stamp) {
      why = "time stamp " + base::Hex8Text(f->time_stamp) + " in the file, " +
            base::Hex8Text(l->time_stamp) + " loaded";
      return false;
    }
    headers_ = std::move(*f);
    return true;
  }

  // The headers, SizeOfHeaders bytes (not past the first page or the first section): one
  // change per field that differs, the fields the loader writes left out.
  void CompareHeaders() {
    uint32_t size = std::min<uint32_t>(module_.size, kPage);
    for (const pe::ImageSectionHeader& s : headers_.sections) {
      if (s.VirtualAddress != 0) size = std::min(size, s.VirtualAddress);
    }
    std::vector<uint8_t> file(size);
    std::vector<uint8_t> now(size);
    if (size < 64 || !reference_.Read(module_.base, file) ||
        !target_.ReadMemory(module_.base, now)) {
      return;
    }
    uint32_t lfanew = 0;
    std::memcpy(&lfanew, file.data() + 0x3C, 4);
    uint32_t size_of_headers = 0;
    if (uint64_t{lfanew} + 24 + 64 <= size) {
      std::memcpy(&size_of_headers, file.data() + lfanew + 24 + 60, 4);
      size = std::min(size, std::max<uint32_t>(size_of_headers, lfanew + 24));
    }
    std::optional<HeaderField> field;
    auto flush = [&] {
      if (!field) return;
      ModuleChange c = NewChange(ChangeKind::kHeader, module_.base + field->offset, field->size);
      c.name = field->name;
      Bytes(c);
      c.old_text = FieldText(*field, c.old_bytes);
      c.new_text = FieldText(*field, c.new_bytes);
      out_.push_back(std::move(c));
      field.reset();
    };
    size_t shown = 0;
    for (uint32_t i = 0; i < size && shown < kMaxHeaderChanges; ++i) {
      if (file[i] == now[i]) continue;
      HeaderField f = HeaderFieldAt(file, i);
      if (f.loader_writes) continue;
      if (field && field->name == f.name && f.offset <= uint64_t{field->offset} + field->size) {
        field->size = std::max(field->size, f.offset + f.size - field->offset);
        continue;
      }
      flush();
      field = f;
      ++shown;
    }
    flush();
  }

  // A header field's value: its text for a section's name, else a number in hexadecimal.
  static std::string FieldText(const HeaderField& f, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return "";
    if (f.text) {
      std::string t;
      for (uint8_t b : bytes) {
        if (b == 0) break;
        t += static_cast<char>(b);
      }
      return t;
    }
    if (bytes.size() > 8) return "";
    const uint64_t v = Value(bytes, bytes.size());
    const uint32_t low = static_cast<uint32_t>(v);
    return v >> 32 ? base::HexText(static_cast<uint32_t>(v >> 32)) + base::Hex8Text(low)
                   : base::HexText(low);
  }

  // Lookup entry `t` of descriptor `d` in the PE32 form (the ordinal flag in bit 31): a
  // PE32+ image's 64-bit entries keep the flag in bit 63 and the rest in the low half.
  std::optional<uint32_t> LookupEntry(pe::ImageReader& reader, const pe::ImageImportDescriptor& d,
                                      uint64_t t) const {
    const uint64_t lookup = d.OriginalFirstThunk != 0 ? d.OriginalFirstThunk : d.FirstThunk;
    if (!headers_.wide) return reader.Read<uint32_t>(lookup + 4 * t);
    std::optional<uint64_t> e = reader.Read<uint64_t>(lookup + 8 * t);
    if (!e) return std::nullopt;
    if (*e >> 63) return 0x80000000u | static_cast<uint32_t>(*e & 0xFFFF);
    return static_cast<uint32_t>(*e & 0x7FFFFFFF);
  }
  // The bytes of one import slot.
  uint32_t SlotSize() const { return headers_.wide ? 8 : 4; }

  // Binds the reference's import slots against the process's exports, and remembers where
  // each slot is.
  void Bind(pe::ImageReader& reader) {
    pe::ImportTable table(reader, headers_.directories[pe::kDirectoryImport]);
    if (!table.present()) return;
    uint64_t budget = kLookupBudget;
    for (uint32_t i = 0; i < kMaxDescriptors && slots_.size() < kMaxSlots; ++i) {
      std::optional<pe::ImageImportDescriptor> d = table.Descriptor(i);
      if (!d || d->Name == 0 || d->FirstThunk == 0) break;
      std::string dll;
      uint64_t unlimited = ~uint64_t{0};
      if (!reader.Text(d->Name, pe::kMaxBoundNameLength, unlimited, &dll)) break;
      std::optional<size_t> m = exports_.FindModule(dll);
      for (uint64_t t = 0; slots_.size() < kMaxSlots; ++t) {
        std::optional<uint64_t> slot;
        if (headers_.wide) {
          slot = reader.Read<uint64_t>(uint64_t{d->FirstThunk} + 8 * t);
        } else if (std::optional<uint32_t> narrow = table.Slot(*d, t)) {
          slot = *narrow;
        }
        std::optional<uint32_t> entry;
        if (!slot || *slot == 0 || !(entry = LookupEntry(reader, *d, t))) break;
        std::string name;
        uint32_t ordinal = 0;
        uint16_t hint = 0;
        if (pe::ImportTable::ByOrdinal(*entry)) {
          ordinal = *entry & 0xFFFF;
        } else {
          std::optional<uint16_t> h = table.Hint(*entry);
          if (!h || !table.Name(*entry, pe::kMaxBoundNameLength, budget, &name)) continue;
          hint = *h;
        }
        const uint32_t address =
            module_.base + static_cast<uint32_t>(d->FirstThunk + SlotSize() * t);
        slots_.push_back(
            {address, dll + "!" + (name.empty() ? "#" + std::to_string(ordinal) : name)});
        if (!m) continue;
        std::optional<uint32_t> bound = exports_.Resolve(*m, name, ordinal, hint, budget);
        if (!bound) continue;
        slots_.back().bound = true;
        const uint32_t v = *bound;
        const uint8_t b[8] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        reference_.Write(address, std::span<const uint8_t>(b, SlotSize()));
      }
    }
    std::sort(slots_.begin(), slots_.end(),
              [](const Slot& a, const Slot& b) { return a.address < b.address; });
  }

  // The export table's ranges and the security cookie's place.
  void FunctionStarts(pe::ImageReader& reader) {
    const pe::ImageDataDirectory dir = headers_.directories[pe::kDirectoryExport];
    export_dir_ = dir;
    if (std::optional<pe::ExportTable> x = pe::ExportTable::Open(reader, dir)) {
      functions_rva_ = x->directory().AddressOfFunctions;
      functions_count_ = std::min<uint64_t>(x->directory().NumberOfFunctions, kMaxNames);
    }
    // The security cookie, which the loader seeds: the load configuration's SecurityCookie
    // (a VA), at 0x3C in its 32-bit form and at 0x58 (8 bytes) in its 64-bit one.
    const pe::ImageDataDirectory lc = headers_.directories[kDirectoryLoadConfig];
    const uint32_t at = headers_.wide ? 0x58 : 0x3C;
    cookie_size_ = headers_.wide ? 8 : 4;
    if (lc.VirtualAddress != 0 && lc.Size >= at + cookie_size_) {
      std::optional<uint64_t> va;
      if (headers_.wide) {
        va = reader.Read<uint64_t>(uint64_t{lc.VirtualAddress} + at);
      } else if (std::optional<uint32_t> v =
                     reader.Read<uint32_t>(uint64_t{lc.VirtualAddress} + at)) {
        va = *v;
      }
      if (va && *va <= UINT32_MAX) cookie_ = static_cast<uint32_t>(*va);
    }
  }

  // The entry point and the names of the module's own exports, read when a change first
  // needs them: most modules have none.
  void LoadNames() {
    if (names_loaded_) return;
    names_loaded_ = true;
    if (headers_.entry_point != 0) starts_.emplace(headers_.entry_point, "entry point");
    pe::ImageReader reader(reference_, module_.base, module_.size);
    std::optional<pe::ExportTable> x = pe::ExportTable::Open(reader, export_dir_);
    if (!x) return;
    const uint64_t count = std::min<uint64_t>(x->directory().NumberOfNames, kMaxNames);
    uint64_t budget = kLookupBudget;
    for (uint64_t j = 0; j < count; ++j) {
      std::optional<uint32_t> name = x->NameRva(j);
      std::optional<uint32_t> k = x->IndexOfName(j);
      std::optional<uint32_t> rva = name && k ? x->FunctionRva(*k) : std::nullopt;
      std::string text;
      if (!rva || x->IsForwarder(*rva) ||
          !reader.Text(*name, pe::kMaxBoundNameLength, budget, &text)) {
        continue;
      }
      export_names_.emplace(*k, text);
      starts_.insert_or_assign(*rva, std::move(text));
    }
  }

  bool InExportTable(uint32_t rva) const {
    return (rva >= export_dir_.VirtualAddress &&
            uint64_t{rva} < uint64_t{export_dir_.VirtualAddress} + export_dir_.Size) ||
           (functions_count_ != 0 && rva >= functions_rva_ &&
            uint64_t{rva} < uint64_t{functions_rva_} + 4 * functions_count_);
  }

  Slot* SlotAt(uint32_t address) {
    auto it = std::upper_bound(slots_.begin(), slots_.end(), address,
                               [](uint32_t a, const Slot& s) { return a < s.address; });
    if (it == slots_.begin()) return nullptr;
    --it;
    return address - it->address < SlotSize() ? &*it : nullptr;
  }

  // Whether [start, end) holds an import slot or a byte of the export table: the bytes of a
  // writable section that count without --all.
  bool HoldsSlotOrExports(uint32_t start, uint32_t end) const {
    auto it = std::lower_bound(slots_.begin(), slots_.end(), start - std::min(start, SlotSize()),
                               [](const Slot& s, uint32_t a) { return s.address < a; });
    for (; it != slots_.end() && it->address < end; ++it) {
      if (it->address + SlotSize() > start) return true;
    }
    auto overlaps = [&](uint64_t rva, uint64_t size) {
      const uint64_t a = uint64_t{module_.base} + rva;
      return size != 0 && a < end && a + size > start;
    };
    return overlaps(export_dir_.VirtualAddress, export_dir_.Size) ||
           overlaps(functions_rva_, 4 * functions_count_);
  }

  // The target's page at `page_start`, or nullptr when it cannot be read. Pages are read
  // kReadAhead at a time (not past `limit`), one by one where such a read fails.
  const uint8_t* TargetPage(uint32_t page_start, uint64_t limit) {
    if (page_start - chunk_start_ < chunk_size_) return chunk_.data() + (page_start - chunk_start_);
    const uint32_t pages = static_cast<uint32_t>(
        std::clamp<uint64_t>((uint64_t{limit} - page_start + kPage - 1) / kPage, 1, kReadAhead));
    chunk_.resize(size_t{pages} * kPage);
    chunk_start_ = page_start;
    chunk_size_ = pages * kPage;
    if (pages > 1 && target_.ReadMemory(page_start, chunk_)) return chunk_.data();
    chunk_size_ = kPage;
    if (target_.ReadMemory(page_start, std::span<uint8_t>(chunk_.data(), kPage))) {
      return chunk_.data();
    }
    chunk_size_ = 0;
    return nullptr;
  }

  // Compares every section page by page (without --all, a writable section's pages only
  // where they hold import slots or the export table).
  void Scan() {
    for (const pe::ImageSectionHeader& s : headers_.sections) {
      const uint32_t size = s.VirtualSize != 0 ? s.VirtualSize : s.SizeOfRawData;
      if (s.VirtualAddress >= module_.size || size == 0) continue;
      const uint32_t end = static_cast<uint32_t>(
          std::min<uint64_t>(uint64_t{s.VirtualAddress} + size, module_.size));
      ChangeKind kind = ChangeKind::kPatchedData;
      if (s.Characteristics & (pe::kSectionExecute | pe::kSectionCode)) {
        kind = ChangeKind::kPatchedCode;
      } else if (s.Characteristics & kSectionWrite) {
        kind = ChangeKind::kChangedData;
      }
      section_start_ = module_.base + s.VirtualAddress;
      section_end_ = module_.base + end;
      std::optional<DiffRun> run;
      const bool only_slots = kind == ChangeKind::kChangedData && !options_.all;
      for (uint32_t at = s.VirtualAddress; at < end;) {
        const uint32_t address = module_.base + at;
        const uint32_t page_start = address / kPage * kPage;
        const uint32_t n = std::min<uint32_t>(page_start + kPage - address, end - at);
        if (only_slots && !HoldsSlotOrExports(address, address + n)) {
          at += n;
          continue;
        }
        const uint8_t* ref = reference_.ScanPage(page_start / kPage);
        const uint8_t* page = ref ? TargetPage(page_start, uint64_t{module_.base} + end) : nullptr;
        if (!page) {
          ++stats_.pages_unreadable;
          if (run) Flush(*run);
          run.reset();
          at += n;
          continue;
        }
        stats_.bytes_compared += n;
        const uint32_t off = address - page_start;
        if (std::memcmp(ref + off, page + off, n) == 0) {
          at += n;
          continue;
        }
        for (uint32_t i = 0; i < n; ++i) {
          if (ref[off + i] == page[off + i]) continue;
          const uint32_t a = address + i;
          if (a - cookie_ < cookie_size_ && cookie_ != 0) continue;
          if (Slot* slot = SlotAt(a)) {
            slot->changed |= slot->bound;
            continue;
          }
          const ChangeKind k = InExportTable(a - module_.base) ? ChangeKind::kExport : kind;
          if (run && run->kind == k && a - run->end <= kJoinGap) {
            run->end = a + 1;
          } else {
            if (run) Flush(*run);
            run = DiffRun{a, a + 1, k};
          }
        }
        at += n;
      }
      if (run) Flush(*run);
    }
    for (const Slot& slot : slots_) {
      if (slot.changed) SlotChange(slot);
    }
    std::sort(out_.begin() + static_cast<std::ptrdiff_t>(first_), out_.end(),
              [](const ModuleChange& a, const ModuleChange& b) { return a.address < b.address; });
  }

  ModuleChange NewChange(ChangeKind kind, uint32_t address, uint32_t size) const {
    ModuleChange c;
    c.kind = kind;
    c.address = address;
    c.size = size;
    c.module = name_;
    c.offset = address - module_.base;
    return c;
  }

  void Bytes(ModuleChange& c) {
    const uint32_t n = std::min<uint32_t>(c.size, kMaxChangeBytes);
    c.old_bytes.resize(n);
    c.new_bytes.resize(n);
    reference_.Read(c.address, c.old_bytes);
    if (!target_.ReadMemory(c.address, c.new_bytes)) c.new_bytes.clear();
  }

  // The little-endian value of the first 4 bytes (or all 8) of `b`.
  static uint64_t Value(const std::vector<uint8_t>& b, size_t n = 4) {
    uint64_t v = 0;
    for (size_t i = std::min(n, b.size()); i-- > 0;) v = v << 8 | b[i];
    return v;
  }
  static uint32_t Dword(const std::vector<uint8_t>& b) { return static_cast<uint32_t>(Value(b)); }

  void SlotChange(const Slot& slot) {
    ModuleChange c = NewChange(ChangeKind::kImportSlot, slot.address, SlotSize());
    c.name = slot.imported;
    Bytes(c);
    c.old_text = exports_.Describe(Value(c.old_bytes, SlotSize()));
    c.new_text =
        c.new_bytes.size() == SlotSize() ? exports_.Describe(Value(c.new_bytes, SlotSize())) : "";
    out_.push_back(std::move(c));
  }

  // The name of the function a code address is in: "name" at its start, "name+offset"
  // after it; empty when no known start precedes it.
  std::string FunctionName(uint32_t rva) const {
    auto it = starts_.upper_bound(rva);
    if (it == starts_.begin()) return "";
    --it;
    return rva == it->first ? it->second : it->second + "+" + base::HexText(rva - it->first);
  }

  void Flush(const DiffRun& run) {
    if (run.kind == ChangeKind::kChangedData && !options_.all) return;
    LoadNames();
    if (run.kind == ChangeKind::kExport) {
      ExportChanges(run);
      return;
    }
    ModuleChange c = NewChange(run.kind, run.start, run.end - run.start);
    Bytes(c);
    if (run.kind == ChangeKind::kPatchedCode) Code(c);
    out_.push_back(std::move(c));
  }

  // One change per changed entry of the function table; the rest of the table's bytes as
  // one change each run.
  void ExportChanges(const DiffRun& run) {
    const uint32_t table = module_.base + functions_rva_;
    const uint64_t table_end = uint64_t{table} + 4 * functions_count_;
    uint32_t at = run.start;
    while (at < run.end) {
      if (functions_count_ != 0 && at >= table && at < table_end) {
        const uint32_t entry = table + (at - table) / 4 * 4;
        const uint32_t k = (entry - table) / 4;
        ModuleChange c = NewChange(ChangeKind::kExport, entry, 4);
        Bytes(c);
        // An entry set to 0 leads nowhere, so it redirects no caller: a loader's doing (Wine
        // clears kernel32's FT_Thunk at load), shown with the changed data only.
        const bool cleared = c.new_bytes.size() == 4 && Dword(c.new_bytes) == 0;
        if (c.new_bytes.size() == 4 && c.old_bytes != c.new_bytes && (!cleared || options_.all)) {
          auto name = export_names_.find(k);
          c.name = name != export_names_.end() ? name->second : "#" + std::to_string(k);
          c.old_text = exports_.Describe(module_.base + Dword(c.old_bytes));
          c.new_text = exports_.Describe(module_.base + Dword(c.new_bytes));
          out_.push_back(std::move(c));
        }
        at = entry + 4;
        continue;
      }
      uint32_t end = at + 1;
      while (end < run.end && !(functions_count_ != 0 && end >= table && end < table_end)) ++end;
      ModuleChange c = NewChange(ChangeKind::kExport, at, end - at);
      Bytes(c);
      c.name = "export table";
      out_.push_back(std::move(c));
      at = end;
    }
  }

  // The instructions of both sides, and whether the new ones are a hook.
  void Code(ModuleChange& c) {
    const uint32_t rva = c.address - module_.base;
    // Where to start decoding: a function start shortly before, else an instruction
    // boundary found by decoding the file's bytes from a little before.
    uint32_t from = c.address;
    auto f = starts_.upper_bound(rva);
    std::optional<uint32_t> function;
    if (f != starts_.begin() && rva - std::prev(f)->first < kHookReach) {
      function = module_.base + std::prev(f)->first;
    } else if (f != starts_.end() && module_.base + f->first < c.address + c.size) {
      function = module_.base + f->first;  // the range covers a function start
    }
    const uint32_t back = std::min<uint32_t>(48, c.address - section_start_);
    if (function && *function <= c.address) {
      from = *function;
    } else if (back != 0 && !headers_.wide) {
      std::vector<uint8_t> before(back + 16);
      if (reference_.Read(c.address - back, before)) {
        size_t at = 0;
        const uint32_t first = c.address - back;
        std::string text;
        while (at < back) {
          const uint8_t length =
              disasm::Decode(before, first, first + static_cast<uint32_t>(at), {}, text).length;
          if (at + length > back) break;
          at += length;
        }
        from = c.address - back + static_cast<uint32_t>(at);
      }
    }
    const uint32_t end = c.address + c.size;
    const uint32_t window = static_cast<uint32_t>(
        std::min<uint64_t>({uint64_t{end - from} + 16, kMaxDecodeWindow, section_end_ - from}));
    std::vector<uint8_t> old_bytes(window);
    if (!reference_.Read(from, old_bytes)) old_bytes.clear();
    std::vector<uint8_t> new_bytes = ReadWindow(target_, from, window, c.address + 1);
    // The decoder reads 32-bit code: a 64-bit module's changes show their bytes only.
    if (!headers_.wide) {
      c.old_text = Instructions(old_bytes, from, 0, end - from);
      c.new_text = Instructions(new_bytes, from, 0, end - from);
    }
    if (c.name.empty()) c.name = FunctionName(from - module_.base);

    // A hook: a jump or call form that overlaps the change, at the function start or where
    // the change begins (or just before it, when its first bytes happen to be unchanged).
    if (!function) return;
    std::vector<uint32_t> places{*function, c.address};
    for (uint32_t k = 1; k <= 6 && c.address - k >= from; ++k) places.push_back(c.address - k);
    for (uint32_t p : places) {
      if (p < from || p - from >= new_bytes.size()) continue;
      size_t length = 0;
      size_t at = p - from;
      std::optional<uint32_t> dest =
          HookDestination(target_, new_bytes, from, at, headers_.wide, length);
      if (!dest && new_bytes[at] == 0xEB && at + 1 < new_bytes.size()) {
        // A short jump (a hot patch) to a long one just before the function.
        const uint32_t near = p + 2 + static_cast<uint32_t>(static_cast<int8_t>(new_bytes[at + 1]));
        if (near >= from && near - from < new_bytes.size()) {
          size_t ignored = 0;
          dest = HookDestination(target_, new_bytes, from, near - from, headers_.wide, ignored);
          length = 2;
        }
      }
      if (!dest || p + length <= c.address || p >= end) continue;
      c.kind = ChangeKind::kInlineHook;
      c.destination = exports_.Describe(*dest);
      c.new_text = headers_.wide ? "" : Instructions(new_bytes, from, at, at + length);
      c.name = FunctionName(*function - module_.base);
      return;
    }
  }

  const pe::TargetMemory& target_;
  process::ReferenceImage& reference_;
  const process::ModuleRecord& module_;
  std::string name_;
  const CompareOptions& options_;
  ProcessExports& exports_;
  std::vector<ModuleChange>& out_;
  size_t first_ = out_.size();
  CompareStats& stats_;
  MappedHeaders headers_;
  std::vector<Slot> slots_;
  std::map<uint32_t, std::string> starts_;                  // function RVA -> name
  std::unordered_map<uint32_t, std::string> export_names_;  // function index -> name
  pe::ImageDataDirectory export_dir_{};
  uint32_t functions_rva_ = 0;
  uint64_t functions_count_ = 0;
  bool names_loaded_ = false;
  std::vector<uint8_t> chunk_;  // target pages read ahead by TargetPage
  uint32_t chunk_start_ = 0;
  uint32_t chunk_size_ = 0;
  uint32_t cookie_ = 0;
  uint32_t cookie_size_ = 4;
  uint32_t section_start_ = 0;
  uint32_t section_end_ = 0;
};

}  // namespace

std::string_view ChangeKindText(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::kPatchedCode:
      return "patched code";
    case ChangeKind::kInlineHook:
      return "inline hook";
    case ChangeKind::kImportSlot:
      return "import slot";
    case ChangeKind::kExport:
      return "export";
    case ChangeKind::kPatchedData:
      return "patched data";
    case ChangeKind::kChangedData:
      return "changed data";
    case ChangeKind::kFileDiffers:
      return "file differs";
    case ChangeKind::kHeader:
      return "header";
    case ChangeKind::kExecutableMemory:
      return "executable memory";
    case ChangeKind::kPeImage:
      return "PE image";
    case ChangeKind::kImageMapping:
      return "image mapping";
    case ChangeKind::kThreadStart:
      return "thread start";
    case ChangeKind::kProtection:
      return "protection";
  }
  return "";
}

void CompareModule(const pe::TargetMemory& target, std::span<const process::ModuleRecord> modules,
                   size_t index, const CompareOptions& options, std::vector<ModuleChange>& out,
                   CompareStats& stats) {
  if (index >= modules.size()) return;
  ProcessExports exports(target, modules, options.file_dirs);
  process::ReferenceImage reference;
  ModuleComparer(target, modules, index, options, exports, reference, out, stats).Run();
}

std::vector<ModuleChange> CompareProcess(const pe::TargetMemory& target,
                                         std::span<const process::ModuleRecord> modules,
                                         const CompareOptions& options, CompareStats& stats) {
  std::vector<ModuleChange> out;
  ProcessExports exports(target, modules, options.file_dirs);
  process::ReferenceImage reference;  // one module's file at a time
  for (size_t i = 0; i < modules.size(); ++i) {
    ModuleComparer(target, modules, i, options, exports, reference, out, stats).Run();
  }
  return out;
}

}  // namespace tarnwick::analysis
