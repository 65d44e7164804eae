#include "search/engine/in_document_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/large_buffer.h"
#include "platform/pump.h"
#include "search/engine/block_cache.h"
#include "search/engine/read_ahead.h"
#include "search/engine/text_matcher.h"
#include "search/engine/viewer_files.h"
#include "search/engine/viewer_messages.h"

namespace search {
namespace {

// Horspool's search with its tables indexed by the raw text byte, the folding already
// applied, so a step costs one load less; bytes that fold to the last pattern byte skip 0,
// which ends the skip loop.
class BmhPattern {
 public:
  BmhPattern(std::string_view pattern, bool ignoreCase) {
    const auto& lower = AnsiLowerTable();
    for (int b = 0; b < 256; ++b) fold_[b] = ignoreCase ? lower[b] : static_cast<unsigned char>(b);
    for (const char c : pattern) pattern_.push_back(static_cast<char>(fold_[static_cast<unsigned char>(c)]));
    const int64_t len = Length();
    if (len == 0) return;
    // Horspool's shift, by the folded byte: both cases of a letter ("Ä" and "ä") get it.
    std::array<int64_t, 256> byFolded;
    byFolded.fill(len);
    for (int64_t i = 0; i + 1 < len; ++i) byFolded[static_cast<unsigned char>(pattern_[i])] = len - 1 - i;
    const auto anchor = static_cast<unsigned char>(pattern_.back());
    for (int b = 0; b < 256; ++b) {
      shift_[b] = byFolded[fold_[b]];
      skip_[b] = fold_[b] == anchor ? 0 : shift_[b];
    }
  }

  int64_t Length() const { return static_cast<int64_t>(pattern_.size()); }

  int64_t Find(std::string_view text, int64_t from, int64_t to) const {
    const int64_t len = Length();
    if (from < 0) from = 0;
    to = std::min<int64_t>(to, static_cast<int64_t>(text.size()));
    if (len == 0 || len > to - from) return -1;
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const auto* p = reinterpret_cast<const unsigned char*>(pattern_.data());
    const int64_t unrolledEnd = to - 3 * len;  // three skips from before it stay inside
    int64_t end = from + len - 1;
    for (;;) {
      while (end < unrolledEnd && skip_[t[end]] != 0) {
        end += skip_[t[end]];
        end += skip_[t[end]];
        end += skip_[t[end]];
      }
      while (end < to && skip_[t[end]] != 0) end += skip_[t[end]];
      if (end >= to) return -1;
      // The last byte matches: compare backwards.
      int64_t k = len - 2, j = end - 1;
      while (k >= 0 && fold_[t[j]] == p[k]) --k, --j;
      if (k < 0) return end - len + 1;
      // The mismatching byte may allow a longer shift than the window's last byte.
      end = std::max(end + shift_[t[end]], j + shift_[t[j]]);
    }
  }

 private:
  std::array<unsigned char, 256> fold_{};
  std::array<int64_t, 256> shift_{};  // Horspool's shift of a text byte
  std::array<int64_t, 256> skip_{};   // the same, 0 for the last pattern byte's forms
  std::string pattern_;
};

// What a collection reads its file for: starts are multiples of `unit`; a match is at most
// `maxMatch` bytes long and its decoding may look `guard` bytes beyond its end (a UTF-8
// sequence cut by the block end must not be taken for a stray byte).
struct ScanShape {
  int64_t unit = 1;
  int64_t maxMatch = 1;
  int64_t guard = 0;
};

}  // namespace

struct TFundstellenSammler::Shared {
  bool busy = false;
  bool cancel = false;
};

namespace {

// Marks a collection running for its lifetime; holds the shared state itself, so the
// collector may be destroyed from a window message meanwhile.
class BusyScope {
 public:
  explicit BusyScope(std::shared_ptr<TFundstellenSammler::Shared> shared) : shared_(std::move(shared)) {
    shared_->busy = true;
    shared_->cancel = false;
  }
  ~BusyScope() { shared_->busy = false; }
  bool Cancelled() const { return shared_->cancel; }

 private:
  std::shared_ptr<TFundstellenSammler::Shared> shared_;
};

}  // namespace

// One collection's own state: its mark as running and copies of what the window owns.
struct TFundstellenSammler::Run {
  Run(std::shared_ptr<Shared> shared, std::u16string name, int64_t size)
      : scope(std::move(shared)), fileName(std::move(name)), blockSize(size) {}
  BusyScope scope;
  std::u16string fileName;
  int64_t blockSize;
  platform::NativeFile file;
};

namespace {

// What one block yields: the starts of its hits from the block's beginning (32 bits, so
// with the list of the whole collection they cost twelve bytes a hit, not sixteen; exact in
// size, not up to twice that as a grown list), those of another length, and how it ended.
struct BlockHits {
  std::vector<uint32_t> starts;
  std::vector<std::pair<int64_t, int64_t>> otherLengths;  // file offsets
  bool failed = false;  // the read failed
  bool last = false;    // short or reaching the end: no block after it counts
  bool full = false;    // the memory ran out: the hits are the block's first ones
};

// Blocks stay below 4 GB, so a start fits 32 bits; far more than a cache holds anyway.
constexpr int64_t kLargestBlock = int64_t{1} << 30;

// Where a file's blocks lie: `count` blocks of `block` bytes, each `step` after the one
// before, so that neighbours share `overlap` bytes.
struct BlockLayout {
  int64_t size = 0;
  int64_t overlap = 0;
  int64_t block = 0;
  int64_t step = 0;
  int64_t count = 0;
};

// The blocks of a file of `size` bytes; nullopt for a text of gigabytes, whose blocks
// alone would not fit the memory.
std::optional<BlockLayout> LayOutBlocks(int64_t size, ScanShape shape, int64_t blockSize) {
  BlockLayout layout;
  layout.size = size;
  layout.overlap = shape.maxMatch - shape.unit + shape.guard;
  layout.block = std::max(std::min(blockSize, kLargestBlock), 2 * (layout.overlap + shape.unit));
  layout.block += layout.block % 2;  // whole UTF-16 units
  if (layout.block > int64_t{UINT32_MAX}) return std::nullopt;
  layout.step = layout.block - layout.overlap;
  layout.count = size == 0 ? 0 : size <= layout.block ? 1 : (size - layout.block + layout.step - 1) / layout.step + 1;
  return layout;
}

// The hits of the first `taken` blocks into one list of the exact size; each block's hits
// are freed once copied. When the list cannot be had for all of them, the last blocks are
// given up.
void GatherHits(std::vector<BlockHits>& results, int64_t taken, int64_t step, TFundstellen& out) {
  size_t hits = 0, others = 0;
  for (int64_t k = 0; k < taken; ++k) {
    hits += results[static_cast<size_t>(k)].starts.size();
    others += results[static_cast<size_t>(k)].otherLengths.size();
  }
  while (taken > 0) {
    try {
      out.offsets.reserve(hits);
      out.otherLengths.reserve(others);
      break;
    } catch (const std::bad_alloc&) {
      out.incomplete = true;
      const BlockHits& r = results[static_cast<size_t>(--taken)];
      hits -= r.starts.size();
      others -= r.otherLengths.size();
    }
  }
  for (int64_t k = 0; k < taken; ++k) {
    BlockHits& r = results[static_cast<size_t>(k)];
    const int64_t pos = k * step;
    for (const uint32_t start : r.starts) out.offsets.push_back(pos + start);
    out.otherLengths.insert(out.otherLengths.end(), r.otherLengths.begin(), r.otherLengths.end());
    std::vector<uint32_t>().swap(r.starts);
  }
}

// A file's blocks, read and scanned: `prepare(buffer, n)` once per block, then `find(block,
// from)` for the first match at or after the block-relative `from`. Consecutive blocks
// overlap by the longest match (plus the guard) and a block settles only the starts
// before that overlap, so every start is looked at once, with all the bytes its match can
// need. `prepare` and `find` run on the worker threads and must only read what they share.
//
// The workers take the blocks in file order from one counter, each into its own buffer,
// which stays in its core's cache from the read to the scan, and leave the hits by block:
// no worker waits for another or for the caller (a handing over of each block's buffer
// cost more than its scan). The caller takes the blocks in order, sleeping while the next
// is not done, and runs the window's messages after each, so a cancel keeps the hits of
// the blocks before. Never touches the collector: it may be gone when the messages return.
template <typename Prepare, typename Find>
class BlockScan {
 public:
  BlockScan(const BlockLayout& layout, ScanShape shape, int fd, int64_t length, Prepare& prepare, Find& find)
      : layout_(layout),
        shape_(shape),
        fd_(fd),
        length_(length),
        prepare_(prepare),
        find_(find),
        results_(static_cast<size_t>(layout.count)),
        done_(static_cast<size_t>(layout.count)) {}
  // Stops and joins the workers on every way out: they use what this object holds.
  ~BlockScan() { StopWorkers(); }
  BlockScan(const BlockScan&) = delete;
  BlockScan& operator=(const BlockScan&) = delete;

  // A worker per core (the caller only sleeps meanwhile), at most eight: their copies from
  // the page cache share the memory's bandwidth. A single block is read by the caller.
  void StartWorkers() {
    const int64_t count = layout_.count;
    const int64_t workerCount =
        count < 2 ? 0 : std::min<int64_t>(count, std::clamp<int64_t>(std::thread::hardware_concurrency(), 2, 8));
    // A single block: no more than the file.
    const int64_t stride = (std::min(layout_.block, layout_.size) + 63) / 64 * 64;
    buffers_ = platform::LargeBuffer(static_cast<size_t>(std::max<int64_t>(workerCount, 1) * stride));
    workers_.reserve(static_cast<size_t>(workerCount));
    try {
      for (int64_t w = 0; w < workerCount; ++w) {
        workers_.emplace_back([this, buffer = buffers_.Data() + w * stride] {
          Scratch scratch;
          while (!stop_.load(std::memory_order_relaxed)) {
            const int64_t k = next_.fetch_add(1);
            if (k >= layout_.count) break;
            ScanBlock(k, buffer, scratch);
            Publish(k);
          }
        });
      }
    } catch (const std::system_error&) {
      // The workers made take all blocks; without any the caller reads them itself.
    }
  }

  // The blocks in file order, until one fails, is the last or runs out of memory, or the
  // collection is cancelled from the window's messages run after each. Returns the number
  // of blocks whose hits count.
  int64_t TakeInOrder(const std::u16string& fileName, const BusyScope& scope, TFundstellen& out) {
    const bool threaded = !workers_.empty();
    Scratch own;
    int64_t taken = 0;
    for (int64_t k = 0; k < layout_.count; ++k) {
      if (threaded) AwaitBlock(k);
      else ScanBlock(k, buffers_.Data(), own);
      const BlockHits& r = results_[static_cast<size_t>(k)];
      if (r.failed) {
        out.error = SubstituteFileName(kMsgCannotReadFile, fileName);
        break;
      }
      taken = k + 1;
      if (r.full) out.incomplete = true;
      if (r.full || r.last) break;
      platform::ProcessMessages();
      if (scope.Cancelled()) {
        out.cancelled = true;
        break;
      }
    }
    return taken;
  }

  void StopWorkers() {
    stop_ = true;
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

  std::vector<BlockHits>& Results() { return results_; }

 private:
  // Scratch lists of a reader: grown once, copied to each block's exact lists.
  struct Scratch {
    std::vector<uint32_t> starts;
    std::vector<std::pair<int64_t, int64_t>> others;
  };

  // Reads block k into buffer and keeps the starts it settles.
  void ScanBlock(int64_t k, char* buffer, Scratch& scratch) {
    BlockHits& r = results_[static_cast<size_t>(k)];
    const int64_t pos = k * layout_.step, want = std::min(layout_.block, layout_.size - pos);
    const int64_t got = platform::ReadFullyAt(fd_, buffer, want, pos);
    if (got < 0) {
      r.failed = true;
      return;
    }
    r.last = got < want || pos + got == layout_.size;
    const int64_t n = got - got % shape_.unit;
    const int64_t settled = r.last ? n : n - layout_.overlap;
    prepare_(buffer, n);
    const std::string_view bytes(buffer, static_cast<size_t>(n));
    auto& [starts, others] = scratch;
    starts.clear();
    others.clear();
    try {
      for (int64_t from = 0; from < settled;) {
        const BlockMatch m = find_(bytes, from);
        if (m.start < 0 || m.start >= settled) break;
        if (m.length != length_) others.emplace_back(pos + m.start, m.length);
        starts.push_back(static_cast<uint32_t>(m.start));
        from = m.start + shape_.unit;
      }
    } catch (const std::bad_alloc&) {
      // The hits kept so far, each with its length.
      r.full = true;
      if (!others.empty() && (starts.empty() || others.back().first > pos + starts.back())) others.pop_back();
    }
    try {
      r.starts.assign(starts.begin(), starts.end());
      r.otherLengths.assign(others.begin(), others.end());
    } catch (const std::bad_alloc&) {
      r.full = true;
      std::vector<uint32_t>().swap(r.starts);
      std::vector<std::pair<int64_t, int64_t>>().swap(r.otherLengths);
    }
  }

  void Publish(int64_t k) {
    done_[static_cast<size_t>(k)].store(true);
    if (awaited_.load() == k) {
      std::lock_guard lock(mutex_);
      wake_.notify_one();
    }
  }

  void AwaitBlock(int64_t k) {
    if (done_[static_cast<size_t>(k)].load()) return;
    std::unique_lock lock(mutex_);
    awaited_.store(k);
    wake_.wait(lock, [&] { return done_[static_cast<size_t>(k)].load(); });
  }

  const BlockLayout layout_;
  const ScanShape shape_;
  const int fd_;
  const int64_t length_;  // the pattern's: matches of another length are listed apart
  Prepare& prepare_;
  Find& find_;
  std::vector<BlockHits> results_;
  std::vector<std::atomic<bool>> done_;
  std::atomic<int64_t> next_{0};
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> awaited_{-1};  // the block the caller sleeps for
  std::mutex mutex_;
  std::condition_variable wake_;
  platform::LargeBuffer buffers_;
  std::vector<std::thread> workers_;
};

// Collects the file's hits into out, block by block (see BlockScan).
template <typename Prepare, typename Find>
void ScanFile(platform::NativeFile& file, const std::u16string& fileName, ScanShape shape, int64_t blockSize,
              const BusyScope& scope, Prepare&& prepare, Find&& find, TFundstellen& out) {
  const int64_t size = file.Size();
  if (size < 0) {
    out.error = SubstituteFileName(kMsgCannotReadFile, fileName);
    return;
  }
  const std::optional<BlockLayout> layout = LayOutBlocks(size, shape, blockSize);
  if (!layout) {
    out.incomplete = true;
    return;
  }
  if (layout->count == 0) return;
  BlockScan<Prepare, Find> blocks(*layout, shape, file.Fd(), out.length, prepare, find);
  blocks.StartWorkers();
  const int64_t taken = blocks.TakeInOrder(fileName, scope, out);
  blocks.StopWorkers();
  GatherHits(blocks.Results(), taken, layout->step, out);
}

void NoPreparation(char*, int64_t) {}

}  // namespace

int64_t BMHSucheOhneGross(std::string_view pattern, std::string_view text, int64_t from, int64_t to) {
  return BmhPattern(pattern, true).Find(text, from, to);
}

int64_t BMHSuche(std::string_view pattern, std::string_view text, int64_t from, int64_t to) {
  return BmhPattern(pattern, false).Find(text, from, to);
}

int64_t TFundstellen::LengthOf(size_t index) const {
  if (index >= offsets.size()) return 0;
  const int64_t at = offsets[index];
  auto it = std::lower_bound(otherLengths.begin(), otherLengths.end(), at,
                             [](const std::pair<int64_t, int64_t>& e, int64_t o) { return e.first < o; });
  return it != otherLengths.end() && it->first == at ? it->second : length;
}

TFundstellenSammler::TFundstellenSammler() : shared_(std::make_shared<Shared>()) {}

// A collection running below (the window closed from its messages) stops at its next check.
TFundstellenSammler::~TFundstellenSammler() { shared_->cancel = true; }

void TFundstellenSammler::Cancel() { shared_->cancel = true; }

bool TFundstellenSammler::Busy() const { return shared_->busy; }

TFundstellen TFundstellenSammler::Sammeln(const std::u16string& fileName, std::u16string_view text,
                                          TInDocumentKind kind, bool ignoreCase) {
  switch (kind) {
    case TInDocumentKind::Ansi: {
      bool unmapped = false;
      const std::string bytes = platform::WideToAnsi(text, &unmapped);
      // Such a text cannot stand in an ANSI document; its "?" would match a literal "?".
      if (unmapped) return {};
      return FundstellenSammeln(fileName, bytes, kind, ignoreCase);
    }
    case TInDocumentKind::Utf8:
      return FundstellenSammeln(fileName, platform::WideToPosixUtf8(text), kind, ignoreCase);
    case TInDocumentKind::Unicode:
      return FundstellenSammelnUnicode(fileName, text, ignoreCase);
  }
  return {};
}

bool TFundstellenSammler::StartRun(const std::u16string& name, bool emptyPattern, std::optional<Run>& run,
                                   TFundstellen& out) const {
  if (shared_->busy) {
    out.busy = true;
    return false;
  }
  if (emptyPattern) return false;
  // Copies: the window that owns them may be gone when its messages return. The file is
  // opened by its own wide name, so a name outside the ANSI code page opens like any other.
  run.emplace(shared_, name, BlockSize);
  run->file = OpenFileShared(run->fileName);
  if (run->file.Valid()) return true;
  out.error = SubstituteFileName(kMsgCannotOpenFile, run->fileName);
  return false;
}

TFundstellen TFundstellenSammler::FundstellenSammeln(const std::u16string& name, std::string_view pattern,
                                                     TInDocumentKind kind, bool ignoreCase) {
  TFundstellen out;
  std::optional<Run> run;
  if (!StartRun(name, pattern.empty(), run, out)) return out;
  const BusyScope& scope = run->scope;
  const std::u16string& fileName = run->fileName;
  const int64_t blockSize = run->blockSize;
  platform::NativeFile& file = run->file;
  out.length = static_cast<int64_t>(pattern.size());
  if (kind == TInDocumentKind::Utf8 && ignoreCase) {
    // Folded per character as the database search folds, so a match may differ in length.
    const Utf8Matcher matcher(pattern);
    const ScanShape shape{1, static_cast<int64_t>(matcher.MaxLength()), 3};
    ScanFile(file, fileName, shape, blockSize, scope, NoPreparation, [&](std::string_view block, int64_t from) {
      size_t length = 0;
      const int64_t at = matcher.Find(block.substr(static_cast<size_t>(from)), true, &length);
      return at < 0 ? BlockMatch{} : BlockMatch{from + at, static_cast<int64_t>(length)};
    }, out);
    return out;
  }
  // ANSI bytes, or UTF-8 with case: byte for byte. The stream search's matcher folds as
  // BMHSucheOhneGross does and finds its candidates with vector compares, several times
  // faster than the skip loop of Horspool's search, whose every step waits for a load.
  // Its runs of blanks take U+00A0 as the kind encodes it.
  const ByteMatcher matcher(pattern, MatchOptions{!(ignoreCase && kind == TInDocumentKind::Ansi), false,
                                                  kind == TInDocumentKind::Utf8});
  const ScanShape shape{1, static_cast<int64_t>(matcher.MaxLength()), 0};
  ScanFile(file, fileName, shape, blockSize, scope, NoPreparation, [&](std::string_view block, int64_t from) {
    size_t length = 0;
    const int64_t at = matcher.Find(block.substr(static_cast<size_t>(from)), true, &length);
    return at < 0 ? BlockMatch{} : BlockMatch{from + at, static_cast<int64_t>(length)};
  }, out);
  return out;
}

TFundstellen TFundstellenSammler::FundstellenSammelnUnicode(const std::u16string& name,
                                                            std::u16string_view pattern, bool ignoreCase) {
  TFundstellen out;
  std::optional<Run> run;
  if (!StartRun(name, pattern.empty(), run, out)) return out;
  const BusyScope& scope = run->scope;
  const std::u16string& fileName = run->fileName;
  const int64_t blockSize = run->blockSize;
  platform::NativeFile& file = run->file;
  bool bigEndian = false;
  if (IsFileUnicode(file)) {
    unsigned char mark[2] = {};
    bigEndian = file.Seek(0, platform::SeekOrigin::Begin) == 0 && file.Read(mark, 2) == 2 && mark[0] == 0xFE;
  }
  const bool swap = bigEndian != (std::endian::native == std::endian::big);
  const WideMatcher matcher(pattern, MatchOptions{!ignoreCase, false});
  out.length = 2 * static_cast<int64_t>(pattern.size());
  const ScanShape shape{2, 2 * static_cast<int64_t>(matcher.MaxLength()), 0};
  // The blocks are read into char16_t storage; units of the other byte order are turned
  // in place.
  auto turn = [swap](char* buffer, int64_t n) {
    if (!swap) return;
    auto* units = reinterpret_cast<char16_t*>(buffer);
    for (int64_t i = 0; i < n / 2; ++i) units[i] = static_cast<char16_t>((units[i] >> 8) | (units[i] << 8));
  };
  ScanFile(file, fileName, shape, blockSize, scope, turn, [&](std::string_view block, int64_t from) {
    const std::u16string_view units(reinterpret_cast<const char16_t*>(block.data()), block.size() / 2);
    size_t length = 0;
    const int64_t at = matcher.Find(units.substr(static_cast<size_t>(from / 2)), true, &length);
    return at < 0 ? BlockMatch{} : BlockMatch{from + 2 * at, 2 * static_cast<int64_t>(length)};
  }, out);
  return out;
}

TWeiterSucheSchritt NaechsteFundstelle(const TFundstellen& hits, bool fromStart, int64_t selStart,
                                       int64_t selLength) {
  TWeiterSucheSchritt step;
  const auto& offsets = hits.offsets;
  if (offsets.empty()) {
    step.message = kMsgNichtGefunden;
    return step;
  }
  auto it = offsets.begin();
  if (!fromStart)
    it = selLength > 0 ? std::upper_bound(offsets.begin(), offsets.end(), selStart)
                       : std::lower_bound(offsets.begin(), offsets.end(), selStart);
  if (it == offsets.end()) {
    it = offsets.begin();
    step.wrapped = true;
  }
  const size_t index = static_cast<size_t>(it - offsets.begin());
  step.index = static_cast<int64_t>(index);
  step.selStart = *it;
  step.selLength = hits.LengthOf(index);
  if (index + 1 == offsets.size()) step.message = kMsgLetzteFundstelle;
  return step;
}

std::u16string InDocumentFileName(const std::u16string& baseFolder, const std::u16string& dbName,
                                  TInDocumentKind kind, bool sortedListShown) {
  std::u16string ending;
  switch (kind) {
    case TInDocumentKind::Ansi:
      ending = sortedListShown ? u"_Phrasen_Woerter_AnsiListe.txt" : u"_AnsiDokument.txt";
      break;
    case TInDocumentKind::Utf8:
      ending = sortedListShown ? u"_Phrasen_Woerter_Utf8Liste.txt" : u"_UTF8Dokument.txt";
      break;
    case TInDocumentKind::Unicode:
      ending = sortedListShown ? u"_Phrasen_Woerter_MHTListe.txt" : u"_MHTtext.txt";
      break;
  }
  return baseFolder + u"Datenbank\\" + dbName + ending;
}

}  // namespace search
