/*
 * ParseTargetOptions hands every argument back in `rest` unchanged and succeeds.
 * OpenTargetPlatform always fails with an error text, and off Windows there is no live platform.
 */
#include "target/target_options.h"

#include "target/image/image_platform.h"

namespace tarnwick::target {

bool ParseTargetOptions(const std::vector<std::string>& args, TargetOptions& options,
                        std::vector<std::string>& rest, std::string& error) {
  // `rest` is a copy of `args` in the same order; `options` and `error` are left as the caller
  // passed them.
  rest = args;
  (void)options;
  (void)error;
  return true;
}

std::optional<OpenedPlatform> OpenTargetPlatform(const TargetOptions&, std::string& error) {
  error = "not yet";
  return std::nullopt;
}

#ifndef _WIN32
std::unique_ptr<Platform> CreateLivePlatform() { return nullptr; }
#endif

}  // namespace tarnwick::target
