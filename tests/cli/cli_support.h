// Running tarnwick-cli in a test: the command line through RunCli with string streams, and
// small PE files on disk made with the image builder.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "pe/image_builder.h"

namespace tarnwick::cli {

struct CliRun {
  int rc;
  std::string out, err;
};

inline CliRun Cli(std::vector<std::string> args) {
  args.insert(args.begin(), "tarnwick-cli");
  std::ostringstream out, err;
  int rc = RunCli(args, out, err);
  return {rc, out.str(), err.str()};
}

// A folder of its own for one test's files, removed with it.
class TempDir {
 public:
  // One folder per test process: CTest runs the tests of a suite side by side.
  explicit TempDir(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("tarnwick_cli_" + name + "_" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::filesystem::path p = path_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// A 32-bit program whose file lies as it would in memory (each section's raw data at its
// RVA): one code section at 0x1000 (256 NOPs, a RET, then zeros), ImageBase 0x400000, entry
// at the code, and the exports given (each at 0x1010 + 0x10 * its index, ordinals from 1)
// from a directory at 0x1800.
inline testing::ImageBuilder ProgramImage(const std::vector<std::string>& exports = {}) {
  testing::ImageBuilder b(0x2000, 1);
  b.nt.FileHeader.Characteristics = 0x0102;  // executable, 32-bit
  auto& o = b.nt.OptionalHeader;
  o.ImageBase = 0x400000;
  o.AddressOfEntryPoint = 0x1000;
  o.BaseOfCode = 0x1000;
  o.SizeOfCode = 0x1000;
  o.SizeOfHeaders = 0x400;
  o.Subsystem = 2;
  b.sectionTable[0].PointerToRawData = 0x1000;
  b.sectionTable[0].SizeOfRawData = 0x1000;
  b.sectionTable[0].Characteristics = 0x60000020;
  b.PutText(0x1000, std::string(0x100, '\x90') + "\xC3");
  if (!exports.empty()) {
    std::vector<uint32_t> functions;
    std::vector<std::pair<std::string, uint16_t>> names;
    for (size_t i = 0; i < exports.size(); ++i) {
      functions.push_back(0x1010 + 0x10 * static_cast<uint32_t>(i));
      names.emplace_back(exports[i], static_cast<uint16_t>(i));
    }
    b.AddExports(0x1800, "prog.exe", 1, functions, names);
  }
  return b;
}

}  // namespace tarnwick::cli
