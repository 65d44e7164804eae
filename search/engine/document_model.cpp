/*
 * Backs a file viewer. It opens a file or a stream, reads it through a window of up to three
 * blocks (or through a block cache of the same size), and decodes characters for text, binary,
 * hex, Unicode and Unicode-hex modes. Reads flow through Open/LoadFile or LoadStream, then
 * ReadBuffer, Fetch, ReadChars and LayLine, and LayoutPage builds the rows the drawing code uses.
 * The view position, horizontal offset, selection and read-error state (bufferOK_, failedStart_)
 * are shared by all of these. Every load runs CloseSource first and then takes the byte order from
 * the first two bytes.
 */
#include "search/engine/document_model.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "app/index/viewer_line.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "search/engine/viewer_clipboard.h"
#include "search/engine/viewer_files.h"
#include "search/engine/viewer_messages.h"
#include "textlib/unicode.h"

namespace search {

namespace {

// How far a backward step looks for the break before a line: a line without breaks
// longer than this is laid out from this far back.
constexpr int64_t kBackScanChars = TDocumentModel::kMaxLineSteps * TDocumentModel::kMaxPageLines;
// Wrapping measures this much of a line first; most lines wrap within it.
constexpr size_t kWrapProbe = 256;

// The measure that Measure() falls back to when SetMeasure was given null; one static instance is
// shared by every model.
const TFixedWidthMeasure& DefaultMeasure() {
  static const TFixedWidthMeasure measure(8, 16);
  return measure;
}

// Only CR (13) and LF (10) end a line; TAB and other control characters stay inside it.
bool IsBreak(char16_t c) { return c == 13 || c == 10; }
// UTF-16 surrogate ranges, used to keep a pair on one side of a line cut.
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Takes max first and min second, so hi wins if lo exceeds hi.
int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// Clamped to 2..2048, then down to a multiple of 4, at least 2.
int HexWidthRule(int w) { return std::max(2, Clamp(w, 2, TDocumentModel::kTextWidthMax) / 4 * 4); }

// Fixed-width upper-case hex with leading zeros: 0x1A3 with 8 digits gives "000001A3". If the
// value needs more digits than asked for, the loop stops at index 0 and the high nibbles are
// dropped.
std::u16string HexDigits(uint64_t value, int digits) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out(static_cast<size_t>(digits), u'0');
  for (int i = digits - 1; i >= 0 && value; --i, value >>= 4) out[static_cast<size_t>(i)] = kDigits[value & 15];
  return out;
}

// a * b / c without overflow for 64-bit file sizes.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  // A zero divisor gives 0, so an empty file maps every scroll position to 0.
  if (c == 0) return 0;
  // The product is formed in 128 bits, so offset × range cannot overflow before the division; the
  // quotient truncates toward zero.
  return static_cast<int64_t>(static_cast<__int128>(a) * b / c);
}

}  // namespace

TDocumentModel::TDocumentModel() = default;
TDocumentModel::~TDocumentModel() = default;

// Drawing is left to the owner's callback; with none set, nothing happens.
void TDocumentModel::Redraw() {
  if (OnRedraw) OnRedraw();
}

// ---------------------------------------------------------------- source

bool TDocumentModel::SameFileOnDisk() const {
  // The open handle and the path count as one file only if both stat calls succeed and they share
  // device and inode, the named file still has the size recorded at load, and the modification
  // times match to the nanosecond.
  struct stat open {}, named {};
  if (::fstat(file_.Fd(), &open) != 0) return false;
  if (::stat(platform::PosixPath(fileName_).c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino && named.st_size == size_ &&
         open.st_mtim.tv_sec == named.st_mtim.tv_sec && open.st_mtim.tv_nsec == named.st_mtim.tv_nsec;
}

// Reopening the same unchanged file returns true at once, without reloading, moving the view or
// redrawing. An empty name closes the source and returns true.
bool TDocumentModel::Open(const std::u16string& fileName, bool redraw) {
  // The handle is this model's own; a store rewritten under the same name is a new file.
  if (!fileName.empty() && fileName == fileName_ && sourceKind_ == TViewerSourceKind::File && file_.Valid() &&
      SameFileOnDisk())
    return true;
  // Set before LoadFile, which reads the name from fileName_.
  fileName_ = fileName;
  const bool ok = LoadFile(true);
  if (redraw) Redraw();
  return ok;
}

// Unlike Open, there is no same-file shortcut and no redraw. The cache is kept only when its size
// matches the opened file.
bool TDocumentModel::OpenThrough(const std::u16string& fileName, std::shared_ptr<TBlockCache> cache) {
  fileName_ = fileName;
  return LoadFile(true, std::move(cache));
}

// With newFile false and a source open, this is a reload: the view, horizontal offset and
// end-following state are restored afterwards. Otherwise the view starts at offset 0.
bool TDocumentModel::LoadFile(bool newFile, std::shared_ptr<TBlockCache> cache) {
  const bool reload = !newFile && IsOpen();
  // Captured before CloseSource zeroes the view positions.
  const int64_t oldView = viewPos_;
  const int oldHView = hViewPos_;
  const bool endWasShown = reload && EndShown();
  // CloseSource clears fileName_, so the name is saved here and put back.
  const std::u16string name = fileName_;
  CloseSource();
  fileName_ = name;
  // No name means no source: the model stays closed and the call still succeeds.
  if (name.empty()) return true;
  platform::NativeFile file = OpenFileShared(name);
  if (!file.Valid()) {
    // On failure the model stays closed but keeps the name, so a later reload retries the same
    // path.
    MsgError(SubstituteFileName(kMsgCannotOpenFile, name));
    return false;
  }
  const int64_t size = file.Size();
  // A negative size fails without a message, and file_ stays unset.
  if (size < 0) return false;
  file_ = std::move(file);
  size_ = size;
  sourceKind_ = TViewerSourceKind::File;
  // A cache whose size differs from the file is dropped. Fetch and ReadDirect then use the block
  // window instead.
  if (cache && cache->Size() == size_) cache_ = std::move(cache);
  // bufferStart_ is 0 after CloseSource, so the first window starts at the file's beginning.
  ReadBuffer();
  const std::string_view mark = Fetch(0, 2);
  // FE FF at the start selects big-endian. Anything else selects little-endian, including files
  // shorter than two bytes (Fetch then returns fewer bytes).
  byteOrder_ = mark == "\xFE\xFF" ? TUnicodeByteOrder::BigEndian : TUnicodeByteOrder::LittleEndian;
  UpdateFits();
  if (reload) {
    // A reload pinned to the tail only when auto-reload with tail following is on and the end was
    // on screen before; otherwise the old offset is restored.
    if (AutoReload && AutoReloadFollowTail && endWasShown) {
      ScrollToEnd();
      if (!EndShown()) ScrollToEnd();
    } else {
      // ScrollToOffset clamps to the new file's length and, in line modes, snaps back to the start
      // of the line that holds the offset.
      ScrollToOffset(oldView);
    }
    Redraw();
    // CloseSource reset widest_ and only LayoutPage raises it, so this clamps the old offset to
    // what has been laid out since.
    SetHViewPos(oldHView);
  }
  return true;
}

// A null stream just closes the current source and reports success. The size call is guarded, so
// an exception from it counts as an unreadable stream.
bool TDocumentModel::LoadStream(TViewerStream* stream) {
  CloseSource();
  if (!stream) return true;
  int64_t size = -1;
  try {
    size = stream->Size();
  } catch (...) {
    size = -1;
  }
  if (size < 0) {
    MsgError(kMsgCannotReadStream);
    return false;
  }
  // Kept as a plain pointer; CloseSource only forgets it.
  stream_ = stream;
  size_ = size;
  sourceKind_ = TViewerSourceKind::Stream;
  ReadBuffer();
  // Same byte-order rule as LoadFile: FE FF means big-endian, anything else little-endian.
  const std::string_view mark = Fetch(0, 2);
  byteOrder_ = mark == "\xFE\xFF" ? TUnicodeByteOrder::BigEndian : TUnicodeByteOrder::LittleEndian;
  UpdateFits();
  return true;
}

// Resets everything tied to the source. Mode, encoding, widths, flags and client size are left
// alone.
void TDocumentModel::CloseSource() {
  file_.Close();
  stream_ = nullptr;
  cache_.reset();
  fileName_.clear();
  sourceKind_ = TViewerSourceKind::None;
  size_ = 0;
  // Swapping with an empty string releases the buffer's memory instead of only emptying it.
  std::string().swap(buffer_);
  bufferStart_ = bufferValid_ = 0;
  // A new source starts with no read error and no failed window position (-1).
  bufferOK_ = true;
  failedStart_ = -1;
  viewPos_ = 0;
  hViewPos_ = 0;
  widest_ = 0;
  selStart_ = selLength_ = 0;
  byteOrder_ = TUnicodeByteOrder::Unknown;
}

// ---------------------------------------------------------------- reading

void TDocumentModel::ReadFailed() {
  // Fetch, LayoutPage and the scroll bars read bufferOK_; the message names the file, or says the
  // stream failed.
  bufferOK_ = false;
  if (sourceKind_ == TViewerSourceKind::Stream)
    MsgError(kMsgCannotReadStream);
  else
    MsgError(SubstituteFileName(kMsgCannotReadFile, fileName_));
}

// Reads straight from the source without moving the window buffer. The count is clipped to the end
// of the source; a negative offset, a non-positive count or an offset at or past the end gives an
// empty string.
std::string TDocumentModel::ReadDirect(int64_t offset, int64_t count) {
  std::string out;
  if (offset < 0 || count <= 0 || offset >= size_) return out;
  count = std::min(count, size_ - offset);
  if (sourceKind_ == TViewerSourceKind::File && cache_ && cache_->Size() == size_) {
    // The cache returns a view, so the bytes are copied into the result.
    if (const std::optional<std::string_view> view = cache_->View(offset, count)) return std::string(*view);
    ReadFailed();
    return out;
  }
  out.resize(static_cast<size_t>(count));
  int64_t got = -1;
  if (sourceKind_ == TViewerSourceKind::File) {
    // A seek that lands anywhere but the offset leaves got at -1, so it counts as a read failure.
    if (file_.Seek(offset, platform::SeekOrigin::Begin) == offset) got = file_.Read(out.data(), count);
  } else if (sourceKind_ == TViewerSourceKind::Stream) {
    try {
      // An exception from the stream is treated like a failed read.
      got = stream_->ReadAt(offset, out.data(), count);
    } catch (...) {
      got = -1;
    }
  }
  if (got < 0) {
    ReadFailed();
    return {};
  }
  // A short read, for example from a file cut shorter since it was opened, shrinks the result
  // rather than failing.
  out.resize(static_cast<size_t>(got));
  return out;
}

// Fills buffer_ with up to three blocks from bufferStart_. If the source has fewer bytes left,
// only the remainder is read.
bool TDocumentModel::ReadBuffer() {
  if (sourceKind_ == TViewerSourceKind::None) return true;
  if (sourceKind_ == TViewerSourceKind::File && cache_ && cache_->Size() == size_) {
    bufferValid_ = 0;  // Fetch reads through the cache
    bufferOK_ = true;
    return true;
  }
  // Example: with 10 bytes left after bufferStart_, want is 10; at or past the end it is 0 and
  // nothing is read.
  const int64_t want = std::min(3 * BlockSize(), std::max<int64_t>(0, size_ - bufferStart_));
  bufferValid_ = 0;
  if (want == 0) {
    bufferOK_ = true;
    return true;
  }
  // Block reads, never a mapping: a file cut short meanwhile gives a short read, not a fault.
  bufferOK_ = true;
  // bufferOK_ was set true just before, so only a ReadFailed inside ReadDirect can make it false
  // here.
  std::string bytes = ReadDirect(bufferStart_, want);
  if (!bufferOK_) {
    // The old bytes stay in buffer_, but bufferValid_ is 0, so none of them are served.
    // failedStart_ lets Fetch skip retrying this same window.
    failedStart_ = bufferStart_;
    return false;
  }
  buffer_ = std::move(bytes);
  bufferValid_ = static_cast<int64_t>(buffer_.size());
  failedStart_ = -1;
  return true;
}

// Returns a view into buffer_ or the cache. The view lasts only until the next read moves the
// window. It can be shorter than asked when a short read left less in the window.
std::string_view TDocumentModel::Fetch(int64_t offset, int64_t count) {
  if (offset < 0 || count <= 0 || offset >= size_) return {};
  const int64_t end = std::min(offset + count, size_);
  if (sourceKind_ == TViewerSourceKind::File && cache_ && cache_->Size() == size_) {
    if (const std::optional<std::string_view> view = cache_->View(offset, end - offset)) return *view;
    ReadFailed();
    return {};
  }
  // A refill happens only when the requested range is not wholly inside the current window.
  if (offset < bufferStart_ || end > bufferStart_ + bufferValid_) {
    // Placed one block before, so that reading on upwards stays inside.
    int64_t start = RoundToChar(std::max<int64_t>(0, offset - BlockSize()));
    // A request that would not fit in three blocks from that start begins the window at the offset
    // itself.
    if (end - start > 3 * BlockSize()) start = RoundToChar(offset);
    // Asking again for a window that just failed returns nothing, so the read and its error
    // message are not repeated on every call.
    if (!bufferOK_ && start == failedStart_) return {};
    bufferStart_ = start;
    if (!ReadBuffer()) return {};
    // A short read may end before the offset; then there is nothing to return.
    if (offset < bufferStart_ || offset >= bufferStart_ + bufferValid_) return {};
  }
  // The view may be shorter than count when the window ends early.
  const int64_t avail = std::min(end, bufferStart_ + bufferValid_) - offset;
  return std::string_view(buffer_.data() + (offset - bufferStart_), static_cast<size_t>(avail));
}

// Two-byte characters decode as UTF-16 in the current byte order. One-byte characters go through
// the selected code page and must give exactly one unit per byte.
std::u16string TDocumentModel::DecodeChars(std::string_view bytes) const {
  if (CharSize() == 2) return Utf16Units(bytes);
  std::u16string out = CodepageStringToWide(bytes, encoding_);
  // Offsets elsewhere assume one unit per byte, so a mismatched conversion is replaced by '?' for
  // every byte rather than shifting positions.
  if (out.size() != bytes.size()) out.assign(bytes.size(), u'?');  // a code page not installed here
  return out;
}

// count is in characters. A trailing partial character is dropped: with 2-byte characters and 7
// bytes fetched, 6 bytes decode to 3 units. bytes, when given, gets exactly the bytes that were
// decoded.
std::u16string TDocumentModel::ReadChars(int64_t offset, int64_t count, std::string* bytes) {
  const int cs = CharSize();
  std::string_view view = Fetch(offset, count * cs);
  view = view.substr(0, view.size() / static_cast<size_t>(cs) * static_cast<size_t>(cs));
  if (bytes) bytes->assign(view);
  return DecodeChars(view);
}

char16_t TDocumentModel::Printable(char16_t c, bool lineMode) const {
  // Line modes keep CR, LF and TAB so layout can see breaks and tabs. Anything below the measure's
  // first printable character is shown as '.'.
  if (lineMode && (c == 13 || c == 10 || c == 9)) return c;
  return c < Measure().FirstPrintable() ? u'.' : c;
}

// ---------------------------------------------------------------- properties

void TDocumentModel::SetMode(TFileViewerMode mode) {
  // Setting the current mode again does nothing.
  if (mode == mode_) return;
  mode_ = mode;
  if (sourceKind_ == TViewerSourceKind::File) {
    // A file is reloaded as a reload (newFile false), so LoadFile restores the view in the new
    // mode's terms.
    LoadFile(false);
  } else if (sourceKind_ == TViewerSourceKind::Stream) {
    const int64_t view = viewPos_;
    // LoadStream resets the view, so the old offset is saved and reapplied after it.
    LoadStream(stream_);
    ScrollToOffset(view);
  } else {
    // With no source there is nothing to reload; only the selection is cleared.
    selStart_ = selLength_ = 0;
  }
  // Fit widths depend on the character size through OffsetDigits, which the mode decides.
  UpdateFits();
  if (IsOpen()) Redraw();
}

void TDocumentModel::SetTextEncoding(TViewerEncoding e) {
  // Only a redraw is needed: the bytes are decoded again on the next layout.
  encoding_ = e;
  Redraw();
}

void TDocumentModel::SetDocKind(TViewerDocKind kind) { docKind_ = kind; }

void TDocumentModel::SetByteOrder(TUnicodeByteOrder order) {
  byteOrder_ = order;
  // Byte order changes what is shown only in the Unicode modes, so other modes skip the redraw.
  if (IsUnicodeMode(mode_)) Redraw();
}

// Width in bytes per row for binary mode, limited to 2..kTextWidthMax.
void TDocumentModel::SetTextWidth(int w) { textWidth_ = Clamp(w, 2, kTextWidthMax); }
void TDocumentModel::SetTextWidthHex(int w) { textWidthHex_ = HexWidthRule(w); }
void TDocumentModel::SetTextWidthUHex(int w) { textWidthUHex_ = HexWidthRule(w); }

void TDocumentModel::SetTextWidthFit(bool on) {
  fit_ = on;
  UpdateFits();
}

void TDocumentModel::SetTextWidthFitHex(bool on) {
  fitHex_ = on;
  if (!on) textWidthHex_ = 16;
  UpdateFits();
}

void TDocumentModel::SetTextWidthFitUHex(bool on) {
  fitUHex_ = on;
  if (!on) textWidthUHex_ = 8;
  UpdateFits();
}

void TDocumentModel::SetTextWrap(bool on) {
  // Wrapped lines never scroll sideways, so the horizontal offset resets. No redraw is issued
  // here.
  wrap_ = on;
  if (on) hViewPos_ = 0;
}

void TDocumentModel::SetTextNonPrintable(bool on) {
  nonPrintable_ = on;
  Redraw();
}

void TDocumentModel::SetTextOemSpecial(bool on) {
  oemSpecial_ = on;
  Redraw();
}

void TDocumentModel::SetTextGutter(bool on) {
  gutter_ = on;
  UpdateFits();
}

void TDocumentModel::SetTextGutterWidth(int px) {
  // A negative gutter width counts as 0.
  gutterWidth_ = std::max(0, px);
  UpdateFits();
}

void TDocumentModel::SetTextSearchIndentVert(int n) { indentVert_ = Clamp(n, 0, 80); }
void TDocumentModel::SetTextSearchIndentHorz(int n) { indentHorz_ = Clamp(n, 0, 80); }
void TDocumentModel::SetTextTabSize(int n) { tabSize_ = Clamp(n, 1, 16); }

// The OEM font is chosen only in non-Unicode modes with the OEM encoding and the special-OEM flag
// set.
bool TDocumentModel::UsesOemFont() const { return !IsUnicodeMode(mode_) && encoding_ == vEncOEM && oemSpecial_; }

void TDocumentModel::SetClientSize(int width, int height) {
  // Taken before the new size is stored, so EndShown still judges the old height. A window that
  // grows taller while showing the end stays pinned to it.
  const bool taller = height > clientHeight_;
  const bool endWasShown = taller && IsOpen() && EndShown();
  clientWidth_ = std::max(0, width);
  clientHeight_ = std::max(0, height);
  UpdateFits();
  if (endWasShown) ScrollToEnd();
}

void TDocumentModel::SetMeasure(const TViewerMeasure* measure) {
  // The pointer is kept, not copied, and null falls back to DefaultMeasure.
  measure_ = measure;
  UpdateFits();
}

const TViewerMeasure& TDocumentModel::Measure() const { return measure_ ? *measure_ : DefaultMeasure(); }

// Each width whose fit flag is on is recomputed from the client size. The hex widths also pass
// through HexWidthRule.
void TDocumentModel::UpdateFits() {
  if (fit_) textWidth_ = Columns();
  if (fitHex_) textWidthHex_ = HexWidthRule(FitHexBytes());
  if (fitUHex_) textWidthUHex_ = HexWidthRule(FitUHexUnits());
}

// ---------------------------------------------------------------- positions

int64_t TDocumentModel::LastPos() const {
  // The offset of the last whole character. Example: size 7 with 2-byte characters gives 7/2*2-2 =
  // 4. An empty file gives 0.
  const int64_t cs = CharSize();
  return std::max<int64_t>(0, size_ / cs * cs - cs);
}

// Line modes step by one character (1 or 2 bytes). Binary and hex step by their row widths, and
// Unicode hex by two bytes per unit.
int TDocumentModel::BytesPerLine() const {
  switch (mode_) {
    case vmodeText: return 1;
    case vmodeBinary: return textWidth_;
    case vmodeHex: return textWidthHex_;
    case vmodeUnicode: return 2;
    case vmodeUHex: return 2 * textWidthUHex_;
  }
  // An unknown mode value steps by one byte.
  return 1;
}

// Counts the hex digits of the file size, then takes at least 8 and rounds up to an even number.
// Example: 0x123456789 has 9 digits, so 10 are used. Sizes below one character use 8.
int TDocumentModel::OffsetDigitsFor(int64_t fileSize, int charSize) {
  if (fileSize < charSize || fileSize <= 0) return 8;
  int digits = 0;
  for (uint64_t v = static_cast<uint64_t>(fileSize); v; v >>= 4) ++digits;
  digits = std::max(8, digits);
  return digits % 2 ? digits + 1 : digits;
}

int TDocumentModel::OffsetDigits() const { return OffsetDigitsFor(size_, CharSize()); }

// Two pixels of height are left over. Example: height 402 with 16-pixel lines gives 25 lines,
// clamped to 0..kMaxPageLines.
int TDocumentModel::LinesPerPage() const {
  const int lineHeight = std::max(1, Measure().LineHeight());
  return Clamp((clientHeight_ - 2) / lineHeight, 0, kMaxPageLines);
}

// A 2-pixel margin is always kept; the gutter width is added only when the gutter is on.
int TDocumentModel::GutterPixels() const { return gutter_ ? gutterWidth_ + 2 : 2; }

// Example: width 642, no gutter and 8-pixel characters give (642-2)/8 = 80 columns.
int TDocumentModel::Columns() const {
  const int charWidth = std::max(1, Measure().CharWidth());
  return Clamp((clientWidth_ - GutterPixels()) / charWidth, 2, kTextWidthMax);
}

// Each byte takes three columns of hex and one in the character pane; the offset digits and five
// more columns are fixed. Example: 80 columns and 8 digits give (80-8-5)/4 = 16 bytes. Unicode hex
// uses six columns per unit: (80-13)/6 = 11, which HexWidthRule turns into 8.
int TDocumentModel::FitHexBytes() const { return Clamp((Columns() - OffsetDigits() - 5) / 4, 2, kTextWidthMax); }
int TDocumentModel::FitUHexUnits() const { return Clamp((Columns() - OffsetDigits() - 5) / 6, 2, kTextWidthMax); }

// The start of the last row, moved back by one page less a row. Example: size 320, 16 bytes per
// row and 10 lines: the last row starts at 304, so the view can go to 304-144 = 160. With size 100
// the result drops to 0.
int64_t TDocumentModel::MaxViewPos() const {
  const int64_t bpl = BytesPerLine();
  int64_t last = size_ / bpl * bpl;
  if (last == size_) last -= bpl;
  return std::max<int64_t>(0, last - std::max(0, LinesPerPage() - 1) * bpl);
}

// Without a cache, the window is refilled when pos falls outside its first two blocks; the new
// window again starts one block before pos. Clearing failedStart_ lets a failed area be read again
// from the new place.
void TDocumentModel::PlaceView(int64_t pos) {
  viewPos_ = pos;
  if (sourceKind_ == TViewerSourceKind::None || cache_) return;
  if (pos < bufferStart_ || pos >= bufferStart_ + 2 * BlockSize()) {
    bufferStart_ = RoundToChar(std::max<int64_t>(0, pos - BlockSize()));
    failedStart_ = -1;
    ReadBuffer();
  }
}

// Negative or unchanged offsets are ignored. Others are clipped to LastPos and rounded down to a
// row start: 1000 becomes 992 with 16-byte rows. In line modes this only aligns to a character.
void TDocumentModel::SetViewPos(int64_t offset, bool redraw) {
  if (offset < 0 || offset == viewPos_) return;
  const int64_t bpl = BytesPerLine();
  PlaceView(std::min(offset, LastPos()) / bpl * bpl);
  if (redraw) Redraw();
}

void TDocumentModel::SetHViewPos(int px, bool redraw) {
  // The offset ranges from 0 to the widest laid-out line less the client width.
  hViewPos_ = Clamp(px, 0, std::max(0, widest_ - clientWidth_));
  if (redraw) Redraw();
}

void TDocumentModel::ScrollToBegin(bool redraw) {
  hViewPos_ = 0;
  PlaceView(0);
  if (redraw) Redraw();
}

void TDocumentModel::ScrollToEnd(bool redraw) {
  hViewPos_ = 0;
  if (IsLineMode(mode_)) {
    // Steps a page back from one past the last character, so the last line ends at the bottom.
    StepLines(std::max(1, LinesPerPage()), TStepDirection::Backward, false, LastPos() + CharSize());
  } else {
    viewPos_ = -1;  // SetViewPos ignores an unchanged position
    SetViewPos(MaxViewPos());
  }
  if (redraw) Redraw();
}

void TDocumentModel::ScrollToOffset(int64_t offset, bool redraw) {
  // Offsets outside the file go to the start or the end.
  if (offset <= 0) return ScrollToBegin(redraw);
  if (offset > LastPos()) return ScrollToEnd(redraw);
  if (IsLineMode(mode_)) {
    // The line that holds the offset: a line start stays the first line.
    PlaceView(LineStartOf(offset));
    if (redraw) Redraw();
  } else {
    SetViewPos(offset, redraw);
  }
}

void TDocumentModel::LineUp(int64_t n) {
  // Non-line modes move by whole rows and stop at 0.
  if (n <= 0) return;
  if (IsLineMode(mode_)) return StepLines(n, TStepDirection::Backward, true, viewPos_);
  const int64_t bytes = n * BytesPerLine();
  SetViewPos(bytes > viewPos_ ? 0 : viewPos_ - bytes, true);
}

void TDocumentModel::LineDown(int64_t n) {
  // Nothing moves once the end is on screen; row modes also stop at MaxViewPos.
  if (n <= 0 || EndShown()) return;
  if (IsLineMode(mode_)) return StepLines(n, TStepDirection::Forward, true, viewPos_);
  const int64_t maxView = MaxViewPos();
  if (viewPos_ < maxView) SetViewPos(std::min(maxView, viewPos_ + n * BytesPerLine()), true);
}

// A page is at least one line, even when no line fits in the client area.
void TDocumentModel::PageUp() { LineUp(std::max(1, LinesPerPage())); }
void TDocumentModel::PageDown() { LineDown(std::max(1, LinesPerPage())); }

// The end counts as shown when it lies within the lines that are wholly visible, so the
// last line can always be brought fully into view.
bool TDocumentModel::EndShown() {
  const int cs = CharSize();
  if (size_ < cs) return true;
  const int lines = std::max(1, LinesPerPage());
  // Row modes: the view is within one page of rows from the end.
  if (!IsLineMode(mode_)) return viewPos_ >= size_ - static_cast<int64_t>(lines) * BytesPerLine();
  int64_t pos = viewPos_;
  // Line modes lay out at most a page of lines. The end is shown when one of them has no next line
  // (next is -1).
  for (int i = 0; i < lines; ++i) {
    pos = LayLine(pos).next;
    if (pos < 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------- line splitting

bool TDocumentModel::Utf8Text() const {
  // Text mode with Ansi or UTF-8 documents is treated as UTF-8 bytes when cutting long lines.
  return mode_ == vmodeText && (docKind_ == TViewerDocKind::Ansi || docKind_ == TViewerDocKind::Utf8);
}

// A cut before character n moved back so that it splits no surrogate pair (Unicode modes)
// and no UTF-8 sequence (the stores' 8-bit text); when that leaves nothing, the line
// takes the whole first character instead.
int64_t TDocumentModel::AdjustCut(const std::u16string& chars, const std::string& raw, int64_t n) const {
  const int64_t avail = static_cast<int64_t>(chars.size());
  if (n <= 0 || n >= avail) return n;
  if (CharSize() == 2) {
    // A cut between a high and a low surrogate moves before the pair, or after it when the pair
    // starts the line.
    if (IsHighSurrogate(chars[static_cast<size_t>(n - 1)]) && IsLowSurrogate(chars[static_cast<size_t>(n)]))
      return n > 1 ? n - 1 : n + 1;
    return n;
  }
  if (!Utf8Text()) return n;
  auto byte = [&](int64_t i) { return static_cast<unsigned char>(raw[static_cast<size_t>(i)]); };
  // A cut before a byte that is not a continuation byte (0x80..0xBF) splits nothing.
  if (byte(n) < 0x80 || byte(n) > 0xBF) return n;
  // A UTF-8 lead byte lies at most three bytes back.
  for (int64_t j = n - 1; j >= 0 && j >= n - 3; --j) {
    const unsigned char b = byte(j);
    if (b >= 0x80 && b <= 0xBF) continue;
    // Here b is below 0x80, an ASCII byte, so the cut byte is a stray continuation with no lead to
    // protect.
    if (b < 0xC0) return n;
    // F0..F4 lead four-byte sequences; otherwise bit 0x20 picks three bytes over two.
    const int64_t length = (b >= 0xF0 && b <= 0xF4) ? 4 : (b & 0x20) ? 3 : 2;
    if (j + length <= n) return n;
    for (int64_t k = j + 1; k < j + length; ++k)
      if (k >= avail || byte(k) < 0x80 || byte(k) > 0xBF) return n;  // no complete sequence: nothing to keep whole
    // Example: "ab" then E2 82 AC, cut at 3: the lead at 2 spans three bytes, so the cut moves to
    // 2. With the lead at 0 the whole first character is kept instead, so the line still advances.
    return j > 0 ? j : std::min(avail, j + length);
  }
  return n;
}

// extents[i] is the pixel x after the first i characters, and extents[0] is 0. Runs between tabs
// are measured together.
std::vector<int> TDocumentModel::TextExtents(std::u16string_view text) const {
  const TViewerMeasure& measure = Measure();
  std::vector<int> extents(text.size() + 1, 0);
  std::vector<int> widths;
  measure.Extents(u" ", widths);
  // A tab is tabSize spaces wide (a space of at least 1 pixel). Example: size 4 and 8-pixel spaces
  // give 32.
  const int tabWidth = tabSize_ * std::max(1, widths.empty() ? 0 : widths[0]);
  int x = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == u'\t') {
      // With a fixed pitch a tab jumps to the next multiple of the tab width: x = 10 goes to 32
      // and x = 32 to 64. Otherwise it adds a fixed width.
      x = measure.FixedPitch() ? (x / tabWidth + 1) * tabWidth : x + tabWidth;
      extents[++i] = x;
      continue;
    }
    size_t end = text.find(u'\t', i);
    if (end == std::u16string_view::npos) end = text.size();
    measure.Extents(text.substr(i, end - i), widths);
    // widths[k] is taken as the run's extent through character k and added to the run's start x.
    // Missing entries count as 0.
    for (size_t k = 0; k < end - i; ++k) extents[i + k + 1] = x + (k < widths.size() ? widths[k] : 0);
    x = extents[end];
    i = end;
  }
  return extents;
}

// Lays out one displayed line from pos: the shown text, the characters consumed, whether a break
// follows, and the next line's start, or -1 at the end.
TDocumentModel::LaidLine TDocumentModel::LayLine(int64_t pos) {
  LaidLine line;
  const int cs = CharSize();
  if (pos < 0 || pos > LastPos() || size_ < cs) return line;
  std::string raw;
  // Two characters more than a line: the break after it, and its second half.
  const std::u16string chars = ReadChars(pos, kMaxLineSteps + 2, &raw);
  const int64_t avail = static_cast<int64_t>(chars.size());
  int64_t n = 0;
  while (n < avail && n < kMaxLineSteps && !IsBreak(chars[static_cast<size_t>(n)])) ++n;
  // Only a length cut with more text after it needs moving off a multi-unit character.
  if (n == kMaxLineSteps && n < avail && !IsBreak(chars[static_cast<size_t>(n)])) n = AdjustCut(chars, raw, n);
  line.text.resize(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i)
    line.text[static_cast<size_t>(i)] = Printable(chars[static_cast<size_t>(i)], true);
  line.consumed = n;
  if (wrap_ && n > 0) {
    const int availWidth = clientWidth_ - GutterPixels();
    // Only the first kWrapProbe characters are measured first; the whole line is measured only
    // when that prefix fits and the line is longer.
    std::vector<int> extents = TextExtents(std::u16string_view(line.text).substr(0, std::min<size_t>(line.text.size(), kWrapProbe)));
    if (extents.back() <= availWidth && static_cast<size_t>(n) > kWrapProbe) extents = TextExtents(line.text);
    if (extents.back() > availWidth) {
      int64_t fits = 0;  // the largest prefix that fits
      while (fits + 1 < static_cast<int64_t>(extents.size()) && extents[static_cast<size_t>(fits + 1)] <= availWidth) ++fits;
      int64_t cut = -1;
      // The search starts at the first character that no longer fits, so a blank just past the
      // edge can still end the line. The cut goes after the last space, tab or backslash.
      for (int64_t j = std::min(n, fits + 1) - 1; j >= 0; --j) {
        const char16_t c = line.text[static_cast<size_t>(j)];
        if (c == u' ' || c == u'\t' || c == u'\\') {
          cut = j + 1;
          break;
        }
      }
      // With no such character, the cut is hard at the fitting prefix, at least one character so
      // the line always advances, and kept off a split character.
      if (cut < 0) cut = AdjustCut(chars, raw, std::max<int64_t>(1, fits));
      line.consumed = cut;
      line.text.resize(static_cast<size_t>(cut));
      // One trailing space or tab is hidden from the text but still counted in consumed.
      if (!line.text.empty() && (line.text.back() == u' ' || line.text.back() == u'\t')) line.text.pop_back();
    }
  }
  int64_t i = line.consumed;
  // CR LF and LF CR are each one break; CR CR and LF LF are two.
  if (i < avail && IsBreak(chars[static_cast<size_t>(i)])) {
    line.followedByBreak = true;
    const char16_t c = chars[static_cast<size_t>(i)];
    ++i;
    if (i < avail && IsBreak(chars[static_cast<size_t>(i)]) && chars[static_cast<size_t>(i)] != c) ++i;
  }
  const int64_t next = pos + i * cs;
  // The end of the file by its size, not by what was read; a failed read ends the lines.
  const int64_t expected = std::min<int64_t>(kMaxLineSteps + 2, (size_ - pos) / cs);
  // next is -1 past the last character. It is also -1 when the read came back shorter than the
  // file size implies and everything read was used, so a failed read ends the lines instead of
  // looping.
  line.next = (next > LastPos() || (avail < expected && i >= avail)) ? -1 : next;
  return line;
}

int64_t TDocumentModel::GetLineText(int64_t offset, std::u16string* text) {
  // The offset is aligned to a character first; the result counts consumed characters, not bytes.
  LaidLine line = LayLine(RoundToChar(offset));
  if (text) *text = std::move(line.text);
  return line.consumed;
}

// A position from which lines are laid out exactly as from the file's start: the first
// character after a break (or the start), found at or before the text before x.
int64_t TDocumentModel::Anchor(int64_t x) {
  // Scans back in chunks of 4096 characters but no further than kBackScanChars characters. Breaks
  // right before x are skipped first, so an x at a line start anchors to the line before it.
  const int cs = CharSize();
  const int64_t limit = std::max<int64_t>(0, x - kBackScanChars * cs);
  bool inText = false;
  int64_t p = x;
  while (p > limit) {
    const int64_t chunkStart = std::max(limit, p - int64_t{4096} * cs);
    const std::u16string chars = ReadChars(chunkStart, (p - chunkStart) / cs);
    // A short read stops the scan at the current chunk's end.
    if (static_cast<int64_t>(chars.size()) * cs != p - chunkStart) return p;
    for (size_t i = chars.size(); i > 0; --i) {
      const bool brk = IsBreak(chars[i - 1]);
      if (!inText && brk) continue;
      inText = true;
      // Example: "ab\ncd" with x = 4 finds the LF at 2 and returns 3.
      if (brk) return chunkStart + static_cast<int64_t>(i) * cs;
    }
    p = chunkStart;
  }
  // No break within reach: lines are laid out from the scan limit.
  return limit;
}

// Line starts from the anchor up to and including x. The list is never empty, and its last entry
// is at or before x.
std::vector<int64_t> TDocumentModel::LineStartsUpTo(int64_t x) {
  std::vector<int64_t> starts;
  int64_t pos = Anchor(x);
  starts.push_back(pos);
  while (true) {
    const int64_t next = LayLine(pos).next;
    if (next < 0 || next > x) break;
    starts.push_back(next);
    pos = next;
  }
  return starts;
}

int64_t TDocumentModel::LineStartOf(int64_t offset) {
  const int cs = CharSize();
  if (size_ < cs || offset <= 0) return 0;
  // The offset is aligned and clipped to the last character. The last start at or before it is the
  // start of the displayed line that holds it.
  return LineStartsUpTo(std::min(RoundToChar(offset), LastPos())).back();
}

int64_t TDocumentModel::LastLineStart() { return LineStartOf(LastPos()); }

// Forward returns the next line's start. Backward returns the start of the line holding offset, or
// the line before when offset is itself a start. Both return -1 when no such line exists.
int64_t TDocumentModel::NextLinePos(TStepDirection direction, int64_t offset, std::u16string* text) {
  const int cs = CharSize();
  if (size_ < cs || offset < 0) return -1;
  offset = RoundToChar(offset);
  if (direction == TStepDirection::Forward) {
    LaidLine line = LayLine(offset);
    if (text) *text = std::move(line.text);
    return line.next;
  }
  if (offset == 0) return -1;
  // At most one past the last character, so the final line counts as one holding the offset.
  offset = std::min(offset, LastPos() + cs);
  const std::vector<int64_t> starts = LineStartsUpTo(offset);
  const int64_t previous = starts.back() < offset ? starts.back() : starts.size() > 1 ? starts[starts.size() - 2] : -1;
  if (previous >= 0 && text) *text = LayLine(previous).text;
  return previous;
}

void TDocumentModel::StepLines(int64_t n, TStepDirection direction, bool redraw, int64_t offset) {
  const int cs = CharSize();
  // The start is clamped to 0..one past the last character and aligned.
  int64_t pos = RoundToChar(std::clamp<int64_t>(offset, 0, std::max<int64_t>(0, LastPos() + cs)));
  if (size_ < cs) {
    pos = 0;
  } else if (direction == TStepDirection::Forward) {
    for (int64_t i = 0; i < n; ++i) {
      const int64_t next = LayLine(pos).next;
      if (next < 0) {
        // Running off the end lands on the last line's start, not past it.
        pos = LastLineStart();
        break;
      }
      pos = next;
    }
  } else {
    // Each logical line is laid out once, however many of its lines are stepped over.
    int64_t remaining = n;
    while (remaining > 0) {
      if (pos <= 0) {
        pos = 0;
        break;
      }
      const std::vector<int64_t> starts = LineStartsUpTo(pos);
      // before counts the starts strictly before pos. Example: starts [a,b,c,pos] and n = 2 give
      // before = 3 and pos = b. With n = 5, pos becomes a and the loop goes on from there with 2
      // left.
      const int64_t before = static_cast<int64_t>(starts.size()) - (starts.back() == pos ? 1 : 0);
      if (before <= 0) {
        pos = 0;
        break;
      }
      const int64_t take = std::min(remaining, before);
      pos = starts[static_cast<size_t>(before - take)];
      remaining -= take;
    }
  }
  // A start past the last character, such as one past the end, falls back to the last line.
  if (pos > LastPos()) pos = LastLineStart();
  PlaceView(pos);
  if (redraw) Redraw();
}

// ---------------------------------------------------------------- the page

TStrPosRecord TDocumentModel::HexRow(int64_t offset, int digits, int width, int row, const TViewerPage& page) {
  // Builds one hex row: the offset label, one cell per character with its hex digits and column,
  // and the character pane text.
  const bool units = mode_ == vmodeUHex;
  const int cs = CharSize();
  // Three columns per byte ("XX ") and five per Unicode unit ("XXXX ").
  const int step = units ? 5 : 3;
  TStrPosRecord rec;
  rec.offset = offset;
  rec.offsetText = HexDigits(static_cast<uint64_t>(offset), digits) + u":";
  std::string raw;
  const std::u16string chars = ReadChars(offset, width, &raw);
  const int count = static_cast<int>(chars.size());
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  for (int i = 0; i < count; ++i) {
    THexCell cell;
    // Cells start after the digits, the colon and the spacing; the second half gets one extra
    // column. Example: 8 digits and 16 bytes put cell 8 at 8+3+24+1 = 36.
    cell.column = digits + 3 + step * i + (i > width / 2 - 1 ? 1 : 0);
    cell.offset = offset + static_cast<int64_t>(i) * cs;
    // The colour alternates every two cells: cells 2, 3, 6, 7 and so on take the second colour.
    cell.secondColour = i % 4 >= 2;
    // A character's bytes are written from its last byte to its first.
    for (int k = cs - 1; k >= 0; --k) {
      const auto b = static_cast<unsigned char>(raw[static_cast<size_t>(i * cs + k)]);
      cell.digits += kDigits[b >> 4];
      cell.digits += kDigits[b & 15];
    }
    rec.cells.push_back(std::move(cell));
  }
  rec.text.resize(chars.size());
  for (size_t i = 0; i < chars.size(); ++i) rec.text[i] = Printable(chars[i], false);
  if (nonPrintable_)
    for (char16_t& c : rec.text)
      if (c == u' ') c = u'\u00B7';
  rec.length = count;
  rec.x = page.gutter + page.charColumn * page.charWidth;
  rec.y = row * page.lineHeight;
  rec.extents = TextExtents(rec.text);
  // The plain-text copy of the row, with the hex cells at their columns, is built only when a
  // document kind is set.
  if (docKind_ != TViewerDocKind::None) {
    std::u16string line = rec.offsetText;
    for (const THexCell& cell : rec.cells) {
      line.resize(static_cast<size_t>(cell.column), u' ');
      line += cell.digits;
    }
    line.resize(static_cast<size_t>(page.charColumn), u' ');
    rec.memoText = line + MemoText(rec.text, docKind_);
  }
  return rec;
}

// Layout runs from viewPos_. Widths are refitted first, and one row more than fits is laid out so
// that a partial last row is drawn.
TViewerPage TDocumentModel::LayoutPage() {
  UpdateFits();
  TViewerPage page;
  const TViewerMeasure& measure = Measure();
  const int cs = CharSize();
  page.viewPos = viewPos_;
  page.lineHeight = std::max(1, measure.LineHeight());
  page.charWidth = std::max(1, measure.CharWidth());
  page.gutter = GutterPixels();
  page.lines.Clear(cs, page.lineHeight);
  const int fullLines = std::max(1, LinesPerPage());
  const int lines = std::min(kMaxPageLines, LinesPerPage() + 1);
  if (size_ < cs) {
    page.endShown = true;
    return page;
  }
  // A probe read at the view position: if it fails, the page carries only the error text.
  Fetch(viewPos_, cs);
  if (!bufferOK_) {
    page.readError = true;
    page.errorText = u"Read error at offset " + HexDigits(static_cast<uint64_t>(viewPos_), OffsetDigits());
    return page;
  }
  const char16_t blankMark = u'\u00B7';
  // The end-of-line mark differs when the OEM font is in use.
  const char16_t endMark = UsesOemFont() ? u'\u25A0' : u'\u00B6';
  if (IsLineMode(mode_)) {
    int64_t pos = viewPos_;
    for (int i = 0; i < lines && pos >= 0; ++i) {
      LaidLine laid = LayLine(pos);
      TStrPosRecord rec;
      rec.offset = pos;
      rec.length = static_cast<int64_t>(laid.text.size());
      rec.x = page.gutter;
      rec.y = i * page.lineHeight;
      rec.followedByBreak = laid.followedByBreak;
      // A row begins a logical line at offset 0 or after a break. A failed read of the previous
      // character counts as a line start.
      if (pos == 0) {
        rec.beginsLogicalLine = true;
      } else {
        const std::u16string before = ReadChars(pos - cs, 1);
        rec.beginsLogicalLine = before.empty() || IsBreak(before[0]);
      }
      rec.text = std::move(laid.text);
      if (nonPrintable_) {
        for (char16_t& c : rec.text)
          if (c == u' ') c = blankMark;
        if (rec.followedByBreak) rec.text += endMark;
      }
      rec.extents = TextExtents(rec.text);
      rec.memoText = MemoText(rec.text, docKind_);
      // The last line counts up to the file size, since its next is -1.
      page.bytesShown += (laid.next < 0 ? size_ : laid.next) - pos;
      // The end counts as shown only when the last line lies within the wholly visible lines.
      if (laid.next < 0 && i < fullLines) page.endShown = true;
      page.lines.Add(std::move(rec));
      pos = laid.next;
    }
  } else if (mode_ == vmodeBinary) {
    for (int i = 0; i < lines; ++i) {
      const int64_t offset = viewPos_ + static_cast<int64_t>(i) * textWidth_;
      if (offset >= size_) break;
      const std::u16string chars = ReadChars(offset, textWidth_);
      TStrPosRecord rec;
      rec.offset = offset;
      rec.length = static_cast<int64_t>(chars.size());
      rec.x = page.gutter;
      rec.y = i * page.lineHeight;
      rec.text.resize(chars.size());
      for (size_t k = 0; k < chars.size(); ++k) rec.text[k] = Printable(chars[k], false);
      if (nonPrintable_)
        for (char16_t& c : rec.text)
          if (c == u' ') c = blankMark;
      rec.extents = TextExtents(rec.text);
      rec.memoText = MemoText(rec.text, docKind_);
      page.bytesShown += rec.length;
      page.lines.Add(std::move(rec));
    }
    // Same rule as EndShown for row modes.
    page.endShown = viewPos_ >= size_ - static_cast<int64_t>(fullLines) * BytesPerLine();
  } else {
    const bool units = mode_ == vmodeUHex;
    const int width = units ? textWidthUHex_ : textWidthHex_;
    const int step = units ? 5 : 3;
    const int digits = OffsetDigits();
    // Example: 8 digits and 16 bytes put the box at column 10, 50 wide, the separators at 10, 35
    // and 60, and the characters at 61.
    page.boxColumn = digits + 2;
    page.boxWidth = width * step + 2;
    page.separatorColumns = {digits + 2, digits + (width / 2) * step + 3, digits + step * width + 4};
    page.charColumn = digits + step * width + 5;
    for (int i = 0; i < lines; ++i) {
      const int64_t offset = viewPos_ + static_cast<int64_t>(i) * BytesPerLine();
      if (offset > LastPos()) break;
      TStrPosRecord rec = HexRow(offset, digits, width, i, page);
      // An empty row (a failed or short read) ends the page.
      if (rec.length == 0) break;
      page.bytesShown += rec.length * cs;
      page.lines.Add(std::move(rec));
    }
    page.endShown = viewPos_ >= size_ - static_cast<int64_t>(fullLines) * BytesPerLine();
  }
  // widest_ only grows until the next CloseSource; the horizontal scroll range depends on it.
  widest_ = std::max(widest_, page.lines.WidestLine());
  return page;
}

// ---------------------------------------------------------------- scroll bars

TScrollBarInfo TDocumentModel::VerticalScrollBar() {
  // Vertical bar: the range runs in rows (4..32767) and the position is in proportion to the
  // offset.
  TScrollBarInfo bar;
  const int cs = CharSize();
  // Hidden on a read error or with no whole character.
  if (!bufferOK_ || size_ < cs) return bar;
  // Hidden in line modes when the whole file fits on one screen from the start.
  if (IsLineMode(mode_) && viewPos_ == 0 && EndShown()) return bar;
  const int64_t bpl = BytesPerLine();
  bar.visible = true;
  bar.max = std::clamp<int64_t>(size_ / bpl, 4, 32767);
  bar.pos = std::min(bar.max, MulDiv(viewPos_, bar.max, size_));
  if (IsLineMode(mode_)) {
    bar.page = 0;
  } else {
    // Example: size 1600, 16-byte rows and 25 lines give max 100 and page 25. A page that covers
    // the whole range becomes max+1.
    int64_t page = std::max<int64_t>(1, MulDiv(static_cast<int64_t>(LinesPerPage()) * bpl, bar.max, size_));
    if (page >= bar.max) page = bar.max + 1;
    bar.page = std::min<int64_t>(page, 32767);
  }
  return bar;
}

TScrollBarInfo TDocumentModel::HorizontalScrollBar() {
  // The range is at least the client width plus the current offset, so the thumb never sits past
  // the end.
  TScrollBarInfo bar;
  if (!bufferOK_ || size_ == 0) return bar;
  // Wrapped line modes and fitted fixed-pitch binary rows never need sideways scrolling.
  if (IsLineMode(mode_) && wrap_) return bar;
  if (mode_ == vmodeBinary && fit_ && Measure().FixedPitch()) return bar;
  bar.visible = true;
  bar.max = std::max<int64_t>(widest_, int64_t{clientWidth_} + hViewPos_);
  bar.page = int64_t{clientWidth_} + 1;
  bar.pos = hViewPos_;
  return bar;
}

int64_t TDocumentModel::ThumbToOffset(int64_t thumb) const {
  // Maps a thumb back to an offset: thumb × size / rows, with rows capped at 32767 and at least 1.
  // Example: size 1600, 16-byte rows, thumb 50 gives 800.
  return MulDiv(size_, thumb, std::max<int64_t>(1, std::min<int64_t>(32767, size_ / BytesPerLine())));
}

void TDocumentModel::VScroll(TScrollCode code, int64_t thumb) {
  switch (code) {
    case TScrollCode::LineUp: LineUp(1); break;
    case TScrollCode::LineDown: LineDown(1); break;
    case TScrollCode::PageUp: PageUp(); break;
    case TScrollCode::PageDown: PageDown(); break;
    case TScrollCode::Top: ScrollToBegin(true); break;
    case TScrollCode::Bottom: ScrollToEnd(true); break;
    case TScrollCode::ThumbPosition:
    case TScrollCode::ThumbTrack: {
      const int64_t offset = ThumbToOffset(thumb);
      // Dragging forward while the end is shown is ignored, so the view cannot pass the end.
      if (!(EndShown() && offset >= viewPos_)) ScrollToOffset(offset, true);
      break;
    }
    case TScrollCode::EndScroll: break;
  }
  // OnScroll fires after every code, EndScroll included.
  if (OnScroll) OnScroll();
}

void TDocumentModel::HScroll(TScrollCode code, int64_t thumb) {
  switch (code) {
    // A line step sideways is 200 pixels; a page is the client width.
    case TScrollCode::LineUp: SetHViewPos(hViewPos_ - 200, true); break;
    case TScrollCode::LineDown: SetHViewPos(hViewPos_ + 200, true); break;
    case TScrollCode::PageUp: SetHViewPos(hViewPos_ - clientWidth_, true); break;
    case TScrollCode::PageDown: SetHViewPos(hViewPos_ + clientWidth_, true); break;
    case TScrollCode::Top: SetHViewPos(0, true); break;
    case TScrollCode::Bottom: SetHViewPos(widest_, true); break;
    case TScrollCode::ThumbPosition:
    case TScrollCode::ThumbTrack: SetHViewPos(static_cast<int>(std::clamp<int64_t>(thumb, 0, INT32_MAX)), true); break;
    case TScrollCode::EndScroll: break;
  }
  if (OnScroll) OnScroll();
}

// ---------------------------------------------------------------- selection

void TDocumentModel::SetSelection(int64_t start, int64_t length, bool scrollIntoView, bool notify) {
  // Ignored when closed, empty, with start outside the file or with a negative length.
  const int64_t cs = CharSize();
  if (!IsOpen() || size_ < cs || start < 0 || start > LastPos() || length < 0) return;
  // Both ends are aligned to characters and the length is clipped at the end. Example: 2-byte
  // characters, size 10, start 5 and length 7 give start 4 and length 6.
  start = start / cs * cs;
  length = std::min(length / cs * cs, LastPos() + cs - start);
  const bool changed = start != selStart_ || length != selLength_;
  selStart_ = start;
  selLength_ = length;
  if (scrollIntoView) ScrollIntoView(start);
  if (scrollIntoView || changed) Redraw();
  // OnSelectionChange fires only on a real change and only when notify is set.
  if (changed && notify && OnSelectionChange) OnSelectionChange();
}

void TDocumentModel::ScrollIntoView(int64_t start) {
  if (IsLineMode(mode_)) {
    // The selection's line is placed indentVert_ lines below the top.
    StepLines(indentVert_, TStepDirection::Backward, false, LineStartOf(start));
  } else {
    const int64_t bpl = BytesPerLine();
    const int64_t line = start / bpl * bpl;
    SetViewPos(std::max<int64_t>(0, line - indentVert_ * bpl));
  }
  // A page is laid out only to find the selection's pixel position.
  const TViewerPage page = LayoutPage();
  int x = 0, y = 0;
  if (!page.lines.PointFromOffset(start, x, y)) return;
  const int drawn = x - hViewPos_;
  // Outside the client area, within 4 pixels of its right edge, the view moves so the selection
  // starts indentHorz_ characters from the left.
  if (drawn < 0 || drawn > clientWidth_ - 4) SetHViewPos(x - indentHorz_ * page.charWidth);
}

bool TDocumentModel::IsDelimiter(int kind, std::string_view bytes, int64_t index) const {
  uint32_t c;
  if (CharSize() == 2) {
    const auto a = static_cast<unsigned char>(bytes[static_cast<size_t>(index)]);
    const auto b = static_cast<unsigned char>(bytes[static_cast<size_t>(index) + 1]);
    // A two-byte character's value is taken in the current byte order.
    c = byteOrder_ == TUnicodeByteOrder::BigEndian ? (a << 8 | b) : (b << 8 | a);
  } else {
    c = static_cast<unsigned char>(bytes[static_cast<size_t>(index)]);
  }
  if (c == 13 || c == 10) return true;
  // Kind 0 treats only breaks as delimiters, for line selection.
  if (kind == 0) return false;
  // The viewer's own word delimiters: the blank, ASCII punctuation but the underscore,
  // DEL and TAB (not the search's word rule).
  return c == 9 || (c >= 32 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 94) || c == 96 ||
         (c >= 123 && c <= 127);
}

void TDocumentModel::SelectAt(int kind, int64_t offset, int64_t steps) {
  const int64_t cs = CharSize();
  if (!IsOpen() || size_ < cs || offset < 0 || offset > LastPos()) return;
  offset = offset / cs * cs;
  steps = std::max<int64_t>(steps, 1);
  // The window reaches steps characters on each side of the offset, clipped to the file.
  const int64_t windowStart = std::max<int64_t>(0, offset - steps * cs);
  const int64_t windowEnd = std::min(LastPos() + cs, offset + (steps + 1) * cs);
  // A view, not a copy: nothing reads the source again before the ends are found.
  const std::string_view bytes = Fetch(windowStart, windowEnd - windowStart);
  // A short fetch leaves the selection unchanged.
  if (static_cast<int64_t>(bytes.size()) < windowEnd - windowStart) return;
  const int64_t at = offset - windowStart, end = static_cast<int64_t>(bytes.size());
  const auto [first, last] =
      kind == 0 ? app::ViewerLineAround(bytes.data(), end, at, steps, cs, byteOrder_ == TUnicodeByteOrder::BigEndian)
                : app::WalkToBreaks(end, at, steps, cs, [&](int64_t i) { return IsDelimiter(kind, bytes, i); });
  // first and last are byte positions in the window of the first and last selected character; the
  // last one is included by adding one character.
  SetSelection(windowStart + first, last - first + cs, false, true);
}

// SetSelection clips the length to whole characters.
void TDocumentModel::SelectAll() { SetSelection(0, size_, false, true); }

void TDocumentModel::SelectNone() {
  const bool changed = selStart_ != 0 || selLength_ != 0;
  selStart_ = selLength_ = 0;
  if (changed) Redraw();
}

std::string TDocumentModel::SelBytes(int64_t limit) {
  if (selLength_ <= 0) return {};
  // At most limit bytes, or 16 MiB when limit is not positive. The read bypasses the window
  // buffer.
  const int64_t count = std::min(limit > 0 ? limit : int64_t{16} << 20, selLength_);
  return ReadDirect(selStart_, count);
}

std::string TDocumentModel::SelText() {
  std::string bytes = SelBytes();  // not const: moved out, not copied
  // ANSI is returned as raw bytes; other encodings convert through UTF-16.
  if (encoding_ == vEncANSI) return bytes;
  return platform::WideToAnsi(CodepageStringToWide(bytes, encoding_));
}

std::u16string TDocumentModel::SelTextW() {
  // Decodes as UTF-16 in the current byte order, whatever the mode.
  return Utf16Units(SelBytes());
}

std::u16string TDocumentModel::Utf16Units(std::string_view bytes) const {
  const platform::CodePage order =
      byteOrder_ == TUnicodeByteOrder::BigEndian ? platform::kCpUtf16BE : platform::kCpUtf16LE;
  return *platform::MultiByteToWide(order, bytes);
}

bool TDocumentModel::CopyToClipboard(bool asHex) {
  bool ok = false;
  try {
    // Takes the text by value and returns the changed copy, replacing zero characters with blanks
    // so they are not copied to the clipboard.
    auto zerosToBlanks = [](auto text) {
      for (auto& c : text)
        if (c == 0) c = ' ';
      return text;
    };
    // UTF-8 documents are decoded from UTF-8 and Unicode modes from UTF-16. Other modes copy bytes
    // in the current encoding, or as hex when asked, with zeros kept in the hex form.
    if (docKind_ == TViewerDocKind::Utf8) {
      ok = CopyWideTextToClipboard(zerosToBlanks(textlib::DecodeUtf8(SelBytes())));
    } else if (IsUnicodeMode(mode_)) {
      ok = CopyWideTextToClipboard(zerosToBlanks(SelTextW()));
    } else {
      const std::string bytes = SelBytes();
      ok = CopyToClipboardEncoded(asHex ? StrToHexBytes(bytes) : zerosToBlanks(bytes), encoding_);
    }
  } catch (...) {
    // Any exception counts as a failed copy and shows the same message.
    ok = false;
  }
  if (!ok) MsgError(kMsgCannotCopyToClipboard);
  return ok;
}

}  // namespace search
