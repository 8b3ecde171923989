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
    SortFlows();
    bool progress = false;
    std::unordered_map<uint32_t, bool> round;
    for (size_t i = 0; i < flows_.size(); ++i) {
      if (flows_[i].type != FlowType::kCall || flows_[i].call != CallState::kPending) continue;
      const uint32_t callee = flows_[i].target;
      auto [it, fresh] = round.try_emplace(callee, false);
      if (fresh) it->second = Returns(callee);
      if (!it->second) continue;
      flows_[i].call = CallState::kReturns;
      queue_.push_back(flows_[i].rva + LengthAt(flows_[i].rva));
      progress = true;
    }
    if (!progress) break;
  }
  if (!last) return;
  for (FlowRecord& f : flows_) {
    if (f.type == FlowType::kCall && f.call == CallState::kPending) f.call = CallState::kNever;
  }
}

}  // namespace tarnwick::analysis
