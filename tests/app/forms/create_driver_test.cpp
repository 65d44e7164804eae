/*
 * Tests database creation through the main form, from the new-database dialog to the files written
 * in the base folder. ExtensionSlots is checked on its own. DriverTest lays out a drive T with
 * documents, a drive file list and, where needed, a shell script acting as the file-list builder.
 * Each test scripts the dialog through ShowNewDatabaseDialog, presses the form's buttons, and then
 * checks the written files, the status label, the buttons, the timers, the state flags and the
 * message boxes recorded by sink_. The builder road is driven by calling UeberwachTimerTimer by
 * hand, with ManifesterWindowSeen telling each tick whether the builder is still running.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/index/database_set.h"
#include "app/settings/default_files.h"
#include "platform/pump.h"
#include "forms_fixture.h"
#include "ui_main_form.h"

namespace formstest {
namespace {

using platform::MsgResult;

// Each field gives exactly five slots: patterns are lower-cased with the leading star dropped,
// unused slots are ".", and only the first five patterns are kept.
TEST(ExtensionSlots, PatternsBecomeLowerCaseSlotsAndOnlyFiveCount) {
  struct Case {
    std::u16string field;
    std::array<std::u16string, 5> expected;
  };
  // The last case has no "*." prefix and no spaces, so the whole text, semicolon included, becomes
  // one slot after a dot.
  const Case cases[] = {
      {u"*.htm *.html", {u".htm", u".html", u".", u".", u"."}},
      {u"*.HTM", {u".htm", u".", u".", u".", u"."}},
      {u"  *.a *.b *.c *.d *.e *.f *.g ", {u".a", u".b", u".c", u".d", u".e"}},
      {u"", {u".", u".", u".", u".", u"."}},
      {u"htm;xhtml", {u".htm;xhtml", u".", u".", u".", u"."}},
  };
  for (const Case& c : cases) EXPECT_EQ(app::ExtensionSlots(c.field), c.expected);
}

// drive_ maps the T drive to a temporary folder; Posix turns a path relative to it into a real
// path.
class DriverTest : public FormsTest {
 protected:
  bool Exists(const std::string& relative) { return std::filesystem::exists(drive_.Posix(relative)); }
  // A drive list and two documents below T:\docs.
  void Documents() {
    drive_.WriteFile("docs/a.htm", "<p>Haus am See</p>");
    drive_.WriteFile("docs/b.html", "<p>Maus</p>");
    drive_.WriteFile("base/Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt", "T:\\docs\\a.htm\r\nT:\\docs\\b.html\r\n");
  }
  // The dialog as the user fills it and closes it with OK.
  static void Fill(Windows& w, std::u16string name, std::u16string folder, std::u16string extensions,
                   bool buildMasterList = false) {
    // The lambda captures w by reference, so the Windows object must outlive the dialog call;
    // name, folder and extensions are copied.
    w.main->ShowNewDatabaseDialog = [&w, name, folder, extensions, buildMasterList](app::TOKBottomDlg& d) {
      d.SetNameField(name);
      d.SetFolderField(folder);
      d.SetExtensionField(extensions);
      w.state.BuildMasterList = buildMasterList;
      w.state.HistoryName = name;
      return true;
    };
  }
  static QString Status(Windows& w) { return w.main->Form().Label1->text(); }
  // A file-list builder in the base folder, as a script.
  void Builder(const std::string& body) {
    // The script is written into the base folder and made executable, since the builder is started
    // as a program.
    drive_.WriteFile("base/Manifester", "#!/bin/sh\n" + body);
    ASSERT_EQ(::chmod(drive_.Posix("base/Manifester").c_str(), 0755), 0);
  }
};

// Two databases are already listed so that the test can check where the new one sorts and that the
// selection lands on "web" and not on a name it prefixes.
TEST_F(DriverTest, ACreatedDatabaseIsIndexedAndItsEntryOfExactlyThatNameSelected) {
  Documents();
  drive_.WriteFile("base/Datenbank/web2.dat", "PFAD_UND_ENDUNGEN= T:\\x *.htm    \r\n");
  drive_.WriteFile("base/Datenbank/aweb.dat", "PFAD_UND_ENDUNGEN= T:\\x *.htm    \r\n");
  auto w = Start();
  w->main->FormPaint();
  Fill(*w, u"web", u"T:\\docs", u"*.htm *.HTML");
  w->main->NeuErstellenBtnClick();

  // Sorted by name: "aweb" < "web" < "web2", so the new database is row 1.
  EXPECT_EQ(w->main->DatabaseNames(), (std::vector<std::u16string>{u"aweb", u"web", u"web2"}));
  EXPECT_EQ(w->main->Form().ListBox1->currentRow(), 1);
  EXPECT_EQ(w->state.HistoryName, u"web");
  EXPECT_EQ(Status(*w), QStringLiteral("Fertig mit der Indizierung."));
  // The description's first line holds the folder and the lower-cased patterns padded with spaces,
  // and the drive list's matching entries follow it.
  EXPECT_EQ(drive_.ReadFile("base/Datenbank/web.dat"),
            "PFAD_UND_ENDUNGEN= T:\\docs *.htm *.html   \r\nT:\\docs\\a.htm\r\nT:\\docs\\b.html\r\n");
  EXPECT_NE(drive_.ReadFile("base/Datenbank/web_UTF8Dokument.txt").find("Haus am See"), std::string::npos);
  EXPECT_TRUE(Exists("base/Datenbank/web_Utf8_TitelPositionen.txt"));
  EXPECT_TRUE(Exists("base/Datenbank/web.log"));
  // Timer1Timer is called by hand, as the test does not wait for the timer, to show the file count
  // in Label2.
  w->main->Timer1Timer();
  EXPECT_TRUE(w->main->Form().Label2->text().startsWith(QStringLiteral("Anzahl Dateien:     2     Zeit: ")));
  // Both patterns are among the shipped choices: the file stays as shipped.
  EXPECT_EQ(drive_.ReadFile("base/AuswahlEndungen.txt"), std::string(app::DefaultFiles()[1].bytes));
  EXPECT_TRUE(w->main->Form().SuchenBtn->isEnabled());
  EXPECT_TRUE(w->main->Form().NeuErstellenBtn->isEnabled());
  EXPECT_FALSE(w->main->Timer1().isActive());
  EXPECT_FALSE(w->main->GedultTimer().isActive());
  EXPECT_FALSE(w->state.UpdateMode);
  EXPECT_FALSE(w->state.IndexRunning);
  EXPECT_TRUE(sink_->Boxes().empty());
}

// The first build finds no folder; the second is cancelled while it runs. Both must leave the old
// store untouched.
TEST_F(DriverTest, ABuildThatChangedNothingOrWasCancelledIsNotFinished) {
  Documents();
  drive_.WriteFile("base/Datenbank/web_UTF8Dokument.txt", "old store");
  auto w = Start();
  w->main->FormPaint();
  // A folder that is not there (an unplugged drive, a typing error).
  Fill(*w, u"web", u"T:\\dokumente", u"*.htm");
  w->main->NeuErstellenBtnClick();
  EXPECT_FALSE(Status(*w).contains(QStringLiteral("Fertig")));
  ASSERT_EQ(sink_->Boxes().size(), 1u);
  EXPECT_NE(sink_->Boxes()[0].text.find(u"T:\\dokumente"), std::u16string::npos);
  EXPECT_EQ(drive_.ReadFile("base/Datenbank/web_UTF8Dokument.txt"), "old store");
  EXPECT_TRUE(w->main->Form().NeuErstellenBtn->isEnabled());

  // The close button pressed while the build runs.
  Fill(*w, u"web", u"T:\\docs", u"*.htm *.html");
  // The queued click only runs once the build is pumping events, so it lands in the middle of the
  // run, as a user pressing the close button would.
  QTimer::singleShot(0, w->main.get(), [&w] { w->main->BitBtn2Click(); });
  w->main->NeuErstellenBtnClick();
  EXPECT_EQ(Status(*w), QStringLiteral("Indizierung wurde abgebrochen! Die bisherige Datenbank bleibt unverändert."));
  EXPECT_EQ(drive_.ReadFile("base/Datenbank/web_UTF8Dokument.txt"), "old store");
  EXPECT_TRUE(w->main->Form().BitBtn2->isEnabled());
  EXPECT_TRUE(w->main->Form().NeuErstellenBtn->isEnabled());
}

// The file already holds two patterns; a third is entered together with one of the known ones.
TEST_F(DriverTest, KnownPatternsAreNotAddedTwice) {
  Documents();
  drive_.WriteFile("base/AuswahlEndungen.txt", "*.htm\r\n*.html\r\n");
  auto w = Start();
  w->main->FormPaint();
  Fill(*w, u"web", u"T:\\docs", u"*.html *.xhtml");
  w->main->NeuErstellenBtnClick();
  // The dialog's default is always among the choices, so it is saved with them.
  EXPECT_EQ(drive_.ReadFile("base/AuswahlEndungen.txt"), "*.htm\r\n*.htm *.html\r\n*.html\r\n*.xhtml\r\n");
}

// A dialog answered with Cancel must also clear the update flag set before it and start nothing.
TEST_F(DriverTest, ACancelledDialogEndsTheUpdate) {
  auto w = Start();
  w->main->ShowNewDatabaseDialog = [](app::TOKBottomDlg&) { return false; };
  w->state.UpdateMode = true;
  w->main->NeuErstellenBtnClick();
  EXPECT_FALSE(w->state.UpdateMode);
  EXPECT_FALSE(w->main->Timer1().isActive());
  EXPECT_FALSE(w->state.IndexRunning);
}

// The dialog is only read and then refused, so no build runs.
TEST_F(DriverTest, AnUpdatePrefillsTheDialogFromTheDescription) {
  drive_.WriteFile("base/Datenbank/web.dat", "PFAD_UND_ENDUNGEN= T:\\docs *.htm *.html   \r\nT:\\docs\\a.htm\r\n");
  auto w = Start();
  w->main->FormPaint();
  std::u16string name, folder, extensions;
  w->main->ShowNewDatabaseDialog = [&](app::TOKBottomDlg& d) {
    name = d.NameField();
    folder = d.FolderField();
    extensions = d.ExtensionField();
    return false;
  };
  w->main->ErneutIndiziereBtnClick();
  EXPECT_EQ(name, u"web");
  EXPECT_EQ(folder, u"T:\\docs");
  // Only the first twelve characters are compared, so whatever the field holds after the two
  // upper-cased patterns does not matter.
  EXPECT_EQ(extensions.substr(0, 12), u"*.HTM *.HTML");
  EXPECT_EQ(w->main->Form().BitBtn2->text(), QStringLiteral("Schli&eßen"));
}

// A resume list left by an interrupted MHT/EML extraction exists; the question about it is
// answered No.
TEST_F(DriverTest, AnInterruptedExtractionIsOfferedAndNoDiscardsIt) {
  drive_.WriteFile("base/Datenbank/web.dat", "PFAD_UND_ENDUNGEN= T:\\docs *.htm    \r\n");
  drive_.WriteFile("base/Datenbank/web_mht_temp.dat", "*T:\\docs\\a.mht\r\nT:\\docs\\b.mht\r\n");
  auto w = Start();
  w->main->FormPaint();
  w->main->ShowNewDatabaseDialog = [](app::TOKBottomDlg&) { return false; };
  // The sink answers No to the next message box, so the resume list must be discarded.
  sink_->Answer(MsgResult::No);
  w->main->aktualisieren1Click();
  ASSERT_EQ(sink_->Boxes().size(), 1u);
  const std::u16string& q = sink_->Boxes()[0].text;
  EXPECT_EQ(q.rfind(u"MHT/EML-Dateien - Möchten Sie dort weitermachen wo Sie am ", 0), 0u);
  EXPECT_NE(q.find(u" abgebrochen haben?\r\nWenn Nein gehen die bisher indizierten Daten verloren. "),
            std::u16string::npos);
  // Answering No deletes the resume list, so the extraction cannot be resumed later.
  EXPECT_FALSE(Exists("base/Datenbank/web_mht_temp.dat"));
}

TEST_F(DriverTest, AnUpdateWithoutASelectedDatabaseExplains) {
  {
    // The first window is created in its own scope and destroyed before the database file is
    // written; the sink keeps its boxes across both.
    auto w = Start();
    w->main->aktualisieren1Click();
  }
  // An empty description file is enough to make a database appear in the list.
  drive_.WriteFile("base/Datenbank/web.dat", "");
  auto w = Start();
  w->main->FormPaint();
  w->main->Form().ListBox1->clearSelection();
  w->main->aktualisieren1Click();
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{
                            u"Es existiert noch keine Datenbank! Betätigen Sie bitte den Schalter \"Neue Datenbank "
                            u"erstellen\".",
                            u"Sie müssen zuerst eine Datenbank auswählen! Mit linker Maustaste anklicken!"}));
  EXPECT_FALSE(w->state.UpdateMode);
}

// The builder is reported running on the first two ticks and gone from the third on.
TEST_F(DriverTest, TheBuildStartsWhenTheFileListBuilderHasEnded) {
  Documents();
  auto w = Start();
  w->main->FormPaint();
  Fill(*w, u"web", u"T:\\docs", u"*.htm", true);
  Builder("exit 0\n");
  // Indexed by tick and clamped to the last entry, so any later tick also reports the builder
  // gone.
  std::vector<bool> seen = {true, true, false};
  size_t tick = 0;
  w->main->ManifesterWindowSeen = [&] { return seen[std::min(tick, seen.size() - 1)]; };
  w->main->NeuErstellenBtnClick();
  EXPECT_TRUE(w->main->UeberwachTimer().isActive());
  EXPECT_TRUE(w->state.IndexRunning);
  // Two ticks while the builder is still seen: nothing is indexed yet and the watch goes on.
  for (tick = 0; tick < 2; ++tick) w->main->UeberwachTimerTimer();
  EXPECT_FALSE(Exists("base/Datenbank/web.dat"));
  EXPECT_TRUE(w->main->UeberwachTimer().isActive());
  // On the third tick the builder is gone, and the whole build runs inside this tick.
  w->main->UeberwachTimerTimer();
  EXPECT_FALSE(w->main->UeberwachTimer().isActive());
  EXPECT_TRUE(Exists("base/Datenbank/web.dat"));
  EXPECT_TRUE(Exists("base/Datenbank/web_Utf8_TitelPositionen.txt"));
  EXPECT_EQ(Status(*w), QStringLiteral("Fertig mit der Indizierung."));
  EXPECT_EQ(w->main->Form().ListBox1->currentRow(), 0);
  EXPECT_TRUE(w->main->Form().BitBtn2->isEnabled());
  EXPECT_TRUE(w->main->windowTitle().isEmpty());
  EXPECT_FALSE(w->main->Timer1().isActive());
  EXPECT_FALSE(w->state.UpdateMode);
}

// While the title positions are made the status line names them; the road through the
// file-list builder with a second dot.
TEST_F(DriverTest, EachRoadNamesTheTitlePositionsInItsOwnWords) {
  // Both roads are run in one test, each with its own windows and the same documents.
  const struct {
    bool buildMasterList;
    QString said;
  } roads[] = {
      {false, QStringLiteral("TitelPositionen werden erstellt.")},
      {true, QStringLiteral("TitelPositionen werden erstellt..")},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.buildMasterList ? "file-list builder" : "direct");
    Documents();
    auto w = Start();
    w->main->FormPaint();
    Fill(*w, u"web", u"T:\\docs", u"*.htm", road.buildMasterList);
    Builder("exit 0\n");
    size_t tick = 0;
    // Seen only on tick 0; the loop below stops as soon as the watch timer has stopped, which the
    // direct road never starts.
    w->main->ManifesterWindowSeen = [&tick] { return tick == 0; };
    std::vector<QString> said;
    // Records each new status text while events are pumped, so texts that are shown only briefly
    // during the build are caught too.
    platform::SetPumpHook([&] {
      const QString now = Status(*w);
      if (said.empty() || said.back() != now) said.push_back(now);
    });
    w->main->NeuErstellenBtnClick();
    for (tick = 0; tick < 2 && w->main->UeberwachTimer().isActive(); ++tick) w->main->UeberwachTimerTimer();
    // Removed before w goes out of scope, since the hook captures it by reference.
    platform::SetPumpHook(nullptr);
    // Exactly one status text starting with "TitelPositionen" may appear, with one dot on the
    // direct road and two on the builder road.
    EXPECT_NE(std::find(said.begin(), said.end(), road.said), said.end()) << said.size();
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [](const QString& s) { return s.startsWith(QStringLiteral("TitelPositionen")); }),
              1);
    EXPECT_EQ(Status(*w), QStringLiteral("Fertig mit der Indizierung."));
  }
}

// The builder never shows up, so the watch must give up by itself; UpdateMode is set to check that
// giving up clears it.
TEST_F(DriverTest, TheWatchGivesUpAfterSixtySecondsWithoutTheBuilder) {
  Documents();
  auto w = Start();
  w->main->FormPaint();
  Fill(*w, u"web", u"T:\\docs", u"*.htm", true);
  Builder("exit 0\n");
  w->main->ManifesterWindowSeen = [] { return false; };
  w->state.UpdateMode = true;
  w->main->NeuErstellenBtnClick();
  // After 119 ticks the watch is still waiting quietly: no box, a waiting title, and the search
  // button off.
  for (int i = 0; i < 119; ++i) w->main->UeberwachTimerTimer();
  EXPECT_TRUE(sink_->Boxes().empty());
  EXPECT_TRUE(
      w->main->windowTitle().startsWith(QStringLiteral("Quarry-HTML wartet auf Erstellung der Hauptdatei-Liste! ")));
  EXPECT_FALSE(w->main->Form().SuchenBtn->isEnabled());
  // The 120th tick ends the watch, marked by WatchTicks becoming -1.
  w->main->UeberwachTimerTimer();
  EXPECT_EQ(w->main->WatchTicks(), -1);
  EXPECT_FALSE(w->main->UeberwachTimer().isActive());
  EXPECT_FALSE(w->main->Timer1().isActive());
  EXPECT_EQ(Status(*w), QStringLiteral("\"Manifester\" wurde abgebrochen oder Vorgabezeit überschritten!"));
  ASSERT_EQ(sink_->Boxes().size(), 1u);
  EXPECT_EQ(sink_->Boxes()[0].text.rfind(u"Die Vorgabezeit ist überschritten! ", 0), 0u);
  EXPECT_TRUE(w->main->Form().SuchenBtn->isEnabled());
  EXPECT_TRUE(w->main->Form().BitBtn2->isEnabled());
  EXPECT_FALSE(w->state.IndexRunning);
  EXPECT_FALSE(w->state.UpdateMode);
  EXPECT_FALSE(Exists("base/Datenbank/web.dat"));
}

// One direct build first gives a store to compare with; each failing builder must then leave it
// byte for byte as it was.
TEST_F(DriverTest, ABuilderThatFailsOrIsMissingStopsTheBuildAndTheDatabaseStaysAsItWas) {
  Documents();
  auto w = Start();
  w->main->FormPaint();
  Fill(*w, u"web", u"T:\\docs", u"*.htm", false);
  w->main->NeuErstellenBtnClick();
  ASSERT_EQ(Status(*w), QStringLiteral("Fertig mit der Indizierung."));
  // The store after a successful direct build, against which each case below is compared.
  const std::string store = drive_.ReadFile("base/Datenbank/web_UTF8Dokument.txt");
  const std::string newList = "printf 'T:\\\\docs\\\\b.html\\r\\n' > Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt\n";
  const struct {
    const char* what;
    std::string body;  // none: the builder is missing
    std::u16string said;
  } cases[] = {
      {"missing", "", u"kann nicht gestartet werden: Die Datei oder der Ordner existiert nicht."},
      {"failing", "exit 3\n", u"hat die Hauptdatei-Liste nicht erstellt (Exit-Status 3)."},
      // The list it leaves is not the drive's: nothing is indexed from it.
      {"failing after writing a list", newList + "exit 2\n", u"hat die Hauptdatei-Liste nicht erstellt (Exit-Status 2)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed before each case; the missing case then writes no new one.
    std::filesystem::remove(drive_.Posix("base/Manifester"));
    if (!c.body.empty()) Builder(c.body);
    *sink_ = testsupport::RecordingSink();
    Fill(*w, u"web", u"T:\\docs", u"*.htm", true);
    w->main->NeuErstellenBtnClick();
    // A real process is started here, so the test waits up to sixty seconds for the watch to end
    // instead of ticking it by hand.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->main->UeberwachTimer().isActive(); }, 60000));
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"Das Programm T:\\base\\Manifester " + c.said +
                                                      u"\r\nEs wurde nichts indiziert, die Datenbank bleibt wie sie war."});
    EXPECT_EQ(Status(*w),
              QStringLiteral("\"Manifester\" hat die Hauptdatei-Liste nicht erstellt! Es wurde nichts indiziert."));
    EXPECT_EQ(drive_.ReadFile("base/Datenbank/web_UTF8Dokument.txt"), store);
    EXPECT_FALSE(w->state.IndexRunning);
    EXPECT_FALSE(w->main->Timer1().isActive());
    EXPECT_TRUE(w->main->Form().SuchenBtn->isEnabled());
    EXPECT_TRUE(w->main->Form().BitBtn2->isEnabled());
  }
}

// A first build makes the database, then a new document and a longer drive list make the update
// index something new.
TEST_F(DriverTest, AnUpdateWaitsForASearchInTheDatabaseAndSaysSo) {
  Documents();
  auto w = Start();
  w->main->FormPaint();
  Fill(*w, u"web", u"T:\\docs", u"*.htm *.html");
  w->main->NeuErstellenBtnClick();
  ASSERT_EQ(Status(*w), QStringLiteral("Fertig mit der Indizierung."));
  // The word in the new document shows later that the update really ran.
  drive_.WriteFile("docs/c.htm", "<p>Laus</p>");
  drive_.WriteFile("base/Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt",
                   "T:\\docs\\a.htm\r\nT:\\docs\\b.html\r\nT:\\docs\\c.htm\r\n");

  // A search of another program holds the database; it ends once the window has said
  // that the update waits for it.
  std::optional<platform::FileLock> search =
      app::LockDatabase(u"T:\\base\\Datenbank\\", u"web", platform::FileLock::Kind::Shared);
  // The test holds a shared lock on "web", as a search in another program would.
  ASSERT_TRUE(search);
  QString waiting;
  QTimer watch;
  watch.setInterval(5);
  // Runs while the build pumps events; as soon as the status says the database is being searched,
  // it saves that text and frees the lock so that the build can go on.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!Status(*w).contains(QStringLiteral("durchsucht"))) return;
    waiting = Status(*w);
    search.reset();
    watch.stop();
  });
  watch.start();
  Fill(*w, u"web", u"T:\\docs", u"*.htm *.html");
  w->main->NeuErstellenBtnClick();
  EXPECT_EQ(waiting, QStringLiteral("Die Datenbank \"web\" wird gerade durchsucht. Die Indizierung beginnt, sobald die "
                                    "Suche beendet ist."));
  EXPECT_EQ(Status(*w), QStringLiteral("Fertig mit der Indizierung."));
  EXPECT_NE(drive_.ReadFile("base/Datenbank/web_UTF8Dokument.txt").find("Laus"), std::string::npos);
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{});
  EXPECT_FALSE(Exists("base/Datenbank/web.lock"));
}

// ManifesterFile is worked out again on each call, as the last two checks show.
TEST_F(DriverTest, TheBuilderIsStartedFromTheBaseFolderOrTheControlFolder) {
  auto w = Start();
  EXPECT_EQ(w->main->ManifesterFile(), u"T:\\base\\Manifester");
  std::filesystem::create_directories(drive_.Posix("tools/q"));
  SetReg(app::reg::QuarryControl, u"T:\\tools");
  // The program is started from tools/q with the control folder set to T:\tools, which holds no
  // builder yet.
  auto inTools = Start({QString::fromStdString(drive_.Posix("tools/q/QUARRY_HTML")), QStringLiteral("x")});
  EXPECT_EQ(inTools->main->ManifesterFile(), u"T:\\tools\\q\\Manifester");  // none in the control folder
  // Once the control folder has a builder it is preferred over the one beside the program.
  drive_.WriteFile("tools/Manifester", "#!/bin/sh\n");
  EXPECT_EQ(inTools->main->ManifesterFile(), u"T:\\tools\\Manifester");
}

// The report timer is started by hand for a database with no resume list yet.
TEST_F(DriverTest, TheInterruptionReportWaitsForTheResumeList) {
  auto w = Start();
  w->main->FormPaint();
  w->state.CurrentDbName = u"web";
  w->main->CheckMHTAbbruchTimer().start();
  // With no resume list the tick does nothing and the timer keeps running.
  w->main->CheckMHTAbbruchTimerTimer();
  EXPECT_TRUE(w->main->CheckMHTAbbruchTimer().isActive());
  // Three lines; the report below counts two files for them and the timer stops.
  drive_.WriteFile("base/Datenbank/web_mht_temp.dat", "*T:\\a.mht\r\nT:\\b.mht\r\n*T:\\c.eml\r\n");
  w->main->CheckMHTAbbruchTimerTimer();
  EXPECT_FALSE(w->main->CheckMHTAbbruchTimer().isActive());
  EXPECT_EQ(Status(*w), QStringLiteral("MHT/EML-Dateien - Abgebrochene Indizierung. Es wurden 2 Dateien indiziert."));
}

// The same button does three things depending on the state: asks before closing, cancels an index
// run, or ends a search.
TEST_F(DriverTest, TheCloseButtonClosesWhenIdleAndCancelsARun) {
  auto w = Start();
  w->main->show();
  sink_->Answer(MsgResult::No);
  // Idle: the close question is asked and answered No, so the window stays open.
  w->main->BitBtn2Click();
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"Quarry-HTML wirklich schließen?"});

  // During an index run no box is asked; the run is cancelled and the button stays off until the
  // run has stopped.
  w->state.IndexRunning = true;
  w->main->BitBtn2Click();
  EXPECT_EQ(Status(*w), QStringLiteral("Indizierung wurde abgebrochen!"));
  EXPECT_TRUE(w->state.CancelRequested);
  EXPECT_FALSE(w->state.IndexRunning);
  EXPECT_FALSE(w->main->Form().BitBtn2->isEnabled());

  // While searching, the button ends the search and gets its close label back; no further box is
  // asked.
  w->state.Searching = true;
  w->main->Form().Label1->setText(QStringLiteral("Fertig mit der Suche."));
  w->main->BitBtn2Click();
  EXPECT_FALSE(w->state.Searching);
  EXPECT_EQ(w->main->Form().BitBtn2->text(), QStringLiteral("Schli&eßen"));
  EXPECT_TRUE(w->main->Form().BitBtn2->isEnabled());
  EXPECT_EQ(sink_->Boxes().size(), 1u);
  // From here on the sink answers Yes, so the window's closing is not held up by a question when
  // the test ends.
  sink_->Answer(MsgResult::Yes);
  w->main->close();
}

// The file-list builder of this build folder: <build>/platform/manifester/Manifester
// beside <build>/tests.
std::string ManifesterProgram() {
  // Uses /proc/self/exe, so it works on Linux only; on any error the result is empty and the test
  // using it is skipped.
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const auto program = self.parent_path().parent_path() / "platform" / "manifester" / "Manifester";
  // The builder must exist and be executable; otherwise the path is empty.
  return access(program.c_str(), X_OK) == 0 ? program.string() : std::string();
}

// Runs the real builder and the real search, so it needs the built builder program and skips
// without it.
TEST_F(DriverTest, EndToEndTheBuilderListsTheFolderAndTheNewDatabaseIsSelected) {
  const std::string manifester = ManifesterProgram();
  if (manifester.empty()) GTEST_SKIP() << "Manifester is not built in this build folder";
  // a.htm holds a two-byte UTF-8 sequence and b.html a single non-UTF-8 byte in the same place;
  // the store below must hold both as UTF-8.
  drive_.WriteFile("docs/a.htm",
      "<p>Gr\xC3\xBC\xC3\x9F"
      "e aus dem Haus</p>");
  drive_.WriteFile("docs/sub/b.html",
      "<p>Stra\xDF"
      "e</p>");
  drive_.WriteFile("docs/c.txt", "kein HTML");
  // A second database whose name starts with the new one, to check the sort order and the
  // selection.
  drive_.WriteFile("base/Datenbank/e2e2.dat", "PFAD_UND_ENDUNGEN= T:\\x *.htm    \r\n");
  std::filesystem::copy_file(manifester, drive_.Posix("base/Manifester"));
  // The builder is another process: it learns the drive T from the environment.
  const char* oldDrives = getenv("QUARRY_DRIVES");
  // The old value is kept so it can be put back after the build; the environment is shared with
  // every later test in the process.
  const std::string savedDrives = oldDrives ? oldDrives : "";
  // The builder is another process and finds drive T through this variable.
  setenv("QUARRY_DRIVES", ("T=" + drive_.Root()).c_str(), 1);

  auto w = Start();
  w->main->FormPaint();
  Fill(*w, u"e2e", u"T:\\docs", u"*.htm *.html", true);
  w->main->NeuErstellenBtnClick();
  EXPECT_TRUE(w->main->UeberwachTimer().isActive());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w->main->UeberwachTimer().isActive(); }, 60000));
  // Restored right after the wait, before any check can fail and end the test early.
  if (oldDrives) {
    setenv("QUARRY_DRIVES", savedDrives.c_str(), 1);
  } else {
    unsetenv("QUARRY_DRIVES");
  }

  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{});
  const std::string driveList = drive_.ReadFile("base/Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt");
  // The builder lists every file of the folder, c.txt included; only the database takes the
  // entered patterns into account.
  EXPECT_NE(driveList.find("T:\\docs\\a.htm\r\n\" c.txt\r\n"), std::string::npos);
  EXPECT_NE(driveList.find("T:\\docs\\sub\\b.html\r\n"), std::string::npos);
  // "e2e" sorts before "e2e2", so the new database is row 0.
  EXPECT_EQ(w->main->DatabaseNames(), (std::vector<std::u16string>{u"e2e", u"e2e2"}));
  EXPECT_EQ(w->main->Form().ListBox1->currentRow(), 0);
  EXPECT_EQ(w->state.HistoryName, u"e2e");
  EXPECT_EQ(Status(*w), QStringLiteral("Fertig mit der Indizierung."));
  EXPECT_EQ(drive_.ReadFile("base/Datenbank/e2e.dat"),
            "PFAD_UND_ENDUNGEN= T:\\docs *.htm *.html   \r\nT:\\docs\\a.htm\r\nT:\\docs\\sub\\b.html\r\n");
  // Each document is stored under a header naming its path, underlined with as many "=" as the
  // file name has characters, followed by its text as UTF-8.
  EXPECT_EQ(drive_.ReadFile("base/Datenbank/e2e_UTF8Dokument.txt"),
            " \r\n \r\n#T:\\docs\\a.htm\r\n======\r\n\r\n\r\nGr\xC3\xBC\xC3\x9F"
            "e aus dem Haus\r\n"
            " \r\n \r\n#T:\\docs\\sub\\b.html\r\n=========\r\n\r\n\r\nStra\xC3\x9F"
            "e\r\n");
  EXPECT_FALSE(drive_.ReadFile("base/Datenbank/e2e_Utf8_TitelPositionen.txt").empty());
  const std::string log = drive_.ReadFile("base/Datenbank/e2e.log");
  ASSERT_GE(log.size(), 2u);
  // The log starts with these two bytes; the rest is read as UTF-16 code units.
  EXPECT_EQ(log.substr(0, 2), "\xFF\xFE");
  const std::u16string logText =
      QString::fromUtf16(reinterpret_cast<const char16_t*>(log.data() + 2), qsizetype((log.size() - 2) / 2))
          .toStdU16String();
  EXPECT_NE(logText.find(u"Dateien insgesamt: 2\r\n"), std::u16string::npos);
  EXPECT_NE(logText.find(u"2 HTML-Dateien wurden indiziert."), std::u16string::npos);
  EXPECT_FALSE(w->state.UpdateMode);
  EXPECT_TRUE(w->main->Form().SuchenBtn->isEnabled());

  // And the new database is searched from the main window, as a click on "Lokale Suche" would.
  w->main->ShowSearchWindow = [](search::TSuchForm& form) {
    form.SetSearchText(u"Haus");
    form.OKBtnClick();
    return form.result() == QDialog::Accepted;
  };
  // The search window is scripted through ShowSearchWindow, searches "Haus" and is accepted.
  w->main->SuchenBtnClick();
  const std::string page = drive_.ReadFile("base/Datenbank/Temp/QY_Ergebnis.htm");
  EXPECT_NE(page.find("file:///"), std::string::npos);
  EXPECT_NE(page.find("T:\\docs\\a.htm"), std::string::npos);
  EXPECT_NE(page.find("<b>Haus</b>"), std::string::npos);
  // b.html does not contain the word, so it must not appear on the result page.
  EXPECT_EQ(page.find("b.html"), std::string::npos);
  EXPECT_EQ(w->search->Suggestions(), std::vector<std::u16string>{u"Haus"});
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{});
}

}  // namespace
}  // namespace formstest
