// What every command of tarnwick-cli is made of: its entry in the command table (name, one-line
// summary, example, and the function that declares its options), the streams it writes to, and
// the option handling the commands share (the target, addresses, --json).
//
// A command's Define function declares its options on its CLI11 subcommand, bound to values it
// owns, and returns the action that runs once the arguments have been read. Adding a command
// is one Define function in its own file and one row in kCommands (cli.cpp).
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "disasm/dis_asm.h"
#include "pe/pe_file.h"
#include "process/target_options.h"

namespace tarnwick::cli {

// The streams of one run and the command's name for its messages.
class Io {
 public:
  Io(std::ostream& out, std::ostream& err, std::string_view command)
      : out(out), err(err), command_(command) {}

  // Writes "tarnwick-cli COMMAND: TEXT" and a line feed to err; returns `code`.
  int Fail(int code, std::string_view text) {
    Note(text);
    return code;
  }
  void Note(std::string_view text) { err << "tarnwick-cli " << command_ << ": " << text << '\n'; }
  // Writes `text` to out; false once a write to out has failed (a full disk, a closed pipe),
  // so that a long output stops at once.
  bool Write(std::string_view text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out);
  }

  std::ostream& out;
  std::ostream& err;

 private:
  std::string_view command_;
};

// What a command does once its arguments have been read; returns the exit code.
using Action = std::function<int(Io&)>;

struct CommandInfo {
  std::string_view name;
  std::string_view summary;  // one line: the command list and the first line of its --help
  std::string_view example;  // one command line, shown under "Example:" in its --help
  Action (*define)(CLI::App& app);
};

Action DefineDecode(CLI::App& app);
Action DefineSweep(CLI::App& app);
Action DefineProcesses(CLI::App& app);
Action DefineModules(CLI::App& app);
Action DefineList(CLI::App& app);
Action DefinePeinfo(CLI::App& app);
Action DefineSymbols(CLI::App& app);
Action DefineFunctions(CLI::App& app);
Action DefineChanges(CLI::App& app);
Action DefineCensus(CLI::App& app);
Action DefineThreads(CLI::App& app);
Action DefineException(CLI::App& app);
Action DefineMemory(CLI::App& app);
Action DefineHex(CLI::App& app);

// Reads the PE file at `path` when it is a regular file of at most 1 GiB; otherwise nullopt and
// the reason in `why`. A directory or a FIFO is never opened for reading.
std::optional<std::vector<uint8_t>> ReadPeFile(const std::string& path, std::string& why);

// The headers of a PE file that the file commands (sweep, census, peinfo --file) read: a
// PE32 image of i386 code or a PE32+ image of x86-64 code, with the mode its code is
// decoded in. Anything else gives nullopt and the reason in `why`.
struct X86Image {
  pe::PeFileLayout layout;
  bool x64 = false;

  uint64_t ImageBase() const { return x64 ? layout.wide_image_base : layout.image_base; }
  disasm::DecodeMode Mode() const {
    return x64 ? disasm::DecodeMode::k64 : disasm::DecodeMode::k32;
  }
};
std::optional<X86Image> ParseX86Image(const std::string& path, std::span<const uint8_t> file,
                                      std::string& why);

// A PE32+ file of x86-64 code for the commands that read one as a file (peinfo --file,
// functions --file): its bytes and headers. Anything else gives nullopt and the reason in
// `why`; a 32-bit program is told to be read as loaded, `how` ("show it", "analyse it").
struct X64File {
  std::vector<uint8_t> bytes;
  X86Image image;
};
std::optional<X64File> ReadX64File(const std::string& path, std::string_view how, std::string& why);

// The target options as typed: --pid N | --image PATH [--search DIR]... | --dump FILE
// [--search DIR]...
struct TargetArgs {
  std::optional<std::string> pid;
  std::optional<std::string> image;
  std::optional<std::string> dump;
  std::vector<std::string> search;
};
void AddTargetOptions(CLI::App& app, TargetArgs& target);

// Checks the target options and opens the platform they name. On failure the reason has been
// written and `rc` holds the exit code (2 for bad or missing options, 1 when the target cannot
// be opened). A missing target is an error only when `required`.
std::optional<process::OpenedPlatform> OpenTarget(const TargetArgs& target, Io& io, int& rc,
                                                  bool required = true);

// An address as users type it: 1 to 8 hexadecimal digits of either case, optionally with "0x"
// before them or "h" after them.
std::optional<uint32_t> ParseAddress(std::string_view text);
// The sentence for an option value that ParseAddress refuses.
std::string NotAnAddress(std::string_view option, std::string_view text);

// --json: JSON instead of the plain text (JSON Lines for line-oriented output).
void AddJsonFlag(CLI::App& app, bool& json);

// --symbols DIR (repeatable): folders of PDBs, plain or laid out as a symbol store.
void AddSymbolDirsOption(CLI::App& app, std::vector<std::string>& dirs);

// The sentence for a --module value that names no module of the target.
std::string NoModuleText(std::string_view module, std::string_view target_name);

// Why the file at `path` cannot be loaded as a 32-bit process, when its headers tell: a
// 64-bit (PE32+) program gets its own sentence. Empty when the headers give no reason.
std::string WhyNotPe32(const std::string& path);

}  // namespace tarnwick::cli
