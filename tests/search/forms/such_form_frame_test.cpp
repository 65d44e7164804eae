// The search window as a frame: its size limits, the search entry's clean-up, the path
// entry, Esc and the close box during a run, an empty text, the hand-over file and the
// layout at the smallest and the largest size; the phrase box, the suggestion list and
// the options' ticks.
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/file.h"
#include "platform/pump.h"
#include "search/engine/title_positions.h"
#include "tests/app/forms/forms_fixture.h"
#include "tests/search/search_fixtures.h"
#include "widgets/qt_wide.h"
#include "widgets/uni_edit.h"
#include "widgets/uni_label.h"

namespace {

class SearchWindowFrame : public formstest::FormsTest {
 protected:
  // Folders and files are written before Start, so the windows find the database as soon as they
  // exist.
  void SetUp() override {
    FormsTest::SetUp();
    std::filesystem::create_directories(drive_.Posix("base/Datenbank/Temp"));
    std::filesystem::create_directories(drive_.Posix("Docs"));
    drive_.WriteFile("Docs/brief.txt", "Lieber Hans");
    drive_.WriteFile("Docs/a.htm", "x");
    drive_.WriteFile("base/Datenbank/db.dat", "PFAD_UND_ENDUNGEN= T:\\Docs\\ *.htm    \r\n");
    drive_.WriteFile("base/Datenbank/db_UTF8Dokument.txt",
                     searchtest::Utf8Store({{u"T:\\Docs\\a.htm", u"Ein grünes Haus am See"}}));
    w_ = Start();
    w_->state.CurrentDbName = u"db";
    search::SearchSession session;
    // Needs the base folder that Start put on the state and the name set just above, so it must
    // follow both lines.
    search::TitelPositionenDerDatenbankErstellen(session, {w_->state.BaseFolder, u"db"});
    // Records the path and reports success instead of opening anything; tests read opened_ to see
    // which documents a press would have opened.
    Form().OpenDocument = [this](const std::u16string& path) {
      opened_.push_back(path);
      return true;
    };
    // Only counts the calls, so a test can check that no result page was handed to a browser.
    Form().OpenResultPage = [this](const std::u16string&) { ++browserStarts_; };
  }
  // The windows are released before the base fixture tears down, the reverse of SetUp's order.
  void TearDown() override {
    w_.reset();
    FormsTest::TearDown();
  }
  search::TSuchForm& Form() { return *w_->search; }
  // "UniEdit2" is the search entry; "UniEdit1" is the entry of the search inside the shown
  // document.
  widgets::TUniEdit* Entry() { return Form().findChild<widgets::TUniEdit*>(QStringLiteral("UniEdit2")); }
  // Looks a child up by object name and type; a missing name or a wrong type gives a null pointer.
  template <class T = QWidget>
  T* Child(const char* name) {
    return Form().findChild<T*>(QString::fromLatin1(name));
  }
  // The boxes shown since the last call.
  std::vector<std::u16string> NewBoxes() {
    // BoxTexts holds every box since the test began; seen_ is how many were already returned. With
    // 3 boxes and seen_ at 1, the last two come back and seen_ becomes 3. The box list must only
    // grow between calls.
    std::vector<std::u16string> all = BoxTexts();
    std::vector<std::u16string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }
  size_t seen_ = 0;
  // The result page in Temp is written only when a search has run, so its existence tells whether
  // a press searched.
  bool PageWritten() { return platform::Stat(drive_.Posix("base/Datenbank/Temp/QY_Ergebnis.htm")).has_value(); }

  std::unique_ptr<formstest::Windows> w_;
  std::vector<std::u16string> opened_;
  int browserStarts_ = 0;
};

// The window is shown first, so resizes go through a real top-level window.
TEST_F(SearchWindowFrame, ResizingSnapsToTheSmallestUsableSize) {
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  // Widths under 1043 rise to 1043 and a height of 300 or 400 rises to 500, while 1100x499 and
  // larger sizes are kept as asked.
  struct Case {
    QSize asked, got;
  } const cases[] = {{{800, 400}, {1043, 500}}, {{1100, 499}, {1100, 499}}, {{1200, 300}, {1200, 500}},
                     {{1000, 700}, {1043, 700}}, {{1300, 800}, {1300, 800}}};
  for (const Case& c : cases) {
    Form().resize(c.asked);
    // Lets the resize and any correction of it take effect before the size is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(Form().size(), c.got) << c.asked.width() << "x" << c.asked.height();
  }
}

// The traced expectations: a trailing "</b>" or " /" goes, a leading "/><" goes, "<b>Haus</b>"
// leaves only "b", "x<y" keeps "x", and a slash inside a word stays.
TEST_F(SearchWindowFrame, MarkupRemnantsAreCutFromTheEntry) {
  const struct {
    const char16_t *pasted, *left;
  } cases[] = {{u"Haus</b>", u"Haus"}, {u"<b>Haus</b>", u"b"},   {u"/><Haus", u"Haus"},
               {u"Haus /", u"Haus"},   {u"a/b", u"a/b"},         {u"  \tgrünes Haus", u"grünes Haus"},
               {u"x<y", u"x"},         {u"Straße", u"Straße"}};
  // The label above the entry always repeats the cleaned text after "Suchtext: ".
  for (const auto& c : cases) {
    Form().SetSearchText(c.pasted);
    EXPECT_EQ(Form().SearchText(), c.left) << widgets::ToQ(c.pasted).toStdString();
    EXPECT_EQ(Child<widgets::TUniLabel>("UniLabel1")->Caption(), u"Suchtext: " + std::u16string(c.left));
  }
  // An empty entry says so and disables the searches.
  Form().SetSearchText(u"");
  // An empty entry replaces the label with a notice and disables the search and the internet
  // search.
  EXPECT_EQ(Child<widgets::TUniLabel>("UniLabel1")->Caption(), u"Es wurde kein Text eingegeben!");
  EXPECT_FALSE(Child<QPushButton>("OKBtn")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>("SuchImInternetBtn")->isEnabled());
  // Text in the entry enables the search button again and draws its caption in dark green.
  Form().SetSearchText(u"Haus");
  EXPECT_TRUE(Child<QPushButton>("OKBtn")->isEnabled());
  EXPECT_EQ(Child<QPushButton>("OKBtn")->palette().color(QPalette::ButtonText), QColor(0, 0x80, 0));
}

// Typed key by key, a "/" or "<" is only the middle of a word; the rule waits for the search.
TEST_F(SearchWindowFrame, TypingKeepsEveryCharacterAndTheSearchCutsTheRemnants) {
  // A shown and exposed window is needed so key clicks reach the focused entry.
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  Entry()->setFocus();
  // Each text holds a character the paste rule would cut, yet typed key by key it stays whole.
  for (const char* typed : {"km/h", "a<b", "x>y", "Haus/", "<b>"}) {
    Entry()->clear();
    QTest::keyClicks(Entry(), QString::fromLatin1(typed));
    EXPECT_EQ(Form().SearchText(), widgets::FromQ(QString::fromLatin1(typed))) << typed;
  }
  // Pasted, the remnants go at once.
  Entry()->clear();
  // insert puts the whole text in at once, like a paste, so the clean-up runs on it immediately.
  Entry()->insert(QStringLiteral("Haus</b>"));
  EXPECT_EQ(Form().SearchText(), u"Haus");
  // Typed, they go when the search starts.
  Entry()->clear();
  QTest::keyClicks(Entry(), QStringLiteral("Haus/"));
  // Starting the search applies the clean-up, and "Haus" then finds the one page of the store
  // written in SetUp.
  Form().OKBtnClick();
  EXPECT_EQ(Form().SearchText(), u"Haus");
  EXPECT_EQ(Form().Engine().HitList.Count(), 1);
}

TEST_F(SearchWindowFrame, DisabledButtonsStayReadableAndAnAmpersandIsShownAsItIs) {
  Form().SetSearchText(u"Straßenbahn & Größe");
  auto* label = Child<widgets::TUniLabel>("UniLabel1");
  // A label shows "&&" as a single "&"; a lone "&" would turn the next letter into an accelerator.
  EXPECT_EQ(label->text(), QStringLiteral("Suchtext: Straßenbahn && Größe")) << "no accelerator";
  // Empty entry: both buttons disabled; their text must differ clearly from the button face.
  Form().SetSearchText(u"");
  // These buttons are read from their disabled palette, whether or not each one is disabled at
  // this moment.
  for (const char* name : {"OKBtn", "SuchImInternetBtn", "SortierteListeBtn", "UTF8LadenButton", "WeiterSuche"}) {
    QPushButton* b = Child<QPushButton>(name);
    // What each shows when disabled (the search buttons are so now).
    const QColor face = b->palette().color(QPalette::Disabled, QPalette::Button);
    const QColor text = b->palette().color(QPalette::Disabled, QPalette::ButtonText);
    // Lightness runs from 0 to 255, so a gap above 90 keeps disabled captions readable on the
    // button face.
    EXPECT_GT(std::abs(face.lightness() - text.lightness()), 90) << name;
  }
}

TEST_F(SearchWindowFrame, TheManualOpensOrItsAbsenceIsSaid) {
  QToolButton* help = Child<QToolButton>("SpeedButton1");
  // The PDF is absent at first, so the click gives one box naming the expected path and opens
  // nothing.
  help->click();
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0], u"Die Anleitung \"T:\\base\\Quarry_HTML.pdf\" wurde nicht gefunden.\r\nSie wird mit "
                           u"QUARRY_HTML in den Basisordner installiert (scripts/run).");
  EXPECT_TRUE(opened_.empty());
  // Once the file exists, the same click hands its path to OpenDocument and adds no box.
  drive_.WriteFile("base/Quarry_HTML.pdf", "%PDF-1.4");
  help->click();
  EXPECT_EQ(opened_, std::vector<std::u16string>{u"T:\\base\\Quarry_HTML.pdf"});
  EXPECT_EQ(BoxTexts().size(), 1u);
  // The main window's "?" says the same of a missing manual.
  std::filesystem::remove(drive_.Posix("base/Quarry_HTML.pdf"));
  // The main window's help button must give the same text, word for word, as the search window's.
  w_->main->SpeedButton1Click();
  ASSERT_EQ(BoxTexts().size(), 2u);
  EXPECT_EQ(BoxTexts()[1], BoxTexts()[0]);
}

TEST_F(SearchWindowFrame, PhraseAndOrBoxesStayOpposite) {
  auto* phrase = Child<QCheckBox>("PhraseCheckBox");
  auto* oder = Child<QCheckBox>("OderCheckBox");
  // The or-box starts ticked; the two boxes are always in opposite states in this test.
  EXPECT_TRUE(oder->isChecked());
  Form().SetSearchText(u"grünes Haus");
  EXPECT_TRUE(phrase->isChecked());
  EXPECT_FALSE(oder->isChecked());
  Form().SetSearchText(u"Haus");
  EXPECT_FALSE(phrase->isChecked());
  EXPECT_TRUE(oder->isChecked());
  // Unticking "or" ticks the phrase box, so the pair is kept opposite from either side.
  oder->setChecked(false);
  EXPECT_TRUE(phrase->isChecked());
}

// Only a blank between words makes a phrase; one before or after the text is none.
TEST_F(SearchWindowFrame, BlanksAroundTheTextMakeNoPhrase) {
  // Typing needs an exposed window with the focus in the entry.
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  auto* phrase = Child<QCheckBox>("PhraseCheckBox");
  auto* oder = Child<QCheckBox>("OderCheckBox");
  // Only the cases with text on both sides of a blank or tab count as a phrase; leading or
  // trailing blanks, single or double, do not.
  const struct {
    const char* text;
    bool phrase;
  } cases[] = {{"Haus ", false}, {" Haus", false}, {"Haus\t", false}, {"Haus  ", false},
               {"rotes Haus", true}, {"rotes Haus ", true}, {"rotes\tHaus", true}};
  for (const auto& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    // Typed key by key as the tester did (a Tab would leave the entry), and set at once.
    if (!text.contains(QLatin1Char('\t'))) {
      Entry()->clear();
      Entry()->setFocus();
      QTest::keyClicks(Entry(), text);
      EXPECT_EQ(phrase->isChecked(), c.phrase) << "typed \"" << c.text << "\"";
      EXPECT_NE(oder->isChecked(), phrase->isChecked());
    }
    // Set at once as well, so a phrase is recognised the same way whether typed or set.
    Form().SetSearchText(widgets::FromQ(text));
    EXPECT_EQ(phrase->isChecked(), c.phrase) << "set \"" << c.text << "\"";
    EXPECT_NE(oder->isChecked(), phrase->isChecked());
  }
}

// A click anywhere in the window beside the open suggestion list closes it; the list's own
// scroll bar and items and the entry keep their ways.
TEST_F(SearchWindowFrame, AClickBesideTheSuggestionsClosesThem) {
  // Thirty suggestions, enough that the list gets its own vertical scroll bar.
  std::vector<std::u16string> lines;
  for (int i = 0; i < 30; ++i) lines.push_back(u"Vorschlag " + widgets::FromQ(QString::number(i)));
  Form().SetSuggestions(lines);
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  auto* list = Child<QListWidget>("UniListBox2");
  // A click in the entry toggles the list, so an open list is first closed by one click and then
  // opened by another; the result reports whether it is open.
  const auto openList = [&] {
    if (list->isVisible()) QTest::mouseClick(Entry(), Qt::LeftButton);
    QTest::mouseClick(Entry(), Qt::LeftButton);
    QCoreApplication::processEvents();
    return list->isVisible();
  };
  // Points in the window's coordinates beside the list: both panels, the bars above and
  // below, the splitter.
  const QRect shown(list->mapTo(&Form(), QPoint(0, 0)), list->size());
  // The list's rectangle is known in window coordinates, so each point below can be checked to lie
  // outside it.
  ASSERT_TRUE(openList());
  struct Case {
    const char* name;
    QPoint at;
  };
  // The left panel's bottom edge, 6 pixels up, gives a point below the list in the same panel.
  const QWidget* links = Child("PanelLinks");
  const Case cases[] = {
      {"left panel below the list", QPoint(shown.center().x(), links->mapTo(&Form(), QPoint(0, links->height() - 6)).y())},
      {"right panel, the viewer", Child("Viewer")->mapTo(&Form(), Child("Viewer")->rect().center())},
      {"right panel, its entry", Child("UniEdit1")->mapTo(&Form(), QPoint(10, 10))},
      {"bottom bar", Child("PanelUnten")->mapTo(&Form(), QPoint(2, 2))},
      {"tool bar", Child("ToolBar1")->mapTo(&Form(), QPoint(Child("ToolBar1")->width() / 2, 5))},
      {"splitter", Child("PanelRechts")->mapTo(&Form(), QPoint(-2, 100))},
  };
  // The list is reopened before every case, so each click is judged on an open list.
  for (const Case& c : cases) {
    ASSERT_TRUE(openList()) << c.name;
    // A point inside the list would test the list, not a click beside it.
    ASSERT_FALSE(shown.contains(c.at)) << c.name;
    // childAt returns the deepest widget under the point, and the click goes there in that
    // widget's own coordinates, as a real click would.
    QWidget* target = Form().childAt(c.at);
    ASSERT_TRUE(target) << c.name;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&Form(), c.at));
    EXPECT_FALSE(list->isVisible()) << c.name;
  }
  // The list's scroll bar scrolls it, open.
  ASSERT_TRUE(openList());
  // Thirty lines must overflow the list, or the scroll bar test below would mean nothing.
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  // A click 5 pixels above the bar's bottom end scrolls down, so the value leaves 0 while the list
  // stays open.
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 5));
  EXPECT_TRUE(list->isVisible());
  EXPECT_GT(bar->value(), 0);
  // An item is taken and closes it; a click in the entry opens and closes it.
  QListWidgetItem* item = list->item(bar->value() + 1);
  // Taking an item puts its text in the entry and closes the list; the item is one row below the
  // first visible one, so it is on screen.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(Form().SearchText(), widgets::FromQ(item->text()));
  // With the list closed, one click in the entry opens it and a second click closes it.
  QTest::mouseClick(Entry(), Qt::LeftButton);
  EXPECT_TRUE(list->isVisible());
  QTest::mouseClick(Entry(), Qt::LeftButton);
  EXPECT_FALSE(list->isVisible());
}

// The options' ticks and the chosen radio dot are drawn in a colour that shows on the
// indicator, whatever the hint colour of the labels is.
TEST_F(SearchWindowFrame, TicksAndRadioDotsShowInEveryHintColour) {
  // The sort controls are shown, so the three radio buttons are visible to grab.
  Form().ShowSortControls();
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  // The indicator's pixels that clearly differ from its face: the tick or the dot.
  const auto markPixels = [](QAbstractButton* b) {
    // The option takes the button's state and style so the style can place the indicator where it
    // is drawn.
    QStyleOptionButton option;
    option.initFrom(b);
    const bool radio = qobject_cast<QRadioButton*>(b) != nullptr;
    // Radio buttons and check boxes use different indicator rectangles, so the kind is chosen
    // first.
    const QRect box = b->style()->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator,
                                                 &option, b);
    // Only the indicator is grabbed, so the label's text adds no pixels.
    const QImage image = b->grab(box).toImage();
    const QColor face = b->palette().color(QPalette::Base);
    // A 3-pixel margin keeps the frame out of the count; a pixel is marked if its lightness is
    // more than 100 from the Base colour.
    int marked = 0;
    // Inside the frame only.
    for (int y = 3; y < image.height() - 3; ++y)
      for (int x = 3; x < image.width() - 3; ++x)
        if (std::abs(QColor(image.pixel(x, y)).lightness() - face.lightness()) > 100) ++marked;
    return marked;
  };
  // Four hint colours, from white to black, each with a light and a dark panel colour: eight
  // passes over five controls.
  for (const QColor hint : {QColor(Qt::white), QColor(0xF0, 0xF0, 0xF0), QColor(Qt::yellow), QColor(Qt::black)}) {
    for (const bool dark : {false, true}) {
      Form().SetHintColor(hint);
      Form().SetPanelColor(dark ? QColor(0x10, 0x10, 0x30) : QColor(0x30, 0x8C, 0xC6));
      for (const char* name : {"GrossKleinBeachten", "NurGanzeWoerterCheckBox", "nurWoerterButton", "nurSaetzeButton",
                               "WoerterUndSaetzeButton"}) {
        auto* b = Child<QAbstractButton>(name);
        // The label keeps the hint colour.
        EXPECT_EQ(b->palette().color(QPalette::WindowText), hint) << name;
        // Radio buttons in a group cannot be unticked with setChecked(false), so another of the
        // group is chosen instead.
        if (qobject_cast<QRadioButton*>(b)) {
          // A radio button goes off when another of its group is chosen.
          const bool first = b->objectName() == QLatin1String("nurWoerterButton");
          Child<QRadioButton>(first ? "nurSaetzeButton" : "nurWoerterButton")->setChecked(true);
        } else {
          // A check box is simply unticked.
          b->setChecked(false);
        }
        ASSERT_FALSE(b->isChecked()) << name;
        // The count with the mark off is the baseline; the tick or dot must add at least 6 pixels
        // to it.
        const int off = markPixels(b);
        b->setChecked(true);
        const int on = markPixels(b);
        EXPECT_GE(on - off, 6) << name << " hint " << hint.name().toStdString() << (dark ? " dark" : "");
      }
    }
  }
}

// A text starting with "#" is taken as a path to a file. The outcome depends on whether the file
// exists, whether it is a program, whether it has an ending, and on the answer to the question.
TEST_F(SearchWindowFrame, APathEntryOpensTheDocumentOrNamesWhatIsMissing) {
  drive_.WriteFile("Docs/tool.sh", "#!/bin/sh\n");
  drive_.WriteFile("Docs/prog", "x");
  // Sets the owner's execute bit on "prog", making it an executable file on disk.
  std::filesystem::permissions(drive_.Posix("Docs/prog"), std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  // The question asked before a found file is opened; its answer comes from the sink.
  const std::u16string found = u"Bei dem Suchtext handelt es sich um einen Pfad zu einer Datei.\r\nMöchten Sie die "
                               u"Datei mit dem zugehörigen externen Programm öffnen?";
  struct Case {
    const char16_t* entry;
    platform::MsgResult answer;
    std::vector<std::u16string> boxes;
    std::vector<std::u16string> opened;
    const char16_t* left;
    bool closed;
  };
  // Answer Yes opens the file and empties the entry. Answer No keeps the path without its "#". A
  // missing file closes the window and keeps the entry. A script is asked about and then refused.
  const std::vector<Case> cases = {
      {u"#T:\\Docs\\brief.txt", platform::MsgResult::Yes, {found}, {u"T:\\Docs\\brief.txt"}, u"", false},
      {u"#T:\\Docs\\brief.txt", platform::MsgResult::No, {found}, {}, u"T:\\Docs\\brief.txt", false},
      {u"#Z:\\fehlt.txt", platform::MsgResult::Yes, {u"Z:\\fehlt.txt\r\nwurde nicht gefunden."}, {}, u"#Z:\\fehlt.txt", true},
      {u"#T:\\Docs\\tool.sh",
       platform::MsgResult::Yes,
       {found, u"T:\\Docs\\tool.sh\r\nist ein Programm und wird nicht gestartet."},
       {},
       u"T:\\Docs\\tool.sh",
       false},
      {u"#T:\\Docs\\prog.",
       platform::MsgResult::Yes,
       {u"?:\\Docs\\prog.\r\n hat keine Dateiendung.\r\nÜberprüfen Sie ob im Viewer der \"Pfad+Dateiname+Endung\" in "
        u"einer Zeile steht. Wenn der Eintrag umgebrochen ist (ein Teil steht eine Zeile darunter), dann verbreitern "
        u"Sie das Fenster bis er in einer Zeile steht.",
        u"T:\\Docs\\prog.\r\nwurde nicht gefunden."},
       {},
       u"#T:\\Docs\\prog.",
       true},
  };
  // Each case starts from a shown window with an empty entry and a fresh box count, since some
  // cases close the window.
  for (const Case& c : cases) {
    Form().show();
    Form().SetSearchText(u"");
    NewBoxes();
    opened_.clear();
    // The sink gives this answer to the case's question instead of asking a person.
    sink_->Answer(c.answer);
    // Pasted: the whole text at once.
    Entry()->setFocus();
    // Inserted as a paste, the path is recognised at once without a search being started.
    Entry()->insert(widgets::ToQ(c.entry));
    EXPECT_EQ(NewBoxes(), c.boxes);
    EXPECT_EQ(opened_, c.opened);
    EXPECT_EQ(Form().SearchText(), c.left);
    EXPECT_EQ(Form().isVisible(), !c.closed);
    // PathOpened is true only in the case that handed a file to OpenDocument.
    EXPECT_EQ(Form().PathOpened(), !c.opened.empty());
    // No case runs a search, so no result page is ever written.
    EXPECT_FALSE(PageWritten());
  }
}

// Typed key by key, the path asks nothing until Return starts the search.
TEST_F(SearchWindowFrame, APathTypedKeyByKeyIsRecognisedOnlyWhenTheSearchStarts) {
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  Entry()->setFocus();
  QTest::keyClicks(Entry(), QStringLiteral("#T:\\Docs\\brief.txt"));
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(Form().SearchText(), u"#T:\\Docs\\brief.txt");
  EXPECT_TRUE(Form().isVisible());
  sink_->Answer(platform::MsgResult::Yes);
  // Return starts the search; the one question is answered Yes and the file opens instead of a
  // search running.
  QTest::keyClick(Entry(), Qt::Key_Return);
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(opened_, std::vector<std::u16string>{u"T:\\Docs\\brief.txt"});
  EXPECT_FALSE(PageWritten());
  EXPECT_EQ(browserStarts_, 0);
}

TEST_F(SearchWindowFrame, AnEmptyTextIsRefusedInTheWindow) {
  Form().show();
  // An empty text and one of blanks only are both refused.
  for (const char16_t* text : {u"", u"   "}) {
    NewBoxes();
    Form().SetSearchText(text);
    // Set before the click, so the test can see the refusal clear the flag again.
    w_->state.Searching = true;
    Form().OKBtnClick();
    EXPECT_EQ(NewBoxes(), std::vector<std::u16string>{u"Sie haben keinen Suchtext eingegeben!"});
    EXPECT_TRUE(Form().isVisible());
    EXPECT_NE(Form().result(), QDialog::Accepted);
    EXPECT_FALSE(w_->state.Searching);
  }
  EXPECT_FALSE(PageWritten());
  EXPECT_EQ(browserStarts_, 0);
}

// The search button is not the default button, so Return is handled by whichever entry has the
// focus.
TEST_F(SearchWindowFrame, EnterBelongsToTheFocusedEntry) {
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  EXPECT_FALSE(Child<QPushButton>("OKBtn")->isDefault());
  Form().SetSearchText(u"Haus");
  auto* inDocument = Child<widgets::TUniEdit>("UniEdit1");
  inDocument->SetText(u"See");
  inDocument->setFocus();
  // Return in the in-document entry starts neither the main search nor the dialog's accept.
  QTest::keyClick(inDocument, Qt::Key_Return);
  EXPECT_FALSE(PageWritten());
  EXPECT_TRUE(Form().isVisible());
  Entry()->setFocus();
  // Return in the search entry runs the search, writes the result page and accepts the dialog.
  QTest::keyClick(Entry(), Qt::Key_Return);
  EXPECT_TRUE(PageWritten());
  EXPECT_EQ(Form().result(), QDialog::Accepted);
}

TEST_F(SearchWindowFrame, EscAndTheCloseBoxDuringARunCancelIt) {
  // Enough documents that the run processes messages while it searches.
  std::vector<searchtest::Doc> docs;
  // 400 copies of the same page keep the run busy long enough for the pump to deliver the timer.
  for (int i = 0; i < 400; ++i) docs.push_back({u"T:\\Docs\\a.htm", u"Ein grünes Haus am See"});
  drive_.WriteFile("base/Datenbank/db_UTF8Dokument.txt", searchtest::Utf8Store(docs));
  // The pump hook processes events during the run, so queued timers and key events are handled
  // while it searches.
  platform::SetPumpHook([] { QCoreApplication::processEvents(); });
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  Form().SetSearchText(u"Haus");
  bool running = false, visibleAfterEsc = false, visibleAfterClose = false, cancelled = false;
  bool done = false;
  // Queued by a zero timer; until the run has begun it queues itself again, and once the run is
  // going it sends Esc and then the close box.
  std::function<void()> poke = [&] {
    if (done) return;
    if (!Form().SearchRunning()) {
      QTimer::singleShot(0, poke);
      return;
    }
    running = true;
    // During a run, Esc and close are expected to ask for cancellation while the window stays
    // visible.
    QTest::keyClick(&Form(), Qt::Key_Escape);
    visibleAfterEsc = Form().isVisible();
    Form().close();
    visibleAfterClose = Form().isVisible();
    cancelled = w_->state.CancelRequested;
  };
  // Queued before the blocking click, so the first pump inside the run delivers it.
  QTimer::singleShot(0, poke);
  Form().OKBtnClick();
  // Stops any poke still queued from acting after the run has returned.
  done = true;
  platform::SetPumpHook(nullptr);
  ASSERT_TRUE(running);
  EXPECT_TRUE(visibleAfterEsc);
  EXPECT_TRUE(visibleAfterClose);
  EXPECT_TRUE(cancelled);
  // The run ends itself; afterwards Esc closes the window again.
  EXPECT_FALSE(Form().SearchRunning());
  Form().show();
  QTest::keyClick(&Form(), Qt::Key_Escape);
  EXPECT_FALSE(Form().isVisible());
}

// Editors write the hand-over file as UTF-8 without a mark, or in code page 1252, or with
// a mark: each is read as what it is.
TEST_F(SearchWindowFrame, TheHandOverFileIsReadInItsEncoding) {
  // The hand-over file is looked for in this folder's Datenbank subfolder.
  w_->state.ControlFolder = drive_.Drive(u"base\\");
  const std::u16string text = u"Öffnungszeiten für Straßen €";
  // UTF-16 with its FF FE mark, built below.
  std::string utf16 = "\xFF\xFE";
  // Little-endian: each unit's low byte, then its high byte.
  for (const char16_t c : text) utf16 += {char(c & 0xFF), char(c >> 8)};
  // The trailing CR LF of the first and ASCII cases is not part of the text taken.
  const struct {
    const char* name;
    std::string bytes;
    std::u16string taken;
  } cases[] = {
      {"UTF-8 without mark", "\xC3\x96" "ffnungszeiten f\xC3\xBCr Stra\xC3\x9F" "en \xE2\x82\xAC\r\n", text},
      {"UTF-8 with mark", "\xEF\xBB\xBF\xC3\x96" "ffnungszeiten f\xC3\xBCr Stra\xC3\x9F" "en \xE2\x82\xAC", text},
      {"code page 1252", "\xD6" "ffnungszeiten f\xFCr Stra\xDF" "en \x80", text},
      {"UTF-16 with mark", utf16, text},
      {"ASCII", "Baum\r\n", u"Baum"},
      // One stray byte makes it no UTF-8: all of it is code page 1252.
      {"UTF-8 and a stray byte", "gr\xC3\xBCn \xE4", u"grÃ¼n ä"},
  };
  Form().show();
  for (const auto& c : cases) {
    drive_.WriteFile("base/Datenbank/Suchtext.txt", c.bytes);
    // Activation reads the file, puts its text in the entry and deletes the file, whatever its
    // encoding.
    Form().ApplicationActivate();
    EXPECT_EQ(Form().SearchText(), c.taken) << c.name;
    EXPECT_FALSE(platform::Stat(drive_.Posix("base/Datenbank/Suchtext.txt")).has_value()) << c.name;
  }
}

TEST_F(SearchWindowFrame, TheHandOverFileIsReadThenDeleted) {
  w_->state.ControlFolder = drive_.Drive(u"base\\");
  // Wide text with its byte-order mark.
  std::string bytes = "\xFF\xFE";
  // Same little-endian layout as in the previous test, after the mark.
  for (const char16_t c : std::u16string(u"grüne Äpfel")) bytes += {char(c & 0xFF), char(c >> 8)};
  drive_.WriteFile("base/Datenbank/Suchtext.txt", bytes);
  Form().show();
  Form().ApplicationActivate();
  EXPECT_EQ(Form().SearchText(), u"grüne Äpfel");
  EXPECT_TRUE(w_->state.SearchHandoverText.empty()) << "the open window took it";
  EXPECT_FALSE(platform::Stat(drive_.Posix("base/Datenbank/Suchtext.txt")).has_value());
  // Nothing to hand over: the entry stays.
  Form().SetSearchText(u"Haus");
  // With no file present, activation leaves the entry as it was.
  Form().ApplicationActivate();
  EXPECT_EQ(Form().SearchText(), u"Haus");
  // A closed window keeps the text for the main window's next hand-off.
  Form().hide();
  // The window is hidden now, so this text is kept in the state, not put in the entry.
  drive_.WriteFile("base/Datenbank/Suchtext.txt", "Baum");
  // The file is deleted even though the hidden window does not take its text.
  Form().ApplicationActivate();
  EXPECT_EQ(Form().SearchText(), u"Haus");
  EXPECT_EQ(w_->state.SearchHandoverText, u"Baum");
  EXPECT_FALSE(platform::Stat(drive_.Posix("base/Datenbank/Suchtext.txt")).has_value());
}

// A path handed over while the window is closed asks nothing until the window opens.
TEST_F(SearchWindowFrame, AHandedOverPathAsksOnlyOnceTheWindowShows) {
  // The handed-over text is a path; reading it while the window is hidden must not ask anything.
  w_->state.ControlFolder = drive_.Drive(u"base\\");
  drive_.WriteFile("base/Datenbank/Suchtext.txt", "#T:\\Docs\\brief.txt");
  Form().ApplicationActivate();
  EXPECT_TRUE(BoxTexts().empty());
  // The main window's hand-off puts it into the entry of the still closed window.
  Form().SetSearchText(w_->state.SearchHandoverText);
  // Even with the path in the entry of the hidden window, processing events asks nothing.
  QCoreApplication::processEvents();
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(Form().SearchText(), u"#T:\\Docs\\brief.txt");
  sink_->Answer(platform::MsgResult::Yes);
  // The question comes only after the show has been processed, not inside show itself.
  Form().show();
  EXPECT_TRUE(BoxTexts().empty()) << "not before the window stands";
  QCoreApplication::processEvents();
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].substr(0, 30), u"Bei dem Suchtext handelt es si");
  EXPECT_EQ(opened_, std::vector<std::u16string>{u"T:\\Docs\\brief.txt"});
  // Closed and opened again: asked once, not again.
  Form().hide();
  // The path was asked about once; showing the window again does not ask a second time.
  Form().show();
  QCoreApplication::processEvents();
  EXPECT_EQ(BoxTexts().size(), 1u);
}

// Checks the layout at 1043x500, at 1200x620 and at the largest size.
TEST_F(SearchWindowFrame, EveryControlIsWholeAtTheSmallestAndTheLargestSize) {
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  Form().SetSearchText(u"grünes Haus");
  // The largest size is the screen's available area, but at least 1600x1000, so small screens
  // still test a large layout.
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  const QSize largest(std::max(screen.width(), 1600), std::max(screen.height(), 1000));
  for (const auto& [name, size] : {std::pair{"minimum", QSize(1043, 500)}, std::pair{"default", QSize(1200, 620)},
                                   std::pair{"maximised", largest}}) {
    Form().resize(size);
    QCoreApplication::processEvents();
    ASSERT_EQ(Form().size(), size) << name;
    const QRect window = Form().rect();
    // Only named, visible widgets are checked; Qt's internal "qt_" children are left out.
    for (QWidget* w : Form().findChildren<QWidget*>()) {
      if (!w->isVisible() || w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) continue;
      // Children of scroll areas, such as viewports and bars, are placed by their area and are
      // skipped.
      if (!w->parentWidget() || w->parentWidget()->inherits("QAbstractScrollArea")) continue;
      const QRect r(w->mapTo(&Form(), QPoint(0, 0)), w->size());
      EXPECT_TRUE(window.contains(r)) << name << ": " << w->objectName().toStdString();
      EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << name << ": " << w->objectName().toStdString();
      EXPECT_GT(r.width(), 0) << name << ": " << w->objectName().toStdString();
    }
    // Checks that every caption fits its control at this size, with the size's name in failures.
    formstest::ExpectEveryTextFits(Form(), name);
    if (const char* folder = std::getenv("QUARRY_VIEWER_SHOTS"))
      Form().grab().save(QString::fromUtf8(folder) + QStringLiteral("/frame-") + QString::fromLatin1(name) +
                         QStringLiteral(".png"));
  }
}

}  // namespace
