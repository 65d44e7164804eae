#include "search/engine/stream_search.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "search/engine/read_ahead.h"
#include "search/engine/store_pass.h"
#include "search/engine/text_matcher.h"

namespace search {
namespace {

// The bytes the whole-word test may read on either side of a block: a UTF-8 character or
// a surrogate pair.
constexpr int64_t kContext = 4;

int64_t RoundDown(int64_t value, int64_t unit) {
  const int64_t r = value % unit;
  return r < 0 ? value - r - unit : value - r;
}

std::u16string UnitsOf(const char* bytes, size_t count, bool bigEndian) {
  std::u16string out(count / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    const auto a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
    out[i] = bigEndian ? char16_t((a << 8) | b) : char16_t(a | (b << 8));
  }
  return out;
}

}  // namespace

struct TStreamSearch::KeptMatcher {
  std::u16string text;
  MatchOptions options;
  std::shared_ptr<Utf8Matcher> folding;  // one of the two
  std::shared_ptr<ByteMatcher> bytes;
};

const TStreamSearch::KeptMatcher& TStreamSearch::Matcher(const std::u16string& text, const MatchOptions& options,
                                                         bool folding) {
  for (const auto& kept : kept_)
    if (kept && kept->text == text && kept->options.caseSensitive == options.caseSensitive &&
        kept->options.wholeWords == options.wholeWords && kept->options.utf8 == options.utf8 &&
        (kept->folding != nullptr) == folding)
      return *kept;
  auto made = std::make_shared<KeptMatcher>(KeptMatcher{text, options, nullptr, nullptr});
  if (folding)
    made->folding = std::make_shared<Utf8Matcher>(platform::WideToAnsi(text), options.wholeWords);
  else
    made->bytes = std::make_shared<ByteMatcher>(platform::WideToAnsi(text), options);
  kept_[1] = std::move(kept_[0]);
  kept_[0] = std::move(made);
  return *kept_[0];
}

void TStreamSearch::ClearSaved() {
  savedText_.clear();
  savedEncoding_ = vEncANSI;
  savedOptions_ = 0;
}

TStreamSearch::~TStreamSearch() { CloseSearchFile(); }

void TStreamSearch::CloseSearchFile() {
  pass_.reset();
  reader_.reset();
  cache_.reset();
}

void TStreamSearch::OpenSearchFile(const std::u16string& fileName) {
  CloseSearchFile();
  if (fileName.empty()) return;
  ClearSaved();
  fileName_ = fileName;
  // Only a regular file: a pipe would wait for a writer for ever, a device read without end.
  platform::NativeFile file = platform::NativeFile::OpenRegularForReading(platform::PosixPath(fileName));
  if (!file.Valid())
    throw textlib::EFOpenError(u"Datei " + fileName + u" kann nicht geöffnet werden");
  cache_ = std::make_shared<TBlockCache>(std::move(file));
  stream_ = nullptr;
}

void TStreamSearch::AssignSearchStream(textlib::TStream* stream) {
  CloseSearchFile();
  ClearSaved();
  fileName_.clear();
  stream_ = stream;
}

bool TStreamSearch::Progress(int64_t position, int64_t size) {
  bool go = true;
  if (OnProgress) OnProgress(position, size, go);
  return go;
}

bool TStreamSearch::FindFirst(const std::u16string& text, TViewerEncoding encoding, uint8_t options,
                              int64_t start) {
  ClearSaved();
  savedText_ = text;
  savedEncoding_ = encoding;
  savedOptions_ = options;
  if ((options & kSearchBackward) && start == 0) start = std::numeric_limits<int64_t>::max();
  foundStart_ = FindInStream(text, encoding, options, start);
  foundLength_ = foundStart_ < 0 ? 0 : matchLength_;
  return foundStart_ >= 0;
}

bool TStreamSearch::FindNext(bool backward) {
  const int64_t start = foundStart_ + charSize_;
  uint8_t options = savedOptions_;
  if (NextSource) {
    const std::u16string& current = NextSource->CurrentSearchText();
    const std::u16string& marker = NextSource->Dokumentmarke();
    const bool markerSearch = !marker.empty() && current.compare(0, marker.size(), marker) == 0;
    options = NextSource->GrossKleinBeachten() ? kSearchCaseSensitive : 0;
    if (!markerSearch && NextSource->NurGanzeWoerter()) options |= kSearchWholeWords;
    if (NextSource->QuietFlag()) savedText_ = current;
  }
  if (backward) options |= kSearchBackward;
  foundStart_ = FindInStream(savedText_, savedEncoding_, options, start);
  foundLength_ = foundStart_ < 0 ? 0 : matchLength_;
  return foundStart_ >= 0;
}

PassMatcher TStreamSearch::MatcherFor(const std::u16string& text, TViewerEncoding encoding, uint8_t options) {
  const MatchOptions match{(options & kSearchCaseSensitive) != 0, (options & kSearchWholeWords) != 0};
  PassMatcher matcher;
  if (EncodingCharSize(encoding) == 2) {
    auto units = std::make_shared<WideMatcher>(text, match);
    matcher.maxLength = static_cast<int64_t>(units->MaxLength()) * 2;
    matcher.wide = std::move(units);
  } else if (TextIsUtf8 && encoding == vEncANSI && !match.caseSensitive) {
    matcher.folding = Matcher(text, MatchOptions{false, match.wholeWords, true}, true).folding;
    matcher.maxLength = static_cast<int64_t>(matcher.folding->MaxLength());
  } else {
    MatchOptions byteOptions = match;
    byteOptions.utf8 = TextIsUtf8 && encoding == vEncANSI;
    matcher.bytes = Matcher(text, byteOptions, false).bytes;
    matcher.maxLength = static_cast<int64_t>(matcher.bytes->MaxLength());
  }
  return matcher;
}

TStreamSearch::StepResult TStreamSearch::FindInPass(const std::u16string& text, TViewerEncoding encoding,
                                                    uint8_t options, int64_t start, const ExpectedMarker* marker) {
  if (!cache_ || text.empty() || (options & kSearchBackward) || (encoding != vEncANSI && encoding != vEncUnicodeLE)) {
    if (marker) {
      const int64_t bytes = static_cast<int64_t>(marker->text.size()) * EncodingCharSize(encoding);
      const std::optional<std::string_view> there = cache_ ? cache_->View(marker->at, bytes) : std::nullopt;
      if (!there || !HoldsMarker(*there, *marker, EncodingCharSize(encoding))) return StepResult::MarkerMissing;
    }
    return FindFirst(text, encoding, options, start) ? StepResult::Found : StepResult::NotFound;
  }
  ClearSaved();
  savedText_ = text;
  savedEncoding_ = encoding;
  savedOptions_ = options;
  charSize_ = EncodingCharSize(encoding);
  if (!pass_ || passText_ != text || passEncoding_ != encoding || passOptions_ != options) {
    pass_.reset();
    const int64_t block = BlockSize == kDefaultBlockSize ? kFileBlockSize : BlockSize;
    pass_ = std::make_shared<TStorePass>(cache_, MatcherFor(text, encoding, options), charSize_, block);
    passText_ = text;
    passEncoding_ = encoding;
    passOptions_ = options;
  }
  const int64_t size = cache_->Size();
  if (!Progress(start, size)) return StepResult::NotFound;
  BlockMatch found;
  const TStorePass::Result result =
      pass_->Find(start, marker, found, [this, size](int64_t position) { return Progress(position, size); });
  if (result == TStorePass::Result::MarkerMissing) return StepResult::MarkerMissing;
  if (result == TStorePass::Result::NotFound) {
    foundStart_ = -1;
    foundLength_ = 0;
    return StepResult::NotFound;
  }
  foundStart_ = found.start;
  foundLength_ = found.length;
  return StepResult::Found;
}

// One search: its matcher and the blocks it reads, fixed before the first one is read.
struct TStreamSearch::Scan {
  TViewerEncoding encoding = vEncANSI;
  int64_t cs = 1;
  bool forward = true;
  PassMatcher matcher;
  const std::array<unsigned char, 256>* toAnsi = nullptr;  // of the bytes matcher; null: the code page is missing
  int64_t size = 0;
  int64_t block = 0;  // a reader thread's block
  int64_t own = 0;    // a block read here: it fits the buffer the file is read through
  int64_t first = 0;  // the first block's size
  int64_t lastPos = 0;
  int64_t start = -1;  // -1: nothing to scan

  // Whether the blocks are compared as they are read (UTF-8 or ANSI bytes), as the
  // reader threads can do on their own.
  bool ComparesBytesAsRead() const { return matcher.folding || (matcher.bytes && toAnsi && encoding == vEncANSI); }

  // The first (forward) or last match starting in [from, to) of the bytes: its offset in
  // characters, and its length in bytes into `length` where the matcher tells it.
  int64_t Find(std::string_view data, size_t from, size_t to, int64_t& length) const {
    size_t matched = 0;
    int64_t index;
    if (matcher.wide) {
      index = matcher.wide->Find(UnitsOf(data.data(), data.size(), encoding == vEncUnicodeBE), from / 2, to / 2,
                                 forward, &matched);
      matched *= 2;
    } else if (matcher.folding) {
      index = matcher.folding->Find(data, from, to, forward, &matched);
    } else if (!toAnsi) {
      return matcher.bytes->Find("?", forward);  // the code page is not installed: the block reads as "?"
    } else if (encoding != vEncANSI) {
      std::string converted(data.size(), '\0');
      for (size_t i = 0; i < data.size(); ++i)
        converted[i] = static_cast<char>((*toAnsi)[static_cast<unsigned char>(data[i])]);
      index = matcher.bytes->Find(converted, from, to, forward, &matched);
    } else {
      index = matcher.bytes->Find(data, from, to, forward, &matched);
    }
    if (index >= 0) length = static_cast<int64_t>(matched);
    return index;
  }
};

TStreamSearch::Scan TStreamSearch::PlanScan(const std::u16string& text, TViewerEncoding encoding, uint8_t options,
                                            int64_t size, int64_t start) {
  const int64_t cs = EncodingCharSize(encoding);
  Scan scan;
  scan.encoding = encoding;
  scan.cs = cs;
  scan.forward = (options & kSearchBackward) == 0;
  scan.matcher = MatcherFor(text, encoding, options);
  if (scan.matcher.bytes) scan.toAnsi = EncodingToAnsiTable(encoding);
  scan.size = size;
  matchLength_ = static_cast<int64_t>(text.size()) * cs;
  // A block holds the longest match twice over (longer than the text where runs of blanks
  // stand for longer runs), and one character more than the overlap of the blocks (the
  // longest match and a character), or the search would not move on.
  const int64_t longest = scan.matcher.maxLength;
  const auto atLeast = [&](int64_t bytes) { return std::max({RoundDown(bytes, cs), 2 * longest, longest + 2 * cs}); };
  const int64_t blockSize = cache_ && BlockSize == kDefaultBlockSize ? kFileBlockSize : BlockSize;
  scan.block = atLeast(std::max<int64_t>(blockSize, cs));
  // The blocks read here fit the buffer the file is read through as they are: grown, it
  // would be fresh memory, and each 4 KB of that costs a page fault, which a virtual
  // machine makes dear. The reader threads have slots of the full block.
  scan.own = cache_ ? atLeast(std::min(scan.block, cache_->LongestInPlace() - 2 * kContext)) : scan.block;
  // A forward search starts with a small block and doubles it up to the full size: the
  // store search steps from a record's start to a hit that is mostly near, and reading a
  // full block each time would read the whole store.
  constexpr int64_t kFirstBlock = 4096;
  scan.first = scan.forward ? atLeast(std::min(scan.own, kFirstBlock)) : scan.own;
  scan.lastPos = std::max<int64_t>(0, RoundDown(size, cs) - cs);
  start = RoundDown(start, cs);
  if (start > scan.lastPos) start = scan.forward ? -1 : scan.lastPos;
  else if (start < 0) start = scan.forward ? 0 : -1;
  scan.start = start;
  return scan;
}

int64_t TStreamSearch::FindInStream(const std::u16string& text, TViewerEncoding encoding, uint8_t options,
                                    int64_t start) {
  charSize_ = EncodingCharSize(encoding);
  if ((!stream_ && !cache_) || text.empty()) return -1;
  const int64_t size = cache_ ? cache_->Size() : stream_->Size();
  if (size < charSize_) return -1;
  const Scan scan = PlanScan(text, encoding, options, size, start);
  if (scan.start < 0 || !Progress(scan.start, size)) return -1;
  return (this->*RoadFor(scan))(scan);
}

TStreamSearch::Road TStreamSearch::RoadFor(const Scan& scan) const {
  if (!cache_) return &TStreamSearch::ScanStream;
  // The reader threads compare bytes as they read them, and only forward.
  if (scan.forward && scan.ComparesBytesAsRead()) return &TStreamSearch::ScanFileAhead;
  return &TStreamSearch::ScanFile;
}

int64_t TStreamSearch::ScanStream(const Scan& scan) {
  std::string buffer(static_cast<size_t>(scan.block + 2 * kContext), '\0');
  const auto read = [&](int64_t at, int64_t count, int64_t blockStart) {
    if (stream_->Seek(at, textlib::SeekOrigin::Begin) != at)
      throw EStreamSearchReadError(u"Read error at offset " + textlib::NumberText(blockStart));
    int64_t got = 0;
    while (got < count) {
      const int64_t n = stream_->Read(buffer.data() + got, count - got);
      if (n < 0) throw EStreamSearchReadError(u"Read error at offset " + textlib::NumberText(blockStart));
      if (n == 0) break;
      got += n;
    }
    return std::string_view(buffer.data(), static_cast<size_t>(got));
  };
  return ScanBlocks(scan, read).found;
}

int64_t TStreamSearch::ScanFile(const Scan& scan) { return ScanBlocks(scan, CachedBlock()).found; }

int64_t TStreamSearch::ScanFileAhead(const Scan& scan) {
  const Scanned scanned = ScanBlocks(scan, CachedBlock(), true);
  return scanned.handOver < 0 ? scanned.found : ScanOnReaders(scan, scanned.handOver);
}

TStreamSearch::ReadBlock TStreamSearch::CachedBlock() {
  return [this](int64_t at, int64_t count, int64_t blockStart) {
    const std::optional<std::string_view> view = cache_->View(at, count);
    if (!view) throw EStreamSearchReadError(u"Read error at offset " + textlib::NumberText(blockStart));
    return *view;
  };
}

TStreamSearch::Scanned TStreamSearch::ScanBlocks(const Scan& scan, const ReadBlock& read, bool mayHandOver) {
  const bool forward = scan.forward;
  const int64_t cs = scan.cs, own = scan.own;
  // Blocks at their largest that a scan reads on its own before the readers take over:
  // the readers read a dozen blocks ahead, in vain when the match is near, and a frequent
  // word's scans mostly end within a few hundred KB of their start.
  constexpr int kAloneBlocks = 8;
  constexpr int64_t kAheadFrom = 4;  // blocks left, at least, for the reader threads
  int aloneBlocks = 0;
  int64_t current = scan.first;
  int64_t position = scan.start;
  while (true) {
    if (mayHandOver && aloneBlocks >= kAloneBlocks && position >= kContext &&
        scan.size - position > kAheadFrom * scan.block)
      return {-1, position};
    const int64_t blockStart = forward ? position : std::max<int64_t>(0, position - (own - cs));
    const int64_t blockLength = forward ? current : std::min(own, position + cs - blockStart);
    // The block with the bytes around it that the whole-word test may read.
    const int64_t readStart = std::max<int64_t>(0, blockStart - kContext);
    const int64_t lead = blockStart - readStart;
    const std::string_view data = read(readStart, lead + blockLength + kContext, blockStart);
    const int64_t inBlock = std::clamp<int64_t>(static_cast<int64_t>(data.size()) - lead, 0, blockLength);
    const int64_t index =
        scan.Find(data, static_cast<size_t>(lead), static_cast<size_t>(lead + inBlock), matchLength_);
    if (index >= 0) return {blockStart + index * cs, -1};

    if (!Progress(position, scan.size)) return {};
    const bool lastBlock = inBlock < (forward ? current : own);
    const int64_t step = (forward ? current : own) - scan.matcher.maxLength - cs;
    if (forward && current == own) ++aloneBlocks;
    if (forward) current = std::min(own, current * 2);
    position = RoundDown(forward ? position + step : position - step, cs);
    if (position < 0 || position > scan.lastPos || lastBlock) return {};
  }
}

// Reader threads each scan full blocks of their own; the first block with a match, in
// order, gives it.
int64_t TStreamSearch::ScanOnReaders(const Scan& scan, int64_t position) {
  const int64_t block = scan.block, size = scan.size;
  const int64_t step = block - scan.matcher.maxLength - scan.cs;
  const int64_t length = block + 2 * kContext;
  if (!reader_) reader_ = std::make_shared<ReadAhead>();
  // Held here: the progress report may run the window's messages, and they may close
  // the file. The readers are let go first, so none reads the file after it closed.
  const std::shared_ptr<TBlockCache> file = cache_;
  const std::shared_ptr<ReadAhead> held = reader_;
  ReadAhead& reader = *held;
  // Readers may still work on blocks after the call, so the work owns its matcher.
  struct Finished {
    ReadAhead& reader;
    ~Finished() { reader.Finish(); }
  } finished{reader};
  auto work = [folding = scan.matcher.folding, bytes = scan.matcher.bytes, length, block, size](ReadAhead::Block& b) {
    // The last block's text reaches the end of the file: no block after it.
    const bool last = b.got < length || b.pos + b.got >= size;
    const size_t from = kContext;
    const size_t to = static_cast<size_t>(last ? (b.got > kContext ? b.got : kContext) : kContext + block);
    const std::string_view view(b.data, static_cast<size_t>(b.got));
    size_t matched = 0;
    const int64_t index =
        folding ? folding->Find(view, from, to, true, &matched) : bytes->Find(view, from, to, true, &matched);
    if (index >= 0) b.matches.push_back(BlockMatch{b.pos + kContext + index, static_cast<int64_t>(matched)});
  };
  reader.Start(file->Fd(), size, position - kContext, length, length - step, std::move(work));
  while (const ReadAhead::Block* b = reader.Next()) {
    // A short block: the file was cut after it was opened.
    if (b->got < b->want)
      throw EStreamSearchReadError(u"Read error at offset " + textlib::NumberText(b->pos + kContext));
    if (!b->matches.empty()) {
      matchLength_ = b->matches.front().length;
      return b->matches.front().start;
    }
    if (!Progress(b->pos + kContext, size)) return -1;
  }
  return -1;
}

}  // namespace search
