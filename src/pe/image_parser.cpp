#include "pe/image_parser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "base/code_page.h"
#include "base/hex_text.h"

namespace tarnwick::pe {
namespace {

constexpr uint32_t kPage = 4096;
constexpr uint32_t kCacheSlots = 256;  // 1 MiB of pages at most

// A view of the image at `base` in the target that fetches only the pages it touches,
// through a small direct-mapped page cache. A page that cannot be read reads as zeros; so
// does anything past the 32-bit address space. Reads by the import and export phases must
// lie within the image bound (SizeOfImage); the header window is read without it.
class ImageView {
 public:
  ImageView(const TargetMemory& target, uint32_t base) : target_(target), base_(base) {}

  void set_bound(uint64_t bound) { bound_ = bound; }

  // Copies image bytes [offset, offset + out.size()) regardless of the bound.
  void CopyRaw(uint64_t offset, std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
      size_t avail = 0;
      const uint8_t* p = Bytes(offset + done, avail);
      size_t n = std::min(avail, out.size() - done);
      std::memcpy(out.data() + done, p, n);
      done += n;
    }
  }

  // Walks the 32-bit entries [0, count) of a table at `offset` that lies within the bound,
  // a page at a time: f(index, value) for each entry, or with `skipZeros` for each entry that
  // is not zero (a page that could not be read is passed over whole). Stops when f returns
  // false, and returns false then.
  template <typename F>
  bool ForEach32(uint64_t offset, uint64_t count, bool skipZeros, F&& f) {
    for (uint64_t i = 0; i < count;) {
      size_t avail = 0;
      bool readable = false;
      const uint8_t* p = Bytes(offset + 4 * i, avail, &readable);
      uint64_t run = std::min<uint64_t>(avail / 4, count - i);
      if (run == 0) {  // an entry across a page boundary
        uint32_t v = 0;
        CopyRaw(offset + 4 * i, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&v), 4));
        if ((v != 0 || !skipZeros) && !f(i, v)) return false;
        ++i;
        continue;
      }
      if (readable || !skipZeros) {
        for (uint64_t j = 0; j < run; ++j) {
          uint32_t v;
          std::memcpy(&v, p + 4 * j, 4);
          if ((v != 0 || !skipZeros) && !f(i + j, v)) return false;
        }
      }
      i += run;
    }
    return true;
  }

  // A structure that must lie wholly within the image bound.
  template <typename T>
  bool Read(uint64_t offset, T& value) {
    if (!Within(offset, sizeof(T))) return false;
    CopyRaw(offset, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&value), sizeof(T)));
    return true;
  }

  // The zero-terminated text at `offset`, which must end inside the image, as UTF-8. The
  // search for the zero byte stays inside the image and inside the text budget of the parse.
  bool Text(uint64_t offset, std::string* out) {
    if (out != nullptr) out->clear();
    uint64_t at = offset;
    while (true) {
      if (at >= bound_ || text_budget_ == 0) return false;
      size_t avail = 0;
      const uint8_t* p = Bytes(at, avail);
      uint64_t limit = std::min<uint64_t>({uint64_t{avail}, bound_ - at, text_budget_});
      const void* zero = std::memchr(p, 0, static_cast<size_t>(limit));
      size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - p)
                                 : static_cast<size_t>(limit);
      text_budget_ -= n + (zero != nullptr ? 1 : 0);
      if (out != nullptr)
        base::Windows1252ToUtf8(std::string_view(reinterpret_cast<const char*>(p), n), *out);
      if (zero != nullptr) return true;
      at += n;
    }
  }

 private:
  struct Slot {
    uint64_t page = ~uint64_t{0};
    bool readable = false;
    std::unique_ptr<std::array<uint8_t, kPage>> bytes;
  };

  bool Within(uint64_t offset, uint64_t length) const {
    return offset <= bound_ && length <= bound_ - offset;
  }

  // The bytes at image offset `offset` up to the end of their page; `avail` >= 1.
  // `readable` tells whether the page was read (false: the bytes are zeros).
  const uint8_t* Bytes(uint64_t offset, size_t& avail, bool* readable = nullptr) {
    static constexpr std::array<uint8_t, kPage> kZeros{};
    const uint64_t address = uint64_t{base_} + offset;
    const uint64_t page = address / kPage;
    const size_t in_page = static_cast<size_t>(address % kPage);
    avail = kPage - in_page;
    if (address > 0xFFFFFFFFull) {
      if (readable != nullptr) *readable = false;
      return kZeros.data() + in_page;
    }
    Slot& s = slots_[page % kCacheSlots];
    if (s.page != page) {
      if (!s.bytes) s.bytes = std::make_unique<std::array<uint8_t, kPage>>();
      s.readable = target_.ReadMemory(static_cast<uint32_t>(page * kPage), *s.bytes);
      if (!s.readable) s.bytes->fill(0);
      s.page = page;
    }
    if (readable != nullptr) *readable = s.readable;
    return s.bytes->data() + in_page;
  }

  const TargetMemory& target_;
  uint32_t base_;
  uint64_t bound_ = 0;
  uint64_t text_budget_ = kMaxTextBytes;
  std::array<Slot, kCacheSlots> slots_;
};

// Size / 20 - 1, rounded to the nearest integer with halves to the even neighbour.
int64_t DescriptorSlots(uint32_t size) {
  const int64_t n = int64_t{size} - 20;             // (Size - 20) / 20 = Size / 20 - 1
  int64_t q = n >= 0 ? n / 20 : -((-n + 19) / 20);  // floor
  const int64_t r = n - 20 * q;                     // 0..19
  if (r > 10 || (r == 10 && (q & 1) != 0)) ++q;
  return q;
}

// The first pass over the descriptors: how many modules and how many functions each, from
// the slot values alone, so that an import table beyond the limits fails before anything is
// built for it. False when a read falls outside the image or a limit is passed.
bool CountImports(ImageView& view, const ImageDataDirectory& dir, std::vector<uint32_t>& counts) {
  const int64_t slots = DescriptorSlots(dir.Size);
  uint64_t total = 0;
  for (int64_t i = 0; i < slots; ++i) {
    ImageImportDescriptor d;
    if (!view.Read(uint64_t{dir.VirtualAddress} + 20 * static_cast<uint64_t>(i), d)) return false;
    if (d.FirstThunk == 0) break;
    if (counts.size() >= kMaxImportModules) return false;
    uint32_t n = 0;
    for (uint32_t slot = 1;; ++n) {
      if (!view.Read(uint64_t{d.FirstThunk} + 4ull * n, slot)) return false;
      if (slot == 0) break;
      if (n >= kMaxFunctionsPerImportModule || total + n >= kMaxImportedFunctions) return false;
    }
    total += n;
    counts.push_back(n);
  }
  return true;
}

bool ImportPhase(ImageView& view, const ImageDataDirectory& dir, ImageInfo& info) {
  if (dir.VirtualAddress == 0) return true;
  std::vector<uint32_t> counts;
  if (!CountImports(view, dir, counts)) return false;
  info.imports.reserve(counts.size());
  for (size_t i = 0; i < counts.size(); ++i) {
    ImageImportDescriptor d;
    view.Read(uint64_t{dir.VirtualAddress} + 20 * uint64_t{i}, d);
    ImportModule& m = info.imports.emplace_back();
    if (!view.Text(d.Name, &m.name)) return false;
    const uint64_t lookup = d.OriginalFirstThunk != 0 ? d.OriginalFirstThunk : d.FirstThunk;
    m.functions.reserve(counts[i]);
    for (uint64_t t = 0; t < counts[i]; ++t) {
      ImportFunction f;
      uint32_t entry = 0;
      view.Read(uint64_t{d.FirstThunk} + 4 * t, f.iatValue);
      if (!view.Read(lookup + 4 * t, entry)) return false;
      if ((entry & 0x80000000u) != 0) {
        f.hintOrOrdinal = static_cast<uint16_t>(entry);
        f.name = OrdinalText("Hint:", f.hintOrOrdinal);
      } else {
        if (!view.Read(entry, f.hintOrOrdinal)) return false;
        if (!view.Text(uint64_t{entry} + 2, &f.name)) return false;
      }
      f.iatRva = static_cast<uint32_t>(d.FirstThunk + 4 * t);
      m.functions.push_back(std::move(f));
    }
  }
  info.hasImports = !info.imports.empty();
  return true;
}

bool ExportPhase(ImageView& view, const ImageDataDirectory& dir, uint32_t base, uint64_t bound,
                 ImageInfo& info) {
  if (dir.VirtualAddress == 0) return true;
  ImageExportDirectory ed;
  if (!view.Read(dir.VirtualAddress, ed)) return false;
  if (!view.Text(ed.Name, &info.exportModuleName)) return false;
  const uint64_t n = ed.NumberOfFunctions;
  const uint64_t names = ed.NumberOfNames;
  // The three arrays must lie in the image before anything is made for them.
  auto fits = [bound](uint64_t at, uint64_t bytes) {
    return bytes == 0 || (at <= bound && bytes <= bound - at);
  };
  if (!fits(ed.AddressOfFunctions, 4 * n) || !fits(ed.AddressOfNames, 4 * names) ||
      !fits(ed.AddressOfNameOrdinals, 2 * names) || n > kMaxExportFunctions ||
      names > kMaxExportFunctions) {
    return false;
  }
  // The working table: which function index each name names, in name order; sorted by
  // index (stable, so the name read later comes later) it is walked beside the function
  // table. Its size is the name count, never the function count.
  std::vector<std::pair<uint32_t, uint32_t>> named;  // function index, name RVA
  uint64_t checked = ~uint64_t{0};  // the name RVA checked last (tables often repeat one)
  const bool namesOk =
      view.ForEach32(ed.AddressOfNames, names, false, [&](uint64_t j, uint32_t nameRva) {
        uint16_t index = 0;
        if ((nameRva != checked && !view.Text(nameRva, nullptr)) ||
            !view.Read(ed.AddressOfNameOrdinals + 2 * j, index) || index >= n) {
          return false;
        }
        checked = nameRva;
        if (!named.empty() && named.back().first == index) {
          named.back().second = nameRva;  // the later name of one index replaces the earlier
        } else {
          named.emplace_back(index, nameRva);
        }
        return true;
      });
  if (!namesOk) return false;
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<ExportEntry> exports;
  size_t at = 0;
  bool ok = true;
  view.ForEach32(ed.AddressOfFunctions, n, true, [&](uint64_t k, uint32_t rva) {
    ExportEntry e;
    e.address = base + rva;
    const uint32_t ordinal = ed.Base + static_cast<uint32_t>(k);
    e.ordinal = static_cast<uint16_t>(ordinal);
    while (at < named.size() && named[at].first < k) ++at;
    while (at + 1 < named.size() && named[at + 1].first == k) ++at;  // the last name wins
    if (at < named.size() && named[at].first == k) {
      ok = view.Text(named[at].second, &e.name);
    } else {
      e.name = OrdinalText("Ord:", ordinal);
    }
    exports.push_back(std::move(e));
    return ok;
  });
  if (!ok) return false;
  info.exports = std::move(exports);
  info.hasExports = !info.exports.empty();
  return true;
}

}  // namespace

std::string OrdinalText(std::string_view prefix, uint32_t value) {
  std::string s(prefix);
  base::AppendHex(s, value);
  s.push_back('h');
  return s;
}

ImageInfo ParseImage(const TargetMemory& target, uint32_t base) {
  ImageInfo info;
  auto view = std::make_unique<ImageView>(target, base);

  // Header phase: a window of the first 4096 bytes; no test of e_magic.
  std::array<uint8_t, kHeaderWindow> window;
  view->CopyRaw(0, window);
  std::memcpy(&info.dosHeader, window.data(), sizeof info.dosHeader);
  const uint64_t lfanew = info.dosHeader.e_lfanew;  // unsigned: never a negative offset
  if (lfanew + sizeof(ImageNtHeaders32) > kHeaderWindow) return info;
  std::memcpy(&info.ntHeaders, window.data() + lfanew, sizeof info.ntHeaders);
  if (info.ntHeaders.Signature != kNtSignature) return info;
  const uint64_t count = info.ntHeaders.FileHeader.NumberOfSections;
  const uint64_t table = lfanew + sizeof(ImageNtHeaders32);
  if (count == 0 || table + count * sizeof(ImageSectionHeader) > kHeaderWindow) return info;
  info.sections.resize(static_cast<size_t>(count));
  std::memcpy(info.sections.data(), window.data() + table, count * sizeof(ImageSectionHeader));

  // The import and export phases read the image, SizeOfImage bytes, a page at a time.
  const ImageOptionalHeader32& opt = info.ntHeaders.OptionalHeader;
  const uint64_t bound = opt.SizeOfImage;
  view->set_bound(bound);
  if (!ImportPhase(*view, opt.DataDirectory[kDirectoryImport], info) ||
      !ExportPhase(*view, opt.DataDirectory[kDirectoryExport], base, bound, info)) {
    // A failed parse keeps its headers and sections but shows no table.
    info.imports.clear();
    info.exports.clear();
    info.hasImports = false;
    info.hasExports = false;
  }
  return info;
}

}  // namespace tarnwick::pe
