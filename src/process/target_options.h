// The target options of the command line, shared by its commands:
//   --pid N                          a live process (Windows builds)
//   --image PATH [--search DIR]...   a program loaded with its DLLs, without running it
//   --dump FILE [--search DIR]...    a process read from its minidump, with its modules' files
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process/platform.h"

namespace tarnwick::process {

struct TargetOptions {
  std::optional<uint32_t> process_id;    // --pid
  std::string image_path;                // --image
  std::string dump_path;                 // --dump
  std::vector<std::string> search_dirs;  // --search, in order
  bool given() const { return process_id.has_value() || !image_path.empty() || !dump_path.empty(); }
};

// Takes the target options out of `args` and leaves every other argument in `rest`, in
// order. False with a sentence in `error` for a bad value, a missing value, more than one of
// --pid, --image and --dump, or --search without --image or --dump.
bool ParseTargetOptions(const std::vector<std::string>& args, TargetOptions& options,
                        std::vector<std::string>& rest, std::string& error);

struct OpenedPlatform {
  std::unique_ptr<Platform> platform;
  uint32_t process_id = 0;  // the process the options name (the loaded image's process)
  // How messages name the target: the program's file name for --image (its process
  // identifier is the simulation's own), "process N" for --pid, the dump's file name for
  // --dump.
  std::string target_name;
  // What the load of an --image target has to tell the user (LoadedProcess::notes), or the
  // reading of a --dump target (DumpPlatform::notes).
  std::vector<std::string> notes;
};

// Creates the platform the options name: the loaded-image target with the image as its one
// process, the dump target, or the live system. nullopt and a sentence in `error` when that fails
// (the image cannot be loaded, or there are no live processes to read on this system).
std::optional<OpenedPlatform> OpenTargetPlatform(const TargetOptions& options, std::string& error);

// The live Win32 platform, or nullptr where the program is not built for Windows.
std::unique_ptr<Platform> CreateLivePlatform();

}  // namespace tarnwick::process
