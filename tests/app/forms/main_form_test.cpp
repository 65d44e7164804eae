/*
 * Tests the main window: the settings written on the first and on later runs, the choice of base
 * and control folders, restoring the stored selection, the first paint, colours and sizes, the
 * close question, the busy and count lines, the virus-scanner notice and the timers. Each test
 * seeds the user settings store with SetReg, then gets a fresh set of windows from Start(),
 * optionally with command-line arguments, and reads stored values back with Reg. Message boxes go
 * to sink_, which records their texts and flags and answers them as set by Answer(). drive_ maps
 * the T: drive onto a local folder, so paths are checked both as T: strings and through Posix().
 */
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "forms_fixture.h"
#include "platform/settings.h"
#include "platform/window_directory.h"
#include "ui_main_form.h"

namespace formstest {
namespace {

using platform::MsgResult;

// With an empty store Start() writes every first-run value, and the store gives the names back in
// exactly the order of app::kFirstRunValues.
TEST_F(FormsTest, FirstRunWritesTheTwelveDefaultsInOrder) {
  auto w = Start();
  // The loop below compares by position, so it relies on ValueNames keeping the order in which the
  // values were written.
  const auto names = platform::SettingsStore::User().ValueNames(app::kRegistryKey);
  ASSERT_EQ(names.size(), app::kFirstRunValues.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i], app::kFirstRunValues[i].name);
    EXPECT_EQ(Reg(names[i]), app::kFirstRunValues[i].value);
  }
  // Colours are held in state as their names, not as parsed colours.
  EXPECT_EQ(w->state.BackgroundColorName, "clHighlight");
  EXPECT_EQ(w->state.HintColorName, "clWhite");
  // The offscreen screen is 800 pixels wide: the default width follows it, the stored
  // widths stay 900 and are what the windows get.
  ASSERT_LE(QGuiApplication::primaryScreen()->geometry().width(), 1024);
  EXPECT_EQ(w->state.DefaultWidth, QGuiApplication::primaryScreen()->geometry().width());
  EXPECT_EQ(w->state.MainWidth, 900);
  EXPECT_EQ(w->state.SearchWidth, 900);
  EXPECT_EQ(w->state.MainHeight, 506);
  EXPECT_EQ(w->state.SearchHeight, 500);
}

// A later run writes no defaults: only the two seeded values are in the store afterwards, and any
// size missing from it is filled in state alone.
TEST_F(FormsTest, LaterRunsKeepTheStoredValuesAndFillMissingSizes) {
  SetReg(app::reg::AusgewaehlteDatenbank, u"2");
  SetReg(app::reg::Hoehe, u"600");
  auto w = Start();
  // Two names prove that Start() added nothing to the store.
  EXPECT_EQ(platform::SettingsStore::User().ValueNames(app::kRegistryKey).size(), 2u);
  EXPECT_EQ(w->state.MainHeight, 600);
  EXPECT_EQ(w->state.MainWidth, w->state.DefaultWidth);  // missing: the default width
  EXPECT_EQ(w->state.SearchHeight, 500);
}

// Without arguments the base folder is the current directory, which the fixture puts at T:\base;
// the three work folders are created beneath it and no message is shown.
TEST_F(FormsTest, BaseFolderIsTheCurrentDirectoryWithoutAParameter) {
  auto w = Start();
  EXPECT_EQ(w->state.BaseFolder, u"T:\\base\\");
  // The drive letter is the first character of the base folder.
  EXPECT_EQ(w->state.BaseDriveLetter, u'T');
  // The address file is the base folder plus a file name, which relies on the base folder's
  // trailing backslash.
  EXPECT_EQ(w->state.AddressFilePath, "T:\\base\\Adressen_Webseiten.txt");
  for (const char* folder : {"base/Datenbank", "base/Datenbank/Suchwoerterlisten", "base/Datenbank/Temp"}) {
    EXPECT_TRUE(std::filesystem::is_directory(drive_.Posix(folder))) << folder;
  }
  EXPECT_TRUE(sink_->Boxes().empty());
}

TEST_F(FormsTest, BaseFolderIsTheProgramFolderWithAnyParameter) {
  std::filesystem::create_directories(drive_.Posix("prog"));
  auto w = Start({QString::fromStdString(drive_.Posix("prog/QUARRY_HTML")), QStringLiteral("restart")});
  EXPECT_EQ(w->state.BaseFolder, u"T:\\prog\\");
  EXPECT_TRUE(std::filesystem::is_directory(drive_.Posix("prog/Datenbank/Temp")));
  // The current directory is not touched at all in this case.
  EXPECT_FALSE(std::filesystem::exists(drive_.Posix("base/Datenbank")));
}

// A file where the first folder should go makes all three creations fail: the two inner folders
// cannot exist without their parent, so each reports its own message in order, and start-up still
// goes on to set the sizes.
TEST_F(FormsTest, AWorkFolderThatCannotBeCreatedIsReportedAndStartUpGoesOn) {
  drive_.WriteFile("base/Datenbank", "a file in the way");
  auto w = Start();
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{
                            u"Kann das Verzeichnis T:\\base\\Datenbank nicht anlegen!",
                            u"Kann das Verzeichnis T:\\base\\Datenbank\\Suchwoerterlisten nicht anlegen!",
                            u"Kann das Verzeichnis T:\\base\\Datenbank\\Temp nicht anlegen!"}));
  EXPECT_EQ(w->state.MainHeight, 506);
}

TEST_F(FormsTest, ControlFolderIsContainedInTheBaseFolderIgnoringCase) {
  struct Case {
    std::u16string control;
    bool use;
    std::u16string stored;
  };
  const Case cases[] = {
      {u"T:\\Tools", true, u"T:\\Tools\\"},
      {u"t:\\TOOLS\\", true, u"t:\\TOOLS\\"},
      {u"T:\\tools\\search", true, u"T:\\tools\\search\\"},
      {u"T:\\Tool", false, u"T:\\Tool\\"},  // a folder of its own, not a prefix of a name
      {u"T:\\other", false, u"T:\\other\\"},
      {u"", false, u""},
  };
  // The program path's folder must exist for it to become the base folder.
  std::filesystem::create_directories(drive_.Posix("tools/search"));
  for (const Case& c : cases) {
    SetReg(app::reg::QuarryControl, c.control);
    // Fresh windows for each case, started with the program path so the base folder is the same
    // every time.
    auto w = Start({QString::fromStdString(drive_.Posix("tools/search/QUARRY_HTML")), QStringLiteral("x")});
    EXPECT_EQ(w->state.BaseFolder, u"T:\\tools\\search\\");
    EXPECT_EQ(w->state.UseControlFolder, c.use) << std::string(c.control.begin(), c.control.end());
    EXPECT_EQ(w->state.ControlFolder, c.stored);
  }
}

// Fills ListBox1 directly with the names db0 to db<count-1>, without loading any database.
void AddEntries(app::TMainForm_QY_HTML& main, int count) {
  for (int i = 0; i < count; ++i) main.Form().ListBox1->addItem(QStringLiteral("db%1").arg(i));
}

// RestoreSelection() takes the stored row only when it lies within 0..count-1; with three entries,
// 3, -1 and 5 all fall back to row 0, and a missing value does too. The clicked and searched
// indexes and the history name follow the selected row.
TEST_F(FormsTest, StoredSelectionIsRestoredWithinTheList) {
  struct Case {
    std::u16string stored;
    int selected;
  };
  for (const Case& c : {Case{u"3", 0}, Case{u"-1", 0}, Case{u"5", 0}, Case{u"2", 2}, Case{u"", 0}}) {
    // A stored value makes this a later run, so Start() writes no default for the key; in the
    // empty case the key is deleted after start-up so that RestoreSelection() finds no value.
    SetReg(app::reg::AusgewaehlteDatenbank, c.stored.empty() ? u"x" : c.stored);
    auto w = Start();
    if (c.stored.empty()) platform::SettingsStore::User().Delete(app::kRegistryKey, app::reg::AusgewaehlteDatenbank);
    AddEntries(*w->main, 3);
    w->main->RestoreSelection();
    EXPECT_EQ(w->main->Form().ListBox1->currentRow(), c.selected);
    EXPECT_EQ(w->state.ClickedIndex, c.selected);
    EXPECT_EQ(w->state.SearchedIndex, c.selected);
    // The history name is "db" plus the row's digit, which works here because the list has fewer
    // than ten entries.
    EXPECT_EQ(w->state.HistoryName, u"db" + std::u16string(1, char16_t(u'0' + c.selected)));
  }
}

// The first FormPaint() applies the stored font size, hint and clipboard switches and window size,
// writes a missing browser value, sets the texts and loads the list glyph, then clears
// FirstPaint().
TEST_F(FormsTest, FirstPaintAppliesTheSettingsOnce) {
  SetReg(app::reg::AusgewaehlteDatenbank, u"0");
  SetReg(app::reg::SchriftsizeTextViewer, u"14");
  SetReg(app::reg::KurzhinweisImViewer, u"0");
  SetReg(app::reg::SuchwortInZwischenablage, u"0");
  SetReg(app::reg::Weite, u"1000");
  SetReg(app::reg::Hoehe, u"600");
  auto w = Start();
  w->main->FormPaint();
  EXPECT_FALSE(w->main->FirstPaint());
  EXPECT_EQ(w->search->ViewerFontSize(), 14);
  EXPECT_FALSE(w->search->MemoHintsShown());
  EXPECT_FALSE(w->settings->CopySearchText());
  EXPECT_FALSE(w->settings->ShortHintInViewer());
  EXPECT_EQ(Reg(app::reg::Browser), u"standard");  // missing: written
  EXPECT_EQ(w->state.BrowserSetting, "standard");
  EXPECT_EQ(w->main->size(), QSize(1000, 600));
  EXPECT_EQ(w->main->Form().BitBtn2->text(), QStringLiteral("Schli&eßen"));
  // The title depends only on whether the program runs with administrator rights.
  EXPECT_EQ(w->main->windowTitle(), w->state.IsAdmin
                                        ? QStringLiteral("Quarry-HTML - Mit Administratorberechtigung gestartet.")
                                        : QStringLiteral("  Quarry-HTML -  Die Suchmaschine für HTML-Dokumente."));
  EXPECT_TRUE(w->main->Form().GeduldLabel->text().isEmpty());
  EXPECT_FALSE(w->main->ListGlyph().isNull());
}

// The window and hint colours the settings window sets reach the window's own controls,
// and no others; only the stored grey gives the logo a ground of its own.
TEST_F(FormsTest, WindowAndHintColourReachTheirControls) {
  // The palettes of ListBox1 and SuchenBtn are captured before either colour is set, so the checks
  // at the end show that neither setter touched them.
  for (const auto& [stored, logoFilled] : {std::pair{u"clRed", false}, std::pair{u"$00BBBBBB", true}}) {
    SetReg(app::reg::Farbe, stored);
    auto w = Start();
    w->main->FormPaint();
    auto& ui = w->main->Form();
    EXPECT_EQ(ui.Image1->autoFillBackground(), logoFilled);
    const QPalette list = ui.ListBox1->palette(), search = ui.SuchenBtn->palette();

    const QColor window(0x12, 0x34, 0x56), hint(0x20, 0xA0, 0x30);
    // SetWindowColor fills the window and Panel1, turns off Image1's own ground even where the
    // grey had turned it on, and gives the three speed buttons the colour as their button colour.
    w->main->SetWindowColor(window);
    for (QWidget* filled : std::initializer_list<QWidget*>{w->main.get(), ui.Panel1}) {
      EXPECT_EQ(filled->palette().color(QPalette::Window), window) << filled->objectName().toStdString();
      EXPECT_TRUE(filled->autoFillBackground());
    }
    EXPECT_FALSE(ui.Image1->autoFillBackground());
    for (QWidget* button : std::initializer_list<QWidget*>{ui.SpeedButton1, ui.SpeedButton2, ui.SpeedButton3}) {
      EXPECT_EQ(button->palette().color(QPalette::Button), window) << button->objectName().toStdString();
    }

    // The hint colour goes into all three text roles of each listed control, in every colour
    // group.
    w->main->SetHintColor(hint);
    for (QWidget* text : std::initializer_list<QWidget*>{ui.SpeedButton1, ui.SpeedButton2, ui.Label1, ui.Label2,
                                                         ui.GeduldLabel}) {
      for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        EXPECT_EQ(text->palette().color(role), hint) << text->objectName().toStdString();
      }
    }
    // SpeedButton3 is disabled, so its disabled button text has to carry the hint colour as well.
    EXPECT_EQ(ui.SpeedButton3->palette().color(QPalette::Disabled, QPalette::ButtonText), hint);
    EXPECT_EQ(ui.ListBox1->palette().color(QPalette::Text), list.color(QPalette::Text));
    EXPECT_EQ(ui.SuchenBtn->palette().color(QPalette::ButtonText), search.color(QPalette::ButtonText));
  }
}

// Showing the window and handling its events runs the real paint, which must clear FirstPaint()
// and leave the window at its stored 900 by 506; each long status line is then set together with a
// count line of seven digits and three-digit hours, and every text must fit.
TEST_F(FormsTest, EveryTextOfTheMainWindowFitsAtTheDefaultSize) {
  auto w = Start();
  w->main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w->main.get()));
  QCoreApplication::processEvents();
  ASSERT_FALSE(w->main->FirstPaint());
  EXPECT_EQ(w->main->size(), QSize(900, 506));
  // The longest status lines the window writes itself.
  const QString lines[] = {
      QStringLiteral("\"Manifester\" wurde abgebrochen oder Vorgabezeit überschritten!"),
      QStringLiteral("Datenbank wird aktualisiert. Bitte Geduld! Windows Defender überprüft gerade Quarry."),
      QStringLiteral("MHT/EML-Dateien - Fertig mit der abgebrochenen Indizierung. Es wurden 1234567 Dateien "
                     "indiziert."),
      QStringLiteral("Fertig mit der Indizierung (nur Pfadliste wurde erstellt)."),
  };
  // The disabled title button in the toolbar is drawn in the hint colour, not greyed out.
  auto* title = w->main->Form().SpeedButton3;
  EXPECT_FALSE(title->isEnabled());
  // White is the first-run hint colour clWhite.
  EXPECT_EQ(title->palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(Qt::white));
  for (const QString& line : lines) {
    w->main->Form().Label1->setText(line);
    w->main->Form().Label2->setText(QStringLiteral("Anzahl Dateien:     1.234.567     Zeit: 123:59:59"));
    QCoreApplication::processEvents();
    // The line itself names the failure.
    ExpectEveryTextFits(*w->main, line.toStdString().c_str());
  }
  w->main->hide();
}

// A resize below the minimum is clamped to 900 by 504, which is less than the default height of
// 506; a larger size is kept.
TEST_F(FormsTest, TheWindowCannotBeMadeSmallerThan900By504) {
  auto w = Start();
  w->main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w->main.get()));
  w->main->resize(500, 300);
  QCoreApplication::processEvents();
  EXPECT_EQ(w->main->size(), QSize(900, 504));
  w->main->resize(1200, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(w->main->size(), QSize(1200, 700));
  auto& ui = w->main->Form();
  // ToolButton1 stretches over the width left after three buttons as wide as SpeedButton1 and one
  // as wide as SpeedButton3, plus 2 pixels.
  EXPECT_EQ(ui.ToolButton1->width(), 1200 - 3 * ui.SpeedButton1->width() - ui.SpeedButton3->width() + 2);
  w->main->hide();
}

// A No to the close question keeps the window open and stores nothing; a Yes stores the sizes of
// both windows, the selection, the font size and the colour, and empties Temp, subfolders
// included, while keeping the folder itself.
TEST_F(FormsTest, NoClosesNothingAndYesStoresTheValuesAndEmptiesTemp) {
  SetReg(app::reg::AusgewaehlteDatenbank, u"0");
  auto w = Start();
  w->main->FormPaint();
  AddEntries(*w->main, 3);
  w->main->resize(950, 550);
  w->search->resize(1100, 620);
  drive_.WriteFile("base/Datenbank/Temp/a.htm", "x");
  std::filesystem::create_directories(drive_.Posix("base/Datenbank/Temp/sub"));
  drive_.WriteFile("base/Datenbank/Temp/sub/b.txt", "y");

  sink_->Answer(MsgResult::No);
  w->main->show();
  EXPECT_FALSE(w->main->close());
  ASSERT_EQ(BoxTexts(), std::vector<std::u16string>{u"Quarry-HTML wirklich schließen?"});
  // The low four bits of the flags hold the set of buttons the box offers.
  EXPECT_EQ(sink_->Boxes()[0].flags & 0xF, platform::mb::YesNo);
  EXPECT_TRUE(w->main->isVisible());
  EXPECT_TRUE(Reg(app::reg::Weite).empty());  // nothing stored

  sink_->Answer(MsgResult::Yes);
  // Clearing the current row of a non-empty list makes close store row 0.
  w->main->Form().ListBox1->setCurrentRow(-1);
  EXPECT_TRUE(w->main->close());
  EXPECT_EQ(Reg(app::reg::AusgewaehlteDatenbank), u"0");  // nothing selected in a non-empty list
  EXPECT_EQ(Reg(app::reg::Hoehe), u"550");
  EXPECT_EQ(Reg(app::reg::Weite), u"950");
  EXPECT_EQ(Reg(app::reg::SHoehe), u"620");
  EXPECT_EQ(Reg(app::reg::SWeite), u"1100");
  EXPECT_EQ(Reg(app::reg::SchriftsizeTextViewer), u"10");
  EXPECT_EQ(Reg(app::reg::Farbe), u"clHighlight");
  EXPECT_TRUE(std::filesystem::is_directory(drive_.Posix("base/Datenbank/Temp")));
  // Temp still exists but holds nothing: both the file and the subfolder with its file are gone.
  EXPECT_TRUE(std::filesystem::is_empty(drive_.Posix("base/Datenbank/Temp")));
}

// While the search window is minimised its size is not stored, so SHoehe keeps the seeded 500
// despite the resize. The selection is stored as the row number, and an empty list with no row
// stores -1, where the previous test's non-empty list stored 0.
TEST_F(FormsTest, CloseStoresTheSelectionAndKeepsTheSizeOfAMinimisedSearchWindow) {
  struct Case {
    int entries, selected;
    std::u16string stored;
  };
  for (const Case& c : {Case{0, -1, u"-1"}, Case{3, 2, u"2"}}) {
    SetReg(app::reg::SHoehe, u"500");
    auto w = Start();
    AddEntries(*w->main, c.entries);
    w->main->Form().ListBox1->setCurrentRow(c.selected);
    w->search->show();
    // The window is shown before it is minimised so that the minimised state is real and visible
    // to SearchWindowMinimized().
    w->search->showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w->search->SearchWindowMinimized());
    w->search->resize(1200, 700);
    sink_->Answer(MsgResult::Yes);
    EXPECT_TRUE(w->main->close());
    EXPECT_EQ(Reg(app::reg::AusgewaehlteDatenbank), c.stored);
    EXPECT_EQ(Reg(app::reg::SHoehe), u"500");
    w->search->hide();
  }
}

TEST_F(FormsTest, Message5735With99ClosesThroughTheCloseQuestion) {
  auto w = Start();
  w->main->show();
  // A window handle exists only once the window is shown.
  ASSERT_TRUE(w->main->WindowHandle());
  platform::WindowDirectory directory;
  // The window is looked up by a part of its title, as another program would find it.
  auto found = directory.FindWindowContaining(u"Quarry-HTML");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->handle, w->main->WindowHandle());
  const platform::WindowHandle handle = found->handle;

  ASSERT_TRUE(directory.PostMessage(handle, platform::kNoticeMessage, 1, 0));
  // The 50 ms wait lets the message be handled: wParam 1 shows no box.
  QTest::qWait(50);
  EXPECT_TRUE(sink_->Boxes().empty());

  sink_->Answer(MsgResult::Yes);
  // The restart value leads to the close question, answered Yes here, after which the window hides
  // within two seconds.
  ASSERT_TRUE(directory.PostMessage(handle, platform::kNoticeMessage, platform::kNoticeRestart, 0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w->main->isVisible(); }, 2000));
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"Quarry-HTML wirklich schließen?"});
}

// Each timer tick adds one degree sign, separated by spaces, up to five; the sixth tick clears the
// label and the seventh starts again with one sign, leaving the count at 1.
TEST_F(FormsTest, BusyIndicatorCountsFiveDegreeSignsThenStartsAgain) {
  auto w = Start();
  const QString expected[] = {QStringLiteral("°"),         QStringLiteral("° °"),         QStringLiteral("° ° °"),
                              QStringLiteral("° ° ° °"), QStringLiteral("° ° ° ° °"), QString(),
                              QStringLiteral("°")};
  for (const QString& text : expected) {
    w->main->GedultTimerTimer();
    EXPECT_EQ(w->main->Form().GeduldLabel->text(), text);
  }
  EXPECT_EQ(w->main->BusyDotCount(), 1);
}

// The time is the difference of the whole seconds of the two ticks, rounded down, shown as h:m:s
// without padding. For 500 and 3725999 that is 3725 - 0 = 3725 s = 1:2:5. For -500 and 999 it is 0
// - (-1) = 1 s, and for -3726000 and -1000 it is -1 - (-3726) = 3725 s.
TEST_F(FormsTest, CountAndTimeLine) {
  // A clock of the test's own: the line must not depend on how long the machine is up,
  // and a start tick before the clock's zero must count as well as any other.
  struct Case {
    int64_t start, now;
    const char* time;
  };
  const Case cases[] = {
      {500, 3725999, "1:2:5"},
      {1000500, 4726000, "1:2:6"},  // whole seconds of each tick, as the line counts them
      {0, 0, "0:0:0"},
      {-500, 999, "0:0:1"},
      {-500, -1, "0:0:0"},
      {-3725500, 200, "1:2:6"},
      {-3726000, -1000, "1:2:5"},
      {-1, 0, "0:0:1"},
  };
  auto w = Start();
  // The count is shown with dots between thousands.
  w->state.IndexedFileCount = 1234567;
  for (const Case& c : cases) {
    // The clock lambda holds a reference to the current case, which lives while Timer1Timer()
    // runs.
    w->main->Ticks = [&c] { return c.now; };
    w->state.IndexStartTick = c.start;
    w->main->Timer1Timer();
    EXPECT_EQ(w->main->Form().Label2->text(),
              QStringLiteral("Anzahl Dateien:     1.234.567     Zeit: ") + QString::fromLatin1(c.time))
        << c.start << " -> " << c.now;
  }
}

// With no process of that name running, the first tick stops the timer and leaves the title as it
// was.
TEST_F(FormsTest, VirusScannerNoticeStopsWhenNoScannerRuns) {
  auto w = Start();
  w->main->setWindowTitle(QStringLiteral("Quarry"));
  w->main->SetVirusScannerName(u"no-such-scanner.exe");
  w->main->StartVirusScannerNotice();
  w->main->checkDefenderTimerTimer();
  EXPECT_FALSE(w->main->CheckDefenderTimer().isActive());
  EXPECT_EQ(w->main->windowTitle(), QStringLiteral("Quarry"));
}

// The first tick only checks; the second puts the notice in the title and appends it to Label1.
// The fifth stops the timer, resets the tick count, empties the title rather than restoring
// "Quarry", and gives Label1 back its text from before the notice.
TEST_F(FormsTest, VirusScannerNoticeWhileAScannerRuns) {
  auto w = Start();
  // This test program stands in for the scanner.
  w->main->SetVirusScannerName(u"test_app_forms");
  w->main->setWindowTitle(QStringLiteral("Quarry"));
  w->main->Form().Label1->setText(QStringLiteral("Datenbank wird neu erstellt."));
  w->main->StartVirusScannerNotice();
  w->main->checkDefenderTimerTimer();
  EXPECT_EQ(w->main->windowTitle(), QStringLiteral("Quarry"));
  w->main->checkDefenderTimerTimer();
  EXPECT_EQ(w->main->windowTitle(), QStringLiteral("Bitte Geduld! Windows Defender überprüft gerade Quarry."));
  EXPECT_EQ(w->main->Form().Label1->text(),
            QStringLiteral("Datenbank wird neu erstellt. Bitte Geduld! Windows Defender überprüft gerade Quarry."));
  w->main->checkDefenderTimerTimer();
  w->main->checkDefenderTimerTimer();
  EXPECT_TRUE(w->main->CheckDefenderTimer().isActive());
  w->main->checkDefenderTimerTimer();  // the fifth tick ends the notice
  EXPECT_FALSE(w->main->CheckDefenderTimer().isActive());
  EXPECT_EQ(w->main->DefenderTicks(), 0);
  EXPECT_TRUE(w->main->windowTitle().isEmpty());
  EXPECT_EQ(w->main->Form().Label1->text(), QStringLiteral("Datenbank wird neu erstellt."));
}

// The intervals are in milliseconds; GedultTimer, Timer1 and CheckDefenderTimer are all inactive
// right after start-up.
TEST_F(FormsTest, TimersStartDisabledWithTheirIntervals) {
  auto w = Start();
  EXPECT_FALSE(w->main->GedultTimer().isActive());
  EXPECT_EQ(w->main->GedultTimer().interval(), 1000);
  EXPECT_EQ(w->main->Timer1().interval(), 200);
  EXPECT_EQ(w->main->CheckDefenderTimer().interval(), 1000);
  EXPECT_EQ(w->main->UeberwachTimer().interval(), 500);
  EXPECT_EQ(w->main->CheckMHTAbbruchTimer().interval(), 1000);
  EXPECT_FALSE(w->main->Timer1().isActive() || w->main->CheckDefenderTimer().isActive());
}

// The grabbed window is saved as a PNG and read back, so the check covers what a file of the
// window would show.
TEST_F(FormsTest, MainWindowImageIsNotBlank) {
  SetReg(app::reg::AusgewaehlteDatenbank, u"0");
  auto w = Start();
  w->main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w->main.get()));
  QCoreApplication::processEvents();
  EXPECT_FALSE(w->main->FirstPaint());
  const std::string file = drive_.Posix("main.png");
  ASSERT_TRUE(w->main->grab().save(QString::fromStdString(file), "PNG"));
  QImage image(QString::fromStdString(file));
  ASSERT_FALSE(image.isNull());
  EXPECT_GE(image.width(), 900);
  // Buttons, labels and the list draw in colours of their own on the background.
  QSet<QRgb> colours;
  // Sampling every third pixel in both directions is enough to find the colours of the controls.
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 8);
  // Four pixels in from the bottom-right corner is background, away from the window's edge.
  const QRgb background = image.pixel(image.width() - 4, image.height() - 4);
  EXPECT_EQ(QColor(background), QColor(0x00, 0x78, 0xD7));  // clHighlight
  w->main->hide();
}

}  // namespace
}  // namespace formstest
