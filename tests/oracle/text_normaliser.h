// Compares our instruction text with Zydis's Intel text for the same bytes, for meaning:
// mnemonic, operands, sizes, values and targets. Both texts are parsed into prefix words,
// a mnemonic and operands; a fixed list of named rules then removes the differences that
// are formatting only (number spelling, condition-code synonyms, operands one side
// leaves implicit, ...). Every rule that had to fire for a pair to agree is counted with
// a first example, so a report shows exactly what was accepted as formatting. Whatever
// still differs is a disagreement, filed under a bucket named after where it differs.
// Test-only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::oracle {

struct ParsedText {
  std::vector<std::string> prefixes;  // LOCK, REP, REPNE, ...
  std::string mnemonic;
  std::vector<std::string> operands;
};

// Upper-cases, splits off prefix words and splits operands at top-level commas.
ParsedText ParseText(std::string_view text);

struct Verdict {
  bool agrees = false;
  std::vector<const char*> rules;  // the formatting rules that fired
  std::string bucket;              // where it disagrees (when it does not agree)
};

// ours: our text without address and byte column; zydis: Zydis's Intel text (with
// ZYDIS_FORMATTER_PROP_FORCE_SIZE, so that both sides name every memory operand's size).
Verdict CompareTexts(std::string_view ours, std::string_view zydis);

// Rule names with their one-line justifications, in the order they are tried.
struct RuleInfo {
  const char* name;
  const char* why;
};
const std::vector<RuleInfo>& FormattingRules();

}  // namespace tarnwick::oracle
