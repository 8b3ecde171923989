/*
 * Builds the argument parser with one subcommand per kCommands row. It turns "help" words into
 * --help and rejects unknown command names before parsing, so those messages use the program's own
 * wording. It then parses, maps help, version and parse errors to output and exit codes, and
 * checks option values and leftover arguments itself. Only then does it run the one command's
 * action and flush its output through OutputWritten. ParseHexBytes stands apart: it turns text
 * such as "0x41 42" into bytes.
 */
#include "cli/cli.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/hex_text.h"
#include "base/shown_text.h"
#include "cli/command.h"
#include "cli/navigate_commands.h"
#include "tarnwick_version.h"

namespace tarnwick::cli {
namespace {

// The commands in the order of the help text.
// clang-format off
constexpr CommandInfo kCommands[] = {
    {"decode", "Decode hexadecimal bytes as one buffer, one listing line per instruction",
     "tarnwick-cli decode --base 0x401000 64 A1 00 00 00 00", DefineDecode},
    {"sweep", "Disassemble the code sections of PE32 files on disk, linearly",
     "tarnwick-cli sweep --quiet notepad.exe", DefineSweep},
    {"census", "Count a PE file's instructions per instruction-set extension, and its data lines",
     "tarnwick-cli census --json ffmpeg.exe", DefineCensus},
    {"processes", "List the processes: process identifier and name",
     "tarnwick-cli processes --image notepad.exe", DefineProcesses},
    {"modules", "List a process's modules: name, image base and size, code start and size",
     "tarnwick-cli modules --image notepad.exe --search /usr/lib/wine/i386-windows", DefineModules},
    {"list", "Write the annotated listing of an address range or of a module's code",
     "tarnwick-cli list --image notepad.exe --module notepad.exe", DefineList},
    {"peinfo", "Show a module's PE headers, data directories, sections, imports and exports",
     "tarnwick-cli peinfo --image notepad.exe --module kernel32.dll", DefinePeinfo},
    {"symbols", "List the symbols a module's own files give it (COFF table, PDB)",
     "tarnwick-cli symbols --image notepad.exe --module notepad.exe", DefineSymbols},
    {"functions", "List the functions the analysis finds in a module: start, end, size, name",
     "tarnwick-cli functions --image notepad.exe --module notepad.exe", DefineFunctions},
    {"changes", "Compare a process's modules with their files: patches, hooks, import slots "
     "(exit 3 when something changed)",
     "tarnwick-cli changes --image notepad.exe --module kernel32.dll", DefineChanges},
    {"threads", "List a process's threads: identifier, start address and where it lies; for a "
     "dump EIP, ESP, the function of EIP and the exception's thread",
     "tarnwick-cli threads --dump crash.dmp --search /usr/lib/wine/i386-windows", DefineThreads},
    {"exception", "Show a dump's exception: code and name, address, access, the faulting "
     "instruction, the registers",
     "tarnwick-cli exception --dump crash.dmp", DefineException},
    {"memory", "List the regions of a process's address space: base, size, state, type, "
     "protection, owner, what is known of each",
     "tarnwick-cli memory --pid 1234 --json", DefineMemory},
    {"hex", "Show the bytes of an address range, 16 a line, with their text (?? where unreadable)",
     "tarnwick-cli hex --image notepad.exe --from notepad.exe --to notepad.exe+100", DefineHex},
    {"goto", "Resolve address expressions: address, module and offset",
     "tarnwick-cli goto --image notepad.exe kernel32!CreateFileW", DefineGoto},
    {"find", "Find text in a module's listing, or a byte pattern in its memory",
     "tarnwick-cli find --image notepad.exe --module notepad.exe --bytes \"8B ?? 24 ?? E8\"",
     DefineFind},
    {"refs", "List the instructions of a module that refer to an address",
     "tarnwick-cli refs --image notepad.exe --module notepad.exe --to user32!SetDlgItemTextW",
     DefineRefs},
    {"strings", "List a module's ASCII and UTF-16 strings, optionally with their references",
     "tarnwick-cli strings --image notepad.exe --module notepad.exe --refs", DefineStrings},
};
// clang-format on

constexpr std::string_view kProgram = "tarnwick-cli";

// Printed under the program's help. The exit codes it names match kExitOk, kExitFailure and
// kExitUsage.
std::string Footer() {
  return "A TARGET is --pid N (a running process, Windows builds), --image PATH [--search "
         "DIR]... (a\nprogram loaded with its DLLs, without running it) or --dump FILE [--search "
         "DIR]... (a\nprocess read from its minidump). Addresses are hexadecimal: 401000,\n"
         "0x401000 or 401000h. Exit codes: 0 success, 1 the work failed, "
         "2 bad arguments.\nRun 'tarnwick-cli COMMAND --help' for a command's options and an "
         "example.";
}

// The sentence for an error of the argument parser, in the words of the other messages.
std::string ParseErrorText(const CLI::ParseError& e) {
  std::string what = e.what();
  const std::string name = e.get_name();
  const size_t colon = what.find(':');
  // Only ArgumentMismatch messages that start with an option name and a colon are reworded, by a
  // keyword in CLI11's text. For example, "--base: ... missing ..." becomes "--base needs a
  // value".
  if (name == "ArgumentMismatch" && !what.empty() && what[0] == '-' && colon != std::string::npos) {
    const std::string option = what.substr(0, colon);
    if (what.find("missing") != std::string::npos) return option + " needs a value";
    if (what.find("At Most") != std::string::npos) return option + " is given twice";
    if (what.find("required") != std::string::npos) return option + " takes no value";
  }
  // Every other parser message keeps CLI11's words, escaped with ShownText as other command-line
  // text is.
  return base::ShownText(what);
}

// Arguments the command does not know, each with its own sentence.
std::string ExtraText(const std::string& arg) {
  // A word longer than one character that starts with '-' counts as an option, and its name stops
  // at '=', so "--colour=red" is reported as '--colour'. A lone "-" is an unexpected argument.
  if (arg.size() > 1 && arg[0] == '-') {
    const std::string option = arg.substr(0, arg.find('='));
    return "unknown option '" + base::ShownText(option) + "'";
  }
  return "unexpected argument '" + base::ShownText(arg) + "'";
}

}  // namespace

// `high` holds the pending high nibble, or -1 when none is pending. Spaces may fall even inside a
// pair: "A 1" gives A1. Empty or all-blank text gives an empty vector, not nullopt.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text) {
  std::vector<uint8_t> out;
  int high = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t') continue;
    // "0x" is skipped only at the start of a group with no nibble pending, so in "A0x1" the 'x' is
    // a bad digit and the whole text fails.
    const bool group_start = i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t';
    if (group_start && high < 0 && c == '0' && i + 1 < text.size() &&
        (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      // Skips the '0' and, with the loop's own increment, the 'x': "0x41" continues at index 2 and
      // gives 0x41.
      ++i;
      continue;
    }
    int d = base::HexDigitValue(c);
    // Any character other than a hex digit, a space or a tab fails the whole text.
    if (d < 0) return std::nullopt;
    if (high < 0) {
      high = d;
    } else {
      // The second digit completes the byte: '4' then '1' gives 0x41.
      out.push_back(static_cast<uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  // A nibble left over means the digit count was odd.
  if (high >= 0) return std::nullopt;
  return out;
}

namespace {

// Flushes `out`. Output that could not be written is a failure of the work, whatever the
// command did: says so on `err`, after `who` ("tarnwick-cli list"), and answers false. (When a
// write has failed already, errno still tells why: nothing was written since.)
bool OutputWritten(std::ostream& out, std::ostream& err, const std::string& who) {
  // errno is cleared only while the stream is still good, so a failure of this flush leaves its
  // own errno.
  if (out) errno = 0;
  if (out.flush()) return true;
  const int saved = errno;
  err << who << ": cannot write the output";
  // With errno 0 the line gives no reason.
  if (saved != 0) err << " (" << std::strerror(saved) << ")";
  err << '\n';
  return false;
}

}  // namespace

int RunCli(const Args& argv, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "Tarnwick: an interactive disassembler for 32-bit Windows processes, on the "
      "command line.",
      std::string(kProgram)};
  // "-V" makes the parser throw CallForVersion, which is answered below.
  app.set_version_flag("-V,--version", std::string(kProgram) + " " + TARNWICK_VERSION,
                       "Print the version and exit");
  // At most one command per run.
  app.require_subcommand(0, 1);
  app.footer(Footer());
  // Ties each table row to its subcommand and to the action its define function returned. The
  // action reads the argument struct the options fill, so it may run only after parsing.
  struct Entry {
    const CommandInfo* info;
    CLI::App* app;
    Action action;
  };
  std::vector<Entry> entries;
  for (const CommandInfo& c : kCommands) {
    CLI::App* sub = app.add_subcommand(std::string(c.name), std::string(c.summary));
    sub->footer("Example:\n  " + std::string(c.example));
    // Unknown arguments are collected instead of failing the parse. They are reported below with
    // ExtraText.
    sub->allow_extras();
    entries.push_back({&c, sub, c.define(*sub)});
  }

  // "help" and "help COMMAND" are the same as --help.
  std::vector<std::string> words(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
  // "help census extra" becomes "census --help", and "help" alone becomes "--help", the program's
  // help.
  if (!words.empty() && words[0] == "help") {
    words.erase(words.begin());
    words.resize(std::min<size_t>(words.size(), 1));
    words.push_back("--help");
  }
  // Only the program name was given: the help goes to err, as a usage error.
  if (words.empty()) {
    err << app.help();
    return kExitUsage;
  }
  // A first word that is not an option must name a command. An empty word lands here too and is
  // reported as unknown.
  if (words[0].empty() || words[0][0] != '-') {
    bool known = false;
    for (const CommandInfo& c : kCommands) known = known || words[0] == c.name;
    if (!known) {
      err << kProgram << ": unknown command '" << base::ShownText(words[0]) << "'\n"
          << "Run 'tarnwick-cli --help' for the list of commands.\n";
      return kExitUsage;
    }
  }

  // CLI11's vector overload takes its arguments from the back, hence the reversed copy.
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // The help of the command named, or of the program.
    for (const Entry& e : entries) {
      // parsed() marks the subcommand that the command line named.
      if (e.app->parsed()) {
        out << e.app->help();
        const std::string who = std::string(kProgram) + " " + std::string(e.info->name);
        // Help output is flushed like any other: if it cannot be written, the exit code is 1.
        return OutputWritten(out, err, who) ? kExitOk : kExitFailure;
      }
    }
    out << app.help();
    return OutputWritten(out, err, std::string(kProgram)) ? kExitOk : kExitFailure;
  } catch (const CLI::CallForVersion& v) {
    out << v.what() << '\n';
    return OutputWritten(out, err, std::string(kProgram)) ? kExitOk : kExitFailure;
  } catch (const CLI::ParseError& e) {
    std::string command;
    // Finds the command that was named, so the message and the hint can name it. This stays empty
    // for an error at the program level.
    for (const Entry& entry : entries) {
      if (entry.app->parsed()) command = std::string(" ") + std::string(entry.info->name);
    }
    err << kProgram << command << ": " << ParseErrorText(e) << '\n'
        << "Run 'tarnwick-cli" << command << " --help' for the options.\n";
    return kExitUsage;
  }

  for (Entry& e : entries) {
    if (!e.app->parsed()) continue;
    Io io(out, err, e.info->name);
    // An option followed by another one has no value, though the parser takes the second
    // as the value of the first.
    for (const CLI::Option* opt : e.app->get_options()) {
      for (const std::string& v : opt->results()) {
        // A value counts as an option only when the command has an option by that name, up to any
        // '='. So "--base --json" is refused, while "--base -x" passes when no option is named -x.
        if (v.size() > 1 && v[0] == '-' &&
            e.app->get_option_no_throw(v.substr(0, v.find('='))) != nullptr) {
          io.Note(opt->get_name() + " needs a value");
          err << "Run 'tarnwick-cli " << e.info->name << " --help' for the options.\n";
          return kExitUsage;
        }
      }
    }
    // Arguments that no option took. Only the first is reported.
    const std::vector<std::string> extras = e.app->remaining();
    if (!extras.empty()) {
      io.Note(ExtraText(extras.front()));
      err << "Run 'tarnwick-cli " << e.info->name << " --help' for the options.\n";
      return kExitUsage;
    }
    const int rc = e.action(io);
    const std::string who = std::string(kProgram) + " " + std::string(e.info->name);
    // The action's own code stands only if its output could be flushed.
    return OutputWritten(out, err, who) ? rc : kExitFailure;
  }
  // Parsing succeeded without naming a command: the program's help, as a usage error.
  err << app.help();
  return kExitUsage;
}

}  // namespace tarnwick::cli
