// The working state of one module's analysis, shared by its steps: the recursive descent
// (descent.cpp), the functions that never return (no_return.cpp), the starts from pointers and
// from the gaps (pointer_starts.cpp, gap_scan.cpp) and the functions' extents
// (function_extents.cpp). Holds a flag byte per image byte and a record per instruction that
// passes control other than to the next.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis/instruction_flow.h"
#include "analysis/module_analysis.h"
#include "analysis/module_image.h"
#include "analysis/switch_table.h"

namespace tarnwick::analysis {

// Flags of one image byte.
enum MapFlag : uint8_t {
  kStartFlag = 1,      // the first byte of a decoded instruction
  kCodeFlag = 2,       // a byte of a decoded instruction
  kDataFlag = 4,       // a byte of a table
  kPaddingFlag = 8,    // fill between functions
  kFunctionFlag = 16,  // a function starts here
  kFlowFlag = 32,      // the instruction here has a flow record
  kLabelFlag = 64,     // a conditional branch or a switch case leads here
  kRelocFlag = 128,    // a base relocation fixes the 4 bytes from here
};

// What happens after a call.
enum class CallState : uint8_t {
  kPending,  // not known yet whether the callee returns: the next instruction is not decoded
  kReturns,
  kNever,
};

// An instruction that does not simply pass on to the next.
struct FlowRecord {
  uint32_t rva = 0;
  uint32_t target = 0;  // kJump, kBranch, kCall: the RVA; kJumpIndirect: switch index + 1
  FlowType type = FlowType::kNext;
  CallState call = CallState::kReturns;
};

class Analyser {
 public:
  Analyser(const ModuleImage& image, const AnalysisOptions& options, ModuleAnalysis& out);
  void Run();

  // descent.cpp
  // Takes `rva` as a function start found by `found_by` and queues it; false when it cannot
  // be one (outside the code, inside an instruction or data).
  bool AddFunction(uint32_t rva, FoundBy found_by);
  // Decodes everything queued.
  void Drain();
  // The length of the decoded instruction at `rva`.
  uint32_t LengthAt(uint32_t rva) const;
  FlowRecord* FlowAt(uint32_t rva);

  // no_return.cpp: decides, call by call, whether the callee returns, decoding on after
  // those that do, until nothing changes. With `last`, the calls left are to functions that
  // never return; before, they stay pending.
  void ResolveCalls(bool last = false);
  // Whether the instruction that ends right before `rva` is a call still pending.
  bool AfterPendingCall(uint32_t rva);
  bool Returns(uint32_t function);

  // pointer_starts.cpp: functions named by relocated pointers: those in data and operands
  // (`among_code` false), or those among unknown bytes of the code.
  void AddPointerStarts(bool among_code);
  // Whether a relocated pointer into the code stands at `at`.
  bool CodePointerAt(uint32_t at) const;
  // gap_scan.cpp
  void ScanGaps();
  // Whether decoding a function at `rva` is consistent with everything known; `joins` is set
  // when its code jumps into the body of known code other than a function start.
  bool Consistent(uint32_t rva, bool& joins);

  // function_extents.cpp
  void MakeFunctions();
  bool NothingRunsInto(uint32_t rva) const;
  bool LinkerThunk(uint32_t rva) const;
  bool HotPatchStub(uint32_t rva) const;
  bool PaddingBeforeFunction(uint32_t rva) const;

 private:
  struct Candidate {
    uint32_t rva;
    FoundBy found_by;
  };
  // Decodes straight on from `rva` until the path ends or meets known bytes.
  void DecodeRun(uint32_t rva);
  bool NoReturnSlot(uint32_t slot_rva) const;
  // Whether every relocation that touches the `length` bytes at `rva` lies inside them, after
  // their first byte: an address an instruction uses as an operand. Otherwise the bytes hold
  // an address as data, and are no instruction.
  bool RelocationsFit(uint32_t rva, uint32_t length) const;
  bool NoReturnTarget(uint32_t rva) const;
  void TakeSwitch(const SwitchTable& table);
  void SortFlows();
  // The code section's bytes and the address of their first.
  bool CodeAround(uint32_t rva, std::span<const uint8_t>& code, uint32_t& code_rva) const;
  // Walks the code reachable from `start`: every block's [first, end) through `visit`, which
  // returns false to stop. With `own`, the walk stays in the function (stops at other
  // function starts). Reports whether a return (or an unknown indirect jump) is reachable.
  template <class Visit>
  bool Walk(uint32_t start, bool own, bool stop_at_return, Visit&& visit);

  const ModuleImage& image_;
  AnalysisOptions options_;
  ModuleAnalysis& out_;
  ByteFlags map_;
  std::vector<FlowRecord> flows_;
  // flows_ is sorted by rva up to sorted_flows_, and from there up to sorted_tail_.
  size_t sorted_flows_ = 0;
  size_t sorted_tail_ = 0;
  std::vector<uint32_t> pending_calls_;  // calls whose state may still be kPending
  size_t sorted_calls_ = 0;              // pending_calls_ is sorted up to here
  std::vector<uint32_t> queue_;
  std::vector<Candidate> starts_;
  // Starts whose code joined code decoded before (decoded as code, not taken as functions):
  // MakeFunctions takes those no function reaches.
  std::vector<Candidate> joined_;
  // The switch tables outside the code sections' span, [first, end), sorted.
  std::vector<std::pair<uint32_t, uint32_t>> outside_tables_;
  std::vector<uint32_t> no_return_slots_;  // sorted
  std::vector<uint32_t> returning_;        // functions known to return, sorted lazily
  std::vector<RunInstruction> run_;
  // An instruction Consistent decoded: the descent that follows a consistent start takes
  // its decoding from here instead of decoding the bytes again.
  struct TrialInstruction {
    uint32_t rva;
    uint32_t length;
    Flow flow;
  };
  // Scratch flags of the code's bytes: the last Consistent's instructions (kStartFlag on the
  // first byte, kCodeFlag on every byte, kept until the next call) and the blocks a Walk has
  // been through (kWalkedFlag, cleared as it returns).
  static constexpr uint8_t kWalkedFlag = 4;
  ByteFlags trial_;
  std::vector<TrialInstruction> trial_own_;  // by rva once Consistent returns
  std::vector<uint32_t> trial_stack_;
  // The decoding of the instruction at `rva` by the last Consistent, or nullptr.
  const TrialInstruction* TrialAt(uint32_t rva);
  size_t trial_next_ = 0;  // the trial instruction after the one TrialAt found last
  void ClearTrial();
  bool SortTrial();  // sorts trial_own_ by rva; true
  std::string text_;
  uint64_t instructions_ = 0;
  friend class ModuleAnalysis;
};

template <class Visit>
bool Analyser::Walk(uint32_t start, bool own, bool stop_at_return, Visit&& visit) {
  std::vector<uint32_t> stack{start};
  // The blocks walked (first byte, end), their bytes flagged kWalkedFlag in trial_ until the
  // walk returns. A walk does not nest in another.
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  struct Unmark {
    ByteFlags& flags;
    const std::vector<std::pair<uint32_t, uint32_t>>& blocks;
    ~Unmark() {
      for (const auto& [first, end] : blocks) flags.Clear(first, end, kWalkedFlag);
    }
  } unmark{trial_, seen};
  bool returns = false;
  const uint32_t size = static_cast<uint32_t>(map_.size());
  while (!stack.empty()) {
    uint32_t at = stack.back();
    stack.pop_back();
    if (at >= size || (trial_[at] & kWalkedFlag)) continue;
    const uint32_t first = at;
    while (at < size && !(trial_[at] & kWalkedFlag) && (map_[at] & kStartFlag)) {
      if (own && at != start && (map_[at] & kFunctionFlag)) break;
      const uint32_t length = LengthAt(at);
      bool ended = false;
      if (map_[at] & kFlowFlag) {
        const FlowRecord* f = FlowAt(at);
        switch (f ? f->type : FlowType::kNext) {
          case FlowType::kReturn:
            returns = true;
            ended = true;
            break;
          case FlowType::kStop:
          case FlowType::kInvalid:
            ended = true;
            break;
          case FlowType::kJump:
            // With `own`, a jump to another function's start is a tail call.
            if (f->target < size &&
                !(own && f->target != start && (map_[f->target] & kFunctionFlag)))
              stack.push_back(f->target);
            ended = true;
            break;
          case FlowType::kBranch:
            stack.push_back(f->target);
            break;
          case FlowType::kCall:
            ended = f->call != CallState::kReturns;
            break;
          case FlowType::kJumpIndirect:
            if (f->target != 0) {
              const SwitchTable& t = out_.switches_[f->target - 1];
              for (uint32_t i = 0; i < t.entries; ++i) {
                uint32_t target = 0;
                if (CaseTarget(image_, t, i, target)) stack.push_back(target);
              }
            } else {
              returns = true;  // through a pointer: assumed to return
            }
            ended = true;
            break;
          default:
            break;
        }
      }
      at += length;
      if (ended) break;
    }
    if (at > first) {
      seen.emplace_back(first, at);
      trial_.Set(first, at, kWalkedFlag);
      if (!visit(first, at)) return returns;
    }
    if (returns && stop_at_return) return true;
  }
  return returns;
}

}  // namespace tarnwick::analysis
