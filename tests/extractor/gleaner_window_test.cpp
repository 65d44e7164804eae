// Gleaner's window while it works: the address line names the archive being extracted,
// the status bar counts it, and the page area shows its text.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStatusBar>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "extractor/program/gleaner_form.h"
#include "tests/support/temp_dir.h"
#include "widgets/uni_edit.h"

namespace extractor {
namespace {

TEST(GleanerWindow, ShowsTheArchiveItExtracts) {
  testsupport::TempDrive drive;
  for (int i = 0; i < 2; ++i)
    drive.WriteFile("docs/seite" + std::to_string(i) + ".mht",
                    "MIME-Version: 1.0\r\nContent-Type: text/html; charset=\"utf-8\"\r\n\r\n<h1>Gr\xC3\xBC\xC3\x9F" "e</h1><p>Seite " +
                        std::to_string(i) + " \xC3\xBC" "ber Stra\xC3\x9F" "en und Pl\xC3\xA4tze</p>\r\n");
  drive.WriteFile("b/Datenbank/Temp/db_mht.dat", "T:\\docs\\seite0.mht\r\nT:\\docs\\seite1.mht\r\n");
  TForm1 form(GleanerArguments{{u"T:\\b\\Datenbank\\Temp\\db_mht.dat", u"T:\\b\\Datenbank\\db_MHTtext.txt"}}, nullptr);
  form.show();
  QElapsedTimer clock;
  clock.start();
  while (!std::filesystem::exists(drive.Posix("b/Datenbank/Temp/db_Ergebnis.txt")) && clock.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_TRUE(std::filesystem::exists(drive.Posix("b/Datenbank/Temp/db_Ergebnis.txt")));
  EXPECT_EQ(form.findChild<widgets::TUniEdit*>(QStringLiteral("edUrl"))->Text(), u"T:\\docs\\seite1.mht");
  const QString status = form.statusBar()->currentMessage();
  EXPECT_TRUE(status.startsWith(QStringLiteral("(")) &&
              status.endsWith(QStringLiteral(" Bytes)  Datei Nr.: 2 (von 2 Dateien) : T:\\docs\\seite1.mht")))
      << status.toStdString();
  EXPECT_TRUE(form.PageView()->toPlainText().contains(QStringLiteral("Seite 1 über Straßen")));
  if (const char* folder = std::getenv("QUARRY_GRAB_DIR")) form.grab().save(QString::fromUtf8(folder) + "/gleaner.png");
}

// The job names an archive before the browser shows it and shows its text once taken:
// at every navigation the window still names the archive before, whole, and never the one
// whose text it does not show yet.
TEST(GleanerWindow, AddressStatusAndPageNameOneArchiveAtEveryMoment) {
  testsupport::TempDrive drive;
  constexpr int kArchives = 3;
  std::string list;
  for (int i = 0; i < kArchives; ++i) {
    const std::string name = "seite" + std::to_string(i) + ".mht";
    drive.WriteFile("docs/" + name, "MIME-Version: 1.0\r\nContent-Type: text/html; charset=\"utf-8\"\r\n\r\n<p>Seite " +
                                        std::to_string(i) + " \xC3\xBC" "ber Br\xC3\xBC" "cken</p>\r\n");
    list += "T:\\docs\\" + name + "\r\n";
  }
  drive.WriteFile("b/Datenbank/Temp/db_mht.dat", list);
  TForm1 form(GleanerArguments{{u"T:\\b\\Datenbank\\Temp\\db_mht.dat", u"T:\\b\\Datenbank\\db_MHTtext.txt"}}, nullptr);
  std::vector<ShownArchive> atNavigation;
  form.BrowserHost1().OnBeforeNavigate2 = [&](TBrowserControl&, const std::u16string&, bool&) {
    atNavigation.push_back(form.Shown());
  };
  form.show();
  // Before the job's first archive the window says what it waits for.
  EXPECT_EQ(form.Shown(), (ShownArchive{u"", u"", kWaitingForFirst}));
  QElapsedTimer clock;
  clock.start();
  while (!std::filesystem::exists(drive.Posix("b/Datenbank/Temp/db_Ergebnis.txt")) && clock.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_EQ(atNavigation.size(), size_t{kArchives});
  atNavigation.push_back(form.Shown());
  EXPECT_EQ(atNavigation[0], (ShownArchive{u"", u"", kWaitingForFirst}));
  for (int i = 1; i <= kArchives; ++i) {
    const ShownArchive& shown = atNavigation[size_t(i)];
    const std::u16string address = u"T:\\docs\\seite" + std::u16string(1, char16_t(u'0' + i - 1)) + u".mht";
    SCOPED_TRACE(i);
    EXPECT_EQ(shown.address, address);
    EXPECT_TRUE(shown.status.ends_with(u" Datei Nr.: " + std::u16string(1, char16_t(u'0' + i)) + u" (von 3 Dateien) : " +
                                       address))
        << QString::fromStdU16String(shown.status).toStdString();
    EXPECT_NE(shown.page.find(u"Seite " + std::u16string(1, char16_t(u'0' + i - 1)) + u" über Brücken"),
              std::u16string::npos);
  }
}

// The next process of a job shows what its predecessor showed last until it has an
// archive of its own: the window never stands empty between two processes.
TEST(GleanerWindow, TheNextProcessShowsThePredecessorsLastArchiveUntilItsOwn) {
  const ShownArchive last{u"T:\\docs\\Größe €.mht", u"(12 Bytes)  Datei Nr.: 20 (von 21 Dateien) : T:\\docs\\Größe €.mht",
                          u"Größe in € und \U0001F600"};
  // Handed over through the environment, as StartSuccessor starts the next process.
  for (const auto& [name, value] : ShownArchiveVariables(last)) ASSERT_EQ(setenv(name.c_str(), value.c_str(), 1), 0);
  const std::optional<ShownArchive> handed = HandedOverArchive();
  for (const auto& [name, value] : ShownArchiveVariables(last)) unsetenv(name.c_str());
  ASSERT_TRUE(handed.has_value());
  EXPECT_EQ(*handed, last);
  EXPECT_FALSE(HandedOverArchive().has_value()) << "a first process has nothing handed over";

  testsupport::TempDrive drive;
  drive.WriteFile("docs/neu.mht", "MIME-Version: 1.0\r\nContent-Type: text/html; charset=\"utf-8\"\r\n\r\n<p>Neue Seite</p>\r\n");
  drive.WriteFile("b/Datenbank/Temp/db_mht.dat", "T:\\docs\\neu.mht\r\n");
  GleanerContext context;
  context.shown = last;
  TForm1 form(GleanerArguments{{u"T:\\b\\Datenbank\\Temp\\db_mht.dat", u"T:\\b\\Datenbank\\db_MHTtext.txt"}}, nullptr,
              std::move(context));
  form.show();
  EXPECT_EQ(form.Shown(), last);
  QElapsedTimer clock;
  clock.start();
  while (!std::filesystem::exists(drive.Posix("b/Datenbank/Temp/db_Ergebnis.txt")) && clock.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(form.Shown().address, u"T:\\docs\\neu.mht");
  EXPECT_NE(form.Shown().page.find(u"Neue Seite"), std::u16string::npos);
}

TEST(GleanerWindow, WhatIsHandedOverIsCutToWhatAWindowShowsFirst) {
  struct Case {
    std::u16string page;
    size_t kept;  // units of the page that arrive
  };
  const std::u16string longPage(kHandedOverPageUnits + 100, u'x');
  std::u16string pairAtTheCut(kHandedOverPageUnits - 1, u'x');
  pairAtTheCut += u"\U0001F600";
  const Case cases[] = {
      {u"kurz", 4},
      {longPage, kHandedOverPageUnits},
      {pairAtTheCut, kHandedOverPageUnits - 1},  // a character is never cut in two
      {std::u16string(u"a\0b", 3), 3},
  };
  for (const Case& c : cases) {
    const auto variables = ShownArchiveVariables({u"T:\\a.mht", u"", c.page});
    ASSERT_EQ(variables.size(), 3u);
    const std::u16string page = QString::fromUtf8(variables[2].second).toStdU16String();
    EXPECT_EQ(page.size(), c.kept);
    EXPECT_EQ(page.find(u'\0'), std::u16string::npos);
    EXPECT_EQ(std::u16string_view(page).substr(0, 1), std::u16string_view(c.page).substr(0, 1));
  }
}

}  // namespace
}  // namespace extractor
