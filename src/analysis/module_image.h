// A module's image as it lies in the target, read once for its analysis: the bytes of every
// page from the base up to SizeOfImage (pages that cannot be read are zeros), the sections,
// and the tables the analysis starts from: the entry point, the exports, the import slots
// with the names of their functions, the base relocations and the TLS callbacks. Every field
// comes from untrusted bytes: each table is read within the image and capped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pe/image_headers.h"
#include "pe/target_memory.h"

namespace tarnwick::analysis {

struct ImageSection {
  uint32_t rva = 0;
  uint32_t size = 0;  // within the image
  bool code = false;  // holds code (IMAGE_SCN_CNT_CODE or MEM_EXECUTE)
  bool writable = false;
};

struct ImageExport {
  uint32_t rva = 0;
  std::string name;
};

// An import slot (a place in the import address table) and the function bound to it.
struct ImportSlot {
  uint32_t rva = 0;
  std::string module;    // the DLL's name as the import descriptor writes it
  std::string function;  // its name, or "Hint:..h" for one imported by ordinal
};

// The largest image read for an analysis; a larger SizeOfImage makes no image.
inline constexpr uint32_t kMaxAnalysedImage = 256u << 20;

class ModuleImage {
 public:
  // Reads the module at `base` of `memory`; false with nothing read when its headers are not
  // those of a 32-bit image or its SizeOfImage passes kMaxAnalysedImage.
  bool Read(const pe::TargetMemory& memory, uint32_t base);
  // The same over bytes already laid out: `image` is the whole image at `base`.
  bool Load(std::vector<uint8_t> image, uint32_t base);
  // The PE file `file` laid out as the loader would at its preferred base, before any
  // relocation: its headers, and each section's raw bytes at its address (the rest zeros).
  bool LayOut(std::span<const uint8_t> file);

  uint32_t base() const { return base_; }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  std::span<const uint8_t> bytes() const { return bytes_; }
  const pe::ImageNtHeaders32& headers() const { return nt_; }
  uint32_t entry_rva() const { return entry_rva_; }
  const std::vector<ImageSection>& sections() const { return sections_; }
  const std::vector<ImageExport>& exports() const { return exports_; }
  // Sorted by rva.
  const std::vector<ImportSlot>& imports() const { return imports_; }
  // The RVAs of the 32-bit places the base relocations fix, sorted.
  const std::vector<uint32_t>& relocations() const { return relocations_; }
  const std::vector<uint32_t>& tls_callbacks() const { return tls_callbacks_; }

  // The section that holds `rva`, or nullptr.
  const ImageSection* SectionAt(uint32_t rva) const;
  bool InCode(uint32_t rva) const {
    const ImageSection* s = SectionAt(rva);
    return s != nullptr && s->code;
  }
  // The import slot at exactly `rva`, or nullptr.
  const ImportSlot* ImportAt(uint32_t rva) const;
  // Whether a base relocation fixes the 4 bytes at `rva`.
  bool Relocated(uint32_t rva) const;
  // The first relocation at or after `rva`, as an index into relocations().
  size_t FirstRelocationFrom(uint32_t rva) const;
  // The 32-bit value at `rva`, or false when it is not inside the image.
  bool Read32(uint32_t rva, uint32_t& value) const;

 private:
  bool ReadTables(const pe::TargetMemory& memory);

  uint32_t base_ = 0;
  std::vector<uint8_t> bytes_;
  pe::ImageNtHeaders32 nt_{};
  uint32_t entry_rva_ = 0;
  std::vector<ImageSection> sections_;
  std::vector<ImageExport> exports_;
  std::vector<ImportSlot> imports_;
  std::vector<uint32_t> relocations_;
  std::vector<uint32_t> tls_callbacks_;
};

// The image's bytes as target memory at its base, for readers written against one.
class ImageMemory final : public pe::TargetMemory {
 public:
  ImageMemory(std::span<const uint8_t> image, uint32_t base) : image_(image), base_(base) {}
  bool ReadMemory(uint32_t address, std::span<uint8_t> out) const override;

 private:
  std::span<const uint8_t> image_;
  uint32_t base_;
};

}  // namespace tarnwick::analysis
