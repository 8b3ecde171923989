// The import and export tables of an image, walked through an ImageReader: the one walker
// behind the image parser's lists and the loaded-image loader's binding. Each read is
// bounded by the image; what a caller does with a bad entry (give up, skip, stop) is the
// caller's rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pe/image_headers.h"
#include "pe/image_reader.h"

namespace tarnwick::pe {

// Longest imported, exported or forwarded name the loader compares (without its zero).
inline constexpr uint64_t kMaxBoundNameLength = 4095;

class ImportTable {
 public:
  ImportTable(ImageReader& reader, const ImageDataDirectory& dir) : reader_(reader), dir_(dir) {}

  bool present() const { return dir_.VirtualAddress != 0; }
  const ImageDataDirectory& directory() const { return dir_; }
  // Descriptor `i` of the array at the directory's address.
  std::optional<ImageImportDescriptor> Descriptor(uint64_t i) {
    return reader_.Read<ImageImportDescriptor>(uint64_t{dir_.VirtualAddress} + 20 * i);
  }
  // The value in slot `t` of the descriptor's import address table (FirstThunk).
  std::optional<uint32_t> Slot(const ImageImportDescriptor& d, uint64_t t) {
    return reader_.Read<uint32_t>(uint64_t{d.FirstThunk} + 4 * t);
  }
  // Lookup entry `t`: from OriginalFirstThunk, or from the slots when it is 0.
  std::optional<uint32_t> LookupEntry(const ImageImportDescriptor& d, uint64_t t) {
    const uint64_t lookup = d.OriginalFirstThunk != 0 ? d.OriginalFirstThunk : d.FirstThunk;
    return reader_.Read<uint32_t>(lookup + 4 * t);
  }
  static bool ByOrdinal(uint32_t entry) { return (entry & 0x80000000u) != 0; }
  // The hint of a by-name entry (the RVA of its hint/name record).
  std::optional<uint16_t> Hint(uint32_t entry) { return reader_.Read<uint16_t>(entry); }
  // The name of a by-name entry, appended raw to *out (see ImageReader::Text).
  bool Name(uint32_t entry, uint64_t max_length, uint64_t& budget, std::string* out) {
    return reader_.Text(uint64_t{entry} + 2, max_length, budget, out);
  }

 private:
  ImageReader& reader_;
  ImageDataDirectory dir_;
};

class ExportTable {
 public:
  // The table of the directory `dir`; nullopt when the image has none (address 0) or its
  // directory record does not lie in the image.
  static std::optional<ExportTable> Open(ImageReader& reader, const ImageDataDirectory& dir);

  const ImageExportDirectory& directory() const { return ed_; }
  ImageReader& reader() const { return *reader_; }
  // The RVA in the function table at `index` (< NumberOfFunctions is the caller's check).
  std::optional<uint32_t> FunctionRva(uint64_t index) {
    return reader_->Read<uint32_t>(uint64_t{ed_.AddressOfFunctions} + 4 * index);
  }
  // The RVA of name `j` of the name table, and the function index it names.
  std::optional<uint32_t> NameRva(uint64_t j) {
    return reader_->Read<uint32_t>(uint64_t{ed_.AddressOfNames} + 4 * j);
  }
  std::optional<uint16_t> NameOrdinal(uint64_t j) {
    return reader_->Read<uint16_t>(uint64_t{ed_.AddressOfNameOrdinals} + 2 * j);
  }
  // The function index of name `j`, or nullopt when it is outside the function table.
  std::optional<uint32_t> IndexOfName(uint64_t j);
  // A function RVA inside the export directory's range is a forwarder's text.
  bool IsForwarder(uint32_t rva) const {
    return rva >= dir_.VirtualAddress && uint64_t{rva} < uint64_t{dir_.VirtualAddress} + dir_.Size;
  }

  // The function index `name` names, as the Windows loader finds it: the name at `hint`
  // first, then a binary search of the name table (which the loader expects sorted). Every
  // name byte looked at is taken from `budget`; nullopt when the name is not there, a read
  // fails or the budget runs out.
  std::optional<uint32_t> FindName(std::string_view name, uint16_t hint, uint64_t& budget);

 private:
  ExportTable(ImageReader& reader, const ImageDataDirectory& dir, const ImageExportDirectory& ed)
      : reader_(&reader), dir_(dir), ed_(ed) {}
  // Compares `name` with name `j` of the table; nullopt when the name cannot be read.
  std::optional<int> CompareName(std::string_view name, uint64_t j, uint64_t& budget);

  ImageReader* reader_;
  ImageDataDirectory dir_;
  ImageExportDirectory ed_;
};

// A forwarder's text "DLL.Name" or "DLL.#ordinal", split at its last dot.
struct Forwarder {
  std::string module;
  std::string function;             // for one by name
  std::optional<uint32_t> ordinal;  // for one by ordinal ("#" and decimal digits)
};
// nullopt when there is no dot, nothing before or after it, or a "#" is followed by
// something other than decimal digits or by a number that passes 0xFFFF before its last digit
// ("#" alone is ordinal 0).
std::optional<Forwarder> ParseForwarder(std::string_view text);

}  // namespace tarnwick::pe
