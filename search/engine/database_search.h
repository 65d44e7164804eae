#pragma once
// The database search run without its window: both document stores of a database are
// searched with the stream search while a document model of the same store selects each
// hit's line for its snippet; every document yields at most one hit (the first
// occurrence), named through the title positions, and the hits go to the result writer
// in pages of 25. Message boxes go through the platform's sink.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/results/result_pages.h"
#include "search/engine/database_files.h"
#include "search/engine/document_model.h"
#include "search/engine/search_session.h"
#include "search/engine/stream_search.h"
#include "search/engine/title_positions.h"
#include "textlib/widestrings.h"

namespace search {

inline constexpr int kHitsPerPage = 25;

// The database's shared lock for a search, after completing what a killed build left:
// the lock; no lock where none can be had but nothing stands in the way (a folder that
// may not be written and holds no lock file: no build of ours can run there); or a
// refusal, told to the user (a build runs, or the lock file cannot be made for another
// reason), which is false.
struct SearchLock {
  bool granted = false;
  std::optional<platform::FileLock> lock;
};
SearchLock LockDatabaseForSearch(const DatabaseFiles& files);

// The snippet rules on one selected line; counts are bytes (UTF-8 store) or UTF-16 units
// (MHT store). selectLine(offset) selects the line at a store offset and returns its text,
// or nothing past the store's end.
std::string SnippetUtf8(std::string line, const std::string& term, bool caseSensitive, int64_t foundStart,
                        const std::function<std::string(int64_t)>& selectLine);
std::u16string SnippetUnicode(std::u16string line, const std::u16string& term, bool caseSensitive,
                              int64_t foundStart, const std::function<std::u16string(int64_t)>& selectLine);
// The UTF-16 rules for a line of characters charSize bytes long each in the file (2 for
// UTF-16, 1 for an 8-bit file read as UTF-16); a line without the term is dropped first.
std::u16string SnippetWide(std::u16string line, const std::u16string& term, bool caseSensitive, int64_t foundStart,
                           int64_t charSize, const std::function<std::u16string(int64_t)>& selectLine);

// Paging of a path-list search: after each file, and once at the end. A page is written
// only when it is known whether another follows, so the last page never links on.
class PathListPaging {
 public:
  PathListPaging(const textlib::TWideStrings& hits, app::TResultPageWriter& writer, app::ResultPageState& state)
      : hits_(hits), writer_(writer), state_(state) {}
  void AfterFile(const std::u16string& searchText);
  void Finish(const std::u16string& searchText);
  int32_t PagesFlushed() const { return pagesFlushed_; }
  // Hit i as the page buffer's line and its page line (TResultPageWriter::PageLine), made
  // ahead; the page takes the page line over. A page makes its own lines when this is not
  // set or gives nothing for one of its hits.
  struct MadeLine {
    std::u16string line, pageLine;
  };
  std::function<MadeLine*(int)> Made;

 private:
  void WritePage(const std::u16string& searchText, int begin, int end, bool more, int64_t reported);
  const textlib::TWideStrings& hits_;
  app::TResultPageWriter& writer_;
  app::ResultPageState& state_;
  int32_t pagesFlushed_ = 0;
};

class TDatabaseSearch {
 public:
  TDatabaseSearch(SearchSession& session, app::TResultPageWriter& writer, app::ResultPageState& pages)
      : session_(session), writer_(writer), pages_(pages) {}

  // The run: false when the text was refused (one character after trimming). The text is
  // searched as it stands. A database with neither document store lists only paths, and
  // its files are searched directly; this is decided anew for every run, from the files.
  bool Run(const DatabaseFiles& files, const std::u16string& searchText);
  // The cancel button during a run: a direct search stops before its next file.
  void RequestCancel() { cancelRequested_ = true; }
  // The search window's caption while files are searched directly; optional.
  std::function<void(const std::u16string&)> SetSearchCaption;
  // Called with true when the run must wait for another search to write its pages
  // (app::kWaitForPagesText says so), with false when the wait is over; optional.
  std::function<void(bool)> WaitingForPages;
  // A store that is there could not be opened or read to its end (told in a box): the
  // run's hits are not the database's.
  bool StoreFailed() const { return storeFailed_; }
  // The caption a direct search ended with; empty when every listed file could be read.
  std::u16string EndCaption;
  // Whether the last run searched the listed files directly.
  bool SearchedDirectly() const { return searchedDirectly_; }

  // The loop over one store and one step of it.
  void DBSucheUtf8(const std::u16string& store);
  void DBSucheUnicode(const std::u16string& store);
  // Step F: the path where the file is now, or "Existiert nicht! " + the relocated path.
  // Safe on several threads at once.
  std::string CheckPath(const std::string& path) const;
  // Step E1.
  void PageStoreHits();

  // Hit entries not yet on a page, UTF-8 bytes one per character: path + "##text##" +
  // snippet. A full page goes out as soon as a hit follows it, so a run keeps at most one
  // page of entries whatever the number of hits. While a store is searched, an entry's
  // path may still be unchecked (see CheckedEntry); a store's end checks those left.
  textlib::TWideStringList HitList;
  // Every entry of the run: those on pages and those in HitList.
  int64_t HitCount() const { return pagedHits_ + HitList.Count(); }
  std::u16string RelocationLetter;
  // The run's NoHits and the browsed stores it found something in (kept in the session's flags).
  const app::SearchFlags& Flags() const { return *session_.flags; }
  bool StoreStepFound = false;
  bool SearchRunning = false;
  int64_t HitsSinceFlush = 0;
  // Search stream block size (tests use tiny ones).
  int64_t BlockSize = TStreamSearch::kDefaultBlockSize;
  // After a hit, go on at the next record the title positions name instead of searching
  // for its marker, in one pass over the store (tests turn it off to compare with the
  // plain alternation).
  bool SkipByTitlePositions = true;

 private:
  void StoreLoop(const std::u16string& store, bool mht);
  // The result pages' lock into `lock` (none where the pages lie on another file system
  // than the lock's folder may be written); false when the run must not write pages:
  // cancelled while waiting, or refused with the reason.
  bool LockPages(std::optional<platform::FileLock>& lock);
  // Whether a store name stands for a store: a regular file, or anything else that is
  // there (a folder, a pipe, a device), which fails the run with a box.
  bool StoreThere(const std::u16string& store);
  void FailStore(const std::u16string& message, const std::u16string& caption);
  bool OpenStore();
  void PrepareTexts(bool mht);
  uint8_t StepOptions() const;
  void Found(bool mht);
  // What an entry is made from besides the hit's offsets, and what comes of it.
  struct EntryRules {
    bool mht = false;
    bool caseSensitive = false;
    std::string utf8Text;
    std::u16string wideText;
  };
  struct MadeEntry {
    std::u16string entry;
    bool bare = false;  // nothing but "<br>" after the path
  };
  static MadeEntry MakeEntry(TDocumentModel& viewer, const app::TTitlePositions& titles, const EntryRules& rules,
                             int64_t foundStart, int64_t foundLength);
  void AddEntry(MadeEntry& made, bool mht);
  EntryRules entryRules_;  // of the store being searched
  void Step(bool first, bool mht);
  void PassLoop(bool mht);
  bool TitlesFitStore(const std::u16string& store, bool mht);
  void RecordHit(bool mht);
  void PageFirstFullPage();
  void WriteEntryPage(int64_t hitCount, std::optional<std::vector<std::u16string>> lines = std::nullopt);
  bool FileThere(const std::string& utf8Path) const;
  // The entry with its path checked (CheckPath), made from one whose check was left to
  // the page that shows it: a look-up per hit is a third of a frequent word's search,
  // and the page writers make it on their own threads.
  static std::u16string UncheckedEntry(const std::string& path, const std::string& snippet);
  std::u16string CheckedEntry(const std::u16string& entry) const;
  void CheckEntriesLeft();

  SearchSession& session_;
  app::TResultPageWriter& writer_;
  app::ResultPageState& pages_;
  DatabaseFiles files_;
  std::u16string searchText_;
  std::string utf8SearchText_;
  std::u16string wideSearchText_;
  std::u16string store_;
  int64_t pagedHits_ = 0;
  bool cancelRequested_ = false;
  bool searchedDirectly_ = false;
  bool storeFailed_ = false;
  TStreamSearch search_;
  TDocumentModel viewer2_;
  app::TTitlePositions titles_;
  // Of the folders asked for in this run, whether each is there: the records of a store
  // lie in few folders, and a file in a missing folder is missing without a look-up.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  mutable std::unordered_map<std::string, bool, NameHash, std::equal_to<>> folders_;
  mutable std::mutex foldersMutex_;  // the page writers check paths too
};

}  // namespace search
