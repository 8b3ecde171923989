// tarnwick-cli: the command-line front end. Each command takes its arguments (without
// the command word) and the output streams, and returns the process exit code:
// 0 success, 1 the work itself failed, 2 bad arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/hex_text.h"

namespace tarnwick::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

using Args = std::vector<std::string>;

int RunDecode(const Args& args, std::ostream& out, std::ostream& err);
int RunSweep(const Args& args, std::ostream& out, std::ostream& err);
int RunCensus(const Args& args, std::ostream& out, std::ostream& err);
int RunProcesses(const Args& args, std::ostream& out, std::ostream& err);
int RunModules(const Args& args, std::ostream& out, std::ostream& err);
int RunPeinfo(const Args& args, std::ostream& out, std::ostream& err);
int RunList(const Args& args, std::ostream& out, std::ostream& err);

// Dispatches argv[1] to its command.
int RunCli(const Args& argv, std::ostream& out, std::ostream& err);

using base::ParseHex32;
// Hex digit pairs, spaces ignored; nullopt for an odd count or a non-hex character.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text);

}  // namespace tarnwick::cli
