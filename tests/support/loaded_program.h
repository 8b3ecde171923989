// A program of the Wine set (testdata/wine-i386, fetched by tools/fetch-testdata.sh) loaded with
// its DLLs as a process of the loaded-image platform, and a session on it with the process's
// modules selected: the real target of the tests and benchmarks above the process layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/message_port.h"
#include "process/error_log.h"
#include "process/image/image_platform.h"
#include "process/target_session.h"

namespace tarnwick::testing {

// The folder of the Wine set.
std::string WineDir();

struct LoadedProgram {
  // Loads `program` (a file name in WineDir()) and selects its process; on failure `pid` is
  // empty and `error` says why.
  explicit LoadedProgram(const std::string& program = "notepad.exe");
  LoadedProgram(const LoadedProgram&) = delete;
  LoadedProgram& operator=(const LoadedProgram&) = delete;

  process::image::ImagePlatform platform;
  base::RecordingMessagePort messages;
  process::NullErrorLog log;
  process::TargetSession session{platform, messages, log};
  std::optional<uint32_t> pid;
  std::vector<process::ModuleRow> rows;  // the selected process's module rows
  std::string error;
};

}  // namespace tarnwick::testing
