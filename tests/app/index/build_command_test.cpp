// `qh-bench index` run as a program, as a script runs a build: what it prints and its exit
// status say what became of the database, and `qh-bench search` afterwards finds what they
// promised. Faults reach the build through QUARRY_FAULT.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/built_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testsupport::BuiltProgram;
using testsupport::Outcome;

class BuildCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    bench_ = BuiltProgram("bench/qh-bench");
    if (bench_.empty()) GTEST_SKIP() << "qh-bench is not built in this build folder";
  }

  // Runs qh-bench with drive T mapped for it as for this process, and the fault plan.
  Outcome Run(const std::vector<std::string>& args, const std::string& fault = "") {
    const testsupport::ProgramEnvironment env(drive_.Root(), fault);
    return testsupport::RunProgram(bench_, args, env.Get(), drive_);
  }
  Outcome Index(const std::string& fault = "", const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"index", "--base", drive_.Posix("base"), "--name", "web",
                                     "--folder", "T:\\docs", "--ext", "*.htm"};
    args.insert(args.end(), more.begin(), more.end());
    return Run(args, fault);
  }
  // The hits of a search in a process of its own, which completes a commit first; -1 when
  // it failed.
  int64_t Hits(const std::string& word) {
    const Outcome found = Run({"search", "--base", drive_.Posix("base"), "--name", "web", word});
    if (found.exitCode != 0 || found.out.find(" hits\n") == std::string::npos) {
      ADD_FAILURE() << found.out << found.err;
      return -1;
    }
    return std::stoll(found.out);
  }
  void List(const std::string& lines) { drive_.WriteFile("base/Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt", lines); }
  // The database's files (not its lock file, not the drive's list) with their bytes.
  std::map<std::string, std::string> DatabaseFiles() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(drive_.Posix("base/Datenbank"))) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name != "web.lock" && !name.starts_with("Haupt_"))
        files[name] = drive_.ReadFile("base/Datenbank/" + name);
    }
    return files;
  }
  void Restore(const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : DatabaseFiles())
      if (!files.count(name)) fs::remove(drive_.Posix("base/Datenbank/" + name));
    for (const auto& [name, bytes] : files) drive_.WriteFile("base/Datenbank/" + name, bytes);
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  testsupport::TempDrive drive_;
  std::string bench_;
};

TEST_F(BuildCommand, EveryRenameAndSyncOfTheCommitEndsInTheDatabaseItsMessagePromises) {
  drive_.WriteFile("docs/alt.htm", "<p>Die alte Kirche</p>");
  List("T:\\docs\\alt.htm\r\n");
  ASSERT_EQ(Index().exitCode, 0);
  const auto before = DatabaseFiles();
  std::string list;
  for (int i = 0; i < 3; ++i) {
    drive_.WriteFile("docs/neu" + std::to_string(i) + ".htm", "<p>Das neue Rathaus " + std::to_string(i) + "</p>");
    list += "T:\\docs\\neu" + std::to_string(i) + ".htm\r\n";
  }
  List(list);

  // A run without faults counts the renames and syncs. The commit's are the last: the
  // journal's sync, its rename and the folder's sync, then the renames of the store, the
  // description, the title positions and the log, then the folder's sync.
  const Outcome counted = Index("counts:" + drive_.Posix("counts"));
  ASSERT_EQ(counted.exitCode, 0) << counted.err;
  const auto after = DatabaseFiles();
  ASSERT_NE(after.at("web_UTF8Dokument.txt"), before.at("web_UTF8Dokument.txt"));
  const std::string counts = drive_.ReadFile("counts");
  const int64_t renames = std::stoll(counts.substr(counts.find("renames ") + 8));
  const int64_t syncs = std::stoll(counts.substr(counts.find("syncs ") + 6));
  ASSERT_GE(renames, 5);
  ASSERT_GE(syncs, 3);
  const auto rename = [&](int64_t fromEnd, bool later) {
    return "rename:" + std::to_string(renames - fromEnd) + (later ? "+" : "") + ":EIO";
  };
  const auto sync = [&](int64_t fromEnd, bool later) {
    return "sync:" + std::to_string(syncs - fromEnd) + (later ? "+" : "") + ":EIO";
  };

  enum class Promise { Old, New, NewLater };
  const std::string folder = "T:\\base\\Datenbank\\";
  const std::string journal = "Die Datei " + folder + "web.commit kann nicht geschrieben werden";
  const std::string folderSync = "Der Ordner " + folder + " kann nicht auf den Datenträger geschrieben werden";
  const auto replaced = [&](const std::string& name) { return "Die Datei " + folder + name + " kann nicht ersetzt werden"; };
  const struct {
    const char* what;
    std::string fault;
    Promise promise;
    std::string said;
  } cases[] = {
      {"the journal's sync", sync(2, true), Promise::Old, journal},
      {"the journal's rename", rename(4, true), Promise::Old, journal},
      {"the folder's sync after the journal", sync(1, true), Promise::NewLater, folderSync},
      {"the store's rename", rename(3, true), Promise::NewLater, replaced("web_UTF8Dokument.txt")},
      {"the description's rename", rename(2, true), Promise::NewLater, replaced("web.dat")},
      {"the title positions' rename", rename(1, true), Promise::NewLater, replaced("web_Utf8_TitelPositionen.txt")},
      {"the log's rename", rename(0, true), Promise::NewLater, replaced("web.log")},
      {"the folder's last sync", sync(0, true), Promise::NewLater, folderSync},
      // Failing once only: the run tries again and completes the commit itself.
      {"the journal's sync once", sync(2, false), Promise::Old, journal},
      {"the folder's sync after the journal once", sync(1, false), Promise::New, ""},
      {"the store's rename once", rename(3, false), Promise::New, ""},
      {"the log's rename once", rename(0, false), Promise::New, ""},
      {"the folder's last sync once", sync(0, false), Promise::New, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " (" + c.fault + ")");
    Restore(before);
    const Outcome built = Index(c.fault);
    const std::string told = built.out + built.err;
    switch (c.promise) {
      case Promise::Old:
        EXPECT_EQ(built.exitCode, 1) << told;
        EXPECT_TRUE(Has(built.err, c.said + ": Ein- oder Ausgabefehler des Datenträgers.")) << told;
        EXPECT_TRUE(Has(built.err, "Die Datenbank bleibt wie sie war.")) << told;
        EXPECT_EQ(DatabaseFiles(), before);
        break;
      case Promise::New:
        EXPECT_EQ(built.exitCode, 0) << told;
        EXPECT_TRUE(Has(built.out, "Fertig mit der Indizierung.")) << told;
        EXPECT_EQ(built.err, "");
        break;
      case Promise::NewLater:
        EXPECT_EQ(built.exitCode, 3) << told;
        EXPECT_TRUE(Has(built.err, c.said + ": Ein- oder Ausgabefehler des Datenträgers.\r\nDie neue Datenbank gilt "
                                            "trotzdem: Sie wird bei der nächsten Suche oder Aktualisierung "
                                            "vervollständigt."))
            << told;
        EXPECT_TRUE(Has(built.out, "Die neue Datenbank wird bei der nächsten Suche oder Aktualisierung vervollständigt."))
            << told;
        EXPECT_FALSE(Has(told, "bleibt wie sie war")) << told;
        EXPECT_FALSE(Has(told, "web.commit")) << told;
        EXPECT_FALSE(Has(told, "Fertig")) << told;
        break;
    }
    // The next search finds what was promised, and leaves the set whole and alone.
    const bool isNew = c.promise != Promise::Old;
    EXPECT_EQ(Hits("Rathaus"), isNew ? 3 : 0);
    EXPECT_EQ(Hits("Kirche"), isNew ? 0 : 1);
    const auto now = DatabaseFiles();
    const auto& expected = isNew ? after : before;
    for (const char* name : {"web.dat", "web_UTF8Dokument.txt", "web_Utf8_TitelPositionen.txt"})
      EXPECT_EQ(now.at(name), expected.at(name)) << name;
    for (const auto& [name, bytes] : now) EXPECT_TRUE(before.count(name)) << name << " is left";
  }
}

TEST_F(BuildCommand, AFileListBuilderThatFailsOrIsMissingStopsTheBuildAndChangesNothing) {
  drive_.WriteFile("docs/alt.htm", "<p>Die alte Kirche</p>");
  drive_.WriteFile("docs/neu.htm", "<p>Das neue Rathaus</p>");
  List("T:\\docs\\alt.htm\r\n");
  ASSERT_EQ(Index().exitCode, 0);
  const auto before = DatabaseFiles();
  const std::string builder = drive_.Posix("tools/Manifester");
  const auto script = [&](const std::string& body) {
    drive_.WriteFile("tools/Manifester", "#!/bin/sh\n" + body);
    ASSERT_EQ(chmod(builder.c_str(), 0755), 0);
  };
  const std::string newList = "printf 'T:\\\\docs\\\\neu.htm\\r\\n' > Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt\n";
  const struct {
    const char* what;
    std::string body;  // none: the builder is missing
    std::string said;
  } cases[] = {
      {"missing", "", "kann nicht gestartet werden: Die Datei oder der Ordner existiert nicht."},
      {"failing", "exit 3\n", "hat die Hauptdatei-Liste nicht erstellt (Exit-Status 3)."},
      // A list it leaves is not the drive's: the build must not take it.
      {"failing after writing a list", newList + "exit 2\n", "hat die Hauptdatei-Liste nicht erstellt (Exit-Status 2)."},
      {"killed", "kill -9 $$\n", "hat die Hauptdatei-Liste nicht erstellt (Exit-Status 137)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(builder);
    fs::remove(drive_.Posix("base/Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt"));
    if (!c.body.empty()) script(c.body);
    const Outcome built = Index("", {"--manifester", builder});
    EXPECT_EQ(built.exitCode, 1);
    EXPECT_TRUE(Has(built.err, "Das Programm T:\\tools\\Manifester " + c.said +
                                   "\r\nEs wurde nichts indiziert, die Datenbank bleibt wie sie war."))
        << built.err;
    EXPECT_TRUE(Has(built.out, "\"Manifester\" hat die Hauptdatei-Liste nicht erstellt! Es wurde nichts indiziert."))
        << built.out;
    EXPECT_FALSE(Has(built.out, "Fertig")) << built.out;
    EXPECT_EQ(DatabaseFiles(), before);
    EXPECT_EQ(Hits("Kirche"), 1);
  }
  // The builder that ends well: its list is indexed.
  fs::remove(drive_.Posix("base/Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt"));
  script(newList);
  const Outcome built = Index("", {"--manifester", builder});
  EXPECT_EQ(built.exitCode, 0) << built.err;
  EXPECT_EQ(Hits("Rathaus"), 1);
  EXPECT_EQ(Hits("Kirche"), 0);
}

// Pages without visible text through a real build: each gets the notice and its text as
// loaded, and only bytes that look like UTF-16 without a mark are read as UTF-16. Read so,
// an ASCII page once became CJK characters that were stored and found.
TEST_F(BuildCommand, APageIsReadAsUtf16WithoutAMarkOnlyWhereItsBytesLookLikeIt) {
  const auto utf16 = [](std::string_view ascii, bool bigEndian) {
    std::string out;
    for (char c : ascii) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  const std::string notice =
      "Diese Datei kann nicht im Webbrowser angezeigt werden oder enthält keinen anzeigbaren Text!";
  const std::string script = "<html><head><script>var Stadtplan = 1;</script></head><body></body></html>";
  const std::string image = "<p><img src=\"karte.png\" alt=\"Seekarte\"></p>";
  const std::string script16 = "<script>var Wanderkarte = 2;</script>";
  const struct {
    const char* name;
    std::string bytes;
    std::string stored;  // the record's text in the store
    const char* word;    // found in that page alone
  } cases[] = {
      {"skript.htm", script, "\r\n\r\n" + notice + "\r\n\r\n" + script, "Stadtplan"},
      {"bild.htm", image, "\r\n\r\n" + notice + "\r\n\r\n" + image, "Seekarte"},
      {"le.htm", utf16("<p>Leuchtturm in B\xFCsum</p>", false), "\r\n\r\nLeuchtturm in B\xC3\xBCsum", "Leuchtturm"},
      {"be.htm", utf16("<p>Seehund am Strand</p>", true), "\r\n\r\nSeehund am Strand", "Seehund"},
      {"skript16.htm", utf16(script16, false), "\r\n\r\n" + notice + "\r\n\r\n" + script16, "Wanderkarte"},
  };
  std::string list;
  for (const auto& c : cases) {
    drive_.WriteFile(std::string("docs/") + c.name, c.bytes);
    list += std::string("T:\\docs\\") + c.name + "\r\n";
  }
  List(list);
  const Outcome built = Index();
  ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
  const std::string store = drive_.ReadFile("base/Datenbank/web_UTF8Dokument.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("T:\\docs\\") + c.name;
    EXPECT_TRUE(Has(store, "#" + path + "\r\n" + std::string(path.size() / 2, '=') + "\r\n" + c.stored + "\r\n"))
        << store;
    EXPECT_EQ(Hits(c.word), 1);
  }
  // What the ASCII of the first page read as UTF-16 little-endian made.
  EXPECT_EQ(Hits("\xE6\xA0\xBC\xE6\xB5\xB4\xE3\xB9\xAC"), 0);
}

TEST_F(BuildCommand, FilesTheDriveListCannotHoldAreCountedAndNamedInTheLog) {
  // Nine pages, two of them named with a line break and a "\", one more below a folder
  // named with a line break; the real file-list builder makes the list.
  for (int i = 0; i < 7; ++i) drive_.WriteFile("docs/seite" + std::to_string(i) + ".htm", "<p>Rathaus</p>");
  drive_.WriteFile("docs/zeilen\numbruch.htm", "<p>Rathaus</p>");
  drive_.WriteFile("docs/schr\xC3\xA4g\\strich.htm", "<p>Rathaus</p>");
  drive_.WriteFile("docs/ord\rner/innen.htm", "<p>Rathaus</p>");
  // Neither of the database's extension nor in its folder: not counted.
  drive_.WriteFile("docs/text\nzeile.txt", "Rathaus");
  drive_.WriteFile("anderswo/zeilen\numbruch.htm", "<p>Rathaus</p>");

  const Outcome built = Index();
  ASSERT_EQ(built.exitCode, 0) << built.err;
  const std::string expected =
      "Dateien insgesamt: 10\n"
      "Konnten nicht indiziert werden: 3\n"
      "Davon nicht in der Dateiliste, weil ein Name \"\\\" oder einen Zeilenumbruch enth\xC3\xA4lt (hier als %5C, %0A "
      "usw.): 3\n"
      "   T:\\docs\\schr\xC3\xA4g%5Cstrich.htm\n"
      "   T:\\docs\\zeilen%0Aumbruch.htm\n"
      "   T:\\docs\\ord%0Dner\\innen.htm\n"
      "7 HTML-Dateien wurden indiziert.";
  EXPECT_TRUE(Has(built.out, expected)) << built.out;
  EXPECT_EQ(Hits("Rathaus"), 7);
}

}  // namespace
