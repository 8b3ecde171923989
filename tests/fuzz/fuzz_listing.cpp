// Listing a range of hostile memory: the bytes are the target's code and data at 401000, in
// a module with labels, so the builder, the reference resolution (thunks, pointer slots),
// the string probe and the cross-references all read them. No read outside a buffer, no
// crash, no hang.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "listing/listing_builder.h"
#include "listing/string_probe.h"
#include "support/fake_platform.h"

namespace {

// The lines kept as plain strings: the list model's storage is tested on its own.
class Lines : public tarnwick::listing::ListSink {
 public:
  using ListError = tarnwick::listing::ListError;
  void Clear() override { lines_.clear(); }
  ListError AddItem(std::string_view text) override {
    lines_.emplace_back(text);
    return ListError::kNone;
  }
  ListError InsertItem(std::string_view text, int index) override {
    if (index < 0 || static_cast<size_t>(index) > lines_.size()) return ListError::kInvalidIndex;
    lines_.emplace(lines_.begin() + index, text);
    return ListError::kNone;
  }
  ListError ModifyItem(std::string_view text, int index) override {
    if (index < 0 || static_cast<size_t>(index) >= lines_.size()) return ListError::kInvalidIndex;
    lines_[static_cast<size_t>(index)] = text;
    return ListError::kNone;
  }
  std::string_view ItemText(int index) const override {
    return index < 0 || static_cast<size_t>(index) >= lines_.size()
               ? std::string_view()
               : lines_[static_cast<size_t>(index)];
  }
  int ListCount() const override { return static_cast<int>(lines_.size()); }
  int ListIndex() const override { return -1; }
  ListError SetListIndex(int) override { return ListError::kNone; }

 private:
  std::vector<std::string> lines_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick;
  if (size == 0) return 0;
  constexpr uint32_t kBase = 0x401000;
  const std::vector<uint8_t> bytes(data, data + size);

  process::FakeMemory memory;
  memory.AddRegion(kBase, bytes);
  process::ModuleRegistry modules;
  modules.Add({"host.exe", 0x400000, 0x2000, "C:\\host.exe"});
  modules.Add({"k.dll", kBase + 0x10, 0x10, "C:\\k.dll"});
  pe::LabelTable labels;
  pe::LabelSet set;
  pe::AddLabel(set, kBase, "Entry Point");
  for (size_t i = 0; i + 4 <= size && i < 64; i += 4) pe::AddLabel(set, kBase + data[i], "F");
  labels.AddSet("host.exe", set);
  labels.AddSet("k.dll", set);

  Lines list;
  listing::BuildListing(list, {memory, modules, labels}, bytes, kBase,
                        kBase + static_cast<uint32_t>(size));

  // The probe's window taken straight from the input, padded with zeros.
  std::array<uint8_t, listing::kProbeWindowSize> window{};
  for (size_t i = 0; i < size && i < window.size(); ++i) window[i] = data[i];
  std::string text;
  listing::ProbeWindow(window, text);
  return 0;
}
