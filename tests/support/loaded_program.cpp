/*
 * Finds the Wine program set under the test data folder and loads one of its programs with its
 * DLLs. When the load works it selects that process in the session and keeps the module rows; when
 * it fails it leaves the rows empty and the error names the fetch script.
 */
#include "support/loaded_program.h"

namespace tarnwick::testing {

std::string WineDir() {
  return std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386";
}

LoadedProgram::LoadedProgram(const std::string& program) {
  const std::string dir = WineDir();
  pid = platform.LoadProgram(dir + "/" + program, {dir}, error);
  if (!pid) {
    error = program + " not loaded (tools/fetch-testdata.sh): " + error;
    return;
  }
  rows = process::SelectProcess(session, *pid);
}

}  // namespace tarnwick::testing
