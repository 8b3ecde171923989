/*
 * Finds a loaded module by name, lists its sections from the headers in the target, and walks
 * ranges of target memory in bounded chunks. ForEachChunk reads up to kScanChunk plus an overlap
 * and falls back to page reads around unreadable pages. WalkModuleCode drives it over each code
 * section and carries a resume address between chunks, so an instruction crossing a chunk end is
 * decoded once.
 */
#include "analysis/module_scan.h"

#include <algorithm>

#include "base/ascii_case.h"
#include "base/shown_text.h"
#include "pe/image_parser.h"
#include "pe/image_reader.h"
#include "pe/pe_file.h"

namespace tarnwick::analysis {
namespace {

// Bytes one decode may look at past its start: an instruction is at most 15, a data line
// covers at most 16.
constexpr uint32_t kInstructionWindow = 32;

std::string_view Stem(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

}  // namespace

const process::ModuleRecord* FindModuleByName(const process::ModuleRegistry& modules,
                                              std::string_view name) {
  // Two passes: an exact file name anywhere in the list wins over a stem match. "kernel32" matches
  // only in the second pass, where Stem cuts at the last dot.
  if (name.empty()) return nullptr;
  for (const process::ModuleRecord& r : modules.records()) {
    if (base::SameNameNoCase(r.name, name)) return &r;
  }
  for (const process::ModuleRecord& r : modules.records()) {
    if (!r.name.empty() && base::SameNameNoCase(Stem(r.name), name)) return &r;
  }
  return nullptr;
}

std::optional<ModuleSpan> OpenModule(const process::ModuleRegistry& modules,
                                     const pe::TargetMemory& memory, std::string_view name,
                                     std::string& error) {
  const process::ModuleRecord* record = FindModuleByName(modules, name);
  if (record == nullptr) {
    error = "no module named '" + base::ShownText(name) + "' is loaded";
    return std::nullopt;
  }
  ModuleSpan span;
  span.name = record->name;
  span.base = record->base;
  span.size = record->size;
  const pe::ImageInfo image = pe::ParseImage(memory, record->base);
  // A zero signature is taken as the sign that ParseImage could not read the headers.
  if (image.nt_headers.Signature == 0) {
    error = "the headers of " + base::ShownText(record->name) + " cannot be read";
    return std::nullopt;
  }
  const uint64_t end = uint64_t{record->base} + record->size;
  for (const pe::ImageSectionHeader& h : image.sections) {
    ModuleSection s;
    s.name.assign(reinterpret_cast<const char*>(h.Name),
                  std::find(h.Name, h.Name + 8, uint8_t{0}) - h.Name);
    const uint64_t start = uint64_t{record->base} + h.VirtualAddress;
    const uint64_t size = h.VirtualSize != 0 ? h.VirtualSize : h.SizeOfRawData;
    if (start >= end || size == 0) continue;
    s.start = static_cast<uint32_t>(start);
    s.size = static_cast<uint32_t>(std::min<uint64_t>(size, end - start));
    s.code = (h.Characteristics & (pe::kSectionCode | pe::kSectionExecute)) != 0;
    span.sections.push_back(std::move(s));
  }
  return span;
}

bool ForEachChunk(const pe::TargetMemory& memory, uint32_t start, uint32_t size, uint32_t overlap,
                  const std::function<bool(uint32_t, std::span<const uint8_t>, size_t)>& chunk) {
  // Capped at 4 GiB so a range running past the 32-bit address space ends there.
  const uint64_t end = std::min<uint64_t>(uint64_t{start} + size, uint64_t{1} << 32);
  std::vector<uint8_t> buffer;
  for (uint64_t at = start; at < end;) {
    const uint64_t own = std::min<uint64_t>(kScanChunk, end - at);
    const uint64_t want = std::min<uint64_t>(own + overlap, end - at);
    buffer.resize(static_cast<size_t>(want));
    if (memory.ReadMemory(static_cast<uint32_t>(at), buffer)) {
      if (!chunk(static_cast<uint32_t>(at), buffer, static_cast<size_t>(own))) return false;
      at += own;
      continue;
    }
    // Page by page: each readable run of pages is a chunk of its own.
    uint64_t run = at;
    size_t held = 0;
    const uint64_t stop = at + own;
    for (uint64_t p = at; p < stop;) {
      // Reads up to the next page boundary or the chunk's end. The first read from an unaligned
      // start is shorter. Overlap bytes are not read on this path, so each run is passed with own
      // equal to its length.
      const uint64_t next =
          std::min<uint64_t>((p / pe::kTargetPageSize + 1) * pe::kTargetPageSize, stop);
      std::span<uint8_t> piece(buffer.data() + held, static_cast<size_t>(next - p));
      if (memory.ReadMemory(static_cast<uint32_t>(p), piece)) {
        held += piece.size();
      } else {
        // An unreadable page ends the current run: pages A, B, C with B unreadable give one call
        // for A and one for C, each at its own address.
        if (held != 0 && !chunk(static_cast<uint32_t>(run), {buffer.data(), held}, held)) {
          return false;
        }
        held = 0;
        run = next;
      }
      p = next;
    }
    if (held != 0 && !chunk(static_cast<uint32_t>(run), {buffer.data(), held}, held)) return false;
    at = stop;
  }
  return true;
}

uint64_t WalkModuleCode(const pe::TargetMemory& memory, const ModuleSpan& module,
                        const std::function<bool(const WalkedInstruction&)>& visit) {
  uint64_t count = 0;
  bool go_on = true;
  for (const ModuleSection& s : module.sections) {
    if (!s.code || !go_on) continue;
    // An instruction that runs past a chunk's own bytes is decoded in that chunk (the
    // overlap holds it); the next chunk starts where the walk got to.
    uint64_t resume = s.start;
    const uint64_t end = uint64_t{s.start} + s.size;
    while (go_on && resume < end) {
      const uint64_t from = resume;
      go_on = ForEachChunk(
          memory, static_cast<uint32_t>(from), static_cast<uint32_t>(end - from),
          kInstructionWindow, [&](uint32_t at, std::span<const uint8_t> bytes, size_t own) {
            // A chunk after an unreadable gap starts a new walk at its start.
            size_t pos = at >= resume ? 0 : resume - at;
            // pos is how far earlier chunks' instructions already reach into this one. An
            // instruction that began in the previous chunk and ended in its overlap makes this
            // chunk start past those bytes. After a gap, resume lies behind `at`, so pos is 0.
            if (pos < own) {
              const size_t first = pos;
              disasm::InstructionWalker w(bytes.subspan(first), at + static_cast<uint32_t>(first));
              while (pos < own && w.Next()) {
                ++count;
                WalkedInstruction ins;
                ins.address = w.Address();
                ins.length = w.Length();
                ins.results = &w.Results();
                ins.text = w.Text();
                if (!visit(ins)) return false;
                // The walker's offset is counted from `first`: first 10, offset 5, length 3 gives
                // pos 18.
                pos = first + w.Offset() + w.Length();
              }
            }
            // When the decoder stops before `own`, resume stays there. The next chunk starts
            // beyond it, so decoding restarts at that chunk's start.
            resume = uint64_t{at} + pos;
            return true;
          });
      // ForEachChunk has walked to the end (or was stopped).
      break;
    }
  }
  return count;
}

}  // namespace tarnwick::analysis
