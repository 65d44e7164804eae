// A build where no display is (over SSH, the headless driver): the file-list builder and
// the extractor it starts run on their own offscreen platform, with nothing set for them.
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "extractor/job/job_files.h"
#include "platform/display.h"
#include "tests/support/built_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testsupport::BuiltProgram;

TEST(Display, OnlyAProcessWithoutAnyDisplayOrChosenPlatformFallsBack) {
  struct Case {
    const char *display, *wayland, *platform;
    bool lacks;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, true},
      {"", "", "", true},  // empty is unset, for Qt too
      {":0", nullptr, nullptr, false},
      {nullptr, "wayland-0", nullptr, false},
      {nullptr, nullptr, "offscreen", false},
      {nullptr, nullptr, "xcb", false},  // the user's choice stays, also where it fails
  };
  for (const Case& c : cases) EXPECT_EQ(platform::LacksDisplay(c.display, c.wayland, c.platform), c.lacks);
}

TEST(HeadlessBuild, ListsTheDriveAndExtractsTheArchivesWithoutADisplay) {
  const std::string gleaner = BuiltProgram("extractor/Gleaner");
  const std::string bench = BuiltProgram("bench/qh-bench");
  if (gleaner.empty() || bench.empty()) GTEST_SKIP() << "Gleaner or qh-bench is not built in this build folder";
  testsupport::TempDrive drive;
  for (int i = 0; i < 3; ++i)
    drive.WriteFile("docs/archiv" + std::to_string(i) + ".mht",
                    "MIME-Version: 1.0\r\nContent-Type: text/html; charset=\"utf-8\"\r\n\r\n<p>Archiv " + std::to_string(i) +
                        " \xC3\xBC" "ber Kr\xC3\xA4" "he</p>\r\n");
  drive.WriteFile("docs/seite.htm", "<p>Haus am See</p>");
  fs::create_directories(drive.Posix("run"));
  fs::permissions(drive.Posix("run"), fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(drive.Posix("base"));
  fs::copy_file(gleaner, drive.Posix("base/Gleaner"));

  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // As a shell over SSH has it: nothing names a display or a Qt platform.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
  env.insert("QUARRY_DRIVES", QString::fromStdString("T=" + drive.Root()));
  env.insert("QUARRY_RUNTIME_DIR", QString::fromStdString(drive.Posix("run")));
  process.setProcessEnvironment(env);
  process.start(QString::fromStdString(bench), {"index", "--base", QString::fromStdString(drive.Posix("base")), "--name",
                                                 "web", "--folder", "T:\\docs", "--ext", "*.htm *.mht"});
  ASSERT_TRUE(process.waitForFinished(300000));
  const std::string out = process.readAllStandardOutput().toStdString();
  const std::string err = process.readAllStandardError().toStdString();
  ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << out << err;
  ASSERT_EQ(process.exitCode(), 0) << out << err;
  // Manifester made the list, Gleaner the archives' texts, the build the pages'.
  EXPECT_NE(drive.ReadFile("base/Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt")
                .find("T:\\docs\\archiv0.mht\r\n\" archiv1.mht\r\n\" archiv2.mht\r\n\" seite.htm\r\n"),
            std::string::npos);
  const std::string archives = drive.ReadFile("base/Datenbank/web_MHTtext.txt");
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(archives.find(extractor::Utf16LeWithMark(u"Archiv " + std::u16string(1, char16_t(u'0' + i)) + u" über Krähe")
                                .substr(2)),
              std::string::npos)
        << i;
  EXPECT_NE(drive.ReadFile("base/Datenbank/web_UTF8Dokument.txt").find("Haus am See"), std::string::npos);
}

}  // namespace
