/*
 * Finds printable strings in a module's sections, ASCII and UTF-16 at once, and indexes which
 * instructions of a module refer to which addresses inside it. Sections are read chunk by chunk
 * through ForEachChunk. Each chunk's finished strings are sorted by address and handed to the
 * callback before the next chunk is read. A callback that returns false ends the whole scan.
 */
#include "listing/module_strings.h"

#include <algorithm>

#include "listing/reference_scan.h"

namespace tarnwick::listing {
namespace {

bool Graphic(uint32_t c) {
  // Tab and bytes 0x20 to 0x7E only.
  return c == '\t' || (c >= 0x20 && c <= 0x7E);
}

// A run of characters being collected.
struct Run {
  uint32_t start = 0;
  uint32_t length = 0;
  std::string text;

  void Add(char c) {
    // length counts every character, while text stops growing at kMaxStringText, so a long string
    // keeps its true length.
    if (text.size() < kMaxStringText) text.push_back(c);
    ++length;
  }
  void Restart(uint32_t at) {
    start = at;
    length = 0;
    text.clear();
  }
};

}  // namespace

std::string_view StringEncodingText(StringEncoding e) {
  return e == StringEncoding::kAscii ? "ascii" : "utf-16";
}

void ForEachModuleString(const pe::TargetMemory& memory, const ModuleSpan& module,
                         uint32_t min_length,
                         const std::function<bool(const ModuleString&)>& found) {
  // A minimum of 0 would report empty runs, so it is treated as 1.
  if (min_length == 0) min_length = 1;
  bool go_on = true;
  for (const ModuleSection& s : module.sections) {
    if (!go_on) return;
    Run ascii;
    Run wide;
    bool have_low = false;  // the first byte of a UTF-16 unit is pending
    uint8_t low = 0;
    uint64_t expected = s.start;
    // Each finished run found in this chunk, both encodings, merged by address.
    std::vector<ModuleString> pending;
    auto emit = [&](Run& r, StringEncoding e) {
      if (r.length >= min_length) {
        pending.push_back({r.start, e, r.length, r.text, s.name});
      }
    };
    auto flush = [&]() {
      std::stable_sort(
          pending.begin(), pending.end(),
          [](const ModuleString& a, const ModuleString& b) { return a.address < b.address; });
      for (const ModuleString& m : pending) {
        if (!found(m)) return false;
      }
      pending.clear();
      return true;
    };
    go_on = ForEachChunk(memory, s.start, s.size, 0,
                         [&](uint32_t at, std::span<const uint8_t> bytes, size_t) {
                           // expected is the address just after the previous chunk, so any other
                           // start means unreadable bytes lay between.
                           if (at != expected) {  // an unreadable gap ends both runs
                             emit(ascii, StringEncoding::kAscii);
                             emit(wide, StringEncoding::kUtf16);
                             ascii.Restart(at);
                             wide.Restart(at);
                             have_low = false;
                           }
                           for (size_t i = 0; i < bytes.size(); ++i) {
                             const uint8_t b = bytes[i];
                             const uint32_t a = at + static_cast<uint32_t>(i);
                             if (Graphic(b)) {
                               if (ascii.length == 0) ascii.start = a;
                               ascii.Add(static_cast<char>(b));
                             } else {
                               emit(ascii, StringEncoding::kAscii);
                               ascii.Restart(a + 1);
                             }
                             // UTF-16 is read as little-endian units: a graphic low byte followed
                             // by a zero high byte is one character.
                             if (!have_low) {
                               if (wide.length == 0) wide.start = a;
                               low = b;
                               have_low = true;
                               continue;
                             }
                             have_low = false;
                             if (b == 0 && Graphic(low)) {
                               wide.Add(static_cast<char>(low));
                               continue;
                             }
                             // The unit is no character: the next try starts at its second
                             // byte, which becomes the first byte of the next unit.
                             emit(wide, StringEncoding::kUtf16);
                             // Example: the bytes 41 41 00 fail as the unit 41 41, then the second
                             // 41 pairs with 00 and starts a one-character string at its own
                             // address, so strings at odd addresses are found.
                             wide.Restart(a);
                             low = b;
                             have_low = true;
                           }
                           expected = uint64_t{at} + bytes.size();
                           // Delivering per chunk keeps strings in address order within each
                           // chunk, and false from the callback stops ForEachChunk.
                           return flush();
                         });
    if (!go_on) return;
    // Runs still open at the section's end are reported here.
    emit(ascii, StringEncoding::kAscii);
    emit(wide, StringEncoding::kUtf16);
    go_on = flush();
  }
}

ReferenceIndex::ReferenceIndex(const pe::TargetMemory& memory, const ModuleSpan& module) {
  std::vector<OperandReference> operands;
  const uint64_t end = uint64_t{module.base} + module.size;
  WalkModuleCode(memory, module, [&](const WalkedInstruction& ins) {
    operands.clear();
    OperandReferences(*ins.results, ins.text, operands);
    for (const OperandReference& o : operands) {
      // Only operand values inside the module's image are kept, as (target, instruction) pairs.
      if (o.value >= module.base && o.value < end) refs_.emplace_back(o.value, ins.address);
    }
    return true;
  });
  std::sort(refs_.begin(), refs_.end());
  // Sorting by target and then dropping duplicates lets SourcesOf find a target's sources with one
  // binary search. An instruction that names a target twice appears once.
  refs_.erase(std::unique(refs_.begin(), refs_.end()), refs_.end());
}

std::vector<uint32_t> ReferenceIndex::SourcesOf(uint32_t address) const {
  std::vector<uint32_t> out;
  // Pairing with 0 finds the first entry for the address, since 0 is the smallest source, and the
  // sources come out in ascending order.
  auto it = std::lower_bound(refs_.begin(), refs_.end(), std::make_pair(address, uint32_t{0}));
  for (; it != refs_.end() && it->first == address; ++it) out.push_back(it->second);
  return out;
}

}  // namespace tarnwick::listing
