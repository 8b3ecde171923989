#include "pe/file_headers.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pe/byte_view.h"
#include "pe/image_headers.h"

namespace tarnwick::pe {

FileHeaderInfo ParseFileHeaders(std::span<const uint8_t> window, base::MessagePort& messages) {
  ByteView v(window.first(std::min<size_t>(window.size(), kHeaderWindow)));
  // The check is of the two characters "MZ" exactly; a shorter (or empty) file fails it.
  if (v.U16(0) != kDosMagic) {
    messages.ShowMessage(kNotPeMessage, base::kProgramTitle, base::MessageIcon::kNone);
    return {};
  }
  // Offsets are taken as unsigned and summed in 64 bits; the window is the full 4096
  // bytes, zero beyond the file's end.
  const uint64_t lfanew = v.U32(60).value_or(0);
  if (lfanew + sizeof(ImageNtHeaders32) > kHeaderWindow) return {};
  std::array<uint8_t, kHeaderWindow> full{};
  std::copy(window.begin(), window.begin() + static_cast<ptrdiff_t>(v.size()), full.begin());
  ImageNtHeaders32 nt;
  std::memcpy(&nt, full.data() + lfanew, sizeof nt);
  if (nt.Signature != kNtSignature) return {};
  const uint64_t sections = nt.FileHeader.NumberOfSections;
  if (sections == 0 ||
      lfanew + sizeof(ImageNtHeaders32) + sections * sizeof(ImageSectionHeader) > kHeaderWindow) {
    return {};
  }
  const ImageOptionalHeader32& o = nt.OptionalHeader;
  return {o.ImageBase, o.SizeOfImage, o.BaseOfCode, o.SizeOfCode};
}

FileHeaderInfo ReadFileHeaders(std::string_view path, const FileSource& files,
                               base::MessagePort& messages) {
  std::array<uint8_t, kHeaderWindow> window{};
  std::optional<size_t> n = files.ReadFileStart(path, window);
  if (!n) return {};
  return ParseFileHeaders(std::span<const uint8_t>(window.data(), std::min(*n, window.size())),
                          messages);
}

}  // namespace tarnwick::pe
