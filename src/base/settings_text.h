// The text of the desktop program's settings file: one setting per line, a key of lower-case
// letters, digits, '.' and '_', '=' and whole numbers separated by spaces
// ("main.window=120 80 920 600 0"); '#' starts a comment line. The file is the user's but
// may be damaged or hostile: the text is read within fixed limits, a line that breaks the
// format is skipped, and a text longer than kMaxBytes is not read at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::base {

class SettingsText {
 public:
  static constexpr size_t kMaxBytes = 64 * 1024;
  static constexpr size_t kMaxKeys = 256;
  static constexpr size_t kMaxKeyLength = 64;
  static constexpr size_t kMaxValues = 64;  // numbers per key

  static SettingsText Parse(std::string_view text);
  std::string Format() const;

  // The numbers of `key`, nullptr when it has none.
  const std::vector<int32_t>* Find(std::string_view key) const;
  // False (and nothing kept) when the key breaks the format or a limit is reached.
  bool Set(std::string_view key, std::vector<int32_t> values);
  size_t size() const { return values_.size(); }

 private:
  std::map<std::string, std::vector<int32_t>, std::less<>> values_;
};

}  // namespace tarnwick::base
