// JSON output of tarnwick-cli (the formats are described in docs/cli-json.md). Every string is
// written as base::ShownText shows it, so JSON and plain output carry the same text, and no
// control character or invalid UTF-8 from a target reaches the output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::cli {

// `text` as a JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view text);

// Writes one JSON object into a string, member by member: JsonObject(s).Text("a", x).Number(
// "b", 1).Close() gives {"a":"x","b":1}.
class JsonObject {
 public:
  explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }
  JsonObject& Text(std::string_view key, std::string_view value);
  JsonObject& Number(std::string_view key, uint64_t value);
  // A number, or null when there is none.
  JsonObject& Number(std::string_view key, std::optional<uint64_t> value);
  // A member whose value the caller writes next (an array or an object).
  std::string& Member(std::string_view key);
  void Close() { out_ += '}'; }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace tarnwick::cli
