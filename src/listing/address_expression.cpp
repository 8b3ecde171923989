/*
 * Evaluates a typed address expression to a 32-bit address. A term is a hexadecimal number, a
 * loaded module name (its base), module!export or module!#ordinal, or [expr], which reads a DWORD
 * from target memory; terms are joined by '+' and '-'. A recursive-descent Parser moves one
 * position through the text and keeps only the first error message. AddressEvaluator builds a
 * Parser for each call and lends it ImageAt, which caches parsed images by module base. Exports
 * are followed through forwarders, and a name with no matching export falls back to the module's
 * symbols.
 */
#include "listing/address_expression.h"

#include <array>
#include <functional>

#include "analysis/module_scan.h"
#include "base/ascii_case.h"
#include "base/hex_text.h"
#include "base/shown_text.h"
#include "pe/image_tables.h"

namespace tarnwick::listing {
namespace {

// Sums are kept in 64 bits so that passing this 32-bit top can be detected.
constexpr uint64_t kTop = 0xFFFFFFFFull;
// Nested brackets beyond this are refused (the parser recurses once per bracket).
constexpr int kMaxDepth = 64;
// Forwarders followed from one export before giving up (a chain that loops).
constexpr int kMaxForwards = 8;

bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}
// Characters that end a word: the operators, brackets, '!' and white space.
bool EndsWord(char c) {
  return IsSpace(c) || c == '+' || c == '-' || c == '[' || c == ']' || c == '!';
}

std::string Quoted(std::string_view s) {
  return "'" + base::ShownText(s) + "'";
}

// A hexadecimal number as an address is typed: 1 to 8 digits, "0x" before or "h" after.
// `too_long` tells a run of more than 8 digits from a word that is no number.
std::optional<uint32_t> ParseNumber(std::string_view w, bool& too_long) {
  too_long = false;
  if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
    w.remove_prefix(2);
  } else if (w.size() > 1 && (w.back() == 'h' || w.back() == 'H')) {
    w.remove_suffix(1);
  }
  if (w.empty()) return std::nullopt;
  for (char c : w) {
    if (base::HexDigitValue(static_cast<unsigned char>(c)) < 0) return std::nullopt;
  }
  if (w.size() > 8) {
    too_long = true;
    return std::nullopt;
  }
  return base::ParseHex32(w);
}

class Parser {
 public:
  Parser(std::string_view text, const process::ModuleRegistry& modules,
         const pe::TargetMemory& memory,
         const std::function<const pe::ImageInfo&(uint32_t)>& image_at,
         const symbols::SymbolTable* symbols)
      : text_(text), modules_(modules), memory_(memory), image_at_(image_at), symbols_(symbols) {}

  // Text left over after a complete expression is an error, with its own message for a stray ']'.
  // The cast cannot lose bits, since Expr and Term keep every value at or below kTop.
  std::optional<uint32_t> Run(std::string& error) {
    SkipSpaces();
    if (pos_ == text_.size()) {
      error = "the address is empty";
      return std::nullopt;
    }
    std::optional<uint64_t> v = Expr(0);
    if (v && pos_ < text_.size()) {
      Fail(text_[pos_] == ']' ? "a ']' without its '['"
                              : "unexpected " + Quoted(text_.substr(pos_)) + " after the address");
      v.reset();
    }
    if (!v) {
      error = error_;
      return std::nullopt;
    }
    return static_cast<uint32_t>(*v);
  }

 private:
  void SkipSpaces() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }
  // Only the first message is kept, so an inner failure's precise reason survives the outer
  // callers that fail after it.
  std::nullopt_t Fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return std::nullopt;
  }

  // Terms are applied left to right, with each step checked, so "FFFFFFF0+20" fails at the '+' and
  // "10-20" fails at the '-'.
  std::optional<uint64_t> Expr(int depth) {
    std::optional<uint64_t> v = Term(depth);
    if (!v) return std::nullopt;
    for (;;) {
      SkipSpaces();
      if (pos_ == text_.size() || (text_[pos_] != '+' && text_[pos_] != '-')) return v;
      const char op = text_[pos_++];
      SkipSpaces();
      const size_t at = pos_;
      std::optional<uint64_t> t = Term(depth);
      if (!t) return std::nullopt;
      if (op == '+') {
        *v += *t;
        if (*v > kTop)
          return Fail("the address passes FFFFFFFF at '+" +
                      base::ShownText(text_.substr(at, pos_ - at)) + "'");
      } else {
        if (*t > *v)
          return Fail("the address goes below 0 at '-" +
                      base::ShownText(text_.substr(at, pos_ - at)) + "'");
        *v -= *t;
      }
    }
  }

  std::optional<uint64_t> Term(int depth) {
    SkipSpaces();
    if (pos_ == text_.size()) return Fail("a number, a module or '[' is missing at the end");
    const char c = text_[pos_];
    if (c == '[') {
      if (depth >= kMaxDepth) return Fail("brackets nested too deeply");
      const size_t open = pos_++;
      std::optional<uint64_t> inner = Expr(depth + 1);
      if (!inner) return std::nullopt;
      SkipSpaces();
      if (pos_ == text_.size() || text_[pos_] != ']') {
        return Fail("the '[' at column " + std::to_string(open + 1) + " has no ']'");
      }
      const std::string_view shown = text_.substr(open, pos_ + 1 - open);
      ++pos_;
      std::array<uint8_t, 4> b{};
      // Both a read that would run past FFFFFFFF and a read the target refuses are reported. The
      // four bytes are joined little-endian.
      if (*inner + 4 > kTop + 1 || !memory_.ReadMemory(static_cast<uint32_t>(*inner), b)) {
        return Fail("cannot read a DWORD at " + base::HexText(static_cast<uint32_t>(*inner)) +
                    " for " + Quoted(shown));
      }
      return uint64_t{b[0]} | uint64_t{b[1]} << 8 | uint64_t{b[2]} << 16 | uint64_t{b[3]} << 24;
    }
    if (EndsWord(c))
      return Fail("expected a number, a module or '[' at " + Quoted(text_.substr(pos_)));
    return Word();
  }

  // A number, a module's base, or module!export.
  std::optional<uint64_t> Word() {
    size_t end = pos_;
    while (end < text_.size() && !EndsWord(text_[end])) ++end;
    // Module names may hold '-' ("api-ms-win-crt-runtime-l1-1-0"): take the longest run
    // through '-' that names a loaded module.
    size_t longest = end;
    while (longest < text_.size() && (text_[longest] == '-' || !EndsWord(text_[longest]))) {
      ++longest;
    }
    for (size_t cut = longest; cut > end; --cut) {
      if (text_[cut - 1] == '-' ||
          (cut < text_.size() && !EndsWord(text_[cut]) && text_[cut] != '-')) {
        continue;
      }
      if (analysis::FindModuleByName(modules_, text_.substr(pos_, cut - pos_)) != nullptr) {
        end = cut;
        break;
      }
    }
    const std::string_view word = text_.substr(pos_, end - pos_);
    pos_ = end;
    // A '!' makes the word a module name even when it looks like a hex number.
    if (pos_ < text_.size() && text_[pos_] == '!') {
      ++pos_;
      return Export(word);
    }
    bool too_long = false;
    if (std::optional<uint32_t> n = ParseNumber(word, too_long)) return *n;
    if (too_long) return Fail(Quoted(word) + " has more than 8 hexadecimal digits");
    if (const process::ModuleRecord* m = analysis::FindModuleByName(modules_, word)) return m->base;
    return Fail(Quoted(word) + " is neither a hexadecimal number nor a loaded module");
  }

  // The export name runs until white space, '+', '-' or a bracket, so an export name cannot
  // contain '-'.
  std::optional<uint64_t> Export(std::string_view module_name) {
    const process::ModuleRecord* m = analysis::FindModuleByName(modules_, module_name);
    if (m == nullptr) return Fail("no module named " + Quoted(module_name) + " is loaded");
    size_t end = pos_;
    while (end < text_.size() && !IsSpace(text_[end]) && text_[end] != '+' && text_[end] != '-' &&
           text_[end] != '[' && text_[end] != ']') {
      ++end;
    }
    const std::string_view name = text_.substr(pos_, end - pos_);
    pos_ = end;
    if (name.empty())
      return Fail("an export name or #ordinal is missing after " +
                  Quoted(std::string(module_name) + "!"));
    if (name[0] == '#') {
      std::optional<uint32_t> ordinal = ParseOrdinal(name.substr(1));
      if (!ordinal) {
        return Fail(Quoted(name) +
                    " is not an ordinal: give '#' and decimal digits (or 0x and "
                    "hex digits)");
      }
      return ByOrdinal(*m, *ordinal);
    }
    return ByName(*m, name, 0);
  }

  // Decimal ordinals are limited to 9 digits, so the value always fits in 32 bits; ByOrdinal
  // matches only ordinals up to 0xFFFF.
  static std::optional<uint32_t> ParseOrdinal(std::string_view s) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      return base::ParseHex32(s.substr(2));
    }
    if (s.empty() || s.size() > 9) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    return v;
  }

  std::optional<uint64_t> ByOrdinal(const process::ModuleRecord& m, uint32_t ordinal) {
    const pe::ImageInfo& image = image_at_(m.base);
    for (const pe::ExportEntry& e : image.exports) {
      if (e.ordinal == ordinal && ordinal <= 0xFFFF) return Resolved(m, e, 0);
    }
    return Fail("no ordinal #" + std::to_string(ordinal) + " in " + base::ShownText(m.name));
  }

  // The export name must match exactly. The symbol table is consulted only for a name the user
  // typed (forwards 0), not for one reached through a forwarder. A case-insensitive match is
  // offered only as a hint.
  std::optional<uint64_t> ByName(const process::ModuleRecord& m, std::string_view name,
                                 int forwards) {
    const pe::ImageInfo& image = image_at_(m.base);
    for (const pe::ExportEntry& e : image.exports) {
      if (e.name == name) return Resolved(m, e, forwards);
    }
    // Exports first; then the module's own symbols, for a name the user typed.
    const symbols::ModuleNames* names =
        symbols_ != nullptr && forwards == 0 ? symbols_->Find(m.name) : nullptr;
    if (names != nullptr) {
      if (std::optional<uint32_t> rva = names->Find(name)) return uint64_t{m.base} + *rva;
    }
    std::string why = "no export " + Quoted(name) + " in " + base::ShownText(m.name);
    for (const pe::ExportEntry& e : image.exports) {
      if (base::SameNameNoCase(e.name, name)) {
        why += " (did you mean '" + base::ShownText(e.name) + "'?)";
        break;
      }
    }
    return Fail(why);
  }

  // The address of an export, through its forwarder when it has one.
  std::optional<uint64_t> Resolved(const process::ModuleRecord& m, const pe::ExportEntry& e,
                                   int forwards) {
    const pe::ImageInfo& image = image_at_(m.base);
    const pe::ImageDataDirectory& dir = image.nt_headers.OptionalHeader.DataDirectory[0];
    const uint32_t rva = e.address - m.base;
    if (dir.Size == 0 || rva < dir.VirtualAddress ||
        uint64_t{rva} >= uint64_t{dir.VirtualAddress} + dir.Size) {
      return e.address;
    }
    std::string text;
    for (uint32_t a = e.address; text.size() < pe::kMaxBoundNameLength; ++a) {
      std::array<uint8_t, 1> b{};
      if (!memory_.ReadMemory(a, b) || b[0] == 0) break;
      text.push_back(static_cast<char>(b[0]));
    }
    const std::string what = Quoted(e.name) + " of " + base::ShownText(m.name);
    std::optional<pe::Forwarder> f = pe::ParseForwarder(text);
    if (!f) return Fail(what + " is forwarded to " + Quoted(text) + ", which names no export");
    if (forwards >= kMaxForwards) return Fail(what + " is forwarded in a loop");
    const process::ModuleRecord* target = analysis::FindModuleByName(modules_, f->module);
    // The forwarder's module is looked up as written, then with ".dll" appended.
    if (target == nullptr) target = analysis::FindModuleByName(modules_, f->module + ".dll");
    if (target == nullptr) {
      return Fail(what + " is forwarded to " + Quoted(text) + ", whose module is not loaded");
    }
    if (f->ordinal) return ByOrdinal(*target, *f->ordinal);
    return ByName(*target, f->function, forwards + 1);
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
  const process::ModuleRegistry& modules_;
  const pe::TargetMemory& memory_;
  const std::function<const pe::ImageInfo&(uint32_t)>& image_at_;
  const symbols::SymbolTable* symbols_;
};

}  // namespace

// Each module base is parsed once per evaluator; later lookups return the cached image.
const pe::ImageInfo& AddressEvaluator::ImageAt(uint32_t base) {
  auto it = images_.find(base);
  if (it == images_.end()) it = images_.emplace(base, pe::ParseImage(memory_, base)).first;
  return it->second;
}

// error is cleared first, so a successful call leaves it empty; the Parser lives only for this
// call.
std::optional<uint32_t> AddressEvaluator::Evaluate(std::string_view text, std::string& error) {
  const std::function<const pe::ImageInfo&(uint32_t)> image_at =
      [this](uint32_t base) -> const pe::ImageInfo& { return ImageAt(base); };
  Parser parser(text, modules_, memory_, image_at, symbols_);
  error.clear();
  return parser.Run(error);
}

// An empty module name means no loaded module covers the address, and offset then keeps its
// default.
AddressPlace PlaceOf(const process::ModuleRegistry& modules, uint32_t address) {
  uint32_t base = 0;
  uint32_t size = 0;
  AddressPlace place;
  place.module = process::FindModuleAt(modules, address, base, size);
  if (!place.module.empty()) place.offset = address - base;
  return place;
}

}  // namespace tarnwick::listing
