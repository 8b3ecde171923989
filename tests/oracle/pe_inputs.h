// The oracle programs' inputs: PE32 files named directly or found in folders (sorted, not
// recursive), each with its code sections. Test-only.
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

// A PE32 (i386) image read from disk; nullopt for anything else.
struct PeInput {
  std::vector<uint8_t> file;
  pe::PeFileLayout layout;
};

inline std::optional<PeInput> ReadPe32(const std::filesystem::path& path) {
  auto file = pe::ReadWholeFile(path.string());
  if (!file) return std::nullopt;
  auto layout = pe::ParsePeFile(*file);
  if (!layout || layout->machine != 0x14C) return std::nullopt;
  return PeInput{std::move(*file), std::move(*layout)};
}

}  // namespace tarnwick::oracle
