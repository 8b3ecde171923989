#include "listing/reference_image.h"

#include <algorithm>
#include <cstring>

#include "pe/image_headers.h"
#include "process/image/relocations.h"

namespace tarnwick::listing {
namespace {

constexpr uint32_t kPage = pe::kTargetPageSize;
// Relocations kept per module; a file with more is laid out whole by the loader.
constexpr size_t kMaxRelocations = size_t{1} << 22;
constexpr uint64_t kMaxRelocationTable = uint64_t{16} << 20;
// Runs of file bytes (the headers and 96 sections, as many as the comparison reads) above
// which a file is laid out whole by the loader.
constexpr size_t kMaxRuns = 97;
// The file's bytes the pass over the sections reads at once.
constexpr uint64_t kWindow = 128 * 1024;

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
  relocations_.clear();
  window_size_ = 0;
  pages_ = 0;
  base_ = base;
  // The file's bytes are read as the comparison asks for them: sections it passes over
  // (writable data, without --all) are not read at all.
  if (!process::image::ReadImageFile(path, /*allow_pe32_plus=*/true, file_, why,
                                     /*on_demand=*/true, base::PathOrigin::kTarget)) {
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
  if (!IndexRuns(path, why)) return false;
  // A page is made from every run that reaches it: a file of more sections than an image
  // has goes to the loader, which copies each run once.
  if (runs_.size() <= kMaxRuns && (base == file_.layout.wide_image_base ||
                                   IndexRelocations(base - file_.layout.wide_image_base)))
    return true;
  // Relocations whose order matters, or too many runs: the loader lays the whole file out,
  // in pages reused from the module before.
  whole_ = true;
  if (!process::image::ReadImageFile(path, /*allow_pe32_plus=*/true, file_, why,
                                     /*on_demand=*/false, base::PathOrigin::kTarget)) {
    return false;
  }
  process::image::SparseMemory memory = std::move(mapped_.memory);
  memory.Clear();
  mapped_ = {};
  mapped_.memory = std::move(memory);
  return process::image::MapImageAt(file_, path, base, mapped_, why);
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

bool ReferenceImage::IndexRelocations(uint64_t delta) {
  delta_ = delta;
  const uint64_t dir = file_.layout.data_directory[pe::kDirectoryBaseReloc][0];
  const uint64_t dir_size = file_.layout.data_directory[pe::kDirectoryBaseReloc][1];
  const uint64_t size = uint64_t{pages_} * kPage;
  // The table, read at once (a larger one than any file needs goes to the loader).
  const uint64_t table_end = std::min(dir + dir_size, size);
  if (dir >= table_end) return true;
  if (table_end - dir > kMaxRelocationTable) return false;
  std::vector<uint8_t> table(static_cast<size_t>(table_end - dir));
  if (!RawRead(dir, table)) return false;
  auto read = [&](uint64_t rva, void* v, size_t n) {
    if (rva < dir || rva + n > table_end) return false;
    std::memcpy(v, table.data() + (rva - dir), n);
    return true;
  };
  auto read32 = [&](uint64_t rva, uint32_t& v) { return read(rva, &v, 4); };
  auto read16 = [&](uint64_t rva, uint16_t& v) { return read(rva, &v, 2); };
  bool too_many = false;
  process::image::ForEachRelocation(dir, dir_size, size, read32, read16,
                                    [&](uint64_t rva, int type) {
                                      if (relocations_.size() >= kMaxRelocations) {
                                        too_many = true;
                                        return;
                                      }
                                      relocations_.push_back({static_cast<uint32_t>(rva), type});
                                    });
  if (too_many) return false;
  std::stable_sort(relocations_.begin(), relocations_.end(),
                   [](const Relocation& a, const Relocation& b) { return a.rva < b.rva; });
  // The loader applies them one after the other to the image, table included: where one
  // changes bytes another reads (two that overlap, one inside the table), order matters.
  for (size_t i = 0; i < relocations_.size(); ++i) {
    const Relocation& r = relocations_[i];
    const uint64_t end = uint64_t{r.rva} + process::image::RelocationWidth(r.type);
    if (i + 1 < relocations_.size() && end > relocations_[i + 1].rva) return false;
    if (dir != 0 && r.rva < table_end && end > dir) return false;
  }
  return true;
}

bool ReferenceImage::RawRead(uint64_t rva, std::span<uint8_t> out) {
  std::fill(out.begin(), out.end(), uint8_t{0});
  const uint64_t end = rva + out.size();
  for (const process::image::ImageRun& r : runs_) {
    const uint64_t from = std::max<uint64_t>(rva, r.rva);
    const uint64_t to = std::min<uint64_t>(end, uint64_t{r.rva} + r.size);
    if (from < to && !file_.ReadAt(r.offset + (from - r.rva), out.subspan(from - rva, to - from)))
      return false;
  }
  return true;
}

std::vector<ReferenceImage::Relocation>::const_iterator ReferenceImage::FirstNear(
    uint32_t index) const {
  // A relocation changes at most 8 bytes: one that starts 7 bytes before the page may reach it.
  const uint64_t start = uint64_t{index} * kPage;
  return std::lower_bound(relocations_.begin(), relocations_.end(),
                          start - std::min<uint64_t>(start, 7),
                          [](const Relocation& r, uint64_t rva) { return r.rva < rva; });
}

bool ReferenceImage::Relocated(uint32_t index) const {
  const uint64_t start = uint64_t{index} * kPage;
  for (auto it = FirstNear(index); it != relocations_.end() && it->rva < start + kPage; ++it) {
    if (it->rva + process::image::RelocationWidth(it->type) > start) return true;
  }
  return false;
}

bool ReferenceImage::Relocate(uint32_t index, uint8_t* page) {
  const uint64_t start = uint64_t{index} * kPage;
  for (auto it = FirstNear(index); it != relocations_.end() && it->rva < start + kPage; ++it) {
    const uint32_t width = process::image::RelocationWidth(it->type);
    const uint64_t end = uint64_t{it->rva} + width;
    if (end <= start) continue;
    if (it->rva >= start && end <= start + kPage) {
      // The page still holds the file's bytes here: relocations do not overlap.
      process::image::ApplyRelocation(it->type, delta_, page + (it->rva - start));
      continue;
    }
    // The whole place from the file: it begins or ends on a neighbouring page.
    uint8_t bytes[8];
    if (!RawRead(it->rva, std::span<uint8_t>(bytes, width))) return false;
    process::image::ApplyRelocation(it->type, delta_, bytes);
    const uint64_t from = std::max<uint64_t>(start, it->rva);
    const uint64_t to = std::min<uint64_t>(start + kPage, end);
    std::memcpy(page + (from - start), bytes + (from - it->rva), to - from);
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
  if (!RawRead(uint64_t{index} * kPage, *page) || !Relocate(index, page->data())) return nullptr;
  return made_.emplace(index, std::move(page)).first->second.get();
}

const uint8_t* ReferenceImage::WindowPage(const process::image::ImageRun& run, uint32_t index) {
  const uint64_t at = run.offset + (uint64_t{index} * kPage - run.rva);
  if (at < window_offset_ || at + kPage > window_offset_ + window_size_) {
    // Ahead as far as the run goes, a window at a time.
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
  if (page_runs_[index] == kZeroPage && !Kept(index) && !Relocated(index)) return ZeroPage();
  PageBytes* made = MadePage(index);
  return made ? made->data() : nullptr;
}

const uint8_t* ReferenceImage::ScanPage(uint32_t page) {
  if (whole_) return mapped_.memory.PageData(page);
  const uint32_t index = page - base_ / kPage;
  if (index >= pages_) return nullptr;
  if (PageBytes* kept = Kept(index)) return kept->data();
  const int32_t run = page_runs_[index];
  if (run < 0) return Page(page);
  const uint8_t* bytes = WindowPage(runs_[static_cast<size_t>(run)], index);
  if (!bytes || !Relocated(index)) return bytes;
  std::memcpy(scanned_.data(), bytes, kPage);
  return Relocate(index, scanned_.data()) ? scanned_.data() : nullptr;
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
