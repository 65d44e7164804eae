#pragma once
// The external merge sort of the word lists: sorted runs on disk, written and read back
// record by record, and their merge, which gives each (bucket, key) once. The list builder
// (word_lists.cpp) writes a run whenever its collected entries reach the memory budget, so
// that a store of any size is sorted within it. Runs live in temporaries that no name leads
// to, so a killed run leaves nothing behind. The readers and the merge loop are inline: they
// are the hot path of a large store's list.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace app::external_sort {

// Window messages are processed after this many lines and tokens: often enough for the
// cancel button, seldom enough not to cost time.
constexpr int64_t kTickEvery = 4096;

// What a step of a list run came to; a failure leaves its reason in LastError().
// StampFailed: the list's stamp file could not be removed or written (the list writer's
// last step).
enum class Step { Ok, Cancelled, ReadFailed, WriteFailed, StampFailed };

// A temporary that no name leads to: created beside the list and removed at once, so that
// a killed run leaves nothing behind.
std::optional<platform::NativeFile> AnonymousTemp(const std::string& beside);

// A run's records, sorted by bucket, key and sequence number: bucket (1 byte), key length
// (4), key, sequence number (8: the entry's place among the bucket's first-met entries),
// text length in bytes (4), text (the store's units).
class RunWriter {
 public:
  RunWriter(platform::NativeFile& file, size_t bufferBytes) : file_(file), limit_(bufferBytes) {}

  bool Put(uint8_t bucket, std::string_view key, uint64_t seq, std::string_view text) {
    const auto keySize = static_cast<uint32_t>(key.size());
    const auto textSize = static_cast<uint32_t>(text.size());
    buffer_.push_back(static_cast<char>(bucket));
    buffer_.append(reinterpret_cast<const char*>(&keySize), 4).append(key);
    buffer_.append(reinterpret_cast<const char*>(&seq), 8);
    buffer_.append(reinterpret_cast<const char*>(&textSize), 4).append(text);
    return buffer_.size() < limit_ || Flush();
  }

  bool Flush() {
    if (!buffer_.empty() && file_.Write(buffer_.data(), static_cast<int64_t>(buffer_.size())) < 0) return false;
    buffer_.clear();
    return true;
  }

 private:
  platform::NativeFile& file_;
  size_t limit_;
  std::string buffer_;
};

class RunReader {
 public:
  RunReader(platform::NativeFile& file, size_t bufferBytes) : file_(file), chunk_(bufferBytes) {}

  bool Start() { return file_.Seek(0, platform::SeekOrigin::Begin) == 0; }

  // The next record, false at the end; Failed() tells a read failure from the end.
  bool Next() {
    uint32_t keySize = 0, textSize = 0;
    if (!Fill(1)) return false;
    if (!Fill(1 + 4)) return Broken();
    bucket = static_cast<uint8_t>(buffer_[pos_]);
    std::memcpy(&keySize, buffer_.data() + pos_ + 1, 4);
    if (!Fill(1 + 4 + size_t{keySize} + 8 + 4)) return Broken();
    std::memcpy(&seq, buffer_.data() + pos_ + 5 + keySize, 8);
    std::memcpy(&textSize, buffer_.data() + pos_ + 5 + keySize + 8, 4);
    const size_t head = 1 + 4 + size_t{keySize} + 8 + 4;
    if (!Fill(head + textSize)) return Broken();
    key = std::string_view(buffer_.data() + pos_ + 5, keySize);
    text = std::string_view(buffer_.data() + pos_ + head, textSize);
    pos_ += head + textSize;
    return true;
  }
  bool Failed() const { return failed_; }
  size_t Bytes() const { return buffer_.capacity(); }

  // The current record; key and text point into the buffer until the next Next(), so a
  // record of a long entry is held once.
  uint8_t bucket = 0;
  std::string_view key;
  uint64_t seq = 0;
  std::string_view text;

 private:
  // At least n unread bytes in the buffer; false at the end or on a failure.
  bool Fill(size_t n) {
    if (buffer_.size() - pos_ >= n) return true;
    if (atEnd_) return false;
    buffer_.erase(0, pos_);
    pos_ = 0;
    while (buffer_.size() < n && !atEnd_) {
      const size_t have = buffer_.size();
      const size_t want = std::max(chunk_, n - have);
      buffer_.resize(have + want);
      const int64_t got = file_.Read(buffer_.data() + have, static_cast<int64_t>(want));
      if (got < 0) {
        failed_ = true;
        atEnd_ = true;
        buffer_.resize(have);
        return false;
      }
      buffer_.resize(have + static_cast<size_t>(got));
      if (static_cast<size_t>(got) < want) atEnd_ = true;
    }
    return buffer_.size() >= n;
  }
  bool Broken() {
    // A record cut short: only a failed read can leave one.
    if (!failed_) platform::SetLastError(EIO);
    failed_ = true;
    return false;
  }

  platform::NativeFile& file_;
  size_t chunk_;
  std::string buffer_;
  size_t pos_ = 0;
  bool atEnd_ = false, failed_ = false;
};

inline int CompareRecords(const RunReader& a, const RunReader& b) {
  if (a.bucket != b.bucket) return a.bucket < b.bucket ? -1 : 1;
  if (const int c = a.key.compare(b.key)) return c;
  return a.seq < b.seq ? -1 : a.seq > b.seq ? 1 : 0;
}

// Merges sorted runs: out(reader) gets each (bucket, key) once, its record of the lowest
// sequence number, in order.
template <typename Out>
Step MergeRuns(std::vector<platform::NativeFile*> runs, size_t bufferBytes, const std::function<bool()>& tick,
               size_t& bytesHeld, Out out) {
  std::vector<RunReader> readers;
  readers.reserve(runs.size());
  std::vector<size_t> heap;
  auto later = [&](size_t a, size_t b) { return CompareRecords(readers[a], readers[b]) > 0; };
  for (platform::NativeFile* run : runs) {
    readers.emplace_back(*run, bufferBytes);
    if (!readers.back().Start()) return Step::ReadFailed;
  }
  for (size_t i = 0; i < readers.size(); ++i) {
    if (readers[i].Next()) {
      heap.push_back(i);
    } else if (readers[i].Failed()) {
      return Step::ReadFailed;
    }
  }
  std::make_heap(heap.begin(), heap.end(), later);
  bool any = false;
  int lastBucket = -1;
  std::string lastKey;
  for (int64_t n = 0; !heap.empty(); ++n) {
    if (n % kTickEvery == 0) {
      if (!tick()) return Step::Cancelled;
      size_t held = 0;
      for (const RunReader& r : readers) held += r.Bytes();
      bytesHeld = std::max(bytesHeld, held + lastKey.capacity());
    }
    std::pop_heap(heap.begin(), heap.end(), later);
    const size_t i = heap.back();
    RunReader& r = readers[i];
    if (!any || r.bucket != lastBucket || r.key != lastKey) {
      any = true;
      lastBucket = r.bucket;
      lastKey = r.key;
      if (!out(r)) return Step::WriteFailed;
    }
    if (r.Next()) {
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      if (r.Failed()) return Step::ReadFailed;
      heap.pop_back();
    }
  }
  return Step::Ok;
}

}  // namespace app::external_sort
