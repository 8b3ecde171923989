// What the PE information window shows beside the raw header values: the flags and dates
// they stand for, the values that break the format's rules (each with a sentence saying
// which rule), why an import or export table shows nothing, and the range of the executable
// sections, which stands for the code range when the header gives none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pe/image_parser.h"
#include "pe/target_memory.h"

namespace tarnwick::pe {

// Flag names joined by " | ", bits without a name as hexadecimal; "none" for 0.
std::string FileCharacteristicsText(uint16_t flags);
std::string DllCharacteristicsText(uint16_t flags);
// Section flags: contents, then access ("CODE EXECUTE READ"), then the rest.
std::string SectionFlagsText(uint32_t flags);
std::string MachineText(uint16_t machine);
std::string SubsystemText(uint16_t subsystem);
// Seconds since 1970-01-01 UTC as "2009-07-14 01:15:51 UTC"; "not set" for 0.
std::string TimeStampText(uint32_t seconds);

// Where a note belongs: a header value (its index in kHeaderLabels), the image as a whole, a
// data directory (0..14) or a section (table index).
enum class NotePlace { kHeader, kImage, kDirectory, kSection };
struct RuleNote {
  NotePlace place;
  size_t index = 0;
  std::string text;  // which rule the value breaks, in a sentence
};
// The values of the parsed headers that break the format's rules. Nothing for headers that
// could not be read.
std::vector<RuleNote> RuleNotes(const ImageInfo& info);

// Why the import tree or the export list is empty; empty when it is not.
std::string EmptyImportsReason(const ImageInfo& info);
std::string EmptyExportsReason(const ImageInfo& info);

// The relative range [first, second) from the start of the first executable section (code
// or execute flag) to the end of the last one, within SizeOfImage when that is set; nullopt
// when there is no such section or the range is empty.
std::optional<std::pair<uint32_t, uint32_t>> ExecutableRange(
    std::span<const ImageSectionHeader> sections, uint32_t size_of_image);

// The headers and section table of the image at `base` in `target` (only the first 4096
// bytes are read); nullopt when they cannot be read or are not PE headers.
struct ImageHeaders {
  ImageNtHeaders32 nt;
  std::vector<ImageSectionHeader> sections;
};
std::optional<ImageHeaders> ReadImageHeaders(const TargetMemory& target, uint32_t base);

}  // namespace tarnwick::pe
