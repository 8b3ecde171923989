// Functions that never return. A call is followed by code only once its callee is known to
// return: a path of the callee reaches a return (or a jump through a pointer, which is
// assumed to). The known imports that never return end a path where they are called; a
// function whose every path ends in such a call, or in a call to another such function, is
// found as the calls to it stay unresolved when nothing more can be learnt: a callee whose
// return lies in code found later (through a pointer, in a gap) is asked again until then.
#include <algorithm>
#include <array>
#include <unordered_map>

#include "analysis/analyser.h"

namespace tarnwick::analysis {

bool IsNoReturnImport(std::string_view function) {
  static constexpr std::array<std::string_view, 24> kNames = {"ExitProcess",
                                                              "ExitThread",
                                                              "FreeLibraryAndExitThread",
                                                              "RaiseFailFastException",
                                                              "RpcRaiseException",
                                                              "RtlRaiseStatus",
                                                              "RtlExitUserThread",
                                                              "RtlExitUserProcess",
                                                              "exit",
                                                              "_exit",
                                                              "_Exit",
                                                              "quick_exit",
                                                              "abort",
                                                              "terminate",
                                                              "longjmp",
                                                              "_longjmp",
                                                              "_cexit_noreturn",
                                                              "_amsg_exit",
                                                              "_CxxThrowException",
                                                              "_invalid_parameter_noinfo_noreturn",
                                                              "__report_gsfailure",
                                                              "__fastfail",
                                                              "__std_terminate",
                                                              "__stack_chk_fail"};
  return std::find(kNames.begin(), kNames.end(), function) != kNames.end();
}

bool Analyser::Returns(uint32_t function) {
  if (std::binary_search(returning_.begin(), returning_.end(), function)) return true;
  const bool r = Walk(function, false, true, [](uint32_t, uint32_t) { return true; });
  if (r)
    returning_.insert(std::upper_bound(returning_.begin(), returning_.end(), function), function);
  return r;
}

void Analyser::ResolveCalls(bool last) {
  for (;;) {
    Drain();
    // The calls in address order (those kept from the last round are), each callee asked
    // once a round.
    const auto fresh_calls = pending_calls_.begin() + static_cast<std::ptrdiff_t>(sorted_calls_);
    std::sort(fresh_calls, pending_calls_.end());
    std::inplace_merge(pending_calls_.begin(), fresh_calls, pending_calls_.end());
    bool progress = false;
    std::unordered_map<uint32_t, bool> round;
    size_t kept = 0;
    for (const uint32_t rva : pending_calls_) {
      FlowRecord* f = FlowAt(rva);
      if (f == nullptr || f->type != FlowType::kCall || f->call != CallState::kPending) continue;
      auto [it, fresh] = round.try_emplace(f->target, false);
      if (fresh) it->second = Returns(f->target);
      if (!it->second) {
        pending_calls_[kept++] = rva;
        continue;
      }
      FlowAt(rva)->call = CallState::kReturns;
      queue_.push_back(rva + LengthAt(rva));
      progress = true;
    }
    pending_calls_.resize(kept);
    sorted_calls_ = kept;
    if (!progress) break;
  }
  if (!last) return;
  for (const uint32_t rva : pending_calls_) FlowAt(rva)->call = CallState::kNever;
  pending_calls_.clear();
  sorted_calls_ = 0;
}

}  // namespace tarnwick::analysis
