// peinfo --json: the PE report of one module as one JSON document (docs/cli-json.md).
#pragma once

#include <string>

#include "pe/pe_report.h"
#include "process/target_session.h"
#include "symbols/module_file_report.h"

namespace tarnwick::cli {

// The report as a JSON object and a line feed; with `file`, its "debug" and "symbols" too.
std::string PeReportJson(const pe::PeReport& report, const process::ModuleRow& row,
                         const symbols::ModuleFileReport* file = nullptr);

}  // namespace tarnwick::cli
