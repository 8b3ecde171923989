/*
 * Holds the helpers the commands share. These register and check the target options, parse
 * addresses and phrase common messages. They also check PE files: ParseX86Image accepts only i386
 * PE32 and x86-64 PE32+ images, WhyNotPe32 peeks at a file's headers to explain why a 64-bit
 * program cannot be opened as a target, and ReadX64File chains ReadPeFile, ParseX86Image and an
 * x64 check. OpenTarget turns TargetArgs into process::TargetOptions, checks them, opens the
 * platform and sets the exit code on every path.
 */
#include "cli/command.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/hex_text.h"
#include "base/shown_text.h"

namespace tarnwick::cli {
namespace {

// Little-endian 32-bit value; `p` needs four readable bytes.
uint32_t Le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

void AddTargetOptions(CLI::App& app, TargetArgs& target) {
  app.add_option("--pid", target.pid, "A running process (Windows builds)")
      ->type_name("N")
      ->group("Target");
  app.add_option("--image", target.image,
                 "A program loaded with its DLLs as Windows would load it, without running it")
      ->type_name("PATH")
      ->group("Target");
  app.add_option("--dump", target.dump,
                 "A process read from its minidump (.dmp), its modules' code from their files")
      ->type_name("FILE")
      ->group("Target");
  // Each --search takes exactly one folder, so more folders mean repeating the option.
  app.add_option("--search", target.search,
                 "A folder to look for the program's DLLs in (after the program's own), or for "
                 "a dump's module files (after the dump's own folder; plain or laid out as a "
                 "symbol store); repeatable")
      ->type_name("DIR")
      ->allow_extra_args(false)
      ->group("Target");
}

std::optional<process::OpenedPlatform> OpenTarget(const TargetArgs& target, Io& io, int& rc,
                                                  bool required) {
  // The code is 2 for every argument problem below, 1 when opening fails and 0 on success.
  rc = kExitUsage;
  process::TargetOptions options;
  if (target.pid) {
    // A pid that does not parse as decimal is quoted back escaped, since it came from the command
    // line.
    options.process_id = base::ParseDecimal32(*target.pid);
    if (!options.process_id) {
      io.Note("--pid takes a decimal process identifier, not '" + base::ShownText(*target.pid) +
              "'");
      return std::nullopt;
    }
  }
  if (target.image) {
    // An explicitly empty path, as in --image "", is a usage error, not a failed open.
    if (target.image->empty()) {
      io.Note("--image needs a path");
      return std::nullopt;
    }
    options.image_path = *target.image;
  }
  if (target.dump) {
    if (target.dump->empty()) {
      io.Note("--dump needs a path");
      return std::nullopt;
    }
    options.dump_path = *target.dump;
  }
  options.search_dirs = target.search;
  if (target.pid && target.image) {
    io.Note("--pid and --image cannot be used together");
    return std::nullopt;
  }
  if (target.dump && (target.pid || target.image)) {
    io.Note("--dump cannot be used with --pid or --image");
    return std::nullopt;
  }
  if (!target.search.empty() && !target.image && !target.dump) {
    io.Note("--search goes with --image or --dump");
    return std::nullopt;
  }
  // When a target is optional and none is given, the platform is still opened with empty options.
  if (required && !options.given()) {
    io.Note("a target is needed: --pid N, --image PATH [--search DIR]... or --dump FILE");
    return std::nullopt;
  }
  std::string error;
  std::optional<process::OpenedPlatform> opened = process::OpenTargetPlatform(options, error);
  if (!opened) {
    rc = kExitFailure;
    // For an image path, a file that turns out to be PE32+ gets the clearer 64-bit sentence
    // instead of the platform's error.
    std::string why = options.image_path.empty() ? std::string() : WhyNotPe32(options.image_path);
    io.Note(why.empty() ? base::ShownText(error) : why);
    return std::nullopt;
  }
  rc = kExitOk;
  return opened;
}

std::optional<uint32_t> ParseAddress(std::string_view text) {
  // "0x" is stripped only when digits follow, and a trailing 'h' only when something precedes it.
  // So "401000h" becomes "401000", while "0x" or "h" alone go to ParseHex32 unchanged.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
    text.remove_suffix(1);
  }
  return base::ParseHex32(text);
}

std::string NotAnAddress(std::string_view option, std::string_view text) {
  return std::string(option) + " '" + base::ShownText(text) +
         "' is not an address: give 1 to 8 hexadecimal digits, as 401000, 0x401000 or 401000h";
}

void AddSymbolDirsOption(CLI::App& app, std::vector<std::string>& dirs) {
  app.add_option("--symbols", dirs,
                 "A folder of PDBs, plain or laid out as a symbol store (repeatable; "
                 "_NT_SYMBOL_PATH's folders follow, its URLs left out). These folders are "
                 "yours to name and may be network paths (\\\\server\\symbols); a PDB path "
                 "that a module's debug record names is read only when it is a local file")
      ->type_name("DIR");
}

std::string NoModuleText(std::string_view module, std::string_view target_name) {
  return "no module named '" + base::ShownText(module) + "' in " + base::ShownText(target_name) +
         " ('tarnwick-cli modules' lists its modules)";
}

void AddJsonFlag(CLI::App& app, bool& json) {
  app.add_flag("--json", json, "Write JSON (see docs/cli-json.md) instead of text");
}

// Returns an empty string for anything not plainly a PE32+ file: a missing or non-regular file, no
// "MZ", a bad offset or a short read.
std::string WhyNotPe32(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error_code overload keeps a missing or inaccessible path from throwing.
  if (!fs::is_regular_file(fs::u8path(path), ec)) return {};
  std::ifstream in(fs::u8path(path), std::ios::binary);
  unsigned char dos[64];
  if (!in.read(reinterpret_cast<char*>(dos), sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') {
    return {};
  }
  // e_lfanew, at offset 0x3C of the DOS header, gives the NT headers' file offset.
  const uint32_t e_lfanew = Le32(dos + 0x3C);
  unsigned char nt[26];
  // 26 bytes cover the 4-byte signature, the 20-byte file header and the optional header's 2-byte
  // magic at offset 24.
  if (!in.seekg(e_lfanew) || !in.read(reinterpret_cast<char*>(nt), sizeof nt)) return {};
  if (Le32(nt) != 0x00004550) return {};  // "PE\0\0"
  const unsigned magic = nt[24] | nt[25] << 8;
  if (magic != 0x20B) return {};
  return "'" + base::ShownText(path) +
         "' is a 64-bit Windows program (PE32+); loaded images and live processes are 32-bit "
         "only: read a 64-bit file with sweep, census, peinfo --file or functions --file";
}

std::optional<X86Image> ParseX86Image(const std::string& path, std::span<const uint8_t> file,
                                      std::string& why) {
  // PE32+ is allowed here, so both 32-bit and 64-bit files reach the machine check.
  std::optional<pe::PeFileLayout> layout = pe::ParsePeFile(file, /*allow_pe32_plus=*/true);
  const std::string shown = "'" + base::ShownText(path) + "'";
  if (!layout) {
    why = shown + " is not a PE32 or PE32+ image";
    return std::nullopt;
  }
  // The format must match the machine: PE32 with 0x14C (i386), or PE32+ with 0x8664 (x86-64). The
  // flag passed is true only for the second.
  if (!layout->pe32_plus && layout->machine == 0x14C) return X86Image{std::move(*layout), false};
  if (layout->pe32_plus && layout->machine == 0x8664) return X86Image{std::move(*layout), true};
  char machine[8];
  // Any other pairing is refused, with the machine shown as four hex digits.
  std::snprintf(machine, sizeof machine, "%04X", layout->machine);
  why = shown + " holds code for machine " + machine +
        "; only i386 (PE32) and x86-64 (PE32+) code is decoded";
  return std::nullopt;
}

std::optional<X64File> ReadX64File(const std::string& path, std::string_view how,
                                   std::string& why) {
  // Each failing step leaves its own sentence in `why`.
  std::optional<std::vector<uint8_t>> file = ReadPeFile(path, why);
  if (!file) return std::nullopt;
  std::optional<X86Image> image = ParseX86Image(path, *file, why);
  if (!image) return std::nullopt;
  // A 32-bit file is pointed to --image, with `how` naming what the command does.
  if (!image->x64) {
    why = "'" + base::ShownText(path) + "' is a 32-bit program (PE32): " + std::string(how) +
          " as loaded, with --image PATH --module NAME";
    return std::nullopt;
  }
  return X64File{std::move(*file), std::move(*image)};
}

}  // namespace tarnwick::cli
