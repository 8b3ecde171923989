// Builds small PE images as they lie in a target's memory (headers at offset 0, every
// section at its RVA), for tests of the image parser and the label table.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pe/image_headers.h"

namespace tarnwick::testing {

// This is one function for AddImports. An empty name makes its lookup entry 0x80000000 | hint,
// which reads as an ordinal. A non-empty name gets a hint/name entry written for it.
struct ImportFn {
  std::string name;    // imported by name when non-empty
  uint16_t hint = 0;   // hint, or the ordinal when imported by ordinal
  uint32_t bound = 0;  // the value in the slot (0: the lookup entry, as in a file)
};

// This is one import descriptor. Setting withoutLookupTable leaves only the slots (FirstThunk) to
// read the functions from.
struct ImportDll {
  std::string name;
  std::vector<ImportFn> functions;
  bool withoutLookupTable = false;  // OriginalFirstThunk 0
};

class ImageBuilder {
 public:
  // The buffer is zero-filled, so every table the builder writes ends in a zero entry without an
  // explicit write. The NT headers go at 0x80. Each section is a ".text" of 0x1000 bytes at
  // 0x1000*(i+1).
  explicit ImageBuilder(uint32_t sizeOfImage = 0x4000, uint16_t sections = 1) {
    image_.assign(sizeOfImage, 0);
    dos = {};
    dos.e_magic = pe::kDosMagic;
    dos.e_lfanew = 0x80;
    nt = {};
    nt.Signature = pe::kNtSignature;
    nt.FileHeader.Machine = 0x14C;
    nt.FileHeader.NumberOfSections = sections;
    nt.FileHeader.SizeOfOptionalHeader = 0xE0;
    nt.OptionalHeader.Magic = 0x10B;
    nt.OptionalHeader.SizeOfImage = sizeOfImage;
    nt.OptionalHeader.SectionAlignment = 0x1000;
    nt.OptionalHeader.FileAlignment = 0x200;
    nt.OptionalHeader.NumberOfRvaAndSizes = 16;
    for (uint16_t i = 0; i < sections; ++i) {
      pe::ImageSectionHeader s{};
      // Copying five bytes leaves out the terminator. The rest of Name stays zero from s{}.
      std::memcpy(s.Name, ".text", 5);
      s.VirtualAddress = 0x1000 * (i + 1);
      s.VirtualSize = 0x1000;
      sectionTable.push_back(s);
    }
  }

  // These headers live outside the byte buffer and are copied in only by Build. Tests can
  // therefore edit them after AddImports or AddExports, and the edits still take effect.
  pe::ImageDosHeader dos;
  pe::ImageNtHeaders32 nt;
  std::vector<pe::ImageSectionHeader> sectionTable;

  // at() is applied to the last byte written before stepping back. This way std::out_of_range is
  // thrown before memcpy whenever any byte of the write would fall past the buffer.
  void Put32(uint32_t rva, uint32_t v) { std::memcpy(&image_.at(rva + 3) - 3, &v, 4); }
  void Put16(uint32_t rva, uint16_t v) { std::memcpy(&image_.at(rva + 1) - 1, &v, 2); }
  // This writes s.size()+1 bytes: the text, then a zero terminator, each byte checked by at().
  void PutText(uint32_t rva, const std::string& s) {
    for (size_t i = 0; i <= s.size(); ++i) image_.at(rva + i) = i < s.size() ? s[i] : 0;
  }

  // Lays out descriptors at `rva`, then names, lookup tables and slots; sets directory 1.
  void AddImports(uint32_t rva, const std::vector<ImportDll>& dlls) {
    // The descriptors take 20 bytes each, plus one zero descriptor that ends the table, and the
    // data follows them. For example, three DLLs at 0x2000 put the first name at 0x2050.
    uint32_t at = rva + 20 * static_cast<uint32_t>(dlls.size() + 1);
    for (size_t i = 0; i < dlls.size(); ++i) {
      const ImportDll& d = dlls[i];
      const uint32_t nameRva = at;
      PutText(at, d.name);
      at += static_cast<uint32_t>(d.name.size()) + 1;
      // The lookup table and the slots are rounded up to 4 bytes. Each holds functions+1 entries,
      // the last left zero.
      at = (at + 3) & ~3u;
      const uint32_t lookup = at;
      at += 4 * static_cast<uint32_t>(d.functions.size() + 1);
      const uint32_t slots = at;
      at += 4 * static_cast<uint32_t>(d.functions.size() + 1);
      for (size_t f = 0; f < d.functions.size(); ++f) {
        const ImportFn& fn = d.functions[f];
        // A named function's entry becomes the RVA of its hint/name record: a 2-byte hint, then
        // the text. The next record starts at the following even address.
        uint32_t entry = 0x80000000u | fn.hint;
        if (!fn.name.empty()) {
          entry = at;
          Put16(at, fn.hint);
          PutText(at + 2, fn.name);
          at += 2 + static_cast<uint32_t>(fn.name.size()) + 1;
          at = (at + 1) & ~1u;
        }
        Put32(lookup + 4 * static_cast<uint32_t>(f), entry);
        // A slot holds the bound value when one is given. Otherwise it repeats the lookup entry,
        // as in an unbound file.
        Put32(slots + 4 * static_cast<uint32_t>(f), fn.bound != 0 ? fn.bound : entry);
      }
      // Only OriginalFirstThunk (offset 0), Name (12) and FirstThunk (16) are written. The two
      // fields at 4 and 8 stay zero.
      const uint32_t desc = rva + 20 * static_cast<uint32_t>(i);
      Put32(desc + 0, d.withoutLookupTable ? 0 : lookup);
      Put32(desc + 12, nameRva);
      Put32(desc + 16, slots);
    }
    // The directory size counts the zero descriptor that ends the table.
    nt.OptionalHeader.DataDirectory[pe::kDirectoryImport] = {
        rva, 20 * static_cast<uint32_t>(dlls.size() + 1)};
  }

  // An export directory at `rva`: function RVAs by index, names with the index they name.
  void AddExports(uint32_t rva, const std::string& dllName, uint32_t base,
                  const std::vector<uint32_t>& functions,
                  const std::vector<std::pair<std::string, uint16_t>>& names) {
    // The layout is the 40-byte directory at rva, then the module name, the function RVAs, the
    // name RVAs, the 2-byte index table, and finally the name texts.
    pe::ImageExportDirectory ed{};
    uint32_t at = rva + 40;
    ed.Name = at;
    PutText(at, dllName);
    // This skips the text and its terminator, then rounds up to 4. At rva 0x3000 the name starts
    // at 0x3028. "fixture.dll" has 11 bytes, giving (0x3028+0xB+4) & ~3 = 0x3034, one past the
    // terminator at 0x3033.
    at = (at + static_cast<uint32_t>(dllName.size()) + 4) & ~3u;
    ed.Base = base;
    ed.NumberOfFunctions = static_cast<uint32_t>(functions.size());
    ed.NumberOfNames = static_cast<uint32_t>(names.size());
    ed.AddressOfFunctions = at;
    for (uint32_t f : functions) {
      Put32(at, f);
      at += 4;
    }
    ed.AddressOfNames = at;
    at += 4 * static_cast<uint32_t>(names.size());
    ed.AddressOfNameOrdinals = at;
    at += 2 * static_cast<uint32_t>(names.size());
    at = (at + 3) & ~3u;
    // Each name's second value goes into the index table as is, so it is an index into the
    // function table and not a biased ordinal.
    for (size_t j = 0; j < names.size(); ++j) {
      Put32(ed.AddressOfNames + 4 * static_cast<uint32_t>(j), at);
      Put16(ed.AddressOfNameOrdinals + 2 * static_cast<uint32_t>(j), names[j].second);
      PutText(at, names[j].first);
      at += static_cast<uint32_t>(names[j].first.size()) + 1;
    }
    PutExportDirectory(rva, ed);
    // The directory's size runs to the end of the last name text, so every string lies inside the
    // range the directory entry gives.
    nt.OptionalHeader.DataDirectory[pe::kDirectoryExport] = {rva, at - rva};
  }

  // Only the directory bytes are rewritten; the directory entry is left alone. at() on the last
  // byte throws before memcpy if the 40 bytes do not fit.
  void PutExportDirectory(uint32_t rva, const pe::ImageExportDirectory& ed) {
    std::memcpy(&image_.at(rva + sizeof ed - 1) - (sizeof ed - 1), &ed, sizeof ed);
  }
  // This reads the directory back from where the export entry points. A test can edit a field and
  // write it back with PutExportDirectory at the same RVA.
  pe::ImageExportDirectory ExportDirectory() const {
    pe::ImageExportDirectory ed;
    const uint32_t rva = nt.OptionalHeader.DataDirectory[pe::kDirectoryExport].VirtualAddress;
    std::memcpy(&ed, &image_.at(rva), sizeof ed);
    return ed;
  }

  // The image with the headers written in.
  std::vector<uint8_t> Build() const {
    // Build writes into a copy, so the builder can be edited and built again. put works in 64 bits
    // and drops any header that does not fit entirely. With e_lfanew at 4000 in a 0x1000-byte
    // image, for example, the 248-byte NT headers would end at 0x1098, so they are not written and
    // those bytes stay zero.
    std::vector<uint8_t> out = image_;
    auto put = [&out](uint64_t at, const void* p, size_t n) {
      if (at + n <= out.size()) std::memcpy(out.data() + at, p, n);
    };
    put(0, &dos, sizeof dos);
    put(dos.e_lfanew, &nt, sizeof nt);
    for (size_t i = 0; i < sectionTable.size(); ++i) {
      // The section table follows the NT headers directly, at 40 bytes per entry. Only the entries
      // in sectionTable are written; a larger NumberOfSections reads zeros past them.
      put(uint64_t{dos.e_lfanew} + sizeof nt + 40 * i, &sectionTable[i], 40);
    }
    return out;
  }

 private:
  std::vector<uint8_t> image_;
};

}  // namespace tarnwick::testing
