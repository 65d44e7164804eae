/*
 * Keeps the viewer's table of drawn lines and maps between pixels, file offsets and memo
 * positions. A page is cleared with a character size and line height, then lines are added up to a
 * cap. Hit tests walk the lines in order over their running extents, stepping charSize bytes per
 * character. MemoRangeOf decodes line prefixes with MemoText to turn a byte range into a memo
 * range.
 */
#include "search/engine/viewer_layout.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/utf8.h"
#include "textlib/unicode.h"

namespace search {

void TFixedWidthMeasure::Extents(std::u16string_view text, std::vector<int>& widths) const {
  widths.resize(text.size());
  int x = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A low surrogate after a high one completes a single glyph, so it repeats the previous width:
    // for "a" and then a pair, the widths are 8, 16, 16.
    const bool lowHalf = i > 0 && text[i] >= 0xDC00 && text[i] <= 0xDFFF && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF;
    if (!lowHalf) x += charWidth_;
    widths[i] = x;
  }
}

void TStrPositions::Clear(int charSize, int lineHeight) {
  lines_.clear();
  charSize_ = charSize;
  // Kept at least 1 so that a line's vertical band is never empty.
  lineHeight_ = std::max(1, lineHeight);
}

bool TStrPositions::Add(TStrPosRecord record) {
  if (Count() >= kMaxLines) return false;
  lines_.push_back(std::move(record));
  return true;
}

int64_t TStrPositions::OffsetFromPoint(int x, int y) const {
  if (lines_.empty()) return -1;
  if (y < lines_.front().y) return lines_.front().offset;
  for (const TStrPosRecord& line : lines_) {
    if (y < line.y || y >= line.y + lineHeight_) continue;
    if (x < line.x) return line.offset;
    for (int64_t i = 1; i <= line.length; ++i) {
      // A point picks the character whose middle lies right of it; with extents 0, 8, 16 the
      // middles are 4 and 12, so x = 5 past line.x gives offset + charSize.
      const int mid = line.x + (line.extents[static_cast<size_t>(i - 1)] + line.extents[static_cast<size_t>(i)]) / 2;
      if (mid > x) return line.offset + (i - 1) * charSize_;
    }
    return line.offset + line.length * charSize_;
  }
  const TStrPosRecord& last = lines_.back();
  return last.offset + last.length * charSize_;
}

bool TStrPositions::PointFromOffset(int64_t offset, int& x, int& y) const {
  for (const TStrPosRecord& line : lines_) {
    if (offset < line.offset || offset >= line.offset + line.length * charSize_) continue;
    // Extents begin at 0, so the first character stands at the line's own x.
    x = line.x + line.extents[static_cast<size_t>((offset - line.offset) / charSize_)];
    y = line.y;
    return true;
  }
  return false;
}

int TStrPositions::WidestLine() const {
  int widest = 0;
  for (const TStrPosRecord& line : lines_) widest = std::max(widest, line.x + (line.extents.empty() ? 0 : line.extents.back()));
  return widest;
}

std::u16string LenientUtf8ToWide(std::string_view bytes) {
  return *platform::utf8::Decode<platform::utf8::Policy::kLenientCp1252>(bytes);
}

std::u16string MemoText(std::u16string_view drawn, TViewerDocKind kind) {
  switch (kind) {
    case TViewerDocKind::None:
      return {};
    case TViewerDocKind::Unicode:
      return std::u16string(drawn);
    case TViewerDocKind::Ansi:
      return LenientUtf8ToWide(platform::WideToAnsi(drawn));
    case TViewerDocKind::Utf8: {
      std::u16string out = textlib::DecodeUtf8(platform::WideToAnsi(drawn));
      for (char16_t& c : out)
        if (c == 0x0C00 || c == 0x0C4D) c = u' ';
      return out;
    }
  }
  return {};
}

std::optional<TMemoRange> MemoRangeOf(const TStrPositions& lines, TViewerDocKind kind, int64_t start, int64_t length) {
  const int cs = lines.CharSize();
  const auto end = [cs](const TStrPosRecord& line) { return line.offset + line.length * cs; };
  // The memo column of a file offset inside or at the end of a line's text: its prefix
  // decoded as the memo decodes the whole line.
  const auto column = [&](const TStrPosRecord& line, int64_t offset) {
    // Clamped so that an offset in the line's break counts as its end; the prefix is decoded whole
    // because decoding can merge several drawn units into one memo unit, then capped at the memo
    // text's length.
    const int64_t chars = std::clamp<int64_t>((offset - line.offset) / cs, 0, line.length);
    const size_t decoded = MemoText(std::u16string_view(line.text).substr(0, static_cast<size_t>(chars)), kind).size();
    return std::min(decoded, line.memoText.size());
  };
  const std::vector<TStrPosRecord>& shown = lines.Lines();
  // The line that holds the start: the last one beginning at or before it, so a start
  // where a wrapped line ends is the next line's first character.
  size_t first = shown.size();
  for (size_t i = 0; i < shown.size() && shown[i].offset <= start; ++i) first = i;
  // No line begins at or before the start, or the start lies behind the last line's text, so
  // nothing of the range is shown.
  if (first == shown.size() || (first + 1 == shown.size() && start >= end(shown[first]))) return std::nullopt;
  // The line that holds the last byte.
  const int64_t stop = start + std::max<int64_t>(length, 0);
  size_t last = first;
  while (last + 1 < shown.size() && shown[last + 1].offset < stop) ++last;
  TMemoRange range;
  int64_t lineStart = 0;  // memo position of line i
  for (size_t i = 0; i <= last; ++i) {
    const TStrPosRecord& line = shown[i];
    if (i >= first) {
      const size_t from = i == first ? column(line, start) : 0;
      // The end column never falls below the start column, so a zero length gives an empty range
      // at the start.
      const size_t to = std::max(from, i == last ? column(line, std::min(stop, end(line))) : line.memoText.size());
      if (i == first) range.start = lineStart + static_cast<int64_t>(from);
      range.text += std::u16string_view(line.memoText).substr(from, to - from);
      if (i != last) range.text += u"\r\n";
    }
    // Every line, inside the range or not, advances the memo position by its text plus the CR LF
    // that joins it to the next.
    lineStart += static_cast<int64_t>(line.memoText.size()) + 2;
  }
  range.length = static_cast<int64_t>(range.text.size());
  return range;
}

}  // namespace search
