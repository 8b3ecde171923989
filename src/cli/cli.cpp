#include "cli/cli.h"

#include <string_view>

namespace tarnwick::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: tarnwick-cli COMMAND ...\n"
    "  decode [--base HEX] [--fields] HEX...\n"
    "  sweep [--quiet] PEFILE...\n"
    "  processes [TARGET]\n"
    "  modules TARGET\n"
    "  list TARGET (--module NAME | --from HEX --to HEX) [--no-xrefs]\n"
    "  peinfo TARGET --module NAME\n"
    "TARGET: --pid N | --image PATH [--search DIR]...\n";

struct Command {
  std::string_view name;
  int (*run)(const Args&, std::ostream&, std::ostream&);
};

constexpr Command kCommands[] = {
    {"decode", RunDecode},
    {"sweep", RunSweep},
    {"processes", RunProcesses},
    {"modules", RunModules},
    {"peinfo", RunPeinfo},
    {"list", RunList},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<uint32_t> ParseHex32(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return v;
}

std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text) {
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return out;
}

int RunCli(const Args& argv, std::ostream& out, std::ostream& err) {
  if (argv.size() < 2) {
    err << kUsage;
    return kExitUsage;
  }
  for (const Command& c : kCommands) {
    if (argv[1] == c.name) return c.run(Args(argv.begin() + 2, argv.end()), out, err);
  }
  if (argv[1] == "--help" || argv[1] == "-h" || argv[1] == "help") {
    out << kUsage;
    return kExitOk;
  }
  err << "tarnwick-cli: unknown command '" << argv[1] << "'\n" << kUsage;
  return kExitUsage;
}

}  // namespace tarnwick::cli
