/*
 * Brings an instruction text from the listing and one from Zydis to a common spelling so the two
 * can be compared. ParseText uppercases a text and splits it into prefix words, a mnemonic and
 * comma-separated operands, keeping commas inside brackets or braces. CompareTexts parses both
 * sides and applies a fixed sequence of rewrites, each recording its named rule from kRules once
 * in the verdict. The texts agree only when prefixes, mnemonic and operands are then equal;
 * otherwise Bucket names the first kind of difference. FormattingRules exposes the same rule table
 * whose name pointers the verdict holds.
 */
#include "oracle/text_normaliser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <set>

namespace tarnwick::oracle {
namespace {

// Casts to unsigned char because the <cctype> functions accept only values representable as
// unsigned char or EOF.
bool IsHexDigit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}
// Letters, digits and underscore; RewriteHex uses this so that a 0X preceded by such a character
// is left as it is.
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// Words that ParseText moves from the front of a text into the prefix list, before the mnemonic.
constexpr std::array<std::string_view, 10> kPrefixWords = {
    "LOCK", "REP", "REPE", "REPZ", "REPNE", "REPNZ", "BND", "NOTRACK", "XACQUIRE", "XRELEASE"};

// "0x0040" -> "40" (upper case already); returns true when anything changed.
bool RewriteHex(std::string& op) {
  std::string out;
  bool changed = false;
  for (size_t i = 0; i < op.size();) {
    if (op[i] == '0' && i + 1 < op.size() && op[i + 1] == 'X' &&
        (i == 0 || !IsWordChar(op[i - 1]))) {
      size_t j = i + 2;
      while (j < op.size() && IsHexDigit(op[j])) ++j;
      size_t k = i + 2;
      while (k + 1 < j && op[k] == '0') ++k;
      out.append(op, k, j - k);
      i = j;
      changed = true;
    } else {
      out.push_back(op[i++]);
    }
  }
  op = out;
  return changed;
}

bool Replace(std::string& s, std::string_view from, std::string_view to) {
  bool changed = false;
  // Searching resumes after the inserted text, so a replacement is never rescanned; every
  // occurrence is replaced.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
    changed = true;
  }
  return changed;
}

// ST(3) -> ST3.
bool RewriteSt(std::string& op) {
  // Only a single-character index fits the five-character form, which covers ST(0) to ST(7).
  if (op.size() == 5 && op.compare(0, 3, "ST(") == 0 && op[4] == ')') {
    op = std::string("ST") + op[3];
    return true;
  }
  return false;
}

// Condition codes: each synonym group mapped to one spelling.
struct Cc {
  std::string_view from, to;
};
// Only the spellings listed here are rewritten; E, NE, B, AE and the other targets are already the
// chosen forms.
constexpr Cc kCcSynonyms[] = {
    {"Z", "E"},   {"NZ", "NE"}, {"C", "B"},   {"NAE", "B"}, {"NB", "AE"},
    {"NC", "AE"}, {"NA", "BE"}, {"NBE", "A"}, {"NGE", "L"}, {"NL", "GE"},
    {"NG", "LE"}, {"NLE", "G"}, {"PE", "P"},  {"PO", "NP"},
};
constexpr std::string_view kCcStems[] = {"FCMOV", "CMOV", "SET", "J"};

// The first stem that prefixes the mnemonic decides: its remaining letters are looked up, and no
// later stem is tried. SETNLE becomes SETG; JMP matches stem J, but MP is no synonym, so it stays.
// A mnemonic no longer than its stem is skipped.
bool CanonicalCc(std::string& mnemonic) {
  for (std::string_view stem : kCcStems) {
    if (mnemonic.size() <= stem.size() || mnemonic.compare(0, stem.size(), stem) != 0) continue;
    const std::string_view cc = std::string_view(mnemonic).substr(stem.size());
    for (const Cc& s : kCcSynonyms) {
      if (cc == s.from) {
        mnemonic = std::string(stem) + std::string(s.to);
        return true;
      }
    }
    return false;
  }
  return false;
}

// String instructions: ours "MOVS DWORD PTR [EDI],DWORD PTR [ESI]" is Zydis's "MOVSD".
constexpr std::string_view kStringStems[] = {"MOVS", "CMPS", "STOS", "LODS", "SCAS", "INS", "OUTS"};

// Gives the size of a memory operand as a one-letter string-instruction suffix. Each test checks a
// prefix, so DWORD PTR never matches WORD PTR; a register operand gives 0.
char SizeSuffix(const std::string& op) {
  if (op.rfind("BYTE PTR", 0) == 0) return 'B';
  if (op.rfind("WORD PTR", 0) == 0) return 'W';
  if (op.rfind("DWORD PTR", 0) == 0) return 'D';
  if (op.rfind("QWORD PTR", 0) == 0) return 'Q';
  return 0;
}

// SSE/AVX compare predicates by immediate (0-7 for SSE, 0-1F for the VEX/EVEX forms).
constexpr std::string_view kCmpPredicates[] = {
    "EQ",    "LT",     "LE",     "UNORD",    "NEQ",    "NLT",    "NLE",    "ORD",
    "EQ_UQ", "NGE",    "NGT",    "FALSE",    "NEQ_OQ", "GE",     "GT",     "TRUE",
    "EQ_OS", "LT_OQ",  "LE_OQ",  "UNORD_S",  "NEQ_US", "NLT_UQ", "NLE_UQ", "ORD_S",
    "EQ_US", "NGE_UQ", "NGT_UQ", "FALSE_OS", "NEQ_OS", "GE_OQ",  "GT_OQ",  "TRUE_US",
};

// ours "CMPLTPS" with immediate 1 against Zydis "CMPPS": the predicate must match.
bool CmpPredicateAgrees(const std::string& ours, const std::string& zydis, const std::string& imm) {
  // Both texts must share the stem. Example: ours CMPLTPS, Zydis CMPPS, immediate 1: the suffix is
  // PS and the predicate LT, and entry 1 is LT, so they agree.
  for (std::string_view stem : {std::string_view("VCMP"), std::string_view("CMP")}) {
    if (ours.rfind(stem, 0) != 0 || zydis.rfind(stem, 0) != 0) continue;
    const std::string suffix = zydis.substr(stem.size());
    // Any other Zydis suffix, including plain CMP, is not a predicate form and ends the check.
    if (suffix != "PS" && suffix != "PD" && suffix != "SS" && suffix != "SD" && suffix != "PH" &&
        suffix != "SH") {
      return false;
    }
    if (ours.size() <= stem.size() + suffix.size() ||
        ours.compare(ours.size() - suffix.size(), suffix.size(), suffix) != 0) {
      return false;
    }
    const std::string pred = ours.substr(stem.size(), ours.size() - stem.size() - suffix.size());
    // The immediate is read as hex, the listing's own spelling; a value past the 32 entries never
    // agrees.
    const unsigned long value = std::strtoul(imm.c_str(), nullptr, 16);
    return value < std::size(kCmpPredicates) && kCmpPredicates[value] == pred;
  }
  return false;
}

// Each entry names a rewrite that CompareTexts may apply, with the description used in reports.
const std::vector<RuleInfo> kRules = {
    {"hex-spelling", "Zydis writes 0x-prefixed, zero-padded hex; the listing bare hex"},
    {"scale-1", "Zydis writes the index scale *1; the listing leaves it out"},
    {"st-spelling", "the listing writes ST(i), Zydis sti"},
    {"cc-synonym", "condition-code synonyms (JZ/JE, JNB/JAE, SETNLE/SETG, CMOVNZ/CMOVNE ...)"},
    {"rep-spelling", "REPE/REPZ are REP, REPNZ is REPNE"},
    {"string-operands", "the listing spells a string instruction's operands, Zydis its suffix"},
    {"xlat-operand",
     "the listing spells XLAT's BYTE PTR [EBX] ([RBX] in 64-bit code), Zydis leaves it implicit"},
    {"x87-st0", "the listing names the ST(0) operand that Zydis leaves implicit"},
    {"int3", "CC: the listing writes INT 3, Zydis INT3"},
    {"pause", "F3 90: the listing writes REP NOP, Zydis PAUSE"},
    {"fwait", "9B: the listing writes WAIT, Zydis FWAIT"},
    {"far-keyword", "far pointers: Zydis adds FAR before sel:off"},
    {"mmword", "MMX memory operands: the listing writes MMWORD PTR, Zydis QWORD PTR"},
    {"mmword-xmm",
     "64-bit memory of an XMM instruction: the listing writes MMWORD PTR, Zydis QWORD"},
    {"accumulator", "MUL/IMUL/DIV/IDIV r/m: the listing names the implicit accumulator first"},
    {"xchg-order", "XCHG is symmetric: the listing and Zydis put its operands in either order"},
    {"retf", "CB/CA: the listing writes RETF, Zydis RET FAR"},
    {"decorator-spacing", "Zydis writes a space before {k}, {z}, {1toN} and {rn-sae}"},
    {"rounding-operand",
     "the listing writes {rn-sae}/{sae} as an operand of its own, Zydis as a "
     "suffix of the last register"},
    {"cmp-predicate",
     "CMPccPS/SD... and VCMPcc: the listing names the predicate in the mnemonic "
     "(and keeps the immediate), Zydis writes CMPPS with the immediate; the "
     "predicate must be the immediate's"},
    {"implicit-xmm0",
     "BLENDVPS/BLENDVPD/PBLENDVB/SHA256RNDS2: the listing names the implicit XMM0"},
    {"aad-aam-base",
     "D4/D5 with a base other than 10: the listing writes AAMB/AADB, Zydis AAM/AAD"},
    {"x87-alias",
     "the undocumented x87 aliases (FSTP1/8/9, FCOM2, FCOMP3/5, FXCH4/7) are named "
     "after their documented twin by Zydis"},
    {"sal-shl", "C0-D3 /6: the listing writes SAL, Zydis SHL (the same operation)"},
    {"inert-repeat",
     "F2/F3 before an instruction they do not change: the listing shows the "
     "repeat word whatever the instruction, Zydis drops it"},
    {"hint-nop-register", "0F 18-1F: Zydis shows the reg field as a second operand"},
    {"implied-size",
     "LDMXCSR, STMXCSR, the PREFETCHes and the cache-line flushes: their one memory size is the "
     "instruction's; the listing leaves the keyword out, Zydis writes it"},
};

// Returns the table's own name pointer, so Note's pointer comparison recognises a rule that has
// already fired; an unknown name gives "?".
const char* Rule(std::string_view name) {
  for (const RuleInfo& r : kRules) {
    if (name == r.name) return r.name;
  }
  return "?";
}

// Records each rule once per comparison, in the order it first fired.
void Note(std::vector<const char*>& fired, const char* rule) {
  if (std::find(fired.begin(), fired.end(), rule) == fired.end()) fired.push_back(rule);
}

// Accepts an optional sign followed only by hex digits, as both sides are after the hex rewrite; a
// register name such as EAX fails on the X.
bool IsNumber(const std::string& op) {
  std::string_view v = op;
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) v.remove_prefix(1);
  if (v.empty()) return false;
  return std::all_of(v.begin(), v.end(), IsHexDigit);
}

// Returns the text before " PTR", e.g. DWORD for DWORD PTR [EAX], or an empty string when the
// operand has no size keyword.
std::string SizeKeyword(const std::string& op) {
  const size_t at = op.find(" PTR");
  return at == std::string::npos ? std::string() : op.substr(0, at);
}

// Names the first difference in a fixed order: mnemonic, prefixes, operand count, then the first
// unequal operand by size keyword, memory, number or other. Example: MOV EAX,1 against MOV EAX,2
// gives "value MOV operand 2".
std::string Bucket(const ParsedText& o, const ParsedText& z) {
  if (o.mnemonic != z.mnemonic) return "mnemonic " + o.mnemonic + " | " + z.mnemonic;
  if (o.prefixes != z.prefixes) {
    std::string b = "prefix " + o.mnemonic + ":";
    for (auto& p : o.prefixes) b += " " + p;
    b += " |";
    for (auto& p : z.prefixes) b += " " + p;
    return b;
  }
  if (o.operands.size() != z.operands.size()) {
    return "operand count " + o.mnemonic + " " + std::to_string(o.operands.size()) + " | " +
           std::to_string(z.operands.size());
  }
  for (size_t i = 0; i < o.operands.size(); ++i) {
    const std::string& a = o.operands[i];
    const std::string& b = z.operands[i];
    if (a == b) continue;
    const std::string where = o.mnemonic + " operand " + std::to_string(i + 1);
    const std::string ka = SizeKeyword(a), kb = SizeKeyword(b);
    if (ka != kb) {
      return "size " + where + " " + (ka.empty() ? "-" : ka) + " | " + (kb.empty() ? "-" : kb);
    }
    if (a.find('[') != std::string::npos || b.find('[') != std::string::npos) {
      return "memory " + where;
    }
    if (IsNumber(a) && IsNumber(b)) return "value " + where;
    return "operand " + where;
  }
  return "other " + o.mnemonic;
}

}  // namespace

const std::vector<RuleInfo>& FormattingRules() {
  return kRules;
}

ParsedText ParseText(std::string_view text) {
  ParsedText p;
  std::string s = Upper(text);
  size_t pos = 0;
  // Skips spaces, then reads up to the next space; at the end of the text it returns an empty
  // word.
  auto next_word = [&]() {
    while (pos < s.size() && s[pos] == ' ') ++pos;
    size_t start = pos;
    while (pos < s.size() && s[pos] != ' ') ++pos;
    return s.substr(start, pos - start);
  };
  std::string w = next_word();
  // Example: "lock add dword ptr [eax],1" gives prefix LOCK, mnemonic ADD, and operands DWORD PTR
  // [EAX] and 1.
  while (std::find(kPrefixWords.begin(), kPrefixWords.end(), w) != kPrefixWords.end()) {
    p.prefixes.push_back(w);
    w = next_word();
  }
  p.mnemonic = w;
  // FAR belongs to the operand that follows.
  std::string rest = s.substr(std::min(pos, s.size()));
  int depth = 0;
  std::string cur;
  // Commas split operands only at depth 0; a comma inside [..] or {..} stays in its operand.
  for (char c : rest) {
    if (c == '[' || c == '{') ++depth;
    if (c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      p.operands.push_back(Trim(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  // A text with no operands yields an empty list rather than one empty operand.
  if (!Trim(cur).empty()) p.operands.push_back(Trim(cur));
  return p;
}

// The rewrites run in this order, and later ones rely on earlier ones: hex and ST spelling come
// first so operand comparisons see one spelling, decorator spacing precedes rounding-operand, and
// the x87 alias precedes the ST0 check that needs equal mnemonics. A rule is noted whenever it
// rewrites, even if the texts still differ at the end.
Verdict CompareTexts(std::string_view ours, std::string_view zydis) {
  Verdict v;
  ParsedText o = ParseText(ours);
  ParsedText z = ParseText(zydis);
  auto& fired = v.rules;

  // These rewrites apply only to Zydis's text, since the listing already writes bare hex and no *1
  // scale.
  for (std::string& op : z.operands) {
    if (RewriteHex(op)) Note(fired, Rule("hex-spelling"));
    if (Replace(op, "*1]", "]") || Replace(op, "*1+", "+") || Replace(op, "*1-", "-")) {
      Note(fired, Rule("scale-1"));
    }
  }
  for (std::string& op : o.operands) {
    if (RewriteSt(op)) Note(fired, Rule("st-spelling"));
  }
  // Applied to both sides, since either may use a synonym: JZ and JE both become JE, and REPZ and
  // REPE both become REP.
  for (ParsedText* t : {&o, &z}) {
    if (CanonicalCc(t->mnemonic)) Note(fired, Rule("cc-synonym"));
    for (std::string& p : t->prefixes) {
      if (p == "REPE" || p == "REPZ") {
        p = "REP";
        Note(fired, Rule("rep-spelling"));
      } else if (p == "REPNZ") {
        p = "REPNE";
        Note(fired, Rule("rep-spelling"));
      }
    }
  }

  // String instructions.
  if (z.operands.empty() && !o.operands.empty()) {
    // Ours MOVS DWORD PTR [EDI],DWORD PTR [ESI] takes suffix D from its first sized operand; it
    // agrees only if Zydis wrote MOVSD, and then ours takes Zydis's mnemonic and drops its
    // operands.
    for (std::string_view stem : kStringStems) {
      if (o.mnemonic != stem) continue;
      char suffix = 0;
      for (const std::string& op : o.operands) {
        if (suffix == 0) suffix = SizeSuffix(op);
      }
      if (suffix != 0 && z.mnemonic == std::string(stem) + suffix) {
        o.mnemonic = z.mnemonic;
        o.operands.clear();
        Note(fired, Rule("string-operands"));
      }
    }
    // XLATB from Zydis is accepted as XLAT once ours has its single [EBX] or [RBX] operand.
    if (o.mnemonic == "XLAT" && (z.mnemonic == "XLAT" || z.mnemonic == "XLATB") &&
        o.operands.size() == 1 &&
        (o.operands[0].find("[EBX]") != std::string::npos ||
         o.operands[0].find("[RBX]") != std::string::npos)) {
      o.operands.clear();
      z.mnemonic = "XLAT";
      Note(fired, Rule("xlat-operand"));
    }
  }
  {
    static const std::map<std::string_view, std::string_view> kAliases = {
        {"FSTP1", "FSTP"},   {"FSTP8", "FSTP"},   {"FSTP9", "FSTP"}, {"FCOM2", "FCOM"},
        {"FCOMP3", "FCOMP"}, {"FCOMP5", "FCOMP"}, {"FXCH4", "FXCH"}, {"FXCH7", "FXCH"}};
    auto it = kAliases.find(o.mnemonic);
    // Zydis names D9 D8+i FSTPNCE.
    if (it != kAliases.end() &&
        (z.mnemonic == it->second || (o.mnemonic == "FSTP1" && z.mnemonic == "FSTPNCE"))) {
      // Both sides end up with the documented name, so FSTP1 against FSTPNCE compares as FSTP.
      z.mnemonic = it->second;
      o.mnemonic = z.mnemonic;
      Note(fired, Rule("x87-alias"));
    }
  }
  // x87: an explicit ST(0) that Zydis leaves implicit.
  if (o.mnemonic.size() > 1 && o.mnemonic[0] == 'F' && o.mnemonic == z.mnemonic &&
      o.operands.size() == z.operands.size() + 1) {
    // Only the first or last operand is dropped, after the ST spelling rewrite has turned ST(0)
    // into ST0; ours ST0,ST1 against Zydis ST1 leaves ST1.
    if (o.operands[0] == "ST0") {
      o.operands.erase(o.operands.begin());
      Note(fired, Rule("x87-st0"));
    } else if (o.operands.back() == "ST0") {
      o.operands.pop_back();
      Note(fired, Rule("x87-st0"));
    }
  }
  if (o.mnemonic == "INT" && o.operands.size() == 1 && o.operands[0] == "3" &&
      z.mnemonic == "INT3" && z.operands.empty()) {
    o.mnemonic = "INT3";
    o.operands.clear();
    Note(fired, Rule("int3"));
  }
  if (o.mnemonic == "NOP" && o.prefixes == std::vector<std::string>{"REP"} &&
      z.mnemonic == "PAUSE") {
    o.mnemonic = "PAUSE";
    o.prefixes.clear();
    Note(fired, Rule("pause"));
  }
  if (o.mnemonic == "WAIT" && z.mnemonic == "FWAIT") {
    o.mnemonic = "FWAIT";
    Note(fired, Rule("fwait"));
  }
  // Only JMP and CALL lose a leading FAR keyword here; RET FAR is handled by the retf step.
  if ((z.mnemonic == "JMP" || z.mnemonic == "CALL") && z.operands.size() == 1 &&
      z.operands[0].rfind("FAR ", 0) == 0) {
    z.operands[0].erase(0, 4);
    Note(fired, Rule("far-keyword"));
  }
  // An MMX register operand (MM0 to MM7) in ours selects the mmword rule, otherwise mmword-xmm;
  // the MMWORD-to-QWORD rewrite is the same either way.
  const bool mmx = std::any_of(o.operands.begin(), o.operands.end(), [](const std::string& op) {
    return op.size() == 3 && op[0] == 'M' && op[1] == 'M';
  });
  for (size_t i = 0; i < o.operands.size() && i < z.operands.size(); ++i) {
    if (o.operands[i].rfind("MMWORD PTR", 0) == 0 && z.operands[i].rfind("QWORD PTR", 0) == 0) {
      o.operands[i].replace(0, 6, "QWORD");
      Note(fired, Rule(mmx ? "mmword" : "mmword-xmm"));
    }
  }
  // Requires the same mnemonic and ours to have exactly one more operand, the accumulator, in
  // first place.
  if ((o.mnemonic == "MUL" || o.mnemonic == "IMUL" || o.mnemonic == "DIV" ||
       o.mnemonic == "IDIV") &&
      o.mnemonic == z.mnemonic && o.operands.size() == 2 && z.operands.size() == 1 &&
      (o.operands[0] == "RAX" || o.operands[0] == "EAX" || o.operands[0] == "AX" ||
       o.operands[0] == "AL")) {
    o.operands.erase(o.operands.begin());
    Note(fired, Rule("accumulator"));
  }
  // The operands are swapped only when they differ and match Zydis's crosswise.
  if (o.mnemonic == "XCHG" && z.mnemonic == "XCHG" && o.operands.size() == 2 &&
      z.operands.size() == 2 && o.operands[0] == z.operands[1] && o.operands[1] == z.operands[0] &&
      o.operands[0] != o.operands[1]) {
    std::swap(o.operands[0], o.operands[1]);
    Note(fired, Rule("xchg-order"));
  }
  // Zydis RET FAR 8 (after the hex rewrite) becomes RETF 8; a bare RET FAR loses its only operand.
  if (o.mnemonic == "RETF" && z.mnemonic == "RET" && !z.operands.empty() &&
      z.operands[0].rfind("FAR", 0) == 0) {
    z.mnemonic = "RETF";
    z.operands[0].erase(0, 3);
    z.operands[0] = Trim(z.operands[0]);
    if (z.operands[0].empty()) z.operands.erase(z.operands.begin());
    Note(fired, Rule("retf"));
  }
  for (std::string& op : z.operands) {
    if (Replace(op, " {", "{")) Note(fired, Rule("decorator-spacing"));
  }
  // Ours VADDPS ZMM0,ZMM1,ZMM2,{RN-SAE} becomes ZMM0,ZMM1,ZMM2{RN-SAE}, matching Zydis once
  // decorator spacing has removed its space; this requires ours to have exactly one more operand.
  if (!o.operands.empty() && o.operands.back().rfind("{", 0) == 0 && o.operands.size() >= 2 &&
      o.operands.size() == z.operands.size() + 1) {
    const std::string decorator = o.operands.back();
    o.operands.pop_back();
    o.operands.back() += decorator;
    Note(fired, Rule("rounding-operand"));
  }
  // The operands must already be equal, since ours keeps the immediate; its last operand is that
  // immediate.
  if (o.mnemonic != z.mnemonic && !o.operands.empty() && o.operands == z.operands &&
      CmpPredicateAgrees(o.mnemonic, z.mnemonic, o.operands.back())) {
    o.mnemonic = z.mnemonic;
    Note(fired, Rule("cmp-predicate"));
  }
  if ((o.mnemonic == "BLENDVPS" || o.mnemonic == "BLENDVPD" || o.mnemonic == "PBLENDVB" ||
       o.mnemonic == "SHA256RNDS2") &&
      o.mnemonic == z.mnemonic && o.operands.size() == z.operands.size() + 1 &&
      o.operands.back() == "XMM0") {
    o.operands.pop_back();
    Note(fired, Rule("implicit-xmm0"));
  }
  if ((o.mnemonic == "AADB" && z.mnemonic == "AAD") ||
      (o.mnemonic == "AAMB" && z.mnemonic == "AAM")) {
    o.mnemonic = z.mnemonic;
    Note(fired, Rule("aad-aam-base"));
  }
  if (o.mnemonic == "SAL" && z.mnemonic == "SHL") {
    o.mnemonic = "SHL";
    Note(fired, Rule("sal-shl"));
  }
  // Runs after pause and rep-spelling, so only REP or REPNE are left to test, and only when
  // nothing else differs.
  if (z.prefixes.empty() && o.prefixes.size() == 1 &&
      (o.prefixes[0] == "REP" || o.prefixes[0] == "REPNE") && o.mnemonic == z.mnemonic &&
      o.operands == z.operands) {
    o.prefixes.clear();
    Note(fired, Rule("inert-repeat"));
  }
  // Drops Zydis's extra second operand, the reg field.
  if (o.mnemonic == "NOP" && z.mnemonic == "NOP" && o.operands.size() == 1 &&
      z.operands.size() == 2) {
    z.operands.pop_back();
    Note(fired, Rule("hint-nop-register"));
  }
  {
    static const std::set<std::string_view> kImpliedSize = {
        "LDMXCSR",    "STMXCSR",     "VLDMXCSR",    "VSTMXCSR",   "PREFETCH",
        "PREFETCHW",  "PREFETCHWT1", "PREFETCHNTA", "PREFETCHT0", "PREFETCHT1",
        "PREFETCHT2", "CLFLUSH",     "CLFLUSHOPT",  "CLWB"};
    // Ours has no size keyword, and Zydis's operand after " PTR " must equal it, so DWORD PTR
    // [EAX] against [EAX] agrees.
    if (o.mnemonic == z.mnemonic && kImpliedSize.count(o.mnemonic) && o.operands.size() == 1 &&
        z.operands.size() == 1 && o.operands[0].find(" PTR ") == std::string::npos) {
      const size_t ptr = z.operands[0].find(" PTR ");
      if (ptr != std::string::npos && z.operands[0].substr(ptr + 5) == o.operands[0]) {
        z.operands[0] = o.operands[0];
        Note(fired, Rule("implied-size"));
      }
    }
  }

  // Agreement means exact equality after all rewrites; the bucket is filled only on disagreement.
  v.agrees = o.prefixes == z.prefixes && o.mnemonic == z.mnemonic && o.operands == z.operands;
  if (!v.agrees) v.bucket = Bucket(o, z);
  return v;
}

}  // namespace tarnwick::oracle
