#pragma once
// The line reader of the word lists: a document store read line by line in its own
// encoding (the UTF-8 store as bytes, the MHT store as UTF-16), in blocks, with what a
// store read may hold bounded (StoreReadOptions): a line longer than a piece comes in
// pieces cut on word boundaries, so a store of one huge line is read in the same memory as
// one of many short ones. The list builder (word_lists.cpp) reads each store twice with
// it, counting and collecting, and both passes see the same pieces.
//
// It is not textlib::TMyFileReader, on purpose: that one maps a file, reads 8-bit text as
// code page 1252 (never UTF-8), ends a line at CR only and gives a line whole however long;
// the stores need UTF-8, both UTF-16 byte orders, lines ended by CR, LF or U+2028, and a
// bound on what a line may hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/file.h"

namespace app {

// The memory the sorting of one store may hold (its entries, keys and buffers).
inline constexpr size_t kWordListMemoryBudget = size_t{128} << 20;
// The longest piece of a line the reader holds (units of the store: bytes of the UTF-8
// store, UTF-16 units of the MHT store); no phrase or word is longer.
inline constexpr size_t kLinePieceUnits = size_t{1} << 20;

// How a store is read: what the line reader takes in at a time and holds of a line, and
// what the sorting of what it read may hold.
struct StoreReadOptions {
  size_t blockBytes = size_t{1} << 20;  // bytes read at a time; lines may cross blocks
  size_t memoryBudget = kWordListMemoryBudget;
  size_t mergeFanIn = 64;  // runs merged at a time; more are merged in passes
  size_t pieceUnits = kLinePieceUnits;  // at least 64
};

namespace store_lines {

// How a line comes: whole, or, when longer than a piece, in pieces.
enum class Piece { Whole, First, Middle, Last };

inline bool IsWordDelimiter(uint32_t c) { return c == ' ' || c == ',' || c == ';' || c == ':' || c == '\t'; }

// T is the store's text form: T::Ch its unit (char or char16_t), T::View a view of units,
// T::Unit(c) a unit's number and T::IsBreak(c) whether a UTF-16 unit ends a line.

// Where a line longer than `limit` units is cut: rest[0, cut) is the piece, the rest
// starts the next one. At the last "," of the piece's second half, which parts words and
// phrases alike, so nothing changes; else at its last other word delimiter (blank, TAB,
// ";" or ":"), which leaves every word whole and parts only the phrase across the cut; a
// piece without any delimiter is cut at a character boundary.
template <typename T>
size_t CutOf(typename T::View rest, size_t limit) {
  for (size_t i = limit; i-- > limit / 2;)
    if (rest[i] == ',') return i;
  for (size_t i = limit; i-- > 1;)
    if (IsWordDelimiter(T::Unit(rest[i]))) return i;
  size_t cut = limit;  // rest holds more than limit units, so rest[cut] is there
  if constexpr (sizeof(typename T::Ch) == 1) {
    for (int k = 0; k < 3 && cut > 1 && (T::Unit(rest[cut]) & 0xC0) == 0x80; ++k) --cut;
  } else {
    if (rest[cut - 1] >= 0xD800 && rest[cut - 1] <= 0xDBFF && rest[cut] >= 0xDC00 && rest[cut] <= 0xDFFF) --cut;
  }
  return cut;
}

// Calls piece(view, kind) for every line of the file's first `size` bytes: UTF-8 bytes as
// they stand (a leading byte-order mark skipped), UTF-16 behind FF FE or FE FF, and a file
// without a mark read as code page 1252, as the wide list load reads it. Lines end at CR or
// LF (and U+2028 in UTF-16) and may cross any number of blocks. A non-empty line of at most
// options.pieceUnits units comes Whole. A longer one comes in pieces cut by CutOf: First,
// Middle ones, Last (which may be empty), so the reader never holds more than a piece and
// a block whatever a line's length; the cuts depend on the line alone, never on the
// blocks, so both passes over a store see the same pieces. heldBytes: the most the reader
// held. false: cannot be read, or piece returned false.
template <typename T, typename OnPiece>
bool ForEachLine(const platform::NativeFile& file, int64_t size, const StoreReadOptions& options, size_t& heldBytes,
                 OnPiece piece) {
  using Ch = typename T::Ch;
  using View = typename T::View;
  const size_t blockBytes = std::max<size_t>(options.blockBytes, 4);
  const size_t pieceUnits = std::max<size_t>(options.pieceUnits, 64);
  std::string raw(blockBytes, '\0');
  std::basic_string<Ch> text;
  // An unfinished line of at most a piece and one block of units: appending never grows it.
  text.reserve(static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(pieceUnits), std::max<int64_t>(size, 0))) +
               blockBytes + 1);
  heldBytes = std::max(heldBytes, raw.capacity() + text.capacity() * sizeof(Ch));
  size_t start = 0;  // first unit of the unfinished line in text
  int64_t offset = 0;
  bool first = true;
  bool inPieces = false;  // the unfinished line has given pieces already
  enum class Form { Utf8, Le, Be, Ansi } form = Form::Utf8;
  int pendingByte = -1;  // an odd byte of UTF-16 waiting for its partner
  while (true) {
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(blockBytes), size - offset);
    const int64_t got = want > 0 ? platform::ReadFullyAt(file.Fd(), raw.data(), want, offset) : 0;
    if (got < 0) return false;
    offset += got;
    // A file cut short meanwhile ends where it ends.
    const bool atEnd = got < want || offset >= size;
    std::string_view bytes(raw.data(), static_cast<size_t>(got));
    if (first) {
      first = false;
      if constexpr (sizeof(Ch) == 1) {
        if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
      } else {
        form = bytes.starts_with("\xFF\xFE") ? Form::Le : bytes.starts_with("\xFE\xFF") ? Form::Be : Form::Ansi;
        if (form != Form::Ansi) bytes.remove_prefix(2);
      }
    }
    text.erase(0, start);
    start = 0;
    if constexpr (sizeof(Ch) == 1) {
      text.append(bytes);
    } else if (form == Form::Ansi) {
      for (char b : bytes) text += platform::Cp1252ToWide(static_cast<unsigned char>(b));
    } else {
      size_t i = 0;
      auto unit = [&](unsigned char a, unsigned char b) {
        text += form == Form::Le ? char16_t(a | b << 8) : char16_t(a << 8 | b);
      };
      if (pendingByte >= 0 && !bytes.empty()) {
        unit(static_cast<unsigned char>(pendingByte), static_cast<unsigned char>(bytes[0]));
        pendingByte = -1;
        i = 1;
      }
      for (; i + 1 < bytes.size(); i += 2)
        unit(static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(bytes[i + 1]));
      if (i < bytes.size()) pendingByte = static_cast<unsigned char>(bytes[i]);
    }
    heldBytes = std::max(heldBytes, raw.capacity() + text.capacity() * sizeof(Ch));
    const Ch* p = text.data();
    const size_t end = text.size();
    size_t pos = 0;
    size_t lfAt = 0;  // the next LF at or after pos, end when none; kept while ahead
    bool lfKnown = false;
    // Gives the line's units from pos on that are more than a piece, in pieces.
    auto cutWhileLonger = [&](size_t lineEnd) {
      while (lineEnd - pos > pieceUnits) {
        const size_t cut = CutOf<T>(View(p + pos, lineEnd - pos), pieceUnits);
        if (!piece(View(p + pos, cut), inPieces ? Piece::Middle : Piece::First)) return false;
        inPieces = true;
        pos += cut;
      }
      return true;
    };
    while (true) {
      size_t stop = pos;
      if constexpr (sizeof(Ch) == 1) {
        if (!lfKnown || lfAt < pos) {
          const void* lf = std::memchr(p + pos, '\n', end - pos);
          lfAt = lf ? static_cast<size_t>(static_cast<const Ch*>(lf) - p) : end;
          lfKnown = true;
        }
        const void* cr = std::memchr(p + pos, '\r', lfAt - pos);
        stop = cr ? static_cast<size_t>(static_cast<const Ch*>(cr) - p) : lfAt;
      } else {
        while (stop < end && !T::IsBreak(p[stop])) ++stop;
      }
      if (!cutWhileLonger(stop)) return false;
      if (stop == end && !atEnd) break;  // the line goes on in the next block
      const View line(p + pos, stop - pos);
      if (inPieces) {
        inPieces = false;
        if (!piece(line, Piece::Last)) return false;
      } else if (!line.empty() && !piece(line, Piece::Whole)) {
        return false;
      }
      if (stop == end) return true;
      pos = stop + 1;
    }
    start = pos;
  }
}

}  // namespace store_lines
}  // namespace app
