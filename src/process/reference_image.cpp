#include "process/reference_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "base/host_file.h"
#include "pe/image_headers.h"
#include "pe/relocations.h"
#include "process/image/image_loader.h"
#include "process/image/image_platform.h"

namespace tarnwick::process {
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

// The file's layout behind ReferenceImage.
class ReferenceImage::Layout {
 public:
  // As ReferenceImage's.
  bool Load(const std::string& path, uint32_t base, std::string& why);
  uint32_t SizeOfImage() const { return file_.layout.size_of_image; }
  bool laid_out_whole() const { return whole_; }
  const uint8_t* Page(uint32_t page);
  const uint8_t* ScanPage(uint32_t page);
  bool Read(uint32_t address, std::span<uint8_t> out);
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
  const uint8_t* WindowPage(const image::ImageRun& run, uint32_t index);
  // The first relocation that may touch the page at page index `index`.
  std::vector<Relocation>::const_iterator FirstNear(uint32_t index) const;
  // Whether a relocation touches the page at page index `index`.
  bool Relocated(uint32_t index) const;

  image::ImageFile file_;
  uint32_t base_ = 0;
  uint32_t pages_ = 0;
  // Laid out whole by the loader.
  bool whole_ = false;
  image::LoadedProcess mapped_;
  // Read from the file: its runs, and for each page of the image the run that covers it
  // whole, or kMadePage or kZeroPage.
  std::vector<image::ImageRun> runs_;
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

bool ReferenceImage::Layout::Load(const std::string& path, uint32_t base, std::string& why) {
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
  if (!image::ReadImageFile(path, /*allow_pe32_plus=*/true, file_, why,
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
  if (!image::ReadImageFile(path, /*allow_pe32_plus=*/true, file_, why,
                            /*on_demand=*/false, base::PathOrigin::kTarget)) {
    return false;
  }
  image::SparseMemory memory = std::move(mapped_.memory);
  memory.Clear();
  mapped_ = {};
  mapped_.memory = std::move(memory);
  return image::MapImageAt(file_, path, base, mapped_, why);
}

bool ReferenceImage::Layout::IndexRuns(const std::string& path, std::string& why) {
  runs_ = image::ImageRuns(file_, uint64_t{pages_} * kPage);
  uint64_t bytes = 0;
  for (const image::ImageRun& run : runs_) bytes += run.size;
  if (bytes > image::kMaxProcessData) {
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

bool ReferenceImage::Layout::IndexRelocations(uint64_t delta) {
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
  pe::ForEachRelocation(dir, dir_size, size, read32, read16, [&](uint64_t rva, int type) {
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
    const uint64_t end = uint64_t{r.rva} + pe::RelocationWidth(r.type);
    if (i + 1 < relocations_.size() && end > relocations_[i + 1].rva) return false;
    if (dir != 0 && r.rva < table_end && end > dir) return false;
  }
  return true;
}

bool ReferenceImage::Layout::RawRead(uint64_t rva, std::span<uint8_t> out) {
  std::fill(out.begin(), out.end(), uint8_t{0});
  const uint64_t end = rva + out.size();
  for (const image::ImageRun& r : runs_) {
    const uint64_t from = std::max<uint64_t>(rva, r.rva);
    const uint64_t to = std::min<uint64_t>(end, uint64_t{r.rva} + r.size);
    if (from < to && !file_.ReadAt(r.offset + (from - r.rva), out.subspan(from - rva, to - from)))
      return false;
  }
  return true;
}

std::vector<ReferenceImage::Layout::Relocation>::const_iterator ReferenceImage::Layout::FirstNear(
    uint32_t index) const {
  // A relocation changes at most 8 bytes: one that starts 7 bytes before the page may reach it.
  const uint64_t start = uint64_t{index} * kPage;
  return std::lower_bound(relocations_.begin(), relocations_.end(),
                          start - std::min<uint64_t>(start, 7),
                          [](const Relocation& r, uint64_t rva) { return r.rva < rva; });
}

bool ReferenceImage::Layout::Relocated(uint32_t index) const {
  const uint64_t start = uint64_t{index} * kPage;
  for (auto it = FirstNear(index); it != relocations_.end() && it->rva < start + kPage; ++it) {
    if (it->rva + pe::RelocationWidth(it->type) > start) return true;
  }
  return false;
}

bool ReferenceImage::Layout::Relocate(uint32_t index, uint8_t* page) {
  const uint64_t start = uint64_t{index} * kPage;
  for (auto it = FirstNear(index); it != relocations_.end() && it->rva < start + kPage; ++it) {
    const uint32_t width = pe::RelocationWidth(it->type);
    const uint64_t end = uint64_t{it->rva} + width;
    if (end <= start) continue;
    if (it->rva >= start && end <= start + kPage) {
      // The page still holds the file's bytes here: relocations do not overlap.
      pe::ApplyRelocation(it->type, delta_, page + (it->rva - start));
      continue;
    }
    // The whole place from the file: it begins or ends on a neighbouring page.
    uint8_t bytes[8];
    if (!RawRead(it->rva, std::span<uint8_t>(bytes, width))) return false;
    pe::ApplyRelocation(it->type, delta_, bytes);
    const uint64_t from = std::max<uint64_t>(start, it->rva);
    const uint64_t to = std::min<uint64_t>(start + kPage, end);
    std::memcpy(page + (from - start), bytes + (from - it->rva), to - from);
  }
  return true;
}

ReferenceImage::Layout::PageBytes* ReferenceImage::Layout::Kept(uint32_t index) const {
  auto it = made_.find(index);
  return it == made_.end() ? nullptr : it->second.get();
}

ReferenceImage::Layout::PageBytes* ReferenceImage::Layout::MadePage(uint32_t index) {
  if (PageBytes* kept = Kept(index)) return kept;
  auto page = std::make_unique<PageBytes>();
  if (!RawRead(uint64_t{index} * kPage, *page) || !Relocate(index, page->data())) return nullptr;
  return made_.emplace(index, std::move(page)).first->second.get();
}

const uint8_t* ReferenceImage::Layout::WindowPage(const image::ImageRun& run, uint32_t index) {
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

const uint8_t* ReferenceImage::Layout::Page(uint32_t page) {
  if (whole_) return mapped_.memory.PageData(page);
  const uint32_t index = page - base_ / kPage;
  if (index >= pages_) return nullptr;
  if (page_runs_[index] == kZeroPage && !Kept(index) && !Relocated(index)) return ZeroPage();
  PageBytes* made = MadePage(index);
  return made ? made->data() : nullptr;
}

const uint8_t* ReferenceImage::Layout::ScanPage(uint32_t page) {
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

bool ReferenceImage::Layout::Read(uint32_t address, std::span<uint8_t> out) {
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

void ReferenceImage::Layout::Write(uint32_t address, std::span<const uint8_t> bytes) {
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

ReferenceImage::ReferenceImage() : layout_(std::make_unique<Layout>()) {}
ReferenceImage::~ReferenceImage() = default;

bool ReferenceImage::Load(const std::string& path, uint32_t base, std::string& why) {
  return layout_->Load(path, base, why);
}
uint32_t ReferenceImage::SizeOfImage() const {
  return layout_->SizeOfImage();
}
bool ReferenceImage::laid_out_whole() const {
  return layout_->laid_out_whole();
}
const uint8_t* ReferenceImage::Page(uint32_t page) {
  return layout_->Page(page);
}
const uint8_t* ReferenceImage::ScanPage(uint32_t page) {
  return layout_->ScanPage(page);
}
bool ReferenceImage::Read(uint32_t address, std::span<uint8_t> out) {
  return layout_->Read(address, out);
}
void ReferenceImage::Write(uint32_t address, std::span<const uint8_t> bytes) {
  layout_->Write(address, bytes);
}

std::optional<std::vector<uint32_t>> FileFunctionTable(const std::string& path, uint32_t table,
                                                       uint64_t count, uint32_t time_stamp,
                                                       uint32_t size_of_image,
                                                       const pe::ImageDataDirectory& exports) {
  image::ImageFile file;
  std::string error;
  if (!image::ReadImageFile(path, true, file, error, /*on_demand=*/true,
                            base::PathOrigin::kTarget) ||
      uint64_t{file.layout.e_lfanew} + 12 > file.size) {
    return std::nullopt;
  }
  const pe::PeFileLayout& layout = file.layout;
  uint32_t stamp = 0;
  std::memcpy(&stamp, file.data.get() + layout.e_lfanew + 8, 4);
  if (stamp != time_stamp || layout.size_of_image != size_of_image ||
      layout.data_directory[pe::kDirectoryExport][0] != exports.VirtualAddress ||
      layout.data_directory[pe::kDirectoryExport][1] != exports.Size) {
    return std::nullopt;
  }
  for (const pe::SectionHeader& s : layout.sections) {
    if (table < s.virtual_address || table - s.virtual_address >= s.size_of_raw_data) continue;
    if (uint64_t{table - s.virtual_address} + 4 * count > s.size_of_raw_data) return std::nullopt;
    uint64_t raw = s.pointer_to_raw_data;
    if (layout.file_alignment >= 0x200) raw = raw / 0x200 * 0x200;
    std::vector<uint32_t> rvas(static_cast<size_t>(count));
    if (!file.ReadAt(raw + (table - s.virtual_address),
                     std::span<uint8_t>(reinterpret_cast<uint8_t*>(rvas.data()), 4 * count))) {
      return std::nullopt;
    }
    return rvas;
  }
  return std::nullopt;
}

}  // namespace tarnwick::process
