#include "search/engine/block_cache.h"

#include <algorithm>
#include <cstring>

namespace search {

TBlockCache::TBlockCache(platform::NativeFile file, int64_t capacity)
    : file_(std::move(file)), capacity_(std::max<int64_t>(capacity, 1)) {
  size_ = file_.Valid() ? std::max<int64_t>(file_.Size(), 0) : 0;
}

std::optional<std::string_view> TBlockCache::View(int64_t offset, int64_t count) {
  if (offset < 0 || count < 0 || !file_.Valid()) return std::nullopt;
  const int64_t end = std::min(offset + count, size_);
  if (offset >= end) return std::string_view();
  if (offset < start_ || end > start_ + valid_) {
    if (const std::optional<std::string_view> lent = FromLent(offset, end)) return lent;
    // Whole pages from before the range, so the page cache copies aligned.
    const int64_t from = std::max<int64_t>(0, (offset - ReadBehind()) & ~int64_t{4095});
    // Beside lent blocks a miss is a few lines at a block's edge: the range is read, not
    // a whole buffer, or the blocks would be read twice over.
    const int64_t least = lent_[1].data ? 0 : capacity_;
    const int64_t want = std::min(std::max(end - from, least), size_ - from);
    valid_ = 0;
    // Neither cleared nor copied when it grows (the old one is let go first): it is read
    // over at once, and a pass over memory about to be overwritten costs as much as the read.
    if (static_cast<int64_t>(buffer_.Size()) < want) {
      buffer_ = platform::LargeBuffer();
      buffer_ = platform::LargeBuffer(static_cast<size_t>(want));
    }
    const int64_t got = platform::ReadFullyAt(file_.Fd(), buffer_.Data(), want, from);
    if (got < want) return std::nullopt;
    start_ = from;
    valid_ = got;
  }
  return std::string_view(buffer_.Data() + (offset - start_), static_cast<size_t>(end - offset));
}

std::optional<std::string_view> TBlockCache::FromLent(int64_t offset, int64_t end) {
  for (const Lent& block : lent_)
    if (block.data && offset >= block.pos && end <= block.End())
      return std::string_view(block.data + (offset - block.pos), static_cast<size_t>(end - offset));
  // Across the two blocks: copied into the buffer together with what lies around it.
  const Lent& a = lent_[0];
  const Lent& b = lent_[1];
  if (!a.data || !b.data || a.End() < b.pos || b.pos < a.pos || offset < a.pos || end > b.End()) return std::nullopt;
  const int64_t from = std::max(a.pos, offset - ReadBehind());
  const int64_t to = std::min(b.End(), std::max(end, from + capacity_));
  if (static_cast<int64_t>(buffer_.Size()) < to - from) {
    buffer_ = platform::LargeBuffer();
    buffer_ = platform::LargeBuffer(static_cast<size_t>(to - from));
  }
  const int64_t fromA = std::max<int64_t>(0, std::min(b.pos, to) - from);
  std::memcpy(buffer_.Data(), a.data + (from - a.pos), static_cast<size_t>(fromA));
  std::memcpy(buffer_.Data() + fromA, b.data + (from + fromA - b.pos), static_cast<size_t>(to - from - fromA));
  start_ = from;
  valid_ = to - from;
  return std::string_view(buffer_.Data() + (offset - start_), static_cast<size_t>(end - offset));
}

void TBlockCache::Prefetch(int64_t offset, int64_t count) const {
  const int64_t from = std::max(offset, start_), to = std::min(offset + count, start_ + valid_);
  for (int64_t at = from; at < to; at += 64) __builtin_prefetch(buffer_.Data() + (at - start_));
}

}  // namespace search
