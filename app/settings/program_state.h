#pragma once
// The state the main program's windows share: settings read at start, the database
// list's selection, and the run flags of building and searching. The program owns one
// ProgramState and hands it to every form, so no form reaches into another form's widgets
// for them; what one window needs of another's widgets goes through small methods of
// that window.
#include <cstdint>
#include <optional>
#include <string>

namespace app {

// The three document stores of a database, as the search window browses them.
enum class DocStore : uint8_t { Ansi, Utf8, Mht };

// A set of stores.
class DocStores {
 public:
  bool Has(DocStore store) const { return (bits_ & Bit(store)) != 0; }
  void Set(DocStore store, bool in) { bits_ = in ? bits_ | Bit(store) : bits_ & ~Bit(store); }

 private:
  static constexpr unsigned Bit(DocStore store) { return 1u << static_cast<unsigned>(store); }
  unsigned bits_ = 0;
};

// Which store the browsed view shows, and whether the searches found something there:
// the search window sets the first, the search run the second, and the main window's
// history hand-off reads both - all from this one copy.
struct SearchFlags {
  std::optional<DocStore> BrowsedKind;  // none until a store is browsed in this database
  // The stores a search found something in while they were browsed. A run clears only the
  // stores it searches, so a store of the database browsed before may still be in it.
  DocStores FoundIn;
  bool NoHits = false;  // the last search produced no hit entry
};

// Lowers a run flag at every exit of the scope that holds it, so no early return leaves
// the run marked as going on.
class [[nodiscard]] ClearOnExit {
 public:
  explicit ClearOnExit(bool& flag) : flag_(flag) {}
  ~ClearOnExit() { flag_ = false; }
  ClearOnExit(const ClearOnExit&) = delete;
  ClearOnExit& operator=(const ClearOnExit&) = delete;

 private:
  bool& flag_;
};

struct ProgramState : SearchFlags {
  // Drive form, always ends with "\".
  std::u16string BaseFolder;
  // The settings value Quarry_Control, with a trailing "\" like BaseFolder.
  std::u16string ControlFolder;
  // ControlFolder is set and occurs in BaseFolder (ignoring case).
  bool UseControlFolder = false;
  std::string AddressFilePath;  // 8-bit: BaseFolder + "Adressen_Webseiten.txt"
  char16_t BaseDriveLetter = u'C';
  int DefaultWidth = 900;
  int MainHeight = 506, MainWidth = 900, SearchHeight = 500, SearchWidth = 900;
  std::string BackgroundColorName, HintColorName, BrowserSetting;
  bool IsAdmin = false;

  // Selection state of the database list.
  std::u16string HistoryName, CurrentDbName;
  int ClickedIndex = 0, SearchedIndex = 0;

  // Run state of a create or update.
  bool IndexRunning = false;
  bool UpdateMode = false;
  bool PathListOnly = false;
  bool BuildMasterList = false;
  bool CancelRequested = false;
  int64_t IndexedFileCount = 0;
  int64_t IndexStartTick = 0;  // 64-bit monotonic milliseconds
  std::u16string SearchHandoverText;

  // A search started from the main window is under way.
  bool Searching = false;
  // State of the search window that the main window's hand-off reads or resets.
  bool ViewerWasOpen = false;
  bool MemoFilled = false;  // the memo overlay holds viewer text
  bool SortedListShown = false;
  std::u16string ViewCaptionPrefix;
  int64_t BookmarkPos = 0;
};

}  // namespace app
