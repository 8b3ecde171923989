// `tarnwick-cli changes` against a live process under Wine: helper.exe (linked at 0x400000)
// writes a jump over the start of its exported hooked_function and points its import slot of
// GetTickCount at its exported replacement_import; tarnwick-cli.exe, run on it with
// --module helper.exe, reports exactly those two and exits 3. Then space_helper.exe, with code
// that no module accounts for (tests/wine/space_helper.c): changes over the whole process
// reports exactly its four findings at the addresses it prints; memory shows its regions,
// threads its thread outside modules, hex its code across an inaccessible page, and list
// lists that code. The commands' output is printed. Plain checks, no framework: every failed
// check is printed and the exit code is 1.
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

// Starts `command` with its stdout into a pipe and waits for the event named after it on its
// command line; the first line it printed goes into `line`.
bool StartAndRead(const std::string& exe, PROCESS_INFORMATION& pi, std::string& line) {
  const std::string event = "tarnwick-space-" + std::to_string(GetCurrentProcessId());
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (ready == nullptr || !CreatePipe(&read, &write, &sa, 0)) return false;
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::string command = "\"" + exe + "\" " + event;
  bool ok = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                           nullptr, nullptr, &si, &pi) != FALSE;
  CloseHandle(write);
  if (ok) {
    HANDLE both[2] = {ready, pi.hProcess};
    ok = WaitForMultipleObjects(2, both, FALSE, 20000) == WAIT_OBJECT_0;
  }
  char buffer[512];
  DWORD got = 0;
  while (ok && line.find('\n') == std::string::npos &&
         ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got != 0) {
    line.append(buffer, got);
  }
  CloseHandle(read);
  CloseHandle(ready);
  return ok && line.find('\n') != std::string::npos;
}

std::string Hex8(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(v));
  return text;
}

// The lines of `out` that start with `prefix`.
std::vector<std::string> LinesStartingWith(const std::string& out, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : Split(out, '\n')) {
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
  }
  return found;
}

// space_helper.exe: the four findings, and the other commands on the same process.
void WholeProcess(const std::string& folder) {
  PROCESS_INFORMATION helper{};
  std::string line;
  const bool started = StartAndRead(folder + "space_helper.exe", helper, line);
  CHECK(started);
  unsigned long code = 0, thread = 0, image = 0, header = 0;
  CHECK(!started || std::sscanf(line.c_str(), "code %lx thread %lu image %lx header %lx", &code,
                                &thread, &image, &header) == 4);
  std::printf("space_helper.exe: %s", line.c_str());
  if (started && code != 0) {
    const std::string cli = "\"" + WinePath(TARNWICK_CLI_EXE) + "\" ";
    const std::string pid = " --pid " + std::to_string(helper.dwProcessId);
    std::string out;
    int rc = Run(cli + "changes" + pid, out);
    std::printf("tarnwick-cli changes%s (exit %d):\n%s", pid.c_str(), rc, out.c_str());
    CHECK(rc == 3);
    // Fields: address, module+offset, kind, name, old bytes, new bytes, old side, new side.
    // The helper's own findings and those outside modules: exactly the four. (32-bit Wine
    // clears an entry of its kernel32's export table as it loads it, which the comparison of
    // that module reports in every process there.)
    std::vector<std::string> lines;
    for (const std::string& l : Split(out, '\n')) {
      const std::vector<std::string> f = Split(l, '\t');
      if (f.size() >= 2 && (f[1].empty() || f[1].compare(0, 17, "space_helper.exe+") == 0)) {
        lines.push_back(l);
      }
    }
    CHECK(lines.size() == 4);
    struct Expected {
      std::string address, kind, name;
    };
    const Expected expected[] = {
        {Hex8(header), "header", "OptionalHeader.MajorLinkerVersion"},
        {Hex8(code), "executable memory", "private RWX 1000 bytes"},
        {Hex8(code), "thread start", "thread " + std::to_string(thread)},
        {Hex8(image), "PE image", ""},
    };
    for (const Expected& e : expected) {
      bool found = false;
      for (const std::string& l : lines) {
        const std::vector<std::string> f = Split(l, '\t');
        found = found || (f.size() >= 4 && f[0] == e.address && f[2] == e.kind &&
                          (e.name.empty() || f[3] == e.name));
      }
      if (!found)
        std::printf("not found: %s %s %s\n", e.address.c_str(), e.kind.c_str(), e.name.c_str());
      CHECK(found);
    }

    out.clear();
    rc = Run(cli + "memory" + pid, out);
    CHECK(rc == 0);
    const std::vector<std::string> code_region = LinesStartingWith(out, Hex8(code) + "\t");
    const std::vector<std::string> closed = LinesStartingWith(out, Hex8(code + 0x1000) + "\t");
    const std::vector<std::string> copy = LinesStartingWith(out, Hex8(image) + "\t");
    const std::vector<std::string> head = LinesStartingWith(out, "00400000\t");
    for (const std::vector<std::string>* v : {&code_region, &closed, &copy, &head}) {
      CHECK(v->size() == 1);
      if (v->size() == 1) std::printf("memory: %s\n", v->front().c_str());
    }
    if (code_region.size() == 1) {
      CHECK(code_region[0].find("\t00001000\tcommit\tprivate\tRWX\tRWX\t") != std::string::npos);
    }
    if (closed.size() == 1)
      CHECK(closed[0].find("\tcommit\tprivate\tNA\tRWX\t") != std::string::npos);
    if (copy.size() == 1) CHECK(copy[0].find("\tcommit\tprivate\tRWX\t") != std::string::npos);
    if (head.size() == 1) {
      CHECK(head[0].find("\tcommit\timage\tR\t") != std::string::npos);
      CHECK(EndsWith(head[0], "\theaders"));
    }

    out.clear();
    rc = Run(cli + "threads" + pid, out);
    std::printf("tarnwick-cli threads%s (exit %d):\n%s", pid.c_str(), rc, out.c_str());
    CHECK(rc == 0);
    CHECK(out.find(std::to_string(thread) + "\t" + Hex8(code) + "\toutside any module\n") !=
          std::string::npos);

    out.clear();
    rc = Run(cli + "hex" + pid + " --from " + Hex8(code + 0xFF0) + " --to " + Hex8(code + 0x1010),
             out);
    std::printf("tarnwick-cli hex (exit %d):\n%s", rc, out.c_str());
    CHECK(rc == 0);
    const std::vector<std::string> rows = Split(out, '\n');
    CHECK(rows.size() == 2);
    if (rows.size() == 2) {
      CHECK(rows[0].find("00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00") != std::string::npos);
      CHECK(rows[1].find("?? ?? ?? ?? ?? ?? ?? ??  ?? ?? ?? ?? ?? ?? ?? ??") != std::string::npos);
    }

    out.clear();
    rc = Run(cli + "list" + pid + " --from " + Hex8(code) + " --to " + Hex8(code + 0x10), out);
    std::printf("tarnwick-cli list (exit %d):\n%s", rc, out.c_str());
    CHECK(rc == 0 && ("\n" + out).find("\n" + Hex8(code) + ":    ") != std::string::npos);
  }
  if (helper.hProcess != nullptr) {
    TerminateProcess(helper.hProcess, 0);
    WaitForSingleObject(helper.hProcess, 10000);
    CloseHandle(helper.hThread);
    CloseHandle(helper.hProcess);
  }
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
  WholeProcess(Folder(std::string(self, n)));
  std::printf("%s: %d failed checks\n", failures == 0 ? "PASSED" : "FAILED", failures);
  return failures == 0 ? 0 : 1;
}
