#pragma once
// The matches of one text in a document store, out of one forward pass over the file: a
// store search asks for the first match from a record's start, records it, and asks again
// from the next record's start, and every answer comes out of the blocks read so far and
// those the reader threads read on. A reader scans its block for every match; after one
// it goes on at the next "#" (where a record may open), so the rest of a record is read
// but not compared. The caller's blocks are lent to the file's buffer, so the lines
// around a hit are not read again: the file is read once, whatever the number of hits.
// (Not a mapping: on a virtual machine its faults cost about what the copies save, and a
// search would hold the store's pages as its own memory.)
//
// The answers are those of a forward stream search from the same place (the same
// matchers, the same neighbours for the whole-word test): a question that could fall into
// what a reader passed over (never on a store search's road) starts the pass anew there.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "search/engine/block_cache.h"
#include "search/engine/read_ahead.h"

namespace search {

class ByteMatcher;
class Utf8Matcher;
class WideMatcher;

// The matcher of a pass: one of the three, for a UTF-8 or ANSI store (8-bit) or a UTF-16
// little-endian one.
struct PassMatcher {
  std::shared_ptr<const Utf8Matcher> folding;
  std::shared_ptr<const ByteMatcher> bytes;
  std::shared_ptr<const WideMatcher> wide;
  int64_t maxLength = 0;  // the longest match in bytes
};

// A record's opening the caller expects: the marker text at a place. Checked from the
// blocks as the pass reads them; ASCII letters of it match without case unless
// caseSensitive.
struct ExpectedMarker {
  int64_t at = -1;
  std::u16string text;
  bool caseSensitive = true;
};
// Whether the bytes (charSize bytes a character, UTF-16 little endian for 2) hold the marker.
bool HoldsMarker(std::string_view bytes, const ExpectedMarker& marker, int charSize);

class TStorePass {
 public:
  enum class Result { Found, NotFound, MarkerMissing };
  // Block: bytes a reader compares at a time (more are read, for matches across its end).
  TStorePass(std::shared_ptr<TBlockCache> file, PassMatcher matcher, int charSize, int64_t block);
  ~TStorePass();
  TStorePass(const TStorePass&) = delete;
  TStorePass& operator=(const TStorePass&) = delete;

  // The first match at or after `from`, into found. With a marker, the store must hold it
  // (else MarkerMissing, and nothing is looked for). Progress is asked between blocks and
  // may stop the pass (NotFound). A block read short throws EStreamSearchReadError.
  Result Find(int64_t from, const ExpectedMarker* marker, BlockMatch& found,
              const std::function<bool(int64_t position)>& progress);

 private:
  void Start(int64_t from);
  bool TakeBlock();
  // The bytes [at, at + count) from the blocks held, or from the file.
  std::optional<std::string_view> BytesAt(int64_t at, int64_t count);

  std::shared_ptr<TBlockCache> file_;
  PassMatcher matcher_;
  int charSize_;
  int64_t block_;
  std::shared_ptr<ReadAhead> reader_;
  bool started_ = false;
  int64_t lastFrom_ = 0;
  ReadAhead::Block* current_ = nullptr;
  ReadAhead::Block* previous_ = nullptr;
  size_t index_ = 0;  // the current block's first match not yet passed
  bool ended_ = false;
};

}  // namespace search
