#pragma once
// Title positions: per document store a file with the byte offset of every record's "#"
// line and that line, so a hit's offset names its document without reading the store.
// Offsets are 64-bit throughout, and a record's range is half-open: its own "#" offset
// belongs to it, the next record's does not. A run loads the file once, not per hit.
// The build run writes them beside every store it makes; the search loads them, and makes
// them anew for a store they do not fit.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_mapping.h"
#include "platform/store_stamp.h"

namespace app {

// UTF-8 kind: the path line is the store's bytes taken as code page 1252 and UTF-8
// encoded (a non-ASCII path stands in it encoded twice). MHT kind: encoded once.
enum class TitleKind { Utf8, Mht };

// The title file's first line records the stamp of the store it was made from
// (platform/store_stamp.h); readers that know no stamp skip the line as they skip every
// line that is no "<number> <text>".
using platform::StoreStamp;
// nullopt when the store cannot be read.
std::optional<StoreStamp> StoreStampOf(const std::u16string& store);

class TTitlePositions {
 public:
  TTitlePositions();
  ~TTitlePositions();
  TTitlePositions(const TTitlePositions&) = delete;
  TTitlePositions& operator=(const TTitlePositions&) = delete;
  // The file is mapped, not copied: a lookup reads the lines around its offset, so the
  // memory of a search stays the same whatever the number of documents. A missing file
  // gives no lines (and false). Lines that are not "<number> #<path>" are skipped.
  bool Load(const std::u16string& fileName);
  void Clear();
  bool Empty() const { return records_ == 0; }
  // The lines that name a record.
  size_t Count() const { return records_; }
  // The offset of the first and last record, when there are any.
  std::optional<int64_t> FirstOffset() const { return records_ ? std::optional(first_) : std::nullopt; }
  std::optional<int64_t> LastOffset() const { return records_ ? std::optional(last_) : std::nullopt; }
  // The stamp of the store the file was made from; nullopt for a file without one.
  const std::optional<StoreStamp>& Stamp() const { return stamp_; }
  // The bytes after the first " #" of the line whose record holds the offset; empty when
  // none.
  std::string RawPathAt(int64_t offset) const;
  // The offset of the first marker after the offset (a record's, or one inside a line);
  // nullopt when none follows or the lines are not in ascending order.
  std::optional<int64_t> NextOffsetAfter(int64_t offset) const;

 private:
  struct Parsed {
    int64_t offset = 0;
    size_t begin = 0, end = 0, next = 0;
    bool valid = false, record = false;
  };
  // The lines a bracket found last, per kind of line counted: the hits of a run come in
  // ascending order, mostly in the same record or the next.
  struct Memo {
    bool set = false;
    Parsed below, above;
  };
  bool ParseAt(size_t at, Parsed& line) const;
  std::string PathAt(int64_t offset) const;
  // The file was cut after it was mapped and a page past its new end was read: those
  // pages read as zeros, and what was found among them is no result.
  bool Lost() const { return mapping_ && mapping_->Failed(); }
  void Bracket(int64_t offset, bool recordsOnly, Parsed* below, Parsed* above) const;
  bool BracketFromMemo(int64_t offset, bool recordsOnly, Parsed* below, Parsed* above) const;

  const char* data_ = nullptr;
  size_t size_ = 0;
  std::unique_ptr<platform::ReadOnlyMapping> mapping_;  // behind data_, or none
  std::string copy_;  // a file that cannot be mapped is read
  size_t records_ = 0;
  int64_t first_ = 0, last_ = 0;
  bool ascending_ = true;
  std::optional<StoreStamp> stamp_;
  mutable Memo memo_[2];
};

// The path of the document holding the offset as UTF-8 bytes (the UTF-8 kind decoded
// once from the file, the MHT kind as it stands).
std::string GetPfadUtf8(const TTitlePositions& titles, int64_t offset);
std::string GetPfadUnicode(const TTitlePositions& titles, int64_t offset);

// The marker that opens a record of the database over `root`: "#", the root's drive
// letter and ":\"; empty without a root.
std::u16string TitleMarker(std::u16string_view root);

// How the markers are looked for: as the search window's case box says, and in a UTF-16
// store in the byte order its check box says.
struct TitleSearchOptions {
  bool caseSensitive = false;
  bool bigEndian = false;
  // The main window's caption while the positions are built; optional.
  std::function<void(const std::u16string&)> setCaption;
  // The store is searched this many bytes at a time, the pages behind given back.
  size_t windowBytes = size_t{4} << 20;
  // A file that could not be written is told in a box; a caller that writes a temporary
  // tells it itself, by the name of the file it replaces.
  bool tellWriteFailure = true;
};

// The title positions of one store: a line "<offset> <line>" for every marker, the marker's
// whole line after the offset (a record's line, or one a document holds the marker in).
// False when the store could not be searched to its end (the file is written with the
// lines collected so far all the same, but without the stamp).
bool TitelPositionenErstellen(const std::u16string& store, const std::u16string& titleFile, TitleKind kind,
                              std::u16string_view marker, const TitleSearchOptions& options = {});
// How the title positions of a store came out: made; the store could not be read to its
// end (told in a box); or the file could not be written (told in a box as well).
enum class TitleOutcome { Made, NotRead, NotWritten };
TitleOutcome MakeTitlePositions(const std::u16string& store, const std::u16string& titleFile, TitleKind kind,
                                std::u16string_view marker, const TitleSearchOptions& options = {});
// The title positions of a new store of the database over `root` (its folder, whose drive
// letter marks the records), before the store takes its place: both are renamed together.
// A failed write of `titleFile`, a temporary, is the caller's to tell.
TitleOutcome TitelPositionenVorab(const std::u16string& store, const std::u16string& titleFile, TitleKind kind,
                                  std::u16string_view root);

}  // namespace app
