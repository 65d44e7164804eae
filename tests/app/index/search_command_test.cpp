// `qh-bench search` and `qh-bench wordlists` run as programs over a database that
// `qh-bench index` built: two searches of one base folder at once leave the pages of one,
// a database that may not be written is searched or refused with the real reason, and a
// store that is no file fails the search and the word lists with a message.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/index/database_set.h"
#include "app/results/result_pages.h"
#include "platform/codepage.h"
#include "search/engine/database_search.h"
#include "tests/support/built_program.h"
#include "tests/support/recording_sink.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testsupport::BuiltProgram;
using testsupport::Outcome;
using testsupport::Started;

class SearchCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    bench_ = BuiltProgram("bench/qh-bench");
    if (bench_.empty()) GTEST_SKIP() << "qh-bench is not built in this build folder";
  }

  Started Start(const std::vector<std::string>& args, const std::string& tag, const std::string& fault = "") {
    const testsupport::ProgramEnvironment env(drive_.Root(), fault);
    return testsupport::StartProgram(bench_, args, env.Get(), drive_, tag);
  }
  Outcome Run(const std::vector<std::string>& args, const std::string& fault = "") {
    return testsupport::WaitProgram(Start(args, "", fault), drive_);
  }
  // A database over docs/<db>/, with `count` pages holding `word` and as many without.
  void Build(const std::string& db, const std::string& word, int count) {
    std::string list;
    for (int i = 0; i < 2 * count; ++i) {
      const std::string name = "docs/" + db + "/p" + std::to_string(i) + ".htm";
      drive_.WriteFile(name, "<p>" + std::string(i < count ? word : "Nichts") + " Seite " + std::to_string(i) + "</p>");
      list += "T:\\docs\\" + db + "\\p" + std::to_string(i) + ".htm\r\n";
    }
    drive_.WriteFile("base/Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt", list);
    const Outcome built = Run({"index", "--base", drive_.Posix("base"), "--name", db, "--folder",
                               "T:\\docs\\" + db, "--ext", "*.htm"});
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
  }
  std::vector<std::string> SearchArgs(const std::string& db, const std::string& word) {
    return {"search", "--base", drive_.Posix("base"), "--name", db, word};
  }
  Outcome Search(const std::string& db, const std::string& word, const std::string& fault = "") {
    return Run(SearchArgs(db, word), fault);
  }
  // The page files a search printed, and those in the folder now.
  static std::set<std::string> PrintedPages(const std::string& out) {
    std::set<std::string> pages;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
      if (const std::string line = out.substr(start, end - start); line.ends_with(".htm")) pages.insert(line);
    return pages;
  }
  std::set<std::string> PagesThere() {
    std::set<std::string> pages;
    for (const auto& entry : fs::directory_iterator(drive_.Posix("base/Datenbank/Temp")))
      if (entry.is_regular_file()) pages.insert(entry.path().string());
    return pages;
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  testsupport::TempDrive drive_;
  std::string bench_;
};

// Two searches of one base folder started 0 to 200 ms apart, of one database or of two:
// the folder then holds the whole set of pages of one of them, the one that wrote last.
TEST_F(SearchCommand, TwoSearchesAtOnceLeaveThePagesOfOne) {
  Build("eins", "Rathaus", 300);
  Build("zwei", "Kirche", 130);
  for (const bool twoDatabases : {false, true}) {
    for (const int spacing : {0, 50, 100, 150, 200}) {
      SCOPED_TRACE((twoDatabases ? "two databases, " : "one database, ") + std::to_string(spacing) + " ms");
      const struct {
        std::string db, word;
      } searches[] = {{"eins", "Rathaus"}, {twoDatabases ? "zwei" : "eins", twoDatabases ? "Kirche" : "Seite 1"}};
      const Started first = Start(SearchArgs(searches[0].db, searches[0].word), "1");
      std::this_thread::sleep_for(std::chrono::milliseconds(spacing));
      const Started second = Start(SearchArgs(searches[1].db, searches[1].word), "2");
      const Outcome outcomes[] = {testsupport::WaitProgram(first, drive_), testsupport::WaitProgram(second, drive_)};
      for (const Outcome& o : outcomes) ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
      // Whose pages are there: the first page names the term it was written for.
      const std::string firstPage = drive_.ReadFile("base/Datenbank/Temp/QY_Ergebnis.htm");
      const int owner = Has(firstPage, "<u>" + searches[0].word + "\"</u>") ? 0 : 1;
      ASSERT_TRUE(Has(firstPage, "<u>" + searches[owner].word + "\"</u>")) << firstPage.substr(0, 600);
      EXPECT_EQ(PagesThere(), PrintedPages(outcomes[owner].out));
      for (const std::string& page : PagesThere()) {
        const std::string text = drive_.ReadFile(page.substr(drive_.Root().size() + 1));
        EXPECT_TRUE(Has(text, "<u>" + searches[owner].word + "\"</u>")) << page;
        EXPECT_TRUE(Has(text, "Datenbankname: \"" + searches[owner].db + "\"")) << page;
      }
    }
  }
}

// A search that comes while another one writes its pages waits, says so, and leaves the
// other's pages alone until it may write its own.
TEST_F(SearchCommand, ASearchWaitsWhileAnotherWritesItsPagesAndSaysSo) {
  Build("eins", "Rathaus", 30);
  drive_.WriteFile("base/Datenbank/Temp/QY_Ergebnis.htm", "die Seite der anderen Suche");
  std::optional<platform::FileLock> other = app::LockResultPages(u"T:\\base\\", nullptr, nullptr);
  ASSERT_TRUE(other);
  const Started waiting = Start(SearchArgs("eins", "Rathaus"), "");
  const std::string text = platform::WideToPosixUtf8(app::kWaitForPagesText);
  bool told = false;
  for (int i = 0; i < 3000 && !told; ++i) {
    told = Has(testsupport::ReadWhole(waiting.err), text);
    if (!told) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(told);
  EXPECT_EQ(drive_.ReadFile("base/Datenbank/Temp/QY_Ergebnis.htm"), "die Seite der anderen Suche");
  other.reset();
  const Outcome done = testsupport::WaitProgram(waiting, drive_);
  ASSERT_EQ(done.exitCode, 0) << done.err;
  EXPECT_TRUE(Has(done.out, "30 hits\n"));
  EXPECT_EQ(PagesThere(), PrintedPages(done.out));
  EXPECT_FALSE(fs::exists(drive_.Posix("base/Datenbank/Ergebnisseiten.lock")));
}

// The search window's cancel button gives the wait up: nothing is searched or written.
TEST_F(SearchCommand, ACancelWhileWaitingForThePagesEndsTheRun) {
  Build("eins", "Rathaus", 3);
  drive_.WriteFile("base/Datenbank/Temp/QY_Ergebnis.htm", "die Seite der anderen Suche");
  testsupport::ScopedRecordingSink sink;
  std::optional<platform::FileLock> other = app::LockResultPages(u"T:\\base\\", nullptr, nullptr);
  ASSERT_TRUE(other);
  app::ResultPageState state;
  app::ResultPageHost host;
  app::TResultPageWriter writer(state, host);
  writer.BaseFolder = u"T:\\base\\";
  search::SearchSession session;
  search::TDatabaseSearch run(session, writer, state);
  std::vector<bool> waits;
  run.WaitingForPages = [&](bool waiting) {
    waits.push_back(waiting);
    if (waiting) run.RequestCancel();
  };
  EXPECT_FALSE(run.Run(search::DatabaseFiles{u"T:\\base\\", u"eins"}, u"Rathaus"));
  EXPECT_EQ(waits, (std::vector<bool>{true, false}));
  EXPECT_FALSE(run.SearchRunning);
  EXPECT_TRUE(writer.WrittenFiles().empty());
  EXPECT_TRUE(sink->Boxes().empty());
  EXPECT_EQ(drive_.ReadFile("base/Datenbank/Temp/QY_Ergebnis.htm"), "die Seite der anderen Suche");
}

// A database that may not be written: without a lock file and with nowhere to make one,
// no build can run there, so it is searched; where the result pages cannot be written
// either, the search is refused with that reason. A running build is told as one.
TEST_F(SearchCommand, ADatabaseThatMayNotBeWrittenIsSearchedOrRefusedWithTheRealReason) {
  Build("eins", "Rathaus", 30);
  const std::string page = "T:\\base\\Datenbank\\Temp\\QY_Ergebnis.htm";
  const struct {
    const char* what;
    std::string fault;  // every open that may create or write fails from the nth on
    bool buildRuns;
    int exitCode;
    std::string said;
  } cases[] = {
      {"no lock file can be made", "open:1:EROFS", false, 0, ""},
      {"no lock file can be made, nor a page",
       "open:1+:EROFS", false, 1,
       "[Quarry-HTML] Die Datei " + page + " kann nicht geschrieben werden: Der Datenträger ist schreibgeschützt."},
      {"no right to make the lock file, nor a page", "open:1+:EACCES", false, 1,
       "[Quarry-HTML] Die Datei " + page + " kann nicht geschrieben werden: Zugriff verweigert."},
      {"a build runs", "", true, 1,
       "[Quarry-HTML] Die Datenbank \"eins\" wird gerade erstellt! Bitte suchen Sie, wenn sie fertig ist."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<platform::FileLock> build;
    if (c.buildRuns) build = app::LockDatabase(u"T:\\base\\Datenbank\\", u"eins", platform::FileLock::Kind::Exclusive);
    const Outcome o = Search("eins", "Rathaus", c.fault);
    EXPECT_EQ(o.exitCode, c.exitCode) << o.out << o.err;
    if (c.exitCode == 0) {
      EXPECT_TRUE(Has(o.out, "30 hits\n"));
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_EQ(o.err, c.said + "\n");
    }
    build.reset();
    // The next search, with every right, finds what is there.
    const Outcome next = Search("eins", "Rathaus");
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_TRUE(Has(next.out, "30 hits\n"));
  }
}

// The same on a real read-only mount of the database's folder, where the test may mount:
// refused while the pages would go there, searched once "Temp" is a writable file system
// of its own.
TEST_F(SearchCommand, ADatabaseOnAReadOnlyMount) {
  Build("eins", "Rathaus", 30);
  const std::string folder = drive_.Posix("base/Datenbank"), temp = drive_.Posix("base/Datenbank/Temp");
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no mounts here: " << std::strerror(errno);
  struct Unmount {
    std::vector<std::string> points;
    ~Unmount() {
      for (auto it = points.rbegin(); it != points.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    }
  } unmount{{folder}};
  ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  const Outcome refused = Search("eins", "Rathaus");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "[Quarry-HTML] Die Datei T:\\base\\Datenbank\\Temp\\QY_Ergebnis.htm kann nicht geschrieben "
                         "werden: Der Datenträger ist schreibgeschützt.\n");
  ASSERT_EQ(::mount("tmpfs", temp.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
  unmount.points.push_back(temp);
  const Outcome searched = Search("eins", "Rathaus");
  EXPECT_EQ(searched.exitCode, 0) << searched.err;
  EXPECT_TRUE(Has(searched.out, "30 hits\n"));
  EXPECT_EQ(PagesThere(), PrintedPages(searched.out));
  EXPECT_EQ(PagesThere().size(), 2u);
}

// A pipe, a device or a folder where a store belongs: the search fails within its run with
// a message and a non-zero status, and the word lists are refused and kept.
TEST_F(SearchCommand, AStoreThatIsNoFileFailsTheSearchAndKeepsTheWordLists) {
  Build("eins", "Rathaus", 30);
  const std::vector<std::string> lists = {"wordlists", "--base", drive_.Posix("base"), "--name", "eins"};
  ASSERT_EQ(Run(lists).exitCode, 0);
  const std::string listFile = "base/Datenbank/eins_Phrasen_Woerter_Utf8Liste.txt";
  const std::string listBytes = drive_.ReadFile(listFile);
  ASSERT_TRUE(Has(listBytes, "Rathaus"));
  const std::string store = drive_.Posix("base/Datenbank/eins_UTF8Dokument.txt");
  const std::string kept = drive_.Posix("kept.txt");
  fs::rename(store, kept);
  const struct {
    const char* what;
    std::function<void()> make;
    std::string reason;
  } cases[] = {
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0); }, "Der Pfad ist eine Pipe (FIFO), keine Datei."},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", store); }, "Der Pfad ist ein Gerät, keine Datei."},
      {"a link to /dev/null", [&] { fs::create_symlink("/dev/null", store); }, "Der Pfad ist ein Gerät, keine Datei."},
      {"a folder", [&] { fs::create_directory(store); }, "Der Pfad ist ein Ordner."},
  };
  const std::string storeName = "T:\\base\\Datenbank\\eins_UTF8Dokument.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const Outcome searched = Search("eins", "Rathaus");
    EXPECT_EQ(searched.exitCode, 1);
    EXPECT_EQ(searched.err, "[Suche fehlgeschlagen] " + storeName + " kann nicht geöffnet werden.\n");
    EXPECT_TRUE(PrintedPages(searched.out).empty()) << "no page says that nothing was found";
    const Outcome listed = Run(lists);
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_EQ(listed.err, "Die Datei " + storeName + " kann nicht gelesen werden: " + c.reason + "\n");
    EXPECT_FALSE(Has(listed.out, "Fertig"));
    EXPECT_EQ(drive_.ReadFile(listFile), listBytes);
    fs::remove(store);
  }
  fs::rename(kept, store);
  const Outcome searched = Search("eins", "Rathaus");
  EXPECT_EQ(searched.exitCode, 0) << searched.err;
  EXPECT_TRUE(Has(searched.out, "30 hits\n"));
}

}  // namespace
