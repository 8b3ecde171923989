/*
 * Turns parsed PE header values into the texts the information window shows: flag sets, machine
 * and subsystem names, link time stamps, notes on values that break the format's rules, and
 * reasons why an import or export table is empty. The flag texts share FlagsText, which names
 * known bits in table order and shows any leftover bits as one hexadecimal value. RuleNotes and
 * the empty-table reasons read an ImageInfo and treat it as unread when its NT signature is not
 * "PE\0\0". ExecutableRange works on a raw section table, and ReadImageHeaders copies headers out
 * of a 4096-byte window of a target's memory.
 */
#include "pe/header_notes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "base/hex_text.h"

namespace tarnwick::pe {
namespace {

// One named bit of a flags word. Each table's order sets the order of names in the text, not the
// order of the bits.
struct Flag {
  uint32_t bit;
  const char* name;
};

// clang-format off
constexpr Flag kFileFlags[] = {
    {0x0001, "RELOCS_STRIPPED"},   {0x0002, "EXECUTABLE_IMAGE"},  {0x0004, "LINE_NUMS_STRIPPED"},
    {0x0008, "LOCAL_SYMS_STRIPPED"}, {0x0010, "AGGRESSIVE_WS_TRIM"}, {0x0020, "LARGE_ADDRESS_AWARE"},
    {0x0080, "BYTES_REVERSED_LO"}, {0x0100, "32BIT_MACHINE"},     {0x0200, "DEBUG_STRIPPED"},
    {0x0400, "REMOVABLE_RUN_FROM_SWAP"}, {0x0800, "NET_RUN_FROM_SWAP"}, {0x1000, "SYSTEM"},
    {0x2000, "DLL"},               {0x4000, "UP_SYSTEM_ONLY"},    {0x8000, "BYTES_REVERSED_HI"}};
// Bits below 20h have no name here, so they show in the hexadecimal remainder.
constexpr Flag kDllFlags[] = {
    {0x0020, "HIGH_ENTROPY_VA"}, {0x0040, "DYNAMIC_BASE"},  {0x0080, "FORCE_INTEGRITY"},
    {0x0100, "NX_COMPAT"},       {0x0200, "NO_ISOLATION"},  {0x0400, "NO_SEH"},
    {0x0800, "NO_BIND"},         {0x1000, "APPCONTAINER"},  {0x2000, "WDM_DRIVER"},
    {0x4000, "GUARD_CF"},        {0x8000, "TERMINAL_SERVER_AWARE"}};
// Contents come first, then access, then the rest. Bits 20..23 are absent because SectionFlagsText
// masks out the alignment field before calling FlagsText.
constexpr Flag kSectionFlags[] = {
    {0x00000020, "CODE"},        {0x00000040, "INITIALIZED_DATA"}, {0x00000080, "UNINITIALIZED_DATA"},
    {0x20000000, "EXECUTE"},     {0x40000000, "READ"},             {0x80000000, "WRITE"},
    {0x10000000, "SHARED"},      {0x02000000, "DISCARDABLE"},      {0x04000000, "NOT_CACHED"},
    {0x08000000, "NOT_PAGED"},   {0x00000200, "LNK_INFO"},         {0x00000800, "LNK_REMOVE"},
    {0x00001000, "LNK_COMDAT"},  {0x00008000, "GPREL"},            {0x01000000, "LNK_NRELOC_OVFL"}};
// clang-format on

template <size_t N>
std::string FlagsText(uint32_t flags, const Flag (&names)[N], std::string_view separator) {
  // Zero gives "none" rather than an empty text.
  if (flags == 0) return "none";
  std::string text;
  // Each named bit that is found is cleared from rest, so what remains is only the unnamed bits,
  // appended once after the names. For example, 2102h in kFileFlags gives "EXECUTABLE_IMAGE |
  // 32BIT_MACHINE | DLL".
  uint32_t rest = flags;
  for (const Flag& f : names) {
    if (!(flags & f.bit)) continue;
    if (!text.empty()) text += separator;
    text += f.name;
    rest &= ~f.bit;
  }
  if (rest != 0) {
    if (!text.empty()) text += separator;
    text += base::HexText(rest);
  }
  return text;
}

// True for exactly one set bit; 0 is excluded because 0 & (0 - 1) is also 0.
bool PowerOfTwo(uint32_t v) {
  return v != 0 && (v & (v - 1)) == 0;
}

// Values above 32 bits, such as sums of two 32-bit fields, are shown as FFFFFFFF.
std::string Hex(uint64_t v) {
  return base::HexText(static_cast<uint32_t>(v > 0xFFFFFFFFu ? 0xFFFFFFFFu : v));
}

// The bytes a section takes in the image: its virtual size, or its raw size when that is 0.
uint64_t SectionSpan(const ImageSectionHeader& s) {
  return s.VirtualSize != 0 ? s.VirtualSize : s.SizeOfRawData;
}

// RuleNotes and EmptyReason use the signature as the sign that the NT headers were copied in.
bool HeadersRead(const ImageInfo& info) {
  return info.nt_headers.Signature == kNtSignature;
}

// Picks the first matching reason: the headers are unread; the directory entry has an address or
// size of 0; or else the table exists but gave nothing. The last reason does not tell apart an
// empty table, one outside the image, and one past the limits. `directory` indexes DataDirectory
// unchecked; the callers pass only the import or export index.
std::string EmptyReason(const ImageInfo& info, int directory, const char* what) {
  if (!HeadersRead(info))
    return std::string("No ") + what + ": the image's headers cannot be read.";
  const ImageDataDirectory& d = info.nt_headers.OptionalHeader.DataDirectory[directory];
  if (d.VirtualAddress == 0 || d.Size == 0)
    return std::string("No ") + what + ": the image has no " + what + " directory (address " +
           Hex(d.VirtualAddress) + ", size " + Hex(d.Size) + ").";
  return std::string("No ") + what + ": the " + what + " table at " + Hex(d.VirtualAddress) +
         " (size " + Hex(d.Size) +
         ") is empty, lies outside the image, or passes the reader's limits.";
}

}  // namespace

std::string FileCharacteristicsText(uint16_t flags) {
  return FlagsText(flags, kFileFlags, " | ");
}
std::string DllCharacteristicsText(uint16_t flags) {
  return FlagsText(flags, kDllFlags, " | ");
}
// The alignment field codes n as 2^(n-1) bytes, so a value of 5 gives ALIGN_16; a value of 0 or 15
// adds no alignment text.
std::string SectionFlagsText(uint32_t flags) {
  // The alignment field (bits 20..23) is a number, not flags.
  const uint32_t align = (flags >> 20) & 0xF;
  std::string text = FlagsText(flags & ~0x00F00000u, kSectionFlags, " ");
  if (align != 0 && align <= 14) {
    // Without this, a word holding only an alignment would read "none ALIGN_16"; with it, the text
    // is "ALIGN_16".
    if (text == "none") text.clear();
    if (!text.empty()) text += ' ';
    text += "ALIGN_" + std::to_string(1u << (align - 1));
  }
  return text;
}

// 0 is named "unknown"; unlisted values show as "other (" followed by their hexadecimal value.
std::string MachineText(uint16_t machine) {
  switch (machine) {
    case 0x014C:
      return "x86";
    case 0x8664:
      return "x64";
    case 0x01C0:
      return "ARM";
    case 0x01C4:
      return "ARMv7 Thumb";
    case 0xAA64:
      return "ARM64";
    case 0x0200:
      return "Itanium";
    case 0x0000:
      return "unknown";
  }
  return "other (" + base::HexText(machine) + ")";
}

// Any value not listed, 0 included, gives "unknown".
std::string SubsystemText(uint16_t subsystem) {
  switch (subsystem) {
    case 1:
      return "native";
    case 2:
      return "Windows GUI";
    case 3:
      return "Windows console";
    case 5:
      return "OS/2 console";
    case 7:
      return "POSIX console";
    case 9:
      return "Windows CE GUI";
    case 10:
      return "EFI application";
    case 11:
      return "EFI boot service driver";
    case 12:
      return "EFI runtime driver";
    case 13:
      return "EFI ROM";
    case 14:
      return "Xbox";
    case 16:
      return "Windows boot application";
  }
  return "unknown";
}

std::string TimeStampText(uint32_t seconds) {
  // The stamp counts seconds since 1970-01-01 00:00 UTC; the time of day is the remainder after
  // whole days.
  if (seconds == 0) return "not set";
  // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
  const int64_t days = seconds / 86400;
  const int64_t rest = seconds % 86400;
  // Counts days from 0000-03-01, so each 400-year era of 146097 days begins in March and its leap
  // day ends a year. For 86400 seconds: z 719469, era 4, doe 135081, yoe 369, doy 307, mp 10,
  // which gives day 2, month 1, year 1970.
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March (0..11), so it is mapped back to 1..12.
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the civil year after the March-based year.
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // The text has 23 characters; any 32-bit input keeps the year below 2107, so four digits and 32
  // bytes suffice.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", static_cast<int>(year),
                static_cast<int>(month), static_cast<int>(day), static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return text;
}

// Checks the header fields, then data directories 0..14, then the sections, and appends notes in
// that order. The alignment and optional-header-size checks are chained with else, so each of
// those fields gets at most one note. A SizeOfImage of 0 turns off every check against the end of
// the image.
std::vector<RuleNote> RuleNotes(const ImageInfo& info) {
  std::vector<RuleNote> notes;
  if (!HeadersRead(info)) return notes;
  const ImageFileHeader& file = info.nt_headers.FileHeader;
  const ImageOptionalHeader32& opt = info.nt_headers.OptionalHeader;
  auto header = [&](size_t index, std::string text) {
    notes.push_back({NotePlace::kHeader, index, std::move(text)});
  };
  // Indexes into kHeaderLabels.
  enum {
    kEntry,
    kImageBase,
    kSizeOfImage,
    kBaseOfCode,
    kSizeOfCode,
    kSectionAlign,
    kFileAlign,
    kSubsystem,
    kSections,
    kCharacteristics,
    kTimeStamp,
    kMachine,
    kSymbols,
    kOptionalSize
  };
  // Held in 64 bits so that sums of two 32-bit fields are compared without wrapping.
  const uint64_t image_end = opt.SizeOfImage;

  if (opt.SizeOfImage == 0)
    header(kSizeOfImage, "SizeOfImage is 0: the loader needs the size of the image to map it.");
  // An entry point of 0 is not checked. An entry point equal to SizeOfImage already counts as past
  // the end.
  if (opt.AddressOfEntryPoint != 0 && image_end != 0 && opt.AddressOfEntryPoint >= image_end)
    header(kEntry,
           "The entry point lies past the end of the image (SizeOfImage " + Hex(image_end) + ").");
  // The note writes 10000 in hexadecimal: 400000 passes and 401000 gets a note.
  if (opt.ImageBase % 0x10000 != 0)
    header(kImageBase, "ImageBase must be a multiple of 10000 (64 KiB).");
  // Summed in 64 bits: a BaseOfCode of FFFFF000 plus a SizeOfCode of 2000 gives 100001000, past
  // any image, instead of wrapping to 1000.
  if (image_end != 0 && uint64_t{opt.BaseOfCode} + opt.SizeOfCode > image_end)
    header(kSizeOfCode, "The code range ends at " + Hex(uint64_t{opt.BaseOfCode} + opt.SizeOfCode) +
                            ", past the end of the image (SizeOfImage " + Hex(image_end) + ").");
  if (opt.SectionAlignment == 0)
    header(kSectionAlign, "SectionAlignment is 0: the loader needs an alignment to map sections.");
  else if (!PowerOfTwo(opt.SectionAlignment))
    header(kSectionAlign, "SectionAlignment must be a power of two.");
  else if (opt.SectionAlignment < opt.FileAlignment)
    header(kSectionAlign, "SectionAlignment must not be smaller than FileAlignment.");
  if (opt.FileAlignment == 0)
    header(kFileAlign, "FileAlignment is 0: the loader needs an alignment to find raw data.");
  else if (!PowerOfTwo(opt.FileAlignment) || opt.FileAlignment > 0x10000)
    header(kFileAlign, "FileAlignment must be a power of two of at most 10000 (64 KiB).");
  if (file.NumberOfSections > 96)
    header(kSections, "More than 96 sections: older loaders refuse the image.");
  if (!(file.Characteristics & 0x0002))
    header(kCharacteristics, "EXECUTABLE_IMAGE (2) is not set: the loader refuses the image.");
  // Every machine other than x86 gets this note, including 0 and x64.
  if (file.Machine != 0x014C)
    header(kMachine, "Not an x86 image (14C): its code is listed as x86 code all the same.");
  // The struct holds only 16 directories, so the count is capped there for both the size check and
  // the loop below.
  const uint64_t directories = opt.NumberOfRvaAndSizes < 16 ? opt.NumberOfRvaAndSizes : 16;
  // The optional header without directories is 96 bytes, and each directory adds 8; with 16
  // directories it needs at least 224 bytes.
  if (file.SizeOfOptionalHeader == 0)
    header(kOptionalSize, "SizeOfOptionalHeader is 0: an image needs its optional header.");
  else if (file.SizeOfOptionalHeader < 96 + 8 * directories)
    header(kOptionalSize, "Too small for the optional header and its " +
                              std::to_string(directories) + " data directories.");

  // This note is placed on the image as a whole, with index 0.
  if (opt.NumberOfRvaAndSizes > 16)
    notes.push_back({NotePlace::kImage, 0,
                     "NumberOfRvaAndSizes is " + Hex(opt.NumberOfRvaAndSizes) +
                         ": the format has 16 data directories at most."});

  // Data directories; the security directory (4) holds a file offset, not an address.
  for (size_t i = 0; i < 15 && i < directories; ++i) {
    // Directory 4 is skipped because it holds a file offset. An address of 0 means the directory
    // is absent, whatever its size.
    const ImageDataDirectory& d = opt.DataDirectory[i];
    if (i == 4 || d.VirtualAddress == 0) continue;
    // A size of 0 is noted only for the import, export and base relocation directories; other
    // directories face only the end check.
    if (d.Size == 0 && (i == kDirectoryImport || i == kDirectoryExport || i == kDirectoryBaseReloc))
      notes.push_back(
          {NotePlace::kDirectory, i, "An address with a size of 0: the loader needs the size."});
    else if (image_end != 0 && uint64_t{d.VirtualAddress} + d.Size > image_end)
      notes.push_back({NotePlace::kDirectory, i,
                       "Ends at " + Hex(uint64_t{d.VirtualAddress} + d.Size) +
                           ", past the end of the image (SizeOfImage " + Hex(image_end) + ")."});
  }

  // Sections.
  uint64_t previous_end = 0;
  // previous_end is the furthest end of all earlier sections, so a section that starts before it
  // overlaps at least one of them. It grows even for a section that got a note.
  for (size_t i = 0; i < info.sections.size(); ++i) {
    const ImageSectionHeader& s = info.sections[i];
    // SectionSpan returns 64 bits, so this sum cannot wrap.
    const uint64_t end = s.VirtualAddress + SectionSpan(s);
    std::string text;
    // Rules are tried in order and only the first match becomes the note: empty span, past the
    // image end, overlap, misalignment. The alignment test runs only for a power-of-two
    // SectionAlignment, which also keeps the modulo off 0.
    if (SectionSpan(s) == 0)
      text = "VirtualSize and SizeOfRawData are 0: the section maps nothing.";
    else if (image_end != 0 && end > image_end)
      text = "Ends at " + Hex(end) + ", past the end of the image (SizeOfImage " + Hex(image_end) +
             ").";
    else if (s.VirtualAddress < previous_end)
      text = "Starts at " + Hex(s.VirtualAddress) + ", inside the section before it.";
    else if (PowerOfTwo(opt.SectionAlignment) && s.VirtualAddress % opt.SectionAlignment != 0)
      text = "VirtualAddress is not a multiple of SectionAlignment.";
    if (!text.empty()) notes.push_back({NotePlace::kSection, i, std::move(text)});
    if (end > previous_end) previous_end = end;
  }
  return notes;
}

// A reason is returned whenever the list is empty or has_imports is false, even when the directory
// is absent.
std::string EmptyImportsReason(const ImageInfo& info) {
  if (info.has_imports && !info.imports.empty()) return {};
  return EmptyReason(info, kDirectoryImport, "import");
}

std::string EmptyExportsReason(const ImageInfo& info) {
  if (info.has_exports && !info.exports.empty()) return {};
  return EmptyReason(info, kDirectoryExport, "export");
}

// A section counts when it has CODE or EXECUTE and a nonzero span. The range runs from the lowest
// start to the highest end among these sections, so gaps and other sections in between fall inside
// it. For example, spans 3000 at 1000 and 800 at 5000 give [1000, 5800).
std::optional<std::pair<uint32_t, uint32_t>> ExecutableRange(
    std::span<const ImageSectionHeader> sections, uint32_t size_of_image) {
  constexpr uint32_t kExecutable = 0x00000020 | 0x20000000;  // CODE, EXECUTE
  // All ones marks "no executable section seen yet".
  uint64_t first = ~uint64_t{0};
  uint64_t last = 0;
  for (const ImageSectionHeader& s : sections) {
    if (!(s.Characteristics & kExecutable) || SectionSpan(s) == 0) continue;
    first = std::min<uint64_t>(first, s.VirtualAddress);
    last = std::max<uint64_t>(last, s.VirtualAddress + SectionSpan(s));
  }
  if (size_of_image != 0) last = std::min<uint64_t>(last, size_of_image);
  // Also nullopt when clipping to SizeOfImage leaves the end at or before the start.
  if (first == ~uint64_t{0} || last <= first) return std::nullopt;
  return std::make_pair(static_cast<uint32_t>(first), static_cast<uint32_t>(last));
}

// Unlike ParseFileHeaders, this makes no "MZ" check and accepts a section count of 0, which gives
// an empty table. When only the 1024-byte fallback read succeeds, the rest of the window stays
// zero.
std::optional<ImageHeaders> ReadImageHeaders(const TargetMemory& target, uint32_t base) {
  std::array<uint8_t, kHeaderWindow> window{};
  // A short image: read what there is, a page is the least a module has.
  if (!target.ReadMemory(base, window) &&
      !target.ReadMemory(base, std::span<uint8_t>(window.data(), 1024)))
    return std::nullopt;
  ImageDosHeader dos;
  std::memcpy(&dos, window.data(), sizeof dos);
  // Widened before the sum. With an e_lfanew of F00, the NT headers end at FF8 and fit, but a
  // single 40-byte section header then passes 4096 and the result is nullopt.
  const uint64_t lfanew = dos.e_lfanew;
  if (lfanew + sizeof(ImageNtHeaders32) > kHeaderWindow) return std::nullopt;
  ImageHeaders headers;
  std::memcpy(&headers.nt, window.data() + lfanew, sizeof headers.nt);
  if (headers.nt.Signature != kNtSignature) return std::nullopt;
  const uint64_t count = headers.nt.FileHeader.NumberOfSections;
  const uint64_t table = lfanew + sizeof(ImageNtHeaders32);
  if (table + count * sizeof(ImageSectionHeader) > kHeaderWindow) return std::nullopt;
  headers.sections.resize(static_cast<size_t>(count));
  // With a count of 0, data() of the empty vector may be null, and memcpy must not receive it.
  if (count != 0)
    std::memcpy(headers.sections.data(), window.data() + table, count * sizeof(ImageSectionHeader));
  return headers;
}

}  // namespace tarnwick::pe
