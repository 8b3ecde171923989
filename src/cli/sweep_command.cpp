// sweep: a linear sweep over the code sections of PE32 and PE32+ files on disk.
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "base/hex_text.h"
#include "base/shown_text.h"
#include "cli/command.h"
#include "cli/json_text.h"
#include "cli/text_format.h"
#include "disasm/dis_asm.h"
#include "pe/pe_file.h"

namespace tarnwick::cli {
namespace {

// Files above this size are not read (the loader refuses larger images too).
constexpr uintmax_t kMaxFileSize = uintmax_t{1} << 30;

// Filled by the flags and file arguments that DefineSweep registers; `quiet` still decodes and
// formats every line and only skips writing it.
struct SweepArgs {
  bool quiet = false;
  bool json = false;
  std::vector<std::string> files;
};

// Every byte's two hex digits.
constexpr auto kHexPairs = [] {
  // Entry b holds kHexDigits[b >> 4] then kHexDigits[b & 0xF], so byte 0x12 gives "12"; building
  // it at compile time lets the hot loop format an address with four copies.
  std::array<std::array<char, 2>, 256> t{};
  for (size_t b = 0; b < 256; ++b) t[b] = {base::kHexDigits[b >> 4], base::kHexDigits[b & 0xF]};
  return t;
}();

// Why the code of a parsed file is not all in the file: a section table or a code section
// that the file ends inside of. Empty when the file holds all of it.
std::string WhyCutShort(const pe::PeFileLayout& layout, std::span<const uint8_t> file) {
  // NumberOfSections is the 16-bit little-endian field six bytes past the PE header start: four
  // signature bytes, then the two-byte Machine field.
  const uint64_t e = layout.e_lfanew;
  const unsigned count = file[e + 6] | file[e + 7] << 8;  // NumberOfSections (checked present)
  // The layout holds fewer section headers than the header declares only when the table runs past
  // the end of the file.
  if (layout.sections.size() < count) {
    return "its section table lists " + std::to_string(count) + " sections but the file holds " +
           std::to_string(layout.sections.size()) + " of them";
  }
  for (const pe::SectionHeader& s : layout.sections) {
    // Only sections flagged as code or executable are checked; a data section that is cut short
    // does not stop the sweep.
    if ((s.characteristics & (pe::kSectionCode | pe::kSectionExecute)) == 0) continue;
    // Bytes the section needs from the file: the raw size when virtual_size is zero, otherwise the
    // smaller of the two, e.g. virtual 0x1200 and raw 0x1400 need 0x1200.
    const uint32_t raw =
        s.virtual_size == 0 ? s.size_of_raw_data : std::min(s.virtual_size, s.size_of_raw_data);
    // Summed in 64 bits so that an offset near 4 GiB plus a size cannot wrap around and pass the
    // check.
    const uint64_t end = uint64_t{s.pointer_to_raw_data} + raw;
    if (end > file.size()) {
      return "code section '" + base::ShownText(s.name) + "' needs the file's bytes up to " +
             std::to_string(end) + ", but the file has " + std::to_string(file.size());
    }
  }
  return {};
}

// Each file goes through read, parse, cut-short check and code-section check. The first step that
// fails sets `why`, the file is skipped and the exit code becomes failure, but the remaining files
// are still swept; only a failed write stops at once.
int RunSweep(const SweepArgs& a, Io& io) {
  if (a.files.empty()) return io.Fail(kExitUsage, "no PE file given");
  // One buffer is reused for every line, so its capacity is allocated once for the whole sweep.
  std::string line;
  uint64_t instructions = 0;
  uint64_t total_bytes = 0;
  int rc = kExitOk;
  for (const std::string& path : a.files) {
    std::string why;
    std::optional<std::vector<uint8_t>> file = ReadPeFile(path, why);
    std::optional<X86Image> image;
    // Parsing runs only after a successful read, and either step leaves its reason in `why`.
    if (file) image = ParseX86Image(path, *file, why);
    if (image) {
      const pe::PeFileLayout& layout = image->layout;
      if (std::string cut = WhyCutShort(layout, *file); !cut.empty()) {
        why = "'" + base::ShownText(path) + "' is cut short: " + cut;
      } else if (!pe::HasCodeSections(layout, *file)) {
        why = "'" + base::ShownText(path) + "' has no code sections";
      }
    }
    // A skipped file turns the exit code into failure, but the following files are still swept.
    if (!why.empty()) {
      io.Note(why);
      rc = kExitFailure;
      continue;
    }
    std::string json_file;
    // The path is escaped once per file and then appended unchanged to the object of each
    // instruction.
    if (a.json) AppendJsonString(json_file, path);
    for (const pe::CodeSectionBytes& s : pe::CodeSections(image->layout, *file)) {
      std::span<const uint8_t> code = s.bytes;
      // The text alone: the line shows no byte column.
      for (disasm::InstructionWalker w(code, image->ImageBase() + s.virtual_address,
                                       {.mode = image->Mode()});
           w.Next();) {
        const uint8_t forward = w.Length();
        // RVA of the instruction: the section's RVA plus its offset within the section's bytes.
        const uint32_t rva = s.virtual_address + static_cast<uint32_t>(w.Offset());
        const std::string_view shown = w.Text();
        line.clear();
        if (a.json) {
          JsonObject o(line);
          o.Member("file") += json_file;
          o.Number("rva", rva).Number("length", forward).Text("text", shown).Close();
        } else {
          // RVA, tab, length, tab, composed in place: the sweep formats millions of lines.
          char head[8 + 1 + 3 + 1];
          // Big-endian order: i = 0 takes bits 24 to 31, so RVA 0x00012345 is written as
          // "00012345", always eight digits.
          for (int i = 0; i < 4; ++i) {
            std::memcpy(head + 2 * i, kHexPairs[(rva >> (24 - 8 * i)) & 0xFF].data(), 2);
          }
          size_t n = 8;
          head[n++] = '\t';
          // The length is written in decimal without leading zeros, using up to three digits: 7
          // gives "7" and 15 gives "15". The buffer is 13 bytes: eight hex digits, a tab, three
          // digits and a tab.
          if (forward >= 100) head[n++] = static_cast<char>('0' + forward / 100);
          if (forward >= 10) head[n++] = static_cast<char>('0' + forward / 10 % 10);
          head[n++] = static_cast<char>('0' + forward % 10);
          head[n++] = '\t';
          line.append(head, n);
          line.append(shown);
        }
        line.push_back('\n');
        // A failed write ends the whole command with failure at once; the remaining files and the
        // quiet summary are skipped.
        if (!a.quiet && !io.Write(line)) return kExitFailure;
        ++instructions;
        total_bytes += forward;
      }
    }
  }
  // The totals cover every file swept, and go to stderr so stdout stays empty with --quiet.
  if (a.quiet) io.err << instructions << " instructions, " << total_bytes << " bytes\n";
  return rc;
}

}  // namespace

// Checks the path's status before reading, so that a missing path, a directory or a pipe gets its
// own message. `why` is set only when the result is empty.
std::optional<std::vector<uint8_t>> ReadPeFile(const std::string& path, std::string& why) {
  namespace fs = std::filesystem;
  const std::string shown = "'" + base::ShownText(path) + "'";
  std::error_code ec;
  // The path is taken as UTF-8; any error, including a missing file, is reported through `ec`
  // rather than thrown.
  const fs::file_status status = fs::status(fs::u8path(path), ec);
  if (ec || !fs::exists(status)) {
    why = "cannot read " + shown + ": no such file";
    return std::nullopt;
  }
  if (fs::is_directory(status)) {
    why = shown + " is a directory; give the PE files in it";
    return std::nullopt;
  }
  if (!fs::is_regular_file(status)) {
    why = shown + " is not a regular file (a pipe or a device); give a PE file";
    return std::nullopt;
  }
  const uintmax_t size = fs::file_size(fs::u8path(path), ec);
  // Both a size the system cannot report and one above kMaxFileSize (1 << 30) stop the read before
  // any byte is loaded.
  if (ec || size > kMaxFileSize) {
    why = ec ? "cannot read " + shown : shown + " is larger than 1 GiB";
    return std::nullopt;
  }
  std::optional<std::vector<uint8_t>> file = pe::ReadWholeFile(path);
  if (!file) why = "cannot read " + shown;
  return file;
}

// The arguments live in a shared_ptr so that the returned action still sees the values the parser
// writes into them after this returns.
Action DefineSweep(CLI::App& app) {
  auto a = std::make_shared<SweepArgs>();
  app.add_flag("-q,--quiet", a->quiet,
               "Decode and format every line, but print only the count of instructions and bytes "
               "on stderr");
  AddJsonFlag(app, a->json);
  app.add_option("files", a->files, "PE32 or PE32+ files (.exe, .dll)")->type_name("PEFILE...");
  return [a](Io& io) { return RunSweep(*a, io); };
}

}  // namespace tarnwick::cli
