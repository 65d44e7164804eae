// Manifester's window: it names the drive whose list is being made, in its caption and its
// text, and stays until the list is written; where no display is, the program works the
// same on its own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "platform/manifester/program/manifester_window.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using testsupport::TempDrive;

TEST(ManifesterWindow, NamesTheDriveAndStaysUntilTheListIsWritten) {
  struct Case {
    char letter;
    const char16_t* caption;
  };
  const Case cases[] = {{'T', u"Manifester - von Laufwerk T"}, {'c', u"Manifester - von Laufwerk C"}};
  for (const Case& c : cases) {
    EXPECT_EQ(platform::ManifesterCaption(c.letter), c.caption);
    platform::ManifesterWindow window(c.letter);
    window.show();
    EXPECT_EQ(window.windowTitle(), QString::fromStdU16String(c.caption));
    const QString drive = QStringLiteral("Laufwerk ") + QChar(c.caption[26]) + QLatin1Char(':');
    EXPECT_TRUE(window.Text()->text().contains(drive)) << window.Text()->text().toStdString();
    // No share can be known before the walk ends: the bar shows work going on.
    EXPECT_EQ(window.Busy()->maximum(), 0);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    if (const char* folder = std::getenv("QUARRY_GRAB_DIR"))
      window.grab().save(QString::fromUtf8(folder) + QStringLiteral("/manifester-") + QChar(c.letter) + ".png");
  }
}

// The program with nothing in its environment naming a display or a Qt platform, as a
// build over SSH starts it: the list as ever, no word on standard error.
TEST(ManifesterWindow, TheProgramWorksWithoutADisplay) {
  TempDrive tree('T');
  TempDrive base('U');
  tree.WriteFile("docs/a.htm", "a");
  tree.WriteFile("docs/b.htm", "b");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM" && name != "QUARRY_DRIVES")
      env.emplace_back(entry);
  }
  env.push_back("QUARRY_DRIVES=T=" + tree.Root());
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = MANIFESTER_PATH, open = "open", letter = "T";
  for (std::string* a : {&program, &open, &letter}) argv.push_back(a->data());
  argv.push_back(nullptr);
  const std::string err = base.Posix("stderr.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, base.Root().c_str());
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(rc, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << base.ReadFile("stderr.txt");
  EXPECT_EQ(base.ReadFile("Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt"), "T:\\docs\\a.htm\r\n\" b.htm\r\n");
  EXPECT_EQ(base.ReadFile("stderr.txt"), "");
}

}  // namespace
