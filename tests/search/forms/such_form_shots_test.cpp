// Pictures of the search window's states at its default size and enlarged, with the
// default and with a dark window colour, written when QUARRY_FORM_SHOTS names a folder (to
// be looked at, not compared): the searches after the sorted-list panel, the options'
// ticks, the suggestion list open after browsing, the main window after a search whose
// pages could not be written, and a hand-over text in UTF-8.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>

#include "platform/file.h"
#include "platform/pump.h"
#include "tests/app/forms/forms_fixture.h"
#include "tests/search/search_fixtures.h"
#include "ui_main_form.h"

namespace {

class SearchWindowShots : public formstest::FormsTest {
 protected:
  template <typename T = QWidget>
  T* Child(search::TSuchForm& form, const char* name) {
    return form.findChild<T*>(QString::fromLatin1(name));
  }
};

TEST_F(SearchWindowShots, StatesInBothColoursAndSizes) {
  const char* folder = std::getenv("QUARRY_FORM_SHOTS");
  if (!folder) GTEST_SKIP() << "QUARRY_FORM_SHOTS is not set";
  std::filesystem::create_directories(drive_.Posix("base/Datenbank/Temp"));
  drive_.WriteFile("base/Datenbank/db.dat", "PFAD_UND_ENDUNGEN= T:\\Docs\\ *.htm    \r\n");
  drive_.WriteFile("base/Datenbank/db_UTF8Dokument.txt",
                   searchtest::Utf8Store({{u"T:\\Docs\\a.htm", u"Das Haus am See, der Garten.\r\n"}}));
  drive_.WriteFile("base/Datenbank/db_MHTtext.txt",
                   searchtest::MhtStore({{u"T:\\Docs\\a.eml", u"Grüße aus Köln\r\n"}}));
  drive_.WriteFile("base/Datenbank/Suchwoerterlisten/db_Gesamt_OhneDB_Suchwoerterliste.txt", "Haus\r\nGarten\r\n");
  std::string history;
  for (int i = 1; i <= 12; ++i) history += "Suchwort " + std::to_string(i) + "\r\n";
  drive_.WriteFile("base/Datenbank/Suchwoerterlisten/db_Utf8_Suchwoerterliste.txt", history);
  platform::SetPumpHook([] { QCoreApplication::processEvents(); });
  for (const auto& [colourName, colour] : {std::pair{"default", u"clHighlight"}, std::pair{"dark", u"$00301010"}}) {
    for (const auto& [sizeName, size] : {std::pair{"default", QSize(1043, 500)}, std::pair{"large", QSize(1400, 820)}}) {
      SetReg(app::reg::Farbe, colour);
      auto w = Start();
      w->state.ControlFolder = drive_.Drive(u"base\\");
      w->main->show();
      w->main->FormPaint();
      QListWidget* databases = w->main->Form().ListBox1;
      ASSERT_GE(databases->count(), 1);
      databases->setCurrentRow(0);
      w->main->ListBox1Click();
      // As the main window's "Suchen" sets it.
      w->state.CurrentDbName = u"db";
      search::TSuchForm& form = *w->search;
      form.show();
      form.resize(size);
      QTest::qWait(20);
      const QString prefix = QString::fromUtf8(folder) + QStringLiteral("/search-") + QString::fromLatin1(colourName) +
                             QLatin1Char('-') + QString::fromLatin1(sizeName) + QLatin1Char('-');
      const auto shoot = [&](QWidget& window, const char* state) {
        QCoreApplication::processEvents();
        window.grab().save(prefix + QString::fromLatin1(state) + QStringLiteral(".png"));
      };

      // The sorted-list panel with the options ticked and the entry emptied with "X".
      QTest::mouseClick(Child<QPushButton>(form, "UnicodeLadenButton"), Qt::LeftButton);
      sink_->Answer(platform::MsgResult::Yes);
      w->settings->SortierungAnzeigenBitBtnClick();
      Child<QCheckBox>(form, "GrossKleinBeachten")->setChecked(true);
      Child<QCheckBox>(form, "NurGanzeWoerterCheckBox")->setChecked(true);
      Child<QRadioButton>(form, "nurSaetzeButton")->setChecked(true);
      form.SetSearchText(u"Haus");
      shoot(form, "panel-ticks");
      QTest::mouseClick(Child<QPushButton>(form, "Button1"), Qt::LeftButton);
      QTest::mouseClick(Child<QPushButton>(form, "SortierteListenErstellenButton"), Qt::LeftButton);
      QTest::mouseClick(Child<QPushButton>(form, "SortAbbrechenButton"), Qt::LeftButton);
      shoot(form, "panel-away-empty");

      // The suggestions of the browsed UTF-8 store, open, then after a click beside them.
      QTest::mouseClick(Child<QPushButton>(form, "UTF8LadenButton"), Qt::LeftButton);
      QTest::mouseClick(Child<QLineEdit>(form, "UniEdit2"), Qt::LeftButton);
      shoot(form, "suggestions-open");
      QWidget* viewer = Child(form, "Viewer");
      QTest::mouseClick(viewer, Qt::LeftButton, {}, viewer->rect().center());
      shoot(form, "suggestions-closed");

      // A hand-over text saved as UTF-8 without a mark.
      drive_.WriteFile("base/Datenbank/Suchtext.txt", "\xC3\x96" "ffnungszeiten Rathaus");
      form.ApplicationActivate();
      shoot(form, "handover-utf8");

      // A search whose pages cannot be written: the main window once the box is closed.
      form.SetSearchText(u"Garten");
      {
        platform::FaultPlan plan;
        plan.rules.push_back({platform::FaultOp::Write, 1, ENOSPC, true});
        platform::ScopedFaults full(plan);
        QTest::mouseClick(Child<QPushButton>(form, "OKBtn"), Qt::LeftButton);
      }
      shoot(form, "write-failed");
      shoot(*w->main, "write-failed-main");
      form.hide();
    }
  }
  platform::SetPumpHook(nullptr);
}

}  // namespace
