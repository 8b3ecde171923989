// Find in a listing: the lines of the listing of a range that hold a text (plain, without
// case by default) or match a regular expression, each with the address of its instruction
// (an annotation line takes the address of the instruction it stands above).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "listing/listing_builder.h"

namespace tarnwick::listing {

struct TextQuery {
  std::string pattern;
  bool regex = false;       // ECMAScript regular expression instead of plain text
  bool match_case = false;  // compare letters with their case
};

class TextMatcher {
 public:
  // nullopt with the reason in `error` for an empty pattern or a regular expression that
  // does not compile.
  static std::optional<TextMatcher> Make(const TextQuery& query, std::string& error);
  bool Matches(std::string_view line) const;
  // Whether an instruction line (address, bytes and the decoder's text, which is made of
  // letters, digits, spaces and "()*+,-:[]{}") can match: false for a plain pattern that holds
  // any other character (a name's "." or "_", a string's quote), so that a find over a list
  // skips those lines without making their text.
  bool CanMatchInstructionLines() const { return instruction_lines_; }

 private:
  TextQuery query_;
  bool instruction_lines_ = true;
  std::string folded_;  // the plain pattern, lower case unless match_case
  std::optional<std::regex> regex_;
};

struct TextHit {
  uint32_t address = 0;
  std::string_view line;
};

// Lists [from, to) as the listing window would and calls `hit` for each matching line, in
// listing order; stops when it returns false (the result is kListed then as well).
ListingResult FindInListing(const ListingSources& sources, uint32_t from, uint32_t to,
                            const TextMatcher& matcher,
                            const std::function<bool(const TextHit&)>& hit,
                            const ListingOptions& options = {});

// A find in the lines a list holds (the listing window's Find next and previous).
struct ListFind {
  int index = -1;        // the matching line; -1 when no line matches
  bool stopped = false;  // `keep_going` said to stop before a line matched
  bool wrapped = false;  // the search ran past the last (or first) line and went on from the
                         // other end
};
// The first line after `from` (before it when not `forward`) that matches, going on from the
// other end of the list when none does until that end; `from` itself is tried last. A
// negative `from` starts at the first line (at the last going backwards). Every few thousand
// lines `keep_going(lines tried, lines in all)` is asked whether to go on.
ListFind FindInList(const ListSink& list, const TextMatcher& matcher, int from, bool forward,
                    const std::function<bool(uint64_t, uint64_t)>& keep_going = {});

}  // namespace tarnwick::listing
