/*
 * Parses the settings text line by line into a sorted map and writes it back in key order under
 * one comment line. Parse passes the numbers after each line's first '=' to Set, which checks the
 * key and the limits, so a bad line is dropped alone.
 */
#include "base/settings_text.h"

#include <optional>

namespace tarnwick::base {
namespace {

bool ValidKey(std::string_view key) {
  // Upper-case letters are refused: "Main.window" is not a key.
  if (key.empty() || key.size() > SettingsText::kMaxKeyLength) return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_')) return false;
  return true;
}

// The whole numbers of a value, nullopt when it holds anything else or too many.
std::optional<std::vector<int32_t>> ParseNumbers(std::string_view text) {
  std::vector<int32_t> numbers;
  size_t i = 0;
  // A value of only spaces gives an empty list, which is kept as a key with no numbers.
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    bool negative = text[i] == '-';
    if (negative) ++i;
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value = value * 10 + (text[i] - '0');
      // Checking after each digit keeps `value` within int32_t, so "-2147483648" is refused too.
      if (value > INT32_MAX) return std::nullopt;
    }
    // "12a" and "1-2" reject the whole line.
    if (i < text.size() && text[i] != ' ' && text[i] != '\t') return std::nullopt;
    if (numbers.size() == SettingsText::kMaxValues) return std::nullopt;
    numbers.push_back(static_cast<int32_t>(negative ? -value : value));
  }
  return numbers;
}

}  // namespace

SettingsText SettingsText::Parse(std::string_view text) {
  SettingsText settings;
  // Too long a text gives empty settings, not a partial read.
  if (text.size() > kMaxBytes) return settings;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::optional<std::vector<int32_t>> numbers = ParseNumbers(line.substr(eq + 1));
    // A later line with the same key replaces the earlier line's numbers.
    if (numbers) settings.Set(line.substr(0, eq), std::move(*numbers));
  }
  return settings;
}

std::string SettingsText::Format() const {
  std::string text = "# Tarnwick settings: window places and column widths\n";
  for (const auto& [key, numbers] : values_) {
    text += key;
    text += '=';
    for (size_t i = 0; i < numbers.size(); ++i) {
      if (i > 0) text += ' ';
      text += std::to_string(numbers[i]);
    }
    text += '\n';
  }
  return text;
}

const std::vector<int32_t>* SettingsText::Find(std::string_view key) const {
  // std::less<> lets the map be searched with a string_view without building a string.
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

bool SettingsText::Set(std::string_view key, std::vector<int32_t> values) {
  if (!ValidKey(key) || values.size() > kMaxValues) return false;
  auto it = values_.find(key);
  if (it != values_.end()) {
    it->second = std::move(values);
    return true;
  }
  // An existing key is replaced above even at kMaxKeys; only a new key is refused.
  if (values_.size() >= kMaxKeys) return false;
  values_.emplace(std::string(key), std::move(values));
  return true;
}

}  // namespace tarnwick::base
