/*
 * Formats and writes the log's lines: both ErrorLog methods build one line with Line and hand it
 * to AppendLine, which the file log appends to PROGRAM.LOG.
 */
#include "process/error_log.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace tarnwick::process {
namespace {

// For example, code 5 from mdlProcess\Process32_Enum with "Process32First failed" gives "ERROR: 5
// at mdlProcess\Process32_Enum >>> Process32First failed".
std::string Line(std::string_view head, int32_t code, std::string_view text,
                 std::string_view moduleText, std::string_view procedureText) {
  std::string line(head);
  line += std::to_string(code);
  line += " at ";
  line += moduleText;
  line += '\\';
  line += procedureText;
  line += " >>> ";
  line += text;
  return line;
}

std::filesystem::path FromUtf8(const std::string& s) {
  // Going through u8string makes the path take the bytes as UTF-8 rather than in the narrow native
  // encoding.
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

}  // namespace

void ErrorLog::LogApiError(int32_t code, std::string_view message, std::string_view moduleText,
                           std::string_view procedureText) {
  AppendLine(Line("ERROR: ", code, message, moduleText, procedureText));
}

void ErrorLog::LogRuntimeError(RuntimeError error, std::string_view description,
                               std::string_view moduleText, std::string_view procedureText) {
  AppendLine(
      Line("VB ERROR: ", static_cast<int32_t>(error), description, moduleText, procedureText));
}

void FileErrorLog::AppendLine(std::string_view line) {
  // One open-append-close per line; a line that cannot be written is dropped.
  std::ofstream out(FromUtf8(path_), std::ios::binary | std::ios::app);
  if (!out) return;
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.write("\r\n", 2);
}

std::string ProgramLogPath(std::string_view exePath) {
  size_t sep = exePath.find_last_of("\\/");
  // With no separator the log is a bare file name, relative to the current directory.
  if (sep == std::string_view::npos) return "PROGRAM.LOG";
  return std::string(exePath.substr(0, sep + 1)) + "PROGRAM.LOG";
}

#ifndef _WIN32
// (The Windows build takes it from the Win32 layer.)
std::string RunningExecutablePath() {
  std::error_code ec;
  // /proc/self/exe is the procfs link to the running executable; a failed read gives the empty
  // path.
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return p.string();
}
#endif

}  // namespace tarnwick::process
