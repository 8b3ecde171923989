#include "analysis/module_strings.h"

#include <algorithm>
#include <array>

#include "analysis/reference_scan.h"

namespace tarnwick::analysis {
namespace {

// The characters a string is made of: tab and 0x20 to 0x7E.
constexpr std::array<bool, 256> kGraphic = [] {
  std::array<bool, 256> t{};
  t['\t'] = true;
  for (int c = 0x20; c <= 0x7E; ++c) t[c] = true;
  return t;
}();

// A run of characters being collected; it may go on in the next chunk.
struct Run {
  uint32_t start = 0;
  uint32_t length = 0;
  std::string text;

  void Add(const uint8_t* chars, size_t count) {
    const size_t room = kMaxStringText - text.size();
    text.append(reinterpret_cast<const char*>(chars), std::min(count, room));
    length += static_cast<uint32_t>(count);
  }
};

// Both encodings' runs of one section, fed its readable chunks in order. Each run that ends
// and is long enough is kept, each encoding's in address order, until Hand() merges them.
class SectionStrings {
 public:
  SectionStrings(uint32_t min_length, std::string_view section)
      : min_length_(min_length), section_(section) {}

  void Chunk(uint32_t at, std::span<const uint8_t> bytes) {
    if (at != expected_) End();  // an unreadable gap ends both runs
    expected_ = uint64_t{at} + bytes.size();
    Ascii(at, bytes);
    Utf16(at, bytes);
  }

  // Ends both runs (the ASCII one first, as it is the first to end when both start alike).
  void End() {
    Emit(ascii_, StringEncoding::kAscii);
    Emit(wide_, StringEncoding::kUtf16);
    have_low_ = false;
  }

  // Calls `found` for the strings kept, merged by address (ASCII first at the same address,
  // as it ends first), and forgets them; false when `found` asked to stop.
  bool Hand(const std::function<bool(const ModuleString&)>& found) {
    size_t a = 0;
    size_t w = 0;
    bool go_on = true;
    while (go_on && (a < ascii_found_.size() || w < wide_found_.size())) {
      const bool ascii =
          w == wide_found_.size() ||
          (a < ascii_found_.size() && ascii_found_[a].address <= wide_found_[w].address);
      go_on = found(ascii ? ascii_found_[a++] : wide_found_[w++]);
    }
    ascii_found_.clear();
    wide_found_.clear();
    return go_on;
  }

 private:
  void Emit(Run& r, StringEncoding e) {
    if (r.length >= min_length_) {
      (e == StringEncoding::kAscii ? ascii_found_ : wide_found_)
          .push_back({r.start, e, r.length, std::move(r.text), section_});
    }
    r.length = 0;
    r.text.clear();
  }

  // Most runs of either kind are a few characters of code or data: a run that starts and ends
  // inside one chunk is copied only when it is long enough.
  void Ascii(uint32_t at, std::span<const uint8_t> bytes) {
    const uint8_t* b = bytes.data();
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
      if (!kGraphic[b[i]]) {
        if (ascii_.length != 0) Emit(ascii_, StringEncoding::kAscii);  // one the last chunk began
        while (++i < n && !kGraphic[b[i]]) {
        }
        continue;
      }
      size_t j = i + 1;
      while (j < n && kGraphic[b[j]]) ++j;
      if (j < n && ascii_.length + (j - i) < min_length_) {  // ends here, too short
        ascii_.length = 0;
        ascii_.text.clear();
      } else {
        if (ascii_.length == 0) ascii_.start = at + static_cast<uint32_t>(i);
        ascii_.Add(b + i, j - i);
        if (j < n) Emit(ascii_, StringEncoding::kAscii);
      }
      i = j;
    }
  }

  // UTF-16LE units of a character in range and a zero byte. A unit that is no character ends
  // the run, and the next try starts at its second byte.
  void Utf16(uint32_t at, std::span<const uint8_t> bytes) {
    const uint8_t* b = bytes.data();
    const size_t n = bytes.size();
    size_t p = 0;
    if (have_low_ && n != 0) {  // the unit begun at the end of the last chunk
      have_low_ = false;
      if (b[0] == 0 && kGraphic[low_]) {
        wide_.Add(&low_, 1);
        p = 1;
      } else {
        Emit(wide_, StringEncoding::kUtf16);
      }
    }
    while (p + 1 < n) {
      if (b[p + 1] != 0 || !kGraphic[b[p]]) {  // no character: skip to the next one
        Emit(wide_, StringEncoding::kUtf16);
        ++p;
        while (p + 1 < n && (b[p + 1] != 0 || !kGraphic[b[p]])) ++p;
        continue;
      }
      size_t q = p;
      while (q + 1 < n && b[q + 1] == 0 && kGraphic[b[q]]) q += 2;
      const size_t count = (q - p) / 2;
      if (q + 1 < n) {  // the unit at q is no character: the run ends here
        if (wide_.length + count >= min_length_) {
          if (wide_.length == 0) wide_.start = at + static_cast<uint32_t>(p);
          AddUnits(b + p, count);
          Emit(wide_, StringEncoding::kUtf16);
        } else if (wide_.length != 0) {
          wide_.length = 0;
          wide_.text.clear();
        }
        p = q + 1;
        continue;
      }
      if (count != 0 && wide_.length == 0) wide_.start = at + static_cast<uint32_t>(p);
      AddUnits(b + p, count);
      p = q;
    }
    if (p < n) {  // one byte left: the first of a unit the next chunk completes
      if (wide_.length == 0) wide_.start = at + static_cast<uint32_t>(p);
      low_ = b[p];
      have_low_ = true;
    }
  }

  void AddUnits(const uint8_t* units, size_t count) {
    const size_t keep = std::min(count, kMaxStringText - wide_.text.size());
    for (size_t k = 0; k < keep; ++k) wide_.text.push_back(static_cast<char>(units[2 * k]));
    wide_.length += static_cast<uint32_t>(count);
  }

  const uint32_t min_length_;
  const std::string_view section_;
  std::vector<ModuleString> ascii_found_;
  std::vector<ModuleString> wide_found_;
  Run ascii_;
  Run wide_;
  bool have_low_ = false;
  uint8_t low_ = 0;
  uint64_t expected_ = 0;
};

}  // namespace

std::string_view StringEncodingText(StringEncoding e) {
  return e == StringEncoding::kAscii ? "ascii" : "utf-16";
}

void ForEachModuleString(const pe::TargetMemory& memory, const ModuleSpan& module,
                         uint32_t min_length,
                         const std::function<bool(const ModuleString&)>& found) {
  if (min_length == 0) min_length = 1;
  for (const ModuleSection& s : module.sections) {
    SectionStrings strings(min_length, s.name);
    const bool go_on = ForEachChunk(memory, s.start, s.size, 0,
                                    [&](uint32_t at, std::span<const uint8_t> bytes, size_t) {
                                      strings.Chunk(at, bytes);
                                      return strings.Hand(found);
                                    });
    if (!go_on) return;
    strings.End();
    if (!strings.Hand(found)) return;
  }
}

ReferenceIndex::ReferenceIndex(const pe::TargetMemory& memory, const ModuleSpan& module) {
  std::vector<OperandReference> operands;
  const uint64_t end = uint64_t{module.base} + module.size;
  WalkModuleCode(memory, module, [&](const WalkedInstruction& ins) {
    operands.clear();
    OperandReferences(*ins.results, ins.text, operands);
    for (const OperandReference& o : operands) {
      if (o.value >= module.base && o.value < end) refs_.emplace_back(o.value, ins.address);
    }
    return true;
  });
  std::sort(refs_.begin(), refs_.end());
  refs_.erase(std::unique(refs_.begin(), refs_.end()), refs_.end());
}

std::vector<uint32_t> ReferenceIndex::SourcesOf(uint32_t address) const {
  std::vector<uint32_t> out;
  auto it = std::lower_bound(refs_.begin(), refs_.end(), std::make_pair(address, uint32_t{0}));
  for (; it != refs_.end() && it->first == address; ++it) out.push_back(it->second);
  return out;
}

}  // namespace tarnwick::analysis
