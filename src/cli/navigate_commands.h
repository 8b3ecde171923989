// The commands that find their way around a module: goto (an address expression resolved),
// find (text in the listing, or a byte pattern in the module's memory), refs (the
// instructions that refer to an address) and strings (a module's ASCII and UTF-16 strings).
// Each writes one line per result, address first and tab-separated, or JSON Lines with
// --json.
#pragma once

#include "cli/command.h"
#include "cli/opened_target.h"

namespace tarnwick::cli {

Action DefineGoto(CLI::App& app);
Action DefineFind(CLI::App& app);
Action DefineRefs(CLI::App& app);
Action DefineStrings(CLI::App& app);

}  // namespace tarnwick::cli
