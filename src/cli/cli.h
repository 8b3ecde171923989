// tarnwick-cli: the command-line front end. RunCli reads the command line (argv[0] first) and
// runs the command it names, writing its output and messages to the given streams, and returns
// the process exit code: 0 success, 1 the work itself failed, 2 bad arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

using Args = std::vector<std::string>;

// Runs the command line `argv`. A failed write to `out` is a failure of the work: the command
// stops, says so on `err` and exits 1.
int RunCli(const Args& argv, std::ostream& out, std::ostream& err);

// Hex digit pairs; spaces ignored, and a "0x" before a group of digits; nullopt for an odd
// count or a non-hex character.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text);

}  // namespace tarnwick::cli
