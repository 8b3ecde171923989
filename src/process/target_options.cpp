/*
 * Turns the command line's target options into a TargetOptions, then into the platform to read.
 * ParseTargetOptions makes one pass, taking each option's next argument as its value, and checks
 * the combinations only after that pass. OpenTargetPlatform then picks the image, the dump or the
 * live platform, in that order, and fills OpenedPlatform with the process identifier, the name
 * messages use and any notes.
 */
#include "process/target_options.h"

#include <filesystem>

#include "base/hex_text.h"
#include "process/dump/dump_platform.h"
#include "process/image/image_platform.h"

namespace tarnwick::process {

bool ParseTargetOptions(const std::vector<std::string>& args, TargetOptions& options,
                        std::vector<std::string>& rest, std::string& error) {
  // Both outputs are reset first, so after a failed parse they hold only what this call put there.
  options = {};
  rest.clear();
  bool search = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Anything other than the four options passes through in order: {"list", "--pid", "42", "-v"}
    // leaves rest {"list", "-v"} and process_id 42.
    if (a != "--pid" && a != "--image" && a != "--dump" && a != "--search") {
      rest.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) {
      error = a + " needs a value";
      return false;
    }
    // The next argument is always the value, even when it looks like an option, so "--pid --image"
    // fails as a bad decimal.
    const std::string& value = args[++i];
    if (a == "--pid") {
      std::optional<uint32_t> pid = base::ParseDecimal32(value);
      if (!pid) {
        error = "--pid takes a decimal process identifier, not '" + value + "'";
        return false;
      }
      if (options.process_id) {
        error = "--pid is given twice";
        return false;
      }
      options.process_id = pid;
    } else if (a == "--image") {
      if (!options.image_path.empty()) {
        error = "--image is given twice";
        return false;
      }
      if (value.empty()) {
        error = "--image needs a path";
        return false;
      }
      options.image_path = value;
    } else if (a == "--dump") {
      if (!options.dump_path.empty()) {
        error = "--dump is given twice";
        return false;
      }
      if (value.empty()) {
        error = "--dump needs a path";
        return false;
      }
      options.dump_path = value;
    } else {
      // --search may repeat, each value kept in order with no check on it; `search` records only
      // that it appeared.
      options.search_dirs.push_back(value);
      search = true;
    }
  }
  // Combinations are judged after the loop, so a repeated option is reported before any conflict
  // between options.
  if (options.process_id && !options.image_path.empty()) {
    error = "--pid and --image cannot be used together";
    return false;
  }
  if (!options.dump_path.empty() && (options.process_id || !options.image_path.empty())) {
    error = "--dump cannot be used with --pid or --image";
    return false;
  }
  if (search && options.image_path.empty() && options.dump_path.empty()) {
    error = "--search goes with --image or --dump";
    return false;
  }
  return true;
}

std::optional<OpenedPlatform> OpenTargetPlatform(const TargetOptions& options, std::string& error) {
  OpenedPlatform opened;
  // --image is tried first; the parse has already refused it alongside --pid or --dump.
  if (!options.image_path.empty()) {
    auto platform = std::make_unique<image::ImagePlatform>();
    std::optional<uint32_t> pid =
        platform->LoadProgram(options.image_path, options.search_dirs, error);
    if (!pid) return std::nullopt;
    const image::LoadedProcess* process = platform->FindProcess(*pid);
    opened.process_id = *pid;
    opened.target_name = process->exe_file;
    opened.notes = process->notes;
    opened.platform = std::move(platform);
    return opened;
  }
  if (!options.dump_path.empty()) {
    std::unique_ptr<dump::DumpPlatform> platform =
        dump::DumpPlatform::Open(options.dump_path, options.search_dirs, error);
    if (!platform) return std::nullopt;
    opened.process_id = platform->process_id();
    // The dump's path is taken as UTF-8 bytes to pick out its file name, so "/tmp/app.dmp" gives
    // "the dump app.dmp".
    const std::u8string file =
        std::filesystem::path(std::u8string(options.dump_path.begin(), options.dump_path.end()))
            .filename()
            .u8string();
    opened.target_name = "the dump " + std::string(file.begin(), file.end());
    opened.notes = platform->notes();
    opened.platform = std::move(platform);
    return opened;
  }
  opened.platform = CreateLivePlatform();
  if (!opened.platform) {
    error = "live processes can only be read by the Windows build; use --image PATH";
    return std::nullopt;
  }
  // With no --pid the live target is process 0.
  opened.process_id = options.process_id.value_or(0);
  opened.target_name = "process " + std::to_string(opened.process_id);
  return opened;
}

#ifndef _WIN32
// (The Windows build takes it from the Win32 layer.)
std::unique_ptr<Platform> CreateLivePlatform() {
  return nullptr;
}
#endif

}  // namespace tarnwick::process
