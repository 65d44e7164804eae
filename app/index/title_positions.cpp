#include "app/index/title_positions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/index/document_store.h"
#include "app/index/viewer_line.h"
#include "app/index/write_to_stream.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/file.h"
#include "platform/file_mapping.h"
#include "platform/messagebox.h"
#include "platform/pump.h"
#include "textlib/errors.h"
#include "textlib/unicode.h"

namespace app {
namespace {

constexpr size_t kMaxLineBytes = 64 * 1024;
// A search narrows the lines down by halves until this many bytes are left.
constexpr size_t kLinearBytes = 4096;

std::string DecodeOnce(std::string bytes) {
  // ASCII decodes to itself.
  unsigned char high = 0;
  for (const char c : bytes) high |= static_cast<unsigned char>(c);
  if (high < 0x80) return bytes;
  return platform::WideToAnsi(textlib::DecodeUtf8(bytes));
}

}  // namespace

std::optional<StoreStamp> StoreStampOf(const std::u16string& store) {
  return platform::StoreStampOf(platform::PosixPath(store));
}

// One line of the file: [begin, end) without its line end, next the start of the line
// after it; valid when it reads "<number> <text>" and is no longer than a title line.
TTitlePositions::TTitlePositions() = default;
TTitlePositions::~TTitlePositions() { Clear(); }

void TTitlePositions::Clear() {
  mapping_.reset();
  data_ = nullptr;
  size_ = 0;
  copy_.clear();
  copy_.shrink_to_fit();
  records_ = 0;
  first_ = last_ = 0;
  ascending_ = true;
  stamp_.reset();
  memo_[0] = memo_[1] = Memo{};
}

bool TTitlePositions::ParseAt(size_t at, Parsed& line) const {
  const char* nl = static_cast<const char*>(std::memchr(data_ + at, '\n', size_ - at));
  size_t end = nl ? static_cast<size_t>(nl - data_) : size_;
  line = Parsed{0, at, end, nl ? end + 1 : size_, false, false};
  // A line is a marker's line of at most a few thousand characters; a longer one is no
  // title line, and repeated for every hit it would fill the memory and the result pages.
  if (end - at > kMaxLineBytes) return false;
  if (end > at && data_[end - 1] == '\r') --end;
  line.end = end;
  // Only "<number> #<path>" names a record. Anything else (a torn last line, a number
  // out of range, stray text) is left out: read as offset 0 it would cut the range of
  // the record before it.
  const std::string_view text(data_ + at, end - at);
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos || blank == 0 || blank + 1 >= text.size()) return false;
  const auto result = std::from_chars(text.data(), text.data() + blank, line.offset);
  if (result.ec != std::errc() || result.ptr != text.data() + blank) return false;
  line.valid = true;
  // A marker inside a line is no record, but the marker search stops there all the same.
  line.record = text[blank + 1] == '#';
  return true;
}

bool TTitlePositions::Load(const std::u16string& fileName) {
  Clear();
  platform::NativeFile file =
      platform::NativeFile::Open(platform::PosixPath(fileName), platform::FileAccess::Read);
  if (!file.Valid()) return false;
  const int64_t size = file.Size();
  if (size > 0) {
    mapping_ = platform::ReadOnlyMapping::Map(file.Fd(), size);
    if (mapping_) {
      data_ = mapping_->Data();
      size_ = static_cast<size_t>(size);
    }
  }
  if (!mapping_) {
    const auto bytes = platform::ReadWholeFile(platform::PosixPath(fileName));
    if (!bytes) return false;
    copy_ = *bytes;
    data_ = copy_.data();
    size_ = copy_.size();
  }
  // One pass in order: how many records, whether the offsets ascend, and the stamp.
  Parsed line;
  bool any = false;
  int64_t previous = 0;
  for (size_t at = 0; at < size_; at = line.next) {
    if (!ParseAt(at, line)) {
      if (at == 0) stamp_ = platform::ParseStoreStampLine(std::string_view(data_ + line.begin, line.end - line.begin));
      continue;
    }
    if (any && line.offset < previous) ascending_ = false;
    any = true;
    previous = line.offset;
    if (!line.record) continue;
    if (records_ == 0) first_ = line.offset;
    last_ = line.offset;
    ++records_;
  }
  if (Lost()) {
    Clear();
    return false;
  }
  return true;
}

// Of the lines that count (records, or every marker), the last whose offset is at most
// the offset and the first above it, in a file whose offsets ascend: halves first, then
// line by line.
// From the last bracket: the same lines while the offset lies between them, or the next
// few lines on from its upper one. False when that does not settle it.
bool TTitlePositions::BracketFromMemo(int64_t offset, bool recordsOnly, Parsed* below, Parsed* above) const {
  const Memo& memo = memo_[recordsOnly];
  if (!memo.set || (memo.below.valid && offset < memo.below.offset)) return false;
  if (!memo.above.valid || offset < memo.above.offset) {
    if (below) *below = memo.below;
    if (above) *above = memo.above;
    return true;
  }
  Parsed last = memo.above, line;
  constexpr int kMostSteps = 8;
  size_t at = memo.above.next;
  for (int step = 0; step < kMostSteps && at < size_; ++step, at = line.next) {
    ParseAt(at, line);
    if (!line.valid || (recordsOnly && !line.record)) continue;
    if (line.offset > offset) {
      memo_[recordsOnly] = Memo{true, last, line};
      if (below) *below = last;
      if (above) *above = line;
      return true;
    }
    last = line;
  }
  if (at < size_) return false;
  memo_[recordsOnly] = Memo{true, last, Parsed{}};
  if (below) *below = last;
  if (above) *above = Parsed{};
  return true;
}

// Of the lines that count (records, or every marker), the last whose offset is at most
// the offset and the first above it, in a file whose offsets ascend: halves first, then
// line by line.
void TTitlePositions::Bracket(int64_t offset, bool recordsOnly, Parsed* below, Parsed* above) const {
  if (BracketFromMemo(offset, recordsOnly, below, above)) return;
  auto counts = [&](const Parsed& l) { return l.valid && (!recordsOnly || l.record); };
  Parsed found, next;
  size_t lo = 0, hi = size_;
  Parsed line;
  while (hi - lo > kLinearBytes) {
    const size_t mid = lo + (hi - lo) / 2;
    const char* nl = static_cast<const char*>(std::memchr(data_ + mid - 1, '\n', size_ - mid + 1));
    size_t at = nl ? static_cast<size_t>(nl - data_) + 1 : size_;
    bool got = false;
    for (; at < hi; at = line.next) {
      ParseAt(at, line);
      if (counts(line)) {
        got = true;
        break;
      }
    }
    if (got && line.offset <= offset) {
      found = line;
      lo = line.next;
    } else {
      hi = mid;
    }
  }
  for (size_t at = lo; at < size_; at = line.next) {
    ParseAt(at, line);
    if (!counts(line)) continue;
    if (line.offset > offset) {
      next = line;
      break;
    }
    found = line;
  }
  memo_[recordsOnly] = Memo{true, found, next};
  if (below) *below = found;
  if (above) *above = next;
}

std::string TTitlePositions::RawPathAt(int64_t offset) const {
  std::string path = PathAt(offset);
  // Zeros stand where a cut file lost its bytes within the last page still mapped.
  return Lost() || path.find('\0') != std::string::npos ? std::string() : path;
}

std::string TTitlePositions::PathAt(int64_t offset) const {
  if (records_ == 0) return std::string();
  auto afterMarker = [&](const Parsed& l) {
    const std::string_view text(data_ + l.begin, l.end - l.begin);
    const size_t at = text.find(" #");
    return at == std::string_view::npos ? std::string() : std::string(text.substr(at + 2));
  };
  Parsed line;
  if (ascending_) {
    Parsed below;
    Bracket(offset, true, &below, nullptr);
    return below.valid ? afterMarker(below) : std::string();
  }
  // Out of order: the first record whose range up to the next record holds the offset.
  Parsed current;
  for (size_t at = 0; at < size_; at = line.next) {
    if (!ParseAt(at, line) || !line.record) continue;
    if (current.valid && current.offset <= offset && offset < line.offset && !afterMarker(current).empty())
      return afterMarker(current);
    current = line;
  }
  if (current.valid && current.offset <= offset && !afterMarker(current).empty()) return afterMarker(current);
  return std::string();
}

std::optional<int64_t> TTitlePositions::NextOffsetAfter(int64_t offset) const {
  if (!ascending_ || size_ == 0) return std::nullopt;
  Parsed above;
  Bracket(offset, false, nullptr, &above);
  if (!above.valid || Lost()) return std::nullopt;
  return above.offset;
}

std::string GetPfadUtf8(const TTitlePositions& titles, int64_t offset) {
  return DecodeOnce(titles.RawPathAt(offset));
}

std::string GetPfadUnicode(const TTitlePositions& titles, int64_t offset) { return titles.RawPathAt(offset); }

std::u16string TitleMarker(std::u16string_view root) {
  return root.empty() ? std::u16string() : u"#" + std::u16string(root.substr(0, 1)) + u":\\";
}

namespace {

// A record's line: "#" and the drive form of a path as long as the system allows (4,096
// bytes), with room to spare; a line is read at most this many characters on either side
// of its marker.
constexpr int64_t kMaxPathLineSteps = 4200;
// The viewer's boxes come to the front.
constexpr uint32_t kSetForeground = 0x10000;

// The store's bytes, mapped (or read when they cannot be).
struct StoreBytes {
  std::unique_ptr<platform::ReadOnlyMapping> mapping;
  std::string copy;
  std::string_view data;
  // A page of a store cut meanwhile read as zeros: what was found is no result.
  bool Lost() const { return mapping && mapping->Failed(); }
};

// false when the bytes cannot be had; failedAt is then the offset whose read failed, or
// -1 when the file could not be read at all.
bool ReadStore(const platform::NativeFile& file, StoreBytes& bytes, int64_t& failedAt) {
  failedAt = -1;
  const int64_t size = file.Size();
  if (size < 0) return false;
  if (size == 0) return true;
  bytes.mapping = platform::ReadOnlyMapping::Map(file.Fd(), size);
  if (bytes.mapping) {
    bytes.data = std::string_view(bytes.mapping->Data(), static_cast<size_t>(size));
    return true;
  }
  // Read from the same open file, a piece at a time, so a failure has its offset.
  constexpr int64_t kPiece = int64_t{1} << 20;
  bytes.copy.resize(static_cast<size_t>(size));
  for (int64_t at = 0; at < size; at += kPiece) {
    const int64_t want = std::min(kPiece, size - at);
    const int64_t got = platform::ReadFullyAt(file.Fd(), bytes.copy.data() + at, want, at);
    if (got != want) {
      failedAt = got < 0 ? at : at + got;  // a short read: the store was cut there
      return false;
    }
  }
  bytes.data = bytes.copy;
  return true;
}

std::u16string ReadErrorText(int64_t offset) { return u"Read error at offset " + textlib::NumberText(offset); }

// The markers that begin from `at` up to `until` (characters), in order: the 8-bit store's
// bytes through code page 1252, the UTF-16 store's units; a match never reaches past the
// last whole character. `at` is left where the search goes on; false once `found` stops it.
template <typename Found>
bool FindMarkers8(std::string_view data, std::u16string_view marker, bool caseSensitive, size_t& at, size_t until,
                  Found found) {
  std::string text = platform::WideToAnsi(marker);
  const auto& lower = textlib::Cp1252LowerTable();
  if (!caseSensitive)
    for (char& c : text) c = static_cast<char>(lower[static_cast<unsigned char>(c)]);
  const size_t n = text.size();
  if (n == 0 || data.size() < n) {
    at = until;
    return true;
  }
  auto fold = [&](char c) {
    const auto b = static_cast<unsigned char>(c);
    return caseSensitive ? b : lower[b];
  };
  auto matches = [&](size_t at) {
    for (size_t k = 0; k < n; ++k)
      if (fold(data[at + k]) != static_cast<unsigned char>(text[k])) return false;
    return true;
  };
  // The bytes that can begin a match; one alone is looked for a vector at a time.
  std::vector<char> firsts;
  for (int b = 0; b < 256; ++b)
    if (fold(static_cast<char>(b)) == static_cast<unsigned char>(text[0])) firsts.push_back(static_cast<char>(b));
  const size_t limit = std::min(data.size() - n + 1, until);
  while (at < limit) {
    if (firsts.size() == 1) {
      const void* hit = std::memchr(data.data() + at, firsts[0], limit - at);
      if (!hit) break;
      at = static_cast<size_t>(static_cast<const char*>(hit) - data.data());
    }
    if (matches(at)) {
      if (!found(static_cast<int64_t>(at))) return false;
      at += n;  // a marker cannot overlap itself: it begins with "#" and ends with "\"
    } else {
      ++at;
    }
  }
  at = std::max(at, until);  // every start before it is passed
  return true;
}

template <typename Found>
bool FindMarkers16(std::string_view data, std::u16string_view marker, bool caseSensitive, bool bigEndian, size_t& at,
                   size_t until, Found found) {
  std::u16string text(marker);
  const auto& lower = textlib::Utf16LowerTable();
  if (!caseSensitive)
    for (char16_t& c : text) c = lower[c];
  const size_t n = text.size(), units = data.size() / 2;
  if (n == 0 || units < n) {
    at = until;
    return true;
  }
  auto unit = [&](size_t i) {
    const auto a = static_cast<unsigned char>(data[2 * i]), b = static_cast<unsigned char>(data[2 * i + 1]);
    const auto u = bigEndian ? char16_t((a << 8) | b) : char16_t(a | (b << 8));
    return caseSensitive ? u : lower[u];
  };
  auto matches = [&](size_t at) {
    for (size_t k = 0; k < n; ++k)
      if (unit(at + k) != text[k]) return false;
    return true;
  };
  std::vector<char16_t> firsts;
  for (uint32_t u = 0; u < 65536; ++u)
    if ((caseSensitive ? char16_t(u) : lower[u]) == text[0]) firsts.push_back(char16_t(u));
  const size_t limit = std::min(units - n + 1, until);
  while (at < limit) {
    if (firsts.size() == 1) {
      // The unit's first byte in the stream, at an even offset, and its second after it.
      const char16_t f = firsts[0];
      const char lead = static_cast<char>(bigEndian ? f >> 8 : f & 0xFF);
      const char tail = static_cast<char>(bigEndian ? f & 0xFF : f >> 8);
      size_t byte = 2 * at;
      const size_t end = 2 * limit;
      bool hit = false;
      while (byte < end) {
        const void* leadAt = std::memchr(data.data() + byte, lead, end - byte);
        if (!leadAt) break;
        byte = static_cast<size_t>(static_cast<const char*>(leadAt) - data.data());
        if (byte % 2 == 0 && data[byte + 1] == tail) {
          hit = true;
          break;
        }
        ++byte;
      }
      if (!hit) break;
      at = byte / 2;
    }
    if (matches(at)) {
      if (!found(static_cast<int64_t>(at) * 2)) return false;
      at += n;
    } else {
      ++at;
    }
  }
  at = std::max(at, until);  // every start before it is passed
  return true;
}

// The line around a marker as the document viewer selects it: from after the last CR or
// LF before it to before the first after it, at most kMaxPathLineSteps characters on
// either side of the marker's first character.
std::u16string LineAt8(std::string_view data, int64_t offset) {
  const int64_t size = static_cast<int64_t>(data.size());
  const int64_t windowStart = std::max<int64_t>(0, offset - kMaxPathLineSteps);
  const int64_t windowEnd = std::min(size, offset + kMaxPathLineSteps + 1);
  const char* const bytes = data.data() + windowStart;
  const int64_t end = windowEnd - windowStart;
  const auto [first, last] = ViewerLineAround(bytes, end, offset - windowStart, kMaxPathLineSteps, 1, false);
  const int64_t start = windowStart + first;
  const int64_t length = std::min(last - first + 1, size - start);
  return platform::AnsiToWide(data.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
}

// The same for UTF-16 units, whose byte order the store's first two bytes give (FE FF:
// big endian), as the viewer reads it.
std::u16string LineAt16(std::string_view data, int64_t offset) {
  const bool bigEndian = data.substr(0, 2) == "\xFE\xFF";
  const int64_t lastPos = std::max<int64_t>(0, static_cast<int64_t>(data.size()) / 2 * 2 - 2);
  const int64_t windowStart = std::max<int64_t>(0, offset - kMaxPathLineSteps * 2);
  const int64_t windowEnd = std::min(lastPos + 2, offset + (kMaxPathLineSteps + 1) * 2);
  const char* const bytes = data.data() + windowStart;
  const int64_t end = windowEnd - windowStart;
  const auto [first, last] = ViewerLineAround(bytes, end, offset - windowStart, kMaxPathLineSteps, 2, bigEndian);
  const int64_t start = windowStart + first;
  const int64_t length = std::min(last - first + 2, lastPos + 2 - start);
  const platform::CodePage order = bigEndian ? platform::kCpUtf16BE : platform::kCpUtf16LE;
  return *platform::MultiByteToWide(order, data.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
}

}  // namespace

bool TitelPositionenErstellen(const std::u16string& store, const std::u16string& titleFile, TitleKind kind,
                              std::u16string_view marker, const TitleSearchOptions& options) {
  return MakeTitlePositions(store, titleFile, kind, marker, options) == TitleOutcome::Made;
}

TitleOutcome MakeTitlePositions(const std::u16string& store, const std::u16string& titleFile, TitleKind kind,
                                std::u16string_view marker, const TitleSearchOptions& options) {
  const bool mht = kind == TitleKind::Mht;
  std::u16string text;
  // The stamp first: it must describe the bytes the positions are taken from.
  const std::optional<StoreStamp> stamp = StoreStampOf(store);
  // Only regular files: a pipe would wait for a writer for ever.
  const platform::NativeFile file = platform::NativeFile::OpenRegularForReading(platform::PosixPath(store));
  bool complete = file.Valid();
  if (!complete)
    platform::ShowMessageBox(u"Cannot open file: \"" + store + u"\"", u"Viewer", platform::mb::IconError | kSetForeground);
  StoreBytes bytes;
  int64_t failedAt = -1;
  if (complete && !ReadStore(file, bytes, failedAt)) {
    if (failedAt < 0)
      platform::ShowMessageBox(store + u" kann nicht geöffnet werden.", u"Error", platform::mb::IconError);
    else
      platform::ShowMessageBox(ReadErrorText(failedAt), u"Suche fehlgeschlagen", platform::mb::IconError);
    complete = false;
  }
  if (complete) {
    if (options.setCaption)
      options.setCaption(mht ? u"UNICODE-DB: Erstelle Liste der Datei-Positionen"
                             : u"UTF8-DB: Erstelle Liste der Datei-Positionen");
    auto found = [&](int64_t offset) {
      platform::ProcessMessages();
      if (bytes.Lost()) return false;
      const std::string number = std::to_string(offset);
      text += std::u16string(number.begin(), number.end()) + u" " +
              (mht ? LineAt16(bytes.data, offset) : LineAt8(bytes.data, offset)) + u"\r\n";
      return true;
    };
    // A window at a time, the pages behind it given back: mapped whole and kept, a store
    // of some GB would stay in the build's memory to the end.
    const size_t charSize = mht ? 2 : 1, total = bytes.data.size() / charSize;
    const size_t window = std::max<size_t>(options.windowBytes / charSize, 1);
    for (size_t at = 0; at < total;) {
      const size_t from = at;
      const bool more = mht ? FindMarkers16(bytes.data, marker, options.caseSensitive, options.bigEndian, at,
                                            from + window, found)
                            : FindMarkers8(bytes.data, marker, options.caseSensitive, at, from + window, found);
      if (!more) break;
      // A line is read up to kMaxPathLineSteps characters back from its marker.
      const int64_t behind = static_cast<int64_t>(at * charSize) - 4 * kMaxPathLineSteps;
      if (bytes.mapping && behind > 0) bytes.mapping->Release(behind);
    }
    if (bytes.Lost()) {
      platform::ShowMessageBox(ReadErrorText(bytes.mapping->FailedOffset()), u"Suche fehlgeschlagen",
                               platform::mb::IconError);
      complete = false;
    }
  }
  if (options.setCaption) options.setCaption(u"");
  // Positions of a store searched only in part carry no stamp: the next search makes them
  // anew.
  if (complete && stamp) {
    const std::string line = platform::StoreStampLine(*stamp);
    text.insert(0, std::u16string(line.begin(), line.end()) + u"\r\n");
  }
  if (!WriteToStream(text, titleFile, 65001)) {
    // Title positions of an older store would name every hit after the wrong document;
    // without a file the next search builds them anew.
    const std::u16string error = WriteErrorText(titleFile);
    const int reason = platform::LastError();
    platform::RemoveFile(platform::PosixPath(titleFile));
    platform::SetLastError(reason);
    if (options.tellWriteFailure) platform::ShowMessageBox(error, u"Quarry-HTML", platform::mb::IconError);
    return TitleOutcome::NotWritten;
  }
  return complete ? TitleOutcome::Made : TitleOutcome::NotRead;
}

TitleOutcome TitelPositionenVorab(const std::u16string& store, const std::u16string& titleFile, TitleKind kind,
                                  std::u16string_view root) {
  if (root.empty()) return TitleOutcome::NotWritten;
  TitleSearchOptions options;
  options.tellWriteFailure = false;
  return MakeTitlePositions(store, titleFile, kind, TitleMarker(root), options);
}

}  // namespace app
