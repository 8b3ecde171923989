// The oracle programs' inputs: PE32 (i386) and PE32+ (x86-64) files named directly or
// found in folders (sorted, not recursive), each with its code sections. Test-only.
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pe/pe_file.h"

namespace tarnwick::oracle {

// Files given directly and the regular files of the folders given, in order.
inline std::vector<std::filesystem::path> ExpandInputs(const std::vector<std::string>& args) {
  std::vector<std::filesystem::path> out;
  for (const std::string& a : args) {
    std::filesystem::path p(a);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      std::vector<std::filesystem::path> files;
      for (auto& e : std::filesystem::directory_iterator(p, ec)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
      std::sort(files.begin(), files.end());
      out.insert(out.end(), files.begin(), files.end());
    } else if (std::filesystem::is_regular_file(p, ec)) {
      out.push_back(p);
    }
  }
  return out;
}

// A PE32 (i386) or PE32+ (x86-64) image read from disk; nullopt for anything else.
struct PeInput {
  std::vector<uint8_t> file;
  pe::PeFileLayout layout;
  bool x64 = false;  // x86-64 code, decoded in 64-bit mode

  uint64_t ImageBase() const { return x64 ? layout.wide_image_base : layout.image_base; }
};

inline std::optional<PeInput> ReadPe(const std::filesystem::path& path) {
  auto file = pe::ReadWholeFile(path.string());
  if (!file) return std::nullopt;
  auto layout = pe::ParsePeFile(*file, /*allow_pe32_plus=*/true);
  if (!layout) return std::nullopt;
  const bool x64 = layout->machine == 0x8664 && layout->pe32_plus;
  if (!x64 && (layout->machine != 0x14C || layout->pe32_plus)) return std::nullopt;
  return PeInput{std::move(*file), std::move(*layout), x64};
}

}  // namespace tarnwick::oracle
