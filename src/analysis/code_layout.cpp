/*
 * Decides, line by line, whether the bytes at a listing offset are shown as a decoded instruction
 * or as data, using the analysis of the module that holds them. Line finds that module, caching it
 * in last_, then chooses by the byte's kind and section. Decoded instructions go to the decoder.
 * Sections without code get DWORD, string, run or byte lines, and switch tables get DWORD or BYTE
 * lines. Unreached code is decoded but cut short at relocations and known bytes. Bytes and Dword
 * format data lines with the same byte column the decoder fills.
 */
#include "analysis/code_layout.h"

#include <algorithm>
#include <cstring>

#include "analysis/module_lookup.h"
#include "base/hex_text.h"

namespace tarnwick::analysis {
namespace {

// Bytes shown on one data line at most (their pairs fit the byte column).
constexpr uint32_t kDataLineBytes = 8;
// Shortest text shown as a string in a data section.
constexpr uint32_t kMinString = 4;

// Each byte becomes two hex digits, three columns apart, padded to the decoder's byte column
// width; bytes that would not fit the column are left out.
void AppendColumn(std::span<const uint8_t> bytes, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string col(disasm::kByteColumnWidth, ' ');
  for (size_t i = 0; i < bytes.size() && 3 * i + 1 < col.size(); ++i) {
    col[3 * i] = kHex[bytes[i] >> 4];
    col[3 * i + 1] = kHex[bytes[i] & 15];
  }
  out.append(col);
}

bool Printable(uint8_t b) {
  return b >= 0x20 && b < 0x7F;
}

}  // namespace

CodeLine CodeLayout::Decoded(uint32_t offset, std::string& text, bool with_text) const {
  const disasm::Decoded d =
      disasm::Decode(code_, from_, from_ + offset, {.byte_column = true, .text = with_text}, text);
  CodeLine line;
  line.length = d.length;
  line.results = d.results;
  return line;
}

CodeLine CodeLayout::Bytes(uint32_t offset, uint32_t length, std::string& text) const {
  // The length is held between 1 and the bytes left in the listing, so every line advances.
  length = std::max<uint32_t>(
      1, std::min<uint32_t>(length, static_cast<uint32_t>(code_.size() - offset)));
  const std::span<const uint8_t> b = code_.subspan(offset, length);
  text.clear();
  CodeLine line;
  line.data = true;
  // A run of one byte value: the decoder's run form.
  if (length >= 2 && std::all_of(b.begin(), b.end(), [&](uint8_t v) { return v == b[0]; })) {
    AppendColumn(b.first(std::min<size_t>(b.size(), kDataLineBytes)), text);
    text += "BYTE ";
    text += std::to_string(b[0]);
    text += " DUP(";
    text += std::to_string(length);
    text += ')';
    line.length = length;
    return line;
  }
  length = std::min(length, kDataLineBytes);
  AppendColumn(b.first(length), text);
  text += "BYTE ";
  for (uint32_t i = 0; i < length; ++i) {
    if (i != 0) text += ',';
    base::AppendHex(text, b[i]);
    // AppendHex writes 0x0A as "A"; a zero goes in before that last digit to make "0A".
    if (b[i] < 16) text.insert(text.end() - 1, '0');
  }
  line.length = length;
  return line;
}

CodeLine CodeLayout::Dword(uint32_t offset, const ModuleAnalyses::Module& m,
                           std::string& text) const {
  uint32_t value = 0;
  std::memcpy(&value, code_.data() + offset, 4);
  text.clear();
  AppendColumn(code_.subspan(offset, 4), text);
  text += "DWORD ";
  base::AppendHex(text, value);
  const uint32_t rva = from_ + offset - m.base;
  std::string name;
  if (const ImportSlot* slot = m.image->ImportAt(rva)) {
    name = std::string(ModuleBaseName(slot->module)) + "." + slot->function;
  } else if (value - m.base < m.size) {
    name = FunctionNameIn(m, value - m.base);
  }
  if (!name.empty()) {
    text += " ; ";
    text += name;
  }
  CodeLine line;
  line.length = 4;
  line.data = true;
  return line;
}

CodeLine CodeLayout::Line(uint32_t offset, std::string& text, bool with_text) const {
  if (!analyses_) return Decoded(offset, text, with_text);
  const uint32_t address = from_ + offset;
  const ModuleAnalyses::Module* m = last_;
  // The same unsigned test also rejects addresses below the cached module's base.
  if (m == nullptr || address - m->base >= m->size) {
    m = analyses_->At(address);
    if (m == nullptr) return Decoded(offset, text, with_text);
    last_ = m;
  }
  const ModuleImage& image = *m->image;
  const ModuleAnalysis& an = *m->analysis;
  const uint32_t rva = address - m->base;
  // Most lines: an instruction the analysis decoded (only ever in code sections).
  const ByteKind kind = an.KindAt(rva);
  if (kind == kInstruction) return Decoded(offset, text, with_text);
  const uint32_t avail = static_cast<uint32_t>(code_.size() - offset);
  // The bytes up to the end of the listing and of the module.
  const uint32_t room =
      std::min<uint64_t>(avail, uint64_t{image.size()} - std::min(rva, image.size()));
  const ImageSection* section = image.SectionAt(rva);
  const std::vector<uint32_t>& relocs = image.relocations();
  // to_reloc keeps strings, runs and data lines from covering a relocated address, and shows one
  // as a DWORD when it starts here.
  const size_t next_reloc = image.FirstRelocationFrom(rva);
  const uint32_t to_reloc =
      next_reloc < relocs.size() ? relocs[next_reloc] - rva : UINT32_MAX;  // 0 when one is here

  if (section == nullptr || !section->code) {
    // The headers, or a section without code: data only.
    if (room >= 4 && (image.ImportAt(rva) != nullptr || to_reloc == 0))
      return Dword(offset, *m, text);
    uint32_t n = 0;
    const std::span<const uint8_t> b = code_.subspan(offset, room);
    while (n < b.size() && Printable(b[n])) ++n;
    // A string needs at least four printable bytes, a NUL within the room, and no relocation
    // starting inside it.
    if (n >= kMinString && n < b.size() && b[n] == 0 && n < to_reloc) {
      // At most 16 characters per line: "Hello" (n = 5) gives BYTE "Hello",0 over 6 bytes, while a
      // 20-character string shows 16 without ",0" and the next line starts at its 17th character.
      const uint32_t shown = std::min<uint32_t>(n, 2 * kDataLineBytes);
      const bool ends = shown == n;
      text.clear();
      AppendColumn(b.first(std::min<uint32_t>(shown + (ends ? 1 : 0), 16)), text);
      text += "BYTE \"";
      text.append(reinterpret_cast<const char*>(b.data()), shown);
      text += ends ? "\",0" : "\"";
      CodeLine line;
      line.length = shown + (ends ? 1 : 0);
      line.data = true;
      return line;
    }
    uint32_t run = 1;
    while (run < b.size() && b[run] == b[0] && run < to_reloc) ++run;
    // Four or more equal bytes, counted up to the next relocation, take the run form.
    if (run >= 4) return Bytes(offset, run, text);
    // A relocation here with under four bytes of room still makes a one-byte line; otherwise a
    // line stops before the next relocation, at the room, and at eight bytes.
    uint32_t limit = std::min({room, to_reloc == 0 ? 1 : to_reloc, kDataLineBytes});
    // A data line ends before an import slot.
    for (uint32_t i = 1; i < limit; ++i) {
      if (image.ImportAt(rva + i) != nullptr) {
        limit = i;
        break;
      }
    }
    return Bytes(offset, limit, text);
  }

  switch (kind) {
    case kData: {
      const SwitchTable* t = an.TableAt(rva);
      // Only 4-byte-aligned offsets inside a switch table's entries become DWORD lines, which name
      // the case target.
      if (t != nullptr && rva - t->table < 4 * t->entries && (rva - t->table) % 4 == 0 && room >= 4)
        return Dword(offset, *m, text);
      // Other data, including the bytes past the entries, is grouped up to eight per line,
      // stopping where the kind or the table changes or where entries begin.
      uint32_t n = 1;
      while (n < std::min(room, kDataLineBytes) && an.KindAt(rva + n) == kData &&
             an.TableAt(rva + n) == t && (t == nullptr || rva + n - t->table >= 4 * t->entries))
        ++n;
      return Bytes(offset, n, text);
    }
    default:
      break;
  }
  // Bytes no path reached (or a listing that starts inside an instruction): decoded, unless
  // a relocated address or known code or data says otherwise.
  if (to_reloc == 0 && room >= 4) return Dword(offset, *m, text);
  // A relocation starting one to three bytes back covers this byte, so its remaining 4 - back
  // bytes become one data line and no instruction starts inside a relocated address.
  for (uint32_t back = 1; back <= 3 && back <= rva; ++back) {
    if (image.Relocated(rva - back)) return Bytes(offset, 4 - back, text);
  }
  CodeLine line = Decoded(offset, text, with_text);
  // An instruction that would run into bytes the analysis knows as an instruction or as data is
  // cut to a data line just before them.
  for (uint32_t i = 1; i < line.length; ++i) {
    const ByteKind k = an.KindAt(rva + i);
    if (k == kInstruction || k == kData) return Bytes(offset, i, text);
  }
  // A relocation starting inside the instruction must also end inside it: with length 5, one at
  // offset 1 is an operand and the line stays, while one at offset 3 would run past the end, so
  // the 3 bytes before it become data.
  if (to_reloc < line.length && to_reloc + 4 > line.length) return Bytes(offset, to_reloc, text);
  return line;
}

}  // namespace tarnwick::analysis
