#include "listing/reference_image.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::listing {
namespace {

constexpr uint32_t kPage = pe::kTargetPageSize;

const uint8_t* ZeroPage() {
  static const std::array<uint8_t, kPage> zeros{};
  return zeros.data();
}

}  // namespace

bool ReferenceImage::Load(const std::string& path, uint32_t base, std::string& why) {
  whole_ = false;
  runs_.clear();
  page_runs_.clear();
  made_.clear();
  window_size_ = 0;
  pages_ = 0;
  base_ = base;
  // The file's bytes are read as the comparison asks for them: sections it passes over
  // (writable data, without --all) are not read at all.
  if (!process::image::ReadImageFile(path, /*allow_pe32_plus=*/true, file_, why,
                                     /*on_demand=*/true)) {
    return false;
  }
  if (base % kPage != 0) {
    why = "cannot map '" + path + "' at its base";
    return false;
  }
  const uint64_t size = (uint64_t{file_.layout.size_of_image} + kPage - 1) / kPage * kPage;
  if (uint64_t{base} + size > 0x100000000ull) {
    why = "cannot map '" + path + "' at its base";
    return false;
  }
  pages_ = static_cast<uint32_t>(size / kPage);
  if (base != file_.layout.wide_image_base) {
    // Relocated: the loader lays the whole file out, relocations and all, in pages reused
    // from the module before.
    whole_ = true;
    if (!process::image::ReadImageFile(path, /*allow_pe32_plus=*/true, file_, why)) return false;
    process::image::SparseMemory memory = std::move(mapped_.memory);
    memory.Clear();
    mapped_ = {};
    mapped_.memory = std::move(memory);
    return process::image::MapImageAt(file_, path, base, mapped_, why);
  }
  return IndexRuns(path, why);
}

bool ReferenceImage::IndexRuns(const std::string& path, std::string& why) {
  runs_ = process::image::ImageRuns(file_, uint64_t{pages_} * kPage);
  uint64_t bytes = 0;
  for (const process::image::ImageRun& run : runs_) bytes += run.size;
  if (bytes > process::image::kMaxProcessData) {
    why = "'" + path + "' holds more data than one process may take";
    return false;
  }
  page_runs_.assign(pages_, kZeroPage);
  for (size_t r = 0; r < runs_.size(); ++r) {
    const uint64_t start = runs_[r].rva;
    const uint64_t end = start + runs_[r].size;
    for (uint64_t p = start / kPage; p * kPage < end && p < pages_; ++p) {
      const bool whole = p * kPage >= start && (p + 1) * kPage <= end;
      page_runs_[p] = whole ? static_cast<int32_t>(r) : kMadePage;
    }
  }
  return true;
}

ReferenceImage::PageBytes* ReferenceImage::Kept(uint32_t index) const {
  auto it = made_.find(index);
  return it == made_.end() ? nullptr : it->second.get();
}

ReferenceImage::PageBytes* ReferenceImage::MadePage(uint32_t index) {
  if (PageBytes* kept = Kept(index)) return kept;
  auto page = std::make_unique<PageBytes>();
  page->fill(0);
  // Every run that touches the page, in order, over zeros.
  const uint64_t start = uint64_t{index} * kPage;
  for (const process::image::ImageRun& r : runs_) {
    const uint64_t from = std::max<uint64_t>(start, r.rva);
    const uint64_t to = std::min<uint64_t>(start + kPage, uint64_t{r.rva} + r.size);
    if (from < to && !file_.ReadAt(r.offset + (from - r.rva),
                                   std::span<uint8_t>(page->data() + (from - start), to - from))) {
      return nullptr;
    }
  }
  return made_.emplace(index, std::move(page)).first->second.get();
}

const uint8_t* ReferenceImage::WindowPage(const process::image::ImageRun& run, uint32_t index) {
  const uint64_t at = run.offset + (uint64_t{index} * kPage - run.rva);
  if (at < window_offset_ || at + kPage > window_offset_ + window_size_) {
    // Ahead as far as the run goes, a window at a time.
    constexpr uint64_t kWindow = 128 * 1024;
    if (!window_) window_ = std::make_unique<uint8_t[]>(kWindow);
    window_offset_ = at;
    window_size_ = std::min<uint64_t>(kWindow, run.offset + run.size - at);
    if (!file_.ReadAt(at, std::span<uint8_t>(window_.get(), window_size_))) {
      window_size_ = 0;
      return nullptr;
    }
  }
  return window_.get() + (at - window_offset_);
}

const uint8_t* ReferenceImage::Page(uint32_t page) {
  if (whole_) return mapped_.memory.PageData(page);
  const uint32_t index = page - base_ / kPage;
  if (index >= pages_) return nullptr;
  if (page_runs_[index] == kZeroPage && !Kept(index)) return ZeroPage();
  PageBytes* made = MadePage(index);
  return made ? made->data() : nullptr;
}

const uint8_t* ReferenceImage::ScanPage(uint32_t page) {
  if (whole_) return mapped_.memory.PageData(page);
  const uint32_t index = page - base_ / kPage;
  if (index >= pages_) return nullptr;
  if (PageBytes* kept = Kept(index)) return kept->data();
  const int32_t run = page_runs_[index];
  if (run >= 0) return WindowPage(runs_[static_cast<size_t>(run)], index);
  return Page(page);
}

bool ReferenceImage::Read(uint32_t address, std::span<uint8_t> out) {
  if (whole_) return mapped_.memory.Read(address, out);
  for (size_t done = 0; done < out.size();) {
    const uint32_t at = address + static_cast<uint32_t>(done);
    const uint8_t* page = Page(at / kPage);
    if (!page) return false;
    const size_t n = std::min<size_t>(kPage - at % kPage, out.size() - done);
    std::memcpy(out.data() + done, page + at % kPage, n);
    done += n;
  }
  return true;
}

void ReferenceImage::Write(uint32_t address, std::span<const uint8_t> bytes) {
  if (whole_) {
    mapped_.memory.Write(address, bytes);
    return;
  }
  for (size_t done = 0; done < bytes.size();) {
    const uint32_t at = address + static_cast<uint32_t>(done);
    const size_t n = std::min<size_t>(kPage - at % kPage, bytes.size() - done);
    const uint32_t index = at / kPage - base_ / kPage;
    PageBytes* page = index < pages_ ? MadePage(index) : nullptr;
    if (page) std::memcpy(page->data() + at % kPage, bytes.data() + done, n);
    done += n;
  }
}

}  // namespace tarnwick::listing
