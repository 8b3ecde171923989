// A list for the tests of the listing: the lines in order, the selected line, and the
// instruction lines kept as offsets in the listed code, their text made again when read, as
// the listing window's list keeps them (each line against the code it was built from). It
// keeps the ListSink contract and nothing of the window's list besides: no top line, no
// layout, no limit on its size.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listing/list_sink.h"

namespace tarnwick::testing {

class ListLines final : public listing::ListSink {
 public:
  void Clear() override {
    lines_.clear();
    index_ = -1;
  }
  listing::ListError AddItem(std::string_view text) override {
    lines_.push_back({std::string(text), nullptr, 0});
    return listing::ListError::kNone;
  }
  listing::ListError InsertItem(std::string_view text, int index) override {
    if (lines_.empty() || index < 0 || index > ListCount())
      return listing::ListError::kInvalidIndex;
    lines_.insert(lines_.begin() + index, {std::string(text), nullptr, 0});
    if (index_ >= index) ++index_;
    return listing::ListError::kNone;
  }
  listing::ListError ModifyItem(std::string_view text, int index) override {
    if (index < 0 || index >= ListCount()) return listing::ListError::kInvalidIndex;
    lines_[static_cast<size_t>(index)] = {std::string(text), nullptr, 0};
    return listing::ListError::kNone;
  }
  std::string_view ItemText(int index) const override {
    if (index < 0 || index >= ListCount()) return {};
    const Line& line = lines_[static_cast<size_t>(index)];
    if (!line.code) return line.text;
    line.code->LineText(line.offset, made_);
    return made_;
  }
  void KeepListedCode(std::shared_ptr<const listing::ListedCode> code) override {
    code_ = std::move(code);
  }
  listing::ListError AddInstruction(uint32_t offset, std::string_view text) override {
    if (!code_) return AddItem(text);
    lines_.push_back({std::string(), code_, offset});
    return listing::ListError::kNone;
  }
  std::optional<uint32_t> KeptInstructionAddress(int index) const override {
    if (index < 0 || index >= ListCount()) return std::nullopt;
    const Line& line = lines_[static_cast<size_t>(index)];
    if (!line.code) return std::nullopt;
    return line.code->Base() + line.offset;
  }
  int ListCount() const override { return static_cast<int>(lines_.size()); }
  int ListIndex() const override { return index_; }
  listing::ListError SetListIndex(int index) override {
    if (index < -1 || index > ListCount() - 1) return listing::ListError::kInvalidValue;
    index_ = index;
    return listing::ListError::kNone;
  }

 private:
  struct Line {
    std::string text;
    std::shared_ptr<const listing::ListedCode> code;  // a kept instruction line's code
    uint32_t offset;
  };
  std::vector<Line> lines_;
  std::shared_ptr<const listing::ListedCode> code_;
  int index_ = -1;
  mutable std::string made_;
};

}  // namespace tarnwick::testing
