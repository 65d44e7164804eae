// Browsing the stores in the search window: the captions per kind, the sorted list's
// button, the bookmarks (also beyond 2 GB) and the view coming back after a search.
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "platform/file.h"
#include "platform/store_stamp.h"
#include "search/viewer/file_viewer.h"
#include "tests/app/forms/forms_fixture.h"
#include "tests/search/search_fixtures.h"
#include "ui_main_form.h"
#include "widgets/qt_wide.h"
#include "widgets/uni_label.h"
#include "widgets/uni_memo.h"

namespace {

using Kind = search::TSuchForm::StoreKind;

// 1-based position of sub in s searching from index `from`; 0 when absent, when either
// string is empty or when from lies outside 1 .. length(s).
int PosAb(std::string_view sub, std::string_view s, int from) {
  if (sub.empty() || s.empty() || from < 1 || static_cast<size_t>(from) > s.size()) return 0;
  const size_t at = s.find(sub, static_cast<size_t>(from - 1));
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

int WidePosAb(std::u16string_view sub, std::u16string_view s, int from) {
  if (sub.empty() || s.empty() || from < 1 || static_cast<size_t>(from) > s.size()) return 0;
  const size_t at = s.find(sub, static_cast<size_t>(from - 1));
  return at == std::u16string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// 1-based position of the last occurrence of sub in s, 0 when none.
int LetztePos(std::u16string_view sub, std::u16string_view s) {
  if (sub.empty()) return 0;
  const size_t at = s.rfind(sub);
  return at == std::u16string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// 0-based line of the memo's selection start.
int MemoCaretZeile(const widgets::TUniMemo& memo) {
  return memo.document()->findBlock(static_cast<int>(memo.textCursor().selectionStart())).blockNumber();
}

class SearchWindowBrowse : public formstest::FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    // The database folder and its Temp subfolder are created before Start(), so the windows start
    // with that folder tree already on the temporary drive.
    std::filesystem::create_directories(drive_.Posix("base/Datenbank/Temp"));
    w_ = Start();
    // Naming the current database and history "db" is what makes the store files the tests write,
    // such as db_UTF8Dokument.txt, belong to this database.
    w_->state.CurrentDbName = u"db";
    w_->state.HistoryName = u"db";
    Form().show();
    // Waiting until the window is exposed lets the later mouse clicks and paint calls act on a
    // shown window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  }
  void TearDown() override {
    // The windows are destroyed before the base fixture's own teardown runs.
    w_.reset();
    FormsTest::TearDown();
  }
  search::TSuchForm& Form() { return *w_->search; }
  // Looks the viewer up by object name each time; every test that calls it relies on a child named
  // "Viewer" existing.
  search::TFileViewer& Viewer() { return *Form().findChild<search::TFileViewer*>(QStringLiteral("Viewer")); }
  QPushButton* Button(const char* name) { return Form().findChild<QPushButton*>(QString::fromLatin1(name)); }
  static std::u16string Lines(int count) {
    std::u16string text;
    for (int i = 0; i < count; ++i) text += u"Zeile mit Straße und Müller " + std::u16string(1, u'a' + i % 26) + u"\r\n";
    return text;
  }

  // Owns the started windows from SetUp until TearDown.
  std::unique_ptr<formstest::Windows> w_;
};

TEST_F(SearchWindowBrowse, CaptionsFollowTheKindOfTheStore) {
  drive_.WriteFile("base/Datenbank/db_UTF8Dokument.txt", searchtest::Utf8Store({{u"T:\\a.htm", Lines(40)}}));
  drive_.WriteFile("base/Datenbank/db_MHTtext.txt", searchtest::MhtStore({{u"T:\\a.eml", Lines(40)}}));
  drive_.WriteFile("base/Datenbank/db_AnsiDokument.txt", "abc");
  struct Case {
    Kind kind;
    const char16_t* caption;
    search::TFileViewerMode mode;
  } const cases[] = {
      {Kind::Utf8, u"UTF8-DB: \"db\"  Position: ", search::vmodeText},
      {Kind::Mht, u"MHT-Dokument: \"db\"  Position: ", search::vmodeUnicode},
      {Kind::Ansi, u"ANSI-Dokument enthält keine Einträge:", search::vmodeText},
  };
  // Each kind is browsed in turn: the position caption, the viewer mode, the browsed kind in state
  // and the form's DocKind must all follow it.
  for (const Case& c : cases) {
    Form().LadenButtonClick(c.kind);
    EXPECT_EQ(Form().PositionCaption(), c.caption);
    EXPECT_EQ(Viewer().Mode(), c.mode);
    EXPECT_EQ(w_->state.BrowsedKind, c.kind);
    EXPECT_EQ(Form().DocKind, c.kind);
  }
  // The loop ends with the ANSI case, so the prefix left in state is the ANSI one.
  EXPECT_EQ(w_->state.ViewCaptionPrefix, u"ANSI-");
  // A 3-byte store of the UTF-8 kind: its own empty caption; the button stays off for it.
  drive_.WriteFile("base/Datenbank/db_UTF8Dokument.txt", "abc");
  // After the UTF-8 store shrinks to three bytes, FormPaint is what the test uses to recompute the
  // buttons' enabled state.
  Form().FormPaint();
  EXPECT_FALSE(Button("UTF8LadenButton")->isEnabled());
  EXPECT_TRUE(Button("UnicodeLadenButton")->isEnabled());
  Form().LadenButtonClick(Kind::Utf8);
  EXPECT_EQ(Form().PositionCaption(), u"UTF8-Dokument enthält keine Einträge:");
  // No message box text was collected during the test.
  EXPECT_TRUE(BoxTexts().empty());
}

// The database-wide history the main window loads is grey; a browsed store's own history
// is a list like any other.
TEST_F(SearchWindowBrowse, TheSuggestionsTakeTheListColourOnceAStoreIsBrowsed) {
  // A database description line giving a path and an extension pattern, so the main window lists
  // "db".
  drive_.WriteFile("base/Datenbank/db.dat", "PFAD_UND_ENDUNGEN= T:\\Docs\\ *.htm    \r\n");
  drive_.WriteFile("base/Datenbank/db_UTF8Dokument.txt", searchtest::Utf8Store({{u"T:\\a.htm", Lines(5)}}));
  drive_.WriteFile("base/Datenbank/db_MHTtext.txt", searchtest::MhtStore({{u"T:\\a.eml", Lines(5)}}));
  // The database-wide word list gives the grey suggestions; the UTF-8 list below belongs to the
  // browsed store.
  drive_.WriteFile("base/Datenbank/Suchwoerterlisten/db_Gesamt_OhneDB_Suchwoerterliste.txt", "Haus\r\nGarten\r\n");
  drive_.WriteFile("base/Datenbank/Suchwoerterlisten/db_Utf8_Suchwoerterliste.txt", "Baum\r\n");
  auto* list = Form().findChild<QListWidget*>(QStringLiteral("UniListBox2"));
  const QColor usual = QApplication::palette(list).color(QPalette::Base);
  for (const char* browse : {"UTF8LadenButton", "UnicodeLadenButton"}) {
    // Each round starts again from the main window: selecting the first database and clicking it
    // loads the database-wide suggestions and turns the list grey.
    w_->main->FormPaint();
    QListWidget* databases = w_->main->Form().ListBox1;
    ASSERT_GE(databases->count(), 1);
    databases->setCurrentRow(0);
    w_->main->ListBox1Click();
    EXPECT_EQ(Form().Suggestions(), (std::vector<std::u16string>{u"Haus", u"Garten"}));
    EXPECT_EQ(list->palette().color(QPalette::Base), QColor(0x80, 0x80, 0x80));
    Form().FormPaint();
    // A real mouse click on the browse button, so the button's own signal path is tested rather
    // than a direct call.
    QTest::mouseClick(Button(browse), Qt::LeftButton);
    EXPECT_EQ(list->palette().color(QPalette::Base), usual) << browse;
    EXPECT_EQ(list->palette().color(QPalette::Inactive, QPalette::Base), usual) << browse;
    // The items read on it.
    const QColor text = list->palette().color(QPalette::Text);
    // Lightness runs 0 to 255, so a gap above 120 between text and base means the items stay
    // readable on the restored colour.
    EXPECT_GT(std::abs(text.lightness() - usual.lightness()), 120) << browse;
  }
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(SearchWindowBrowse, SortedListIsOfferedExactlyWhenItsFileExists) {
  drive_.WriteFile("base/Datenbank/db_UTF8Dokument.txt", searchtest::Utf8Store({{u"T:\\a.htm", Lines(5)}}));
  Form().LadenButtonClick(Kind::Utf8);
  EXPECT_FALSE(Button("SortierteListeBtn")->isEnabled());
  // The list file now exists, but it has no stamp file yet, so the button must stay off.
  drive_.WriteFile("base/Datenbank/db_Phrasen_Woerter_Utf8Liste.txt", "Apfel\r\nBirne\r\n");
  // Without the stamp of the store it was made from, a list is an older store's.
  Form().LadenButtonClick(Kind::Utf8);
  EXPECT_FALSE(Button("SortierteListeBtn")->isEnabled());
  // The stamp is taken from the store itself and written as one CRLF-terminated line into the
  // Speicherstand file; with it, the list counts as made from this store.
  const std::optional<platform::StoreStamp> stamp = platform::StoreStampOf(drive_.Posix("base/Datenbank/db_UTF8Dokument.txt"));
  ASSERT_TRUE(stamp);
  drive_.WriteFile("base/Datenbank/db_Utf8Liste_Speicherstand.txt", platform::StoreStampLine(*stamp) + "\r\n");
  Form().LadenButtonClick(Kind::Utf8);
  EXPECT_TRUE(Button("SortierteListeBtn")->isEnabled());
  Form().ZeilenAlsListeSortierenClick();
  EXPECT_TRUE(w_->state.SortedListShown);
  EXPECT_EQ(Form().PositionCaption(), u"Sortierte UTF8-Liste von DB: \"db\"");
  EXPECT_NE(Viewer().FileName().find(u"db_Phrasen_Woerter_Utf8Liste.txt"), std::u16string::npos);
  // The bookmark button is hidden while the sorted list is shown.
  EXPECT_FALSE(Button("LesezeichenBtn")->isVisible());
  // With the list shown the position display stays as it is.
  Form().Timer2Timer();
  EXPECT_TRUE(Form().DocumentCaption().empty());
  // A search's end brings the sorted list back.
  Form().ReopenBrowsedView();
  EXPECT_NE(Viewer().FileName().find(u"db_Phrasen_Woerter_Utf8Liste.txt"), std::u16string::npos);
}

TEST_F(SearchWindowBrowse, TheBookmarkRoundTripsBeyondTwoGigabytes) {
  // A sparse store of 3 GB with lines only near its end.
  const std::string store = drive_.Posix("base/Datenbank/db_UTF8Dokument.txt");
  // 3 << 30 is 3221225472, past 2^31, so any 32-bit offset would overflow.
  const int64_t far = int64_t{3} << 30;
  {
    // Seeking past the end before writing leaves a gap, so the file reaches over 3 GB while only a
    // few kilobytes are written.
    std::ofstream out(store, std::ios::binary);
    out << "#T:\\a.htm\r\n";
    out.seekp(far);
    for (int i = 0; i < 200; ++i) out << "Zeile weit hinten " << i << "\r\n";
  }
  const std::u16string name = u"Lesezeichen_Utf8_db";
  // far + 840 lies inside the 200 lines written after the gap.
  const int64_t mark = far + 40 * 21;
  SetReg(name, widgets::FromQ(QString::number(mark)));
  Form().LadenButtonClick(Kind::Utf8);
  EXPECT_EQ(w_->state.BookmarkPos, mark);
  ASSERT_TRUE(w_->state.MemoFilled);
  // A first shown offset above 2^31 shows the bookmark was read and used without being cut to 32
  // bits.
  EXPECT_GT(Form().FirstShownOffset(), int64_t{1} << 31);
  const int64_t shown = Form().FirstShownOffset();
  // The bookmark button writes the first shown offset back as a decimal string under the same
  // name.
  Form().LesezeichenBtnClick();
  EXPECT_EQ(Reg(name), widgets::FromQ(QString::number(shown)));
  // Reopened: back at the same place.
  Form().CloseViewerDocument();
  w_->state.BrowsedKind.reset();
  Form().LadenButtonClick(Kind::Utf8);
  EXPECT_EQ(Form().FirstShownOffset(), shown);
}

TEST_F(SearchWindowBrowse, BadBookmarksAreIgnoredAndKeptInsideTheStore) {
  drive_.WriteFile("base/Datenbank/db_UTF8Dokument.txt", searchtest::Utf8Store({{u"T:\\a.htm", Lines(60)}}));
  drive_.WriteFile("base/Datenbank/db_MHTtext.txt", searchtest::MhtStore({{u"T:\\a.eml", Lines(60)}}));
  // The store's real size is the expected result for values that are valid numbers but lie beyond
  // the store.
  const int64_t utf8Size = platform::Stat(drive_.Posix("base/Datenbank/db_UTF8Dokument.txt"))->size;
  struct Case {
    Kind kind;
    const char16_t *name, *value;
    int64_t expected;
  } const cases[] = {
      {Kind::Utf8, u"Lesezeichen_Utf8_db", u"abc", 0},
      {Kind::Utf8, u"Lesezeichen_Utf8_db", u"-500", 0},
      {Kind::Utf8, u"Lesezeichen_Utf8_db", u"12x", 0},
      {Kind::Utf8, u"Lesezeichen_Utf8_db", u"99999999999999999999999", 0},
      // 19 digits beyond the 64-bit range, and the largest 64-bit value itself.
      {Kind::Utf8, u"Lesezeichen_Utf8_db", u"9999999999999999999", 0},
      {Kind::Utf8, u"Lesezeichen_Utf8_db", u"9223372036854775808", 0},
      {Kind::Utf8, u"Lesezeichen_Utf8_db", u"9223372036854775807", utf8Size},
      {Kind::Utf8, u"Lesezeichen_Utf8_db", u"999999999999", utf8Size},
      {Kind::Utf8, u"Lesezeichen_Utf8_db", u"301", 301},
      {Kind::Mht, u"Lesezeichen_Unicode_db", u"301", 300},
  };
  // For each case the bookmark string is set and then the store is browsed. Text, negative
  // numbers, trailing junk and values past the 64-bit range give 0; in-range values larger than
  // the store give its size. The same 301 gives 301 for UTF-8 and 300 for MHT.
  for (const Case& c : cases) {
    SetReg(c.name, c.value);
    Form().LadenButtonClick(c.kind);
    EXPECT_EQ(w_->state.BookmarkPos, c.expected) << widgets::ToQ(c.value).toStdString();
  }
}

TEST_F(SearchWindowBrowse, MemoTextGoesToTheSearchEntry) {
  auto* memo = Form().findChild<widgets::TUniMemo*>(QStringLiteral("ViewerMemo"));
  memo->Lines().SetTextStr(u"Grüne Äpfel\r\nzweite Zeile");
  memo->SetSelStart(0);
  memo->SetSelLength(5);
  Form().TextInSuchleisteUebertragen();
  EXPECT_EQ(Form().SearchText(), u"Grüne");
  // With an empty selection the search entry keeps its previous text.
  memo->SetSelLength(0);
  Form().TextInSuchleisteUebertragen();
  EXPECT_EQ(Form().SearchText(), u"Grüne");
  EXPECT_EQ(MemoCaretZeile(*memo), 0);
  // Position 15 lies past the first line's end, so the caret's block is the second one.
  memo->SetSelStart(15);
  EXPECT_EQ(MemoCaretZeile(*memo), 1);
}

TEST_F(SearchWindowBrowse, TheMemoOverlayMovesTheViewerAndTakesWholeLines) {
  auto* memo = Form().findChild<widgets::TUniMemo*>(QStringLiteral("ViewerMemo"));
  drive_.WriteFile("base/Datenbank/db_UTF8Dokument.txt", searchtest::Utf8Store({{u"T:\\a.htm", Lines(200)}}));
  Form().LadenButtonClick(Kind::Utf8);
  const int64_t top = Viewer().Model().ViewPos();
  memo->setVisible(true);
  memo->setFocus();
  // PageDown pressed in the memo must move the viewer's top position, not the memo.
  QTest::keyClick(memo, Qt::Key_PageDown);
  EXPECT_GT(Viewer().Model().ViewPos(), top) << "the memo's movement keys go to the viewer";
  // The memo is shown again before its own text is set for the click checks.
  memo->setVisible(true);
  memo->Lines().SetTextStr(u"Grüne Äpfel im Korb\r\nzweite Zeile");
  // A double click takes the word, a third click the whole line.
  const QPoint onFirstWord = memo->cursorRect(memo->textCursor()).center() + QPoint(3, 0);
  QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, onFirstWord);
  QTest::mouseDClick(memo->viewport(), Qt::LeftButton, {}, onFirstWord);
  QCoreApplication::processEvents();
  EXPECT_EQ(memo->SelText(), u"Grüne");
  // This click follows the double click closely enough to count as a third click, which widens the
  // selection to the whole line.
  QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, onFirstWord);
  QCoreApplication::processEvents();
  EXPECT_EQ(memo->SelText(), u"Grüne Äpfel im Korb");
  // Tab moves the focus to the search entry, and the memo's text must be left unchanged.
  QTest::keyClick(memo, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Form().findChild<QWidget*>(QStringLiteral("UniEdit1")));
  EXPECT_EQ(memo->Lines().Text(), u"Grüne Äpfel im Korb\r\nzweite Zeile") << "no key reached the memo";
}

TEST(SearchWindowHelpers, PositionsAndSizes) {
  EXPECT_EQ(PosAb("b", "abcb", 1), 2);
  EXPECT_EQ(PosAb("b", "abcb", 3), 4);
  EXPECT_EQ(PosAb("", "abc", 1), 0);
  EXPECT_EQ(PosAb("a", "abc", 4), 0);
  EXPECT_EQ(WidePosAb(u"ü", u"grün grün", 4), 8);
  EXPECT_EQ(WidePosAb(u"ü", u"grün", 0), 0);
  EXPECT_EQ(LetztePos(u"\\", u"T:\\a\\b.txt"), 5);
  EXPECT_EQ(LetztePos(u"x", u"abc"), 0);
  testsupport::TempDrive drive;
  drive.WriteFile("f.txt", "12345");
  // A five-byte file gives 5; a missing file gives -1.
  EXPECT_EQ(search::GetDateiGroesse(drive.Drive(u"f.txt")), 5);
  EXPECT_EQ(search::GetDateiGroesse(drive.Drive(u"fehlt.txt")), -1);
}

}  // namespace

namespace {

// The memo over the viewer takes the double click: the word under the pointer, in both
// stores and wherever the view stands.
TEST_F(SearchWindowBrowse, ADoubleClickOnTheShownTextSelectsTheWordUnderThePointer) {
  std::u16string body;
  // Thirty copies give enough lines that the scrolled views still show the three words.
  for (int i = 0; i < 30; ++i)
    body += u"Numbers\r\n\r\nThe most basic element in bc is the number. Comments (# …) begin with a hash.\r\n\r\n";
  drive_.WriteFile("base/Datenbank/db_UTF8Dokument.txt", searchtest::Utf8Store({{u"T:\\a.htm", body}}));
  drive_.WriteFile("base/Datenbank/db_MHTtext.txt", searchtest::MhtStore({{u"T:\\a.eml", body}}));
  auto* memo = Form().findChild<widgets::TUniMemo*>(QStringLiteral("ViewerMemo"));
  for (Kind kind : {Kind::Utf8, Kind::Mht}) {
    Form().LadenButtonClick(kind);
    for (int scrolled : {0, 2, 5, 17}) {
      // Every scroll position is reached from the top, so the views do not add up across rounds.
      Viewer().Model().ScrollToOffset(0, false);
      if (scrolled) Viewer().Model().LineDown(scrolled);
      QCoreApplication::processEvents();
      // Redraw after the events are processed, so the memo holds the text of the new view before
      // positions are taken.
      Viewer().Redraw();
      memo->setVisible(true);
      for (const QString& word : {QStringLiteral("basic"), QStringLiteral("Comments"), QStringLiteral("hash")}) {
        // The word's first occurrence in the memo's current text; it must be visible at every
        // scroll position.
        const int at = memo->document()->toPlainText().indexOf(word);
        ASSERT_GE(at, 0) << word.toStdString() << " scrolled " << scrolled;
        // Clicks land on the word's first, second and last character.
        for (int inside : {0, 1, int(word.size()) - 1}) {
          QTextCursor c(memo->document());
          c.setPosition(at + inside);
          const int left = memo->cursorRect(c).x();
          c.setPosition(at + inside + 1);
          // Halfway between the left edges of this character and the next, at the line's vertical
          // centre: the middle of that one character.
          const QPoint point((left + memo->cursorRect(c).x()) / 2, memo->cursorRect(c).center().y());
          QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier, point);
          QTest::mouseDClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier, point);
          QCoreApplication::processEvents();
          EXPECT_EQ(widgets::ToQ(memo->SelText()), word)
              << int(kind) << " scrolled " << scrolled << " char " << inside;
          // Waiting past the double-click interval keeps the next click pair from being read as a
          // third click, which would select the whole line.
          QTest::qWait(QApplication::doubleClickInterval() + 20);
        }
      }
    }
  }
}

}  // namespace
