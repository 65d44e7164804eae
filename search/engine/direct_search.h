#pragma once
// The search of a database that only lists paths: every file its description names is
// searched directly, in the encoding its byte-order mark or, without one, its bytes
// suggest, and yields at most one hit (its first occurrence) with a snippet. Each file is
// read once: the same descriptor serves the encoding test, the stream search and the
// snippet lines, and what is not a regular file is never read (a FIFO would block). Worker
// threads check the files ahead of the loop, a chunk of them at a time, and read a file
// only as far as its encoding, its first match and its snippet need; a file whose reading
// or search fails is left by them to the calling thread, which opens and reads it whole.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/index/exclusion_list.h"
#include "app/results/result_pages.h"
#include "platform/utf8.h"
#include "search/engine/database_files.h"
#include "search/engine/search_session.h"
#include "textlib/widestrings.h"

namespace search {

struct MatchOptions;

// Indexes into KodierungsNamen, as the byte-order-mark test returns them.
enum KodierungIndex : int {
  kKodierungUtf8 = 0,
  kKodierungUtf16BE = 1,
  kKodierungUtf16LE = 2,
  kKodierungUtf32BE = 3,
  kKodierungUtf32LE = 4,
  kKodierungRtf = 5,
  kKodierungKeinUnicode = 6,
};
// Not called by the programs; kept as a complete part of this library's interface.
const std::array<std::u16string_view, 7>& KodierungsNamen();
// Not called by the programs; kept as a complete part of this library's interface.
std::u16string KodierungsName(int index);

// The mark at the start of a file's first bytes (at most 4 are looked at; missing bytes
// of a shorter file count as blanks), tested in the order EF BB BF, 00 00 FE FF,
// FF FE 00 00, FE FF, FF FE, "{\r".
int ErkenneBOM(std::string_view firstBytes);

// 0 plain ASCII, 1 well-formed UTF-8 with a multibyte sequence, 2 invalid (also a
// sequence cut off at the end), by platform::utf8::Rules::kLeadsToF7: the guess the
// indexer's ClassifyUtf8 makes, surrogates and values up to U+1FFFFF passing.
int Utf8Klassifizieren(const unsigned char* bytes, size_t length);
bool IstGueltigesUtf8(std::string_view bytes);

// The strict test: every byte from 80 up starts a sequence of as many bytes as its
// leading one bits (80 .. BF cannot start one) followed only by 80 .. BF; false also for a
// text without any byte from 80 up.
// Not called by the programs; kept as a complete part of this library's interface.
bool IstUtf8Streng(std::string_view bytes);
// The same test over a file read block by block: the state of an unfinished sequence is
// carried from one block to the next, so the result is that of the whole buffer.
using Utf8StrengPruefung = platform::utf8::LeadingOnesCheck;

// The guess reads this much from the start of a file without a mark.
inline constexpr int64_t kGuessBytes = 200000;

struct DetectedEncoding {
  bool utf8 = false, ansi = false, utf16LE = false, utf16BE = false, rtf = false, utf32 = false;
};

// A file of the list opened for reading: its size and, up to a limit, its bytes, so a
// small file is read once whatever searches it.
class DirectFile {
 public:
  static constexpr int64_t kKeepLimit = int64_t{1} << 20;
  // A regular file opened read-only (never blocking); nullopt for a missing file,
  // anything that is not a regular file, or a file whose bytes cannot be read (then
  // *unreadable is set). *refused is set for a file that is there but may not be opened.
  // Not called by the programs; kept as a complete part of this library's interface.
  static std::optional<DirectFile> Open(const std::u16string& path, bool* unreadable = nullptr,
                                        bool* refused = nullptr);
  // The same for a POSIX path. A file of at most keepLimit bytes is kept: read whole here,
  // or with onDemand only as far as Head is asked to (a failed read then shows in Failed).
  static std::optional<DirectFile> Open(const std::string& posixPath, int64_t keepLimit, bool onDemand,
                                        bool* unreadable, bool* refused);
  DirectFile(DirectFile&&) noexcept;
  DirectFile& operator=(DirectFile&&) noexcept;
  ~DirectFile();

  int64_t Size() const { return size_; }
  // At most the keep limit long: its bytes are held once read (Head, Kept).
  bool Keeps() const { return keeps_; }
  // A read on demand failed: the bytes read before it are all there is.
  bool Failed() const { return failed_; }
  // Bytes read into buffer (fewer only at the end), or -1.
  int64_t ReadAt(int64_t offset, char* buffer, int64_t count);
  // The first count bytes of a kept file (fewer at its end), read as far as needed: the
  // first read takes what is asked, a later one the rest of the file. Empty for a file
  // that is not kept.
  std::string_view Head(int64_t count);
  // The whole file when it is kept.
  std::optional<std::string_view> Kept() {
    if (!keeps_) return std::nullopt;
    return Head(size_);
  }

 private:
  DirectFile(int fd, int64_t size, bool keeps) : fd_(fd), size_(size), keeps_(keeps) {}
  void Release();
  int fd_ = -1;
  int64_t size_ = 0;
  bool keeps_ = false;
  bool failed_ = false;
  int64_t have_ = 0;  // bytes of a kept file read into data_
  std::unique_ptr<char[]> data_;
  size_t capacity_ = 0;
};

// The encoding decision for one file: the mark sets its flag; a file without one is
// guessed from its first 200,000 bytes (UTF-8 when they are well formed, ANSI otherwise
// and also when they hold one of the cp1252 letters E4 F6 FC DF C4 D6 DC), and a file
// that passes the strict test is UTF-8. UTF-8 wins over ANSI. UTF-32 and RTF files are
// recognised and not searched.
DetectedEncoding DetectEncoding(DirectFile& file);
// The same for a path; nullopt when the file cannot be opened.
// Not called by the programs; kept as a complete part of this library's interface.
std::optional<DetectedEncoding> DetectEncoding(const std::u16string& path);

class TDirectSearch {
 public:
  TDirectSearch(SearchSession& session, app::TResultPageWriter& writer, app::ResultPageState& pages,
                textlib::TWideStringList& hitList)
      : session_(session), writer_(writer), pages_(pages), hitList_(hitList) {}

  // The per-file loop over the description's lines and the paging of its hits. A
  // missing description searches nothing and writes the empty first page.
  void Run(const DatabaseFiles& files, const std::u16string& searchText);

  // Polled before every file (and the flag CancelSource points to, set while messages are
  // processed); the hits found so far are paged as usual.
  bool SearchCancelRequested = false;
  bool* CancelSource = nullptr;
  // The search window's caption: "Bisher in … Dateien gefunden. Gesucht wird in Nr.: …".
  std::function<void(const std::u16string&)> SetCaption;
  // Files whose search ran (for the window and the tests).
  int64_t FilesSearched() const { return filesSearched_; }
  // Listed files that are there but could not be opened or read, so were not searched.
  int64_t FilesNotSearched() const { return filesNotSearched_; }
  // The caption the run ends with: empty, or the hits and the count of the files not searched.
  std::u16string EndCaption() const;
  // Threads that check files ahead of the loop: 0 for one per processor, 1 for none (every
  // file on the calling thread). Hits, pages, captions, cancel and message boxes stay on
  // the calling thread and in list order, so the pages do not depend on this.
  int Threads = 0;
  // Files up to this size are held in memory and searched as one block, their snippets
  // taken from their bytes; larger ones are streamed and shown through the viewer. The
  // pages do not depend on this either.
  int64_t KeepLimit = DirectFile::kKeepLimit;

 private:
  struct Matchers;
  struct FileOutcome;
  struct Listing;
  struct RunPages;
  // The phases of Run: the run's settings, the matchers, the loop over the listed files
  // and, for each file, taking what a worker checked ahead or searching it here.
  void BeginRun(const std::u16string& searchText);
  static std::shared_ptr<Matchers> MakeMatchers(MatchOptions match, const std::u16string& searchText,
                                                const std::optional<std::string>& ansiText);
  void SearchListed(const Listing& listing, RunPages& pages);
  // A cancel asked for since the last file, then cleared.
  bool TakeCancelRequest();
  void ShowProgress(int i, int count) const;
  // File i on a worker: its outcome, or redo for the calling thread.
  void CheckAheadOf(const Listing& listing, int i, FileOutcome& out) const;
  // A worker's outcome counted and paged; false when the calling thread must redo the file.
  bool TakeChecked(FileOutcome& out, RunPages& pages);
  void SearchHere(const Listing& listing, int i, RunPages& pages);
  // One file's rules after its path: whether it was searched and its hit entry. On a
  // worker (onWorker) nothing is shown: false asks the calling thread to do the file
  // itself (it cannot be read, or something failed).
  bool CheckFile(const std::u16string& path, const std::string& posixPath, bool onWorker, FileOutcome& out) const;
  // The entry of a hit at start as bytes (one unit of the entry each): the path and the
  // snippet made from the lines select gives, the bytes of the line the viewer selects at
  // an offset up to lastPos (UTF-16 in the byte order bigEndian tells).
  template <class Select>
  std::string EntryBytes(const std::u16string& path, const DetectedEncoding& kind, bool bigEndian, int64_t start,
                         int64_t lastPos, Select&& select) const;
  // One file on the calling thread: its entry appended to the hit list when it holds the text.
  void SearchFile(const std::u16string& path, const std::string& posixPath);
  void PumpThrottled();

  SearchSession& session_;
  app::TResultPageWriter& writer_;
  app::ResultPageState& pages_;
  textlib::TWideStringList& hitList_;
  std::u16string searchText_;
  std::optional<std::string> ansiText_;  // the text in cp1252, when it can be written so
  std::shared_ptr<Matchers> matchers_;
  std::u16string pageTerm_;  // the search text as the pages bold it
  bool caseSensitive_ = false, wholeWords_ = false;  // the session's options when the run began
  int64_t filesSearched_ = 0;
  int64_t filesNotSearched_ = 0;
  int64_t hitsFound_ = 0;
  int64_t lastPumpMs_ = -1;
};

}  // namespace search
