#include "search/engine/direct_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "app/index/viewer_line.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/file.h"
#include "platform/messagebox.h"
#include "platform/pump.h"
#include "platform/utf8.h"
#include "search/engine/database_search.h"
#include "search/engine/document_model.h"
#include "search/engine/stream_search.h"
#include "search/engine/text_matcher.h"
#include "search/engine/viewer_files.h"
#include "search/engine/viewer_messages.h"
#include "textlib/errors.h"
#include "textlib/stream.h"
#include "textlib/unicode.h"

namespace search {
namespace {

constexpr int64_t kReadBlock = 65536;
// Pending messages are processed at most this often: once per file cost seconds on
// folders of many small files.
constexpr int64_t kPumpIntervalMs = 20;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The open file as the stream search's stream and the hidden viewer's source at once.
class FileSource : public textlib::TStream, public TViewerStream {
 public:
  explicit FileSource(DirectFile& file) : file_(file) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = file_.ReadAt(position_, static_cast<char*>(buffer), count);
    if (n > 0) position_ += n;
    failed_ = failed_ || n < 0;
    return n < 0 ? 0 : n;
  }
  // Whether a read through Read failed (it then looked like the file's end).
  bool Failed() const { return failed_; }
  int64_t Write(const void*, int64_t) override { throw textlib::EWriteError(u"Stream write error"); }
  int64_t Seek(int64_t offset, platform::SeekOrigin origin) override {
    switch (origin) {
      case platform::SeekOrigin::Begin: position_ = offset; break;
      case platform::SeekOrigin::Current: position_ += offset; break;
      case platform::SeekOrigin::End: position_ = file_.Size() + offset; break;
    }
    return position_;
  }
  int64_t Size() override { return file_.Size(); }
  void SetSize(int64_t) override { throw textlib::EWriteError(u"Stream write error"); }
  int64_t ReadAt(int64_t offset, char* buffer, int64_t count) override { return file_.ReadAt(offset, buffer, count); }

 private:
  DirectFile& file_;
  int64_t position_ = 0;
  bool failed_ = false;
};

template <class S>
void BlankOutTagOpenings(S& s) {
  std::replace(s.begin(), s.end(), static_cast<typename S::value_type>('<'), static_cast<typename S::value_type>(' '));
}

// The bytes of the line the viewer selects at offset (SelectAt of kind 0: from the last CR
// or LF before it to the first after it, at most kMaxLineSteps characters each way, as
// SelBytes gives them), taken from a kept file; nullopt when it cannot be read that far.
std::optional<std::string> ViewerLineBytes(DirectFile& file, int64_t offset, int64_t cs, bool bigEndian) {
  constexpr int64_t steps = TDocumentModel::kMaxLineSteps;
  const int64_t lastPos = std::max<int64_t>(0, file.Size() / cs * cs - cs);
  if (file.Size() < cs || offset < 0 || offset > lastPos) return std::string();
  offset = offset / cs * cs;
  const int64_t windowStart = std::max<int64_t>(0, offset - steps * cs);
  const int64_t windowEnd = std::min(lastPos + cs, offset + (steps + 1) * cs);
  const std::string_view head = file.Head(windowEnd);
  if (static_cast<int64_t>(head.size()) < windowEnd) return std::nullopt;
  const char* const data = head.data() + windowStart;
  const int64_t end = windowEnd - windowStart;
  const auto [first, last] = app::ViewerLineAround(data, end, offset - windowStart, steps, cs, bigEndian);
  return std::string(data + first, static_cast<size_t>(last - first + cs));
}

}  // namespace

// The matchers of one run, made once: a file read whole is searched as one block, with
// the matcher the stream search would make for it and the same neighbours (none at the
// file's start and end), so the first match is the one the stream search finds.
struct TDirectSearch::Matchers {
  std::optional<Utf8Matcher> utf8Folding;  // UTF-8 without case
  std::optional<ByteMatcher> utf8Bytes;    // UTF-8 with case
  std::optional<ByteMatcher> ansiBytes;    // the cp1252 bytes
  std::optional<WideMatcher> units;
  std::string utf8Text;                 // the search text in UTF-8
  std::optional<Utf8Matcher> line;      // UTF-8 without case and whole words: the snippet line's test
  std::optional<ByteMatcher> lineBytes;  // the same with case, for a text with runs of blanks

  // Start and length in bytes of the first match, or nullopt.
  std::optional<std::pair<int64_t, int64_t>> First(std::string_view bytes, const DetectedEncoding& kind) const {
    if (kind.utf16LE || kind.utf16BE) {
      if (!units || units->Length() == 0) return std::nullopt;
      std::u16string all(bytes.size() / 2, u'\0');
      for (size_t i = 0; i < all.size(); ++i) {
        const auto a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
        all[i] = kind.utf16BE ? char16_t((a << 8) | b) : char16_t(a | (b << 8));
      }
      if (all.size() < units->MinLength()) return std::nullopt;
      size_t length = 0;
      const int64_t at = units->Find(all, true, &length);
      if (at < 0) return std::nullopt;
      return std::make_pair(at * 2, static_cast<int64_t>(length) * 2);
    }
    const ByteMatcher* byteMatcher = kind.ansi ? (ansiBytes ? &*ansiBytes : nullptr) : (utf8Bytes ? &*utf8Bytes : nullptr);
    if (byteMatcher) {
      if (byteMatcher->Length() == 0 || bytes.size() < byteMatcher->MinLength()) return std::nullopt;
      size_t length = 0;
      const int64_t at = byteMatcher->Find(bytes, true, &length);
      if (at < 0) return std::nullopt;
      return std::make_pair(at, static_cast<int64_t>(length));
    }
    if (!kind.ansi && utf8Folding && !utf8Folding->Empty()) {
      size_t length = 0;
      const int64_t at = utf8Folding->Find(bytes, true, &length);
      if (at < 0) return std::nullopt;
      return std::make_pair(at, static_cast<int64_t>(length));
    }
    return std::nullopt;
  }

  // The first match of a UTF-8 file from its first bytes alone (head, short of the file's
  // end), so that the rest need not be read: the block stops a character short of the head
  // (its whole-word test reads that far), and a match counts only where none that begins
  // before it could reach past the block, which a search of the whole file would find
  // first. False when the rest of the file decides.
  bool FirstInHead(std::string_view head, std::optional<std::pair<int64_t, int64_t>>& match) const {
    constexpr size_t kContext = 4;  // a UTF-8 character
    match.reset();
    if (head.size() <= kContext) return false;
    const size_t block = head.size() - kContext;
    int64_t at = -1;
    size_t length = 0, longest = 0;
    if (utf8Bytes) {
      if (utf8Bytes->Length() == 0) return true;
      at = utf8Bytes->Find(head, 0, block, true, &length);
      longest = utf8Bytes->MaxLength();
    } else if (utf8Folding && !utf8Folding->Empty()) {
      at = utf8Folding->Find(head, 0, block, true, &length);
      longest = utf8Folding->MaxLength();
    } else {
      return true;  // nothing to find in any file
    }
    if (at < 0 || static_cast<size_t>(at) + longest > block) return false;
    match = std::make_pair(at, static_cast<int64_t>(length));
    return true;
  }
};

// ---- encoding detection -------------------------------------------------------------

const std::array<std::u16string_view, 7>& KodierungsNamen() {
  static const std::array<std::u16string_view, 7> names = {
      u"UTF8", u"UTF16 - BigEndian", u"UTF16 - LittleEndian", u"UTF32 - BigEndian", u"UTF32 - LittleEndian",
      u"RTF", u"kein Unicode"};
  return names;
}

std::u16string KodierungsName(int index) {
  if (index < 0 || index >= static_cast<int>(KodierungsNamen().size())) return std::u16string();
  return std::u16string(KodierungsNamen()[static_cast<size_t>(index)]);
}

int ErkenneBOM(std::string_view firstBytes) {
  unsigned char b[4] = {' ', ' ', ' ', ' '};
  for (size_t i = 0; i < 4 && i < firstBytes.size(); ++i) b[i] = static_cast<unsigned char>(firstBytes[i]);
  if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return kKodierungUtf8;
  if (b[0] == 0x00 && b[1] == 0x00 && b[2] == 0xFE && b[3] == 0xFF) return kKodierungUtf32BE;
  if (b[0] == 0xFF && b[1] == 0xFE && b[2] == 0x00 && b[3] == 0x00) return kKodierungUtf32LE;
  if (b[0] == 0xFE && b[1] == 0xFF) return kKodierungUtf16BE;
  if (b[0] == 0xFF && b[1] == 0xFE) return kKodierungUtf16LE;
  if (b[0] == '{' && b[1] == '\\' && b[2] == 'r') return kKodierungRtf;
  return kKodierungKeinUnicode;
}

int Utf8Klassifizieren(const unsigned char* bytes, size_t length) {
  return platform::utf8::Classify(bytes, length, platform::utf8::Rules::kLeadsToF7);
}

bool IstGueltigesUtf8(std::string_view bytes) {
  return Utf8Klassifizieren(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 2;
}

bool IstUtf8Streng(std::string_view bytes) {
  Utf8StrengPruefung check;
  check.Feed(bytes);
  return check.Result();
}

// ---- the open file ------------------------------------------------------------------

namespace {

// The buffer a thread's last kept file was read into, for its next one: fresh memory for
// every file costs a page fault per 4 KB.
struct SpareBuffer {
  std::unique_ptr<char[]> data;
  size_t capacity = 0;
};
thread_local SpareBuffer spareBuffer;

}  // namespace

std::optional<DirectFile> DirectFile::Open(const std::u16string& path, bool* unreadable, bool* refused) {
  return Open(platform::PosixPath(path), kKeepLimit, false, unreadable, refused);
}

std::optional<DirectFile> DirectFile::Open(const std::string& posix, int64_t keepLimit, bool onDemand,
                                           bool* unreadable, bool* refused) {
  if (unreadable) *unreadable = false;
  if (refused) *refused = false;
  if (posix.empty()) return std::nullopt;
  // Non-blocking, so that opening a FIFO returns at once; it is refused below.
  const int fd = ::open(posix.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A file that is gone since the list was made is no loss; any other failure is.
    if (refused) *refused = errno != ENOENT && errno != ENOTDIR;
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  const auto size = static_cast<int64_t>(st.st_size);
  DirectFile file(fd, size, size <= keepLimit);
  if (file.keeps_ && !onDemand) {
    file.Head(size);
    if (file.failed_) {
      if (unreadable) *unreadable = true;
      return std::nullopt;
    }
  }
  return file;
}

DirectFile::DirectFile(DirectFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      keeps_(other.keeps_),
      failed_(other.failed_),
      have_(std::exchange(other.have_, 0)),
      data_(std::move(other.data_)),
      capacity_(std::exchange(other.capacity_, 0)) {}

DirectFile& DirectFile::operator=(DirectFile&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    keeps_ = other.keeps_;
    failed_ = other.failed_;
    have_ = std::exchange(other.have_, 0);
    data_ = std::move(other.data_);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

DirectFile::~DirectFile() { Release(); }

void DirectFile::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // The larger buffer stays for the thread's next file.
  if (data_ && capacity_ > spareBuffer.capacity) {
    spareBuffer.data = std::move(data_);
    spareBuffer.capacity = capacity_;
  }
  data_.reset();
  capacity_ = 0;
}

std::string_view DirectFile::Head(int64_t count) {
  if (!keeps_) return {};
  count = std::clamp<int64_t>(count, 0, size_);
  if (have_ < count && !failed_) {
    if (!data_) {
      const auto need = static_cast<size_t>(size_);
      if (spareBuffer.capacity >= need) {
        data_ = std::move(spareBuffer.data);
        capacity_ = std::exchange(spareBuffer.capacity, 0);
      } else {
        data_ = std::make_unique_for_overwrite<char[]>(need);
        capacity_ = need;
      }
    }
    // A second read takes the rest: a match or a snippet beyond the first bytes mostly
    // wants more than a little of it.
    const int64_t until = have_ > 0 ? size_ : count;
    const int64_t done = platform::ReadFullyAt(fd_, data_.get() + have_, until - have_, have_);
    if (done < 0) {
      failed_ = true;
    } else {
      have_ += done;
      // A file that shrank while it was read is searched as far as it was read.
      if (have_ < until) size_ = have_;
    }
  }
  return std::string_view(data_.get(), static_cast<size_t>(std::min(have_, count)));
}

int64_t DirectFile::ReadAt(int64_t offset, char* buffer, int64_t count) {
  if (offset < 0 || count < 0) return -1;
  if (offset >= size_ || count == 0) return 0;
  count = std::min(count, size_ - offset);
  if (keeps_) {
    const std::string_view head = Head(offset + count);
    if (static_cast<int64_t>(head.size()) <= offset) return failed_ ? -1 : 0;
    count = std::min<int64_t>(count, static_cast<int64_t>(head.size()) - offset);
    std::memcpy(buffer, head.data() + offset, static_cast<size_t>(count));
    return count;
  }
  return platform::ReadFullyAt(fd_, buffer, count, offset);
}

DetectedEncoding DetectEncoding(DirectFile& file) {
  DetectedEncoding d;
  // A kept file's first read serves the mark and the guess at once.
  const std::string_view head = file.Head(kGuessBytes);
  char first[4];
  std::string_view firstBytes = head.substr(0, 4);
  if (!file.Keeps()) {
    const int64_t got = file.ReadAt(0, first, 4);
    firstBytes = std::string_view(first, static_cast<size_t>(std::max<int64_t>(got, 0)));
  }
  switch (ErkenneBOM(firstBytes)) {
    case kKodierungRtf: d.rtf = true; return d;
    case kKodierungUtf16BE: d.utf16BE = true; return d;
    case kKodierungUtf16LE: d.utf16LE = true; return d;
    case kKodierungUtf8: d.utf8 = true; return d;
    case kKodierungUtf32BE:
    case kKodierungUtf32LE: d.utf32 = true; return d;
    default: break;
  }
  // No mark: UTF-8 when the guess finds the first bytes well formed or the strict test
  // passes over the whole file, ANSI otherwise. A cp1252 letter in the first bytes makes
  // the guess ANSI as well, but UTF-8 wins over ANSI, so it never decides and is not
  // looked for. The guess goes first: its pass decides alone, and then the rest of the
  // file need not be read.
  const int64_t guessLength = std::min(file.Size(), kGuessBytes);
  Utf8StrengPruefung strict;
  if (file.Keeps()) {
    if (IstGueltigesUtf8(head.substr(0, static_cast<size_t>(guessLength)))) {
      d.utf8 = true;
      return d;
    }
    if (const std::optional<std::string_view> all = file.Kept()) strict.Feed(*all);
  } else {
    std::string block, guess;
    std::optional<bool> guessPassed;
    for (int64_t offset = 0; offset < file.Size();) {
      if (offset >= guessLength) {
        if (!guessPassed) guessPassed = IstGueltigesUtf8(guess);
        // Only the strict test still wants bytes, and only while it may pass.
        if (*guessPassed || strict.Failed()) break;
      }
      block.resize(static_cast<size_t>(std::min(kReadBlock, file.Size() - offset)));
      const int64_t n = file.ReadAt(offset, block.data(), static_cast<int64_t>(block.size()));
      if (n <= 0) break;
      const std::string_view bytes(block.data(), static_cast<size_t>(n));
      if (offset < guessLength) guess.append(bytes.substr(0, static_cast<size_t>(std::min(n, guessLength - offset))));
      strict.Feed(bytes);
      offset += n;
    }
    if (guessPassed ? *guessPassed : IstGueltigesUtf8(guess)) {
      d.utf8 = true;
      return d;
    }
  }
  // A file of bytes below 80 alone fails the strict test, and its first bytes are well formed.
  if (strict.Result() || (!strict.Failed() && strict.OnlyAscii()))
    d.utf8 = true;
  else
    d.ansi = true;
  return d;
}

std::optional<DetectedEncoding> DetectEncoding(const std::u16string& path) {
  std::optional<DirectFile> file = DirectFile::Open(path);
  if (!file) return std::nullopt;
  return DetectEncoding(*file);
}

// ---- the run ------------------------------------------------------------------------

void TDirectSearch::PumpThrottled() {
  const int64_t now = NowMs();
  if (lastPumpMs_ >= 0 && now - lastPumpMs_ < kPumpIntervalMs) return;
  lastPumpMs_ = now;
  platform::ProcessMessages();
}

// What the check of one listed file came to; made on a worker, used on the calling thread.
struct TDirectSearch::FileOutcome {
  bool listed = false;    // a path that is not excluded: searched or tried, then paged
  bool redo = false;      // left to the calling thread, path and all
  bool searched = false;  // counts in FilesSearched
  bool notSearched = false;  // there, but could not be opened or read
  std::u16string entry;   // the hit list entry; empty without a hit
  std::string entryBytes;  // the entry's units as bytes, as CheckFile made it
  PathListPaging::MadeLine made;  // the entry as the page buffer's line and the page's
};

namespace {

// Listed files checked ahead of the calling thread by a few workers, a chunk of
// consecutive files at a time, in a ring of chunks kAhead files long: a worker claims the
// next chunk, waits while it lies beyond the ring's reach from the one the caller takes
// from, and hands it over whole. Claims and hand-overs are atomic flags; the lock is taken
// only to wait, by the caller for a chunk not yet done, by a worker for room. The caller
// takes the outcomes in list order.
template <class Outcome>
class CheckAhead {
 public:
  static constexpr int kAhead = 1024;
  static constexpr int kLargestChunk = 32;
  static constexpr int kWakeEvery = 8;  // chunks; the ring holds at least 32
  using Work = std::function<void(int, Outcome&)>;

  // Throws std::system_error when not one worker can be started; fewer than asked for
  // are enough.
  CheckAhead(int first, int end, int threads, Work work)
      : work_(std::move(work)),
        first_(first),
        end_(end),
        // Several chunks for each worker, so that a short list is shared as well.
        chunk_(std::clamp((end - first) / std::max(1, 8 * threads), 1, kLargestChunk)),
        chunks_(end > first ? (end - first + chunk_ - 1) / chunk_ : 0),
        ring_(static_cast<size_t>(kAhead / chunk_)) {
    try {
      for (int t = 0; t < threads; ++t) threads_.emplace_back([this] { Loop(); });
    } catch (const std::system_error&) {
      if (threads_.empty()) throw;
    }
  }
  ~CheckAhead() {
    stop_ = true;
    { const std::lock_guard lock(mutex_); }
    room_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  CheckAhead(const CheckAhead&) = delete;
  CheckAhead& operator=(const CheckAhead&) = delete;

  // The outcome of index, the next in order, until the next chunk is taken; idle runs
  // while it is awaited, every interval at most. Its memory stays the workers': freed by
  // the calling thread, it would wait for the lock of the heap a worker allocates from.
  Outcome& Take(int index, const std::function<void()>& idle, std::chrono::milliseconds interval) {
    const int c = (index - first_) / chunk_;
    Chunk& chunk = Slot(c);
    if (c != held_) {
      // The chunk before goes back to the workers.
      if (held_ >= 0) Slot(held_).done = false;
      held_ = c;
      taken_ = c;
      const bool ready = chunk.done;
      // Workers that wait for room are woken a few chunks at a time, and whenever the
      // caller is to wait itself: they never wait for a chunk it takes soon.
      if (roomWaiters_ > 0 && (!ready || c % kWakeEvery == 0)) {
        { const std::lock_guard lock(mutex_); }
        room_.notify_all();
      }
      if (!ready) {
        std::unique_lock lock(mutex_);
        wanted_ = c;
        while (!chunk.done) {
          if (ready_.wait_for(lock, interval, [&] { return chunk.done.load(); })) break;
          lock.unlock();
          idle();
          lock.lock();
        }
        wanted_ = -1;
      }
    }
    return chunk.outcomes[static_cast<size_t>(index - first_ - c * chunk_)];
  }

 private:
  struct Chunk {
    std::vector<Outcome> outcomes;
    std::atomic<bool> done{false};  // handed over; back to the workers when the caller moves on
  };
  Chunk& Slot(int c) { return ring_[static_cast<size_t>(c) % ring_.size()]; }
  bool Room(int c) const { return c < taken_ + static_cast<int>(ring_.size()); }

  // The flags are sequentially consistent: a thread that is to wait announces it before it
  // looks at the other's flag once more, so one of the two always sees the other.
  void Loop() {
    while (!stop_) {
      const int c = next_++;
      if (c >= chunks_) return;
      if (!Room(c)) {
        std::unique_lock lock(mutex_);
        ++roomWaiters_;
        room_.wait(lock, [&] { return stop_ || Room(c); });
        --roomWaiters_;
        if (stop_) return;
      }
      // The slot is this worker's alone until it is handed over: the caller is done with
      // the chunk that had it before.
      Chunk& chunk = Slot(c);
      const int from = first_ + c * chunk_, to = std::min(end_, from + chunk_);
      chunk.outcomes.clear();
      chunk.outcomes.resize(static_cast<size_t>(to - from));
      for (int i = from; i < to && !stop_; ++i) work_(i, chunk.outcomes[static_cast<size_t>(i - from)]);
      chunk.done = true;
      if (wanted_ == c) {
        { const std::lock_guard lock(mutex_); }
        ready_.notify_one();
      }
    }
  }

  Work work_;
  const int first_, end_, chunk_, chunks_;
  std::vector<Chunk> ring_;
  int held_ = -1;                // the chunk the caller takes from (the caller's alone)
  std::atomic<int> next_{0};     // the chunk claimed next
  std::atomic<int> taken_{0};    // chunks from it on are the workers'
  std::atomic<int> wanted_{-1};  // the chunk the caller waits for
  std::atomic<int> roomWaiters_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::vector<std::thread> threads_;
};

int WorkerCount(int requested, int files) {
  int n = requested;
  if (n <= 0) n = static_cast<int>(std::min(std::thread::hardware_concurrency(), 16u));
  n = std::min(n, files);
  return n > 1 ? n : 0;
}

}  // namespace

template <class Select>
std::string TDirectSearch::EntryBytes(const std::u16string& path, const DetectedEncoding& kind, bool bigEndian,
                                      int64_t start, int64_t lastPos, Select&& select) const {
  const bool wide = kind.utf16LE || kind.utf16BE;
  std::string snippet;
  if (wide || kind.ansi) {
    // An ANSI line is taken to UTF-16 as it is read, so the page gets UTF-8 and the
    // snippet rules count characters as they do for the file.
    const int64_t cs = wide ? 2 : 1;
    const platform::CodePage order = bigEndian ? platform::kCpUtf16BE : platform::kCpUtf16LE;
    auto text = [wide, order](const std::string& bytes) {
      return wide ? *platform::MultiByteToWide(order, bytes) : platform::AnsiToWide(bytes);
    };
    auto lineAt = [&](int64_t offset) {
      if (offset > lastPos) return std::u16string();
      return text(select(offset));
    };
    std::u16string line = text(select(start));
    // The byte-order mark in front of the first line is no text.
    if (wide && !line.empty() && line[0] == u'\uFEFF') line.erase(0, 1);
    std::u16string s = SnippetWide(std::move(line), searchText_, caseSensitive_, start, cs, lineAt);
    BlankOutTagOpenings(s);
    snippet = textlib::EncodeUtf8(s);
  } else {
    const std::string& term = matchers_->utf8Text;
    auto lineAt = [&](int64_t offset) {
      if (offset > lastPos) return std::string();
      return select(offset);
    };
    std::string line = select(start);
    if (line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    const bool present = !caseSensitive_           ? matchers_->line->Find(line, true, nullptr) >= 0
                         : matchers_->lineBytes ? matchers_->lineBytes->Find(line, true) >= 0
                                                : line.find(term) != std::string::npos;
    if (!present) line.clear();
    snippet = SnippetUtf8(std::move(line), term, caseSensitive_, start, lineAt);
    BlankOutTagOpenings(snippet);
  }
  // The snippet ends with "<br>", so only its start is trimmed.
  size_t first = 0;
  while (first < snippet.size() && static_cast<unsigned char>(snippet[first]) <= 0x20) ++first;
  std::string entry = textlib::EncodeUtf8(path);
  entry.reserve(entry.size() + 8 + snippet.size() - first + 4);
  entry.append("##text##").append(snippet, first).append("<br>");
  return entry;
}

bool TDirectSearch::CheckFile(const std::u16string& path, const std::string& posixPath, bool onWorker,
                              FileOutcome& out) const {
  bool unreadable = false, refused = false;
  // A worker reads a kept file only as far as it needs it; the calling thread reads it
  // whole, so that a file that cannot be read is reported as before its search.
  std::optional<DirectFile> file = DirectFile::Open(posixPath, KeepLimit, onWorker, &unreadable, &refused);
  if (unreadable) {
    if (onWorker) return false;
    platform::ShowMessageBox(path + u" kann nicht geöffnet werden.", u"Error", platform::mb::IconError);
  }
  out.notSearched = unreadable || refused;
  if (!file) return true;  // missing or no regular file: skipped silently
  const DetectedEncoding kind = DetectEncoding(*file);
  if (file->Failed()) return false;
  const bool wide = kind.utf16LE || kind.utf16BE;
  if (!kind.ansi && !kind.utf8 && !wide) return true;  // RTF, UTF-32
  // An ANSI file holds the text only in cp1252: a text that cannot be written so cannot
  // occur in it (a "?" in its place would find question marks).
  if (kind.ansi && !ansiText_) return true;
  out.searched = true;

  int64_t start = -1, length = 0;
  if (file->Keeps()) {
    // A UTF-8 file is read beyond its first bytes (those the encoding test read) only
    // when they do not decide its first match.
    std::optional<std::pair<int64_t, int64_t>> match;
    std::string_view bytes = file->Head(kGuessBytes);
    const bool utf8 = !wide && !kind.ansi;
    if (!utf8 || static_cast<int64_t>(bytes.size()) == file->Size() || !matchers_->FirstInHead(bytes, match)) {
      bytes = *file->Kept();
      if (file->Failed()) return false;
      match = matchers_->First(bytes, kind);
    }
    if (!match) return true;
    std::tie(start, length) = *match;
    // The snippet's lines are taken from the bytes as the viewer would select them.
    const int64_t cs = wide ? 2 : 1;
    const int64_t lastPos = std::max<int64_t>(0, file->Size() / cs * cs - cs);
    bool lost = false;
    out.entryBytes = EntryBytes(path, kind, kind.utf16BE, start, lastPos, [&](int64_t offset) {
      std::optional<std::string> line = ViewerLineBytes(*file, offset, cs, kind.utf16BE);
      lost = lost || !line;
      return line ? std::move(*line) : std::string();
    });
    if (lost) return false;
  } else {
    // A large file is streamed. Its errors are shown in boxes, which only the calling
    // thread shows: a worker leaves a file with an error to it.
    const uint8_t options = (caseSensitive_ ? kSearchCaseSensitive : 0) | (wholeWords_ ? kSearchWholeWords : 0);
    FileSource source(*file);
    TStreamSearch search;
    search.BlockSize = TStreamSearch::kFileBlockSize;
    search.TextIsUtf8 = kind.utf8;
    search.AssignSearchStream(&source);
    bool found = false;
    try {
      if (wide)
        found = search.FindFirst(searchText_, kind.utf16BE ? vEncUnicodeBE : vEncUnicodeLE, options, 0);
      else
        found = search.FindFirst(platform::AnsiToWide(kind.ansi ? *ansiText_ : matchers_->utf8Text), vEncANSI,
                                 options, 0);
    } catch (const textlib::Exception& e) {
      if (onWorker) return false;
      platform::ShowMessageBox(e.Message(), u"Suche fehlgeschlagen", platform::mb::IconError);
      return true;
    }
    if (onWorker && source.Failed()) return false;
    if (!found) return true;
    start = search.FoundStart();
    length = search.FoundLength();
    const ViewerErrorsHeld held(onWorker);
    TDocumentModel viewer;
    viewer.SetMode(wide ? TDocumentMode::Unicode : TDocumentMode::Text);
    if (!viewer.LoadStream(&source)) return !held.Any();
    viewer.SetSelection(start, length);
    viewer.SelectAt(0, start);
    bool first = true;
    const bool bigEndian = viewer.ByteOrder() == TUnicodeByteOrder::BigEndian;
    out.entryBytes = EntryBytes(path, kind, bigEndian, start, viewer.LastPos(), [&](int64_t offset) {
      // The first line is the one selected around the match above.
      if (!std::exchange(first, false)) viewer.SelectAt(0, offset);
      return viewer.SelBytes();
    });
    out.entry = platform::AnsiToWide(out.entryBytes);
    return !held.Any();
  }
  out.entry = platform::AnsiToWide(out.entryBytes);
  return true;
}

void TDirectSearch::SearchFile(const std::u16string& path, const std::string& posixPath) {
  FileOutcome out;
  try {
    CheckFile(path, posixPath, false, out);
  } catch (const textlib::Exception& e) {
    platform::ShowMessageBox(e.Message(), u"Suche fehlgeschlagen", platform::mb::IconError);
  }
  filesSearched_ += out.searched;
  filesNotSearched_ += out.notSearched;
  hitsFound_ += !out.entry.empty();
  if (!out.entry.empty()) hitList_.Add(out.entry);
}

std::u16string TDirectSearch::EndCaption() const {
  if (filesNotSearched_ == 0) return {};
  return u"In " + textlib::NumberText(hitsFound_) + u" Dateien gefunden. " +
         textlib::NumberText(filesNotSearched_) +
         (filesNotSearched_ == 1 ? u" Datei konnte nicht gelesen werden und wurde nicht durchsucht."
                                 : u" Dateien konnten nicht gelesen werden und wurden nicht durchsucht.");
}

// ---- the run's phases ----------------------------------------------------------------

// The listed files of one run: the description's lines, the indexer's own exclusion list
// (so both leave out the same files) and the drive map as the run began, read by the
// workers without the lock of the process-wide one.
struct TDirectSearch::Listing {
  Listing(const DescriptionLines& lines, const std::u16string& baseFolder)
      : lines(lines), exclusions(app::ExclusionList::Load(baseFolder + u"AusnahmeIndizierung.txt")) {}
  const DescriptionLines& lines;
  const app::ExclusionList exclusions;
  const platform::DriveMap drives = platform::Drives();

  int Count() const { return lines.Count(); }
  // Lines of the description hold UTF-8 bytes one per character.
  std::u16string PathOf(int i) const { return textlib::DecodeUtf8(lines.Ansi(i)); }
  std::string PosixOf(const std::u16string& path) const { return drives.ToPosix(path).value_or(std::string()); }
  bool Skips(const std::u16string& path) const { return path.empty() || exclusions.Excludes(path); }
};

// The paging of a run's hits. The page lines the workers made: made[k] belongs to hit
// firstMade + k, for the hits not yet on a page; a hit of the calling thread has none (an
// empty optional). While made is empty firstMade is stale: the next hit sets it.
struct TDirectSearch::RunPages {
  explicit RunPages(TDirectSearch& run)
      : run(run), firstMade(run.hitList_.Count()), paging(run.hitList_, run.writer_, run.pages_) {
    paging.Made = [this](int i) -> PathListPaging::MadeLine* {
      if (i < firstMade || i - firstMade >= static_cast<int>(made.size())) return nullptr;
      auto& m = made[static_cast<size_t>(i - firstMade)];
      return m ? &*m : nullptr;
    };
  }
  RunPages(const RunPages&) = delete;
  RunPages& operator=(const RunPages&) = delete;

  // A worker's hit with the page lines it made.
  void AddHit(const std::u16string& entry, std::optional<PathListPaging::MadeLine> line) {
    if (made.empty()) firstMade = run.hitList_.Count();
    ++run.hitsFound_;
    run.hitList_.Add(entry);
    made.push_back(std::move(line));
  }
  // A hit the calling thread added (hits from before, on its own).
  void AddedHere(int hitsBefore) {
    if (run.hitList_.Count() > hitsBefore && !made.empty()) made.emplace_back();
  }
  void AfterFile() {
    paging.AfterFile(run.searchText_);
    for (const int paged = paging.PagesFlushed() * kHitsPerPage; firstMade < paged && !made.empty(); ++firstMade) {
      if (made.front()) spent.push_back(std::move(*made.front()));
      made.pop_front();
    }
  }
  // A worker's lines that the pages are done with, for the worker that reuses the slot to
  // free: freed here, they would wait for the lock of its heap.
  void ReturnSpent(FileOutcome& slot) {
    if (spent.empty()) return;
    slot.made = std::move(spent.front());
    spent.pop_front();
  }
  void Finish() { paging.Finish(run.searchText_); }

  TDirectSearch& run;
  std::deque<std::optional<PathListPaging::MadeLine>> made;
  int firstMade;
  PathListPaging paging;
  std::deque<PathListPaging::MadeLine> spent;
};

void TDirectSearch::BeginRun(const std::u16string& searchText) {
  searchText_ = searchText;
  pageTerm_ = textlib::UnicodeTrim(searchText);
  filesSearched_ = 0;
  filesNotSearched_ = 0;
  hitsFound_ = 0;
  lastPumpMs_ = -1;
  caseSensitive_ = session_.grossKleinBeachten;
  wholeWords_ = session_.nurGanzeWoerter;
  bool usedDefault = false;
  const std::string ansi = platform::WideToAnsi(searchText, &usedDefault);
  ansiText_.reset();
  if (!usedDefault) ansiText_ = ansi;
  matchers_.reset();
}

std::shared_ptr<TDirectSearch::Matchers> TDirectSearch::MakeMatchers(MatchOptions match,
                                                                      const std::u16string& searchText,
                                                                      const std::optional<std::string>& ansiText) {
  auto m = std::make_shared<Matchers>();
  m->utf8Text = textlib::EncodeUtf8(searchText);
  if (match.caseSensitive) {
    m->utf8Bytes.emplace(m->utf8Text, MatchOptions{true, match.wholeWords, true});
    if (!BlankGaps(m->utf8Text, true).empty()) m->lineBytes.emplace(m->utf8Text, MatchOptions{true, false, true});
  } else {
    m->utf8Folding.emplace(m->utf8Text, match.wholeWords);
    m->line.emplace(m->utf8Text);
  }
  if (ansiText) m->ansiBytes.emplace(*ansiText, match);
  m->units.emplace(searchText, match);
  return m;
}

bool TDirectSearch::TakeCancelRequest() {
  if (!SearchCancelRequested && !(CancelSource && *CancelSource)) return false;
  SearchCancelRequested = false;
  if (CancelSource) *CancelSource = false;
  return true;
}

void TDirectSearch::ShowProgress(int i, int count) const {
  if (SetCaption)
    SetCaption(u"Bisher in " + textlib::NumberText(hitList_.Count()) + u" Dateien gefunden. Gesucht wird in Nr.: " +
               textlib::NumberText(i) + u" von insgesamt: " + textlib::NumberText(count - 1) + u" Dateien.");
}

void TDirectSearch::CheckAheadOf(const Listing& listing, int i, FileOutcome& out) const {
  try {
    const std::u16string path = listing.PathOf(i);
    if (listing.Skips(path)) return;
    out.listed = true;
    out.redo = !CheckFile(path, listing.PosixOf(path), true, out);
    // The page lines too, as the page would make them (it reads the same settings).
    if (!out.redo && !out.entry.empty()) {
      out.made.line = textlib::DecodeUtf8(out.entryBytes);
      out.made.pageLine = writer_.PageLine(out.made.line, pageTerm_);
    }
  } catch (...) {
    out.redo = true;
  }
  // Freed by the thread that made it: a free into another thread's heap waits for its lock.
  out.entryBytes = std::string();
}

bool TDirectSearch::TakeChecked(FileOutcome& out, RunPages& pages) {
  if (out.redo) return false;
  if (!out.listed) return true;
  filesSearched_ += out.searched;
  filesNotSearched_ += out.notSearched;
  if (!out.entry.empty()) pages.AddHit(out.entry, std::move(out.made));
  pages.AfterFile();
  pages.ReturnSpent(out);
  return true;
}

void TDirectSearch::SearchHere(const Listing& listing, int i, RunPages& pages) {
  const std::u16string path = listing.PathOf(i);
  if (listing.Skips(path)) return;
  const int before = hitList_.Count();
  SearchFile(path, listing.PosixOf(path));
  pages.AddedHere(before);
  pages.AfterFile();
}

void TDirectSearch::SearchListed(const Listing& listing, RunPages& pages) {
  const int count = listing.Count();
  std::optional<CheckAhead<FileOutcome>> ahead;
  if (const int workers = WorkerCount(Threads, count - 1)) {
    try {
      ahead.emplace(1, count, workers, [&](int i, FileOutcome& out) { CheckAheadOf(listing, i, out); });
    } catch (const std::system_error&) {
      ahead.reset();  // no thread to be had: every file on this thread
    }
  }
  for (int i = 1; i < count; ++i) {
    if (TakeCancelRequest()) break;
    PumpThrottled();
    ShowProgress(i, count);
    if (ahead &&
        TakeChecked(ahead->Take(i, [this] { PumpThrottled(); }, std::chrono::milliseconds(kPumpIntervalMs)), pages))
      continue;
    // On this thread: without workers, or a file a worker left to it.
    SearchHere(listing, i, pages);
  }
}

void TDirectSearch::Run(const DatabaseFiles& files, const std::u16string& searchText) {
  BeginRun(searchText);
  // The case tables behind the matchers take a while to make the first time in a
  // process: they are made while the description is read. Without a thread to be had
  // they are made here.
  const auto make = [match = MatchOptions{caseSensitive_, wholeWords_}, &searchText, ansiText = ansiText_] {
    return MakeMatchers(match, searchText, ansiText);
  };
  std::future<std::shared_ptr<Matchers>> making;
  try {
    making = std::async(std::launch::async, make);
  } catch (const std::system_error&) {
  }
  RunPages pages(*this);
  DescriptionLines lines;
  const bool listed = FileExistsNotDirectory(files.Description()) && lines.Load(files.Description());
  matchers_ = making.valid() ? making.get() : make();
  if (listed) SearchListed(Listing(lines, files.baseFolder), pages);
  pages.Finish();
  // The calling thread keeps no buffer between runs (the workers' went with them).
  spareBuffer = SpareBuffer();
}

}  // namespace search
