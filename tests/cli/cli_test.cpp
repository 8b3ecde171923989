// tarnwick-cli as users meet it: help and version, the forms of options and addresses, the
// sentences of its errors, and output that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <streambuf>

#include "cli_support.h"
#include "tarnwick_version.h"

namespace tarnwick::cli {
namespace {

// The commands whose help the next test checks: each must appear in the top-level help and answer
// to both "NAME --help" and "help NAME".
const char* const kCommands[] = {"decode", "sweep", "processes", "modules", "list", "peinfo"};

TEST(Cli, HelpListsEveryCommandAndEachCommandHasItsHelp) {
  // The top-level help is reached three ways; each must exit with kExitOk and name every command
  // in kCommands.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
    CliRun r = Cli(args);
    ASSERT_EQ(r.rc, kExitOk) << args[0] << r.err;
    for (const char* c : kCommands) EXPECT_NE(r.out.find(c), std::string::npos) << c;
  }
  // Each command's help holds an example line that starts with its own invocation, and "help NAME"
  // must print exactly what "NAME --help" prints.
  for (const char* c : kCommands) {
    CliRun r = Cli({c, "--help"});
    ASSERT_EQ(r.rc, kExitOk) << c << r.err;
    EXPECT_NE(r.out.find("Example:\n  tarnwick-cli " + std::string(c)), std::string::npos) << c;
    EXPECT_EQ(Cli({"help", c}).out, r.out) << c;
  }
  // The help of list names --from, the option its range form needs.
  EXPECT_NE(Cli({"list", "--help"}).out.find("--from"), std::string::npos);
  // Without a command: the help, on stderr, as a usage error.
  CliRun none = Cli({});
  EXPECT_EQ(none.rc, kExitUsage);
  // The help on stderr is recognized by a command name in it.
  EXPECT_NE(none.err.find("decode"), std::string::npos);
}

TEST(Cli, VersionComesFromTheProject) {
  // The expected line is built from TARNWICK_VERSION, so the test follows the project's version
  // instead of holding its own copy.
  for (const char* flag : {"--version", "-V"}) {
    CliRun r = Cli({flag});
    EXPECT_EQ(r.rc, kExitOk);
    EXPECT_EQ(r.out, std::string("tarnwick-cli ") + TARNWICK_VERSION + "\n");
  }
}

TEST(Cli, AddressesAndOptionValuesInEveryForm) {
  // The bare-hex form is the reference; its first 9 characters are the 8-digit address and its
  // colon.
  const std::string expected = Cli({"decode", "--base", "401000", "90"}).out;
  ASSERT_EQ(expected.substr(0, 9), "00401000:");
  // Each variant changes one form: a 0x or 0X prefix, an h or H suffix, the value joined with "=",
  // a byte operand with 0x, or the option placed after the operand; all must give the reference
  // listing.
  const std::vector<std::vector<std::string>> same = {
      {"decode", "--base", "0x401000", "90"},   {"decode", "--base=0x401000", "90"},
      {"decode", "--base", "401000h", "90"},    {"decode", "--base=401000H", "0x90"},
      {"decode", "0X90", "--base", "0X401000"},
  };
  for (const auto& args : same) {
    CliRun r = Cli(args);
    // args[1] is the option or operand that differs, so a failure shows which form broke.
    EXPECT_EQ(r.rc, kExitOk) << args[1] << ' ' << r.err;
    EXPECT_EQ(r.out, expected) << args[1];
  }
  // Byte operands may be spaced and 0x-prefixed or packed hex digits; both must decode the same.
  EXPECT_EQ(Cli({"decode", "0x64 0xA1 00 00 00 00"}).out, Cli({"decode", "64A100000000"}).out);
}

TEST(Cli, ArgumentErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the first line of stderr
  };
  // None of these paths names a real file, yet each expected message is about the arguments, so
  // argument checks come before any target is opened. 0x401000 and 401000h are the same address,
  // and --to is the first address after the range, so that range is empty; "123456789" has nine
  // digits, one more than the 8 allowed.
  const Case cases[] = {
      {{"frobnicate"}, "tarnwick-cli: unknown command 'frobnicate'"},
      {{"list", "--bogus"}, "tarnwick-cli list: unknown option '--bogus'"},
      {{"list", "--bogus=1"}, "tarnwick-cli list: unknown option '--bogus'"},
      {{"modules", "--image", "x.exe", "extra"},
       "tarnwick-cli modules: unexpected argument 'extra'"},
      {{"peinfo", "--image", "x.exe", "--module"}, "tarnwick-cli peinfo: --module needs a value"},
      {{"peinfo", "--module", "--image", "x.exe"}, "tarnwick-cli peinfo: --module needs a value"},
      {{"peinfo", "--image", "x.exe"}, "tarnwick-cli peinfo: --module NAME is needed"},
      {{"list", "--image", "x.exe", "--from", "401010", "--to", "401000"},
       "tarnwick-cli list: --from 401010 is above --to 401000: give the lower address with --from"},
      {{"list", "--image", "x.exe", "--from", "0x401000", "--to", "401000h"},
       "tarnwick-cli list: --from 0x401000 equals --to: the range is empty (--to is the first "
       "address after it)"},
      {{"list", "--image", "x.exe", "--from", "1"},
       "tarnwick-cli list: give either --module NAME or both --from ADDRESS and --to ADDRESS"},
      {{"list", "--module", "a.dll"},
       "tarnwick-cli list: a target is needed: --pid N, --image PATH [--search DIR]... or --dump "
       "FILE"},
      {{"modules", "--pid", "12x"},
       "tarnwick-cli modules: --pid takes a decimal process identifier, not '12x'"},
      {{"modules", "--pid", "4", "--image", "x.exe"},
       "tarnwick-cli modules: --pid and --image cannot be used together"},
      {{"modules", "--search", "dir"},
       "tarnwick-cli modules: --search goes with --image or --dump"},
      {{"decode", "--base", "123456789", "90"},
       "tarnwick-cli decode: --base '123456789' is not an address: give 1 to 8 hexadecimal "
       "digits, as 401000, 0x401000 or 401000h"},
  };
  // Only the first line of stderr is compared, so what follows it may change; stdout must stay
  // empty.
  for (const Case& c : cases) {
    CliRun r = Cli(c.args);
    EXPECT_EQ(r.rc, kExitUsage) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
  }
}

TEST(Cli, UnreadableRangeSaysWhatToDo) {
  TempDir dir("range");
  const std::string exe = dir.Write("prog.exe", ProgramImage().Build());
  // The range 10 to 20 lies far below ImageBase 0x400000, where the only module sits, so none of
  // it is readable and the run fails with kExitFailure rather than a usage error.
  CliRun r = Cli({"list", "--image", exe, "--from", "10", "--to", "20"});
  EXPECT_EQ(r.rc, kExitFailure);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "tarnwick-cli list: the range 10 to 20 cannot be read from prog.exe: not all of it is "
            "in memory; list a range inside one module ('tarnwick-cli modules' shows them) or "
            "give --module NAME\n");
  // The same range inside the program lists.
  r = Cli({"list", "--image", exe, "--from", "0x401000", "--to", "401002h"});
  EXPECT_EQ(r.rc, kExitOk) << r.err;
  // The listing line shows the address, a colon, four spaces and the first NOP byte.
  EXPECT_NE(r.out.find("00401000:    90"), std::string::npos) << r.out;
}

// Files that are not PE32 images: each a sentence and exit 1, never an abort or a hang.
TEST(Cli, FilesThatAreNotPe32Images) {
  TempDir dir("notpe");
  testing::ImageBuilder wide = ProgramImage();
  // Magic 0x20B marks the optional header as PE32+, while the machine field stays as ProgramImage
  // leaves it, which the sweep message reports as 014C.
  wide.nt.OptionalHeader.Magic = 0x20B;
  const std::string pe64 = dir.Write("wide.exe", wide.Build());
  std::vector<uint8_t> whole = ProgramImage().Build();
  // Keeping the first 0x1800 bytes leaves 6144, while the raw data of .text at 0x1000 with size
  // 0x1000 reaches 0x2000, that is 8192: the two numbers in the expected message.
  const std::string cut =
      dir.Write("cut.exe", std::vector<uint8_t>(whole.begin(), whole.begin() + 0x1800));
  const std::string fifo = dir.path() + "/fifo";
  // Opening a named pipe for reading waits for a writer, so sweep has to refuse it before reading
  // it to end without a hang.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.path() + "/sub";
  std::filesystem::create_directory(folder);

  // Each pair is a path and the sentence that must follow "tarnwick-cli sweep: " as the whole of
  // stderr.
  const std::pair<std::string, std::string> cases[] = {
      {folder, "'" + folder + "' is a directory; give the PE files in it"},
      {fifo, "'" + fifo + "' is not a regular file (a pipe or a device); give a PE file"},
      {cut, "'" + cut +
                "' is cut short: code section '.text' needs the file's bytes up to 8192, but the "
                "file has 6144"},
      {pe64, "'" + pe64 +
                 "' holds code for machine 014C; only i386 (PE32) and x86-64 (PE32+) code is "
                 "decoded"},
      {dir.path() + "/none.exe", "cannot read '" + dir.path() + "/none.exe': no such file"},
  };
  for (const auto& [path, message] : cases) {
    CliRun r = Cli({"sweep", path});
    EXPECT_EQ(r.rc, kExitFailure) << path;
    EXPECT_EQ(r.err, "tarnwick-cli sweep: " + message + "\n");
  }
  // A bad file among good ones: the good ones are swept, and the run still fails.
  const std::string good = dir.Write("good.exe", whole);
  // The cut file comes first and fails, yet good.exe is still swept: its first line starts at RVA
  // 00001000 with a one-byte NOP, while the exit code still reports the failure.
  CliRun r = Cli({"sweep", cut, good});
  EXPECT_EQ(r.rc, kExitFailure);
  EXPECT_EQ(r.out.substr(0, 14), "00001000\t1\tNOP");
  // The loader of --image says the same of a 64-bit program.
  r = Cli({"modules", "--image", pe64});
  EXPECT_EQ(r.rc, kExitFailure);
  // Only a fragment of the loader's message is checked.
  EXPECT_NE(r.err.find("64-bit Windows program (PE32+)"), std::string::npos) << r.err;
}

// Output that cannot be written (a full disk) stops the command with a message and exit 1.
class FullDisk : public std::streambuf {
 protected:
  // Every single-character write fails by returning eof.
  int_type overflow(int_type) override { return traits_type::eof(); }
  // Bulk writes report zero characters written, so the ostream over this buffer fails at its first
  // output.
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(Cli, OutputThatCannotBeWrittenFailsEveryCommand) {
  TempDir dir("full");
  const std::string exe = dir.Write("prog.exe", ProgramImage({"Start"}).Build());
  // Every command of kCommands runs once, plus the top-level help; each must notice the failed
  // write and exit kExitFailure.
  const std::vector<std::vector<std::string>> runs = {
      {"decode", "90 90"},
      {"sweep", exe},
      {"processes", "--image", exe},
      {"modules", "--image", exe},
      {"list", "--image", exe, "--module", "prog.exe"},
      {"peinfo", "--image", exe, "--module", "prog.exe"},
      {"--help"},
  };
  for (std::vector<std::string> args : runs) {
    // A fresh buffer and stream for each run, so the failed state of one command's stream cannot
    // carry into the next.
    FullDisk full;
    std::ostream out(&full);
    std::ostringstream err;
    args.insert(args.begin(), "tarnwick-cli");
    EXPECT_EQ(RunCli(args, out, err), kExitFailure) << args[1];
    // For the top-level help only the exit code is checked, not the message.
    if (args[1] != "--help") {
      EXPECT_NE(err.str().find("tarnwick-cli " + args[1] + ": cannot write the output"),
                std::string::npos)
          << args[1] << ": " << err.str();
    }
  }
}

TEST(Cli, ProgramReportsAFullDisk) {
  TempDir dir("devfull");
  const std::string exe = dir.Write("prog.exe", ProgramImage().Build());
  const std::string errors = dir.path() + "/err.txt";
  // The built binary runs through the shell with stdout on /dev/full, where every write fails with
  // ENOSPC, so the message must carry the system's error text; paths are single-quoted for the
  // shell.
  for (const std::string& cmd :
       {"sweep '" + exe + "'", "list --image '" + exe + "' -m prog.exe", std::string("--help"),
        std::string("list --help"), std::string("--version")}) {
    // Each run rewrites err.txt, so each check reads only the messages of its own run.
    const std::string line =
        std::string(TARNWICK_CLI_BINARY) + " " + cmd + " >/dev/full 2>'" + errors + "'";
    const int status = std::system(line.c_str());
    // std::system returns a wait status; WIFEXITED rules out an end by signal before WEXITSTATUS
    // is read.
    ASSERT_TRUE(WIFEXITED(status)) << cmd;
    EXPECT_EQ(WEXITSTATUS(status), kExitFailure) << cmd;
    std::ifstream in(errors);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("cannot write the output (No space left on device)"), std::string::npos)
        << cmd << ": " << text;
  }
}

TEST(Cli, MissingDllsAreNamedOnceAndNotWithQuiet) {
  TempDir dir("missing");
  testing::ImageBuilder b = ProgramImage();
  // gone.dll and GONE.DLL differ only in case, and the warning counts 1 DLL and names it once, so
  // missing DLL names are merged without regard to case.
  b.AddImports(0x1400, {{"gone.dll", {{"A", 0, 0}, {"B", 1, 0}}}, {"GONE.DLL", {{"C", 2, 0}}}});
  const std::string exe = dir.Write("prog.exe", b.Build());
  CliRun r = Cli({"modules", "--image", exe});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  // The warning goes to stderr while the run still exits kExitOk.
  EXPECT_EQ(r.err,
            "tarnwick-cli modules: 1 DLL was not found and their imports stay unbound: gone.dll "
            "(--search DIR names more folders to look in)\n");
  // With --quiet the warning is dropped.
  r = Cli({"modules", "--quiet", "--image", exe});
  EXPECT_EQ(r.rc, kExitOk);
  EXPECT_EQ(r.err, "");
  // The module row is still printed; everything from its first tab on is compared whole.
  EXPECT_EQ(r.out.substr(r.out.find('\t')), "\t400000\t2000\t401000\t1000\n");
}

}  // namespace
}  // namespace tarnwick::cli
