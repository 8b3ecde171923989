// A module's file laid out as the loader lays it out at the module's base: the bytes the
// target should hold where nothing changed them since load. Its pages are read from the file
// as they are asked for, its base relocations applied to each page as it is made: the
// comparison's pass over the sections reads the file through a small window just ahead of
// it, so that each byte is read once and compared while it is still in the cache; the pages
// the table readers ask for, a section's last page, pages where runs overlap and the pages
// written (bound import slots) are made and kept; a page no run touches is zeros. A file
// whose relocations the loader would apply in an order that matters (entries that overlap,
// or that change the relocation table itself) is laid out whole by the loader instead. One
// object serves every module of a process in turn, reusing its buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pe/image_headers.h"
#include "pe/image_reader.h"

namespace tarnwick::process {

class ReferenceImage final : public pe::PageSource {
 public:
  ReferenceImage();
  ~ReferenceImage() override;

  // Reads the file at `path` (a host path, absolute and local: a module list gives it) and
  // lays it out at `base`; false with the reason in `why` (as the loader words it) when it
  // cannot be read, is no image, or cannot be laid out there.
  bool Load(const std::string& path, uint32_t base, std::string& why);
  // SizeOfImage of the file loaded.
  uint32_t SizeOfImage() const;
  // Whether the loader laid the file out whole (relocations whose order matters).
  bool laid_out_whole() const;

  // Page `page` (address / 4096) of the image; nullptr outside it, or when the file can no
  // longer give its bytes. Valid as long as this image holds the module.
  const uint8_t* Page(uint32_t page) override;
  // The same for a pass over the image in address order: valid until the next ScanPage.
  const uint8_t* ScanPage(uint32_t page);
  // Bytes at `address`; false, with `out` undefined, when any lies outside the image.
  bool Read(uint32_t address, std::span<uint8_t> out);
  // Writes bytes at `address` (those outside the image are left out).
  void Write(uint32_t address, std::span<const uint8_t> bytes);

 private:
  class Layout;
  std::unique_ptr<Layout> layout_;
};

// The `count` entries of the export function table at RVA `table` of the module file at
// `path` (a host path), as the file holds them, when the file is the image loaded: its time
// stamp, SizeOfImage and export directory are `time_stamp`, `size_of_image` and `exports`.
// nullopt when the file cannot be read or is another one.
std::optional<std::vector<uint32_t>> FileFunctionTable(const std::string& path, uint32_t table,
                                                       uint64_t count, uint32_t time_stamp,
                                                       uint32_t size_of_image,
                                                       const pe::ImageDataDirectory& exports);

}  // namespace tarnwick::process
