/*
 * Runs IndexRun end to end on a temporary drive mapped as T: and builds a database named "web".
 * The run reads the drive's file list, picks files by folder, extension slots and exclusions, and
 * writes the description (.dat), the UTF-8 store and the UTF-16 log. It hands web archives to an
 * external extractor and commits the new file set through a journal. The BuildRun fixture creates
 * the folders, points QUARRY_RUNTIME_DIR at its own folder, and records captions and message
 * boxes. Each test writes its inputs, calls LiesDieListeEin, then compares files byte for byte or
 * against snapshots. Fault plans, database locks, pump hooks and a small tmpfs drive the failure,
 * cancel and concurrency paths.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "app/index/index_run.h"
#include "app/index/run_and_wait.h"
#include "platform/file.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/pump.h"
#include "search/engine/database_search.h"
#include "search/engine/title_positions.h"
#include "textlib/errors.h"
#include "tests/support/recording_sink.h"
#include "tests/support/temp_dir.h"

namespace app {
namespace {

// An IndexStatus that keeps every caption and lets a test act inside the run through onCaption and
// onPause. TickCount always returns 0, so elapsed times in the log read "0:0:0", which the
// byte-for-byte log checks depend on.
class RecordingStatus : public IndexStatus {
 public:
  void SetCaption(std::u16string_view text) override {
    captions.emplace_back(text);
    // The hook runs after the caption is stored, so a hook that reads files sees the state at that
    // moment. Tests use it to cancel, or to snapshot the store in the middle of a run.
    if (onCaption) onCaption();
  }
  // The pause length is ignored. onPause is where the lock-wait tests release searches or cancel
  // while the run waits.
  void Pause(int) override {
    if (onPause) onPause();
  }
  int64_t TickCount() const override { return 0; }
  std::vector<std::u16string> captions;
  std::function<void()> onCaption;
  std::function<void()> onPause;
};

// Builds UTF-16 LE bytes behind the mark FF FE, low byte first for each code unit. For example,
// u"A" gives FF FE 41 00. Used for expected log contents and for UTF-16 exclusion files.
std::string Le16(std::u16string_view text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return out;
}

class BuildRun : public ::testing::Test {
 protected:
  // Write creates each parent folder, so the ".keep" files exist only to make the base, Temp, docs
  // and run folders.
  void SetUp() override {
    Write("base/Datenbank/Temp/.keep", "");
    Write("docs/.keep", "");  // the folder a build indexes must exist
    Write("run/.keep", "");
    // The runtime folder gets mode 0700 and is then named in QUARRY_RUNTIME_DIR. The final
    // argument 1 overwrites any value inherited from the environment.
    chmod(drive.Posix("run").c_str(), 0700);
    setenv("QUARRY_RUNTIME_DIR", drive.Posix("run").c_str(), 1);
  }
  // Unsets the variable so one test's runtime folder never leaks into the next fixture or suite.
  void TearDown() override { unsetenv("QUARRY_RUNTIME_DIR"); }
  // A database search of the built "web" as the search window runs it: its hits and the
  // paths of its entries; nullopt when the search cannot run.
  struct Found {
    int64_t hits = 0;
    std::vector<std::string> paths;
  };
  // Returns nullopt when Run returns false; the build-lock test relies on this to see a refused
  // search. Each hit entry is converted to ANSI and cut at "##text##". When that marker is absent,
  // find gives npos and the whole entry is kept as the path.
  std::optional<Found> Search(std::u16string_view text) {
    app::ResultPageState state;
    app::ResultPageHost host;
    app::TResultPageWriter writer(state, host);
    writer.BaseFolder = drive.Drive(u"base\\");
    writer.CurrentDbName = u"web";
    search::SearchSession session;
    search::TDatabaseSearch run(session, writer, state);
    // The search reads the same base folder and database name that Settings gives the build, so it
    // sees exactly what the build committed.
    if (!run.Run(search::DatabaseFiles{drive.Drive(u"base\\"), u"web"}, std::u16string(text))) return std::nullopt;
    Found found{run.HitCount(), {}};
    for (int i = 0; i < run.HitList.Count(); ++i) {
      const std::string entry = platform::WideToAnsi(run.HitList[i]);
      found.paths.push_back(entry.substr(0, entry.find("##text##")));
    }
    return found;
  }
  // An extractor that keeps what it was given (its job list, its chunk 0) beside the base
  // folder and finishes with the store text.
  void FakeExtractor(const std::string& db, const std::string& store) {
    const std::string job = drive.Posix("base/Datenbank/Temp/Gleaner/" + db + "/");
    Write("base/Gleaner", "#!/bin/sh\njob='" + job + "'\n" +
                              "cp \"$job/" + db + "_mht.dat\" '" + drive.Posix("seen-list") + "'\n" +
                              "t=\"$job/Temp/" + db + "_UTF8Dokument0.txt\"\n" +
                              "if [ -e \"$t\" ]; then cp \"$t\" '" + drive.Posix("seen-chunk0") + "'; fi\n" +
                              "printf '" + store + "' > \"$job/" + db + "_MHTtext.txt\"\n" +
                              "printf 'Fertig\\r\\n' > \"$job/Temp/" + db + "_Ergebnis.txt\"\n");
    // The run must be able to execute the script, so the mode must be set to 0755. ASSERT here
    // returns only from this helper, not from the calling test.
    ASSERT_EQ(chmod(drive.Posix("base/Gleaner").c_str(), 0755), 0);
  }

  // Creates the parent folders first, so any test can write a nested path in one call.
  void Write(const std::string& relative, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(drive.Posix(relative)).parent_path());
    drive.WriteFile(relative, bytes);
  }
  std::string Read(const std::string& relative) { return drive.ReadFile(relative); }
  bool Exists(const std::string& relative) { return std::filesystem::exists(drive.Posix(relative)); }
  // The drive list for drive T, in the base's Datenbank folder, where the run looks unless a
  // control folder is set.
  void WriteList(const std::string& lines) { Write("base/Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt", lines); }

  // Base T:\base\, database "web", drive letter T. Slots left out of the braced list stay empty
  // strings, and each empty slot shows as extra spaces in the .dat header.
  IndexSettings Settings(std::u16string folder, std::array<std::u16string, 5> slots) {
    IndexSettings s;
    s.baseFolder = u"T:\\base\\";
    s.dbName = u"web";
    s.folder = std::move(folder);
    s.driveLetter = u'T';
    s.slots = std::move(slots);
    return s;
  }

  // drive is declared first, so it outlives sink and status; sink captures every message box the
  // code under test shows.
  testsupport::TempDrive drive;
  testsupport::ScopedRecordingSink sink;
  RecordingStatus status;
};

TEST_F(BuildRun, SelectionByFolderSlotsAndExclusions) {
  // A line starting with a quote and a space names a file in the folder of the last full path. For
  // example, " b.htm" after T:\docs\a.htm means T:\docs\b.htm, and " j.htm" after the Privat line
  // means T:\docs\Privat\j.htm. The list mixes case, a longer folder name (docs2), a .mht folder
  // and a Privat folder.
  const std::string list =
      "T:\\docs\\a.htm\r\n\" b.htm\r\nT:\\docs\\sub\\c.htm\r\nT:\\docs2\\d.htm\r\nT:\\docs\\E.HTM\r\n"
      "T:\\docs\\f.html\r\nT:\\docs\\n.txt\r\nT:\\docs\\x.mht\\g.htm\r\n\" h.htm\r\nT:\\docs\\Privat\\i.htm\r\n"
      "\" j.htm\r\nT:\\docs\\k.mht\r\n";
  // Each case gives the folder, the slots and the exclusion file. It also gives the expected .dat
  // body after the header, and how many files the run counted as listed. A listed file can still
  // be dropped from the .dat.
  const struct {
    const char* what;
    std::u16string folder;
    std::array<std::u16string, 5> slots;
    std::string exclusions;
    std::string dat;  // the lines after the header
    int64_t listed;
  } cases[] = {
      {"folder and below, not a longer name", u"T:\\docs", {u".htm"}, "",
       "T:\\docs\\a.htm\r\nT:\\docs\\b.htm\r\nT:\\docs\\sub\\c.htm\r\nT:\\docs\\E.HTM\r\n"
       "T:\\docs\\Privat\\i.htm\r\nT:\\docs\\Privat\\j.htm\r\n", 7},  // h.htm is listed, then cleaned up
      {"a drive root takes everything", u"T:\\", {u".htm"}, "",
       "T:\\docs\\a.htm\r\nT:\\docs\\b.htm\r\nT:\\docs\\sub\\c.htm\r\nT:\\docs2\\d.htm\r\nT:\\docs\\E.HTM\r\n"
       "T:\\docs\\Privat\\i.htm\r\nT:\\docs\\Privat\\j.htm\r\n", 8},
      {"final backslash: this folder only", u"T:\\docs\\", {u".htm"}, "",
       "T:\\docs\\a.htm\r\nT:\\docs\\b.htm\r\nT:\\docs\\E.HTM\r\n", 3},
      {".txt is listed but cleaned up", u"T:\\docs\\", {u".html", u".txt"}, "", "T:\\docs\\f.html\r\n", 2},
      {"a slot twice takes a file twice", u"T:\\docs\\", {u".html", u".", u".html"}, "",
       "T:\\docs\\f.html\r\nT:\\docs\\f.html\r\n", 2},
      {"an excluded name takes only that file", u"T:\\docs", {u".htm"}, "a.htm\r\n",
       "T:\\docs\\b.htm\r\nT:\\docs\\sub\\c.htm\r\nT:\\docs\\E.HTM\r\nT:\\docs\\Privat\\i.htm\r\n"
       "T:\\docs\\Privat\\j.htm\r\n", 6},
      {"an excluded folder takes the files below it, any case", u"T:\\docs", {u".htm"}, "  \\privat\\ \r\n\r\n",
       "T:\\docs\\a.htm\r\nT:\\docs\\b.htm\r\nT:\\docs\\sub\\c.htm\r\nT:\\docs\\E.HTM\r\n", 5},
      {"exclusions in UTF-16 with their mark", u"T:\\docs", {u".htm"}, Le16(u"SUB\\\r\nE.htm\r\n"),
       "T:\\docs\\a.htm\r\nT:\\docs\\b.htm\r\nT:\\docs\\Privat\\i.htm\r\nT:\\docs\\Privat\\j.htm\r\n", 5},
  };
  // The list and the exclusions are rewritten for every case, so no case depends on what an
  // earlier run left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteList(list);
    // Removing an absent file returns false without throwing, so each case starts with no
    // exclusions unless it gives some.
    std::filesystem::remove(drive.Posix("base/AusnahmeIndizierung.txt"));
    if (!c.exclusions.empty()) Write("base/AusnahmeIndizierung.txt", c.exclusions);
    IndexRun run(Settings(c.folder, c.slots), status);
    EXPECT_EQ(run.LiesDieListeEin(), BuildOutcome::Done);
    const std::string dat = Read("base/Datenbank/web.dat");
    // The first line is the "PFAD_UND_ENDUNGEN=" header, so only what follows its CRLF is compared
    // with the expected body.
    const size_t header = dat.find("\r\n");
    ASSERT_NE(header, std::string::npos);
    EXPECT_EQ(dat.substr(header + 2), c.dat);
    EXPECT_EQ(run.Counters().listedFiles, c.listed);
  }
}

TEST_F(BuildRun, HostileDriveListLines) {
  // CR-only and LF-only breaks, no final break, zero bytes in a name and in a folder, a
  // continuation before any folder, and lines too short to name a file.
  const char list[] =
      "\" lost.htm\rT:\\docs\\a.htm\r\" b.htm\nT:\\docs\\z\0.htm\r\n\" c.htm\r"
      "T:\\do\0cs\\d.htm\r\" e.htm\r\" \r\"\rT:\\docs\\f.htm";
  // sizeof minus 1 drops only the literal's terminator, keeping the embedded zero bytes that a
  // plain const char* constructor would stop at.
  WriteList(std::string(list, sizeof list - 1));
  IndexRun run(Settings(u"T:\\docs", {u".htm"}), status);
  EXPECT_EQ(run.LiesDieListeEin(), BuildOutcome::Done);
  // The header is the folder, then " *.ext" for each filled slot and one space for each empty
  // slot. One slot of five gives "*.htm" plus four spaces.
  EXPECT_EQ(Read("base/Datenbank/web.dat"),
            "PFAD_UND_ENDUNGEN= T:\\docs *.htm    \r\n"
            "T:\\docs\\a.htm\r\nT:\\docs\\b.htm\r\nT:\\docs\\c.htm\r\nT:\\docs\\f.htm\r\n");
  // Four files are listed, but none is stored, because no such file exists on the drive.
  EXPECT_EQ(run.Counters().listedFiles, 4);
  EXPECT_EQ(run.Counters().storedFiles, 0);  // none of them exists
}

TEST_F(BuildRun, AByteOrderMarkBeforeTheDriveListIsIgnored) {
  Write("docs/a.htm", "<p>eins</p>");
  // The three leading bytes are a UTF-8 byte order mark; the test expects it skipped, so the first
  // path still parses and a.htm is stored.
  WriteList("\xEF\xBB\xBFT:\\docs\\a.htm\r\n");
  IndexRun run(Settings(u"T:\\docs", {u".htm"}), status);
  EXPECT_EQ(run.LiesDieListeEin(), BuildOutcome::Done);
  EXPECT_EQ(Read("base/Datenbank/web.dat"), "PFAD_UND_ENDUNGEN= T:\\docs *.htm    \r\nT:\\docs\\a.htm\r\n");
  EXPECT_EQ(run.Counters().storedFiles, 1);
}

TEST_F(BuildRun, NoArchiveSlotTakesNoArchive) {
  Write("docs/a.htm", "<p>eins</p>");
  WriteList("T:\\docs\\a.htm\r\n\" x.mht.txt\r\n\" y.eml\r\n");
  IndexRun run(Settings(u"T:\\docs", {u".htm", u".txt"}), status);
  EXPECT_EQ(run.LiesDieListeEin(), BuildOutcome::Done);
  EXPECT_FALSE(Exists("base/Datenbank/web_mht.dat"));
  EXPECT_FALSE(Exists("base/Datenbank/Temp/web_mht.dat"));
  EXPECT_EQ(run.Counters().listedFiles, 1);
  EXPECT_EQ(run.Counters().storedFiles, 1);
  EXPECT_TRUE(sink->Boxes().empty());
}

TEST_F(BuildRun, DescriptionStoreAndLogByteForByte) {
  // a.htm is UTF-8 without a mark, while b.html holds the single byte DF. Both must come out in
  // the store as UTF-8 C3 9F.
  Write("docs/a.htm", "<p>Gr\xC3\xBC\xC3\x9F" "e</p>");           // UTF-8 without mark
  Write("docs/sub/b.html", "<html><body><h1>Stra\xDF" "e</h1><p>eins</p><p>zwei</p></body></html>");
  Write("docs/n.txt", "text");
  // Four listed files: n.txt has no place in the .dat, and gone.htm does not exist yet stays in
  // the .dat. Those two are the ones the log counts as not indexed.
  WriteList("T:\\docs\\a.htm\r\n\" n.txt\r\nT:\\docs\\sub\\b.html\r\nT:\\docs\\gone.htm\r\n");
  IndexRun run(Settings(u"T:\\docs", {u".htm", u".html", u".txt"}), status);
  EXPECT_EQ(run.LiesDieListeEin(), BuildOutcome::Done);
  EXPECT_EQ(Read("base/Datenbank/web.dat"),
            "PFAD_UND_ENDUNGEN= T:\\docs *.htm *.html *.txt  \r\n"
            "T:\\docs\\a.htm\r\nT:\\docs\\sub\\b.html\r\nT:\\docs\\gone.htm\r\n");
  // Each record opens with two " \r\n" lines, then "#" and the path, then a line of '=' signs. The
  // record for b.html then holds its heading "Straße" before the paragraphs, each after an empty
  // line.
  EXPECT_EQ(Read("base/Datenbank/web_UTF8Dokument.txt"),
            " \r\n \r\n#T:\\docs\\a.htm\r\n======\r\n\r\n\r\nGr\xC3\xBC\xC3\x9F" "e\r\n"
            " \r\n \r\n#T:\\docs\\sub\\b.html\r\n=========\r\nStra\xC3\x9F" "e\r\n\r\neins\r\n\r\nzwei\r\n");
  // The status text comes from the IndexStatus base: RecordingStatus does not override StatusText.
  EXPECT_EQ(status.StatusText(), u"Fertig mit der Indizierung.!");
  EXPECT_EQ(status.captions.back(), u"");
  // Progress captions number the files as stored: b.html, the second page written, is shown as "2
  // Datei:  T:\docs\sub\b.html".
  EXPECT_NE(std::find(status.captions.begin(), status.captions.end(), u"2  Datei:  T:\\docs\\sub\\b.html"),
            status.captions.end());
  // No archives among the slots: no archive list, no job list.
  EXPECT_FALSE(Exists("base/Datenbank/web_mht.dat"));
  EXPECT_FALSE(Exists("base/Datenbank/Temp/web_mht.dat"));
  EXPECT_FALSE(Exists("base/Datenbank/web_UTF8Dokument.txt.schreiben"));

  // The log is UTF-16 with its mark. Its size is the two indexed pages: a.htm has 14 bytes and
  // b.html has 63, so 14 + 63 = 77.
  EXPECT_EQ(Read("base/Datenbank/web.log"),
            Le16(u" \r\nDateien insgesamt: 4\r\nKonnten nicht indiziert werden: 2\r\n"
                 u"2 HTML-Dateien wurden indiziert.   Zeit: 0:0:0  Gesamtgröße der Datei(en) : 77 Bytes\r\n"));
  EXPECT_TRUE(sink->Boxes().empty());
}

TEST_F(BuildRun, PagesAreStoredAsTheirBytesReadAndFoundByTheirWords) {
  // UTF-8 with an editor's cp1252 dash, UTF-16 without its mark, and plain code page 1252.
  Write("docs/a.htm", "<p>Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \x96 Dom</p>");
  std::string utf16;
  // UTF-16 LE without a mark, built the same way as in Le16 but without the mark FF FE.
  for (char16_t c : std::u16string_view(u"<p>K\u00F6ln am Rhein</p>")) utf16 += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  Write("docs/b.htm", utf16);
  // Plain code page 1252: the bytes FC and 96 become UTF-8 in the store.
  Write("docs/c.htm", "<p>M\xFCnchen \x96 Bayern</p>");
  WriteList("T:\\docs\\a.htm\r\n\" b.htm\r\n\" c.htm\r\n");
  RecordingStatus titled;
  IndexRun run(Settings(u"T:\\docs", {u".htm"}), titled);
  ASSERT_EQ(run.LiesDieListeEin(), BuildOutcome::Done);
  EXPECT_EQ(Read("base/Datenbank/web_UTF8Dokument.txt"),
            " \r\n \r\n#T:\\docs\\a.htm\r\n======\r\n\r\n\r\nGr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x80\x93 Dom\r\n"
            " \r\n \r\n#T:\\docs\\b.htm\r\n======\r\n\r\n\r\nK\xC3\xB6ln am Rhein\r\n"
            " \r\n \r\n#T:\\docs\\c.htm\r\n======\r\n\r\n\r\nM\xC3\xBCnchen \xE2\x80\x93 Bayern\r\n");

  // Only a.htm and b.htm contain the searched word, so the hit count and the path list must name
  // exactly those two, in store order.
  const std::optional<Found> found = Search(u"K\u00F6ln");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->hits, 2);
  EXPECT_EQ(found->paths, (std::vector<std::string>{"T:\\docs\\a.htm", "T:\\docs\\b.htm"}));
  EXPECT_TRUE(sink->Boxes().empty());
}

TEST_F(BuildRun, TheStoreAppearsWholeOnlyAtTheEnd) {
  Write("docs/a.htm", "<p>eins</p>");
  Write("docs/b.htm", "<p>zwei</p>");
  Write("base/Datenbank/web_UTF8Dokument.txt", "old store");
  WriteList("T:\\docs\\a.htm\r\n\" b.htm\r\n");
  std::vector<std::string> seen;
  // A snapshot is taken at every caption. The first must still be the old store, which shows the
  // new one is written elsewhere and replaces the file only at commit.
  status.onCaption = [&] { seen.push_back(Read("base/Datenbank/web_UTF8Dokument.txt")); };
  IndexRun run(Settings(u"T:\\docs", {u".htm"}), status);
  EXPECT_EQ(run.LiesDieListeEin(), BuildOutcome::Done);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "old store");
  // After the run, the store is the new one whole, ending with the last page's text.
  EXPECT_TRUE(Read("base/Datenbank/web_UTF8Dokument.txt").ends_with("\r\n\r\n\r\nzwei\r\n"));
}

TEST_F(BuildRun, ACancelKeepsThePreviousDatabaseWhole) {
  Write("docs/a.htm", "<p>eins</p>");
  Write("docs/b.htm", "<p>zwei</p>");
  WriteList("T:\\docs\\a.htm\r\n\" b.htm\r\n");
  // A new database cancelled: none is made.
  {
    IndexRun run(Settings(u"T:\\docs", {u".htm"}), status);
    // Cancels at the first caption, before any database existed, so neither the .dat nor the store
    // may appear.
    status.onCaption = [&] { run.RequestCancel(); };
    EXPECT_EQ(run.LiesDieListeEin(), BuildOutcome::Cancelled);
    EXPECT_EQ(status.StatusText(), u"Indizierung wurde abgebrochen! Es wurde keine Datenbank erstellt.");
    EXPECT_FALSE(Exists("base/Datenbank/web.dat"));
    EXPECT_FALSE(Exists("base/Datenbank/web_UTF8Dokument.txt"));
  }
  status.onCaption = nullptr;
  IndexRun first(Settings(u"T:\\docs", {u".htm"}), status);
  ASSERT_EQ(first.LiesDieListeEin(), BuildOutcome::Done);
  // Every file of the database folder but the lock file and the drive's list, with its bytes.
  const auto snapshot = [&] {
    std::map<std::string, std::string> files;
    const auto entries = platform::ListDirectory(drive.Posix("base/Datenbank"));
    if (entries)
      for (const auto& e : *entries)
        if (e.type != platform::DirEntry::Type::Directory && e.name != "web.lock" && !e.name.starts_with("Haupt_")) files[e.name] = Read("base/Datenbank/" + e.name);
    return files;
  };
  const std::map<std::string, std::string> files = snapshot();

  // Cancelled before the build began (while the file-list builder ran): nothing is done.
  {
    IndexRun early(Settings(u"T:\\docs", {u".htm"}), status);
    // A cancel asked for before LiesDieListeEin starts must leave every file exactly as the
    // snapshot holds it.
    early.RequestCancel();
    EXPECT_EQ(early.LiesDieListeEin(), BuildOutcome::Cancelled);
    EXPECT_EQ(snapshot(), files);
  }

  // An update cancelled after its first file: every file as it was, no temporary left.
  Write("docs/c.htm", "<p>drei</p>");
  WriteList("T:\\docs\\a.htm\r\n\" b.htm\r\n\" c.htm\r\n");
  IndexRun update(Settings(u"T:\\docs", {u".htm"}), status);
  // The update cancels at its first caption. Compared with the new-database case, the status text
  // says the old database stays unchanged.
  status.onCaption = [&] { update.RequestCancel(); };
  EXPECT_EQ(update.LiesDieListeEin(), BuildOutcome::Cancelled);
  EXPECT_EQ(status.StatusText(), u"Indizierung wurde abgebrochen! Die bisherige Datenbank bleibt unverändert.");
  EXPECT_EQ(snapshot(), files);
}

TEST_F(BuildRun, LargeFileNoticeInTheCaption) {
  // Three bytes of opening tag plus four of closing tag make the file exactly 6,000,000 bytes.
  // Dividing by 1,048,576 gives 5.72, which the caption shows with a comma as "5,72 MB".
  Write("docs/big.htm", "<p>" + std::string(6000000 - 7, 'x') + "</p>");
  WriteList("T:\\docs\\big.htm\r\n");
  IndexRun run(Settings(u"T:\\docs", {u".htm"}), status);
  EXPECT_EQ(run.LiesDieListeEin(), BuildOutcome::Done);
  EXPECT_NE(std::find(status.captions.begin(), status.captions.end(),
                      u"Bitte Geduld! Große Datei: 5,72 MB  T:\\docs\\big.htm"),
            status.captions.end());
}

// With no drive list, the run stops before anything is written. It shows one box naming the list's
// full path, keeps the old store and writes no log.
TEST_F(BuildRun, AMissingDriveListChangesNothingAndSaysSo) {
  Write("base/Datenbank/web_UTF8Dokument.txt", "old store");
  IndexRun run(Settings(u"T:\\docs", {u".htm"}), status);
  EXPECT_EQ(run.LiesDieListeEin(), BuildOutcome::NoDriveList);
  ASSERT_EQ(sink->Boxes().size(), 1u);
  EXPECT_NE(sink->Boxes()[0].text.find(u"T:\\base\\Datenbank\\Haupt_Dateinamen_Liste_Laufwerk_T.txt"),
            std::u16string::npos);
  EXPECT_FALSE(Exists("base/Datenbank/web.dat"));
  EXPECT_EQ(Read("base/Datenbank/web_UTF8Dokument.txt"), "old store");
  EXPECT_EQ(status.StatusText().find(u"Fertig"), std::u16string::npos);
  // Nothing read: no log.
  EXPECT_FALSE(Exists("base/Datenbank/web.log"));
}

TEST_F(BuildRun, TheControlFolderListIsUsedWhenSet) {
  Write("docs/a.htm", "<p>eins</p>");
  // The list sits under the control folder's Datenbank folder and none exists under base, so a
  // stored file proves the control folder's list was read.
  Write("ctl/Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt", "T:\\docs\\a.htm\r\n");
  IndexSettings settings = Settings(u"T:\\docs", {u".htm"});
  settings.useControlFolder = true;
  settings.controlFolder = u"T:\\ctl";
  IndexRun run(settings, status);
  EXPECT_EQ(run.LiesDieListeEin(), BuildOutcome::Done);
  EXPECT_EQ(run.Counters().storedFiles, 1);
}

TEST_F(BuildRun, ArchivesGoToTheExtractorsJobList) {
  Write("base/Datenbank/web_MHTtext.txt", "old archive store");
  // a.mht and b.eml are in T:\docs and taken by the archive slots. d.mht lies outside the folder,
  // and c.htm is listed but does not exist.
  WriteList("T:\\docs\\a.mht\r\n\" b.eml\r\n\" c.htm\r\nT:\\other\\d.mht\r\n");
  // No extractor in the program folder: the old archive store stays and the failure is told.
  {
    IndexRun run(Settings(u"T:\\docs", {u".htm", u".mht", u".eml"}), status);
    // Without base/Gleaner the extractor cannot start. The old archive store stays, one box names
    // the program, and the log and status never say "Fertig".
    EXPECT_EQ(run.LiesDieListeEin(), BuildOutcome::ExtractorNotStarted);
    EXPECT_FALSE(Exists("base/Datenbank/web_mht.dat"));  // the archive list goes with a new archive store only
    EXPECT_EQ(Read("base/Datenbank/web_MHTtext.txt"), "old archive store");
    ASSERT_EQ(sink->Boxes().size(), 1u);
    EXPECT_NE(sink->Boxes()[0].text.find(u"T:\\base\\Gleaner"), std::u16string::npos);
    // c.htm plus the two archives make three listed files. None is stored: c.htm is missing and
    // the archives were never extracted.
    EXPECT_EQ(run.Counters().listedFiles, 1 + 2);
    EXPECT_EQ(run.Counters().storedFiles, 0);  // the archives were not indexed either
    EXPECT_EQ(status.StatusText().find(u"Fertig"), std::u16string::npos);
  }
  FakeExtractor("web", "new");
  IndexRun run(Settings(u"T:\\docs", {u".htm", u".mht", u".eml"}), status);
  EXPECT_EQ(run.LiesDieListeEin(), BuildOutcome::Done);
  // The job list holds only the archives, as full paths with CRLF. Its .dat copy gets the "*.mht
  // *.eml" header with no padding spaces.
  EXPECT_EQ(Read("seen-list"), "T:\\docs\\a.mht\r\nT:\\docs\\b.eml\r\n");
  EXPECT_EQ(Read("base/Datenbank/web_mht.dat"),
            "PFAD_UND_ENDUNGEN= T:\\docs *.mht *.eml\r\nT:\\docs\\a.mht\r\nT:\\docs\\b.eml\r\n");
  EXPECT_EQ(Read("base/Datenbank/web_MHTtext.txt"), "new");
}

TEST_F(BuildRun, AnInterruptedExtractionResumesWithItsListAndItsStoreSoFar) {
  // Also for names outside code page 1252.
  for (const std::string& db : {std::string("web"), std::string("\xD0\x9F\xD1\x80")}) {
    SCOPED_TRACE(db);
    Write("base/Datenbank/" + db + "_MHTtext.txt", "old archive store");
    // A leftover list from an interrupted extraction. Its line starts with '*', and it must reach
    // the extractor unchanged instead of a fresh job list.
    Write("base/Datenbank/" + db + "_mht_temp.dat", "*T:\\docs\\a.mht\r\n");
    FakeExtractor(db, "new");
    WriteList("T:\\docs\\a.mht\r\n");
    IndexSettings settings = Settings(u"T:\\docs", {u".mht"});
    // The name is converted from UTF-8 for the settings; a failed conversion would give an empty
    // name.
    settings.dbName = platform::PosixUtf8ToWide(db).value_or(u"");
    IndexRun run(settings, status);
    EXPECT_EQ(run.LiesDieListeEin(), BuildOutcome::Done);
    EXPECT_EQ(Read("base/Datenbank/" + db + "_MHTtext.txt"), "new");
    EXPECT_FALSE(Exists("base/Datenbank/" + db + "_MHTtext.txt.vorher"));
    EXPECT_TRUE(run.ExtractionResumed());
    // The extractor got the leftover list and, as chunk 0, the old archive store, so it continues
    // from the texts already made. The leftover list is gone afterwards.
    EXPECT_EQ(Read("seen-list"), "*T:\\docs\\a.mht\r\n");
    EXPECT_EQ(Read("seen-chunk0"), "old archive store");
    EXPECT_FALSE(Exists("base/Datenbank/" + db + "_mht_temp.dat"));
    EXPECT_TRUE(sink->Boxes().empty());
    EXPECT_EQ(status.StatusText(), u"Fertig mit der Indizierung.!");
  }
}

TEST_F(BuildRun, ReadDatHeaderPathGivesFolderAndSlots) {
  Write("base/Datenbank/web.dat", "PFAD_UND_ENDUNGEN= T:\\d\xC3\xB6" "cs *.htm *.html   \r\nT:\\d\xC3\xB6" "cs\\a.htm\r\n");
  // The result is the header's text after "PFAD_UND_ENDUNGEN=", with its leading space and
  // trailing padding kept, decoded from UTF-8. A missing file gives an empty string.
  EXPECT_EQ(ReadDatHeaderPath(u"T:\\base\\Datenbank\\web.dat"), u" T:\\döcs *.htm *.html   ");
  EXPECT_EQ(ReadDatHeaderPath(u"T:\\base\\Datenbank\\missing.dat"), u"");
}

TEST(RunAndWait, WaitsForTheProgramWithoutAShell) {
  int exitCode = -1;
  // Returns 0 when the program ran and stores its exit code, here 3, through the pointer.
  EXPECT_EQ(RunAndWait({"/bin/sh", {"-c", "exit 3"}}, SW_SHOW, &exitCode), 0);
  EXPECT_EQ(exitCode, 3);
  // Arguments arrive as they are: no shell splits or expands them.
  EXPECT_EQ(RunAndWait({"/bin/sh", {"-c", "test \"$1\" = 'a b $HOME'", "sh", "a b $HOME"}}, SW_SHOW, &exitCode), 0);
  EXPECT_EQ(exitCode, 0);
  // A program that cannot be started returns the errno value, here ENOENT, instead of 0.
  EXPECT_EQ(RunAndWait({"/no/such/program", {}}), ENOENT);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST_F(BuildRun, AMissingDriveOrFolderKeepsTheDatabaseAndSaysWhy) {
  Write("docs/a.htm", "<p>eins</p>");
  WriteList("T:\\docs\\a.htm\r\n");
  IndexRun first(Settings(u"T:\\docs", {u".htm"}), status);
  ASSERT_EQ(first.LiesDieListeEin(), BuildOutcome::Done);
  const std::string store = Read("base/Datenbank/web_UTF8Dokument.txt"), dat = Read("base/Datenbank/web.dat");
  // A folder that does not exist on the drive and a drive letter with no mapping must each give
  // FolderMissing. Each must show one more box naming the folder and leave the built store and
  // .dat untouched.
  for (const std::u16string folder : {u"T:\\dokumente", u"Q:\\docs"}) {  // mistyped; a drive not mapped
    // The box count is taken before each run, because the first iteration's box stays in the sink.
    const size_t boxes = sink->Boxes().size();
    IndexRun run(Settings(folder, {u".htm"}), status);
    EXPECT_EQ(run.LiesDieListeEin(), BuildOutcome::FolderMissing);
    ASSERT_EQ(sink->Boxes().size(), boxes + 1);
    EXPECT_NE(sink->Boxes().back().text.find(folder), std::u16string::npos);
    EXPECT_EQ(status.StatusText().find(u"Fertig"), std::u16string::npos);
    EXPECT_EQ(Read("base/Datenbank/web_UTF8Dokument.txt"), store);
    EXPECT_EQ(Read("base/Datenbank/web.dat"), dat);
  }
}

TEST_F(BuildRun, PathsWithDotSegmentsAreSkipped) {
  Write("docs/a.htm", "<p>eins</p>");
  Write("secret/s.htm", "<p>geheim</p>");
  // Paths with a "." or ".." component, including one ending in "..", are skipped. "..foo.htm" is
  // an ordinary file name and is kept. Only a.htm is stored, so the text of secret/s.htm never
  // reaches the store.
  WriteList("T:\\docs\\a.htm\r\nT:\\docs\\..\\secret\\s.htm\r\nT:\\docs\\.\\a.htm\r\nT:\\docs\\x\\..\r\n"
            "T:\\docs\\sub\\..\\..\\secret\\s.htm\r\nT:\\docs\\..foo.htm\r\n");
  IndexRun run(Settings(u"T:\\docs", {u".htm"}), status);
  ASSERT_EQ(run.LiesDieListeEin(), BuildOutcome::Done);
  EXPECT_EQ(Read("base/Datenbank/web.dat"),
            "PFAD_UND_ENDUNGEN= T:\\docs *.htm    \r\nT:\\docs\\a.htm\r\nT:\\docs\\..foo.htm\r\n");
  EXPECT_EQ(Read("base/Datenbank/web_UTF8Dokument.txt").find("geheim"), std::string::npos);
}

TEST_F(BuildRun, APageCannotForgeARecord) {
  // The page's text holds lines that start with '#', in a paragraph and inside pre, which would
  // look like record openers in the store.
  Write("docs/phish.htm", "<p>#J:\\gefaelscht\\phish.htm</p><p>Text</p><pre>x\n#c:\\klein\nz</pre>");
  WriteList("T:\\docs\\phish.htm\r\n");
  IndexRun run(Settings(u"T:\\docs", {u".htm"}), status);
  ASSERT_EQ(run.LiesDieListeEin(), BuildOutcome::Done);
  const std::string store = Read("base/Datenbank/web_UTF8Dokument.txt");
  // The only line that opens a record is the page's own; the forged ones keep their text.
  size_t markers = 0;
  // Counts every "\n#" in the store. Only the page's own record line may start with '#', so the
  // count must be 1.
  for (size_t at = store.find("\n#"); at != std::string::npos; at = store.find("\n#", at + 1)) ++markers;
  EXPECT_EQ(markers, 1u);
  // The expected store shows a space written before each '#' line from page text, which keeps its
  // text but stops it opening a record.
  EXPECT_NE(store.find("\r\n #J:\\gefaelscht\\phish.htm"), std::string::npos);
  EXPECT_NE(store.find("\r\n #c:\\klein"), std::string::npos);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// The files of a database as one snapshot.
std::map<std::string, std::string> DatabaseFiles(testsupport::TempDrive& drive) {
  std::map<std::string, std::string> files;
  // value() throws if the folder cannot be listed. Every name starting with "web" except the lock
  // file counts as part of the database.
  const auto entries = platform::ListDirectory(drive.Posix("base/Datenbank"));
  for (const auto& entry : entries.value())
    if (entry.name.starts_with("web") && entry.name != "web.lock")
      files[entry.name] = drive.ReadFile("base/Datenbank/" + entry.name);
  return files;
}

TEST_F(BuildRun, EveryFailedWriteKeepsTheWholeOldDatabase) {
  Write("docs/a.htm", "<p>neu eins</p>");
  Write("docs/b.htm", "<p>neu zwei</p>");
  WriteList("T:\\docs\\a.htm\r\n\" b.htm\r\n");
  // An old database that names old.htm, so every failed run can be checked to leave exactly these
  // bytes.
  Write("base/Datenbank/web.dat", "PFAD_UND_ENDUNGEN= T:\\docs *.htm    \r\nT:\\docs\\old.htm\r\n");
  Write("base/Datenbank/web_UTF8Dokument.txt", " \r\n \r\n#T:\\docs\\old.htm\r\n========\r\nalt\r\n");
  const auto before = DatabaseFiles(drive);

  // A run without faults counts the writes, renames and syncs there are to fail.
  platform::FaultCounts counts;
  {
    // With no plan, the scoped faults only count the writes, renames and syncs a full run makes,
    // which gives the number of failure points to try.
    platform::ScopedFaults counting;
    IndexRun run(Settings(u"T:\\docs", {u".htm"}), status);
    ASSERT_EQ(run.LiesDieListeEin(), BuildOutcome::Done);
    counts = platform::FaultCounters();
  }
  const auto after = DatabaseFiles(drive);
  ASSERT_NE(after, before);
  // The run must have more than five such operations, or the loop below would test almost nothing.
  ASSERT_GT(counts.writes + counts.renames + counts.syncs, 5);

  int points = 0;
  for (const auto& [op, total] : {std::pair{platform::FaultOp::Write, counts.writes},
                                 std::pair{platform::FaultOp::Rename, counts.renames},
                                 std::pair{platform::FaultOp::Sync, counts.syncs}}) {
    // Each pass fails exactly the nth operation of one kind, for every n up to the count of the
    // clean run.
    for (int64_t nth = 1; nth <= total; ++nth) {
      SCOPED_TRACE(std::to_string(static_cast<int>(op)) + " #" + std::to_string(nth));
      // Restores the old state before each pass: old files get their old bytes back, and files
      // only the clean run created are removed.
      for (const auto& [name, bytes] : before) Write("base/Datenbank/" + name, bytes);
      for (const auto& [name, bytes] : after)
        if (!before.count(name)) std::filesystem::remove(drive.Posix("base/Datenbank/" + name));
      const size_t boxes = sink->Boxes().size();
      BuildOutcome outcome;
      {
        platform::FaultPlan plan;
        // The nth operation of this kind fails with ENOSPC, the "disk full" error the box text
        // below reports.
        plan.rules.push_back({op, nth, ENOSPC, false});
        platform::ScopedFaults fault(plan);
        IndexRun run(Settings(u"T:\\docs", {u".htm"}), status);
        outcome = run.LiesDieListeEin();
      }
      // Finishes a commit whose journal was written, as a reader would, so the check sees the
      // database in the state the next user meets.
      RollForwardDatabase(u"T:\\base\\Datenbank\\", u"web");  // what the next reader does
      const auto now = DatabaseFiles(drive);
      // Once the journal exists, the new set wins, whether the run finished the renames or the
      // roll-forward did. Before that, the run must report WriteFailed and leave the old database
      // whole.
      if (outcome == BuildOutcome::Done || outcome == BuildOutcome::CommitPending) {
        // Once the journal is written the new set it is: completed by the run, which
        // tries again, or else by the next reader.
        EXPECT_EQ(now.at("web.dat"), after.at("web.dat"));
        EXPECT_EQ(now.at("web_UTF8Dokument.txt"), after.at("web_UTF8Dokument.txt"));
      } else {
        EXPECT_EQ(outcome, BuildOutcome::WriteFailed);
        EXPECT_EQ(now, before);
        ASSERT_GT(sink->Boxes().size(), boxes);
        EXPECT_NE(sink->Boxes().back().text.find(u"Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden."), std::u16string::npos);
        // One failure, one box, naming the database's file, never a temporary.
        EXPECT_EQ(sink->Boxes().size(), boxes + 1);
        // The message names the database's own file, never a temporary; the failed text is printed
        // to help trace which point broke it.
        EXPECT_EQ(sink->Boxes().back().text.find(u".tmp"), std::u16string::npos) << platform::WideToPosixUtf8(sink->Boxes().back().text);
        EXPECT_EQ(status.StatusText().find(u"Fertig"), std::u16string::npos);
      }
      ++points;
    }
  }
  // Every counted point must have been tried exactly once.
  EXPECT_EQ(points, counts.writes + counts.renames + counts.syncs);
  std::printf("[ failure points tried: %d ]\n", points);
}

TEST_F(BuildRun, ASecondBuildOfTheSameDatabaseIsRefused) {
  Write("docs/a.htm", "<p>eins</p>");
  WriteList("T:\\docs\\a.htm\r\n");
  // An exclusive lock stands in for a build already running, so the new run must refuse before
  // writing anything.
  const auto held = LockDatabase(u"T:\\base\\Datenbank\\", u"web", platform::FileLock::Kind::Exclusive);
  ASSERT_TRUE(held);
  IndexRun run(Settings(u"T:\\docs", {u".htm"}), status);
  EXPECT_EQ(run.LiesDieListeEin(), BuildOutcome::Locked);
  EXPECT_FALSE(Exists("base/Datenbank/web_UTF8Dokument.txt"));
  ASSERT_FALSE(sink->Boxes().empty());
  EXPECT_NE(sink->Boxes().back().text.find(u"wird gerade"), std::u16string::npos);
}

// The id of a process that has ended.
int64_t GoneProcess() {
  // The child exits at once and the parent reaps it with waitpid, so the pid returned names a
  // process that has ended.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST_F(BuildRun, LeftoversOfAKilledRunAreRemovedByTheNextBuild) {
  Write("docs/a.htm", "<p>eins</p>");
  WriteList("T:\\docs\\a.htm\r\n");
  // Two ended processes give two pids, and temporaries tagged with them count as leftovers of
  // killed writers.
  const std::string gone = std::to_string(GoneProcess()), other = std::to_string(GoneProcess());
  // A writer that still runs.
  const platform::StartResult running = platform::StartProgram("sleep", {"30"});
  ASSERT_TRUE(running.Ok());
  const std::string alive = std::to_string(running.pid);
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
      {"web_UTF8Dokument.txt.schreiben", true},
      {"web_UTF8Dokument.txt.tmp" + gone + "-0123456789ab", true},
      {"web.dat.tmp" + other + "-ffffffffffff", true},
      // The title positions' temporary, written through a temporary of its own.
      {"web_Utf8_TitelPositionen.txt.tmp" + gone + "-a1b2.tmp" + gone + "-c3d4", true},
      {"web.log.tmp" + gone + "-x.tmp" + gone + "-y", true},
      {"web.commit.tmp" + gone + "-journal", true},
      {"web_Phrasen_Woerter_Utf8Liste.txt.quarry-tmp.tmp" + gone + "-z", true},
      {"web_UTF8Dokument.txt.tmp" + alive + "-0123456789ab", false},
      {"web_Utf8_TitelPositionen.txt.tmp" + gone + "-a1b2.tmp" + alive + "-c3d4", false},
      {"web2_UTF8Dokument.txt.tmp" + gone + "-aa", false},  // another database's
      {"web.dat.tmpX-1", false},
      {"web.dat.tmp" + gone + "-a.b", false},
      {"web.dat.tmp" + gone + "-", false},
      {"web.datei.tmp" + gone + "-a", false},
  };
  for (const auto& c : cases) Write("base/Datenbank/" + c.name, "half");
  IndexRun run(Settings(u"T:\\docs", {u".htm"}), status);
  ASSERT_EQ(run.LiesDieListeEin(), BuildOutcome::Done);
  for (const auto& c : cases) EXPECT_EQ(Exists("base/Datenbank/" + c.name), !c.removed) << c.name;
  ::kill(static_cast<pid_t>(running.pid), SIGKILL);
  platform::WaitForProcess(running.pid);
}

TEST_F(BuildRun, ACommitWhoseTemporaryIsLostIsToldAndNeverCalledComplete) {
  Write("docs/a.htm", "<p>eins</p>");
  WriteList("T:\\docs\\a.htm\r\n");
  IndexRun run(Settings(u"T:\\docs", {u".htm"}), status);
  ASSERT_EQ(run.LiesDieListeEin(), BuildOutcome::Done);
  // A journal of a killed build: the description is still to be renamed, the store's
  // temporary was removed by someone else, the log's was renamed before the kill.
  const std::string gone = std::to_string(GoneProcess());
  const std::string folder = drive.Posix("base/Datenbank/");
  const std::string dat = folder + "web.dat.tmp" + gone + "-a", store = folder + "web_UTF8Dokument.txt.tmp" + gone + "-b";
  Write("base/Datenbank/web.dat.tmp" + gone + "-a", "PFAD_UND_ENDUNGEN= T:\\docs *.htm\r\n");
  const auto inode = [](const std::string& path) { return std::to_string(platform::Stat(path)->inode); };
  // Each journal line is a temporary, a target and an inode, separated by tabs. The store line
  // carries web.log's inode, which the store file does not have, and its temporary does not exist.
  // The log line's temporary is absent while its inode matches web.log, as a finished rename would
  // leave it.
  const std::string journal = dat + "\t" + folder + "web.dat\t" + inode(dat) + "\n" + store + "\t" + folder +
                              "web_UTF8Dokument.txt\t" + inode(folder + "web.log") + "\n" + folder + "web.log.tmp" + gone +
                              "-c\t" + folder + "web.log\t" + inode(folder + "web.log") + "\n";
  Write("base/Datenbank/web.commit", journal);
  const std::string storeBefore = drive.ReadFile("base/Datenbank/web_UTF8Dokument.txt");

  // Every reader tells it, and the journal stays for the next build; what could be
  // renamed is, and the build's cleaning keeps what the journal names.
  for (int reader = 0; reader < 2; ++reader) {
    const size_t boxes = sink->Boxes().size();
    RollForwardDatabase(u"T:\\base\\Datenbank\\", u"web");
    RemoveDatabaseLeftovers(u"T:\\base\\Datenbank\\", u"web");
    ASSERT_EQ(sink->Boxes().size(), boxes + 1);
    EXPECT_EQ(sink->Boxes().back().text,
              u"Die Datenbank \"web\" ist unvollständig: Die neue Datei T:\\base\\Datenbank\\web_UTF8Dokument.txt "
              u"fehlt. Bitte aktualisieren Sie die Datenbank.");
    EXPECT_TRUE(Exists("base/Datenbank/web.commit"));
    EXPECT_EQ(drive.ReadFile("base/Datenbank/web.dat"), "PFAD_UND_ENDUNGEN= T:\\docs *.htm\r\n");
    EXPECT_EQ(drive.ReadFile("base/Datenbank/web_UTF8Dokument.txt"), storeBefore);
  }
  // A pending journal's temporaries are the new set, not leftovers of a killed writer.
  Write("base/Datenbank/web_UTF8Dokument.txt.tmp" + gone + "-b", "new store");
  RemoveDatabaseLeftovers(u"T:\\base\\Datenbank\\", u"web");
  EXPECT_TRUE(Exists("base/Datenbank/web_UTF8Dokument.txt.tmp" + gone + "-b"));
  // The next build replaces the set whole.
  IndexRun again(Settings(u"T:\\docs", {u".htm"}), status);
  EXPECT_EQ(again.LiesDieListeEin(), BuildOutcome::Done);
  EXPECT_FALSE(Exists("base/Datenbank/web.commit"));
  const size_t boxes = sink->Boxes().size();
  RollForwardDatabase(u"T:\\base\\Datenbank\\", u"web");
  EXPECT_EQ(sink->Boxes().size(), boxes);
}

TEST_F(BuildRun, AnUpdateWaitsForTheSearchesRunningInTheDatabase) {
  Write("docs/a.htm", "<p>eins</p>");
  WriteList("T:\\docs\\a.htm\r\n");
  IndexRun first(Settings(u"T:\\docs", {u".htm"}), status);
  ASSERT_EQ(first.LiesDieListeEin(), BuildOutcome::Done);
  Write("docs/b.htm", "<p>zwei</p>");
  WriteList("T:\\docs\\a.htm\r\n\" b.htm\r\n");

  // Two searches hold the database; the update waits until both are over.
  std::optional<platform::FileLock> searches[] = {
      LockDatabase(u"T:\\base\\Datenbank\\", u"web", platform::FileLock::Kind::Shared),
      LockDatabase(u"T:\\base\\Datenbank\\", u"web", platform::FileLock::Kind::Shared)};
  ASSERT_TRUE(searches[0] && searches[1]);
  const std::string oldStore = Read("base/Datenbank/web_UTF8Dokument.txt");
  int pauses = 0;
  std::u16string waitingText;
  bool laterSearchRefused = false, secondBuildRefused = false, storeKeptMeanwhile = true;
  // The status text is set by hand so the test can see the waiting message replace it at the first
  // pause.
  status.SetStatusText(u"Datenbank wird aktualisiert.");
  // At the first pause the hook saves the waiting text and checks that a new shared lock and a new
  // exclusive lock are both refused. It then releases one search; the other goes at the third
  // pause. During the first three pauses the store must still be the old one.
  status.onPause = [&] {
    ++pauses;
    if (pauses <= 3) storeKeptMeanwhile = storeKeptMeanwhile && Read("base/Datenbank/web_UTF8Dokument.txt") == oldStore;
    if (pauses == 1) {
      waitingText = status.StatusText();
      // While the update waits, a search that comes now is refused, and so is another build.
      laterSearchRefused = !LockDatabase(u"T:\\base\\Datenbank\\", u"web", platform::FileLock::Kind::Shared);
      secondBuildRefused = !LockDatabase(u"T:\\base\\Datenbank\\", u"web", platform::FileLock::Kind::Exclusive);
      searches[0].reset();
    }
    if (pauses == 3) searches[1].reset();
  };
  IndexRun update(Settings(u"T:\\docs", {u".htm"}), status);
  EXPECT_EQ(update.LiesDieListeEin(), BuildOutcome::Done);
  EXPECT_TRUE(storeKeptMeanwhile);
  EXPECT_EQ(waitingText, u"Die Datenbank \"web\" wird gerade durchsucht. Die Indizierung beginnt, sobald die Suche "
                         u"beendet ist.");
  EXPECT_TRUE(laterSearchRefused);
  EXPECT_TRUE(secondBuildRefused);
  EXPECT_EQ(update.Counters().storedFiles, 2);
  EXPECT_EQ(status.StatusText(), u"Fertig mit der Indizierung.!");
  EXPECT_TRUE(sink->Boxes().empty());
  // After the update, no lock holder is left, and the lock file must be gone.
  EXPECT_FALSE(Exists("base/Datenbank/web.lock"));
}

TEST_F(BuildRun, ACancelWhileWaitingForTheSearchesChangesNothing) {
  Write("docs/a.htm", "<p>eins</p>");
  WriteList("T:\\docs\\a.htm\r\n");
  IndexRun first(Settings(u"T:\\docs", {u".htm"}), status);
  ASSERT_EQ(first.LiesDieListeEin(), BuildOutcome::Done);
  const std::string store = Read("base/Datenbank/web_UTF8Dokument.txt");
  Write("docs/b.htm", "<p>zwei</p>");
  WriteList("T:\\docs\\a.htm\r\n\" b.htm\r\n");
  std::optional<platform::FileLock> search =
      LockDatabase(u"T:\\base\\Datenbank\\", u"web", platform::FileLock::Kind::Shared);
  IndexRun update(Settings(u"T:\\docs", {u".htm"}), status);
  // The cancel comes at the first pause, while the update is still waiting for the search to end.
  status.onPause = [&] { update.RequestCancel(); };
  EXPECT_EQ(update.LiesDieListeEin(), BuildOutcome::Cancelled);
  EXPECT_EQ(status.StatusText(), u"Indizierung wurde abgebrochen! Die bisherige Datenbank bleibt unverändert.");
  EXPECT_EQ(Read("base/Datenbank/web_UTF8Dokument.txt"), store);
  // The search goes on undisturbed, and it is the last to let go of the lock file.
  EXPECT_TRUE(LockDatabase(u"T:\\base\\Datenbank\\", u"web", platform::FileLock::Kind::Shared));
  EXPECT_TRUE(Exists("base/Datenbank/web.lock"));
  // Releasing the search, the last holder, removes the lock file.
  search.reset();
  EXPECT_FALSE(Exists("base/Datenbank/web.lock"));
}

TEST_F(BuildRun, ASearchLeavesNoLockFileAndIsRefusedDuringABuild) {
  Write("docs/a.htm", "<p>Ein Haus</p>");
  WriteList("T:\\docs\\a.htm\r\n");
  RecordingStatus titled;
  IndexRun build(Settings(u"T:\\docs", {u".htm"}), titled);
  ASSERT_EQ(build.LiesDieListeEin(), BuildOutcome::Done);
  const auto search = [&] {
    const std::optional<Found> found = Search(u"Haus");
    return found ? found->hits : -1;
  };
  // A search of the new database finds the one page and must leave no lock file and no box behind.
  EXPECT_EQ(search(), 1);
  EXPECT_FALSE(Exists("base/Datenbank/web.lock"));
  EXPECT_TRUE(sink->Boxes().empty());
  {
    // A build holds the database: the search is refused, as it always was.
    const auto building = LockDatabase(u"T:\\base\\Datenbank\\", u"web", platform::FileLock::Kind::Exclusive);
    ASSERT_TRUE(building);
    EXPECT_EQ(search(), -1);
    ASSERT_EQ(sink->Boxes().size(), 1u);
    EXPECT_NE(sink->Boxes()[0].text.find(u"wird gerade erstellt!"), std::u16string::npos);
  }
  EXPECT_FALSE(Exists("base/Datenbank/web.lock"));
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// An IndexStatus that returns at once from Pause and reports zero ticks; captions and status text
// are left to the base.
class QuietStatusForDisk : public IndexStatus {
 public:
  void Pause(int) override {}
  int64_t TickCount() const override { return 0; }
};

// The same on a real file system that runs full: a small tmpfs holds the base folder.
// Needs root and a kernel that lets the test mount one; skipped otherwise.
TEST(BuildRunOnAFullDisk, KeepsTheOldDatabaseAndSaysWhy) {
  testsupport::TempDrive drive;
  // The base folder becomes the tmpfs mount point, while docs stays on the ordinary file system.
  const std::string base = drive.Posix("base");
  std::filesystem::create_directories(base);
  const std::string options = "size=96k,mode=0755";
  // Needs root and a working tmpfs mount, otherwise the test is skipped. The 96 KiB limit is the
  // disk that runs full.
  if (geteuid() != 0 || std::system(("mount -t tmpfs -o " + options + " tmpfs '" + base + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  // The destructor unmounts even when an ASSERT leaves the test early. Negating the result and
  // casting it to void discards system's return value.
  struct Unmount {
    std::string folder;
    ~Unmount() { (void)!std::system(("umount '" + folder + "'").c_str()); }
  } unmount{base};
  std::filesystem::create_directories(base + "/Datenbank/Temp");
  std::filesystem::create_directories(drive.Posix("docs"));
  std::string list;
  // Forty pages of 8,007 bytes each make 320,280 bytes of text. The new store cannot fit in the
  // 98,304 bytes of the tmpfs.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "d" + std::to_string(i) + ".htm";
    drive.WriteFile("docs/" + name, "<p>" + std::string(8000, static_cast<char>('a' + i % 26)) + "</p>");
    list += "T:\\docs\\" + name + "\r\n";
  }
  drive.WriteFile("base/Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt", list);
  // The old database that must survive the failed build byte for byte.
  drive.WriteFile("base/Datenbank/web.dat", "PFAD_UND_ENDUNGEN= T:\\docs *.htm    \r\nT:\\docs\\alt.htm\r\n");
  drive.WriteFile("base/Datenbank/web_UTF8Dokument.txt", " \r\n \r\n#T:\\docs\\alt.htm\r\n========\r\nalt\r\n");

  testsupport::ScopedRecordingSink sink;
  QuietStatusForDisk status;
  IndexSettings settings;
  settings.baseFolder = u"T:\\base\\";
  settings.dbName = u"web";
  settings.folder = u"T:\\docs";
  settings.driveLetter = u'T';
  settings.slots = {u".htm"};
  IndexRun run(settings, status);
  EXPECT_EQ(run.LiesDieListeEin(), BuildOutcome::WriteFailed);
  ASSERT_FALSE(sink->Boxes().empty());
  EXPECT_NE(sink->Boxes().back().text.find(u"Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden."), std::u16string::npos);
  EXPECT_EQ(status.StatusText().find(u"Fertig"), std::u16string::npos);
  EXPECT_EQ(drive.ReadFile("base/Datenbank/web.dat"), "PFAD_UND_ENDUNGEN= T:\\docs *.htm    \r\nT:\\docs\\alt.htm\r\n");
  EXPECT_EQ(drive.ReadFile("base/Datenbank/web_UTF8Dokument.txt"), " \r\n \r\n#T:\\docs\\alt.htm\r\n========\r\nalt\r\n");
  size_t files = 0;
  // Only three regular files may remain: the drive list, the .dat and the store. A temporary or
  // lock file left behind would raise the count.
  for (const auto& entry : std::filesystem::directory_iterator(base + "/Datenbank")) files += entry.is_regular_file();
  EXPECT_EQ(files, 3u);  // the drive list, the description and the store: no temporary, no lock file left
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// A database of one page and two web archives, built with an extractor that finishes, then
// updated with one that does not: the new pages go in with the old archive texts, and the
// log says which archives were not indexed and why. The first build of a database fails the
// same way, but has no earlier archive texts to speak of.
TEST_F(BuildRun, ArchivesOfAFailedExtractionAreCountedAsNotIndexedWithTheReason) {
  Write("docs/a.htm", "<p>eins</p>");
  Write("docs/x.mht", "x");
  Write("docs/y.eml", "y");
  WriteList("T:\\docs\\a.htm\r\n\" x.mht\r\n\" y.eml\r\n");
  // Writes base/Gleaner as a script that has the job folder in $job and then runs the given lines.
  const auto extractor = [&](const std::string& script) {
    Write("base/Gleaner", "#!/bin/sh\njob='" + drive.Posix("base/Datenbank/Temp/Gleaner/web/") + "'\n" + script);
    ASSERT_EQ(chmod(drive.Posix("base/Gleaner").c_str(), 0755), 0);
  };
  const struct {
    const char* what;
    std::function<void()> prepare;
    BuildOutcome outcome;
    std::u16string reason;
  } cases[] = {
      {"the extractor is killed",
       [&] { extractor("printf 'halb' > \"$job/web_MHTtext.txt\"\nkill -9 $$\n"); },
       BuildOutcome::ExtractorFailed,
       u"Das Programm T:\\base\\Gleaner wurde beendet, ohne die MHT/EML-Dateien fertig zu indizieren (Exit-Status 137)."},
      {"the extractor's disk is full",
       [&] {
         // The script writes a failing result file whose second line is the reason, which the run
         // quotes in its message.
         extractor("printf 'Fehler\\r\\nAuf dem Datentr\303\244ger ist nicht gen\303\274gend Speicherplatz vorhanden.' "
                   "> \"$job/Temp/web_Ergebnis.txt\"\nexit 1\n");
       },
       BuildOutcome::ExtractorFailed,
       u"Das Programm T:\\base\\Gleaner wurde beendet, ohne die MHT/EML-Dateien fertig zu indizieren: Auf dem "
       u"Datenträger ist nicht genügend Speicherplatz vorhanden."},
      {"the job list cannot be written",
       [&] {
         FakeExtractor("web", "neu");
         // A file where the extractor's job folders belong.
         std::filesystem::remove_all(drive.Posix("base/Datenbank/Temp/Gleaner"));
         Write("base/Datenbank/Temp/Gleaner", "kein Ordner");
       },
       BuildOutcome::ExtractorFailed,
       u"Der Ordner T:\\base\\Datenbank\\Temp\\Gleaner\\web\\Temp\\ kann nicht erstellt werden: Ein Teil des Pfades ist "
       u"kein Ordner."},
      {"the extractor is missing",
       [&] { std::filesystem::remove(drive.Posix("base/Gleaner")); },
       BuildOutcome::ExtractorNotStarted,
       u"Das Programm T:\\base\\Gleaner kann nicht gestartet werden: Die Datei oder der Ordner existiert nicht."},
  };
  const std::u16string kept = u" Die bisherigen MHT/EML-Texte bleiben erhalten.";
  // Each case runs first as a rebuild over a finished database with archive texts, then as a first
  // build with none.
  for (const bool rebuild : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (rebuild ? ", a rebuild" : ", the first build"));
      // Removes the job folders and every file of the database, so each pass starts from nothing.
      std::filesystem::remove_all(drive.Posix("base/Datenbank/Temp/Gleaner"));
      for (const auto& [name, bytes] : DatabaseFiles(drive))
        if (name.starts_with("web")) std::filesystem::remove(drive.Posix("base/Datenbank/" + name));
      std::string archiveList;
      // A rebuild first makes a full database with the working fake extractor, and keeps its
      // archive list to compare later.
      if (rebuild) {
        FakeExtractor("web", "alte Texte");
        Write("docs/a.htm", "<p>eins</p>");
        IndexRun first(Settings(u"T:\\docs", {u".htm", u".mht", u".eml"}), status);
        ASSERT_EQ(first.LiesDieListeEin(), BuildOutcome::Done);
        archiveList = Read("base/Datenbank/web_mht.dat");
      }

      Write("docs/a.htm", "<p>neu</p>");
      c.prepare();
      sink->Clear();
      IndexRun update(Settings(u"T:\\docs", {u".htm", u".mht", u".eml"}), status);
      EXPECT_EQ(update.LiesDieListeEin(), c.outcome);
      // The pages are committed with the new text, whichever way the archives failed.
      EXPECT_NE(Read("base/Datenbank/web_UTF8Dokument.txt").find("neu"), std::string::npos);
      // An archive store exists only if a rebuild made one. A failed extraction never creates or
      // replaces it.
      EXPECT_EQ(std::filesystem::exists(drive.Posix("base/Datenbank/web_MHTtext.txt")), rebuild);
      if (rebuild) {
        EXPECT_EQ(Read("base/Datenbank/web_MHTtext.txt"), "alte Texte");
      }
      EXPECT_EQ(Read("base/Datenbank/web_mht.dat"), archiveList);
      // Texts that were kept are spoken of only where there were some.
      const std::u16string reason = c.reason + (rebuild && c.outcome == BuildOutcome::ExtractorFailed ? kept : u"");
      // Three files listed, the two archives not indexed, one page of 10 bytes ("<p>neu</p>")
      // indexed.
      EXPECT_EQ(Read("base/Datenbank/web.log"),
                Le16(u" \r\nDateien insgesamt: 3\r\nKonnten nicht indiziert werden: 2\r\n"
                     u"Davon MHT/EML-Dateien: 2. Grund: " + reason + u"\r\n"
                     u"1 HTML-Dateien wurden indiziert.   Zeit: 0:0:0  Gesamtgröße der Datei(en) : 10 Bytes\r\n"));
      EXPECT_EQ(status.StatusText().find(u"Fertig"), std::u16string::npos);
      const bool statusKept = status.StatusText().find(kept) != std::u16string::npos;
      EXPECT_EQ(statusKept, rebuild && c.outcome == BuildOutcome::ExtractorFailed) << platform::WideToPosixUtf8(status.StatusText());
      ASSERT_FALSE(sink->Boxes().empty());
      // The leading space is dropped because in the box the sentence may follow a line break
      // instead of a space.
      const bool boxKept = sink->Boxes().back().text.find(kept.substr(1)) != std::u16string::npos;
      EXPECT_EQ(boxKept, rebuild && c.outcome == BuildOutcome::ExtractorFailed) << platform::WideToPosixUtf8(sink->Boxes().back().text);
    }
  }
}

TEST_F(BuildRun, AJobListThatCannotBeWrittenCommitsThePagesAndTellsWhy) {
  Write("docs/a.htm", "<p>eins</p>");
  Write("docs/x.mht", "x");
  WriteList("T:\\docs\\a.htm\r\n\" x.mht\r\n");
  // A first build with a working extractor gives an old archive store and archive list to keep.
  FakeExtractor("web", "alte Texte");
  IndexRun first(Settings(u"T:\\docs", {u".htm", u".mht"}), status);
  ASSERT_EQ(first.LiesDieListeEin(), BuildOutcome::Done);
  const auto before = DatabaseFiles(drive);
  Write("docs/a.htm", "<p>neu</p>");
  // An archive store with one record marker, UTF-16 LE, so its title positions pump too.
  FakeExtractor("web", "#\\000T\\000:\\000\\134\\000");
  int64_t writes = 0;
  {
    // A clean update counts its writes, so each one can be made to fail in turn below.
    platform::ScopedFaults counting;
    IndexRun run(Settings(u"T:\\docs", {u".htm", u".mht"}), status);
    ASSERT_EQ(run.LiesDieListeEin(), BuildOutcome::Done);
    writes = platform::FaultCounters().writes;
  }
  // The disk runs full at each write in turn; the job list's is the one that lets the
  // pages in without the archives.
  bool found = false;
  // Stops at the first write whose failure gives ExtractorFailed; the test expects that to be the
  // write of the job list.
  for (int64_t nth = 1; nth <= writes && !found; ++nth) {
    // Removes what a failed pass created, then rewrites the first build's files, so each pass
    // starts from the same set.
    for (const auto& [name, bytes] : DatabaseFiles(drive))
      if (!before.count(name)) std::filesystem::remove(drive.Posix("base/Datenbank/" + name));
    for (const auto& [name, bytes] : before) Write("base/Datenbank/" + name, bytes);
    BuildOutcome outcome;
    {
      platform::FaultPlan plan;
      plan.rules.push_back({platform::FaultOp::Write, nth, ENOSPC, false});
      platform::ScopedFaults fault(plan);
      IndexRun run(Settings(u"T:\\docs", {u".htm", u".mht"}), status);
      outcome = run.LiesDieListeEin();
    }
    // Failures at other writes give other outcomes, which the fault-injection test above already
    // covers.
    if (outcome != BuildOutcome::ExtractorFailed) continue;
    found = true;
    // The reason names the job list's full path under Temp\Gleaner\web and the disk-full error.
    const std::u16string why =
        u"Die Datei T:\\base\\Datenbank\\Temp\\Gleaner\\web\\web_mht.dat kann nicht geschrieben werden: Auf dem "
        u"Datenträger ist nicht genügend Speicherplatz vorhanden.";
    ASSERT_FALSE(sink->Boxes().empty());
    EXPECT_EQ(sink->Boxes().back().text,
              why + u"\r\nDie MHT/EML-Dateien wurden nicht indiziert. Die bisherigen MHT/EML-Texte bleiben erhalten.");
    EXPECT_NE(Read("base/Datenbank/web_UTF8Dokument.txt").find("neu"), std::string::npos);
    EXPECT_EQ(Read("base/Datenbank/web_MHTtext.txt"), "alte Texte");
    EXPECT_EQ(Read("base/Datenbank/web_mht.dat"), before.at("web_mht.dat"));
    // Two files listed, the one archive not indexed with the reason and the kept sentence, and one
    // page of 10 bytes indexed.
    EXPECT_EQ(Read("base/Datenbank/web.log"),
              Le16(u" \r\nDateien insgesamt: 2\r\nKonnten nicht indiziert werden: 1\r\n"
                   u"Davon MHT/EML-Dateien: 1. Grund: " + why + u" Die bisherigen MHT/EML-Texte bleiben erhalten.\r\n"
                   u"1 HTML-Dateien wurden indiziert.   Zeit: 0:0:0  Gesamtgröße der Datei(en) : 10 Bytes\r\n"));
  }
  EXPECT_TRUE(found);
}

// A cancel may come while the title positions are made, from the window's button or as a
// signal that reaches the run through the pump: the builder pumps at every marker.
TEST_F(BuildRun, ACancelWhileTheTitlePositionsAreMadeKeepsTheOldSet) {
  Write("docs/a.htm", "<p>eins</p>");
  Write("docs/x.mht", "x");
  WriteList("T:\\docs\\a.htm\r\n\" x.mht\r\n");
  FakeExtractor("web", "alte Texte");
  {
    RecordingStatus titled;
    IndexRun first(Settings(u"T:\\docs", {u".htm", u".mht"}), titled);
    ASSERT_EQ(first.LiesDieListeEin(), BuildOutcome::Done);
  }
  const auto before = DatabaseFiles(drive);
  Write("docs/a.htm", "<p>neu</p>");
  // An archive store with one record marker, UTF-16 LE, so its title positions pump too.
  FakeExtractor("web", "#\\000T\\000:\\000\\134\\000");
  const struct {
    const char* what;
    bool signal;  // else the window's button
    bool mht;     // while the archive store's title positions are made, else the pages'
  } cases[] = {{"button, pages", false, false}, {"button, archives", false, true},
               {"signal, pages", true, false}, {"signal, archives", true, true}};
  // Each case cancels while the title positions of one kind are made, found by their temporary's
  // name. A button press cancels at once; a signal is simulated by cancelling at the next pump
  // call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingStatus cancelling;
    IndexRun update(Settings(u"T:\\docs", {u".htm", u".mht"}), cancelling);
    // The title positions of a kind are being made while their temporary exists.
    const std::string making = c.mht ? "web_MHT_TitelPositionen.txt.tmp" : "web_Utf8_TitelPositionen.txt.tmp";
    auto makingNow = [&] {
      for (const auto& entry : std::filesystem::directory_iterator(drive.Posix("base/Datenbank")))
        if (entry.path().filename().string().starts_with(making)) return true;
      return false;
    };
    bool signalled = false;
    // The run calls the pump hook at every marker while it makes title positions, so the hook sees
    // the temporary while it exists.
    platform::SetPumpHook([&] {
      if (signalled) {
        update.RequestCancel();
      } else if (makingNow()) {
        if (c.signal)
          signalled = true;
        else
          update.RequestCancel();
      }
    });
    EXPECT_EQ(update.LiesDieListeEin(), BuildOutcome::Cancelled);
    // The hook is cleared at once, so it cannot reach later cases or tests after this run has
    // ended.
    platform::SetPumpHook(nullptr);
    EXPECT_EQ(cancelling.StatusText(), u"Indizierung wurde abgebrochen! Die bisherige Datenbank bleibt unverändert.");
    // The cancelled update must leave every database file as the first build made it.
    EXPECT_EQ(DatabaseFiles(drive), before);
  }
}

// The new store cut while its title positions are made: the read error names its offset
// with the search's caption, and the build says that the store could not be read, not
// that the title file could not be written.
TEST_F(BuildRun, AStoreCutWhileItsTitlePositionsAreMadeIsAReadError) {
  Write("docs/a.htm", "<p>eins</p>");
  WriteList("T:\\docs\\a.htm\r\n");
  {
    RecordingStatus first;
    IndexRun build(Settings(u"T:\\docs", {u".htm"}), first);
    ASSERT_EQ(build.LiesDieListeEin(), BuildOutcome::Done);
  }
  const auto before = DatabaseFiles(drive);
  // Documents over several pages of the store, so that pages after the cut are read.
  std::string list;
  // Forty pages of about 410 bytes of text each, so the new store spans several memory pages and
  // pages after the cut must be read.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "p" + std::to_string(i) + ".htm";
    Write("docs/" + name, "<p>" + std::string(400, 'x') + " " + std::to_string(i) + "</p>");
    list += "T:\\docs\\" + name + "\r\n";
  }
  WriteList(list);
  // Boxes from earlier runs are cleared, so exactly two from this update are counted.
  sink->Clear();
  const auto temporary = [&](const std::string& prefix) -> std::optional<std::filesystem::path> {
    for (const auto& entry : std::filesystem::directory_iterator(drive.Posix("base/Datenbank")))
      if (entry.path().filename().string().starts_with(prefix)) return entry.path();
    return std::nullopt;
  };
  // Once the title positions of the new store are being made, the store loses all but
  // its first page.
  bool cut = false;
  platform::SetPumpHook([&] {
    if (cut) return;
    const auto store = temporary("web_UTF8Dokument.txt.tmp");
    // Once the store and its title positions are both temporaries, the store is cut to 100 bytes.
    // The hook stops only after truncate succeeds.
    if (store && temporary("web_Utf8_TitelPositionen.txt.tmp")) cut = ::truncate(store->c_str(), 100) == 0;
  });
  RecordingStatus updating;
  IndexRun update(Settings(u"T:\\docs", {u".htm"}), updating);
  const BuildOutcome outcome = update.LiesDieListeEin();
  platform::SetPumpHook(nullptr);
  ASSERT_TRUE(cut);
  EXPECT_EQ(outcome, BuildOutcome::WriteFailed);
  // The read fails at the start of the second memory page, so the offset in the message is the
  // system's page size.
  const std::u16string offset = u"Read error at offset " + textlib::NumberText(::sysconf(_SC_PAGESIZE));
  ASSERT_EQ(sink->Boxes().size(), 2u);
  // The first box is the read error from the title pass, with the search's caption; the second is
  // the build's own, naming the store as unreadable.
  EXPECT_EQ(sink->Boxes()[0].text, offset);
  EXPECT_EQ(sink->Boxes()[0].caption, u"Suche fehlgeschlagen");
  EXPECT_EQ(sink->Boxes()[1].text, u"Die neue Datei T:\\base\\Datenbank\\web_UTF8Dokument.txt kann nicht gelesen "
                                   u"werden.\r\nDie Datenbank bleibt wie sie war.");
  EXPECT_EQ(updating.StatusText(), u"Die Indizierung ist gescheitert! Die Datenbank bleibt wie sie war.");
  // After the failed update, every database file must still hold the first build's bytes.
  EXPECT_EQ(DatabaseFiles(drive), before);
}

}  // namespace
}  // namespace app
