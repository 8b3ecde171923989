#include "symbols/demangle.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace tarnwick::symbols {
namespace {

constexpr int kMaxDepth = 48;

// Every text the parser builds is cut to one character past the longest readable name: the
// characters kept are the true ones (a text that holds a cut text holds all of its kept
// characters before the cut), so the readable name's first kMaxReadableName characters are
// true and the cut shows as the ellipsis. A back-reference copies a text made once; with
// the cut, a name whose back-references nest (each level twice the one below) stays small.
constexpr size_t kCut = kMaxReadableName + 1;

void Cut(std::string& s) {
  if (s.size() > kCut) s.resize(kCut);
}

// Appends `tail` up to the cut.
void Append(std::string& s, std::string_view tail) {
  if (s.size() < kCut) s.append(tail.substr(0, kCut - s.size()));
}

// The readable name as it is shown: past kMaxReadableName characters, cut there and ended
// with an ellipsis.
std::string Bounded(std::string s) {
  if (s.size() > kMaxReadableName) {
    s.resize(kMaxReadableName);
    s += "...";
  }
  return s;
}

// clang-format off
// Operator and special names after "?" (first table) and after "?_" (second table), indexed
// by '0'..'9' then 'A'..'Z'; empty where the code means something else or nothing.
constexpr std::string_view kOperators[36] = {
  "",                "",            "operator new",  "operator delete", "operator=",
  "operator>>",      "operator<<",  "operator!",     "operator==",      "operator!=",
  "operator[]",      "",            "operator->",    "operator*",       "operator++",
  "operator--",      "operator-",   "operator+",     "operator&",       "operator->*",
  "operator/",       "operator%",   "operator<",     "operator<=",      "operator>",
  "operator>=",      "operator,",   "operator()",    "operator~",       "operator^",
  "operator|",       "operator&&",  "operator||",    "operator*=",      "operator+=",
  "operator-=",
};
constexpr std::string_view kUnderscoreOperators[36] = {
  "operator/=",                "operator%=",                   "operator>>=",
  "operator<<=",               "operator&=",                   "operator|=",
  "operator^=",                "`vftable'",                    "`vbtable'",
  "`vcall'",                   "`typeof'",                     "`local static guard'",
  "",                          "`vbase dtor'",           "`vector deleting dtor'",
  "`default ctor closure'", "`scalar deleting dtor'", "`vector ctor iterator'",
  "`vector destructor iterator'", "`vector vbase ctor iterator'",
  "`virtual displacement map'", "`eh vector ctor iterator'",
  "`eh vector destructor iterator'", "`eh vector vbase ctor iterator'",
  "`copy ctor closure'", "", "", "", "`local vftable'",
  "`local vftable ctor closure'", "operator new[]", "operator delete[]", "",
  "`placement delete closure'", "`placement delete[] closure'", "",
};
// Primitive types by letter 'A'..'Z' and by "_" + letter.
constexpr std::string_view kPrimitive[26] = {
  "", "", "signed char", "char", "unsigned char", "short", "unsigned short", "int",
  "unsigned int", "long", "unsigned long", "", "float", "double", "long double", "", "", "",
  "", "", "", "", "", "void", "", "",
};
constexpr std::string_view kUnderscorePrimitive[26] = {
  "", "", "", "__int8", "unsigned __int8", "__int16", "unsigned __int16", "__int32",
  "unsigned __int32", "__int64", "unsigned __int64", "__int128", "unsigned __int128", "bool",
  "", "", "char8_t", "", "char16_t", "", "char32_t", "", "wchar_t", "", "", "",
};
// clang-format on

int CodeIndex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return 10 + (c - 'A');
  return -1;
}

// A type as two halves around the place a declarator goes: "void (__cdecl *" + ")(int)".
struct Type {
  std::string left;
  std::string right;
  bool function = false;
  std::string Text() const { return left + right; }
};

// Parses one Microsoft-decorated name. Every read checks the end of the text; failure is a
// flag, and the whole parse is abandoned when it is set.
class MsParser {
 public:
  explicit MsParser(std::string_view s) : s_(s) {}

  std::optional<MicrosoftName> Parse() {
    if (!Eat('?')) return std::nullopt;
    bool conversion = false;
    std::string qname = QualifiedName(&conversion);
    if (failed_) return std::nullopt;
    MicrosoftName out;
    const char code = Next();
    if (code >= '0' && code <= '4') {
      // Variables: 0-2 static members by access, 3 global, 4 function-local static.
      constexpr std::string_view kAccess[3] = {"private: static ", "protected: static ",
                                               "public: static "};
      Type t = ParseType();
      std::string cv = CvText(Next());
      if (failed_ || !AtEnd()) return std::nullopt;
      // The storage class of a pointer variable is not shown (llvm-undname's reading).
      std::string left = t.left;
      const bool pointer = !left.empty() && (left.back() == '*' || left.back() == '&');
      if (!cv.empty() && !pointer) left += " " + cv;
      if (!pointer) left += ' ';
      out.full =
          Bounded((code <= '2' ? std::string(kAccess[code - '0']) : "") + left + qname + t.right);
      out.brief = Bounded(qname);
      return out;
    }
    if (code == '6' || code == '7') {
      // Virtual function and virtual base tables: a storage class and an optional "for" scope.
      std::string cv = CvText(Next());
      if (failed_) return std::nullopt;
      std::string tail;
      if (!Eat('@')) {
        std::string scope = QualifiedName(nullptr);
        tail = "{for `" + scope + "'}";
        if (!AtEnd()) Eat('@');
      }
      if (failed_ || !AtEnd()) return std::nullopt;
      out.full = Bounded((cv.empty() ? "" : cv + " ") + qname + tail);
      out.brief = Bounded(qname);
      return out;
    }
    const int fi = code >= 'A' && code <= 'Z' ? code - 'A' : -1;
    if (fi < 0) return std::nullopt;
    std::string prefix;
    const bool global = fi >= 24;
    const bool is_static = !global && (fi % 8 == 2 || fi % 8 == 3);
    const bool is_virtual = !global && (fi % 8 == 4 || fi % 8 == 5);
    if (!global && (fi % 8 == 6 || fi % 8 == 7)) return std::nullopt;  // adjustor thunks
    if (!global) {
      constexpr std::string_view kAccess[3] = {"private: ", "protected: ", "public: "};
      prefix = std::string(kAccess[fi / 8]);
      if (is_static) prefix += "static ";
      if (is_virtual) prefix += "virtual ";
    }
    std::string this_cv;
    if (!global && !is_static) {
      while (Peek() == 'E' || Peek() == 'I' || Peek() == 'F') ++pos_;
      this_cv = CvText(Next());
    }
    std::string cc = CallingConvention(Next());
    std::string ret;
    bool has_return = true;
    if (Eat('@')) {
      has_return = false;
    } else {
      ret = ReturnType().Text();
    }
    std::string args = ArgumentList();
    if (!Eat('Z')) failed_ = true;  // the exception list, always "Z" in practice
    if (failed_ || !AtEnd()) return std::nullopt;
    if (conversion) qname += " " + ret;
    std::string full = prefix;
    if (has_return) full += ret + " ";
    full += cc + " " + qname + "(" + args + ")";
    if (!this_cv.empty()) full += " " + this_cv;
    out.full = Bounded(std::move(full));
    out.brief = qname + "(" + args + ")";
    if (!this_cv.empty()) out.brief += " " + this_cv;
    out.brief = Bounded(std::move(out.brief));
    return out;
  }

 private:
  bool AtEnd() const { return pos_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }
  char Next() {
    if (AtEnd()) {
      failed_ = true;
      return '\0';
    }
    return s_[pos_++];
  }
  bool Eat(char c) {
    if (Peek() != c || AtEnd()) return false;
    ++pos_;
    return true;
  }

  std::string CvText(char c) {
    switch (c) {
      case 'A':
        return "";
      case 'B':
        return "const";
      case 'C':
        return "volatile";
      case 'D':
        return "const volatile";
      default:
        failed_ = true;
        return "";
    }
  }

  std::string CallingConvention(char c) {
    switch (c) {
      case 'A':
      case 'B':
        return "__cdecl";
      case 'C':
      case 'D':
        return "__pascal";
      case 'E':
      case 'F':
        return "__thiscall";
      case 'G':
      case 'H':
        return "__stdcall";
      case 'I':
      case 'J':
        return "__fastcall";
      case 'M':
      case 'N':
        return "__clrcall";
      case 'Q':
        return "__vectorcall";
      default:
        failed_ = true;
        return "";
    }
  }

  // A number: '0'..'9' mean 1..10; otherwise hexadecimal digits 'A'..'P' ended by '@';
  // a leading '?' makes it negative.
  std::string Number() {
    const bool negative = Eat('?');
    uint64_t v = 0;
    const char c = Next();
    if (c >= '0' && c <= '9') {
      v = static_cast<uint64_t>(c - '0') + 1;
    } else {
      int digits = 0;
      for (char d = c; d != '@'; d = Next()) {
        if (d < 'A' || d > 'P' || ++digits > 16) {
          failed_ = true;
          return "";
        }
        v = v * 16 + static_cast<uint64_t>(d - 'A');
      }
    }
    return (negative ? "-" : "") + std::to_string(v);
  }

  // A plain name fragment up to '@', remembered for back-references.
  std::string SimpleName(bool remember) {
    const size_t end = s_.find('@', pos_);
    if (end == std::string_view::npos || end == pos_) {
      failed_ = true;
      return "";
    }
    std::string n(s_.substr(pos_, end - pos_));
    pos_ = end + 1;
    if (remember && names_.size() < 10) names_.push_back(n);
    return n;
  }

  // "?$name@args@": a template's name and arguments, with back-references of its own.
  std::string TemplateName() {
    std::vector<std::string> names, types;
    names.swap(names_);
    types.swap(types_);
    std::string n = UnqualifiedName(nullptr, true);
    std::string args;
    while (!failed_ && !Eat('@')) {
      if (!args.empty()) Append(args, ", ");
      Append(args, TemplateArgument());
    }
    names_.swap(names);
    types_.swap(types);
    std::string t = n + "<" + args + ">";
    Cut(t);
    return t;
  }

  std::string TemplateArgument() {
    if (Eat('$')) {
      const char c = Next();
      if (c == '0') return Number();
      if (c == '$') {
        const char k = Next();
        if (k == 'V' || k == 'Z') return "";
        pos_ -= 2;  // "$$Q", "$$C", "$$T": types
      } else if (c == '1') {
        return "&" + Mangled();
      } else {
        failed_ = true;
        return "";
      }
      --pos_;
    }
    return ParseType().Text();
  }

  // A symbol named inside a template argument ("$1?x@@3HA"): its qualified name.
  std::string Mangled() {
    if (!Eat('?')) {
      failed_ = true;
      return "";
    }
    std::string q = QualifiedName(nullptr);
    // Skip the rest of the nested encoding by parsing it as a variable or function.
    const char c = Next();
    if (c >= '0' && c <= '4') {
      ParseType();
      Next();
    } else {
      failed_ = true;
    }
    return q;
  }

  std::string UnqualifiedName(bool* conversion, bool first) {
    if (++depth_ > kMaxDepth) {
      failed_ = true;
      return "";
    }
    std::string n;
    const char c = Peek();
    if (c >= '0' && c <= '9') {
      ++pos_;
      const size_t i = static_cast<size_t>(c - '0');
      if (i >= names_.size()) {
        failed_ = true;
      } else {
        n = names_[i];
      }
    } else if (c == '?' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '$') {
      pos_ += 2;
      n = TemplateName();
      if (names_.size() < 10) names_.push_back(n);
    } else if (c == '?' && first) {
      ++pos_;
      n = OperatorName(conversion);
    } else if (c == '?' && pos_ + 1 < s_.size() && s_[pos_ + 1] == 'A') {
      // "?A0x1234abcd@": an anonymous namespace.
      pos_ += 2;
      SimpleName(false);
      n = "`anonymous namespace'";
    } else if (c == '?') {
      failed_ = true;
    } else {
      n = SimpleName(true);
    }
    --depth_;
    return n;
  }

  std::string OperatorName(bool* conversion) {
    char c = Next();
    if (c == '$') {
      // "??$?0H@..." and the like: an operator that is a template.
      --pos_;
      failed_ = true;
      return "";
    }
    if (c == '0') return "\x01";  // constructor: the enclosing class's name, filled in later
    if (c == '1') return "\x02";  // destructor
    if (c == 'B') {
      if (!conversion) failed_ = true;
      if (conversion) *conversion = true;
      return "operator";
    }
    std::string_view text;
    if (c == '_') {
      const int i = CodeIndex(Next());
      text = i >= 0 ? kUnderscoreOperators[i] : "";
    } else {
      const int i = CodeIndex(c);
      text = i >= 0 ? kOperators[i] : "";
    }
    if (text.empty()) failed_ = true;
    return std::string(text);
  }

  // The name and its scopes up to the closing '@', written outermost first.
  std::string QualifiedName(bool* conversion) {
    std::vector<std::string> parts;
    parts.push_back(UnqualifiedName(conversion, true));
    while (!failed_ && !Eat('@')) {
      parts.push_back(UnqualifiedName(nullptr, false));
      if (parts.size() > 64) failed_ = true;
    }
    if (failed_) return "";
    std::string q;
    for (size_t i = parts.size(); i-- > 0;) {
      std::string p = parts[i];
      // A constructor or destructor (possibly a template one) takes its class's name.
      if (!p.empty() && (p[0] == '\x01' || p[0] == '\x02')) {
        if (i + 1 >= parts.size()) {
          failed_ = true;
          return "";
        }
        std::string cls = parts[i + 1];
        const size_t lt = cls.find('<');
        if (lt != std::string::npos) cls.resize(lt);
        p = (p[0] == '\x02' ? "~" : "") + cls + p.substr(1);
      }
      if (!q.empty()) Append(q, "::");
      Append(q, p);
    }
    return q;
  }

  Type ReturnType() {
    if (Eat('?')) {
      std::string cv = CvText(Next());
      Type t = ParseType();
      if (!cv.empty()) t.left += " " + cv;
      return t;
    }
    return ParseType();
  }

  std::string ArgumentList() {
    if (Eat('X')) return "void";
    std::string args;
    while (!failed_) {
      if (Eat('@')) break;
      if (Eat('Z')) {
        args += args.empty() ? "..." : ", ...";
        break;
      }
      if (!args.empty()) Append(args, ", ");
      const char c = Peek();
      if (c >= '0' && c <= '9') {
        ++pos_;
        const size_t i = static_cast<size_t>(c - '0');
        if (i >= types_.size()) {
          failed_ = true;
          break;
        }
        Append(args, types_[i]);
        continue;
      }
      const size_t start = pos_;
      std::string t = ParseType().Text();
      // Types longer than one letter are remembered for back-references.
      if (pos_ - start > 1 && types_.size() < 10) types_.push_back(t);
      Append(args, t);
    }
    return args;
  }

  Type Pointer(std::string_view symbol, std::string_view pointer_cv) {
    // Modifiers of the pointer itself: __ptr64, __restrict, __unaligned.
    while (Peek() == 'E' || Peek() == 'I' || Peek() == 'F') ++pos_;
    Type t;
    if (Eat('6')) {
      std::string cc = CallingConvention(Next());
      std::string ret = ReturnType().Text();
      std::string args = ArgumentList();
      if (!Eat('Z')) failed_ = true;
      t.left = ret + " (" + cc + " " + std::string(symbol);
      t.right = ")(" + args + ")";
    } else if (Eat('8')) {
      // A pointer to a member function: class, this qualifier, convention, signature.
      std::string cls = QualifiedName(nullptr);
      std::string this_cv = CvText(Next());
      std::string cc = CallingConvention(Next());
      std::string ret = ReturnType().Text();
      std::string args = ArgumentList();
      if (!Eat('Z')) failed_ = true;
      t.left = ret + " (" + cc + " " + cls + "::" + std::string(symbol);
      t.right = ")(" + args + ")" + (this_cv.empty() ? "" : " " + this_cv);
    } else {
      std::string cv = CvText(Next());
      Type p = Eat('Y') ? ArrayType() : ParseType();
      // A pointer pointee carries its own qualifier (Q, R, S); the letter before it repeats it.
      const bool pointee_pointer =
          !p.left.empty() && p.left.back() != ' ' &&
          (p.left.ends_with("*") || p.left.ends_with("const") || p.left.ends_with("volatile")) &&
          p.left.find('*') != std::string::npos && p.right.empty();
      if (!cv.empty() && !pointee_pointer) p.left += " " + cv;
      if (p.function || !p.right.empty()) {
        t.left = p.left + " (" + std::string(symbol);
        t.right = ")" + p.right;
      } else {
        t.left = p.left;
        if (!t.left.empty() && t.left.back() != '*' && t.left.back() != '&') t.left += ' ';
        t.left += symbol;
      }
    }
    if (!pointer_cv.empty()) t.left += std::string(pointer_cv);
    return t;
  }

  Type ArrayType() {
    std::string n = Number();
    if (failed_) return {};
    const int dims = std::atoi(n.c_str());
    if (dims <= 0 || dims > 8) {
      failed_ = true;
      return {};
    }
    std::string right;
    for (int i = 0; i < dims; ++i) right += "[" + Number() + "]";
    Type e = ParseType();
    e.right = right + e.right;
    return e;
  }

  Type ParseType() {
    Type t;
    if (++depth_ > kMaxDepth || AtEnd()) {
      failed_ = true;
      return t;
    }
    const char c = Next();
    switch (c) {
      case 'P':
        t = Pointer("*", "");
        break;
      case 'Q':
        t = Pointer("*", "const");
        break;
      case 'R':
        t = Pointer("*", "volatile");
        break;
      case 'S':
        t = Pointer("*", "const volatile");
        break;
      case 'A':
        t = Pointer("&", "");
        break;
      case 'B':
        t = Pointer("&", "volatile");
        break;
      case 'T':
        t.left = "union " + QualifiedName(nullptr);
        break;
      case 'U':
        t.left = "struct " + QualifiedName(nullptr);
        break;
      case 'V':
        t.left = "class " + QualifiedName(nullptr);
        break;
      case 'W':
        if (Next() != '4') failed_ = true;
        t.left = "enum " + QualifiedName(nullptr);
        break;
      case '_': {
        const char u = Next();
        const std::string_view n = u >= 'A' && u <= 'Z' ? kUnderscorePrimitive[u - 'A'] : "";
        if (n.empty()) failed_ = true;
        t.left = std::string(n);
        break;
      }
      case '$':
        if (Next() != '$') {
          failed_ = true;
          break;
        }
        switch (Next()) {
          case 'Q':
            t = Pointer("&&", "");
            break;
          case 'T':
            t.left = "std::nullptr_t";
            break;
          case 'C': {
            std::string cv = CvText(Next());
            t = ParseType();
            if (!cv.empty()) t.left += " " + cv;
            break;
          }
          default:
            failed_ = true;
        }
        break;
      default: {
        const std::string_view n = c >= 'A' && c <= 'Z' ? kPrimitive[c - 'A'] : "";
        if (n.empty()) failed_ = true;
        t.left = std::string(n);
      }
    }
    Cut(t.left);
    Cut(t.right);
    --depth_;
    return t;
  }

  std::string_view s_;
  size_t pos_ = 0;
  int depth_ = 0;
  bool failed_ = false;
  std::vector<std::string> names_;  // name back-references 0-9
  std::vector<std::string> types_;  // argument type back-references 0-9
};

// The i386 C decorations: "_name", "_name@8" (stdcall), "@name@8" (fastcall).
std::string_view UndecorateC(std::string_view n) {
  if (n.size() < 2 || (n[0] != '_' && n[0] != '@')) return n;
  if (n.starts_with("__imp_")) return n;
  std::string_view body = n.substr(1);
  const size_t at = body.rfind('@');
  if (at != std::string_view::npos && at > 0 && at + 1 < body.size() &&
      body.find_first_not_of("0123456789", at + 1) == std::string_view::npos) {
    body = body.substr(0, at);
  } else if (n[0] == '@') {
    return n;
  }
  return body;
}

// The value of a substitution's sequence id: "" is 0, "0" is 1, "A" is 11 ("S_", "S0_",
// "SA_"); base 36 in upper-case letters and digits.
uint64_t SequenceId(std::string_view digits) {
  uint64_t v = 0;
  for (char c : digits) {
    v = v * 36 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    if (v > (uint64_t{1} << 32)) return v;
  }
  return digits.empty() ? 0 : v + 1;
}

// A bound on the length of an Itanium name's readable text, in characters (saturating at
// kItaniumBudget + 1). The runtime's demangler writes the whole text however long it is, and
// a short name can have a text of gigabytes: a substitution ("S2_") or template parameter
// ("T_") copies a text made earlier, and copies of copies double at each level. Without
// parsing the grammar: a substitution can copy at most what the name had made when that
// substitution's candidate was complete, which is before the first use of it or of any later
// candidate; a template parameter at most all that was made before it; a pack expansion
// ("Dp") repeats its pattern at most once per character of the name. The standard
// abbreviations count as their longest text. Of 75,500 names of libstdc++, LLVM and libclang,
// 10 (of 184 to 604 characters) pass the budget and are shown as they are.
constexpr uint64_t kItaniumBudget = uint64_t{1} << 20;

uint64_t ItaniumTextBound(std::string_view n) {
  struct Reference {
    size_t at;
    size_t end;
    bool substitution;
    uint64_t id;
  };
  std::vector<Reference> refs;
  uint64_t packs = 0;
  for (size_t i = 0; i + 1 < n.size(); ++i) {
    if (n[i] == 'D' && n[i + 1] == 'p') ++packs;
    if (n[i] != 'S' && n[i] != 'T') continue;
    size_t j = i + 1;
    while (j < n.size() && ((n[j] >= '0' && n[j] <= '9') || (n[j] >= 'A' && n[j] <= 'Z'))) ++j;
    if (j >= n.size() || n[j] != '_') continue;
    refs.push_back({i, j + 1, n[i] == 'S', SequenceId(n.substr(i + 1, j - i - 1))});
    i = j;
  }
  // made[i]: the characters of text the first i characters can make.
  std::vector<uint64_t> made(n.size() + 1, 0);
  // The first use of each substitution, and from it the place each candidate is complete by.
  std::vector<std::pair<uint64_t, size_t>> first;  // (id, first use), by id
  for (const Reference& r : refs) {
    if (!r.substitution) continue;
    auto it = std::lower_bound(first.begin(), first.end(), std::make_pair(r.id, size_t{0}));
    if (it == first.end() || it->first != r.id) first.insert(it, {r.id, r.at});
  }
  for (size_t k = first.size(); k-- > 1;) {
    first[k - 1].second = std::min(first[k - 1].second, first[k].second);
  }
  auto complete_by = [&first](uint64_t id) {
    auto it = std::lower_bound(first.begin(), first.end(), std::make_pair(id, size_t{0}));
    return it->second;
  };
  constexpr uint64_t kLongestAbbreviation = 72;  // "So", "Sd", "Si" and "Ss" spelled out
  const uint64_t limit = kItaniumBudget + 1;
  uint64_t total = 0;
  size_t next = 0;
  for (size_t i = 0; i < n.size();) {
    made[i] = total;
    if (next < refs.size() && refs[next].at == i) {
      const Reference& r = refs[next++];
      total += r.substitution ? made[complete_by(r.id)] : total;
      for (size_t k = i; k < r.end; ++k) made[k] = made[i];
      i = r.end;
    } else if (n[i] == 'S' && i + 1 < n.size() &&
               std::string_view("abdiost").find(n[i + 1]) != std::string_view::npos) {
      total += kLongestAbbreviation;
      made[i + 1] = made[i];
      i += 2;
    } else {
      ++total;
      ++i;
    }
    total = std::min(total, limit);
  }
  made[n.size()] = total;
  // One pack expansion repeats a pattern (of at most the name's length) once per element (at
  // most one per character); a second one inside it repeats that again.
  if (packs > 0) total = std::min(limit, total + uint64_t{n.size()} * n.size());
  for (uint64_t p = 1; p < packs && total < limit; ++p) {
    total = std::min(limit, total * (n.size() + 1));
  }
  return total;
}

// An Itanium name's readable text; the name as it is when its text could be too long to make.
std::optional<std::string> DemangleItanium(std::string_view n) {
  const std::string_view name = n;
  // mingw's i386 names carry one more underscore and may end in a stdcall "@N".
  if (n.starts_with("__Z")) n.remove_prefix(1);
  if (!n.starts_with("_Z")) return std::nullopt;
  std::string text(n);
  const size_t at = text.rfind('@');
  if (at != std::string::npos && at + 1 < text.size() &&
      text.find_first_not_of("0123456789", at + 1) == std::string::npos) {
    text.resize(at);
  }
  if (ItaniumTextBound(text) > kItaniumBudget) return std::string(name);
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(
      abi::__cxa_demangle(text.c_str(), nullptr, nullptr, &status), std::free);
  if (status != 0 || !out) return std::nullopt;
  return Bounded(out.get());
}

// "??_C@_0" (char) or "??_C@_1" (wchar_t) string literals: a length, a checksum and the
// first characters, each printable character as itself and "?$XY" for the byte 0xXY (hex
// digits A..P). Shown as the text in quotes; nullopt for what this does not read.
std::optional<std::string> StringLiteral(std::string_view n) {
  if (!n.starts_with("??_C@_0") && !n.starts_with("??_C@_1")) return std::nullopt;
  const bool wide = n[6] == '1';
  size_t at = 7;
  // The length: one digit, or hexadecimal letters up to '@'.
  if (at < n.size() && n[at] >= '0' && n[at] <= '9') {
    ++at;
  } else {
    at = n.find('@', at);
    if (at == std::string_view::npos) return std::nullopt;
    ++at;
  }
  at = n.find('@', at);  // the checksum
  if (at == std::string_view::npos) return std::nullopt;
  ++at;
  std::string bytes;
  while (at < n.size() && n[at] != '@') {
    const char c = n[at];
    if (c == '?' && at + 3 < n.size() && n[at + 1] == '$') {
      const int hi = n[at + 2] - 'A', lo = n[at + 3] - 'A';
      if (hi < 0 || hi > 15 || lo < 0 || lo > 15) return std::nullopt;
      bytes += static_cast<char>(hi * 16 + lo);
      at += 4;
    } else if (c == '?') {
      return std::nullopt;  // the short escapes for punctuation are not read
    } else {
      bytes += c;
      ++at;
    }
  }
  std::string text;
  for (size_t i = wide ? 1 : 0; i < bytes.size(); i += wide ? 2 : 1) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == 0) break;
    if (b < 0x20 || b >= 0x7F) return std::nullopt;
    text += static_cast<char>(b);
  }
  return (wide ? "L\"" : "\"") + text + "\"";
}

}  // namespace

std::optional<MicrosoftName> DemangleMicrosoft(std::string_view name) {
  if (name.size() > kMaxDecoratedName || !name.starts_with('?')) return std::nullopt;
  if (std::optional<std::string> s = StringLiteral(name)) return MicrosoftName{*s, *s};
  return MsParser(name).Parse();
}

std::string Demangle(std::string_view name) {
  if (name.size() > kMaxDecoratedName) return std::string(name);
  if (std::optional<MicrosoftName> ms = DemangleMicrosoft(name)) return ms->full;
  if (std::optional<std::string> it = DemangleItanium(name)) return *it;
  return std::string(UndecorateC(name));
}

std::optional<std::string_view> PlainShortName(std::string_view name) {
  if (name.size() > kMaxDecoratedName) return name;
  if (name.starts_with('?') || name.starts_with("_Z") || name.starts_with("__Z")) {
    return std::nullopt;
  }
  return UndecorateC(name);
}

std::string ShortName(std::string_view name) {
  if (name.size() > kMaxDecoratedName) return std::string(name);
  if (std::optional<MicrosoftName> ms = DemangleMicrosoft(name)) return ms->brief;
  if (std::optional<std::string> it = DemangleItanium(name)) return *it;
  return std::string(UndecorateC(name));
}

}  // namespace tarnwick::symbols
