/*
 * Implements the export table's name lookup and forwarder parsing. Open reads the directory record
 * once and keeps a copy. FindName compares names through CompareName, which reads each name with
 * the reader's budgeted Text, and maps a match to a function index through IndexOfName.
 * ParseForwarder only splits text and uses no reader.
 */
#include "pe/image_tables.h"

#include <cstring>

namespace tarnwick::pe {

std::optional<ExportTable> ExportTable::Open(ImageReader& reader, const ImageDataDirectory& dir) {
  // An address of 0 marks an image without exports; the record itself must fit wholly within the
  // bound.
  if (dir.VirtualAddress == 0) return std::nullopt;
  std::optional<ImageExportDirectory> ed = reader.Read<ImageExportDirectory>(dir.VirtualAddress);
  if (!ed) return std::nullopt;
  return ExportTable(reader, dir, *ed);
}

std::optional<int> ExportTable::CompareName(std::string_view name, uint64_t j, uint64_t& budget) {
  std::optional<uint32_t> rva = NameRva(j);
  std::string text;
  // A name RVA outside the bound, or a name with no zero within kMaxBoundNameLength + 1 bytes or
  // within the budget, makes the whole compare fail.
  if (!rva || !reader_->Text(*rva, kMaxBoundNameLength, budget, &text)) return std::nullopt;
  // As strcmp: unsigned bytes, a shorter text first.
  const int c = std::memcmp(name.data(), text.data(), std::min(name.size(), text.size()));
  if (c != 0) return c;
  return name.size() < text.size() ? -1 : (name.size() > text.size() ? 1 : 0);
}

std::optional<uint32_t> ExportTable::IndexOfName(uint64_t j) {
  std::optional<uint16_t> index = NameOrdinal(j);
  // An ordinal index at or past NumberOfFunctions gives nullopt rather than an index outside the
  // function table.
  if (!index || *index >= ed_.NumberOfFunctions) return std::nullopt;
  return *index;
}

std::optional<uint32_t> ExportTable::FindName(std::string_view name, uint16_t hint,
                                              uint64_t& budget) {
  const uint64_t count = ed_.NumberOfNames;
  // A hint whose name cannot be read gives nullopt, which is not equal to 0, so the lookup falls
  // through to the binary search.
  if (hint < count && CompareName(name, hint, budget) == 0) return IndexOfName(hint);
  uint64_t lo = 0;
  uint64_t hi = count;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    std::optional<int> c = CompareName(name, mid, budget);
    // An unreadable name ends the search; it is not stepped over.
    if (!c) return std::nullopt;
    if (*c == 0) return IndexOfName(mid);
    if (*c < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return std::nullopt;
}

std::optional<Forwarder> ParseForwarder(std::string_view text) {
  const size_t dot = text.rfind('.');
  // The split is at the last dot: "a.b.c" gives module "a.b" and function "c". A leading or
  // trailing dot is refused.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) return std::nullopt;
  Forwarder f;
  f.module = std::string(text.substr(0, dot));
  const std::string_view function = text.substr(dot + 1);
  if (function[0] != '#') {
    f.function = std::string(function);
    return f;
  }
  uint32_t ordinal = 0;
  for (size_t i = 1; i < function.size(); ++i) {
    // The limit is checked before each digit is added: "#70000" passes with 70000, but "#700000"
    // fails because 70000 already passes 0xFFFF before the last digit.
    if (function[i] < '0' || function[i] > '9' || ordinal > 0xFFFF) return std::nullopt;
    ordinal = ordinal * 10 + static_cast<uint32_t>(function[i] - '0');
  }
  f.ordinal = ordinal;
  return f;
}

}  // namespace tarnwick::pe
