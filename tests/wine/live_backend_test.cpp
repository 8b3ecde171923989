// The live Win32 backend against a real process under Wine: a helper program linked at
// 0x400000 that this test starts (and ends), 64-bit in the x86_64 build (under wine64) and
// 32-bit in the i686 release build (under 32-bit Wine, tools/test32.sh). The process list shows it,
// the NT and Toolhelp module enumerations find it at its base, its header reads and parses, and a
// read of a range that is not mapped fails. Plain checks, no framework: every failed check is
// printed and the exit code is 1.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/ascii_case.h"
#include "base/message_port.h"
#include "pe/image_parser.h"
#include "process/enumeration.h"
#include "process/memory_map.h"
#include "process/target_options.h"
#include "process/target_session.h"

namespace {

int failures = 0;

#define CHECK(cond)                                                 \
  do {                                                              \
    if (!(cond)) {                                                  \
      std::printf("FAILED %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                   \
    }                                                               \
  } while (0)

class MemoryLog : public tarnwick::process::ErrorLog {
 public:
  std::vector<std::string> lines;

 protected:
  void AppendLine(std::string_view line) override { lines.emplace_back(line); }
};

// The helper, started beside this program, and ended when the test is done.
class Helper {
 public:
  Helper() {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string dir(self, n);
    dir.resize(dir.find_last_of('\\') + 1);
    const std::string event = "tarnwick-live-" + std::to_string(GetCurrentProcessId());
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
    std::string command = "\"" + dir + "tarnwick_wine_helper.exe\" " + event;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    started_ = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                              nullptr, nullptr, &si, &pi_) != FALSE;
    if (started_) started_ = WaitForSingleObject(ready, 20000) == WAIT_OBJECT_0;
    CloseHandle(ready);
  }
  ~Helper() {
    if (pi_.hProcess == nullptr) return;
    TerminateProcess(pi_.hProcess, 0);
    WaitForSingleObject(pi_.hProcess, 10000);
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  bool started() const { return started_; }
  DWORD id() const { return pi_.dwProcessId; }
  HANDLE process() const { return pi_.hProcess; }

 private:
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
};

// The machine of the helper's file: the helper is built with this test's compiler.
#ifdef _WIN64
constexpr uint16_t kHelperMachine = 0x8664;
#else
constexpr uint16_t kHelperMachine = 0x14C;
#endif

// A free range of the process that the system does not read either: the first free region
// of at least 64 KiB, from the upper half of the 32-bit address space and then from the
// lower, where a plain ReadProcessMemory fails. (Wine reserves some ranges that
// VirtualQueryEx shows as free but that read as zeros; in a 32-bit process under 32-bit Wine
// the upper half, beyond the process's address space, holds Wine's own Unix libraries.)
uint32_t FreeAddress(HANDLE process) {
  MEMORY_BASIC_INFORMATION mbi{};
  for (uint64_t start : {uint64_t{0x80000000}, uint64_t{0x10000}}) {
    for (uint64_t at = start; at < 0xFFFF0000; at += mbi.RegionSize) {
      if (VirtualQueryEx(process, reinterpret_cast<LPCVOID>(at), &mbi, sizeof mbi) == 0) break;
      uint8_t byte = 0;
      SIZE_T got = 0;
      if (mbi.State == MEM_FREE && mbi.RegionSize >= 0x10000 &&
          !ReadProcessMemory(process, reinterpret_cast<LPCVOID>(at), &byte, 1, &got))
        return static_cast<uint32_t>(at);
      if (mbi.RegionSize == 0) break;
    }
  }
  return 0;
}

}  // namespace

int main() {
  using namespace tarnwick;
  std::unique_ptr<process::Platform> platform = process::CreateLivePlatform();
  CHECK(platform != nullptr);
  if (!platform) return 1;
  Helper helper;
  CHECK(helper.started());
  if (!helper.started()) return 1;

  MemoryLog log;
  base::RecordingMessagePort messages;

  // The process list.
  std::vector<process::ProcessEntry> list;
  CHECK(process::ListProcesses(*platform, log, list) >= 0);
  bool listed = false;
  for (const process::ProcessEntry& p : list) {
    if (p.process_id == helper.id()) {
      listed = true;
      CHECK(process::ProcessNameText(p.exe_file) == "TARNWICK_WINE_HELPER.EXE");
    }
  }
  CHECK(listed);
  CHECK(log.lines.empty());
  CHECK(process::IsNtPlatform(*platform));

  // Selecting it: the NT path.
  process::TargetSession session(*platform, messages, log);
  std::vector<process::ModuleRow> rows = process::SelectProcess(session, helper.id());
  CHECK(session.target.is_open());
  CHECK(!rows.empty());
  const process::ModuleRecord* exe = session.modules.Find("X4194304");
  CHECK(exe != nullptr);
  if (exe != nullptr) CHECK(base::SameNameNoCase(exe->name, "tarnwick_wine_helper.exe"));
  if (!rows.empty()) {
    CHECK(rows[0].text.size() > 24 &&
          rows[0].text.substr(rows[0].text.size() - 24) == "TARNWICK_WINE_HELPER.EXE");
    // In the x86_64 build the helper is a PE32+ file read with the 32-bit layout: SizeOfImage
    // and BaseOfCode lie where they lie in a PE32 header, ImageBase does not.
    CHECK(exe != nullptr && rows[0].size_of_image == exe->size);
    CHECK(rows[0].code_start > 0x400000);
    if (kHelperMachine == 0x14C) CHECK(rows[0].image_base == 0x400000);
  }
  for (const process::ModuleRecord& r : session.modules.records()) {
    CHECK(uint64_t{r.base} + r.size <= 0x100000000ull);
  }

  // Its header, read and parsed in the target's memory.
  process::BlockRead head = process::ReadTargetBlock(session.target, 0x400000, 2);
  CHECK(head.ok && head.bytes[0] == 'M' && head.bytes[1] == 'Z');
  pe::ImageInfo info = pe::ParseImage(session.target, 0x400000);
  CHECK(info.nt_headers.Signature == pe::kNtSignature);
  CHECK(info.nt_headers.FileHeader.Machine == kHelperMachine);
  CHECK(!info.sections.empty());
  CHECK(info.sections.size() == info.nt_headers.FileHeader.NumberOfSections);
  const uint32_t entry = info.nt_headers.OptionalHeader.AddressOfEntryPoint;
  CHECK(session.labels.LabelAt("TARNWICK_WINE_HELPER.EXE", 0x400000 + entry) == "Entry Point");

  // A range that is not mapped does not read. Under the 32-bit runner there is none: qemu
  // reserves the whole 32-bit guest address space, so every free page reads as zeros.
  const uint32_t free = FreeAddress(helper.process());
  CHECK(free != 0 || kHelperMachine == 0x14C);
  if (free == 0) {
    std::printf("every free region of the helper reads: the unmapped-read check is skipped\n");
  } else {
    uint8_t b = 0x5A;
    CHECK(!process::ReadTargetByte(session.target, free, b) && b == 0x5A);
    process::BlockRead none = process::ReadTargetBlock(session.target, free, 64);
    CHECK(!none.ok && none.bytes == std::vector<uint8_t>(64, 0));
  }

  // The whole address space: the map covers the 32-bit space without a gap, the helper's
  // image is there with its headers and code, and its threads are described.
  const process::MemoryMap map = process::ReadMemoryMap(
      *platform, session.target.handle(), helper.id(), session.modules, session.target);
  CHECK(map.available && !map.cut_short);
  uint64_t covered = 0;
  for (const process::MapRegion& r : map.regions) {
    CHECK(r.base == covered);
    covered = r.end();
  }
  // It runs to the end of the 32-bit space, or, under a 32-bit system, to the end of the
  // user space, where the system's query stops (2 or 3 GiB).
  CHECK(covered == process::kMapEnd ||
        (kHelperMachine == 0x14C && covered >= 0x7FFE0000u && covered < process::kMapEnd));
  const process::MapRegion* head_region = process::RegionAt(map, 0x400000);
  CHECK(head_region != nullptr && head_region->type == process::kMemImage &&
        head_region->committed() && head_region->what == "headers");
  if (head_region != nullptr) {
    CHECK(base::SameNameNoCase(head_region->module, "tarnwick_wine_helper.exe"));
    CHECK(head_region->mapped.find("tarnwick_wine_helper.exe") != std::string::npos);
  }
  const process::MapRegion* code = process::RegionAt(map, 0x400000 + entry);
  CHECK(code != nullptr && process::IsExecutable(code->protect) &&
        code->what.find(".text") != std::string::npos);
  CHECK(!map.threads.empty());
  for (const process::ThreadRecord& t : map.threads) {
    CHECK(t.queried && t.query.start_address != 0 && t.query.teb != 0);
    CHECK(t.query.stack_limit < t.query.stack_base);
  }
  CHECK(map.process.peb != 0);

  // The Toolhelp path: the record's base comes from the snapshot.
  process::ResetSharedState(session);
  int seen = 0;
  process::EnumerateModulesToolhelp(
      session, helper.id(),
      [&](const std::string&, const pe::FileHeaderInfo&, uint32_t) { ++seen; });
  CHECK(seen > 0);
  CHECK(session.modules.Find("X4194304") != nullptr);
  CHECK(messages.messages.empty());

  std::printf("%s: %d failed checks\n", failures == 0 ? "PASSED" : "FAILED", failures);
  return failures == 0 ? 0 : 1;
}
