/*
 * Computes and reads back a store's stamp: the size a reader saw plus an FNV-1a hash of at most
 * its last 64 KB, read at the matching offset. StoreStampOf(path) opens only a regular file and
 * passes its current size to the descriptor form. StoreStampLine writes the text form, and
 * ParseStoreStampLine accepts only that exact layout.
 */
#include "platform/store_stamp.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace platform {
namespace {

constexpr std::string_view kStampWord = "Speicherstand ";
constexpr int64_t kStampedTail = 64 * 1024;

uint64_t Fnv1a(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

std::optional<StoreStamp> StoreStampOf(const NativeFile& file, int64_t size) {
  if (!file.Valid() || size < 0) return std::nullopt;
  StoreStamp stamp;
  stamp.size = size;
  // For a 100 KB store, from = 102400 - 65536 = 36864, so the 65536 bytes just before `size` are
  // hashed; a store under 64 KB is hashed whole from offset 0.
  const int64_t from = std::max<int64_t>(0, size - kStampedTail);
  std::string tail(static_cast<size_t>(size - from), '\0');
  const auto length = static_cast<int64_t>(tail.size());
  // A short read, as when the file shrank below `size`, gives no stamp rather than a hash over
  // zero fill.
  if (ReadFullyAt(file.Fd(), tail.data(), length, from) != length) return std::nullopt;
  stamp.hash = Fnv1a(tail);
  return stamp;
}

std::optional<StoreStamp> StoreStampOf(const std::string& path) {
  // Only a regular file has a stamp: a pipe would wait for a writer for ever.
  const NativeFile file = NativeFile::OpenRegularForReading(path);
  if (!file.Valid()) return std::nullopt;
  return StoreStampOf(file, file.Size());
}

std::string StoreStampLine(const StoreStamp& stamp) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(stamp.hash));
  return std::string(kStampWord) + std::to_string(stamp.size) + " " + hex;
}

std::optional<StoreStamp> ParseStoreStampLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (!line.starts_with(kStampWord)) return std::nullopt;
  line.remove_prefix(kStampWord.size());
  StoreStamp stamp;
  const char* end = line.data() + line.size();
  auto r = std::from_chars(line.data(), end, stamp.size);
  // The size must be followed by exactly one blank, and a negative size is refused.
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != ' ' || stamp.size < 0) return std::nullopt;
  r = std::from_chars(r.ptr + 1, end, stamp.hash, 16);
  // Text after the hex digits refuses the line, so only a trailing CR or LF is tolerated.
  if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return stamp;
}

}  // namespace platform
