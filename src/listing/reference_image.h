// A module's file laid out as the loader lays it out at the module's base: the bytes the
// target should hold where nothing changed them since load. A module at its file's preferred
// base needs no relocation, and its pages are read straight from the file: a page that one
// run of file bytes covers whole is the file's own bytes, a page no run touches is zeros, and
// only the others (a section's last page, pages where runs overlap) and the pages written
// (bound import slots) are made and kept. A relocated module is laid out whole by the loader.
// One object serves every module of a process in turn, reusing its buffers.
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
  // Reads the file at `path` (a host path) and lays it out at `base`; false with the reason
  // in `why` (as the loader words it) when it cannot be read, is no image, or cannot be
  // laid out there.
  bool Load(const std::string& path, uint32_t base, std::string& why);
  // SizeOfImage of the file loaded.
  uint32_t SizeOfImage() const { return file_.layout.size_of_image; }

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

  // Lays the file's runs out page by page; false when they hold more than a process may.
  bool IndexRuns(const std::string& path, std::string& why);
  // The page made (or written) at page index `index`, made now when it was not; nullptr
  // when the file cannot give its bytes.
  PageBytes* MadePage(uint32_t index);
  // The kept page `index` when there is one, else nullptr.
  PageBytes* Kept(uint32_t index) const;
  // The window's bytes of the page at page index `index`, which run `run` covers whole.
  const uint8_t* WindowPage(const process::image::ImageRun& run, uint32_t index);

  process::image::ImageFile file_;
  uint32_t base_ = 0;
  uint32_t pages_ = 0;
  // Relocated: laid out whole by the loader.
  bool whole_ = false;
  process::image::LoadedProcess mapped_;
  // Read from the file: its runs, and for each page of the image the run that covers it
  // whole, or kMadePage or kZeroPage.
  std::vector<process::image::ImageRun> runs_;
  std::vector<int32_t> page_runs_;
  std::unordered_map<uint32_t, std::unique_ptr<PageBytes>> made_;  // by page index
  // The file's bytes read ahead for ScanPage: window_size_ bytes from window_offset_.
  std::unique_ptr<uint8_t[]> window_;
  uint64_t window_offset_ = 0;
  uint64_t window_size_ = 0;
};

}  // namespace tarnwick::listing
