// The gaps: bytes of the code sections no path reached. Padding (INT3, NOPs, zeros) is marked
// as padding; a function start is looked for where compilers put one (right after code or
// padding, at an aligned address, or where a prologue stands), and taken only when decoding it
// is consistent: every instruction valid and of the kind compilers emit, no instruction
// overlapping known code, tables or padding, every jump and call into the code.
#include <algorithm>
#include <initializer_list>

#include "analysis/analyser.h"
#include "disasm/dis_asm.h"

namespace tarnwick::analysis {
namespace {

// Instructions a consistent start is checked for at most; beyond that it is taken.
constexpr uint32_t kTrialInstructions = 4096;
// Function starts are often aligned to this.
constexpr uint32_t kFunctionAlignment = 16;

bool StartsWith(std::span<const uint8_t> b, std::initializer_list<uint8_t> pattern) {
  return b.size() >= pattern.size() && std::equal(pattern.begin(), pattern.end(), b.begin());
}

// The first instructions of a function as compilers make them.
bool Prologue(std::span<const uint8_t> b) {
  return StartsWith(b, {0x55, 0x8B, 0xEC}) || StartsWith(b, {0x55, 0x89, 0xE5}) ||
         StartsWith(b, {0x8B, 0xFF, 0x55, 0x8B, 0xEC}) || StartsWith(b, {0x6A, 0xFF, 0x68}) ||
         StartsWith(b, {0x6A, 0xFE, 0x68}) || StartsWith(b, {0x83, 0xEC}) ||
         StartsWith(b, {0x81, 0xEC}) || StartsWith(b, {0x55, 0x57, 0x56, 0x53}) ||
         StartsWith(b, {0x53, 0x56, 0x57}) || StartsWith(b, {0x56, 0x57});
}

// The frame a function opens with (PUSH EBP; MOV EBP,ESP, after a hot-patch MOV EDI,EDI) or the
// structured exception handling frame MSVC opens it with (PUSH -1 or -2; PUSH handler).
bool FramePrologue(std::span<const uint8_t> b) {
  return StartsWith(b, {0x55, 0x8B, 0xEC}) || StartsWith(b, {0x55, 0x89, 0xE5}) ||
         StartsWith(b, {0x8B, 0xFF, 0x55, 0x8B, 0xEC}) || StartsWith(b, {0x6A, 0xFF, 0x68}) ||
         StartsWith(b, {0x6A, 0xFE, 0x68});
}

// A first instruction that saves a register (PUSH EBP, EBX, ESI, EDI, ECX).
bool SavesRegister(std::span<const uint8_t> b) {
  return !b.empty() &&
         (b[0] == 0x55 || b[0] == 0x53 || b[0] == 0x56 || b[0] == 0x57 || b[0] == 0x51);
}

}  // namespace

bool Analyser::Consistent(uint32_t start, bool& joins) {
  joins = false;
  ClearTrial();
  std::vector<uint32_t>& stack = trial_stack_;
  stack.assign(1, start);
  uint32_t count = 0;
  const uint32_t size = static_cast<uint32_t>(map_.size());
  // The code section of the last instruction: its bytes and RVA range.
  std::span<const uint8_t> code;
  uint32_t code_rva = 0;
  uint32_t code_end = 0;
  while (!stack.empty()) {
    uint32_t at = stack.back();
    stack.pop_back();
    bool after_call = false;
    bool jumped = true;  // reached by a jump (or the start), not by falling through
    for (;;) {
      if (at - code_rva >= code_end - code_rva) {
        if (at >= size || !CodeAround(at, code, code_rva)) return false;
        code_end = code_rva + static_cast<uint32_t>(code.size());
      }
      const uint8_t m = map_[at];
      if (m & kStartFlag) {
        if (m & kFunctionFlag) {
          // Code does not fall into the next function, except after a call that never returns.
          if (!jumped && !after_call) return false;
        } else {
          joins = true;
        }
        break;
      }
      if (m & (kCodeFlag | kDataFlag)) return false;
      if (m & kPaddingFlag) {
        if (!after_call) return false;
        break;
      }
      if (const uint8_t t = trial_[at] & (kStartFlag | kCodeFlag); t != 0) {
        if (!(t & kStartFlag)) return false;
        break;
      }
      // Padding after a call ends the path as marked padding does: the callee may never
      // return, and the next function may follow the padding.
      if (after_call && PaddingLength(image_.bytes().subspan(at, code_end - at)) != 0) break;
      const disasm::Decoded d = disasm::Decode(code, image_.base() + code_rva, image_.base() + at,
                                               {.text = false}, text_);
      const uint32_t length = d.length;
      if (uint64_t{at} + length > code_end) return false;
      const Flow flow = FlowOf(image_.bytes().subspan(at, length), d);
      if (flow.type == FlowType::kInvalid || flow.rare || !RelocationsFit(at, length)) return false;
      if (map_.AnyIn(at + 1, at + length, kStartFlag | kCodeFlag | kDataFlag | kPaddingFlag) ||
          trial_.AnyIn(at + 1, at + length, kCodeFlag))
        return false;
      trial_[at] |= kStartFlag;
      trial_.Set(at, at + length, kCodeFlag);
      trial_own_.push_back({at, length, flow});
      if (++count > kTrialInstructions) return SortTrial();
      const uint32_t target = flow.target - image_.base();
      after_call = false;
      jumped = false;
      bool ended = false;
      switch (flow.type) {
        case FlowType::kReturn:
        case FlowType::kStop:
          ended = true;
          break;
        case FlowType::kJump:
        case FlowType::kBranch:
          if (target >= size || !image_.InCode(target)) return false;
          if ((map_[target] & kCodeFlag) && !(map_[target] & kStartFlag)) return false;
          stack.push_back(target);
          ended = flow.type == FlowType::kJump;
          break;
        case FlowType::kCall:
          if (target >= size || !image_.InCode(target)) return false;
          if ((map_[target] & (kCodeFlag | kDataFlag | kPaddingFlag)) &&
              !(map_[target] & kStartFlag))
            return false;
          if (NoReturnTarget(target)) ended = true;
          after_call = true;
          break;
        case FlowType::kCallIndirect:
          if (flow.memory && NoReturnSlot(target)) ended = true;
          after_call = true;
          break;
        case FlowType::kJumpIndirect:
          ended = true;
          break;
        default:
          break;
      }
      if (ended) break;
      at += length;
    }
  }
  return SortTrial();
}

bool Analyser::SortTrial() {
  std::sort(trial_own_.begin(), trial_own_.end(),
            [](const TrialInstruction& a, const TrialInstruction& b) { return a.rva < b.rva; });
  return true;
}

const Analyser::TrialInstruction* Analyser::TrialAt(uint32_t rva) {
  if (!(trial_[rva] & kStartFlag)) return nullptr;
  // The descent asks for one instruction after the other: the one after the last found first.
  if (trial_next_ < trial_own_.size() && trial_own_[trial_next_].rva == rva)
    return &trial_own_[trial_next_++];
  auto it = std::lower_bound(trial_own_.begin(), trial_own_.end(), rva,
                             [](const TrialInstruction& t, uint32_t r) { return t.rva < r; });
  if (it == trial_own_.end() || it->rva != rva) return nullptr;
  trial_next_ = static_cast<size_t>(it - trial_own_.begin()) + 1;
  return &*it;
}

void Analyser::ClearTrial() {
  for (const TrialInstruction& t : trial_own_)
    trial_.Clear(t.rva, t.rva + t.length, kStartFlag | kCodeFlag);
  trial_own_.clear();
  trial_next_ = 0;
}

bool Analyser::AfterPendingCall(uint32_t rva) {
  uint32_t at = rva;
  for (int i = 0; i < 16 && at > 0; ++i) {
    --at;
    if (map_[at] & kStartFlag) {
      if (!(map_[at] & kFlowFlag)) return false;
      const FlowRecord* f = FlowAt(at);
      return f != nullptr && f->type == FlowType::kCall && f->call == CallState::kPending;
    }
  }
  return false;
}

void Analyser::ScanGaps() {
  const std::span<const uint8_t> bytes = image_.bytes();
  for (const ImageSection& s : image_.sections()) {
    if (!s.code) continue;
    const uint32_t end = s.rva + s.size;
    const std::span<const uint8_t> code = bytes.subspan(s.rva, s.size);
    bool after_code = false;
    bool after_padding = false;
    // In the bytes after a call not yet known to return: where its return would lead, code
    // of the caller most likely. They are walked instruction by instruction (stepping byte by
    // byte would land inside instructions and take their zero bytes for padding), and a
    // function is looked for only where one opens.
    bool tail = false;
    for (uint32_t p = s.rva; p < end;) {
      if (map_[p] & (kCodeFlag | kDataFlag)) {
        after_code = (map_[p] & kCodeFlag) != 0;
        after_padding = false;
        tail = false;
        ++p;
        continue;
      }
      if (map_[p] & kPaddingFlag) {
        tail = false;
        ++p;
        continue;
      }
      if (const uint32_t pad = PaddingLength(bytes.subspan(p, end - p)); pad != 0) {
        for (uint32_t i = 0; i < pad; ++i) map_[p + i] |= kPaddingFlag;
        p += pad;
        after_padding = true;
        after_code = false;
        tail = false;
        continue;
      }
      const std::span<const uint8_t> here = bytes.subspan(p, end - p);
      if (after_code && AfterPendingCall(p)) tail = true;
      // Where nothing stands before it, an aligned start must look like one too.
      const bool aligned = p % kFunctionAlignment == 0;
      const bool candidate =
          tail ? FramePrologue(here) || (aligned && (Prologue(here) || SavesRegister(here)))
               : after_code || after_padding || Prologue(here) || (aligned && SavesRegister(here));
      bool joins = false;
      if (candidate && Consistent(p, joins)) {
        if (joins) {
          queue_.push_back(p);
          joined_.push_back({p, FoundBy::kGap});
        } else {
          AddFunction(p, FoundBy::kGap);
        }
        Drain();
        if (map_[p] & kCodeFlag) continue;
      }
      after_code = false;
      after_padding = false;
      if (tail) {
        const disasm::Decoded d =
            disasm::Decode(code, image_.base() + s.rva, image_.base() + p, {.text = false}, text_);
        if (p + d.length <= end &&
            FlowOf(bytes.subspan(p, d.length), d).type != FlowType::kInvalid) {
          p += d.length;
          continue;
        }
        tail = false;
      }
      ++p;
    }
  }
  ResolveCalls();
}

}  // namespace tarnwick::analysis
