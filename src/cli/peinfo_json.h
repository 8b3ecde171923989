// peinfo --json: the PE report of one module as one JSON document (docs/cli-json.md).
#pragma once

#include <string>

#include "pe/pe_report.h"
#include "process/target_session.h"

namespace tarnwick::cli {

// The report as a JSON object and a line feed.
std::string PeReportJson(const pe::PeReport& report, const process::ModuleRow& row);

}  // namespace tarnwick::cli
