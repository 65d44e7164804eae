// The sorted-list builder in the search window: shown from the settings window, a build
// writes the list and gives the controls back (the searches only with a text to search),
// a cancel writes nothing and leaves no cancel behind for the next search.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/forms/other_forms.h"
#include "platform/pump.h"
#include "tests/app/forms/forms_fixture.h"
#include "tests/search/search_fixtures.h"
#include "widgets/qt_wide.h"

namespace {

using Kind = search::TSuchForm::StoreKind;

// Every test starts with the windows up, the current database named "db", and the search window
// shown and exposed.
class SearchWindowSort : public formstest::FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    std::filesystem::create_directories(drive_.Posix("base/Datenbank/Temp"));
    // Routes the platform's message pump through Qt's event loop. Without it, a long build would
    // not process events, and the zero-delay timer in the cancel test would never fire mid-run.
    platform::SetPumpHook([] { QCoreApplication::processEvents(); });
    w_ = Start();
    // The builder's files and messages take their name from this. For example, the list file is
    // db_Phrasen_Woerter_Utf8Liste.txt, and the empty-store box names "db".
    w_->state.CurrentDbName = u"db";
    Form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  }
  // Undoes `SetUp` in reverse order: first the pump hook is cleared, then the windows are
  // released, then the base fixture tears down.
  void TearDown() override {
    platform::SetPumpHook(nullptr);
    w_.reset();
    FormsTest::TearDown();
  }
  search::TSuchForm& Form() { return *w_->search; }
  template <typename T = QWidget>
  T* Child(const char* name) {
    return Form().findChild<T*>(QString::fromLatin1(name));
  }
  // Each builder control must match the build button's visibility. A mismatch is reported under
  // that control's name and does not stop the test. The result is the build button's own
  // visibility.
  bool BuilderShown() {
    for (const char* name : {"Bevel5", "Label4", "ProgressBar1", "SortierteListenErstellenButton",
                             "SortAbbrechenButton", "nurWoerterButton", "nurSaetzeButton", "WoerterUndSaetzeButton",
                             "RadioGroup1"}) {
      EXPECT_EQ(Child(name)->isVisible(), Child("SortierteListenErstellenButton")->isVisible()) << name;
    }
    return Child("SortierteListenErstellenButton")->isVisible();
  }
  // The Yes answer is queued before the click, so the settings window's question is answered at
  // once. That question stays in `BoxTexts()`, which is why the tests count it as the first box.
  void ShowBuilderFromSettings() {
    sink_->Answer(platform::MsgResult::Yes);
    w_->settings->SortierungAnzeigenBitBtnClick();
  }
  std::filesystem::path ListFile() { return drive_.Posix("base/Datenbank/db_Phrasen_Woerter_Utf8Liste.txt"); }
  std::u16string Caption() { return widgets::FromQ(Form().windowTitle()); }

  std::unique_ptr<formstest::Windows> w_;
};

// The store holds "Das Haus, der Garten." With words only, "Garten." becomes a line of the list;
// the phrase line "Das Haus" does not.
TEST_F(SearchWindowSort, TheSettingsShowTheBuilderAndABuildWritesTheList) {
  drive_.WriteFile("base/Datenbank/db_UTF8Dokument.txt",
                   searchtest::Utf8Store({{u"T:\\a.htm", u"Das Haus, der Garten.\r\n"}}));
  EXPECT_FALSE(BuilderShown());
  ShowBuilderFromSettings();
  EXPECT_TRUE(BuilderShown());
  EXPECT_FALSE(Child("Panel2")->isVisible());
  EXPECT_TRUE(Child<QRadioButton>("WoerterUndSaetzeButton")->isChecked());

  Form().LadenButtonClick(Kind::Utf8);
  EXPECT_FALSE(Child("SortierteListeBtn")->isEnabled());
  Child<QRadioButton>("nurWoerterButton")->setChecked(true);
  Form().SetSearchText(u"Haus");
  Child<QPushButton>("SortierteListenErstellenButton")->click();

  ASSERT_TRUE(std::filesystem::exists(ListFile()));
  const std::string list = drive_.ReadFile("base/Datenbank/db_Phrasen_Woerter_Utf8Liste.txt");
  EXPECT_NE(list.find("Garten.\r\n"), std::string::npos);
  EXPECT_EQ(list.find("Das Haus\r\n"), std::string::npos) << "words only";
  EXPECT_FALSE(Form().SortRunning());
  EXPECT_EQ(Child<QLabel>("Label4")->text(), QStringLiteral("Fertig"));
  EXPECT_EQ(Caption(), u"Quarry-HTML - Suche");
  EXPECT_TRUE(BuilderShown());
  for (const char* name : {"UniEdit2", "UniEdit1", "OKBtn", "SortierteListenErstellenButton", "SortierteListeBtn",
                           "UTF8LadenButton", "CancelBtn", "nurSaetzeButton"}) {
    EXPECT_TRUE(Child(name)->isEnabled()) << name;
  }
  // The position caption now names the kind of the list and the database.
  Form().ZeilenAlsListeSortierenClick();
  EXPECT_EQ(Form().PositionCaption(), u"Sortierte UTF8-Liste von DB: \"db\"");
  // The successful build opens no box of its own.
  EXPECT_TRUE(BoxTexts().size() == 1) << "only the settings' question";
}

// No document store is written for this test, so the build has nothing to sort. It reports that in
// a second box and leaves the build button usable.
TEST_F(SearchWindowSort, ADatabaseWithoutDocumentsIsReported) {
  ShowBuilderFromSettings();
  Form().SortierteListenErstellenButtonClick();
  ASSERT_EQ(BoxTexts().size(), 2u);
  EXPECT_EQ(BoxTexts()[1], u"Für die Datenbank \"db\" existieren keine Dokumente, die sortiert werden könnten!");
  EXPECT_TRUE(Child("SortierteListenErstellenButton")->isEnabled());
}

TEST_F(SearchWindowSort, CancelDuringABuildWritesNothingAndKeepsTheWindow) {
  std::u16string text;
  // 20000 lines make the build long enough to pump messages. That lets the zero-delay timer fire
  // while it is still running.
  for (int i = 0; i < 20000; ++i) text += u"Zeile Nummer " + std::u16string(1, u'a' + i % 26) + u" mit Text\r\n";
  drive_.WriteFile("base/Datenbank/db_UTF8Dokument.txt", searchtest::Utf8Store({{u"T:\\a.htm", text}}));
  ShowBuilderFromSettings();
  bool sawRunning = false;
  // The "Abbrechen" of the window's bottom row, pressed once the run pumps messages.
  QTimer::singleShot(0, &Form(), [&] {
    // Captures the controls' state during the run: the entry and both searches are disabled, and
    // only the builder's cancel is enabled.
    sawRunning = Form().SortRunning() && !Child("UniEdit2")->isEnabled() && Child("SortAbbrechenButton")->isEnabled() &&
                 !Child("OKBtn")->isEnabled() && !Child("SuchImInternetBtn")->isEnabled();
    Form().CancelBtnClick();
  });
  Form().SortierteListenErstellenButtonClick();
  EXPECT_TRUE(sawRunning);
  // A cancelled build leaves no list file behind. Cancelling also clears `CancelRequested`, so the
  // next search is not stopped at its first check.
  EXPECT_FALSE(std::filesystem::exists(ListFile()));
  EXPECT_TRUE(Form().isVisible());
  EXPECT_FALSE(BuilderShown());
  EXPECT_TRUE(Child("Panel2")->isVisible());
  EXPECT_EQ(Caption(), u"Quarry-HTML - Suche");
  EXPECT_FALSE(w_->state.CancelRequested) << "a later search would stop at once";
  EXPECT_TRUE(Child("UniEdit2")->isEnabled());
}

// The builder gives the two searches back only when they can act: an entry emptied with
// "X" while it is shown leaves them disabled, whether it is put away at once or after a
// build; disabled or not, their texts read on the button face.
TEST_F(SearchWindowSort, TheSearchesComeBackOnlyWithATextToSearch) {
  drive_.WriteFile("base/Datenbank/db_MHTtext.txt",
                   searchtest::MhtStore({{u"T:\\a.eml", u"Das Haus, der Garten.\r\n"}}));
  // The program's default hint colour, which the buttons once took when empty.
  Form().SetHintColor(Qt::white);
  Form().FormPaint();
  auto* entry = Child<QLineEdit>("UniEdit2");
  QPushButton* const searches[] = {Child<QPushButton>("OKBtn"), Child<QPushButton>("SuchImInternetBtn")};
  // `build` says whether a build runs before the builder is put away. `typedAfterX` is typed into
  // the entry after "X" has emptied it. `enabled` is the state both searches must have afterwards.
  const struct {
    const char* name;
    bool build;
    const char* typedAfterX;
    bool enabled;
  } cases[] = {
      {"put away", false, "", false},
      {"put away after a build", true, "", false},
      {"text typed again, put away", false, "Garten", true},
      {"text typed again, put away after a build", true, "Garten", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case loads the store and shows the builder again. "Haus" is appended to whatever the
    // previous case left in the entry, but "X" empties it right after.
    QTest::mouseClick(Child<QPushButton>("UnicodeLadenButton"), Qt::LeftButton);
    ShowBuilderFromSettings();
    ASSERT_TRUE(BuilderShown());
    entry->setFocus();
    QTest::keyClicks(entry, QStringLiteral("Haus"));
    for (QPushButton* b : searches) EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    QTest::mouseClick(Child<QPushButton>("Button1"), Qt::LeftButton);
    EXPECT_TRUE(Form().SearchText().empty());
    for (QPushButton* b : searches) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    // An empty string types nothing, so the entry stays empty for the first two cases.
    QTest::keyClicks(entry, QString::fromLatin1(c.typedAfterX));
    if (c.build) {
      QTest::mouseClick(Child<QPushButton>("SortierteListenErstellenButton"), Qt::LeftButton);
      ASSERT_FALSE(Form().SortRunning());
      EXPECT_EQ(Child<QLabel>("Label4")->text(), QStringLiteral("Fertig"));
    }
    QTest::mouseClick(Child<QPushButton>("SortAbbrechenButton"), Qt::LeftButton);
    EXPECT_FALSE(BuilderShown());
    for (QPushButton* b : searches) {
      const std::string name = b->objectName().toStdString();
      EXPECT_EQ(b->isEnabled(), c.enabled) << name;
      // The palette group is the one the button is drawn with in its current state. A lightness
      // gap above 90 (on Qt's 0–255 scale) between face and text keeps the label readable,
      // including after the white hint colour set above.
      const QPalette::ColorGroup shown = b->isEnabled() ? QPalette::Active : QPalette::Disabled;
      const QColor face = b->palette().color(shown, QPalette::Button);
      const QColor text = b->palette().color(shown, QPalette::ButtonText);
      EXPECT_GT(std::abs(face.lightness() - text.lightness()), 90) << name;
    }
    if (!c.enabled) {
      // A click on the disabled "Lokale Suche" asks nothing.
      QTest::mouseClick(searches[0], Qt::LeftButton);
      for (const std::u16string& text : BoxTexts()) EXPECT_NE(text, u"Sie haben keinen Suchtext eingegeben!");
      EXPECT_TRUE(Form().isVisible());
    }
  }
}

// Putting the builder away without a run restores `Label4`'s initial text and raises no cancel.
TEST_F(SearchWindowSort, TheBuildersCancelWithoutARunPutsItAway) {
  ShowBuilderFromSettings();
  Child<QPushButton>("SortAbbrechenButton")->click();
  EXPECT_FALSE(BuilderShown());
  EXPECT_TRUE(Child("Panel2")->isVisible());
  EXPECT_EQ(Child<QLabel>("Label4")->text(), QStringLiteral("Sortierte Liste von: "));
  EXPECT_FALSE(w_->state.CancelRequested);
  EXPECT_TRUE(Form().isVisible());
}

TEST_F(SearchWindowSort, TheBuildersControlsFitAtTheSmallestSizeAndMaximised) {
  ShowBuilderFromSettings();
  for (const bool maximised : {false, true}) {
    if (maximised) {
      Form().showMaximized();
    } else {
      // 1043×500 is the smallest size tested.
      Form().resize(1043, 500);
    }
    // Lets the resize or maximise lay out before any geometry is read.
    QCoreApplication::processEvents();
    const std::string state = maximised ? "maximised" : "smallest";
    std::vector<QRect> taken;
    // Each control is checked against all earlier ones in this list, so every pair is tested once
    // for overlap.
    for (const char* name : {"UniEdit2", "GrossKleinBeachten", "NurGanzeWoerterCheckBox", "Label1", "Bevel5",
                             "RadioGroup1", "SortierteListenErstellenButton", "SortAbbrechenButton", "Label4",
                             "ProgressBar1"}) {
      QWidget* w = Child(name);
      ASSERT_TRUE(w->isVisible()) << name;
      // The control's rectangle in the form's own coordinates: its top-left mapped into the form,
      // plus its size.
      const QRect r(w->mapTo(&Form(), QPoint(0, 0)), w->size());
      EXPECT_TRUE(Form().rect().contains(r)) << state << ": " << name;
      for (const QRect& other : taken) EXPECT_FALSE(r.intersects(other)) << state << ": " << name;
      taken.push_back(r);
    }
    formstest::ExpectEveryTextFits(Form(), state.c_str());
    // Screenshots are written only when `QUARRY_VIEWER_SHOTS` names a folder, one per state, for
    // viewing rather than comparison.
    if (const char* folder = std::getenv("QUARRY_VIEWER_SHOTS"))
      Form().grab().save(QString::fromUtf8(folder) + QStringLiteral("/sort-") + QString::fromStdString(state) +
                         QStringLiteral(".png"));
  }
}

}  // namespace
