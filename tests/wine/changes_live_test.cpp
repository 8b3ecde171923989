// `tarnwick-cli changes` against a live process under Wine: helper.exe (linked at 0x400000)
// writes a jump over the start of its exported hooked_function and points its import slot of
// GetTickCount at its exported replacement_import; tarnwick-cli.exe, run on it with
// --module helper.exe, reports exactly those two and exits 3. The command's output is
// printed. Plain checks, no framework: every failed check is printed and the exit code is 1.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/ascii_case.h"

namespace {

int failures = 0;

#define CHECK(cond)                                                 \
  do {                                                              \
    if (!(cond)) {                                                  \
      std::printf("FAILED %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                   \
    }                                                               \
  } while (0)

// The Windows path of a file of the build (a host path: Wine shows / as Z:).
std::string WinePath(std::string host) {
  for (char& c : host) {
    if (c == '/') c = '\\';
  }
  return "Z:" + host;
}

std::string Folder(const std::string& path) {
  return path.substr(0, path.find_last_of('\\') + 1);
}

// Runs `command`, its stdout into `out`; its exit code, or -1 when it did not run or end.
int Run(std::string command, std::string& out) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &sa, 0)) return -1;
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  const bool started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi) != FALSE;
  CloseHandle(write);
  if (!started) {
    CloseHandle(read);
    return -1;
  }
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got != 0) out.append(buffer, got);
  CloseHandle(read);
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(pi.hProcess, &code)) {
    TerminateProcess(pi.hProcess, 1);
    code = static_cast<DWORD>(-1);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t next; (next = s.find(sep, at)) != std::string::npos; at = next + 1) {
    parts.push_back(s.substr(at, next - at));
  }
  if (at < s.size()) parts.push_back(s.substr(at));
  return parts;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int main() {
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  const std::string event = "tarnwick-changes-" + std::to_string(GetCurrentProcessId());
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
  std::string command = "\"" + Folder(std::string(self, n)) + "helper.exe\" " + event;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION helper{};
  const bool started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &si, &helper) != FALSE &&
                       WaitForSingleObject(ready, 20000) == WAIT_OBJECT_0;
  CloseHandle(ready);
  CHECK(started);
  if (started) {
    std::string out;
    const int rc = Run("\"" + WinePath(TARNWICK_CLI_EXE) + "\" changes --pid " +
                           std::to_string(helper.dwProcessId) + " --module helper.exe",
                       out);
    std::printf("tarnwick-cli changes --pid %lu --module helper.exe (exit %d):\n%s",
                static_cast<unsigned long>(helper.dwProcessId), rc, out.c_str());
    CHECK(rc == 3);
    // Fields: address, module+offset, kind, name, old bytes, new bytes, old side, new side.
    std::vector<std::string> lines = Split(out, '\n');
    CHECK(lines.size() == 2);
    if (lines.size() == 2) {
      std::vector<std::string> hook = Split(lines[0], '\t');
      std::vector<std::string> slot = Split(lines[1], '\t');
      CHECK(hook.size() == 8 && slot.size() == 8);
      if (hook.size() == 8 && slot.size() == 8) {
        CHECK(hook[2] == "inline hook");
        CHECK(hook[3] == "hooked_function");
        CHECK(hook[5].substr(0, 2) == "E9");
        CHECK(tarnwick::base::SameNameNoCase(hook[1].substr(0, 11), "helper.exe+"));
        CHECK(EndsWith(tarnwick::base::FoldCase(hook[7]), " -> helper.exe!replacement"));
        CHECK(slot[2] == "import slot");
        CHECK(tarnwick::base::FoldCase(slot[3]) == "kernel32.dll!gettickcount");
        // A slot's bytes: 8 in a 64-bit process, 4 in a 32-bit one.
        const size_t slot_text = sizeof(void*) == 8 ? 23 : 11;
        CHECK(slot[4].size() == slot_text && slot[5].size() == slot_text);
        CHECK(tarnwick::base::FoldCase(slot[6]).substr(0, 6) == "kernel");
        // The i686 export keeps its stdcall decoration ("@0").
        const std::string now = tarnwick::base::FoldCase(slot[7]);
        CHECK(now == "helper.exe!replacement_import" || now == "helper.exe!replacement_import@0");
      }
    }
  }
  if (helper.hProcess != nullptr) {
    TerminateProcess(helper.hProcess, 0);
    WaitForSingleObject(helper.hProcess, 10000);
    CloseHandle(helper.hThread);
    CloseHandle(helper.hProcess);
  }
  std::printf("%s: %d failed checks\n", failures == 0 ? "PASSED" : "FAILED", failures);
  return failures == 0 ? 0 : 1;
}
