// tarnwick-cli over a small crash dump written by yaml2obj, its program's file beside it:
// threads (the exception's thread marked, EIP named by the export before it), exception
// (code, name, access, instruction, registers), changes (the dump's patched byte against
// the file), modules (the dump's notes), and the commands that need a dump refusing
// other targets.
#include <gtest/gtest.h>

#include <cstring>

#include "cli_support.h"
#include "pe/pe_file.h"
#include "support/minidump_yaml.h"

namespace tarnwick::cli {
namespace {

// prog.exe (exports Start at 401010 and Target at 401020) beside crash.dmp: thread 16
// stopped at Start+2 by an access violation writing to 10, the dump holding an INT3 at
// 401080 over the program's NOPs.
struct CrashDump {
  // One folder per dump, prefixed "dump_" and named by the test, so the tests' files stay apart.
  TempDir dir;
  std::string dump;
  // Stays false unless WriteMinidump succeeds; MAKE_DUMP asserts it before a test reads the dump.
  bool made = false;
  // With with_file false only crash.dmp is written, so the module has no file beside the dump.
  explicit CrashDump(const std::string& name, bool with_file = true) : dir("dump_" + name) {
    std::vector<uint8_t> file = ProgramImage({"Start", "Target"}).Build();
    // The layout supplies e_lfanew and the size of image for the dump's module record.
    std::optional<pe::PeFileLayout> l = pe::ParsePeFile(file);
    uint32_t stamp = 0;
    // The PE signature (4 bytes), Machine (2) and NumberOfSections (2) put the file header's
    // TimeDateStamp at e_lfanew + 8; the module record repeats it and the size of image, so the
    // file beside the dump matches its module.
    std::memcpy(&stamp, file.data() + l->e_lfanew + 8, 4);
    if (with_file) dir.Write("prog.exe", file);
    testing::Registers r;
    // 0x401012 is Start (0x401010) plus 2, shown by threads and exception as prog.exe!Start+2.
    r.eip = 0x401012;
    r.esp = 0x12FF00;
    r.ebp = 0x12FF40;
    // EAX holds 0x10, the same value as the address the exception writes to.
    r.eax = 0x10;
    const std::string context = testing::ContextHex(r);
    // Threads 16 and 17 share one context; thread 16 holds the exception, whose parameters 1 and
    // 0x10 are shown as a write to 00000010. The only memory range is one CC byte at 0x401080,
    // Target (0x401020) plus 0x60, and no MemoryInfoList stream is written.
    const std::string yaml =
        "--- !minidump\nStreams:\n"
        "  - Type: SystemInfo\n    Processor Arch: X86\n    Platform ID: Win32NT\n"
        "    CPU:\n      Vendor ID: GenuineIntel\n      Version Info: 0x1\n      Feature Info: "
        "0x2\n"
        "  - Type: ModuleList\n    Modules:\n"
        "      - Base of Image: 0x400000\n        Size of Image: " +
        std::to_string(l->size_of_image) + "\n        Time Date Stamp: " + std::to_string(stamp) +
        "\n        Module Name: 'C:\\app\\prog.exe'\n        CodeView Record: ''\n"
        "  - Type: ThreadList\n    Threads:\n"
        "      - Thread Id: 16\n        Context: " +
        context +
        "\n        Stack:\n          Start of Memory Range: 0x12FF00\n          Content: 00112233\n"
        "      - Thread Id: 17\n        Context: " +
        context +
        "\n        Stack:\n          Start of Memory Range: 0x22FF00\n          Content: 00112233\n"
        "  - Type: Exception\n    Thread ID: 16\n    Exception Record:\n"
        "      Exception Code: 0xC0000005\n      Exception Address: 0x401012\n"
        "      Number of Parameters: 2\n      Parameter 0: 0x1\n      Parameter 1: 0x10\n"
        "    Thread Context: " +
        context +
        "\n  - Type: MemoryList\n    Memory Ranges:\n"
        "      - Start of Memory Range: 0x401080\n        Content: CC\n";
    dump = dir.path() + "/crash.dmp";
    // WriteMinidump turns the text into a dump with yaml2obj; made records whether one was
    // written.
    made = testing::WriteMinidump(yaml, dump);
  }
};

// Skips when yaml2obj is not found; ##__VA_ARGS__ forwards the optional with_file and drops the
// comma when none is given. The test itself supplies the closing semicolon.
#define MAKE_DUMP(name, ...)                                                              \
  if (testing::Yaml2Obj().empty()) GTEST_SKIP() << "yaml2obj (Debian's llvm) is missing"; \
  CrashDump d(name, ##__VA_ARGS__);                                                       \
  ASSERT_TRUE(d.made) << "yaml2obj refused the test's dump"

TEST(DumpCommands, ThreadsMarkTheExceptionsThread) {
  MAKE_DUMP("threads");
  CliRun r = Cli({"threads", "--dump", d.dump});
  EXPECT_EQ(r.rc, 0) << r.err;
  // With the shared context only the last column differs: thread 17's is empty, leaving a trailing
  // tab.
  EXPECT_EQ(r.out,
            "16\t00401012\t0012FF00\tprog.exe!Start+2\texception\n"
            "17\t00401012\t0012FF00\tprog.exe!Start+2\t\n");
  r = Cli({"threads", "--dump", d.dump, "--json"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "{\"id\":16,\"eip\":\"00401012\",\"esp\":\"0012FF00\",\"where\":\"prog.exe!Start+2\","
            "\"exception\":true}");
}

TEST(DumpCommands, ExceptionShowsTheAccessTheInstructionAndTheRegisters) {
  MAKE_DUMP("exception");
  CliRun r = Cli({"exception", "--dump", d.dump});
  EXPECT_EQ(r.rc, 0) << r.err;
  // A NOP line pads its byte column to 50: the 2 characters of "90" plus 48 spaces.
  auto nop = [](const char* address) {
    return std::string(address) + ":    90" + std::string(48, ' ') + "NOP";
  };
  // Two instructions come before the faulting one, at Start and Start+1; EBX, ECX, EDX, ESI and
  // EDI were not set and show zero.
  EXPECT_EQ(r.out,
            "Exception: C0000005 EXCEPTION_ACCESS_VIOLATION\n"
            "Thread: 16\n"
            "Address: 00401012 prog.exe!Start+2\n"
            "Access: write to 00000010\n"
            "Before: " +
                nop("00401010") + "\n" + "Before: " + nop("00401011") + "\n" +
                "Instruction: " + nop("00401012") + "\n" +
                "Registers: EAX=00000010 EBX=00000000 ECX=00000000 EDX=00000000 "
                "ESI=00000000 EDI=00000000 EBP=0012FF40 ESP=0012FF00 EIP=00401012 "
                "EFLAGS=00000246\n"
                "Segments: CS=0023 SS=002B DS=002B ES=002B FS=0053 GS=002B\n");
}

TEST(DumpCommands, ChangesReportTheDumpsBytesThatDifferFromTheFile) {
  MAKE_DUMP("changes");
  CliRun r = Cli({"changes", "--dump", d.dump});
  // Exit 3, as over a patched image; only the INT3 byte differs, as the dump holds no other bytes
  // of the code.
  EXPECT_EQ(r.rc, 3) << r.err;
  EXPECT_EQ(r.out, "00401080\tprog.exe+1080\tpatched code\tTarget+60\t90\tCC\tNOP\tINT 3\n");
}

TEST(DumpCommands, WithoutTheFileOnlyTheDumpsBytesAreRead) {
  MAKE_DUMP("nofile", false);
  CliRun r = Cli({"modules", "--dump", d.dump});
  EXPECT_EQ(r.rc, 0) << r.err;
  // Without the file the run still succeeds, naming the module on stderr.
  EXPECT_NE(r.err.find("no file was found for 1 module, only the bytes the dump holds are "
                       "read: prog.exe"),
            std::string::npos)
      << r.err;
  r = Cli({"exception", "--dump", d.dump});
  EXPECT_EQ(r.rc, 0) << r.err;
  // With no export names to read, the address shows as module plus offset: 0x401012 - 0x400000 =
  // 1012.
  EXPECT_NE(r.out.find("Address: 00401012 prog.exe+1012\n"), std::string::npos) << r.out;
  // The dump holds bytes only at 0x401080, so there is nothing to decode at 0x401012.
  EXPECT_NE(r.out.find("Instruction: (its bytes are not in the dump nor in a module's file)"),
            std::string::npos)
      << r.out;
}

TEST(DumpCommands, MemoryNeedsTheDumpsMap) {
  MAKE_DUMP("map");
  CliRun r = Cli({"memory", "--dump", d.dump});
  // The dump has no MemoryInfoList stream, so memory fails with exit 1.
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err,
            "tarnwick-cli memory: the dump holds no memory map (it was written without its "
            "MemoryInfoList stream)\n");
}

// No yaml2obj is needed: each case fails on its arguments or on opening, so x.exe and d.dmp need
// not exist.
TEST(DumpCommands, NeedADump) {
  CliRun r = Cli({"exception", "--image", "x.exe"});
  EXPECT_EQ(r.rc, 2);
  // rfind at position 0 checks that stderr starts with the message.
  EXPECT_EQ(r.err.rfind("tarnwick-cli exception: a dump is needed", 0), 0u) << r.err;
  r = Cli({"modules", "--dump", "d.dmp", "--image", "x.exe"});
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.err, "tarnwick-cli modules: --dump cannot be used with --pid or --image\n");
  r = Cli({"modules", "--dump", "/nonexistent/d.dmp"});
  // A dump that cannot be opened is a failure (1), not an argument error (2).
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "tarnwick-cli modules: cannot open '/nonexistent/d.dmp': no such file\n");
}

}  // namespace
}  // namespace tarnwick::cli
