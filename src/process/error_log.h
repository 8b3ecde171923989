// PROGRAM.LOG: the program's one file output, beside its executable. One line per recorded
// failure of the process enumeration, appended with its own open-append-close, ended by
// CR LF. A line that cannot be written is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::process {

// The run-time errors the log records, by the number its "VB ERROR" lines give them.
enum class RuntimeError : int32_t {
  kOutOfMemory = 7,
};

class ErrorLog {
 public:
  virtual ~ErrorLog() = default;
  // "ERROR: <code> at <moduleText>\<procedureText> >>> <message>"
  void LogApiError(int32_t code, std::string_view message, std::string_view moduleText,
                   std::string_view procedureText);
  // "VB ERROR: <number> at <moduleText>\<procedureText> >>> <description>"
  void LogRuntimeError(RuntimeError error, std::string_view description,
                       std::string_view moduleText, std::string_view procedureText);

 protected:
  // Appends one line (without its line end).
  virtual void AppendLine(std::string_view line) = 0;
};

// Records nothing: for the work that writes no PROGRAM.LOG (listing a range, comparing
// modules, the commands other than the process list) and for tests.
class NullErrorLog : public ErrorLog {
 protected:
  void AppendLine(std::string_view /*line*/) override {}
};

// Appends to a file: each line opens the file for appending (creating it), writes the line
// and CR LF, and closes it again.
class FileErrorLog : public ErrorLog {
 public:
  explicit FileErrorLog(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

 protected:
  void AppendLine(std::string_view line) override;

 private:
  std::string path_;  // UTF-8
};

// The path of PROGRAM.LOG for an executable at `exePath`: its folder and "PROGRAM.LOG",
// separated by the folder's own separator ("\" or "/"); C:\Tarnwick.exe gives C:\PROGRAM.LOG.
std::string ProgramLogPath(std::string_view exePath);

// The path of the running executable (UTF-8), or empty when it cannot be found.
std::string RunningExecutablePath();

}  // namespace tarnwick::process
