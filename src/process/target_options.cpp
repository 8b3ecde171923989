#include "process/target_options.h"

#include "process/image/image_platform.h"

namespace tarnwick::process {
namespace {

std::optional<uint32_t> ParseDecimal(const std::string& s) {
  if (s.empty() || s.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(v);
}

}  // namespace

bool ParseTargetOptions(const std::vector<std::string>& args, TargetOptions& options,
                        std::vector<std::string>& rest, std::string& error) {
  options = {};
  rest.clear();
  bool search = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a != "--pid" && a != "--image" && a != "--search") {
      rest.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) {
      error = a + " needs a value";
      return false;
    }
    const std::string& value = args[++i];
    if (a == "--pid") {
      std::optional<uint32_t> pid = ParseDecimal(value);
      if (!pid) {
        error = "--pid takes a decimal process identifier, not '" + value + "'";
        return false;
      }
      if (options.processId) {
        error = "--pid is given twice";
        return false;
      }
      options.processId = pid;
    } else if (a == "--image") {
      if (!options.imagePath.empty()) {
        error = "--image is given twice";
        return false;
      }
      if (value.empty()) {
        error = "--image needs a path";
        return false;
      }
      options.imagePath = value;
    } else {
      options.searchDirs.push_back(value);
      search = true;
    }
  }
  if (options.processId && !options.imagePath.empty()) {
    error = "--pid and --image cannot be used together";
    return false;
  }
  if (search && options.imagePath.empty()) {
    error = "--search goes with --image";
    return false;
  }
  return true;
}

std::optional<OpenedPlatform> OpenTargetPlatform(const TargetOptions& options, std::string& error) {
  OpenedPlatform opened;
  if (!options.imagePath.empty()) {
    auto platform = std::make_unique<image::ImagePlatform>();
    std::optional<uint32_t> pid =
        platform->LoadProgram(options.imagePath, options.searchDirs, error);
    if (!pid) return std::nullopt;
    const image::LoadedProcess* process = platform->FindProcess(*pid);
    opened.processId = *pid;
    opened.target_name = process->exe_file;
    opened.notes = process->notes;
    opened.platform = std::move(platform);
    return opened;
  }
  opened.platform = CreateLivePlatform();
  if (!opened.platform) {
    error = "live processes can only be read by the Windows build; use --image PATH";
    return std::nullopt;
  }
  opened.processId = options.processId.value_or(0);
  opened.target_name = "process " + std::to_string(opened.processId);
  return opened;
}

#ifndef _WIN32
// (The Windows build takes it from the Win32 layer.)
std::unique_ptr<Platform> CreateLivePlatform() {
  return nullptr;
}
#endif

}  // namespace tarnwick::process
