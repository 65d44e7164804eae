#pragma once
// Finds a text in a stream of any size without loading it: block by block, in the
// document's encoding, forward or backward, with or without case, optionally as a whole
// word, reporting progress between blocks. Consecutive blocks overlap by one character
// more than the longest match (the text, or longer where its runs of blanks take runs of
// up to kLongestBlankRun blanks), so a match across a block end is found in the next
// block; the whole-word test reads the real neighbours in the stream, so results never
// depend on the block size. FoundLength is the length of the match in the stream.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "search/engine/block_cache.h"
#include "search/engine/viewer_encoding.h"
#include "textlib/errors.h"
#include "textlib/stream.h"

namespace search {

struct MatchOptions;
struct ExpectedMarker;
struct PassMatcher;
class ReadAhead;
class TStorePass;

// Option bits.
inline constexpr uint8_t kSearchCaseSensitive = 1;
inline constexpr uint8_t kSearchWholeWords = 2;
inline constexpr uint8_t kSearchBackward = 4;

using TStreamSearchProgress =
    std::function<void(int64_t currentPos, int64_t maximalPos, bool& continueSearching)>;

// What find-next takes from the search window: its two check boxes and the shared search
// state of a database search run.
class FindNextSource {
 public:
  virtual ~FindNextSource() = default;
  virtual bool GrossKleinBeachten() const = 0;
  virtual bool NurGanzeWoerter() const = 0;
  virtual const std::u16string& CurrentSearchText() const = 0;
  virtual const std::u16string& Dokumentmarke() const = 0;
  virtual bool QuietFlag() const = 0;
};

class EStreamSearchReadError : public textlib::Exception {
 public:
  using Exception::Exception;
};

class TStreamSearch {
 public:
  static constexpr int64_t kDefaultBlockSize = 65536;
  // A file opened by name is read without seeks in blocks of this size, unless BlockSize
  // asks for another.
  static constexpr int64_t kFileBlockSize = int64_t{1} << 20;

  TStreamSearch() = default;
  ~TStreamSearch();
  TStreamSearch(const TStreamSearch&) = delete;
  TStreamSearch& operator=(const TStreamSearch&) = delete;

  // Opens the file (drive form) for reading; an empty name only closes. The open error
  // of the file stream propagates.
  void OpenSearchFile(const std::u16string& fileName);
  // Searches a stream the caller keeps.
  void AssignSearchStream(textlib::TStream* stream);
  void CloseSearchFile();
  // The buffer the opened file is read through, for a viewer of the same file to share.
  std::shared_ptr<TBlockCache> Cache() const { return cache_; }

  bool FindFirst(const std::u16string& text, TViewerEncoding encoding, uint8_t options, int64_t start);
  bool FindNext(bool backward);

  // A store search's step: what a forward FindFirst from `start` finds, out of one pass
  // over the opened file that the next step with the same text goes on with (an ANSI or
  // UTF-8 store, or a UTF-16 little-endian one; other encodings and streams search as
  // FindFirst). With a marker, the file must hold it, or nothing is looked for and the
  // result says so. FindNext goes on after the match as after its own.
  enum class StepResult { Found, NotFound, MarkerMissing };
  StepResult FindInPass(const std::u16string& text, TViewerEncoding encoding, uint8_t options, int64_t start,
                        const ExpectedMarker* marker = nullptr);

  // A match found by other means (a record opening known from the title positions):
  // FindNext goes on after it as after one of its own.
  void SetFound(int64_t start, int64_t length) {
    foundStart_ = start;
    foundLength_ = length;
  }
  int64_t FoundStart() const { return foundStart_; }
  int64_t FoundLength() const { return foundLength_; }
  int CharSize() const { return charSize_; }
  const std::u16string& FileName() const { return fileName_; }

  TStreamSearchProgress OnProgress;
  const FindNextSource* NextSource = nullptr;
  // Bytes per block; tests use tiny blocks. Raised as needed to hold twice the text.
  int64_t BlockSize = kDefaultBlockSize;
  // The 8-bit text and stream are UTF-8 (the text given one byte per unit): without case
  // they are compared character by character with Unicode case folding, not byte by
  // byte through the ANSI code page.
  bool TextIsUtf8 = false;

 private:
  int64_t FindInStream(const std::u16string& text, TViewerEncoding encoding, uint8_t options, int64_t start);
  // The matcher of a search or pass for the text, kept ones where they fit.
  PassMatcher MatcherFor(const std::u16string& text, TViewerEncoding encoding, uint8_t options);

  // A stream search's matcher and blocks, and the roads it may take, one chosen per search.
  // A road scans from the scan's start to the first (forward) or last match and returns
  // its offset, or -1 (none, or stopped by the progress report); matchLength_ gets its
  // length.
  struct Scan;
  Scan PlanScan(const std::u16string& text, TViewerEncoding encoding, uint8_t options, int64_t size, int64_t start);
  using Road = int64_t (TStreamSearch::*)(const Scan& scan);
  Road RoadFor(const Scan& scan) const;
  int64_t ScanStream(const Scan& scan);     // a stream the caller keeps, read into a buffer
  int64_t ScanFile(const Scan& scan);       // a file, through its buffer
  int64_t ScanFileAhead(const Scan& scan);  // a file forward: after some blocks, on reader threads
  // The common block loop: the bytes [at, at + count) come from read (fewer at the end; a
  // read error names blockStart). With mayHandOver it stops where the reader threads take
  // over a file's scan, and says where.
  using ReadBlock = std::function<std::string_view(int64_t at, int64_t count, int64_t blockStart)>;
  struct Scanned {
    int64_t found = -1;
    int64_t handOver = -1;
  };
  Scanned ScanBlocks(const Scan& scan, const ReadBlock& read, bool mayHandOver = false);
  ReadBlock CachedBlock();
  int64_t ScanOnReaders(const Scan& scan, int64_t position);
  bool Progress(int64_t position, int64_t size);
  void ClearSaved();

  std::u16string fileName_;
  std::shared_ptr<TBlockCache> cache_;  // the file opened by OpenSearchFile
  // The matchers of the last searches, kept while their text and options repeat (a store
  // search alternates between two texts, step after step).
  struct KeptMatcher;
  const KeptMatcher& Matcher(const std::u16string& text, const MatchOptions& options, bool folding);
  std::shared_ptr<KeptMatcher> kept_[2];
  // The readers of a file's blocks, made at the first scan far from the file's end and
  // kept for the next steps while the file stays open.
  std::shared_ptr<ReadAhead> reader_;
  // The pass of FindInPass and what it looks for.
  std::shared_ptr<TStorePass> pass_;
  std::u16string passText_;
  TViewerEncoding passEncoding_ = vEncANSI;
  uint8_t passOptions_ = 0;
  textlib::TStream* stream_ = nullptr;
  int64_t foundStart_ = -1;
  int64_t foundLength_ = 0;
  int64_t matchLength_ = 0;  // bytes of the match FindInStream found
  int charSize_ = 1;
  std::u16string savedText_;
  TViewerEncoding savedEncoding_ = vEncANSI;
  uint8_t savedOptions_ = 0;
};

}  // namespace search
