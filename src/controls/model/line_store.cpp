#include "controls/model/line_store.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tarnwick::controls {
namespace {

constexpr uint32_t kPositionMask = LineStore::kChunkSize - 1;
// A text's length is written before it, 7 bits per byte, low bits first.
constexpr uint32_t kMaxPrefix = 5;
// The first chunk for short texts.
constexpr uint32_t kFirstChunkSize = uint32_t{1} << 16;
// Garbage is collected when it passes this size and half of the arena.
constexpr uint64_t kCompactMinGarbage = uint64_t{1} << 20;

uint32_t PrefixSize(uint64_t length) {
  uint32_t n = 1;
  while (length >= 0x80) {
    length >>= 7;
    ++n;
  }
  return n;
}

char* WritePrefix(char* p, uint64_t length) {
  while (length >= 0x80) {
    *p++ = static_cast<char>(0x80 | (length & 0x7F));
    length >>= 7;
  }
  *p++ = static_cast<char>(length);
  return p;
}

// Reads the length at p; `prefix` receives the number of bytes it took.
uint32_t ReadPrefix(const char* p, uint32_t& prefix) {
  uint32_t length = 0;
  uint32_t shift = 0;
  prefix = 0;
  for (;;) {
    auto b = static_cast<uint8_t>(p[prefix++]);
    length |= static_cast<uint32_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return length;
    shift += 7;
  }
}

}  // namespace

char* LineStore::At(uint32_t handle) const {
  return chunks_[handle >> kChunkBits].data.get() + (handle & kPositionMask);
}

std::string_view LineStore::Text(int index) const {
  const uint32_t handle = handles_[static_cast<size_t>(index)];
  if (Kept(handle)) {
    code_->LineText(handle & ~kCodeBit, made_);
    return made_;
  }
  const char* p = At(handle);
  uint32_t prefix = 0;
  uint32_t length = ReadPrefix(p, prefix);
  return {p + prefix, length};
}

bool LineStore::Store(std::string_view text, uint32_t& handle) {
  // The whole record of a text in its own chunk must stay addressable by 32-bit sizes.
  if (text.size() > UINT32_MAX - kMaxPrefix) return false;
  const uint32_t need = PrefixSize(text.size()) + static_cast<uint32_t>(text.size());
  try {
    if (need > kChunkSize) {
      // A text longer than a chunk gets a chunk of its own, not taken for short texts.
      if (chunks_.size() >= kMaxChunks) return false;
      Chunk c{std::unique_ptr<char[]>(new char[need]), need};
      chunks_.push_back(std::move(c));
      handle = static_cast<uint32_t>(chunks_.size() - 1) << kChunkBits;
    } else {
      const uint32_t open_size = open_chunk_ < 0 ? 0 : chunks_[open_chunk_].size;
      if (open_size - open_used_ < need) {
        if (chunks_.size() >= kMaxChunks) return false;
        // Chunks for short texts grow from kFirstChunkSize to kChunkSize, so that a short
        // list holds little.
        const uint32_t size =
            std::max({std::min(open_size * 2, kChunkSize), kFirstChunkSize, need});
        Chunk c{std::unique_ptr<char[]>(new char[size]), size};
        chunks_.push_back(std::move(c));
        open_chunk_ = static_cast<int>(chunks_.size() - 1);
        open_used_ = 0;
      }
      handle = (static_cast<uint32_t>(open_chunk_) << kChunkBits) | open_used_;
      open_used_ += need;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  char* p = WritePrefix(At(handle), text.size());
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  arena_used_ += need;
  return true;
}

std::optional<uint32_t> LineStore::KeptAddress(int index) const {
  const uint32_t handle = handles_[static_cast<size_t>(index)];
  if (!Kept(handle)) return std::nullopt;
  return code_->Base() + (handle & ~kCodeBit);
}

bool LineStore::KeepCode(std::shared_ptr<const listing::ListedCode> code) {
  keeping_ = false;  // until the earlier code's lines are texts
  for (int i = 0; kept_lines_ > 0 && i < Count(); ++i) {
    if (Kept(handles_[static_cast<size_t>(i)]) && !Replace(i, Text(i))) return false;
  }
  code_ = std::move(code);
  keeping_ = code_ != nullptr;
  return true;
}

bool LineStore::AppendInstruction(uint32_t offset, std::string_view text) {
  if (!keeping_ || offset >= kCodeBit) return Append(text);
  if (Count() >= kMaxLines) return false;
  try {
    handles_.push_back(kCodeBit | offset);
  } catch (const std::bad_alloc&) {
    return false;
  }
  ++kept_lines_;
  return true;
}

bool LineStore::Append(std::string_view text) {
  return Insert(Count(), text);
}

bool LineStore::Insert(int index, std::string_view text) {
  if (Count() >= kMaxLines) return false;
  uint32_t handle = 0;
  if (!Store(text, handle)) return false;
  try {
    handles_.insert(handles_.begin() + index, handle);
  } catch (const std::bad_alloc&) {
    garbage_ += PrefixSize(text.size()) + text.size();
    return false;
  }
  return true;
}

bool LineStore::Replace(int index, std::string_view text) {
  uint32_t& slot = handles_[static_cast<size_t>(index)];
  if (Kept(slot)) {
    // (The text may be the one made for this very line, which Store does not touch.)
    uint32_t handle = 0;
    if (!Store(text, handle)) return false;
    slot = handle;
    --kept_lines_;
    return true;
  }
  char* p = At(slot);
  uint32_t old_prefix = 0;
  const uint32_t old_length = ReadPrefix(p, old_prefix);
  if (text.size() <= old_length && PrefixSize(text.size()) == old_prefix) {
    // Fits where the old text was: no new bytes, the tail of the old text is left unused.
    // (The text may be a view of this very line.)
    if (!text.empty()) std::memmove(p + old_prefix, text.data(), text.size());
    WritePrefix(p, text.size());
    garbage_ += old_length - text.size();
  } else {
    uint32_t handle = 0;
    if (!Store(text, handle)) return false;
    slot = handle;
    garbage_ += old_prefix + old_length;
  }
  if (garbage_ > kCompactMinGarbage && garbage_ * 2 > arena_used_) Compact();
  return true;
}

void LineStore::Compact() {
  LineStore fresh;
  try {
    fresh.handles_.reserve(handles_.size());
  } catch (const std::bad_alloc&) {
    return;  // keeps the arena as it is; compaction is only a saving
  }
  for (int i = 0; i < Count(); ++i) {
    const uint32_t handle = handles_[static_cast<size_t>(i)];
    if (Kept(handle)) {
      fresh.handles_.push_back(handle);  // reserved above
    } else if (!fresh.Append(Text(i))) {
      return;
    }
  }
  chunks_ = std::move(fresh.chunks_);
  handles_ = std::move(fresh.handles_);
  open_chunk_ = fresh.open_chunk_;
  open_used_ = fresh.open_used_;
  arena_used_ = fresh.arena_used_;
  garbage_ = fresh.garbage_;
}

void LineStore::Clear() {
  std::vector<Chunk>().swap(chunks_);
  std::vector<uint32_t>().swap(handles_);
  open_chunk_ = -1;
  open_used_ = 0;
  arena_used_ = 0;
  garbage_ = 0;
  code_.reset();
  kept_lines_ = 0;
  keeping_ = false;
}

size_t LineStore::MemoryBytes() const {
  size_t bytes = chunks_.capacity() * sizeof(Chunk) + handles_.capacity() * sizeof(uint32_t);
  for (const auto& c : chunks_) bytes += c.size;
  if (code_) bytes += code_->MemoryBytes();
  return bytes;
}

}  // namespace tarnwick::controls
