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

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "pe/image_reader.h"
#include "process/image/image_loader.h"
#include "process/image/image_platform.h"

namespace tarnwick::listing {

class ReferenceImage final : public pe::PageSource {
 public:
  // Reads the file at `path` (a host path, absolute and local: a module list gives it) and
  // lays it out at `base`; false with the reason in `why` (as the loader words it) when it
  // cannot be read, is no image, or cannot be laid out there.
  bool Load(const std::string& path, uint32_t base, std::string& why);
  // SizeOfImage of the file loaded.
  uint32_t SizeOfImage() const { return file_.layout.size_of_image; }
  // Whether the loader laid the file out whole (relocations whose order matters).
  bool laid_out_whole() const { return whole_; }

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
  using PageBytes = std::array<uint8_t, pe::kTargetPageSize>;
  // What a page of a module read from its file holds.
  static constexpr int32_t kMadePage = -1;  // made from the runs when first asked
  static constexpr int32_t kZeroPage = -2;  // no run touches it
  struct Relocation {
    uint32_t rva;
    int32_t type;
  };

  // Lays the file's runs out page by page; false when they hold more than a process may.
  bool IndexRuns(const std::string& path, std::string& why);
  // The file's relocations in address order, for a module at `delta` from its preferred
  // base; false when they must be applied in the loader's order instead.
  bool IndexRelocations(uint64_t delta);
  // The file's bytes of the image at `rva` (zeros where no run reaches), before relocation.
  bool RawRead(uint64_t rva, std::span<uint8_t> out);
  // Applies to `page` (the file's bytes of the image's page at page index `index`) the
  // relocations that touch it.
  bool Relocate(uint32_t index, uint8_t* page);
  // The page made (or written) at page index `index`, made now when it was not; nullptr
  // when the file cannot give its bytes.
  PageBytes* MadePage(uint32_t index);
  // The kept page `index` when there is one, else nullptr.
  PageBytes* Kept(uint32_t index) const;
  // The window's bytes of the page at page index `index`, which run `run` covers whole.
  const uint8_t* WindowPage(const process::image::ImageRun& run, uint32_t index);
  // The first relocation that may touch the page at page index `index`.
  std::vector<Relocation>::const_iterator FirstNear(uint32_t index) const;
  // Whether a relocation touches the page at page index `index`.
  bool Relocated(uint32_t index) const;

  process::image::ImageFile file_;
  uint32_t base_ = 0;
  uint32_t pages_ = 0;
  // Laid out whole by the loader.
  bool whole_ = false;
  process::image::LoadedProcess mapped_;
  // Read from the file: its runs, and for each page of the image the run that covers it
  // whole, or kMadePage or kZeroPage.
  std::vector<process::image::ImageRun> runs_;
  std::vector<int32_t> page_runs_;
  std::unordered_map<uint32_t, std::unique_ptr<PageBytes>> made_;  // by page index
  // The relocations to apply (none at the preferred base), by RVA, and by how much.
  std::vector<Relocation> relocations_;
  uint64_t delta_ = 0;
  // The file's bytes read ahead for ScanPage: window_size_ bytes from window_offset_.
  std::unique_ptr<uint8_t[]> window_;
  uint64_t window_offset_ = 0;
  uint64_t window_size_ = 0;
  PageBytes scanned_{};  // a relocated page ScanPage made
};

}  // namespace tarnwick::listing
