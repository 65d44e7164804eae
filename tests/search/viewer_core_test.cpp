// The viewer's document model without a window: positions, clamps, scroll-bar arithmetic,
// line splitting and the page layout, with a fixed-width measure standing in for the font.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/index/viewer_line.h"
#include "search/engine/document_model.h"
#include "search/engine/viewer_layout.h"
#include "tests/support/recording_sink.h"
#include "tests/support/temp_dir.h"

namespace {

using search::TDocumentModel;
using search::TStepDirection;
using search::TViewerDocKind;

// A stream whose bytes come from a function, so sizes beyond 4 GB cost nothing.
class GeneratedStream : public search::TViewerStream {
 public:
  // The generator form keeps no bytes: ReadAt asks `byteAt_` for each offset, so a stream of
  // several gigabytes costs only the bytes actually read, and `bytes_` stays empty.
  GeneratedStream(int64_t size, std::function<char(int64_t)> byteAt) : size_(size), byteAt_(std::move(byteAt)) {}
  // The string form leaves `byteAt_` empty, which makes ReadAt index `bytes_` instead; the size is
  // the string's length.
  explicit GeneratedStream(std::string bytes)
      : size_(static_cast<int64_t>(bytes.size())), bytes_(std::move(bytes)) {}
  // The model learns the length only from here, so the generator form can report a size far beyond
  // anything held in memory.
  int64_t Size() override { return size_; }
  // Copies at most `count` bytes starting at `offset` and returns how many it copied; a read that
  // starts at or past the end returns 0 rather than a negative count.
  int64_t ReadAt(int64_t offset, char* buffer, int64_t count) override {
    // Once `failReads` is set, every read reports -1, which is the path the read-error case drives
    // through the model's layout and its message box.
    if (failReads) return -1;
    // Clamps the count to the bytes left and never below zero: with size 10, offset 8 and count 5
    // it gives 2; with offset 12 it gives 0.
    const int64_t n = std::max<int64_t>(0, std::min(count, size_ - offset));
    for (int64_t i = 0; i < n; ++i)
      buffer[i] = byteAt_ ? byteAt_(offset + i) : bytes_[static_cast<size_t>(offset + i)];
    return n;
  }
  // Public so a case can switch failures on halfway, after a successful load.
  bool failReads = false;

 private:
  int64_t size_;
  std::function<char(int64_t)> byteAt_;
  std::string bytes_;
};

// A model over bytes, sized for `columns` fixed 8-pixel characters and `rows` lines.
struct Viewer {
  // The client size is two pixels plus `columns` by `rows` cells of the 8 by 16 measure, so 80 by
  // 25 gives 642 by 402. The measure and mode are set before the size is given and before the
  // stream is loaded.
  explicit Viewer(std::string bytes, search::TFileViewerMode mode = search::vmodeText, int columns = 80, int rows = 25)
      : stream(std::move(bytes)) {
    // `measure` and `stream` are declared before `model`, so both exist before the model is built
    // and outlive it, since the model is handed their addresses.
    model.SetMeasure(&measure);
    model.SetMode(mode);
    model.SetClientSize(2 + columns * 8, 2 + rows * 16);
    // A failed load is recorded without stopping, and the case goes on with whatever the model
    // then holds.
    EXPECT_TRUE(model.LoadStream(&stream));
  }
  // Starts at 0 only when the file holds at least one whole character, so an empty file, or a
  // one-byte file in a two-byte mode, yields no starts. It follows NextLinePos forward until it
  // returns a negative offset.
  std::vector<int64_t> ForwardStarts() {
    std::vector<int64_t> starts;
    for (int64_t p = model.FileSize() >= model.CharSize() ? 0 : -1; p >= 0; p = model.NextLinePos(TStepDirection::Forward, p))
      starts.push_back(p);
    return starts;
  }
  // Walks from the file size back to offset 0, inserting each start at the front, so the result
  // comes out ascending and can be compared element by element with ForwardStarts.
  std::vector<int64_t> BackwardStarts() {
    std::vector<int64_t> starts;
    for (int64_t p = model.NextLinePos(TStepDirection::Backward, model.FileSize()); p >= 0;
         p = model.NextLinePos(TStepDirection::Backward, p))
      starts.insert(starts.begin(), p);
    return starts;
  }
  // Reads each line's text at the starts found by forward stepping, so it shows how breaks, cuts
  // and wraps fall together.
  std::vector<std::u16string> Lines() {
    std::vector<std::u16string> lines;
    for (int64_t start : ForwardStarts()) {
      std::u16string text;
      model.GetLineText(start, &text);
      lines.push_back(text);
    }
    return lines;
  }
  // Every character is 8 pixels wide and 16 high; the pixel sums in the cases below, such as 2 +
  // 30 * 8, rest on these two numbers.
  search::TFixedWidthMeasure measure{8, 16};
  GeneratedStream stream;
  TDocumentModel model;
};

std::string Utf16LE(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// In the rows, sizes up to and including 2^32 - 1 get 8 digits; the larger sizes get 10 for 2^32
// and 2^36, 12 for 2^40 and 16 for 2^62.
TEST(ViewerPositions, OffsetDigitsFromTheFileSize) {
  struct Row {
    int64_t size;
    int digits;
  } rows[] = {{0, 8}, {15, 8}, {(int64_t{1} << 32) - 1, 8}, {int64_t{1} << 32, 10}, {int64_t{1} << 40, 12},
              {int64_t{1} << 36, 10}, {int64_t{1} << 62, 16}};
  for (const Row& row : rows) EXPECT_EQ(TDocumentModel::OffsetDigitsFor(row.size, 1), row.digits) << row.size;
  // A one-byte file that is shorter than a single two-byte character still gets the 8-digit
  // minimum.
  EXPECT_EQ(TDocumentModel::OffsetDigitsFor(1, 2), 8);  // shorter than one character
}

// Each row views the file with 4 rows. In hex mode, 100 bytes fill lines that start at 0, 16, ...,
// 96, so the last view position is 96 - 3 * 16 = 48. For UHex with 101 bytes, the last whole
// two-byte character starts at 98, which gives LastPos 98.
TEST(ViewerPositions, LastPosAndTheLargestViewPos) {
  struct Row {
    search::TFileViewerMode mode;
    size_t size;
    int64_t lastPos, maxView;
  } rows[] = {
      {search::vmodeText, 0, 0, 0},        {search::vmodeText, 10, 9, 6},
      {search::vmodeUnicode, 3, 0, 0},     {search::vmodeUnicode, 7, 4, 0},
      // 16 bytes per line, 4 rows: the last line at 96, three lines above it.
      {search::vmodeHex, 100, 99, 48},     {search::vmodeHex, 96, 95, 32},
      {search::vmodeHex, 20, 19, 0},       {search::vmodeUHex, 101, 98, 48},
  };
  // A fresh viewer is built for each row, so nothing from the last row's mode or size carries
  // over.
  for (const Row& row : rows) {
    // The 80 columns leave room for 16 hex bytes per line, which is the hex arithmetic the comment
    // in the rows assumes.
    Viewer v(std::string(row.size, 'x'), row.mode, 80, 4);
    EXPECT_EQ(v.model.LastPos(), row.lastPos) << row.size;
    EXPECT_EQ(v.model.MaxViewPos(), row.maxView) << row.size;
  }
}

// All rows change one model `m`, and each value is read back right after it is set. Hex widths
// fall to a multiple of 4 within 2..2048 (13 gives 12), text widths stay within 2..2048, and tab
// sizes within 1..16.
TEST(ViewerProperties, SettersClampAndRound) {
  TDocumentModel m;
  struct Row {
    std::function<void(int)> set;
    std::function<int()> get;
    int in, out;
  } rows[] = {
      {[&](int v) { m.SetTextWidthHex(v); }, [&] { return m.TextWidthHex(); }, 3, 2},
      {[&](int v) { m.SetTextWidthHex(v); }, [&] { return m.TextWidthHex(); }, 13, 12},
      {[&](int v) { m.SetTextWidthHex(v); }, [&] { return m.TextWidthHex(); }, 9999, 2048},
      {[&](int v) { m.SetTextWidthUHex(v); }, [&] { return m.TextWidthUHex(); }, 7, 4},
      {[&](int v) { m.SetTextWidthUHex(v); }, [&] { return m.TextWidthUHex(); }, -5, 2},
      {[&](int v) { m.SetTextWidth(v); }, [&] { return m.TextWidth(); }, 1, 2},
      {[&](int v) { m.SetTextWidth(v); }, [&] { return m.TextWidth(); }, 3000, 2048},
      {[&](int v) { m.SetTextWidth(v); }, [&] { return m.TextWidth(); }, 81, 81},
      {[&](int v) { m.SetTextSearchIndentVert(v); }, [&] { return m.TextSearchIndentVert(); }, -1, 0},
      {[&](int v) { m.SetTextSearchIndentHorz(v); }, [&] { return m.TextSearchIndentHorz(); }, 81, 80},
      {[&](int v) { m.SetTextTabSize(v); }, [&] { return m.TextTabSize(); }, 0, 1},
      {[&](int v) { m.SetTextTabSize(v); }, [&] { return m.TextTabSize(); }, 17, 16},
  };
  // The row's setter and getter lambdas capture `m` by reference, so they act on the model
  // declared above.
  for (const Row& row : rows) {
    row.set(row.in);
    EXPECT_EQ(row.get(), row.out) << row.in;
  }
  // Defaults, and a hex fit switched off restores them.
  TDocumentModel d;
  EXPECT_EQ(d.TextWidth(), 80);
  EXPECT_EQ(d.TextWidthHex(), 16);
  EXPECT_EQ(d.TextWidthUHex(), 8);
  EXPECT_EQ(d.TextGutterWidth(), 10);
  EXPECT_EQ(d.TextColorHex, 8388608u);
  EXPECT_EQ(d.TextColorHexBack, 15527148u);
  // A 1000-pixel-wide client gives the hex fit room for a width other than the default 16.
  d.SetClientSize(1000, 100);
  d.SetTextWidthFitHex(true);
  d.SetTextWidthFitUHex(true);
  EXPECT_NE(d.TextWidthHex(), 16);
  // Switching the fit off brings back 16 and 8, the widths that were in place before it was
  // switched on.
  d.SetTextWidthFitHex(false);
  d.SetTextWidthFitUHex(false);
  EXPECT_EQ(d.TextWidthHex(), 16);
  EXPECT_EQ(d.TextWidthUHex(), 8);
}

// A measure whose font reports zero sizes.
class ZeroMeasure : public search::TViewerMeasure {
 public:
  // Zero for every size, so any division the model makes by line height or character width would
  // be a division by zero.
  int LineHeight() const override { return 0; }
  int CharWidth() const override { return 0; }
  bool FixedPitch() const override { return true; }
  // Each character's advance comes out as zero, so a laid-out line has no width at all.
  void Extents(std::u16string_view text, std::vector<int>& widths) const override { widths.assign(text.size(), 0); }
};

// The rows are worked like this: a width of 802 less the 2-pixel margin, divided by 8, gives 100
// columns, and a height of 400 divided by 16 gives 25 lines. The zero row is clamped to 0 lines
// and widths of 2, and the huge row to 200 lines and 2048 columns.
TEST(ViewerPositions, PageFitsFromTheClientSize) {
  struct Row {
    int width, height;
    bool gutter;
    int lines, columns, hexBytes, unicodeUnits;
  } rows[] = {
      // (802 - 2) / 8 = 100 columns; (100 - 8 - 5) / 4 = 21 bytes, / 6 = 14 units.
      {802, 402, false, 25, 100, 21, 14},
      // The gutter takes 10 + 2 pixels: (802 - 12) / 8 = 98 columns.
      {802, 402, true, 25, 98, 21, 14},
      {0, 0, false, 0, 2, 2, 2},
      {100000, 100000, false, 200, 2048, 508, 339},
  };
  // A new model for each row, with its own 8 by 16 measure, so the gutter setting of one row does
  // not reach the next.
  for (const Row& row : rows) {
    search::TFixedWidthMeasure measure(8, 16);
    TDocumentModel m;
    m.SetMeasure(&measure);
    m.SetTextGutter(row.gutter);
    m.SetClientSize(row.width, row.height);
    EXPECT_EQ(m.LinesPerPage(), row.lines) << row.width;
    EXPECT_EQ(m.Columns(), row.columns) << row.width;
    EXPECT_EQ(m.FitHexBytes(), row.hexBytes) << row.width;
    EXPECT_EQ(m.FitUHexUnits(), row.unicodeUnits) << row.width;
    m.SetTextWidthFitHex(true);
    // With the fit switched on, the hex width is the fitted byte count rounded down to a multiple
    // of 4 and at least 2: 21 gives 20, 508 stays 508, and 2 rounds to 0 and is raised back to 2.
    EXPECT_EQ(m.TextWidthHex(), row.hexBytes / 4 * 4 < 2 ? 2 : std::max(2, row.hexBytes / 4 * 4)) << row.width;
  }
  // A font without height or width divides by nothing.
  ZeroMeasure zero;
  Viewer v("abc\r\ndef");
  // The font is swapped on a viewer that has already loaded two lines at the default 642 by 402
  // client.
  v.model.SetMeasure(&zero);
  v.model.SetTextWrap(true);
  // With a zero-sized font the page still reports 200 lines and 640 columns, and the layout below
  // still produces both lines.
  EXPECT_EQ(v.model.LinesPerPage(), 200);
  EXPECT_EQ(v.model.Columns(), 640);
  EXPECT_EQ(v.model.LayoutPage().lines.Count(), 2);
}

TEST(ViewerScrollBars, RangeThumbAndPage) {
  // 1,000 lines of 16 bytes in hex mode, 10 lines per page.
  Viewer v(std::string(16000, 'a'), search::vmodeHex, 80, 10);
  v.model.SetViewPos(8000);
  search::TScrollBarInfo bar = v.model.VerticalScrollBar();
  EXPECT_TRUE(bar.visible);
  EXPECT_EQ(bar.max, 1000);
  EXPECT_EQ(bar.pos, 500);
  EXPECT_EQ(bar.page, 10);
  EXPECT_EQ(v.model.ThumbToOffset(250), 4000);
  v.model.VScroll(search::TScrollCode::ThumbTrack, 250);
  EXPECT_EQ(v.model.ViewPos(), 4000);

  // Beyond 32,767 lines the range is scaled; 64-bit sizes keep their precision.
  GeneratedStream big(int64_t{5} << 30, [](int64_t) { return 'x'; });
  search::TFixedWidthMeasure measure;
  TDocumentModel m;
  m.SetMeasure(&measure);
  m.SetMode(search::vmodeHex);
  // A 642 by 162 client gives 80 columns and 10 rows, as the Viewer helper would.
  m.SetClientSize(642, 162);
  ASSERT_TRUE(m.LoadStream(&big));
  EXPECT_EQ(m.OffsetDigits(), 10);
  bar = m.VerticalScrollBar();
  EXPECT_EQ(bar.max, 32767);
  EXPECT_EQ(bar.page, 1);
  // The top of the scaled range maps exactly onto the file size, with no loss from 32-bit
  // arithmetic.
  EXPECT_EQ(m.ThumbToOffset(32767), int64_t{5} << 30);
  m.VScroll(search::TScrollCode::ThumbTrack, 16384);
  // The thumb's share of the file, size * 16384 / 32767, computed in 64 bits (5 * 2^44 fits), then
  // rounded down to a 16-byte hex line.
  EXPECT_EQ(m.ViewPos(), (int64_t{5} << 30) * 16384 / 32767 / 16 * 16);
  m.ScrollToEnd(false);
  EXPECT_EQ(m.ViewPos(), m.MaxViewPos());
  // Mapping the last page's offset back onto the scaled range may fall one step short of 32767, so
  // only 32766 or more is required.
  EXPECT_GE(m.VerticalScrollBar().pos, 32766);

  // A short text that fits needs no bar; nor does an empty one.
  Viewer small("one\r\ntwo");
  EXPECT_FALSE(small.model.VerticalScrollBar().visible);
  Viewer empty("");
  EXPECT_FALSE(empty.model.VerticalScrollBar().visible);
  EXPECT_FALSE(empty.model.HorizontalScrollBar().visible);
  // Once wrapping is on, a short text needs no horizontal bar either.
  small.model.SetTextWrap(true);
  EXPECT_FALSE(small.model.HorizontalScrollBar().visible);
}

TEST(ViewerScrollBars, ThumbDoesNotScrollFurtherWhileTheEndIsShown) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\n";
  Viewer v(text, search::vmodeText, 80, 10);
  v.model.ScrollToEnd(false);
  const int64_t end = v.model.ViewPos();
  EXPECT_TRUE(v.model.EndShown());
  v.model.VScroll(search::TScrollCode::ThumbTrack, v.model.VerticalScrollBar().max);
  EXPECT_EQ(v.model.ViewPos(), end);
  v.model.VScroll(search::TScrollCode::ThumbTrack, 0);
  EXPECT_EQ(v.model.ViewPos(), 0);
  // A window grown taller while the end is shown shows the end again.
  v.model.ScrollToEnd(false);
  v.model.SetClientSize(2 + 80 * 8, 2 + 20 * 16);
  std::u16string line;
  v.model.GetLineText(v.model.ViewPos(), &line);
  EXPECT_EQ(line, u"line 80");
}

// The rows show the breaks: "\r\n" and "\n\r" each count as one break, while a lone CR or LF
// counts as a break of its own. A final break adds no empty line, a control byte is drawn as '.',
// and a tab is kept as it is.
TEST(ViewerLines, BreaksAndTheMaximalLength) {
  struct Row {
    std::string text;
    std::vector<std::u16string> lines;
  } rows[] = {
      {"\r\n\r\n", {u"", u""}},
      {"a\n\rb", {u"a", u"b"}},
      {"a\rb\nc\r\nd", {u"a", u"b", u"c", u"d"}},
      {"\n\r\n", {u"", u""}},
      {"a\r\rb", {u"a", u"", u"b"}},
      {"tab\there\x01", {u"tab\there."}},
      {"", {}},
  };
  for (const Row& row : rows) {
    Viewer v(row.text);
    EXPECT_EQ(v.Lines(), row.lines) << row.text;
  }
  // A line with no break is cut every 2,048 characters, so 5,000 characters give 2,048 + 2,048 +
  // 904.
  Viewer v(std::string(5000, 'x'));
  std::vector<size_t> lengths;
  for (const std::u16string& line : v.Lines()) lengths.push_back(line.size());
  EXPECT_EQ(lengths, (std::vector<size_t>{2048, 2048, 904}));
}

// Wrapping breaks after the last blank or backslash that fits in the line. A backslash stays at
// the end of its line, while a blank is dropped; with neither, the line is cut hard at the column
// count.
TEST(ViewerLines, WrapAfterTheLastBlankOrBackslash) {
  struct Row {
    std::string text;
    int columns;
    std::vector<std::u16string> lines;
  } rows[] = {
      {"the quick brown fox", 12, {u"the quick", u"brown fox"}},
      {"C:\\Programme\\Quarry\\daten.txt", 14, {u"C:\\Programme\\", u"Quarry\\", u"daten.txt"}},
      {"abcdefghij", 4, {u"abcd", u"efgh", u"ij"}},
      // A blank just beyond the prefix still ends the line, and is not shown.
      {"abcd efgh", 4, {u"abcd", u"efgh"}},
  };
  for (const Row& row : rows) {
    Viewer v(row.text, search::vmodeText, row.columns);
    v.model.SetTextWrap(true);
    EXPECT_EQ(v.Lines(), row.lines) << row.text;
  }
}

// The line lengths (i * 37) % 90 run from 0 to 89, so at 40 columns some lines wrap. All five
// break forms appear, and the closing 7,000 'z' pass three 2,048 cuts, so the backward steps have
// to find the same cuts and wraps as the forward ones.
TEST(ViewerLines, ForwardAndBackwardSteppingAgree) {
  std::string text;
  for (int i = 0; i < 300; ++i) {
    text += std::string(static_cast<size_t>((i * 37) % 90), static_cast<char>('a' + i % 26));
    if (i % 7 == 0) text += " path\\to\\file and more words ";
    text += i % 5 == 0 ? "\r\n" : i % 5 == 1 ? "\n\r" : i % 5 == 2 ? "\r" : i % 5 == 3 ? "\n\n" : "\r\n\r\n";
  }
  text += std::string(7000, 'z');  // a run longer than three lines, at the end
  for (bool wrap : {false, true}) {
    for (auto mode : {search::vmodeText, search::vmodeUnicode}) {
      std::string bytes = text;
      // Every character of the text is below 0x80, so widening each one to a UTF-16 unit gives the
      // same lines in Unicode mode.
      if (mode == search::vmodeUnicode) bytes = Utf16LE(std::u16string(text.begin(), text.end()));
      Viewer v(bytes, mode, 40);
      v.model.SetTextWrap(wrap);
      const std::vector<int64_t> forward = v.ForwardStarts();
      EXPECT_EQ(v.BackwardStarts(), forward) << wrap;
      // StepLines by many lines at once lands where single steps land.
      v.model.StepLines(250, TStepDirection::Forward, false, 0);
      EXPECT_EQ(v.model.ViewPos(), forward[250]);
      // Stepping 230 lines back from start 250 must land exactly on start 20.
      v.model.StepLines(230, TStepDirection::Backward, false, v.model.ViewPos());
      EXPECT_EQ(v.model.ViewPos(), forward[20]);
      // A step count far past the end stops at the last line start rather than running beyond it.
      v.model.StepLines(100000, TStepDirection::Forward, false, 0);
      EXPECT_EQ(v.model.ViewPos(), forward.back());
    }
  }
}

// "first\r\n" takes 7 bytes and "second\r\n" 8, so the third line starts at 15; offset 18 lies
// inside that line and is moved back to its start.
TEST(ViewerLines, ScrollToALineStartKeepsIt) {
  Viewer v("first\r\nsecond\r\nthird line\r\nfourth");
  v.model.ScrollToOffset(7, false);
  EXPECT_EQ(v.model.ViewPos(), 7);
  v.model.ScrollToOffset(18, false);  // inside "third line"
  EXPECT_EQ(v.model.ViewPos(), 15);
  v.model.ScrollToOffset(15, false);
  EXPECT_EQ(v.model.ViewPos(), 15);
  v.model.LineUp(1);
  EXPECT_EQ(v.model.ViewPos(), 7);
}

TEST(ViewerLines, StepsOfManyLinesDoNotJumpToTheEnd) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "line " + std::to_string(i) + "\r\n";
  Viewer v(text, search::vmodeText, 80, 25);
  v.model.StepLines(50000, TStepDirection::Forward, false, 0);
  std::u16string line;
  v.model.GetLineText(v.model.ViewPos(), &line);
  EXPECT_EQ(line, u"line 50000");
  v.model.LineUp(30000);
  v.model.GetLineText(v.model.ViewPos(), &line);
  EXPECT_EQ(line, u"line 20000");
  // The last page starts 25 lines above the end, the file being far larger than the buffer.
  v.model.ScrollToEnd(false);
  v.model.GetLineText(v.model.ViewPos(), &line);
  EXPECT_EQ(line, u"line 99975");
  EXPECT_TRUE(v.model.EndShown());
  // At the end, LineDown does not move the view.
  v.model.LineDown(1);
  v.model.GetLineText(v.model.ViewPos(), &line);
  EXPECT_EQ(line, u"line 99975");
}

// Each line is 99 'q' and an LF, 100 bytes, and the loop stops at exactly 1,300,000 bytes, which
// is 13,000 lines.
TEST(ViewerLines, PageEndIsJudgedByTheFileSize) {
  // Lines across the end of the three-block buffer are whole, and the page beyond it is
  // no end of the file.
  std::string text;
  while (text.size() < 1300000) text += std::string(99, 'q') + "\n";
  Viewer v(text, search::vmodeText, 200, 50);
  const int64_t block = v.model.BlockSize();
  // 1,000 bytes before the end of three blocks; the view goes back to a line start, and the 51
  // laid-out lines, all of length 99, run past the buffered blocks.
  v.model.ScrollToOffset(3 * block - 1000, false);
  const search::TViewerPage page = v.model.LayoutPage();
  EXPECT_FALSE(page.endShown);
  ASSERT_EQ(page.lines.Count(), 51);
  for (const auto& line : page.lines.Lines()) EXPECT_EQ(line.length, 99) << line.offset;
  EXPECT_EQ(v.ForwardStarts().size(), text.size() / 100);
}

// 200 lines of "Zeile X\r\n" (9 units, 18 bytes each) plus one stray byte give an odd size of
// 3,601.
TEST(ViewerUnicode, OffsetsAreRoundedToTheCharacterSize) {
  // An odd-sized file in a Unicode mode: the end, a mode change and a selection stay even.
  std::u16string text;
  for (int i = 0; i < 200; ++i) text += u"Zeile " + std::u16string(1, u'A' + i % 26) + u"\r\n";
  std::string bytes = Utf16LE(text) + "x";
  Viewer v(bytes, search::vmodeText, 80, 10);
  v.model.SetViewPos(1001);
  // In text mode a one-byte character allows the odd position 1001.
  EXPECT_EQ(v.model.ViewPos(), 1001);
  v.model.SetMode(search::vmodeUnicode);
  EXPECT_EQ(v.model.ViewPos() % 2, 0);
  // In Unicode mode 1001 becomes a line start, 1000 / 18 * 18 = 990, which is even.
  EXPECT_EQ(v.model.ViewPos(), 1000 / 18 * 18);
  v.model.ScrollToEnd(false);
  EXPECT_EQ(v.model.ViewPos() % 2, 0);
  std::u16string line;
  v.model.GetLineText(v.model.ViewPos(), &line);
  EXPECT_EQ(line, u"Zeile I");  // 200 - 10 = line 190
  for (auto mode : {search::vmodeUnicode, search::vmodeUHex}) {
    v.model.SetMode(mode);
    // Both Unicode modes make the selection even: start 5 becomes 4 and length 7 becomes 6.
    v.model.SetSelection(5, 7);
    EXPECT_EQ(v.model.SelStart(), 4);
    EXPECT_EQ(v.model.SelLength(), 6);
    v.model.SetViewPos(33);
    EXPECT_EQ(v.model.ViewPos() % 2, 0);
    const search::TViewerPage page = v.model.LayoutPage();
    for (const auto& rec : page.lines.Lines()) EXPECT_EQ(rec.offset % 2, 0);
  }
  // The last, incomplete byte is no character.
  v.model.SetMode(search::vmodeUnicode);
  // Whole characters start at even offsets up to 3,598; the byte at 3,600 has no partner, so
  // LastPos is the size less 3.
  EXPECT_EQ(v.model.LastPos(), static_cast<int64_t>(bytes.size()) - 3);
  v.model.SelectAll();
  // Select-all covers the 3,600 bytes of whole characters and leaves the stray byte out.
  EXPECT_EQ(v.model.SelLength(), static_cast<int64_t>(bytes.size()) - 1);
}

// 2,047 'a' followed by the two bytes of é: a cut at 2,048 would split é, so the first line ends
// at 2,047 and é opens the second.
TEST(ViewerLines, CutsKeepCharactersWhole) {
  // UTF-8 stores: the 2,048 cut and the wrap move back before a sequence.
  {
    Viewer v(std::string(2047, 'a') + "\xC3\xA9" + "b", search::vmodeText);
    v.model.SetDocKind(TViewerDocKind::Utf8);
    EXPECT_EQ(v.ForwardStarts(), (std::vector<int64_t>{0, 2047}));
    const search::TViewerPage page = v.model.LayoutPage();
    EXPECT_EQ(page.lines[1].memoText, u"\u00E9b");
  }
  {
    // "abc", then € in three bytes, then "def", at 4 columns: the line cannot end at byte 4,
    // inside €, so it ends at 3; the next line is € plus d, four bytes, and ends at 7.
    Viewer v("abc\xE2\x82\xAC" "def", search::vmodeText, 4);
    v.model.SetDocKind(TViewerDocKind::Ansi);
    v.model.SetTextWrap(true);
    EXPECT_EQ(v.ForwardStarts(), (std::vector<int64_t>{0, 3, 7}));
    const search::TViewerPage page = v.model.LayoutPage();
    EXPECT_EQ(page.lines[0].memoText, u"abc");
    EXPECT_EQ(page.lines[1].memoText, u"\u20ACd");
  }
  // UTF-16: a surrogate pair on the 2,048 boundary goes whole to the next line.
  {
    // The pair would span units 2,047 and 2,048, so the whole pair moves to the second line, which
    // starts at byte 2,047 * 2.
    std::u16string text(2047, u'a');
    text += u"\U0001F600z";
    Viewer v(Utf16LE(text), search::vmodeUnicode);
    EXPECT_EQ(v.ForwardStarts(), (std::vector<int64_t>{0, 2047 * 2}));
    EXPECT_EQ(v.Lines()[1], u"\U0001F600z");
  }
}

// 2,048 blanks then CR LF and "x": with non-printables shown, each blank becomes a middle dot and
// the line gets a pilcrow, which makes 2,049 characters.
TEST(ViewerLayout, ExtentsAndMarksOfALongLine) {
  Viewer v(std::string(2048, ' ') + "\r\nx", search::vmodeText);
  v.model.SetTextNonPrintable(true);
  const search::TViewerPage page = v.model.LayoutPage();
  ASSERT_EQ(page.lines.Count(), 2);
  const search::TStrPosRecord& line = page.lines[0];
  EXPECT_EQ(line.text.size(), 2049u);
  EXPECT_EQ(line.text[0], u'\u00B7');
  EXPECT_EQ(line.text.back(), u'\u00B6');
  // Extents hold one more boundary than there are characters, with the last at 2,049 * 8.
  EXPECT_EQ(line.extents.size(), 2050u);
  EXPECT_EQ(line.extents.back(), 2049 * 8);
  EXPECT_TRUE(line.followedByBreak);
  EXPECT_TRUE(page.lines[1].beginsLogicalLine);
  EXPECT_FALSE(page.lines[1].followedByBreak);
  // Hit testing on the recorded lines.
  EXPECT_EQ(page.lines.OffsetFromPoint(2 + 8 * 3 + 5, 3), 4);
  // y = 20 is on the second row, whose line starts after 2,048 blanks and CR LF, at 2,050.
  EXPECT_EQ(page.lines.OffsetFromPoint(0, 20), 2050);
  // A point below and to the right of all the text gives the file size, 2,051.
  EXPECT_EQ(page.lines.OffsetFromPoint(500, 500), 2051);
  int x = 0, y = 0;
  ASSERT_TRUE(page.lines.PointFromOffset(2050, x, y));
  // The second line starts at the 2-pixel margin, one row (16 pixels) down.
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 16);
}

// At tab size 4 the stops fall every 32 pixels: 'a' ends at 8 and the tab runs to 32, then "bc"
// ends at 48 and the next tab reaches 64.
TEST(ViewerLayout, TabsAdvanceToTheNextStop) {
  Viewer v("a\tbc\td", search::vmodeText);
  v.model.SetTextTabSize(4);
  const search::TViewerPage page = v.model.LayoutPage();
  EXPECT_EQ(page.lines[0].extents, (std::vector<int>{0, 8, 32, 40, 48, 64, 72}));
}

// Eight bytes per line, with eight-digit offsets. Separators stand at columns 10, 23 and 36, and
// the characters begin at column 37.
TEST(ViewerLayout, HexRowsAsColumns) {
  Viewer v("ABCDEFGHIJ\x01 ", search::vmodeHex);
  v.model.SetTextWidthHex(8);
  v.model.SetDocKind(TViewerDocKind::Ansi);
  search::TViewerPage page = v.model.LayoutPage();
  ASSERT_EQ(page.lines.Count(), 2);
  EXPECT_EQ(page.separatorColumns, (std::array<int, 3>{10, 23, 36}));
  EXPECT_EQ(page.charColumn, 37);
  EXPECT_EQ(page.lines[0].memoText, u"00000000:  41 42 43 44  45 46 47 48  ABCDEFGH");
  // The second row has four bytes and is padded out to the character column; 0x01 is drawn as '.',
  // and the blank is kept.
  EXPECT_EQ(page.lines[1].memoText, u"00000008:  49 4A 01 20" + std::u16string(15, u' ') + u"IJ. ");
  EXPECT_EQ(page.lines[1].cells[2].offset, 10);
  EXPECT_TRUE(page.lines[1].cells[2].secondColour);
  EXPECT_EQ(page.lines[0].x, 2 + 37 * 8);
  // Two pixels past two characters into the character column, which gives byte 2 of the first row.
  EXPECT_EQ(page.lines.OffsetFromPoint(2 + 37 * 8 + 8 * 2 + 1, 1), 2);

  Viewer u(Utf16LE(u"AB\u20AC"), search::vmodeUHex);
  u.model.SetTextWidthUHex(4);
  u.model.SetDocKind(TViewerDocKind::Unicode);
  page = u.model.LayoutPage();
  // In UHex each unit shows as four hex digits, and € is shown as the character itself in the text
  // column.
  EXPECT_EQ(page.lines[0].memoText, u"00000000:  0041 0042  20AC       AB\u20AC");

  // Binary mode cuts at 6 bytes and draws CR and LF as dots, so bytes 6 to 11 read "ne..li"; the
  // 18 bytes make three lines.
  Viewer b("line one\r\nline two", search::vmodeBinary);
  b.model.SetTextWidth(6);
  b.model.SetDocKind(TViewerDocKind::Ansi);
  page = b.model.LayoutPage();
  ASSERT_EQ(page.lines.Count(), 3);
  EXPECT_EQ(page.lines[1].memoText, u"ne..li");
  EXPECT_TRUE(page.endShown);
}

// The rows cover each kind. None gives no memo text, and Unicode passes the drawn text through
// unchanged. Ansi treats the drawn characters as bytes and decodes UTF-8 where a sequence is
// valid, keeping the other characters as they are, as the A-umlaut and euro rows show.
TEST(ViewerMemo, TextsByTheDocumentKind) {
  struct Row {
    std::u16string drawn;
    TViewerDocKind kind;
    std::u16string memo;
  } rows[] = {
      {u"abc", TViewerDocKind::None, u""},
      {u"\u00C3\u00A4rger", TViewerDocKind::Ansi, u"\u00E4rger"},
      // A byte that starts no sequence is its code page 1252 character, not a C1 control.
      {u"\u20AC x \u00E4", TViewerDocKind::Ansi, u"\u20AC x \u00E4"},
      {u"\u00C3", TViewerDocKind::Ansi, u"\u00C3"},
      {u"\u00E2\u201A\u00AC", TViewerDocKind::Ansi, u"\u20AC"},
      {u"\u00F0\u0178\u02DC\u20AC", TViewerDocKind::Ansi, u"\U0001F600"},
      {u"\u00E4\u00B8A", TViewerDocKind::Ansi, u"\u00E4\u00B8A"},
      {u"\u00E0\u00B0\u20AC|\u00E0\u00B1\u008D", TViewerDocKind::Utf8, u" | "},
      {u"\u00C3\u00A4", TViewerDocKind::Utf8, u"\u00E4"},
      {u"\u00C3\u00A4", TViewerDocKind::Unicode, u"\u00C3\u00A4"},
  };
  // MemoText is a free function, so the rows need no model.
  for (const Row& row : rows) EXPECT_EQ(search::MemoText(row.drawn, row.kind), row.memo);
}

// Two models each own their file, so closing `b` leaves `a` readable; SelectAt with 0 selects the
// whole line.
TEST(ViewerSource, EachModelReadsItsOwnFile) {
  testsupport::TempDrive drive;
  testsupport::ScopedRecordingSink sink;
  drive.WriteFile("a.txt", "alpha");
  drive.WriteFile("b.txt", "bravo");
  TDocumentModel a, b;
  ASSERT_TRUE(a.Open(drive.Drive(u"a.txt")));
  ASSERT_TRUE(b.Open(drive.Drive(u"b.txt")));
  b.CloseSource();
  a.SelectAt(0, 0);
  EXPECT_EQ(a.SelText(), "alpha");
  // The same name again: no reload while the file is unchanged (the selection stays) ...
  ASSERT_TRUE(a.Open(drive.Drive(u"a.txt")));
  EXPECT_EQ(a.SelText(), "alpha");
  // ... and a fresh open after its own handle was closed.
  a.CloseSource();
  ASSERT_TRUE(a.Open(drive.Drive(u"a.txt")));
  EXPECT_EQ(a.SelLength(), 0);
  a.SelectAt(0, 1);
  EXPECT_EQ(a.SelText(), "alpha");
  EXPECT_TRUE(sink->Boxes().empty());

  // A missing file yields exactly one box, naming the path in quotes, and leaves the model closed.
  EXPECT_FALSE(a.Open(drive.Drive(u"missing.txt")));
  ASSERT_EQ(sink->Boxes().size(), 1u);
  EXPECT_EQ(sink->Boxes()[0].text, u"Cannot open file: \"" + drive.Drive(u"missing.txt") + u"\"");
  EXPECT_EQ(sink->Boxes()[0].caption, u"Viewer");
  EXPECT_FALSE(a.IsOpen());
}

// A named pipe, a device and a folder are no files to view: refused at once, as a
// missing file is. The pipe's writing end is held open with bytes waiting in it, so that
// a wrong open would read those rather than wait for a writer.
TEST(ViewerSource, OnlyRegularFilesOpen) {
  testsupport::TempDrive drive;
  testsupport::ScopedRecordingSink sink;
  ASSERT_EQ(::mkfifo(drive.Posix("rohr.txt").c_str(), 0600), 0);
  const int writer = ::open(drive.Posix("rohr.txt").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "waiting\n", 8), 8);
  // A link to /dev/zero gives a device behind an ordinary-looking name.
  ASSERT_EQ(::symlink("/dev/zero", drive.Posix("null.txt").c_str()), 0);
  ASSERT_EQ(::mkdir(drive.Posix("ordner").c_str(), 0700), 0);
  drive.WriteFile("a.txt", "alpha");
  TDocumentModel model;
  // Before each name a good file is opened first and the sink is cleared, so every refusal is seen
  // to close the previous file and to raise just one box.
  for (const char16_t* name : {u"missing.txt", u"rohr.txt", u"null.txt", u"ordner"}) {
    ASSERT_TRUE(model.Open(drive.Drive(u"a.txt")));
    sink->Clear();
    EXPECT_FALSE(model.Open(drive.Drive(name)));
    ASSERT_EQ(sink->Boxes().size(), 1u);
    EXPECT_EQ(sink->Boxes()[0].text, u"Cannot open file: \"" + drive.Drive(name) + u"\"");
    EXPECT_FALSE(model.IsOpen());
  }
  ::close(writer);
}

// Every 64th byte is an LF, so lines are 63 'a' plus the break; at 25 rows the end page starts 25
// * 64 bytes before the end.
TEST(ViewerSource, StreamsOfAnySizeAndTheirReadFailures) {
  testsupport::ScopedRecordingSink sink;
  GeneratedStream stream(int64_t{6} << 30, [](int64_t i) { return i % 64 == 63 ? '\n' : 'a'; });
  search::TFixedWidthMeasure measure;
  TDocumentModel m;
  m.SetMeasure(&measure);
  m.SetClientSize(802, 402);
  ASSERT_TRUE(m.LoadStream(&stream));
  EXPECT_EQ(m.FileSize(), int64_t{6} << 30);
  m.ScrollToEnd(false);
  EXPECT_EQ(m.ViewPos(), (int64_t{6} << 30) - 25 * 64);
  m.SelectAll();
  // Select-all covers 6 GiB, but the bytes handed back stop at 16 MiB; an explicit limit of 100
  // gives 100.
  EXPECT_EQ(m.SelBytes().size(), size_t{16} << 20);
  EXPECT_EQ(m.SelBytes(100).size(), 100u);
  EXPECT_TRUE(sink->Boxes().empty());

  stream.failReads = true;
  m.ScrollToOffset(int64_t{3} << 30, false);
  const search::TViewerPage page = m.LayoutPage();
  EXPECT_TRUE(page.readError);
  // The offset 3 << 30 is printed in the 10 digits this size calls for.
  EXPECT_EQ(page.errorText, u"Read error at offset 00C0000000");
  // After a read failure the vertical bar is hidden, and one "Cannot read stream" box is raised.
  EXPECT_FALSE(m.VerticalScrollBar().visible);
  ASSERT_FALSE(sink->Boxes().empty());
  EXPECT_EQ(sink->Boxes()[0].text, u"Cannot read stream");
  EXPECT_EQ(sink->Boxes()[0].caption, u"Viewer");
}

// ftruncate makes a sparse file of 4 GiB plus 4,096 bytes; only the tail is written, and the rest
// reads as zeros.
TEST(ViewerSource, SparseFileBeyondFourGigabytes) {
  testsupport::TempDrive drive;
  const int64_t size = (int64_t{4} << 30) + 4096;
  const int fd = ::open(drive.Posix("big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  const std::string tail = "\r\nlast words";
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), size - static_cast<int64_t>(tail.size())),
            static_cast<ssize_t>(tail.size()));
  ::close(fd);
  search::TFixedWidthMeasure measure;
  TDocumentModel m;
  m.SetMeasure(&measure);
  m.SetClientSize(802, 402);
  ASSERT_TRUE(m.Open(drive.Drive(u"big.bin")));
  EXPECT_EQ(m.FileSize(), size);
  EXPECT_EQ(m.OffsetDigits(), 10);
  m.ScrollToOffset(size - 3, false);
  // "last words" is 10 bytes, so an offset 3 bytes before the end moves back to the start of that
  // line.
  EXPECT_EQ(m.ViewPos(), size - 10);
  std::u16string line;
  m.GetLineText(m.ViewPos(), &line);
  EXPECT_EQ(line, u"last words");
  m.SelectAt(1, size - 3);
  EXPECT_EQ(m.SelText(), "words");
  m.SetMode(search::vmodeHex);
  // Hex mode rounds the view down to 16 bytes: size - 10 becomes the line shown as 0100000FF0.
  EXPECT_EQ(m.ViewPos(), (size - 10) / 16 * 16);
  EXPECT_EQ(m.LayoutPage().lines[0].offsetText, u"0100000FF0:");
}

TEST(ViewerSelection, ScrollIntoViewAndNotify) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += std::string(static_cast<size_t>(i % 50 + 1), 'w') + "\n";
  Viewer v(text, search::vmodeText, 20, 10);
  int notified = 0;
  v.model.OnSelectionChange = [&] { ++notified; };
  const std::vector<int64_t> starts = v.ForwardStarts();
  v.model.SetSelection(starts[48] + 30, 3, true, true);
  EXPECT_EQ(v.model.ViewPos(), starts[43]);
  // The start lies right of the window: scrolled to 5 characters before it.
  EXPECT_EQ(v.model.HViewPos(), 2 + 30 * 8 - 5 * 8);
  EXPECT_EQ(notified, 1);
  v.model.SetSelection(starts[48] + 30, 3, false, true);
  // Setting the same selection again changes nothing, so nothing is sent.
  EXPECT_EQ(notified, 1);  // unchanged
  v.model.SetSelection(starts[2], 1, true, false);
  EXPECT_EQ(v.model.ViewPos(), 0);
  EXPECT_EQ(v.model.HViewPos(), 0);
  // No notification when the fourth argument is false, though the view scrolls back.
  EXPECT_EQ(notified, 1);
  // Beyond the end the length is cut; a start beyond the end is ignored.
  v.model.SetSelection(static_cast<int64_t>(text.size()) - 2, 100);
  // A selection starting two bytes before the end is cut to those 2 bytes.
  EXPECT_EQ(v.model.SelLength(), 2);
  v.model.SetSelection(static_cast<int64_t>(text.size()), 1);
  // A start at the file size is ignored, so the earlier selection stays.
  EXPECT_EQ(v.model.SelStart(), static_cast<int64_t>(text.size()) - 2);
}

// An underscore stays inside a word, while a comma, hyphen, tab and parentheses end one.
TEST(ViewerSelection, WordsByTheViewersOwnDelimiters) {
  Viewer v("snake_case,x-y\tz(a)b");
  struct Row {
    int64_t offset;
    std::string word;
  } rows[] = {{2, "snake_case"}, {11, "x"}, {13, "y"}, {15, "z"}, {17, "a"}};
  for (const Row& row : rows) {
    v.model.SelectAt(1, row.offset);
    EXPECT_EQ(v.model.SelText(), row.word) << row.offset;
  }
}

// A line is selected up to 2048 characters on either side of the offset; a record's path
// line is read whole up to the longest path the system has, in 8-bit and UTF-16 stores.
TEST(ViewerSelection, LongLinesAndRecordPathLines) {
  const std::string path = "#T:\\" + std::string(4090, 'p');
  const std::string store = " \r\n" + path + "\r\ntext";
  struct Row {
    int64_t steps;
    size_t length;
  } rows[] = {{TDocumentModel::kMaxLineSteps, 2049}, {TDocumentModel::kMaxPathLineSteps, path.size()}};
  for (const bool utf16 : {false, true}) {
    Viewer v(utf16 ? Utf16LE(std::u16string(store.begin(), store.end())) : store,
             utf16 ? search::vmodeUnicode : search::vmodeText);
    const int64_t cs = utf16 ? 2 : 1;
    for (const Row& row : rows) {
      v.model.SelectAt(0, 3 * cs, row.steps);
      EXPECT_EQ(v.model.SelStart(), 3 * cs) << utf16;
      EXPECT_EQ(v.model.SelLength(), static_cast<int64_t>(row.length) * cs) << utf16 << " " << row.steps;
    }
    // Called without a reach, SelectAt uses the short one, as kMaxLineSteps gives.
    v.model.SelectAt(0, 3 * cs);  // the default is the short reach
    EXPECT_EQ(v.model.SelLength(), 2049 * cs);
  }
}

// Where a hit's bytes stand in the memo, whose lines are the page's memo texts joined by
// CR LF: after the decoded characters before it, across a wrap, and none off the page.
TEST(ViewerMemoRange, AStretchOfTheFileInTheMemo) {
  struct Case {
    const char* name;
    std::string bytes;
    search::TFileViewerMode mode;
    TViewerDocKind kind;
    bool wrap;
    int columns, rows;
    int64_t viewPos, start, length;
    bool shown;
    int64_t memoStart, memoLength;
    std::u16string text;
  };
  // For the UTF-8 row: "Größe" is 7 bytes and CR LF brings it to 9, so "aus " puts Köln at byte
  // 13. In the memo, 5 characters, 2 for the break and 4 for "aus " place it at 11, and its 5
  // bytes are 4 characters.
  const Case cases[] = {
      {"UTF-8 after umlauts", "Gr\xC3\xBC\xC3\x9F" "e\r\naus K\xC3\xB6ln\r\n", search::vmodeText, TViewerDocKind::Utf8,
       false, 80, 25, 0, 13, 5, true, 11, 4, u"Köln"},
      {"ANSI decoded leniently", "\xC4rger und \xC4rger", search::vmodeText, TViewerDocKind::Ansi, false, 80, 25, 0,
       10, 5, true, 10, 5, u"Ärger"},
      {"UTF-16 units", std::string("\xFF\xFE" "a\0b\0\r\0\n\0c\0d\0", 14), search::vmodeUnicode,
       TViewerDocKind::Unicode, false, 80, 25, 0, 12, 2, true, 6, 1, u"d"},
      {"across a wrap, the dropped blank unseen", "aaaa bbbb cccc", search::vmodeText, TViewerDocKind::Utf8, true, 10,
       25, 0, 5, 7, true, 5, 8, u"bbbb\r\ncc"},
      {"from the dropped blank", "aaaa bbbb cccc", search::vmodeText, TViewerDocKind::Utf8, true, 10, 25, 0, 9, 5,
       true, 9, 6, u"\r\ncccc"},
      {"below the page", "a\r\nb\r\nc\r\nd", search::vmodeText, TViewerDocKind::Utf8, false, 80, 1, 0, 9, 1, false, 0, 0, u""},
      {"above the page", "a\r\nb\r\nc\r\nd", search::vmodeText, TViewerDocKind::Utf8, false, 80, 25, 3, 0, 1, false, 0, 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Viewer v(c.bytes, c.mode, c.columns, c.rows);
    v.model.SetDocKind(c.kind);
    v.model.SetTextWrap(c.wrap);
    v.model.SetViewPos(c.viewPos);
    const search::TViewerPage page = v.model.LayoutPage();
    // The range is worked out from the laid-out page lines alone, with the decoding given by the
    // kind.
    const std::optional<search::TMemoRange> range = search::MemoRangeOf(page.lines, c.kind, c.start, c.length);
    ASSERT_EQ(range.has_value(), c.shown);
    if (!range) continue;
    EXPECT_EQ(range->start, c.memoStart);
    EXPECT_EQ(range->length, c.memoLength);
    EXPECT_EQ(range->text, c.text);
  }
}

// The line the viewer, the title positions and the direct search select is the viewer's
// walk from character to character: on random windows with CR, LF and CR LF at their
// edges, 8-bit and UTF-16 in both byte orders (with units whose other byte is a CR or LF
// code), at every character, with reaches short of the line's ends and beyond them.
TEST(ViewerSelection, TheSharedLineIsTheWalksOnRandomWindows) {
  struct Coding {
    int64_t cs;
    bool bigEndian;
    std::vector<char16_t> units;  // what the windows are made of
  } codings[] = {{1, false, {u'a', u'\r', u'\n', 0xE4, 0}},
                 {2, false, {u'a', u'\r', u'\n', 0x0D0A, 0x0A00, 0x0D41, 0x2028}},
                 {2, true, {u'a', u'\r', u'\n', 0x0D0A, 0x0A00, 0x0D41, 0x2028}}};
  const std::u16string edges[] = {u"", u"\r", u"\n", u"\r\n", u"\n\r"};
  // A fixed seed makes the windows the same on every run.
  std::mt19937 random(48);
  auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  for (const Coding& coding : codings) {
    for (int round = 0; round < 300; ++round) {
      std::u16string units = edges[pick(5)];
      for (size_t n = 1 + pick(24); n > 0; --n) units += coding.units[pick(coding.units.size())];
      units += edges[pick(5)];
      std::string bytes;
      for (const char16_t unit : units) {
        // In the 8-bit coding only the low byte is kept, and all of its units are below 0x100.
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        if (coding.cs == 1) bytes += low;
        else bytes += coding.bigEndian ? std::string{high, low} : std::string{low, high};
      }
      // `count` is the number of characters, at least 1, since every window gets one unit or more.
      const int64_t cs = coding.cs, end = static_cast<int64_t>(bytes.size()), count = end / cs;
      auto isBreak = [&](int64_t i) {
        const char16_t unit = units[static_cast<size_t>(i / cs)];
        return unit == u'\r' || unit == u'\n';
      };
      Viewer v(bytes, cs == 2 ? search::vmodeUnicode : search::vmodeText);
      using search::TUnicodeByteOrder;
      v.model.SetByteOrder(coding.bigEndian ? TUnicodeByteOrder::BigEndian : TUnicodeByteOrder::LittleEndian);
      for (int64_t at = 0; at < end; at += cs) {
        // The reach is one step, a random step count or the whole window, which covers reaches
        // that stop short of a line's ends and reaches that go beyond them.
        for (const int64_t steps : {int64_t{1}, 1 + static_cast<int64_t>(pick(static_cast<size_t>(count))), count}) {
          // WalkToBreaks is the reference. Its second value is the offset of the last character
          // included, which is why the length below adds `cs`.
          const auto walk = app::WalkToBreaks(end, at, steps, cs, isBreak);
          const auto line = app::ViewerLineAround(bytes.data(), end, at, steps, cs, coding.bigEndian);
          const std::string where = std::to_string(cs) + (coding.bigEndian ? " BE" : "") + " round " +
                                    std::to_string(round) + " at " + std::to_string(at) + " steps " + std::to_string(steps);
          ASSERT_EQ(line, walk) << where;
          // The model's line selection must match both the walk and ViewerLineAround at every
          // character and in both byte orders.
          v.model.SelectAt(0, at, steps);
          ASSERT_EQ(v.model.SelStart(), walk.first) << where;
          ASSERT_EQ(v.model.SelLength(), walk.second - walk.first + cs) << where;
        }
      }
    }
  }
}

}  // namespace
