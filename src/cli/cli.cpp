#include "cli/cli.h"

#include <string_view>

#include "base/hex_text.h"
#include "listing/line_text.h"

namespace tarnwick::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: tarnwick-cli COMMAND ...\n"
    "  decode [--base HEX] [--fields] HEX...\n"
    "  sweep [--quiet] PEFILE...\n"
    "  census [--json] PEFILE...\n"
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
    {"decode", RunDecode},       {"sweep", RunSweep},     {"census", RunCensus},
    {"processes", RunProcesses}, {"modules", RunModules}, {"peinfo", RunPeinfo},
    {"list", RunList},
};

}  // namespace

std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text) {
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    int d = base::HexDigitValue(c);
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
