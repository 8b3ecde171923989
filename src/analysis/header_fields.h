// The fields of a PE image's headers by offset, for saying which field of a module's headers
// changed: the DOS header and stub, the PE signature, the file header, the optional header of
// either form with its data directories, and the section table.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tarnwick::analysis {

struct HeaderField {
  uint32_t offset = 0;  // from the image's start
  uint32_t size = 0;
  // "FileHeader.TimeDateStamp", "OptionalHeader.DataDirectory[Import].Size",
  // "Section[0] .text Characteristics", "DOS stub", "header padding".
  std::string name;
  bool text = false;  // a section's name: shown as text, not as a number
  // A field the loader writes when it maps the image (ImageBase, set to where it went).
  bool loader_writes = false;
};

// The field of the headers `head` (the image's first bytes, as its file has them) that holds
// byte `offset`. Headers that cannot be read give one field "headers" over all of `head`.
HeaderField HeaderFieldAt(std::span<const uint8_t> head, uint32_t offset);

}  // namespace tarnwick::analysis
