/*
 * Builds JSON text by appending to a string the caller owns. Member puts a comma before every
 * member but the first, then the quoted key and a colon, so Text and each Number only append the
 * value. AppendJsonString passes all text through base::ShownText first.
 */
#include "cli/json_text.h"

#include "base/shown_text.h"

namespace tarnwick::cli {

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  // ShownText leaves no control character, so only the quote and the backslash need escapes.
  const std::string shown = base::ShownText(text);
  for (char c : shown) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

std::string& JsonObject::Member(std::string_view key) {
  if (!first_) out_ += ',';
  first_ = false;
  AppendJsonString(out_, key);
  out_ += ':';
  return out_;
}

JsonObject& JsonObject::Text(std::string_view key, std::string_view value) {
  AppendJsonString(Member(key), value);
  return *this;
}

JsonObject& JsonObject::Number(std::string_view key, uint64_t value) {
  Member(key) += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Number(std::string_view key, std::optional<uint64_t> value) {
  // An empty optional writes the literal null, so the key is still present with no number.
  Member(key) += value ? std::to_string(*value) : "null";
  return *this;
}

}  // namespace tarnwick::cli
