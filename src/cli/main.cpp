/*
 * Runs the command line on the standard streams; on Windows stdout is switched to binary so each
 * LF written stays an LF instead of becoming CRLF.
 */
#include <iostream>

#include "cli/cli.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::ios::sync_with_stdio(false);
  tarnwick::cli::Args args(argv, argv + argc);
  int rc = tarnwick::cli::RunCli(args, std::cout, std::cerr);
  std::cout.flush();
  return rc;
}
