#include "pe/image_parser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "base/code_page.h"
#include "base/hex_text.h"
#include "pe/image_reader.h"
#include "pe/image_tables.h"

namespace tarnwick::pe {
namespace {

// The parse's reader: the image bound, and the bytes of name texts it may still examine.
struct ParseReader {
  ParseReader(const TargetMemory& target, uint32_t base) : pages(target), reader(pages, base, 0) {}

  // The zero-terminated text at `offset`, which must end inside the image, as UTF-8.
  bool Text(uint64_t offset, std::string* out) {
    if (out == nullptr) return reader.Text(offset, ~uint64_t{0}, text_budget, nullptr);
    std::string raw;
    out->clear();
    const bool ended = reader.Text(offset, ~uint64_t{0}, text_budget, &raw);
    base::Windows1252ToUtf8(raw, *out);  // also what was read of a text that did not end
    return ended;
  }

  CachedPages pages;
  ImageReader reader;
  uint64_t text_budget = kMaxTextBytes;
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
bool CountImports(ImportTable& table, std::vector<uint32_t>& counts) {
  const int64_t slots = DescriptorSlots(table.directory().Size);
  uint64_t total = 0;
  for (int64_t i = 0; i < slots; ++i) {
    std::optional<ImageImportDescriptor> d = table.Descriptor(static_cast<uint64_t>(i));
    if (!d) return false;
    if (d->FirstThunk == 0) break;
    if (counts.size() >= kMaxImportModules) return false;
    uint32_t n = 0;
    for (;; ++n) {
      std::optional<uint32_t> slot = table.Slot(*d, n);
      if (!slot) return false;
      if (*slot == 0) break;
      if (n >= kMaxFunctionsPerImportModule || total + n >= kMaxImportedFunctions) return false;
    }
    total += n;
    counts.push_back(n);
  }
  return true;
}

bool ImportPhase(ParseReader& r, const ImageDataDirectory& dir, ImageInfo& info) {
  ImportTable table(r.reader, dir);
  if (!table.present()) return true;
  std::vector<uint32_t> counts;
  if (!CountImports(table, counts)) return false;
  info.imports.reserve(counts.size());
  for (size_t i = 0; i < counts.size(); ++i) {
    const ImageImportDescriptor d = *table.Descriptor(i);
    ImportModule& m = info.imports.emplace_back();
    if (!r.Text(d.Name, &m.name)) return false;
    m.functions.reserve(counts[i]);
    for (uint64_t t = 0; t < counts[i]; ++t) {
      ImportFunction f;
      f.iat_value = table.Slot(d, t).value_or(0);
      std::optional<uint32_t> entry = table.LookupEntry(d, t);
      if (!entry) return false;
      if (ImportTable::ByOrdinal(*entry)) {
        f.hint_or_ordinal = static_cast<uint16_t>(*entry);
        f.name = OrdinalText("Hint:", f.hint_or_ordinal);
      } else {
        std::optional<uint16_t> hint = table.Hint(*entry);
        if (!hint || !r.Text(uint64_t{*entry} + 2, &f.name)) return false;
        f.hint_or_ordinal = *hint;
      }
      f.iat_rva = static_cast<uint32_t>(d.FirstThunk + 4 * t);
      m.functions.push_back(std::move(f));
    }
  }
  info.has_imports = !info.imports.empty();
  return true;
}

bool ExportPhase(ParseReader& r, const ImageDataDirectory& dir, uint32_t base, ImageInfo& info) {
  if (dir.VirtualAddress == 0) return true;
  std::optional<ExportTable> table = ExportTable::Open(r.reader, dir);
  if (!table) return false;
  const ImageExportDirectory& ed = table->directory();
  if (!r.Text(ed.Name, &info.export_module_name)) return false;
  const uint64_t n = ed.NumberOfFunctions;
  const uint64_t names = ed.NumberOfNames;
  // The three arrays must lie in the image before anything is made for them.
  auto fits = [&r](uint64_t at, uint64_t bytes) {
    return bytes == 0 || r.reader.Within(at, bytes);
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
  const bool names_ok =
      r.reader.ForEach32(ed.AddressOfNames, names, false, [&](uint64_t j, uint32_t name_rva) {
        std::optional<uint16_t> index;
        if ((name_rva != checked && !r.Text(name_rva, nullptr)) ||
            !(index = table->NameOrdinal(j)) || *index >= n) {
          return false;
        }
        checked = name_rva;
        if (!named.empty() && named.back().first == *index) {
          named.back().second = name_rva;  // the later name of one index replaces the earlier
        } else {
          named.emplace_back(*index, name_rva);
        }
        return true;
      });
  if (!names_ok) return false;
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<ExportEntry> exports;
  size_t at = 0;
  bool ok = true;
  r.reader.ForEach32(ed.AddressOfFunctions, n, true, [&](uint64_t k, uint32_t rva) {
    ExportEntry e;
    e.address = base + rva;
    const uint32_t ordinal = ed.Base + static_cast<uint32_t>(k);
    e.ordinal = static_cast<uint16_t>(ordinal);
    while (at < named.size() && named[at].first < k) ++at;
    while (at + 1 < named.size() && named[at + 1].first == k) ++at;  // the last name wins
    if (at < named.size() && named[at].first == k) {
      ok = r.Text(named[at].second, &e.name);
    } else {
      e.name = OrdinalText("Ord:", ordinal);
    }
    exports.push_back(std::move(e));
    return ok;
  });
  if (!ok) return false;
  info.exports = std::move(exports);
  info.has_exports = !info.exports.empty();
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
  auto r = std::make_unique<ParseReader>(target, base);

  // Header phase: a window of the first 4096 bytes; no test of e_magic.
  std::array<uint8_t, kHeaderWindow> window;
  r->reader.CopyRaw(0, window);
  std::memcpy(&info.dos_header, window.data(), sizeof info.dos_header);
  const uint64_t lfanew = info.dos_header.e_lfanew;  // unsigned: never a negative offset
  if (lfanew + sizeof(ImageNtHeaders32) > kHeaderWindow) return info;
  std::memcpy(&info.nt_headers, window.data() + lfanew, sizeof info.nt_headers);
  if (info.nt_headers.Signature != kNtSignature) return info;
  const uint64_t count = info.nt_headers.FileHeader.NumberOfSections;
  const uint64_t table = lfanew + sizeof(ImageNtHeaders32);
  if (count == 0 || table + count * sizeof(ImageSectionHeader) > kHeaderWindow) return info;
  info.sections.resize(static_cast<size_t>(count));
  std::memcpy(info.sections.data(), window.data() + table, count * sizeof(ImageSectionHeader));

  // The import and export phases read the image, SizeOfImage bytes, a page at a time.
  const ImageOptionalHeader32& opt = info.nt_headers.OptionalHeader;
  r->reader.set_bound(opt.SizeOfImage);
  if (!ImportPhase(*r, opt.DataDirectory[kDirectoryImport], info) ||
      !ExportPhase(*r, opt.DataDirectory[kDirectoryExport], base, info)) {
    // A failed parse keeps its headers and sections but shows no table.
    info.imports.clear();
    info.exports.clear();
    info.has_imports = false;
    info.has_exports = false;
  }
  return info;
}

}  // namespace tarnwick::pe
