/*
 * Searches listings for text in two ways: by building a range's listing into a sink that tests
 * each line as it arrives, and by scanning the lines a list already holds. A TextMatcher is made
 * once by Make and then only read by both. In the building search, the sink stops the build by
 * refusing a line, and FindInListing reports that as a normal finish.
 */
#include "listing/listing_search.h"

#include <algorithm>
#include <vector>

#include "base/ascii_case.h"
#include "base/shown_text.h"
#include "listing/navigation.h"

namespace tarnwick::listing {
namespace {

// Matches each line as the builder makes it; annotation lines wait for the address of the
// instruction line below them.
class MatchingSink final : public LineSink {
 public:
  MatchingSink(const TextMatcher& matcher, const std::function<bool(const TextHit&)>& hit)
      : matcher_(matcher), hit_(hit) {}

  ListError AddItem(std::string_view text) override {
    // Once the callback has said to stop, every further line is refused so that ListRange ends its
    // build.
    if (stopped_) return ListError::kOutOfMemory;
    const std::optional<InstructionLine> ins = ParseInstructionLine(text);
    if (!ins) {
      // The line is copied because the builder's text need not outlive this call. It waits until
      // the instruction line below it supplies an address.
      if (matcher_.Matches(text)) waiting_.emplace_back(text);
      return ListError::kNone;
    }
    for (const std::string& line : waiting_) {
      if (!hit_({ins->address, line})) return Stop();
    }
    waiting_.clear();
    if (matcher_.Matches(text) && !hit_({ins->address, text})) return Stop();
    return ListError::kNone;
  }

  // Lines after the last instruction line take the address where the range ends.
  void Finish(uint32_t end) {
    if (stopped_) return;
    for (const std::string& line : waiting_) {
      if (!hit_({end, line})) break;
    }
    waiting_.clear();
  }
  bool stopped() const { return stopped_; }

 private:
  ListError Stop() {
    stopped_ = true;
    // Refusing a line is the only way the sink can end ListRange early, and stopped() lets
    // FindInListing tell this apart from a real failure.
    return ListError::kOutOfMemory;
  }

  const TextMatcher& matcher_;
  const std::function<bool(const TextHit&)>& hit_;
  std::vector<std::string> waiting_;
  bool stopped_ = false;
};

}  // namespace

std::optional<TextMatcher> TextMatcher::Make(const TextQuery& query, std::string& error) {
  if (query.pattern.empty()) {
    error = "the text to find is empty";
    return std::nullopt;
  }
  TextMatcher m;
  m.query_ = query;
  if (query.regex) {
    try {
      auto flags = std::regex::ECMAScript | std::regex::optimize;
      if (!query.match_case) flags |= std::regex::icase;
      m.regex_.emplace(query.pattern, flags);
    } catch (const std::regex_error& e) {
      error = "the regular expression '" + base::ShownText(query.pattern) +
              "' does not compile: " + e.what();
      return std::nullopt;
    }
  } else {
    m.folded_ = query.match_case ? query.pattern : base::FoldCase(query.pattern);
    // Only plain patterns are checked here: a regular expression keeps instruction_lines_ at its
    // default of true.
    m.instruction_lines_ = std::all_of(query.pattern.begin(), query.pattern.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
             c == ' ' || c == '\t' ||
             std::string_view("()*+,-:[]{}").find(c) != std::string_view::npos;
    });
  }
  return m;
}

bool TextMatcher::Matches(std::string_view line) const {
  if (regex_) return std::regex_search(line.begin(), line.end(), *regex_);
  // With match_case, folded_ is the pattern itself and a plain substring find is enough.
  if (query_.match_case) return line.find(folded_) != std::string_view::npos;
  // Each line character is lowered and compared with the folded pattern, so the line itself is
  // never copied.
  const auto it = std::search(line.begin(), line.end(), folded_.begin(), folded_.end(),
                              [](char a, char b) { return base::AsciiLower(a) == b; });
  return it != line.end();
}

ListingResult FindInListing(const ListingSources& sources, uint32_t from, uint32_t to,
                            const TextMatcher& matcher,
                            const std::function<bool(const TextHit&)>& hit,
                            const ListingOptions& options) {
  MatchingSink sink(matcher, hit);
  ListingHooks hooks;
  const ListingResult result = ListRange(sink, sources, hooks, from, to, options);
  if (sink.stopped()) return ListingResult::kListed;
  if (result == ListingResult::kListed) sink.Finish(to);
  return result;
}

ListFind FindInList(const ListSink& list, const TextMatcher& matcher, int from, bool forward,
                    const std::function<bool(uint64_t, uint64_t)>& keep_going) {
  constexpr int kAskEvery = 4096;
  ListFind found;
  const int count = list.ListCount();
  if (count == 0) return found;
  if (from < 0 || from >= count) from = forward ? -1 : count;  // the first step enters the list
  const int step = forward ? 1 : -1;
  const bool instructions = matcher.CanMatchInstructionLines();
  int i = from;
  // count steps visit every line once and end on from. With 5 lines and from 3 going forward, the
  // order is 4, 0, 1, 2, 3, and wrapped is set on reaching 0.
  for (int n = 0; n < count; ++n) {
    // keep_going is asked at tries 4096, 8192 and so on.
    if (keep_going && n % kAskEvery == kAskEvery - 1 && !keep_going(n, count)) {
      found.stopped = true;
      found.wrapped = false;
      return found;
    }
    i += step;
    if (i >= count || i < 0) {
      i = forward ? 0 : count - 1;
      found.wrapped = true;
    }
    // Lines kept as instructions cannot match such a pattern, so they are skipped without making
    // their text.
    if (!instructions && list.KeptInstructionAddress(i)) continue;
    if (matcher.Matches(list.ItemText(i))) {
      found.index = i;
      return found;
    }
  }
  found.wrapped = false;
  return found;
}

}  // namespace tarnwick::listing
