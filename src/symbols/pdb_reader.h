// A program database (PDB) read as untrusted bytes: the MSF container (superblock, stream
// directory, block lists), the PDB information stream (GUID and age), and from the DBI stream
// the section headers, the public and global symbol records and every module's procedures.
// Every stream size, block index and record length is checked before it is used; a stream is
// never larger than the file, so memory stays a small multiple of the file's size.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pe/pe_file.h"
#include "symbols/symbol.h"

namespace tarnwick::symbols {

struct PdbIdentity {
  std::array<uint8_t, 16> guid{};
  uint32_t age = 0;      // of the PDB information stream
  uint32_t dbi_age = 0;  // of the DBI stream, the one a module's CodeView record names
};

struct PdbReadResult {
  bool ok = false;    // false: not a PDB this reader understands; `error` says why
  std::string error;  // one line
  PdbIdentity identity;
  SymbolReadResult read;  // publics, global data and procedures, RVAs from the section headers
};

// Reads the identity only (superblock, directory, information and DBI headers).
PdbReadResult ReadPdbIdentity(std::span<const uint8_t> file);

// Reads the identity and the symbols. Segment:offset pairs become RVAs through the PDB's own
// section headers, or through `sections` (the module's) when the PDB has none.
PdbReadResult ReadPdb(std::span<const uint8_t> file,
                      const std::vector<pe::SectionHeader>& sections = {});

}  // namespace tarnwick::symbols
