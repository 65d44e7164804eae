/*
 * Shows a file in a Qt scroll area through a viewer model, in text, Unicode, binary and hex modes.
 * The model owns the file, the layout, the selection and the scroll state. This widget gives the
 * model a font-based measure, draws each laid-out page into an off-screen image that paintEvent
 * copies to the viewport, and turns keys, mouse, wheel and scroll-bar actions into model calls.
 * The model reports back through the OnRedraw, OnSelectionChange and OnScroll callbacks, which the
 * constructor sets and the destructor clears. A file watcher reloads or closes the source on
 * change, and a notice that arrives during a redraw is deferred until the redraw ends.
 */
#include "search/viewer/file_viewer.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "search/engine/viewer_clipboard.h"
#include "search/engine/viewer_files.h"
#include "search/viewer/viewer_cursors.h"

namespace search {

namespace {

// Unpacks a colour that keeps red in the low byte and blue in bits 16 to 23; for example, 0x0000FF
// gives pure red.
QColor FromBgr(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// Builds the QString from the explicit length, so zero characters inside the text are kept and do
// not end it.
QString Q(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// Builds a font from a list of fallback families; the style hint and the fixed-pitch flag steer
// Qt's substitution when none of the listed families is installed.
QFont FontOf(const QStringList& families, int pointSize, QFont::StyleHint hint, bool fixedPitch) {
  QFont font;
  font.setFamilies(families);
  font.setPointSize(pointSize);
  font.setStyleHint(hint);
  font.setFixedPitch(fixedPitch);
  return font;
}

}  // namespace

// The default font for text, binary and hex output; the constructor creates it at 10 points.
QFont ViewerTypewriterFont(int pointSize) {
  return FontOf({"Courier New", "Liberation Mono", "DejaVu Sans Mono", "Noto Sans Mono", "monospace"}, pointSize,
                QFont::TypeWriter, true);
}

// The constructor creates this one at 9 points; DrawingFont picks it whenever the model asks for
// the OEM font.
QFont ViewerOemFont(int pointSize) {
  // The OEM bytes are decoded through code page 850 before drawing, so any monospace font
  // with the box-drawing characters stands in for "Terminal".
  return FontOf({"Terminal", "DejaVu Sans Mono", "Noto Sans Mono", "monospace"}, pointSize, QFont::TypeWriter, true);
}

// A proportional sans-serif family list, with fixed pitch turned off.
QFont ViewerUnicodeFont(int pointSize) {
  return FontOf({"Arial Unicode MS", "Noto Sans", "DejaVu Sans", "sans-serif"}, pointSize, QFont::SansSerif, false);
}

// The layout's measure: the metrics of the font the viewer draws with.
class TFileViewer::Measure : public TViewerMeasure {
 public:
  // Holds a reference to the viewer rather than a font, so each measurement uses whatever
  // DrawingFont returns at that moment, whether after SetFont, SetFontOEM, a mode change or
  // StepFontSize.
  explicit Measure(const TFileViewer& viewer) : viewer_(viewer) {}
  // Clamped to at least 1 pixel, so a degenerate font never yields a zero line height.
  int LineHeight() const override { return std::max(1, Metrics().height()); }
  // The advance of the digit zero serves as the cell width, also clamped to at least 1.
  int CharWidth() const override { return std::max(1, Metrics().horizontalAdvance(QLatin1Char('0'))); }
  // Judges pitch by comparing a wide glyph with a narrow one: equal advances mean monospace,
  // whatever the font itself claims.
  bool FixedPitch() const override {
    const QFontMetrics m = Metrics();
    return m.horizontalAdvance(QLatin1Char('W')) == m.horizontalAdvance(QLatin1Char('.'));
  }
  // Fills widths[i] with the x position where character i ends, measured from the line start and
  // rounded to whole pixels; the vector is first resized to the text's length and zeroed.
  void Extents(std::u16string_view text, std::vector<int>& widths) const override {
    widths.assign(text.size(), 0);
    // Empty text leaves an empty vector.
    if (text.empty()) return;
    const QString s = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    // cursorToX sums the advances from the start of the text on every call, so a long
    // line costs its length squared. Such a line is measured in pieces that start after a
    // blank; each seam is checked against the whole line, which still decides whenever a
    // piece measures otherwise (kerning or shaping across the seam, right-to-left text).
    if (s.size() > 2 * kPiece && LeftToRightOnly(s) && MeasurePieces(s, widths)) return;
    // The path for short lines and the fallback for long ones: a single layout of the whole line.
    QTextLayout layout(s, viewer_.DrawingFont());
    QTextLine line = LayOut(layout);
    Fill(line, s, 0, s.size(), 0, widths);
  }

 private:
  // The target piece length in UTF-16 units; a piece grows past it until a seam is found.
  static constexpr qsizetype kPiece = 64;

  // Lays out the text as one unwrapped line, so cursorToX gives positions along a single baseline;
  // the returned line is only usable while its layout is alive.
  static QTextLine LayOut(QTextLayout& layout) {
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line;
  }
  // widths[from..to) from a line laid out from `from` on, whose start lies at x = base.
  static void Fill(const QTextLine& line, const QString& s, qsizetype from, qsizetype to, qreal base,
                   std::vector<int>& widths) {
    for (qsizetype i = from; i < to; ++i) {
      // When a high surrogate has a following unit, it repeats the previous end, so the pair's
      // width lands on its second unit. For example, a pair at 5 and 6 gets widths[5] equal to
      // widths[4], and widths[6] gets its right edge; at index 0 it gets 0.
      const bool highHalf = s[i].isHighSurrogate() && i + 1 < s.size();
      // Adding 0.5 and then truncating rounds these non-negative positions to the nearest pixel;
      // base shifts a piece's local x onto the whole line.
      widths[i] = highHalf ? (i > 0 ? widths[i - 1] : 0)
                           : static_cast<int>(base + line.cursorToX(static_cast<int>(i - from + 1)) + 0.5);
    }
  }
  // Rejects strong right-to-left characters, Arabic numbers, and explicit embedding, override and
  // isolate marks, because any of them can reorder the text so that piece positions no longer
  // simply add up.
  static bool LeftToRightOnly(const QString& s) {
    for (QChar c : s) {
      switch (c.direction()) {
        case QChar::DirR: case QChar::DirAL: case QChar::DirAN: case QChar::DirLRE: case QChar::DirLRO:
        case QChar::DirRLE: case QChar::DirRLO: case QChar::DirPDF: case QChar::DirLRI: case QChar::DirRLI:
        case QChar::DirFSI: case QChar::DirPDI: return false;
        default: break;
      }
    }
    return true;
  }
  // false when a seam measures otherwise than the whole line.
  bool MeasurePieces(const QString& s, std::vector<int>& widths) const {
    QTextLayout whole(s, viewer_.DrawingFont());
    const QTextLine wholeLine = LayOut(whole);
    qreal base = 0;
    // Each pass measures one piece from `from` up to the seam `to`, and the next pass starts at
    // that seam.
    for (qsizetype from = 0, to; from < s.size(); from = to) {
      // A seam only between a blank and a letter or digit, so no character is split.
      to = std::min(s.size(), from + kPiece);
      while (to < s.size() && !(s[to - 1] == u' ' && s[to].isLetterOrNumber())) ++to;
      // With kPiece at 64, a seam is first tried at 64 units and moves right until the unit before
      // it is a blank and the unit at it is a letter or digit. The last piece simply ends at the
      // end of the string.
      QTextLayout piece(s.mid(from, to - from), viewer_.DrawingFont());
      const QTextLine line = LayOut(piece);
      Fill(line, s, from, to, base, widths);
      // base accumulates the piece widths, so after each piece it should equal the whole line's x
      // at the same index.
      base += line.cursorToX(static_cast<int>(to - from));
      // An exact floating-point compare: any difference from kerning or shaping across the seam
      // sends Extents back to whole-line measurement.
      if (base != wholeLine.cursorToX(static_cast<int>(to))) return false;
    }
    return true;
  }

  // A fresh metrics object on every call, so a font change takes effect without the measure being
  // told.
  QFontMetrics Metrics() const { return QFontMetrics(viewer_.DrawingFont()); }
  // The viewer owns this measure through measure_, so the referenced viewer outlives it.
  const TFileViewer& viewer_;
};

// The scroll bars start hidden, and only UpdateScrollBars turns them on. The viewport tracks the
// mouse even when no button is held, which the memo overlay and middle-button scrolling rely on,
// because both read positions from mouse moves.
TFileViewer::TFileViewer(QWidget* parent)
    : QAbstractScrollArea(parent),
      measure_(std::make_unique<Measure>(*this)),
      font_(ViewerTypewriterFont(10)),
      fontOem_(ViewerOemFont(9)) {
  FontFooter = FontOf({"Arial", "Liberation Sans", "DejaVu Sans"}, 9, QFont::SansSerif, false);
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setMouseTracking(true);
  // Opaque because every paint covers the whole viewport from bitmap_, so Qt does not need to
  // clear it first.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  resize(200, 150);

  // The model measures through measure_; the destructor detaches it again.
  model_.SetMeasure(measure_.get());
  model_.OnRedraw = [this] { Redraw(); };
  // A selection change refreshes the Copy item's enabled state before listeners are told.
  model_.OnSelectionChange = [this] {
    UpdatePopupMenu();
    emit OnSelectionChange();
  };
  model_.OnScroll = [this] { emit OnScroll(); };

  // Each user action on a bar is translated into one of the model's scroll codes in
  // OnScrollBarAction.
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this](int action) { OnScrollBarAction(Qt::Vertical, action); });
  connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this](int action) { OnScrollBarAction(Qt::Horizontal, action); });

  // While a drag is held at or past an edge, AutoScrollTick scrolls and extends the selection
  // every 50 ms.
  autoScrollTimer_.setInterval(50);
  connect(&autoScrollTimer_, &QTimer::timeout, this, [this] { AutoScrollTick(); });
  // Middle-button scrolling steps every 100 ms by the pointer's distance from where it started.
  middleTimer_.setInterval(100);
  connect(&middleTimer_, &QTimer::timeout, this, [this] { MiddleScrollTick(); });

  // Watches for changes to the name, the size and the last-write time.
  watch_.Options = foNotifyFilename | foNotifySize | foNotifyLastWrite;
  connect(&watch_, &TFileNotification::Changed, this, [this] { OnFileChanged(); });

  // The viewer parents the menu; UpdatePopupMenu sets which items are visible and enabled.
  popup_ = new QMenu(this);
  copyItem_ = popup_->addAction(QString::fromUtf16(kMenuCopyToSearchBox));
  popup_->addSeparator();
  popup_->addSeparator();
  encodingItem_ = popup_->addAction(QString::fromUtf16(kMenuEncoding));
  connect(copyItem_, &QAction::triggered, this, [this] { CopySelectionToSearchBox(); });
  connect(encodingItem_, &QAction::triggered, this, [this] { ShowEncodingMenu(); });
  UpdatePopupMenu();
}

// Stops the watcher first so no change notice arrives during teardown, then clears the callbacks
// and the measure so the model keeps no lambda capturing this widget and no pointer to measure_.
TFileViewer::~TFileViewer() {
  watch_.Stop();
  model_.OnRedraw = nullptr;
  model_.OnSelectionChange = nullptr;
  model_.OnScroll = nullptr;
  model_.SetMeasure(nullptr);
}

// ---- Source

bool TFileViewer::Open(const std::u16string& fileName, bool redraw) {
  // Watching stops only when a different file is opened; reopening the same name leaves the
  // watcher running. Watching restarts only after a successful open with auto reload on and a
  // non-empty name, and drawing happens here only when redraw is true.
  if (fileName != model_.FileName()) watch_.Stop();
  const bool ok = model_.Open(fileName, false);
  if (ok && AutoReload() && !fileName.empty()) {
    watch_.SetFileName(fileName);
    watch_.Start();
  }
  UpdatePopupMenu();
  if (redraw) Redraw();
  return ok;
}

bool TFileViewer::LoadFile(bool newFile) {
  // A new file, or auto reload turned off, stops the watcher; a reload of the same file keeps it
  // and restarts it on the model's current name.
  if (newFile || !AutoReload()) watch_.Stop();
  const bool ok = model_.LoadFile(newFile);
  if (ok && AutoReload() && !model_.FileName().empty()) {
    watch_.SetFileName(model_.FileName());
    watch_.Start();
  }
  UpdatePopupMenu();
  return ok;
}

void TFileViewer::CloseSource() {
  // Also stops the auto-scroll timer and middle scrolling, so no tick acts on a closed source.
  watch_.Stop();
  autoScrollTimer_.stop();
  EndMiddleScrolling();
  model_.CloseSource();
  UpdatePopupMenu();
  // Nothing open looks empty: no text of the old file, no scroll bars.
  Redraw();
}

void TFileViewer::SetAutoReload(bool on) {
  // With a named source open, a change restarts the watcher on that name when turned on, or leaves
  // it stopped when turned off. With nothing open only the flag changes, and a later Open or
  // LoadFile starts watching.
  if (on == model_.AutoReload) return;
  model_.AutoReload = on;
  if (!model_.IsOpen() || model_.FileName().empty()) return;
  watch_.Stop();
  watch_.SetFileName(model_.FileName());
  if (on) watch_.Start();
}

// ---- Properties

void TFileViewer::SetMode(TFileViewerMode mode) {
  // Middle scrolling ends even when the mode is unchanged.
  EndMiddleScrolling();
  if (mode == model_.Mode()) return;
  model_.SetMode(mode);  // reloads an open source and redraws
  UpdatePopupMenu();
}

// The model's setters redraw through OnRedraw.
void TFileViewer::SetTextEncoding(TViewerEncoding encoding) { model_.SetTextEncoding(encoding); }
void TFileViewer::SetTextNonPrintable(bool on) { model_.SetTextNonPrintable(on); }
void TFileViewer::SetTextOemSpecial(bool on) { model_.SetTextOemSpecial(on); }

void TFileViewer::SetFont(const QFont& font) {
  // Replaces the normal font; the measure picks it up through DrawingFont on its next call.
  font_ = font;
  Redraw();
}

void TFileViewer::SetFontOEM(const QFont& font) {
  fontOem_ = font;
  Redraw();
}

// The model picks between the OEM font and the normal one, and this single choice drives both
// measuring and drawing.
const QFont& TFileViewer::DrawingFont() const { return model_.UsesOemFont() ? fontOem_ : font_; }

// ---- Drawing

void TFileViewer::Redraw() {
  // Brings bitmap_ and the model up to the viewport size, then either blanks the view or draws the
  // page and fits the bars. Nothing is drawn or laid out while updates are disabled.
  if (!updatesEnabled()) return;
  // redrawLock_ counts nested redraws; OnFileChanged only flags a change while it is nonzero,
  // because the model can call back into Redraw through OnRedraw.
  ++redrawLock_;
  const auto syncSize = [this] {
    // Keeps bitmap_ the size of the viewport, at least 1 by 1, and gives the model that size
    // before layout.
    const QSize size = viewport()->size().expandedTo(QSize(1, 1));
    if (bitmap_.size() != size) bitmap_ = QImage(size, QImage::Format_RGB32);
    model_.SetClientSize(size.width(), size.height());
  };
  syncSize();
  // The host's document kind is passed to the model on every redraw, or None when there is no
  // host.
  model_.SetDocKind(host_ ? host_->DocKind() : TViewerDocKind::None);
  // A source smaller than one character has nothing to lay out: the bars are hidden, the page is
  // emptied and the image is filled with the background, or with the disabled base colour.
  if (model_.FileSize() < model_.CharSize()) {
    // settingBars_ makes resizeEvent ignore the viewport resize that hiding the bars causes.
    settingBars_ = true;
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    settingBars_ = false;
    // Synced again because hiding the bars may have made the viewport larger.
    syncSize();
    page_ = TViewerPage();
    bitmap_.fill(isEnabled() ? Color : palette().color(QPalette::Disabled, QPalette::Base));
    // An emptied viewer leaves no text of the old file in the memo over it.
    if (host_ && !host_->QuietFlag() && IsLineMode(model_.Mode())) host_->ClearMemo();
    if (host_) host_->FitMemoWidth(false, width());
  } else {
    DrawTo(bitmap_);
    const QSize before = viewport()->size();
    UpdateScrollBars();
    if (viewport()->size() != before) {
      // The bars took or gave room: draw once more at the new size, bars as they are.
      syncSize();
      DrawTo(bitmap_);
      UpdateScrollBars();
    }
  }
  viewport()->update();
  --redrawLock_;
  if (redrawLock_ == 0 && changePending_) {
    // A change notice came while drawing: handled now, never dropped.
    changePending_ = false;
    // Queued on a zero timer, so the reload runs from the event loop and not inside the caller of
    // Redraw.
    QTimer::singleShot(0, this, [this] { OnFileChanged(); });
  }
}

void TFileViewer::DrawTo(QImage& image) {
  // Takes the page laid out at the current client size and scroll position. It then paints the
  // background and the optional gutter and dispatches by mode; a read error replaces all content
  // with its message.
  page_ = model_.LayoutPage();
  QPainter p(&image);
  p.setFont(DrawingFont());
  const bool enabled = isEnabled();
  const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
  // A disabled widget draws its text in the palette's disabled text colour.
  const QColor text = enabled ? FontColor : grey;
  p.fillRect(image.rect(), Color);
  if (model_.TextGutter()) p.fillRect(0, 0, model_.TextGutterWidth(), image.height(), FromBgr(model_.TextColorGutter));
  if (page_.readError) {
    DrawReadError(p, enabled ? FromBgr(model_.TextColorError) : grey);
    return;
  }
  switch (model_.Mode()) {
    case vmodeText:
    case vmodeUnicode: DrawLineMode(p, text); break;
    case vmodeBinary: DrawBinary(p, text); break;
    case vmodeHex:
    case vmodeUHex: DrawHex(p, text, enabled); break;
  }
}

void TFileViewer::DrawText(QPainter& p, const TStrPosRecord& line, const QColor& colour) {
  // Quiet host mode suppresses all text drawing, while selection inversion still runs.
  if (host_ && host_->QuietFlag()) return;
  const int x = line.x - model_.HViewPos();
  // line.y is the row's top; adding the ascent gives the baseline that drawText needs.
  const int baseline = line.y + QFontMetrics(p.font()).ascent();
  p.setPen(colour);
  // Segment by segment between TABs: the layout has placed each TAB's filler itself.
  size_t start = 0;
  const auto& text = line.text;
  // The loop runs while start is at most the size, so the segment after a trailing TAB is also
  // visited and skipped as empty. For example, "ab", TAB, "c" draws "ab" at 0 and "c" at
  // extents[3].
  while (start <= text.size()) {
    size_t end = text.find(u'\t', start);
    if (end == std::u16string::npos) end = text.size();
    if (end > start) {
      // A segment's x is read from the extents at its first character's index, clamped to the last
      // entry.
      const int at = start == 0 ? 0 : line.extents[std::min(start, line.extents.size() - 1)];
      p.drawText(QPoint(x + at, baseline), Q(text.substr(start, end - start)));
    }
    start = end + 1;
  }
}

void TFileViewer::InvertSelection(QPainter& p, const TStrPosRecord& line) {
  // Inverts the part of the selection that falls on this row, converting byte offsets to character
  // indices by CharSize. For example, with cs 2, line.offset 100 and a selection of 104 to 110, i0
  // is 2 and i1 is 5, so the box spans extents[2] to extents[5].
  const int64_t selStart = model_.SelStart(), selLength = model_.SelLength();
  if (selLength <= 0 || line.extents.empty()) return;
  const int cs = model_.CharSize();
  const int64_t lineEnd = line.offset + line.length * cs;
  const int64_t from = std::max(selStart, line.offset), to = std::min(selStart + selLength, lineEnd);
  if (from >= to) return;
  const int64_t last = static_cast<int64_t>(line.extents.size()) - 1;
  // i1 rounds up so a partly covered character counts; both indices are capped at the last extent.
  const int64_t i0 = std::min((from - line.offset) / cs, last), i1 = std::min((to - line.offset + cs - 1) / cs, last);
  const QRect cells(line.x - model_.HViewPos() + line.extents[i0], line.y, line.extents[i1] - line.extents[i0],
                    page_.lineHeight);
  // A box that lies entirely outside the image is skipped.
  if (!cells.intersects(bitmap_.rect())) return;
  p.save();
  // NotDestination flips the pixels already drawn, so the text stays readable in inverse colours;
  // inverting the same area twice restores it.
  p.setCompositionMode(QPainter::RasterOp_NotDestination);
  p.fillRect(cells, Qt::black);
  p.restore();
}

void TFileViewer::DrawReadError(QPainter& p, const QColor& colour) {
  // Centres the message in the image, but never further left than the gutter.
  if (host_ && host_->QuietFlag()) return;
  const QFontMetrics m(p.font());
  const QString text = Q(page_.errorText);
  const int x = std::max(page_.gutter, (bitmap_.width() - m.horizontalAdvance(text)) / 2);
  const int y = (bitmap_.height() - m.height()) / 2 + m.ascent();
  p.setPen(colour);
  p.drawText(QPoint(x, y), text);
}

void TFileViewer::DrawLineMode(QPainter& p, const QColor& text) {
  // In line modes each drawn row is also mirrored to the host's memo. The memo is cleared, told
  // the first shown offset, fed each row's memo text, and finally told that drawing is done.
  const bool mirror = host_ && !host_->QuietFlag();
  if (mirror) {
    host_->ClearMemo();
    host_->SetFirstShownOffset(page_.viewPos);
  }
  const int lh = page_.lineHeight;
  for (const TStrPosRecord& line : page_.lines.Lines()) {
    DrawText(p, line, text);
    InvertSelection(p, line);
    // A dot in the gutter marks each row that begins a logical line; rows that continue a logical
    // line get none.
    if (model_.TextGutter() && line.beginsLogicalLine) {
      p.save();
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(text);
      p.setBrush(text);
      p.drawEllipse(QPointF(model_.TextGutterWidth() / 2.0, line.y + lh / 2.0), 3.0, 3.0);
      p.restore();
    }
    if (mirror) host_->AppendMemoLine(line.memoText, height());
  }
  if (mirror) host_->MemoDrawn();
}

void TFileViewer::DrawBinary(QPainter& p, const QColor& text) {
  // Binary rows are plain text with a selection, with no gutter dot and no memo.
  for (const TStrPosRecord& line : page_.lines.Lines()) {
    DrawText(p, line, text);
    InvertSelection(p, line);
  }
}

void TFileViewer::DrawHex(QPainter& p, const QColor& text, bool enabled) {
  // Each row gets a background box for the character column, then the offset text, the digit cells
  // in one of two colours chosen per cell, the character text, the separator bars and finally the
  // selection inversion.
  const bool quiet = host_ && host_->QuietFlag();
  const int cw = page_.charWidth, lh = page_.lineHeight;
  const int x0 = page_.gutter - model_.HViewPos();
  const int ascent = QFontMetrics(p.font()).ascent();
  const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
  const QColor hex1 = enabled ? FromBgr(model_.TextColorHex) : grey;
  const QColor hex2 = enabled ? FromBgr(model_.TextColorHex2) : grey;
  const QColor lines = FromBgr(model_.TextColorLines);
  const int64_t selStart = model_.SelStart(), selEnd = selStart + model_.SelLength();
  for (const TStrPosRecord& row : page_.lines.Lines()) {
    // boxColumn and boxWidth count character cells, and charWidth converts them to pixels.
    p.fillRect(x0 + page_.boxColumn * cw, row.y, page_.boxWidth * cw, lh, FromBgr(model_.TextColorHexBack));
    if (!quiet) {
      p.setPen(text);
      p.drawText(QPoint(x0, row.y + ascent), Q(row.offsetText));
      for (const THexCell& cell : row.cells) {
        p.setPen(cell.secondColour ? hex2 : hex1);
        p.drawText(QPoint(x0 + cell.column * cw, row.y + ascent), Q(cell.digits));
      }
    }
    DrawText(p, row, text);
    // Each separator is 2 pixels wide, at the left edge of its column.
    for (int column : page_.separatorColumns) p.fillRect(x0 + column * cw, row.y, 2, lh, lines);
    // A selected byte or unit is inverted over its digits as a whole and in the character column.
    p.save();
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    for (const THexCell& cell : row.cells) {
      if (cell.offset >= selStart && cell.offset < selEnd) {
        p.fillRect(x0 + cell.column * cw, row.y, static_cast<int>(cell.digits.size()) * cw, lh, Qt::black);
      }
    }
    p.restore();
    // After the digit cells, the row's own selection over the character text is inverted.
    InvertSelection(p, row);
  }
}

void TFileViewer::UpdateScrollBars() {
  // settingBars_ brackets every bar change, so the resizes these changes cause are not handled as
  // user resizes.
  settingBars_ = true;
  const TScrollBarInfo v = model_.VerticalScrollBar();
  const TScrollBarInfo h = model_.HorizontalScrollBar();
  const auto apply = [](QScrollBar* bar, const TScrollBarInfo& info) {
    // The platform's range runs to max with a page; Qt's value stops a page before it.
    const int64_t page = std::max<int64_t>(info.page, 0);
    // For example, max 99 with page 10 gives a Qt range of 0 to 90, the last value at which a full
    // page still fits; a zero page keeps max unchanged.
    const int64_t top = page > 0 ? std::max<int64_t>(0, info.max - page + 1) : info.max;
    bar->setRange(0, static_cast<int>(std::min<int64_t>(top, INT_MAX)));
    bar->setPageStep(static_cast<int>(std::clamp<int64_t>(page, 1, INT_MAX)));
    bar->setSingleStep(1);
    bar->setSliderPosition(static_cast<int>(std::clamp<int64_t>(info.pos, 0, INT_MAX)));
  };
  setVerticalScrollBarPolicy(v.visible ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  if (v.visible) {
    apply(verticalScrollBar(), v);
    // The bar is shown but disabled when there is nothing to scroll vertically.
    verticalScrollBar()->setEnabled(v.max > 0);
  }
  // As the platform's bars do, a horizontal bar with nothing to scroll is not shown.
  const bool hShown = h.visible && h.max >= h.page;
  setHorizontalScrollBarPolicy(hShown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  if (hShown) apply(horizontalScrollBar(), h);
  settingBars_ = false;
  // The host is told whether a vertical bar is present, along with the widget's width.
  if (host_) host_->FitMemoWidth(v.visible, width());
}

void TFileViewer::OnScrollBarAction(Qt::Orientation orientation, int action) {
  // Turns a Qt slider action into a model scroll code and passes the slider position along for
  // thumb drags; actions not listed, such as SliderNoAction, are ignored.
  if (settingBars_) return;
  QScrollBar* bar = orientation == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
  TScrollCode code;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = TScrollCode::LineUp; break;
    case QAbstractSlider::SliderSingleStepAdd: code = TScrollCode::LineDown; break;
    case QAbstractSlider::SliderPageStepSub: code = TScrollCode::PageUp; break;
    case QAbstractSlider::SliderPageStepAdd: code = TScrollCode::PageDown; break;
    case QAbstractSlider::SliderToMinimum: code = TScrollCode::Top; break;
    case QAbstractSlider::SliderToMaximum: code = TScrollCode::Bottom; break;
    case QAbstractSlider::SliderMove: code = TScrollCode::ThumbTrack; break;
    default: return;
  }
  // When actionTriggered fires, sliderPosition already reflects the action, so a drag supplies its
  // new thumb position here.
  const int thumb = bar->sliderPosition();
  if (orientation == Qt::Vertical)
    model_.VScroll(code, thumb);
  else
    model_.HScroll(code, thumb);
  // The model has drawn and set the bars; the slider keeps that position, not its own step.
  const TScrollBarInfo info = orientation == Qt::Vertical ? model_.VerticalScrollBar() : model_.HorizontalScrollBar();
  bar->setSliderPosition(static_cast<int>(std::clamp<int64_t>(info.pos, bar->minimum(), bar->maximum())));
}

void TFileViewer::paintEvent(QPaintEvent*) {
  // Copies the prepared image, or paints the background if no redraw has produced one yet; during
  // middle scrolling the move mark is drawn centred on the start point.
  QPainter p(viewport());
  if (bitmap_.isNull()) {
    p.fillRect(viewport()->rect(), Color);
  } else {
    p.drawImage(0, 0, bitmap_);
  }
  if (middleScrolling_) {
    const QPixmap& mark = MoveMark();
    p.drawPixmap(middleStart_ - QPoint(mark.width() / 2, mark.height() / 2), mark);
  }
}

void TFileViewer::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Resizes caused by bars being shown or hidden are skipped. Otherwise a view that showed the end
  // of the file and grew taller is scrolled to the end again, so it still ends at the last line.
  if (settingBars_) return;
  const int oldHeight = model_.ClientHeight();
  // endShown is read before the model learns the new size.
  const bool endShown = page_.endShown;
  const QSize size = viewport()->size().expandedTo(QSize(1, 1));
  model_.SetClientSize(size.width(), size.height());
  if (size.height() > oldHeight && endShown && model_.IsOpen()) model_.ScrollToEnd(false);
  Redraw();
}

void TFileViewer::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // Enabling or disabling changes the colours in use, so the page is redrawn.
  if (event->type() == QEvent::EnabledChange) Redraw();
}

bool TFileViewer::viewportEvent(QEvent* event) {
  // Drawing is ours: the viewport paints from the image and never erases itself.
  if (event->type() == QEvent::Paint) {
    paintEvent(static_cast<QPaintEvent*>(event));
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

// ---- Keys

void TFileViewer::keyPressEvent(QKeyEvent* event) {
  // Any key ends middle scrolling. Only unmodified keys and Ctrl combinations are handled, with
  // the keypad flag ignored; everything else goes to the base class.
  EndMiddleScrolling();
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const bool ctrl = mods == Qt::ControlModifier;
  if (mods != Qt::NoModifier && !ctrl) {
    QFrame::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_PageDown: model_.PageDown(); break;
    case Qt::Key_PageUp: model_.PageUp(); break;
    case Qt::Key_Down: model_.LineDown(1); break;
    case Qt::Key_Up: model_.LineUp(1); break;
    case Qt::Key_Home:
      // Plain Home returns to the left edge, and Ctrl+Home goes to the start of the file.
      if (ctrl)
        model_.ScrollToBegin(true);
      else
        model_.SetHViewPos(0, true);
      break;
    case Qt::Key_End:
      // Ctrl+End scrolls to the end of the file, and plain End to the rightmost position.
      if (ctrl)
        model_.ScrollToEnd(true);
      else
        model_.SetHViewPos(INT_MAX, true);
      break;
    // The arrow keys scroll 200 pixels sideways.
    case Qt::Key_Left: ScrollHorizontally(-200); break;
    case Qt::Key_Right: ScrollHorizontally(200); break;
    case Qt::Key_A:
      if (!ctrl) return QFrame::keyPressEvent(event);
      model_.SelectAll();
      break;
    case Qt::Key_C:
    // Ctrl+C and Ctrl+Insert copy the selection as text, not as hex.
    case Qt::Key_Insert:
      if (!ctrl) return QFrame::keyPressEvent(event);
      CopyToClipboard(false);
      break;
    default: QFrame::keyPressEvent(event); return;
  }
  event->accept();
}

void TFileViewer::ScrollHorizontally(int pixels) {
  // Computed in 64 bits and clamped to 0 through INT_MAX, so a large step neither goes negative
  // nor overflows int.
  const int64_t target = static_cast<int64_t>(model_.HViewPos()) + pixels;
  model_.SetHViewPos(static_cast<int>(std::clamp<int64_t>(target, 0, INT_MAX)), true);
}

// ---- Mouse

int64_t TFileViewer::OffsetAt(QPoint point) const {
  // Maps a viewport point to a byte offset through the page's positions, adding the horizontal
  // scroll; callers treat a negative result as no offset.
  return page_.lines.OffsetFromPoint(point.x() + model_.HViewPos(), point.y());
}

int64_t TFileViewer::CharOffsetAt(QPoint point) const {
  // In line modes it takes the lowest row whose top is at or above the point, then walks the
  // extents. For example, extents 0, 7, 14, 21 with x 15 stop at i 2, because extents[3] exceeds
  // 15.
  const int64_t cs = model_.CharSize();
  // The hex rows keep the caret rule: the character before the nearest caret position.
  if (!IsLineMode(model_.Mode())) return OffsetAt(point) - cs;
  const TStrPositions& lines = page_.lines;
  const TStrPosRecord* row = nullptr;
  for (int i = 0; i < lines.Count(); ++i) {
    // A point above every row finds none, which gives -1.
    if (lines[i].y <= point.y() && (!row || lines[i].y >= row->y)) row = &lines[i];
  }
  if (!row || row->length <= 0) return -1;
  const int x = point.x() + model_.HViewPos() - row->x;
  int64_t i = 0;
  while (i + 1 < row->length && row->extents[static_cast<size_t>(i + 1)] <= x) ++i;
  return row->offset + i * cs;
}

void TFileViewer::ExtendSelectionTo(QPoint point) {
  // Selects between the drag anchor and the pointer in either direction; nothing happens without
  // an anchor or when the point maps to no offset.
  const int64_t offset = OffsetAt(point);
  if (offset < 0 || dragAnchor_ < 0) return;
  const int64_t from = std::min(dragAnchor_, offset), to = std::max(dragAnchor_, offset);
  model_.SetSelection(from, to - from, false, false);
}

void TFileViewer::mousePressEvent(QMouseEvent* event) {
  // A press during middle scrolling only ends it, and a middle press starts it. Buttons other than
  // left are otherwise ignored. A plain left press clears the selection, unless it completes a
  // triple click, and then starts a drag.
  setFocus(Qt::MouseFocusReason);
  if (middleScrolling_) {
    EndMiddleScrolling();
    return;
  }
  mousePoint_ = event->position().toPoint();
  if (event->button() == Qt::MiddleButton) {
    StartMiddleScrolling(mousePoint_);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  const int64_t offset = OffsetAt(mousePoint_);
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::ShiftModifier) {
    if (offset < 0) return;
    // A Shift selection spans the absolute distance from shiftAnchor_, starting at the smaller
    // end, floored at 0.
    const int64_t from = std::max<int64_t>(0, std::min(shiftAnchor_, offset));
    model_.SetSelection(from, std::llabs(offset - shiftAnchor_), false, true);
    return;
  }
  // The event's own time decides the triple click, as the platform's double click does.
  const uint64_t now = event->timestamp();
  // An unsigned difference of event timestamps in milliseconds, compared with the system's
  // double-click interval.
  if (tripleWait_ && now - doubleClickTick_ <= static_cast<uint64_t>(QApplication::doubleClickInterval())) {
    // SelectAt 0 here selects the line under the earlier double click, where the double click
    // itself used SelectAt 1 for the word.
    model_.SelectAt(0, doubleClickOffset_);
    tripleWait_ = doubleClicked_ = false;
  } else {
    tripleWait_ = doubleClicked_ = false;
    model_.SelectNone();
  }
  selecting_ = true;
  dragAnchor_ = offset;
  // shiftAnchor_ never goes negative, so a press off the text anchors later Shift clicks at offset
  // 0.
  shiftAnchor_ = std::max<int64_t>(offset, 0);
  // The word under the pointer: the character the press is on, not the one before the
  // nearest caret position (which is the previous word's when the press is on a word's
  // first letter).
  doubleClickOffset_ = CharOffsetAt(mousePoint_);
}

void TFileViewer::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt has delivered this click's press already; the double click selects the word and
  // the next press within the double-click time selects the line.
  if (event->button() != Qt::LeftButton || middleScrolling_) return;
  // A press on no character leaves doubleClickOffset_ at -1, so no word is selected, yet the wait
  // for a triple click still starts.
  if (doubleClickOffset_ >= 0) {
    model_.SelectAt(1, doubleClickOffset_);
    doubleClicked_ = true;
  }
  tripleWait_ = true;
  doubleClickTick_ = event->timestamp();
}

void TFileViewer::mouseMoveEvent(QMouseEvent* event) {
  // The position is recorded on every move, because auto-scroll and middle scrolling read it too.
  // During a drag, a pointer at or past a viewport edge, or over the gutter, starts auto-scroll;
  // back inside, the selection follows the pointer directly.
  mousePoint_ = event->position().toPoint();
  if (host_) host_->ShowMemoOverlay();
  if (!selecting_) {
    autoScrollTimer_.stop();
    return;
  }
  const QSize client = viewport()->size();
  const int x = mousePoint_.x(), y = mousePoint_.y();
  // The top and bottom edges are checked before left and right, and the left edge is the gutter's
  // right boundary.
  if (y <= 0)
    edge_ = Edge::Top;
  else if (y >= client.height() - 1)
    edge_ = Edge::Bottom;
  else if (x <= page_.gutter)
    edge_ = Edge::Left;
  else if (x >= client.width() - 1)
    edge_ = Edge::Right;
  else
    edge_ = Edge::None;
  if (edge_ != Edge::None) {
    if (!autoScrollTimer_.isActive()) autoScrollTimer_.start();
    return;
  }
  autoScrollTimer_.stop();
  ExtendSelectionTo(mousePoint_);
}

void TFileViewer::AutoScrollTick() {
  // Scrolls one line or 20 pixels toward the edge, then extends the selection to a point just
  // outside the viewport so the newly shown text is included.
  const QSize client = viewport()->size();
  switch (edge_) {
    case Edge::Top:
      model_.LineUp(1);
      ExtendSelectionTo(QPoint(0, -1));
      break;
    case Edge::Bottom:
      model_.LineDown(1);
      ExtendSelectionTo(QPoint(0, client.height() + 1));
      break;
    case Edge::Left:
      ScrollHorizontally(-20);
      ExtendSelectionTo(QPoint(-1, mousePoint_.y()));
      break;
    case Edge::Right:
      ScrollHorizontally(20);
      ExtendSelectionTo(QPoint(client.width() + 1, mousePoint_.y()));
      break;
    case Edge::None: autoScrollTimer_.stop(); break;
  }
}

void TFileViewer::mouseReleaseEvent(QMouseEvent* event) {
  // Ends the drag, and listeners hear the final selection once more on release.
  if (event->button() != Qt::LeftButton) return;
  selecting_ = false;
  dragAnchor_ = -1;
  autoScrollTimer_.stop();
  emit OnSelectionChange();
}

void TFileViewer::StartMiddleScrolling(QPoint point) {
  // The start point is the origin for distances in MiddleScrollTick and the centre of the mark in
  // paintEvent.
  middleScrolling_ = true;
  middleStart_ = point;
  middleTimer_.start();
  viewport()->setCursor(MoveCursor(TMoveCursor::Move));
  viewport()->update();
}

void TFileViewer::EndMiddleScrolling() {
  // Returns at once when middle scrolling is not active, so callers need no check of their own.
  if (!middleScrolling_) return;
  middleScrolling_ = false;
  middleTimer_.stop();
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->update();
}

void TFileViewer::MiddleScrollTick() {
  // Distances under 16 pixels on both axes are a dead zone. Beyond it the larger axis wins: each
  // 16 pixels vertically scroll one line, and each 16 horizontally scroll 8 pixels. For example, d
  // of (40, 10) scrolls right 16 pixels, and (5, -50) scrolls up 3 lines.
  const QPoint d = mousePoint_ - middleStart_;
  const int ax = std::abs(d.x()), ay = std::abs(d.y());
  if (ax < 16 && ay < 16) {
    viewport()->setCursor(MoveCursor(TMoveCursor::Move));
    return;
  }
  const int lines = ay / 16, pixels = (ax / 16) * 8;
  if (ay >= ax) {
    if (d.y() <= 0) {
      viewport()->setCursor(MoveCursor(TMoveCursor::Up));
      model_.LineUp(lines);
    } else {
      viewport()->setCursor(MoveCursor(TMoveCursor::Down));
      model_.LineDown(lines);
    }
  } else if (d.x() >= 0) {
    viewport()->setCursor(MoveCursor(TMoveCursor::Right));
    ScrollHorizontally(pixels);
  } else {
    viewport()->setCursor(MoveCursor(TMoveCursor::Left));
    ScrollHorizontally(-pixels);
  }
}

void TFileViewer::leaveEvent(QEvent* event) {
  // Leaving the widget ends middle scrolling.
  EndMiddleScrolling();
  QAbstractScrollArea::leaveEvent(event);
}

void TFileViewer::wheelEvent(QWheelEvent* event) {
  // Uses vertical wheel motion, or horizontal motion only when there is no vertical. Shift scrolls
  // 200 pixels sideways; Ctrl, or an active drag, steps the font size; otherwise the system's
  // wheel line count is scrolled.
  event->accept();
  const QPoint angle = event->angleDelta();
  const int delta = angle.y() != 0 ? angle.y() : angle.x();
  if (delta == 0) return;
  const bool up = delta > 0;
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (mods & Qt::ShiftModifier) {
    ScrollHorizontally(up ? -200 : 200);
  } else if ((mods & Qt::ControlModifier) || selecting_) {
    StepFontSize(up ? 1 : -1);
  } else if (up) {
    model_.LineUp(QApplication::wheelScrollLines());
  } else {
    model_.LineDown(QApplication::wheelScrollLines());
  }
}

bool TFileViewer::StepFontSize(int direction) {
  // Steps the point size until the line height actually changes, since several sizes can share one
  // height. For example, if 9 and 10 both give 15 pixels, a step up from 9 lands on 11.
  QFont font = DrawingFont();
  int size = font.pointSize();
  // Fonts sized in pixels report a point size of -1 and are left alone.
  if (size <= 0) return false;
  const int startHeight = QFontMetrics(font).height();
  for (;;) {
    // Sizes stay between 1 and 72 points; reaching a limit without a height change returns false
    // and keeps the old font.
    if ((direction > 0 && size > 71) || (direction < 0 && size < 2)) return false;
    size += direction;
    font.setPointSize(size);
    if (QFontMetrics(font).height() != startHeight) break;
  }
  // Only the font currently in use is replaced.
  if (model_.UsesOemFont())
    fontOem_ = font;
  else
    font_ = font;
  Redraw();
  emit OnOptionsChange();
  return true;
}

// ---- Menus

void TFileViewer::contextMenuEvent(QContextMenuEvent* event) {
  // Menu states are refreshed just before showing, so they match the current selection and source.
  UpdatePopupMenu();
  popup_->popup(event->globalPos());
}

void TFileViewer::UpdatePopupMenu() {
  // Visibility follows the TextPopupCommands flags; Copy needs an open source with a non-empty
  // selection, and Encoding needs an open source.
  const bool open = model_.IsOpen();
  copyItem_->setVisible(TextPopupCommands & vpCmdCopy);
  copyItem_->setEnabled(open && model_.SelLength() > 0);
  encodingItem_->setVisible(TextPopupCommands & vpCmdEncMenu);
  encodingItem_->setEnabled(open);
}

void TFileViewer::CopySelectionToSearchBox() {
  // Works only in Unicode modes; zero characters in the selection become spaces before the text
  // goes to the host's search box.
  if (!IsUnicodeMode(model_.Mode()) || !host_) return;
  std::u16string text = model_.SelTextW();
  std::replace(text.begin(), text.end(), u'\0', u' ');
  host_->SetSearchBoxText(text);
}

QMenu& TFileViewer::EncodingMenu() {
  // Each of the two menus, one for the Unicode byte order and one for 8-bit encodings, is built
  // once on first use. Every call then refreshes the checks: data 1 means big-endian and 0
  // little-endian, and otherwise it is the current encoding, with encodings that are not installed
  // disabled.
  const bool unicode = IsUnicodeMode(model_.Mode());
  QMenu*& menu = unicode ? encodingMenu16_ : encodingMenu8_;
  if (!menu) {
    if (unicode) {
      menu = new QMenu(this);
      FillUnicodeEncodingMenu(*menu);
    } else {
      // 71 rows in one column would run off most screens.
      auto* columns = new TColumnMenu(this);
      FillEightBitEncodingMenu(*columns);
      columns->ArrangeInColumns();
      menu = columns;
    }
    connect(menu, &QMenu::triggered, this, [this](QAction* action) { ChooseEncoding(action); });
  }
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    const int data = action->data().toInt();
    if (unicode) {
      action->setChecked(data == (model_.ByteOrder() == TUnicodeByteOrder::BigEndian ? 1 : 0));
    } else {
      const auto encoding = static_cast<TViewerEncoding>(data);
      // Items of a column menu have their enabled state set through the column menu itself.
      if (auto* columns = qobject_cast<TColumnMenu*>(menu))
        columns->SetItemEnabled(action, EncodingInstalled(encoding));
      else
        action->setEnabled(EncodingInstalled(encoding));
      action->setChecked(encoding == model_.TextEncoding());
    }
  }
  return *menu;
}

void TFileViewer::ChooseEncoding(QAction* action) {
  // The action's parent tells which menu it came from: the Unicode menu sets the byte order, and
  // any other sets the 8-bit encoding through SetTextEncoding, which redraws.
  const int data = action->data().toInt();
  if (action->parent() == encodingMenu16_) {
    model_.SetByteOrder(data == 1 ? TUnicodeByteOrder::BigEndian : TUnicodeByteOrder::LittleEndian);
  } else {
    SetTextEncoding(static_cast<TViewerEncoding>(data));
  }
  emit OnOptionsChange();
}

void TFileViewer::ShowEncodingMenu() {
  // Shows the menu modally, centred 20 pixels above the widget's centre, then processes pending
  // events before returning.
  QMenu& menu = EncodingMenu();
  const QSize size = menu.sizeHint();
  const QPoint centre = mapToGlobal(QPoint(width() / 2, height() / 2 - 20));
  menu.exec(centre - QPoint(size.width() / 2, size.height() / 2));
  QCoreApplication::processEvents();
}

// ---- Clipboard

bool TFileViewer::CopyToClipboard(bool asHex) {
  // Refreshes the document kind from the host first, as Redraw does, so the copy sees the same
  // kind as the drawing.
  model_.SetDocKind(host_ ? host_->DocKind() : TViewerDocKind::None);
  return model_.CopyToClipboard(asHex);
}

// ---- Auto reload

void TFileViewer::OnFileChanged() {
  // Called by the watcher and by Redraw's deferred timer. During a redraw the notice is only
  // flagged, and Redraw schedules it once the outermost redraw ends.
  if (redrawLock_ > 0) {
    changePending_ = true;
    return;
  }
  FileChangedNow();
}

void TFileViewer::FileChangedNow() {
  // A file that still exists and is not a directory is reloaded; otherwise the source is closed.
  // Either way the menu is refreshed, the view redrawn, an optional beep sounded and listeners
  // told.
  if (FileExistsNotDirectory(model_.FileName())) {
    LoadFile(false);
  } else {
    CloseSource();
  }
  UpdatePopupMenu();
  Redraw();
  if (AutoReloadBeep()) QApplication::beep();
  emit OnFileReload();
}

}  // namespace search
