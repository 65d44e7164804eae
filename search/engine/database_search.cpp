#include "search/engine/database_search.h"

#include <algorithm>
#include <cerrno>
#include <future>
#include <optional>
#include <system_error>
#include <type_traits>

#include "app/index/database_set.h"
#include "app/index/document_store.h"
#include "search/engine/direct_search.h"
#include "search/engine/store_pass.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/messagebox.h"
#include "platform/pump.h"
#include "search/engine/text_matcher.h"
#include "search/engine/viewer_files.h"
#include "textlib/errors.h"
#include "textlib/unicode.h"

namespace search {
namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// 1-based position of term in s, 0 when absent.
template <class S>
int64_t Pos(const S& term, const S& s) {
  if (term.empty()) return 0;
  const size_t at = s.find(term);
  return at == S::npos ? 0 : static_cast<int64_t>(at) + 1;
}

// 1-based position of term in s without case, 0 when absent: UTF-8 folded per character.
// A run asks for one term at every hit: its matcher is made once.
int64_t PosIgnoringCase(const std::string& term, const std::string& s, size_t* length = nullptr) {
  thread_local std::string cachedTerm;
  thread_local std::optional<Utf8Matcher> matcher;
  if (!matcher || cachedTerm != term) {
    matcher.emplace(term);
    cachedTerm = term;
  }
  return matcher->Find(s, true, length) + 1;
}
std::u16string Lower(const std::u16string& s) { return textlib::UnicodeLowerCase(s); }
int64_t PosIgnoringCase(const std::u16string& term, const std::u16string& s) { return Pos(Lower(term), Lower(s)); }

// A term whose runs of blanks stand for runs of blanks (BlankGaps) is found in a line as
// the store search finds it: 1-based position, 0 when absent, and the match's length.
bool HasBlankGaps(const std::string& term) { return !BlankGaps(term, true).empty(); }
bool HasBlankGaps(const std::u16string& term) { return !BlankGaps(term).empty(); }
int64_t GappedPos(const std::string& term, const std::string& s, bool caseSensitive, size_t* length) {
  if (!caseSensitive) return PosIgnoringCase(term, s, length);
  thread_local std::string cachedTerm;
  thread_local std::optional<ByteMatcher> matcher;
  if (!matcher || cachedTerm != term) {
    matcher.emplace(term, MatchOptions{true, false, true});
    cachedTerm = term;
  }
  return matcher->Find(s, true, length) + 1;
}
int64_t GappedPos(const std::u16string& term, const std::u16string& s, bool caseSensitive, size_t* length) {
  thread_local std::u16string cachedTerm;
  thread_local bool cachedCase = false;
  thread_local std::optional<WideMatcher> matcher;
  if (!matcher || cachedTerm != term || cachedCase != caseSensitive) {
    matcher.emplace(term, MatchOptions{caseSensitive, false});
    cachedTerm = term;
    cachedCase = caseSensitive;
  }
  return matcher->Find(s, true, length) + 1;
}

// Cut points of a UTF-8 snippet move to character starts.
size_t ForwardToBoundary(const std::string& s, size_t at) {
  while (at < s.size() && IsContinuation(s[at])) ++at;
  return at;
}
// A UTF-16 snippet is never cut between the halves of a surrogate pair.
bool InsidePair(const std::u16string& s, size_t at) {
  return at > 0 && at < s.size() && s[at] >= 0xDC00 && s[at] < 0xE000 && s[at - 1] >= 0xD800 && s[at - 1] < 0xDC00;
}
size_t ForwardToBoundary(const std::u16string& s, size_t at) { return InsidePair(s, at) ? at + 1 : at; }
size_t BackToBoundary(const std::string& s, size_t at) {
  while (at > 0 && at < s.size() && IsContinuation(s[at])) --at;
  return at;
}
size_t BackToBoundary(const std::u16string& s, size_t at) { return InsidePair(s, at) ? at - 1 : at; }

// Without continuation bytes at the start and a sequence cut off at the end.
void CompleteCharacters(std::string& s) {
  s.erase(0, ForwardToBoundary(s, 0));
  size_t lead = s.size();
  for (int back = 0; back < 4 && lead > 0; ++back) {
    --lead;
    if (!IsContinuation(s[lead])) break;
  }
  if (lead >= s.size()) return;
  const auto c = static_cast<unsigned char>(s[lead]);
  const size_t need = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (lead + need > s.size()) s.resize(lead);
}
void CompleteCharacters(std::u16string&) {}

// "#" + drive letter + ":\": the line that opens the next document of a store.
template <class S>
bool OpensRecord(const S& line) {
  return line.size() >= 4 && line[0] == '#' && line[2] == ':' && line[3] == '\\' &&
         ((line[1] >= 'A' && line[1] <= 'Z') || (line[1] >= 'a' && line[1] <= 'z'));
}

template <class S>
S Snippet(S s, const S& term, bool caseSensitive, int64_t foundStart, int64_t charSize,
          const std::function<S(int64_t)>& selectLine) {
  for (const size_t limit : {size_t{150}, size_t{250}}) {
    if (s.size() >= limit) continue;
    // A short snippet is filled up from the lines that follow, but never from the next
    // document (its path and text would be shown as this document's) and never past the
    // store's end (the unchanged selection would repeat the line).
    const S next = selectLine(foundStart + (static_cast<int64_t>(s.size()) + 2) * charSize);
    if (next.empty() || OpensRecord(next)) break;
    s.append(1, ' ').append(next);
  }
  // A term with runs of blanks counts with the length of the match the line holds.
  const bool gapped = HasBlankGaps(term);
  size_t matchLength = term.size();
  auto find = [&](const S& text) {
    if (gapped) return GappedPos(term, text, caseSensitive, &matchLength);
    return caseSensitive ? Pos(term, text) : PosIgnoringCase(term, text);
  };

  if (const int64_t p = find(s); p > 100) s.erase(0, ForwardToBoundary(s, static_cast<size_t>(p - 40)));
  if (const int64_t p = s.size() > 350 ? find(s) : 0; s.size() > 350 && p < 350 - static_cast<int64_t>(matchLength)) {
    // The first 349 characters and the last one remain.
    const size_t last = BackToBoundary(s, s.size() - 1);
    const size_t keep = std::min(BackToBoundary(s, 349), last);
    s = s.substr(0, keep) + s.substr(last);
  }
  if (s.size() > 800) {
    const int64_t cut = (gapped ? GappedPos(term, s, true, nullptr) : Pos(term, s)) - 150;
    if (cut > 0) s.erase(0, ForwardToBoundary(s, static_cast<size_t>(cut)));
    if (s.size() > 400) s.resize(BackToBoundary(s, 400));
  }
  CompleteCharacters(s);
  // One entry is one line of the page buffer (a select, not a branch: vector code).
  for (auto& c : s) c = c == '\r' || c == '\n' ? ' ' : c;
  return s;
}

void TrimControlsAndBlanks(std::string& s) {
  size_t first = 0, last = s.size();
  while (first < last && static_cast<unsigned char>(s[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(s[last - 1]) <= 0x20) --last;
  s.erase(last);
  s.erase(0, first);
}

// A record's path line or the line of "=" under it: never part of a snippet.
template <class S>
bool RecordHeadLine(const S& line) {
  if (OpensRecord(line)) return true;
  return !line.empty() && std::all_of(line.begin(), line.end(), [](auto c) { return c == '='; });
}

// The snippet's source of further lines: the viewer's line at a store offset, nothing
// from the next record on (its opening blanks, "#" and "=" lines come in front of the
// marker at recordEnd) and nothing past the store's end.
template <class S>
std::function<S(int64_t)> LinesOf(TDocumentModel& viewer, std::optional<int64_t> recordEnd) {
  return [&viewer, recordEnd](int64_t offset) {
    constexpr int64_t kOpeningBytes = 6;  // " \r\n \r\n" in UTF-8, " \r\n" in UTF-16
    if (offset > viewer.LastPos() || (recordEnd && offset >= *recordEnd - kOpeningBytes)) return S();
    viewer.SelectAt(0, offset);
    S line;
    if constexpr (std::is_same_v<S, std::string>)
      line = viewer.SelText();
    else
      line = viewer.SelTextW();
    return RecordHeadLine(line) ? S() : line;
  };
}

std::u16string DecodeEntry(const std::u16string& entry) {
  return textlib::DecodeUtf8(platform::WideToAnsi(entry));
}

}  // namespace

std::string SnippetUtf8(std::string line, const std::string& term, bool caseSensitive, int64_t foundStart,
                        const std::function<std::string(int64_t)>& selectLine) {
  return Snippet<std::string>(std::move(line), term, caseSensitive, foundStart, 1, selectLine);
}

std::u16string SnippetUnicode(std::u16string line, const std::u16string& term, bool caseSensitive,
                              int64_t foundStart, const std::function<std::u16string(int64_t)>& selectLine) {
  return SnippetWide(std::move(line), term, caseSensitive, foundStart, 2, selectLine);
}

std::u16string SnippetWide(std::u16string line, const std::u16string& term, bool caseSensitive, int64_t foundStart,
                           int64_t charSize, const std::function<std::u16string(int64_t)>& selectLine) {
  const bool present = HasBlankGaps(term)  ? GappedPos(term, line, caseSensitive, nullptr) > 0
                       : caseSensitive      ? Pos(term, line) > 0
                                            : PosIgnoringCase(term, line) > 0;
  if (!present) line.clear();
  return Snippet<std::u16string>(std::move(line), term, caseSensitive, foundStart, charSize, selectLine);
}

// ---- paging of a path-list search -------------------------------------------------

void PathListPaging::WritePage(const std::u16string& searchText, int begin, int end, bool more,
                               int64_t reported) {
  if (pagesFlushed_ == 0)
    state_.ResultPageNo = 1;
  else
    state_.ResultPageNo = state_.ResultPageNo == 0 ? 2 : state_.ResultPageNo + 1;
  if (reported < 0) reported = int64_t{state_.ResultPageNo} * kHitsPerPage;
  ++pagesFlushed_;
  writer_.UniRichEdit1.Clear();
  std::vector<std::u16string> made;
  for (int i = begin; i < end; ++i) {
    MadeLine* m = Made ? Made(i) : nullptr;
    writer_.UniRichEdit1.Add(m ? m->line : DecodeEntry(hits_[i]));
    if (m && made.size() == static_cast<size_t>(i - begin)) made.push_back(std::move(m->pageLine));
  }
  if (made.size() == static_cast<size_t>(end - begin)) writer_.MadeLines = std::move(made);
  state_.MorePages = more;
  writer_.SchreibHTMLDocNeu(searchText, reported);
}

void PathListPaging::AfterFile(const std::u16string& searchText) {
  // A page goes out only while a full page stays behind it, so the page written last is
  // always written knowing that nothing follows.
  while (hits_.Count() - kHitsPerPage * pagesFlushed_ >= 2 * kHitsPerPage) {
    const int begin = kHitsPerPage * pagesFlushed_;
    WritePage(searchText, begin, begin + kHitsPerPage, true, -1);
  }
}

void PathListPaging::Finish(const std::u16string& searchText) {
  AfterFile(searchText);
  const int total = hits_.Count();
  while (total - kHitsPerPage * pagesFlushed_ > kHitsPerPage) {
    const int begin = kHitsPerPage * pagesFlushed_;
    WritePage(searchText, begin, begin + kHitsPerPage, true, total);
  }
  WritePage(searchText, kHitsPerPage * pagesFlushed_, total, false, total);
}

// ---- the store search ---------------------------------------------------------------

bool TDatabaseSearch::FileThere(const std::string& utf8Path) const {
  if (utf8Path.empty()) return false;
  // The folder is known by the name the store gives it: a file in a folder known to be
  // missing costs no conversion and no look-up.
  if (const size_t cut = utf8Path.rfind('\\'); cut != std::string::npos) {
    const std::string_view folder = std::string_view(utf8Path).substr(0, cut + 1);
    std::optional<bool> there;
    {
      const std::lock_guard lock(foldersMutex_);
      if (const auto it = folders_.find(folder); it != folders_.end()) there = it->second;
    }
    if (!there) {
      const auto st = platform::Stat(platform::PosixPath(textlib::DecodeUtf8(folder)));
      there = st && st->isDirectory;
      constexpr size_t kMostFolders = 4096;  // bounded memory whatever the store
      const std::lock_guard lock(foldersMutex_);
      if (folders_.size() >= kMostFolders) folders_.clear();
      folders_.emplace(std::string(folder), *there);
    }
    if (!*there) return false;
  }
  const auto st = platform::Stat(platform::PosixPath(textlib::DecodeUtf8(utf8Path)));
  return st && !st->isDirectory;
}

std::string TDatabaseSearch::CheckPath(const std::string& path) const {
  if (FileThere(path)) return path;
  std::string p = platform::WideToAnsi(RelocationLetter) + (path.empty() ? std::string() : path.substr(1));
  if (FileThere(p)) return p;
  const std::string q = p;
  if (const size_t at = p.find(":\\"); at != std::string::npos) p.erase(0, at + 2);
  p = textlib::EncodeUtf8(files_.baseFolder) + p;
  if (FileThere(p)) return p;
  return "Existiert nicht! " + q;
}

// An unchecked entry: a mark, the path's length in two units, the path, "##text##" and
// the snippet. The length, not a search for the separator, ends the path: a file name
// may hold "##text##" itself.
namespace {
constexpr char16_t kUncheckedMark = u'\x01';
}

std::u16string TDatabaseSearch::UncheckedEntry(const std::string& path, const std::string& snippet) {
  const auto length = static_cast<uint32_t>(path.size());
  constexpr std::string_view kSeparator = "##text##";
  std::u16string entry;
  entry.reserve(3 + path.size() + kSeparator.size() + snippet.size());
  entry += {kUncheckedMark, static_cast<char16_t>(length & 0xFFFF), static_cast<char16_t>(length >> 16)};
  for (const std::string_view part : {std::string_view(path), kSeparator, std::string_view(snippet)})
    platform::AppendAnsiToWide(entry, part);
  return entry;
}

std::u16string TDatabaseSearch::CheckedEntry(const std::u16string& entry) const {
  if (entry.size() < 3 || entry[0] != kUncheckedMark) return entry;
  const size_t length = entry[1] | (size_t{entry[2]} << 16);
  const std::u16string_view rest = std::u16string_view(entry).substr(3);
  const std::string path = platform::WideToAnsi(rest.substr(0, length));
  return platform::AnsiToWide(CheckPath(path)).append(rest.substr(length));
}

void TDatabaseSearch::CheckEntriesLeft() {
  for (int i = 0; i < HitList.Count(); ++i)
    if (const std::u16string& entry = HitList[i]; !entry.empty() && entry[0] == kUncheckedMark)
      HitList.Put(i, CheckedEntry(entry));
}

// The entry of the hit at foundStart: the viewer selects its line, the title positions
// name its document. Depends on nothing but the offsets, so any viewer of the store makes
// the same entry.
TDatabaseSearch::MadeEntry TDatabaseSearch::MakeEntry(TDocumentModel& viewer, const app::TTitlePositions& titles,
                                                      const EntryRules& rules, int64_t foundStart,
                                                      int64_t foundLength) {
  viewer.SetSelection(foundStart, foundLength);
  viewer.SelectAt(0, foundStart);
  int64_t start = foundStart;
  const int64_t cs = rules.mht ? 2 : 1;
  const std::optional<int64_t> recordEnd = titles.NextOffsetAfter(start);
  // The hit's line, read once; a hit in the record's path or "=" line starts the snippet
  // with the record's text.
  auto lineOfHit = [&](auto read) {
    auto line = read();
    for (int head = 0; head < 2 && RecordHeadLine(line); ++head) {
      const int64_t next = viewer.SelStart() + viewer.SelLength() + 2 * cs;
      if (next > viewer.LastPos() || (recordEnd && next >= *recordEnd)) break;
      viewer.SelectAt(0, next);
      start = viewer.SelStart();
      line = read();
    }
    if (RecordHeadLine(line)) line.clear();
    return line;
  };
  std::string path, snippet;
  if (rules.mht) {
    path = app::GetPfadUnicode(titles, foundStart);
    std::u16string line = lineOfHit([&viewer] { return viewer.SelTextW(); });
    const std::u16string s = SnippetUnicode(std::move(line), rules.wideText, rules.caseSensitive, start,
                                            LinesOf<std::u16string>(viewer, recordEnd));
    snippet = textlib::EncodeUtf8(textlib::UnicodeTrim(s + u"<br>"));
  } else {
    path = app::GetPfadUtf8(titles, foundStart);
    std::string line = lineOfHit([&viewer] { return viewer.SelText(); });
    snippet = SnippetUtf8(std::move(line), rules.utf8Text, rules.caseSensitive, start,
                          LinesOf<std::string>(viewer, recordEnd));
    snippet += "<br>";
    TrimControlsAndBlanks(snippet);
  }
  return MadeEntry{UncheckedEntry(path, snippet), snippet == "<br>"};
}

void TDatabaseSearch::AddEntry(MadeEntry& made, bool mht) {
  ++HitsSinceFlush;
  HitList.Add(std::move(made.entry));
  if (HitList.Count() > kHitsPerPage) PageFirstFullPage();
  // A checked path is never empty ("Existiert nicht! " at least).
  if (!made.bare) {
    app::SearchFlags& flags = *session_.flags;
    const app::DocStore store = mht ? app::DocStore::Mht : app::DocStore::Utf8;
    if (flags.BrowsedKind == store) flags.FoundIn.Set(store, true);
  }
}

void TDatabaseSearch::RecordHit(bool mht) {
  MadeEntry made = MakeEntry(viewer2_, titles_, entryRules_, search_.FoundStart(), search_.FoundLength());
  AddEntry(made, mht);
}

bool TDatabaseSearch::OpenStore() {
  try {
    search_.OpenSearchFile(store_);
    // The snippets' lines come from the blocks the search reads.
    viewer2_.OpenThrough(store_, search_.Cache());
    viewer2_.SetSelection(0, 0);
    return true;
  } catch (const textlib::Exception&) {
    FailStore(store_ + u" kann nicht geöffnet werden.", u"Error");
    return false;
  }
}

void TDatabaseSearch::PrepareTexts(bool mht) {
  if (mht)
    wideSearchText_ = searchText_;
  else
    utf8SearchText_ = textlib::EncodeUtf8(searchText_);
  // Made once here, not copied for every hit.
  entryRules_ = EntryRules{mht, session_.grossKleinBeachten, utf8SearchText_, wideSearchText_};
}

uint8_t TDatabaseSearch::StepOptions() const {
  return (session_.grossKleinBeachten ? kSearchCaseSensitive : 0) | (session_.nurGanzeWoerter ? kSearchWholeWords : 0);
}

// The viewer selects the line of what was found; a hit of the text is recorded.
void TDatabaseSearch::Found(bool mht) {
  StoreStepFound = true;
  if (!session_.currentSearchText.starts_with(session_.dokumentmarke)) {
    RecordHit(mht);
    return;
  }
  // A marker step.
  viewer2_.SetSelection(search_.FoundStart(), search_.FoundLength());
  viewer2_.SelectAt(0, search_.FoundStart());
}

void TDatabaseSearch::Step(bool first, bool mht) {
  PrepareTexts(mht);
  bool found = false;
  try {
    if (first) {
      if (!OpenStore()) {
        StoreStepFound = false;
        return;
      }
      found = mht ? search_.FindFirst(wideSearchText_, vEncUnicodeLE, StepOptions(), 0)
                  : search_.FindFirst(platform::AnsiToWide(utf8SearchText_), vEncANSI, StepOptions(), 0);
    } else {
      found = search_.FindNext(false);
    }
  } catch (const textlib::Exception& e) {
    FailStore(e.Message(), u"Suche fehlgeschlagen");
    StoreStepFound = false;
    return;
  }
  StoreStepFound = found;
  if (found) Found(mht);
}

// The store read once from start to end: after a hit the title positions name the next
// record, the store is expected to hold the marker there, and the text is looked for from
// there on in the same pass. Without a next record, or without the marker there, the
// marker is searched for as in the plain alternation, and the pass goes on after it.
void TDatabaseSearch::PassLoop(bool mht) {
  PrepareTexts(mht);
  if (!OpenStore()) {
    StoreStepFound = false;
    return;
  }
  const std::u16string text = mht ? wideSearchText_ : platform::AnsiToWide(utf8SearchText_);
  const TViewerEncoding encoding = mht ? vEncUnicodeLE : vEncANSI;
  const int64_t cs = mht ? 2 : 1;
  std::optional<ExpectedMarker> expected;
  int64_t from = 0;
  while (true) {
    session_.currentSearchText = text;
    TStreamSearch::StepResult result;
    try {
      result = search_.FindInPass(text, encoding, StepOptions(), from, expected ? &*expected : nullptr);
    } catch (const textlib::Exception& e) {
      FailStore(e.Message(), u"Suche fehlgeschlagen");
      StoreStepFound = false;
      return;
    }
    if (result == TStreamSearch::StepResult::NotFound) {
      StoreStepFound = false;
      return;
    }
    if (result == TStreamSearch::StepResult::Found) {
      Found(mht);
      const std::optional<int64_t> next = titles_.NextOffsetAfter(search_.FoundStart());
      if (next) {
        expected = ExpectedMarker{*next, session_.dokumentmarke, session_.grossKleinBeachten};
        from = *next + cs;
        continue;
      }
    }
    // The marker step of the plain alternation, from the last hit.
    expected.reset();
    session_.currentSearchText = session_.dokumentmarke;
    Step(false, mht);
    if (!StoreStepFound) return;
    from = search_.FoundStart() + cs;
  }
}

// Whether the title positions belong to the store: they record the stamp of the store
// they were made from, and it must be this store's. Positions without a stamp (made
// before stamps were recorded, or from a store searched only in part) are made anew.
bool TDatabaseSearch::TitlesFitStore(const std::u16string& store, bool) {
  const std::optional<app::StoreStamp> stamp = app::StoreStampOf(store);
  if (!stamp) return true;  // the search reports it
  return titles_.Stamp() && *titles_.Stamp() == *stamp;
}

void TDatabaseSearch::StoreLoop(const std::u16string& store, bool mht) {
  session_.quietFlag = true;
  store_ = store;
  viewer2_.SetMode(mht ? TDocumentMode::Unicode : TDocumentMode::Text);
  const std::u16string titleFile = mht ? files_.MhtTitlePositions() : files_.Utf8TitlePositions();
  titles_.Load(titleFile);
  // Title positions of another store (a build killed between the two, a store copied in
  // by hand) would name hits after the wrong documents: they are made anew.
  if (!TitlesFitStore(store, mht)) {
    app::TitelPositionenErstellen(store, titleFile, mht ? app::TitleKind::Mht : app::TitleKind::Utf8,
                                  session_.dokumentmarke, TitleSearchOptionsOf(session_));
    titles_.Load(titleFile);
  }
  search_.NextSource = &session_;
  search_.BlockSize = BlockSize;
  search_.TextIsUtf8 = !mht;
  if (SkipByTitlePositions) {
    PassLoop(mht);
  } else {
    Step(true, mht);
    while (StoreStepFound) {
      session_.currentSearchText = session_.dokumentmarke;
      Step(false, mht);
      if (!StoreStepFound) break;
      session_.currentSearchText = mht ? wideSearchText_ : platform::AnsiToWide(utf8SearchText_);
      Step(false, mht);
    }
  }
  search_.CloseSearchFile();
  viewer2_.Close();
  CheckEntriesLeft();
}

void TDatabaseSearch::DBSucheUtf8(const std::u16string& store) { StoreLoop(store, false); }
void TDatabaseSearch::DBSucheUnicode(const std::u16string& store) { StoreLoop(store, true); }

// The first 25 entries as a page that links to the next (a hit follows it), then gone
// from memory.
void TDatabaseSearch::PageFirstFullPage() {
  std::vector<std::u16string> lines;
  lines.reserve(kHitsPerPage);
  for (int i = 0; i < kHitsPerPage; ++i) lines.push_back(HitList[i]);
  pages_.MorePages = true;
  WriteEntryPage(int64_t{pages_.ResultPageNo} * kHitsPerPage, std::move(lines));
  pages_.ResultPageNo = pages_.ResultPageNo == 0 ? 2 : pages_.ResultPageNo + 1;
  for (int i = kHitsPerPage - 1; i >= 0; --i) HitList.Delete(i);
  pagedHits_ += kHitsPerPage;
}

// The page buffer (or the lines handed over) holds hit entries as they are kept: the
// page decodes them.
void TDatabaseSearch::WriteEntryPage(int64_t hitCount, std::optional<std::vector<std::u16string>> lines) {
  writer_.LineOfEntry = [this](const std::u16string& entry) { return DecodeEntry(CheckedEntry(entry)); };
  if (lines)
    writer_.SchreibHTMLDocNeu(searchText_, hitCount, std::move(*lines));
  else
    writer_.SchreibHTMLDocNeu(searchText_, hitCount);
  writer_.LineOfEntry = nullptr;
}

void TDatabaseSearch::PageStoreHits() {
  const int n = HitList.Count();
  const int full = n / kHitsPerPage, rest = n % kHitsPerPage;
  for (int k = 0; k < full; ++k) {
    writer_.UniRichEdit1.Clear();
    for (int i = kHitsPerPage * k; i < kHitsPerPage * (k + 1); ++i) writer_.UniRichEdit1.Add(HitList[i]);
    // The last page says that nothing follows, also when it is a full one.
    pages_.MorePages = !(rest == 0 && k == full - 1);
    WriteEntryPage(int64_t{pages_.ResultPageNo} * kHitsPerPage);
    pages_.ResultPageNo = pages_.ResultPageNo == 0 ? 2 : pages_.ResultPageNo + 1;
  }
  if (rest > 0) {
    writer_.UniRichEdit1.Clear();
    for (int i = kHitsPerPage * full; i < n; ++i) writer_.UniRichEdit1.Add(HitList[i]);
    pages_.MorePages = false;
    WriteEntryPage(int64_t{pages_.ResultPageNo} * kHitsPerPage - (kHitsPerPage - rest));
  }
}

void TDatabaseSearch::FailStore(const std::u16string& message, const std::u16string& caption) {
  storeFailed_ = true;
  platform::ShowMessageBox(message, caption, platform::mb::IconError);
}

bool TDatabaseSearch::StoreThere(const std::u16string& store) {
  const std::optional<platform::FileStat> st = platform::Stat(platform::PosixPath(store));
  if (!st) return false;  // a store that is not there is skipped without a word
  if (st->isRegular) return true;
  // Read, a pipe would wait for a writer for ever and a device give endless or no bytes.
  FailStore(store + u" kann nicht geöffnet werden.", u"Suche fehlgeschlagen");
  return false;
}

bool TDatabaseSearch::LockPages(std::optional<platform::FileLock>& lock) {
  bool waited = false;
  lock = app::LockResultPages(
      files_.baseFolder,
      [&] {
        waited = true;
        if (WaitingForPages) WaitingForPages(true);
      },
      [this] {
        platform::ProcessMessages();
        return !cancelRequested_;
      });
  if (waited && WaitingForPages) WaitingForPages(false);
  if (lock) return true;
  const int error = platform::LastError();
  if (error == ECANCELED) return false;
  const std::u16string firstPage = files_.TempFolder() + u"QY_Ergebnis.htm";
  if (platform::IsWriteRefused(error)) {
    // No lock file can be made in the database's folder. Where "Temp\" lies on a file
    // system of its own that may be written, the pages still can be, unshared; else the
    // run is refused with the reason before it searches.
    platform::MakeDirectory(platform::PosixPath(files_.TempFolder()));
    std::string probe;
    platform::NativeFile file = platform::CreateExclusiveTemp(platform::PosixPath(firstPage), &probe);
    if (file.Valid()) {
      file.Close();
      platform::RemoveFile(probe);
      return true;
    }
    platform::ShowMessageBox(app::WriteErrorText(firstPage), u"Quarry-HTML", platform::mb::IconError);
    return false;
  }
  platform::SetLastError(error);
  platform::ShowMessageBox(app::WriteErrorText(app::ResultPagesLockFile(files_.baseFolder)), u"Quarry-HTML",
                           platform::mb::IconError);
  return false;
}

SearchLock LockDatabaseForSearch(const DatabaseFiles& files) {
  // A commit that a killed build left half done is completed first.
  app::RollForwardDatabase(files.Folder(), files.dbName);
  SearchLock result;
  result.lock = app::LockDatabase(files.Folder(), files.dbName, platform::FileLock::Kind::Shared);
  if (result.lock) {
    result.granted = true;
    return result;
  }
  const int error = platform::LastError();
  const std::u16string lockFile = files.Folder() + files.dbName + u".lock";
  if (error == EWOULDBLOCK) {
    platform::ShowMessageBox(u"Die Datenbank \"" + files.dbName +
                                 u"\" wird gerade erstellt! Bitte suchen Sie, wenn sie fertig ist.",
                             u"Quarry-HTML", platform::mb::Ok | platform::mb::IconInformation);
    return result;
  }
  // A folder that may not be written and holds no lock file: a build with these rights
  // cannot run there either (it needs the lock file and writes the folder), so the
  // database is searched as it stands.
  if (platform::IsWriteRefused(error) && !platform::Stat(platform::PosixPath(lockFile), false)) {
    result.granted = true;
    return result;
  }
  platform::SetLastError(error);
  platform::ShowMessageBox(app::WriteErrorText(lockFile), u"Quarry-HTML", platform::mb::IconError);
  return result;
}

bool TDatabaseSearch::Run(const DatabaseFiles& files, const std::u16string& searchText) {
  files_ = files;
  searchText_ = searchText;
  HitList.Clear();
  pagedHits_ = 0;
  folders_.clear();
  if (textlib::UnicodeTrim(searchText).size() == 1) {
    platform::ShowMessageBox(u"Nur ein Zeichen als Suchtext ist bei der \"Suche\" nicht erlaubt", u"Quarry-HTML",
                             platform::mb::Ok | platform::mb::IconInformation);
    return false;
  }
  // No build may replace the stores while they are searched.
  const SearchLock lock = LockDatabaseForSearch(files);
  if (!lock.granted) return false;
  cancelRequested_ = false;
  storeFailed_ = false;
  // The pages are this run's alone from their emptying to the last one written; the lock
  // goes after everything below that writes them.
  std::optional<platform::FileLock> pagesLock;
  SearchRunning = true;  // from here on the cancel button acts on the run, its wait too
  if (!LockPages(pagesLock)) {
    SearchRunning = false;
    return false;
  }
  writer_.ResetFailure();
  // The last run's pages are emptied while this one starts searching; a page is written
  // only once they are. Other files go first, before anything else may write there.
  RemoveAllButPages(files.TempFolder());
  std::future<void> emptied;
  try {
    emptied = std::async(std::launch::async, [folder = files.TempFolder()] { EmptyPages(folder); });
  } catch (const std::system_error&) {
    EmptyPages(files.TempFolder());
  }
  const auto waitForEmptied = [&emptied] {
    if (emptied.valid()) emptied.get();
  };
  struct Emptied {
    app::TResultPageWriter& writer;
    std::future<void>& emptied;
    ~Emptied() {
      writer.WriteAhead(false);
      writer.BeforeWrite = nullptr;
      if (emptied.valid()) emptied.wait();
    }
  } emptiedAtEnd{writer_, emptied};
  writer_.BeforeWrite = waitForEmptied;
  // The pages after the first are written while the search goes on.
  writer_.WriteAhead(true);
  session_.currentSearchText.clear();

  const std::u16string root = textlib::UnicodeTrim(LiesWurzelPfad(files.Description()));
  RelocationLetter.clear();
  if (!FileExistsNotDirectory(root)) RelocationLetter = LaufwerkSuchen(files.Description());
  if (RelocationLetter.empty()) RelocationLetter = root.substr(0, 1);
  // Without a root no record marker exists, and nothing can be found.
  session_.dokumentmarke = root.empty() ? std::u16string() : u"#" + root.substr(0, 1) + u":\\";

  // The page buffer still holds the last page of the run before.
  writer_.UniRichEdit1.Clear();
  if (session_.storesStarting) session_.storesStarting();
  app::SearchFlags& flags = *session_.flags;
  flags.NoHits = true;
  session_.quietFlag = true;
  pages_.MorePages = false;
  pages_.ResultPageNo = 1;
  HitsSinceFlush = 0;
  // Decided from the files, not from how the database was made in this session: a
  // database of paths stays one after a restart, and one made later is no other.
  EndCaption.clear();
  // A store name that names something else than a file (a folder, a pipe, a device) is a
  // store that cannot be read, not a database of paths.
  searchedDirectly_ = !platform::Stat(platform::PosixPath(files.Utf8Store())) &&
                      !platform::Stat(platform::PosixPath(files.MhtStore()));
  if (searchedDirectly_) {
    TDirectSearch direct(session_, writer_, pages_, HitList);
    direct.SetCaption = SetSearchCaption;
    direct.CancelSource = &cancelRequested_;
    direct.Run(files, searchText);
    EndCaption = direct.EndCaption();
    cancelRequested_ = false;
  } else if (!session_.dokumentmarke.empty()) {
    if (StoreThere(files.Utf8Store())) {
      StoreStepFound = true;
      flags.FoundIn.Set(app::DocStore::Utf8, false);
      DBSucheUtf8(files.Utf8Store());
    }
    if (StoreThere(files.MhtStore())) {
      StoreStepFound = true;
      flags.FoundIn.Set(app::DocStore::Mht, false);
      session_.currentSearchText.clear();
      DBSucheUnicode(files.MhtStore());
    }
  }
  // The direct search pages its own hits, the empty first page included.
  if (!searchedDirectly_) PageStoreHits();
  if (HitCount() > 0)
    flags.NoHits = false;
  else if (!searchedDirectly_ && !storeFailed_)  // a store not read is no "not found"
    writer_.SchreibHTMLDocNeu(searchText, 0);
  writer_.WriteAhead(false);
  waitForEmptied();
  RemoveEmptyPages(files.TempFolder());
  // Pages that could not be written are no result: the run says so and is not done.
  if (writer_.Failed()) {
    session_.quietFlag = false;
    SearchRunning = false;
    return false;
  }
  session_.quietFlag = false;
  SearchRunning = false;
  return true;
}

}  // namespace search
