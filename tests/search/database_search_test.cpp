/*
 * Tests the database full-text search end to end and a few of its helpers on their own. The
 * fixture builds a temporary drive with a Datenbank folder, a description file, a UTF-8 document
 * store and, in some tests, an MHT store, plus their title positions. It then calls
 * search::TDatabaseSearch::Run and reads back the hit list and the result pages that
 * app::TResultPageWriter writes to Datenbank/Temp. Session flags, block size and skipping stay set
 * between runs. A later Run keeps nothing of the one before, so each test reads Entries() and the
 * pages right after the Run it checks.
 */
#include "search/engine/database_search.h"

#include "app/index/database_set.h"
#include "app/index/index_run.h"
#include "platform/file.h"
#include "search/engine/text_matcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <random>

#include "tests/search/search_fixtures.h"
#include "tests/support/recording_sink.h"
#include "tests/support/temp_dir.h"

namespace {

using searchtest::Doc;

// A page host that never starts a browser. It records each file the writer asks to open, so a test
// can count how many result pages would have been shown.
class NoBrowser : public app::ResultPageHost {
 public:
  void ProcessMessages() override {}
  // One element per opening request. PagesThatCannotBeWrittenAreNoResult relies on this staying
  // empty when the page failed.
  void OpenInBrowser(const std::u16string& f) override { opened.push_back(f); }
  std::vector<std::u16string> opened;
};

class DatabaseSearch : public ::testing::Test {
 protected:
  // writer and run are built here from references to state, host and session. Members are built in
  // declaration order, so those three, declared above writer, already exist when the references
  // are taken.
  DatabaseSearch() : writer(state, host), run(session, writer, state) {
    files.baseFolder = drive.Drive();
    files.dbName = u"db";
    writer.BaseFolder = files.baseFolder;
    writer.CurrentDbName = u"db";
    // Result pages go to Datenbank/Temp, so that folder must exist before the first Run. Docs
    // holds the document files the path checks look for.
    platform::MakeDirectory(drive.Posix("Datenbank"));
    platform::MakeDirectory(drive.Posix("Datenbank/Temp"));
    platform::MakeDirectory(drive.Posix("Docs"));
    // The blanks around the path and pattern are kept as written; PathsAreRelocatedOrMarked
    // expects LiesWurzelPfad to return them unchanged.
    drive.WriteFile("Datenbank/db.dat", "PFAD_UND_ENDUNGEN= T:\\Docs\\ *.htm    \r\n");
  }
  // Documents that exist on the drive, a store of them and its title positions.
  void Utf8Database(const std::vector<Doc>& docs) {
    // Each path loses its first three characters ("T:\") and gets slashes, so T:\Docs\a.htm
    // becomes the file Docs/a.htm. The file's content does not matter, only that it exists when a
    // hit's path is checked.
    for (const auto& d : docs) {
      std::string relative = platform::WideToPosixUtf8(d.path.substr(3));
      for (char& c : relative)
        if (c == '\\') c = '/';
      drive.WriteFile(relative, "x");
    }
    // This overwrites any earlier UTF-8 store, and the title positions are made after it. A test
    // may therefore call this again with other documents, as ALaterRunKeepsNothingOfTheRunBefore
    // does.
    drive.WriteFile("Datenbank/db_UTF8Dokument.txt", searchtest::Utf8Store(docs));
    search::TitelPositionenDerDatenbankErstellen(session, files);
  }
  // The run's hit list as narrow strings of the form "path##text##snippet<br>". Once pages are
  // written, only the entries not yet put on a page are left, so this can hold fewer than
  // HitCount().
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    for (int i = 0; i < run.HitList.Count(); ++i) out.push_back(platform::WideToAnsi(run.HitList[i]));
    return out;
  }
  // Documents d0 to d{count-1}. The first withTerm contain "Haus" and the rest do not, so
  // Numbered(61, 60) gives 60 hits and one document without a hit. A document is one hit however
  // often the term occurs in it.
  static std::vector<Doc> Numbered(int count, int withTerm) {
    std::vector<Doc> docs;
    for (int i = 0; i < count; ++i) {
      std::string n = std::to_string(i);
      docs.push_back({u"T:\\Docs\\d" + std::u16string(n.begin(), n.end()) + u".htm",
                      i < withTerm ? u"Ein Haus und noch ein Haus." : u"Nichts."});
    }
    return docs;
  }

  // The members up to host must stay declared before writer and run; see the constructor.
  testsupport::TempDrive drive;
  search::DatabaseFiles files;
  // grossKleinBeachten and nurGanzeWoerter keep their values from one Run to the next, so tests
  // set both before each Run they check.
  search::SearchSession session;
  app::ResultPageState state;
  NoBrowser host;
  app::TResultPageWriter writer;
  // BlockSize, SkipByTitlePositions and RelocationLetter also keep their values across runs within
  // one test.
  search::TDatabaseSearch run;
};

TEST_F(DatabaseSearch, OneEntryPerDocumentWithPathAndSnippet) {
  Utf8Database({{u"T:\\Docs\\a.htm", u"Haus Haus\r\nnoch ein Haus"},
                {u"T:\\Docs\\b.htm", u"nichts"},
                {u"T:\\Docs\\Bäume.htm", u"Das grüne Haus."}});
  // The same search with large blocks and with blocks of 16 must give identical entries. Small
  // blocks put hits and snippets across block borders. b.htm has no hit, so two entries are
  // expected.
  for (int blockSize : {65536, 16}) {
    run.BlockSize = blockSize;
    ASSERT_TRUE(run.Run(files, u"Haus"));
    EXPECT_EQ(Entries(), (std::vector<std::string>{
                             // Short lines take the line two characters past their length from the
                             // hit, which here is the next record's opening blank.
                             "T:\\Docs\\a.htm##text##Haus Haus noch ein Haus   <br>",
                             // Past the end of the store nothing is appended.
                             "T:\\Docs\\B\xC3\xA4ume.htm##text##Das gr\xC3\xBCne Haus.<br>"}))
        << blockSize;
  }
  // NoHits stays false once any document matched; NoHitWritesOneEmptyPageAndOneCharacterIsRefused
  // shows the true case.
  EXPECT_FALSE(run.Flags().NoHits);
}

TEST_F(DatabaseSearch, WholeWordsAndCase) {
  Utf8Database({{u"T:\\Docs\\a.htm", u"Hausbau"}, {u"T:\\Docs\\b.htm", u"das haus_x, das HAUS."}});
  // With whole words, a.htm's "Hausbau" holds "haus" only inside a word. b.htm still has "haus,"
  // and "HAUS." as whole words, with case ignored, so exactly one entry is expected.
  session.nurGanzeWoerter = true;
  run.Run(files, u"haus");
  ASSERT_EQ(run.HitList.Count(), 1);
  EXPECT_TRUE(Entries()[0].starts_with("T:\\Docs\\b.htm##text##"));
  session.nurGanzeWoerter = false;
  // With case respected and parts of words allowed, "HAUS" occurs only in b.htm; a.htm's "Hausbau"
  // differs in case.
  session.grossKleinBeachten = true;
  run.Run(files, u"HAUS");
  ASSERT_EQ(run.HitList.Count(), 1);
}

TEST_F(DatabaseSearch, IgnoringCaseFoldsEveryLanguageInBothStores) {
  const std::vector<Doc> docs = {{u"T:\\Docs\\de.htm", u"Das Öl und der Ölpreis, viel Ärger"},
                                 {u"T:\\Docs\\ru.htm", u"Привет, мир"},
                                 {u"T:\\Docs\\el.htm", u"Αθήνα ist groß"}};
  Utf8Database(docs);
  std::vector<Doc> archives;
  for (const auto& d : docs) {
    // Each document also goes into the MHT store under the same name ending in .mht. substr(8)
    // drops the eight characters of "T:\Docs\", so the file is written into Docs/.
    archives.push_back({d.path.substr(0, d.path.size() - 3) + u"mht", d.text});
    drive.WriteFile("Docs/" + platform::WideToPosixUtf8(archives.back().path.substr(8)), "x");
  }
  drive.WriteFile("Datenbank/db_MHTtext.txt", searchtest::MhtStore(archives));
  // Positions are made again now that the MHT store exists, so both stores have them.
  search::TitelPositionenDerDatenbankErstellen(session, files);
  // Each row gives the hits per store. Worked examples: "öl" ignoring case finds de.htm through
  // "Öl"; "GROSS" does not match "groß", while "GROß" does; "ölp" as a whole word finds nothing.
  const struct {
    std::u16string text;
    bool caseSensitive, words;
    size_t hitsPerStore;
  } rows[] = {
      {u"öl", false, false, 1},      {u"ölpreis", false, false, 1}, {u"ärger", false, false, 1},
      {u"привет", false, false, 1},  {u"αθήνα", false, false, 1},   {u"ÖL", false, true, 1},
      {u"öl", true, false, 0},       {u"GROSS", false, false, 0},   {u"GROß", false, false, 1},
      {u"ölp", false, true, 0},
  };
  for (const auto& r : rows) {
    session.grossKleinBeachten = r.caseSensitive;
    session.nurGanzeWoerter = r.words;
    run.Run(files, r.text);
    // HitCount counts documents over both stores, and every document is in each store once, hence
    // twice the per-store count.
    EXPECT_EQ(static_cast<size_t>(run.HitCount()), 2 * r.hitsPerStore)
        << platform::WideToPosixUtf8(r.text) << " case " << r.caseSensitive << " words " << r.words;
  }
}

TEST_F(DatabaseSearch, SkippingByTitlePositionsFindsWhatTheAlternationFinds) {
  // A fixed seed makes the 60 rounds the same on every run. The words mix case variants, a
  // path-like "#T:\x", CR LF, a blank and a character above U+FFFF, which is a surrogate pair in
  // UTF-16.
  std::mt19937 rng(3);
  const std::u16string words[] = {u"Haus", u"haus", u"HAUS", u"Hausbau", u"Maus", u"#T:\\x", u"über", u"Über", u" ",
                                  u"\r\n", u"hä", u"\U0001F52C"};
  for (int round = 0; round < 60; ++round) {
    std::vector<Doc> docs;
    // One to twelve documents named da, db, and so on. Each text has zero to 29 words, so empty
    // documents occur too.
    for (int d = 0, n = 1 + int(rng() % 12); d < n; ++d) {
      std::u16string text;
      for (int w = 0, m = int(rng() % 30); w < m; ++w) text += words[rng() % std::size(words)] + u" ";
      docs.push_back({u"T:\\Docs\\d" + std::u16string(1, static_cast<char16_t>(u'a' + d)) + u".htm", text});
    }
    const bool mht = round % 2;
    // Odd rounds search only an MHT store and remove the UTF-8 store; even rounds do the reverse.
    // Each round thus checks one store at a time.
    if (mht) {
      for (auto& d : docs) d.path.replace(d.path.size() - 3, 3, u"mht");
      for (const auto& d : docs) drive.WriteFile("Docs/" + platform::WideToPosixUtf8(d.path.substr(8)), "x");
      drive.WriteFile("Datenbank/db_MHTtext.txt", searchtest::MhtStore(docs));
      platform::RemoveFile(drive.Posix("Datenbank/db_UTF8Dokument.txt"));
    } else {
      platform::RemoveFile(drive.Posix("Datenbank/db_MHTtext.txt"));
      Utf8Database(docs);
    }
    // Made again whichever branch ran, so the MHT store, written without Utf8Database, also has
    // positions.
    search::TitelPositionenDerDatenbankErstellen(session, files);
    // Both runs for a term share the random case, whole-word and block-size settings; only
    // SkipByTitlePositions differs between them.
    for (const std::u16string term : {u"haus", u"über", u"hä"}) {
      session.grossKleinBeachten = rng() % 2;
      session.nurGanzeWoerter = rng() % 2;
      run.BlockSize = std::array<int64_t, 3>{16, 64, 65536}[rng() % 3];
      run.SkipByTitlePositions = false;
      run.Run(files, term);
      const std::vector<std::string> plain = Entries();
      run.SkipByTitlePositions = true;
      run.Run(files, term);
      ASSERT_EQ(Entries(), plain) << "round " << round;
    }
  }
}

TEST_F(DatabaseSearch, SnippetsNeverShowARecordsPathOrSeparatorLine) {
  Utf8Database({{u"T:\\Docs\\iterators.htm", u"Processing a Series of Items"},
                {u"T:\\Docs\\kurz.htm", u"Einleitung\r\nHaus"},
                {u"T:\\Docs\\lang.htm", u"Ein langer Text ohne das Wort, der weiter geht und geht"}});
  // "iterators" and "Docs" occur only in the records' path lines, yet the runs list entries. Their
  // snippets must still come from the record text and never from a "#T:" path line or an "=="
  // separator line.
  for (const std::u16string term : {u"iterators", u"Haus", u"Docs"}) {
    run.Run(files, term);
    ASSERT_FALSE(Entries().empty());
    for (const std::string& entry : Entries()) {
      // 8 is the length of "##text##", so the snippet starts right after the first separator.
      const std::string snippet = entry.substr(entry.find("##text##") + 8);
      EXPECT_EQ(snippet.find("#T:"), std::string::npos) << entry;
      EXPECT_EQ(snippet.find("=="), std::string::npos) << entry;
    }
  }
  run.Run(files, u"iterators");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"T:\\Docs\\iterators.htm##text##Processing a Series of Items<br>"}));
}

TEST_F(DatabaseSearch, TitlePositionsOfAnotherStoreAreMadeAnew) {
  Utf8Database({{u"T:\\Docs\\a.htm", u"eins"}, {u"T:\\Docs\\b.htm", u"zwei Haus"}});
  // A store of other documents under the old title positions (a build killed between
  // the two, a store copied in by hand).
  drive.WriteFile("Docs/ccccccccccccccc.htm", "x");
  drive.WriteFile("Datenbank/db_UTF8Dokument.txt",
                  searchtest::Utf8Store({{u"T:\\Docs\\ccccccccccccccc.htm", u"ein langer Text und ein Haus"},
                                         {u"T:\\Docs\\a.htm", u"eins"}}));
  // The store was replaced without making positions anew, so this run itself must notice that they
  // belong to other records. b.htm's earlier "Haus" must not be reported.
  run.Run(files, u"Haus");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"T:\\Docs\\ccccccccccccccc.htm##text##ein langer Text und ein Haus<br>"}));
}

// An update that appended documents, killed before its title positions were replaced:
// every old position still points at a record, and only the stamp tells the store grew.
TEST_F(DatabaseSearch, TitlePositionsOfAStoreThatGrewAreMadeAnew) {
  std::vector<Doc> docs = Numbered(30, 0);
  Utf8Database(docs);
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    docs.push_back({u"T:\\Docs\\neu" + std::u16string(n.begin(), n.end()) + u".htm", u"Ein neues Haus."});
    drive.WriteFile("Docs/neu" + n + ".htm", "x");
  }
  // Read before the store grows, to prove the run wrote the positions again.
  const std::string old = drive.ReadFile("Datenbank/db_Utf8_TitelPositionen.txt");
  drive.WriteFile("Datenbank/db_UTF8Dokument.txt", searchtest::Utf8Store(docs));
  ASSERT_TRUE(run.Run(files, u"Haus"));
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i)
    expected.push_back("T:\\Docs\\neu" + std::to_string(i) + ".htm##text##Ein neues Haus.<br>");
  EXPECT_EQ(Entries(), expected);
  EXPECT_NE(drive.ReadFile("Datenbank/db_Utf8_TitelPositionen.txt"), old);
  // Positions that fit keep their file as it is.
  const std::string made = drive.ReadFile("Datenbank/db_Utf8_TitelPositionen.txt");
  // A second run on the unchanged store must leave the positions file byte for byte as the first
  // run made it, and find the same entries.
  ASSERT_TRUE(run.Run(files, u"Haus"));
  EXPECT_EQ(drive.ReadFile("Datenbank/db_Utf8_TitelPositionen.txt"), made);
  EXPECT_EQ(Entries(), expected);
}

TEST_F(DatabaseSearch, NoSearchWhileABuildReplacesTheStores) {
  Utf8Database({{u"T:\\Docs\\a.htm", u"Haus"}});
  // Captures message boxes instead of showing them, so the test can count and read them.
  testsupport::ScopedRecordingSink sink;
  {
    // An exclusive lock on the database, as a build holds it. It is released when build goes out
    // of scope at the closing brace.
    const auto build = app::LockDatabase(drive.Drive(u"Datenbank\\"), u"db", platform::FileLock::Kind::Exclusive);
    ASSERT_TRUE(build);
    // While the lock is held, Run returns false and shows one box. After the scope ends, the same
    // search succeeds.
    EXPECT_FALSE(run.Run(files, u"Haus"));
    ASSERT_EQ(sink->Boxes().size(), 1u);
    EXPECT_NE(sink->Boxes()[0].text.find(u"wird gerade erstellt"), std::u16string::npos);
  }
  EXPECT_TRUE(run.Run(files, u"Haus"));
  EXPECT_EQ(run.HitCount(), 1);
}

TEST_F(DatabaseSearch, PagesThatCannotBeWrittenAreNoResult) {
  Utf8Database(Numbered(30, 30));
  testsupport::ScopedRecordingSink sink;
  {
    platform::FaultPlan plan;
    // While `full` is in scope this rule makes writes fail with ENOSPC, so the first result page
    // cannot be written.
    plan.rules.push_back({platform::FaultOp::Write, 1, ENOSPC, true});
    platform::ScopedFaults full(plan);
    EXPECT_FALSE(run.Run(files, u"Haus"));
  }
  EXPECT_TRUE(host.opened.empty());  // no browser for a page that is not there
  ASSERT_EQ(sink->Boxes().size(), 1u);
  // The box names the page file followed by the system's text for the error.
  EXPECT_NE(sink->Boxes()[0].text.find(u"QY_Ergebnis.htm kann nicht geschrieben werden: Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden."),
            std::u16string::npos);
  // Once the fault scope has ended, a run writes its page and opens the browser once.
  EXPECT_TRUE(run.Run(files, u"Haus"));  // the disk has room again
  EXPECT_EQ(host.opened.size(), 1u);
}

TEST_F(DatabaseSearch, ALaterRunKeepsNothingOfTheRunBefore) {
  Utf8Database(Numbered(61, 60));
  run.Run(files, u"Haus");
  // 60 hits fill three pages. The second run, with only ten documents, must remove pages 2 and 3
  // and also a file the search never wrote.
  ASSERT_TRUE(std::filesystem::exists(drive.Posix("Datenbank/Temp/QY_Ergebnis3.htm")));
  drive.WriteFile("Datenbank/Temp/andere.txt", "x");
  Utf8Database(Numbered(10, 10));
  run.Run(files, u"Haus");
  for (const char* gone : {"Datenbank/Temp/QY_Ergebnis2.htm", "Datenbank/Temp/QY_Ergebnis3.htm",
                           "Datenbank/Temp/andere.txt"}) {
    EXPECT_FALSE(std::filesystem::exists(drive.Posix(gone))) << gone;
  }
  // The first page reports the ten hits of the later run, not the 60 of the earlier one.
  EXPECT_NE(drive.ReadFile("Datenbank/Temp/QY_Ergebnis.htm").find("> wurde in 10 Dateien gefunden."),
            std::string::npos);
}

TEST_F(DatabaseSearch, SixtyHitsMakeThreePages) {
  Utf8Database(Numbered(61, 60));
  run.Run(files, u"Haus");
  ASSERT_EQ(run.HitCount(), 60);
  // Pages take entries in groups of 25, so 60 hits leave 60 - 50 = 10 in the hit list after the
  // last page.
  EXPECT_LE(run.HitList.Count(), 25);  // the pages hold the rest
  ASSERT_EQ(writer.WrittenFiles().size(), 3u);
  const std::string p1 = drive.ReadFile("Datenbank/Temp/QY_Ergebnis.htm");
  const std::string p2 = drive.ReadFile("Datenbank/Temp/QY_Ergebnis2.htm");
  const std::string p3 = drive.ReadFile("Datenbank/Temp/QY_Ergebnis3.htm");
  // One ">in: <a" per listed document, so this counts a page's entries.
  auto count = [](const std::string& page) {
    size_t n = 0;
    for (size_t at = page.find(">in: <a"); at != std::string::npos; at = page.find(">in: <a", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(p1), 25u);
  EXPECT_EQ(count(p2), 25u);
  EXPECT_EQ(count(p3), 10u);
  // The first page reports the 25 hits known so far. Only the last page reports the total and has
  // no link to a next page.
  EXPECT_NE(p1.find("bisher in 25 Dateien"), std::string::npos);
  EXPECT_NE(p2.find("QY_Ergebnis3.htm"), std::string::npos);
  EXPECT_NE(p3.find("> wurde in 60 Dateien gefunden."), std::string::npos);
  EXPECT_EQ(p3.find("Zur nächsten"), std::string::npos);
  // Only the first page is opened in the browser.
  EXPECT_EQ(host.opened.size(), 1u);
}

// The paths are checked where the pages are made, on the page writers' threads: every
// page, the first, those written ahead and the last, names the missing files so, and the
// entries left after the run are checked too.
TEST_F(DatabaseSearch, EveryPageChecksItsPaths) {
  std::vector<Doc> docs = Numbered(90, 90);
  // One path in a folder that is removed below, one with the separator in its name, and one with
  // the separator whose file is removed.
  docs.push_back({u"T:\\Weg\\w.htm", u"Ein Haus."});             // in a missing folder
  docs.push_back({u"T:\\Docs\\x##text##y.htm", u"Ein Haus."});   // the separator in the name
  docs.push_back({u"T:\\Docs\\z##text##.htm", u"Ein Haus."});    // ... and missing
  Utf8Database(docs);
  std::filesystem::remove_all(drive.Posix("Weg"));
  std::filesystem::remove(drive.Posix("Docs/z##text##.htm"));
  std::set<std::string> missing = {"T:\\Weg\\w.htm", "T:\\Docs\\z##text##.htm"};
  // Removes d0, d7, ... d84, 13 files in all, each expected with the "Existiert nicht! " mark.
  for (int i = 0; i < 90; i += 7) {
    std::filesystem::remove(drive.Posix("Docs/d" + std::to_string(i) + ".htm"));
    missing.insert("T:\\Docs\\d" + std::to_string(i) + ".htm");
  }
  ASSERT_TRUE(run.Run(files, u"Haus"));
  // 90 numbered plus three special documents. Three full pages take 75, leaving 18 entries.
  ASSERT_EQ(run.HitCount(), 93);
  std::string pages;
  // All written pages joined into one text, so the search below covers the first page, those in
  // between and the last.
  for (const std::u16string& page : writer.WrittenFiles()) {
    std::ifstream in(platform::PosixPath(page), std::ios::binary);
    pages.append(std::istreambuf_iterator<char>(in), {});
  }
  // The pages split an entry at its first separator: the names with one are looked at
  // in the entries below.
  for (const Doc& d : docs) {
    const std::string path = platform::WideToAnsi(d.path);
    if (path.find("##text##") != std::string::npos) continue;
    const bool gone = missing.count(path) > 0;
    // A missing path must appear only after the mark, and an existing one only as plain link text,
    // never both.
    EXPECT_EQ(pages.find(">Existiert nicht! " + path + "</a>") != std::string::npos, gone) << path;
    EXPECT_EQ(pages.find(">" + path + "</a>") != std::string::npos, !gone) << path;
  }
  const std::vector<std::string> left = Entries();
  ASSERT_EQ(left.size(), 18u);
  // Entries 75 to 92 are left. left[2] is d77, a multiple of 7 and so removed; left[15] to
  // left[17] are the three special documents.
  EXPECT_TRUE(left[0].starts_with("T:\\Docs\\d75.htm##text##Ein Haus")) << left[0];
  EXPECT_TRUE(left[2].starts_with("Existiert nicht! T:\\Docs\\d77.htm##text##Ein Haus")) << left[2];
  EXPECT_EQ(left[15], "Existiert nicht! T:\\Weg\\w.htm##text##Ein Haus.<br>");
  // x##text##y.htm exists and is not marked. The entry's own separator follows the whole path.
  EXPECT_EQ(left[16], "T:\\Docs\\x##text##y.htm##text##Ein Haus.<br>");
  EXPECT_EQ(left[17], "Existiert nicht! T:\\Docs\\z##text##.htm##text##Ein Haus.<br>");
}

TEST_F(DatabaseSearch, FiftyHitsEndWithoutALinkToAThirdPage) {
  Utf8Database(Numbered(50, 50));
  run.Run(files, u"Haus");
  // 50 hits make exactly two full pages. The last one neither links to a third nor names one.
  ASSERT_EQ(writer.WrittenFiles().size(), 2u);
  const std::string p2 = drive.ReadFile("Datenbank/Temp/QY_Ergebnis2.htm");
  EXPECT_EQ(p2.find("QY_Ergebnis3"), std::string::npos);
  EXPECT_NE(p2.find("> wurde in 50 Dateien gefunden."), std::string::npos);
}

TEST_F(DatabaseSearch, TwentyFiveHitsMakeOnePageWithoutALink) {
  // 25 hits out of 26 documents fit on one page, which has no link to a second page.
  Utf8Database(Numbered(26, 25));
  run.Run(files, u"Haus");
  ASSERT_EQ(writer.WrittenFiles().size(), 1u);
  const std::string p1 = drive.ReadFile("Datenbank/Temp/QY_Ergebnis.htm");
  EXPECT_EQ(p1.find("QY_Ergebnis2"), std::string::npos);
  EXPECT_NE(p1.find("> wurde in 25 Dateien gefunden."), std::string::npos);
}

TEST_F(DatabaseSearch, NoHitWritesOneEmptyPageAndOneCharacterIsRefused) {
  Utf8Database(Numbered(3, 0));
  // A file left in Temp from elsewhere must be gone after a run, even one without hits.
  drive.WriteFile("Datenbank/Temp/old.htm", "stale");
  run.Run(files, u"Haus");
  EXPECT_TRUE(run.Flags().NoHits);
  EXPECT_NE(drive.ReadFile("Datenbank/Temp/QY_Ergebnis.htm").find("wurde NICHT gefunden"), std::string::npos);
  EXPECT_FALSE(platform::Stat(drive.Posix("Datenbank/Temp/old.htm")).has_value());

  // A run without hits after one with hits lists none of the earlier hits.
  Utf8Database(Numbered(3, 3));
  // The first run has hits and the second has none. The second run's page must list none of the
  // earlier entries.
  run.Run(files, u"Haus");
  run.Run(files, u"Garten");
  const std::string empty = drive.ReadFile("Datenbank/Temp/QY_Ergebnis.htm");
  EXPECT_NE(empty.find("wurde NICHT gefunden"), std::string::npos);
  EXPECT_EQ(empty.find(">in: <a"), std::string::npos);

  testsupport::ScopedRecordingSink sink;
  // The blanks around the single character do not make the text long enough. The run is refused
  // with one box.
  EXPECT_FALSE(run.Run(files, u" H "));
  ASSERT_EQ(sink->Boxes().size(), 1u);
  EXPECT_EQ(sink->Boxes()[0].text, u"Nur ein Zeichen als Suchtext ist bei der \"Suche\" nicht erlaubt");
}

TEST_F(DatabaseSearch, MhtStoreEntriesAreUtf8) {
  // Only x.mht exists on the drive; y.mht's entry must carry the mark.
  drive.WriteFile("Docs/x.mht", "x");
  drive.WriteFile("Datenbank/db_MHTtext.txt", searchtest::MhtStore({{u"T:\\Docs\\x.mht", u"Größe des Hauses"},
                                                                   {u"T:\\Docs\\y.mht", u"hauses"}}));
  // Title positions are made for the MHT store alone; there is no UTF-8 store in this test.
  search::TitelPositionenDerDatenbankErstellen(session, files);
  run.Run(files, u"hauses");
  EXPECT_EQ(Entries(), (std::vector<std::string>{
                           // A short snippet is not filled up from the next document.
                           "T:\\Docs\\x.mht##text##Gr\xC3\xB6\xC3\x9F" "e des Hauses<br>",
                           // ... nor from past the store's end.
                           "Existiert nicht! T:\\Docs\\y.mht##text##hauses<br>"}));
}

TEST_F(DatabaseSearch, DamagedStoresGiveSoundEntries) {
  struct Row {
    const char* what;
    std::string tail;  // appended to a sound record of T:\Docs\a.htm
    std::vector<std::string> entries;
  } rows[] = {
      {"record cut inside a character", "#T:\\Docs\\b.htm\r\n===\r\nEin Haus \xC3",
       {"T:\\Docs\\a.htm##text##Das Haus<br>", "T:\\Docs\\b.htm##text##Ein Haus <br>"}},
      {"record without text", "#T:\\Docs\\b.htm", {"T:\\Docs\\a.htm##text##Das Haus<br>"}},
      {"store ends in the hit", "#T:\\Docs\\b.htm\r\nHaus",
       {"T:\\Docs\\a.htm##text##Das Haus<br>", "T:\\Docs\\b.htm##text##Haus<br>"}},
  };
  drive.WriteFile("Docs/a.htm", "x");
  drive.WriteFile("Docs/b.htm", "x");
  for (const auto& row : rows) {
    // Every row writes the store anew from the same sound record of a.htm plus its damaged tail,
    // then remakes the positions, so rows do not affect each other.
    drive.WriteFile("Datenbank/db_UTF8Dokument.txt", "#T:\\Docs\\a.htm\r\nDas Haus\r\n \r\n" + row.tail);
    search::TitelPositionenDerDatenbankErstellen(session, files);
    run.Run(files, u"Haus");
    EXPECT_EQ(Entries(), row.entries) << row.what;
  }
}

TEST_F(DatabaseSearch, MhtStoreCutInsideACharacter) {
  drive.WriteFile("Docs/x.mht", "x");
  // The last UTF-16 unit lost its second byte.
  drive.WriteFile("Datenbank/db_MHTtext.txt", searchtest::MhtStore({{u"T:\\Docs\\x.mht", u"das Haus"}}) +
                                                  searchtest::Utf16LE(u"#T:\\Docs\\x.mht\r\nHaus") + "x");
  // The store ends with one byte too many for UTF-16. Both records must still be listed, and the
  // lone byte must appear in no snippet.
  search::TitelPositionenDerDatenbankErstellen(session, files);
  run.Run(files, u"haus");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"T:\\Docs\\x.mht##text##das Haus<br>",
                                                 "T:\\Docs\\x.mht##text##Haus<br>"}));
}

TEST_F(DatabaseSearch, PathsAreRelocatedOrMarked) {
  testsupport::TempDrive other('E');
  other.WriteFile("moved.htm", "x");
  platform::MakeDirectory(drive.Posix("Datenbank/sub"));
  drive.WriteFile("Datenbank/sub/f.htm", "x");
  run.RelocationLetter = u"E";
  // With relocation letter E, a path missing under D: that exists on drive E is rewritten to E.
  EXPECT_EQ(run.CheckPath("D:\\moved.htm"), "E:\\moved.htm");
  files.baseFolder = drive.Drive();
  // No document holds the term; the run is made only so that CheckPath knows the database files.
  run.Run(files, u"nothing");  // sets the files of the run
  run.RelocationLetter = u"Q";
  // A path under the database's own folder is moved to the base folder's drive letter T. A missing
  // path keeps the relocation letter Q and gets the mark.
  EXPECT_EQ(run.CheckPath("D:\\Datenbank\\sub\\f.htm"), "T:\\Datenbank\\sub\\f.htm");
  EXPECT_EQ(run.CheckPath("D:\\gone.htm"), "Existiert nicht! Q:\\gone.htm");
  // LaufwerkSuchen returns the letter of the drive holding the path, or an empty string when no
  // drive has it.
  EXPECT_EQ(search::LaufwerkSuchen(u"D:\\moved.htm"), u"E");
  EXPECT_EQ(search::LaufwerkSuchen(u"D:\\absent.htm"), u"");
  EXPECT_EQ(search::LiesWurzelPfad(files.Description()), u" T:\\Docs\\ *.htm    ");
}

// Pages render &nbsp; runs and <pre> text as runs of blanks in both stores: a phrase
// typed with one blank finds them (and a page's own no-break spaces), not a TAB between
// two table cells, a line break or a run too long to be a gap between words.
class DatabaseSearchBlankRuns : public DatabaseSearch {
 protected:
  // The MHT store and its files are written first, because Utf8Database makes the title positions
  // last, and they must cover both stores.
  DatabaseSearchBlankRuns() {
    std::vector<Doc> archives;
    for (const Doc& d : kDocs) {
      archives.push_back({d.path.substr(0, d.path.size() - 3) + u"mht", d.text});
      drive.WriteFile("Docs/" + platform::WideToPosixUtf8(archives.back().path.substr(8)), "x");
    }
    drive.WriteFile("Datenbank/db_MHTtext.txt", searchtest::MhtStore(archives));
    Utf8Database(kDocs);
  }
  // The documents found, a letter each, first those of the UTF-8 store, then " | " and
  // those of the MHT store.
  std::string Found() const {
    // Entries list UTF-8 store hits before MHT store hits. " | " goes in at the first .mht entry.
    // The letter is five characters before the separator, the first of "a.htm" or "a.mht".
    std::string out;
    bool mht = false;
    for (const std::string& entry : Entries()) {
      const bool archive = entry.find(".mht##text##") != std::string::npos;
      if (archive && !mht) out += " | ";
      mht = archive;
      out += entry[entry.find("##text##") - 5];
    }
    return out;
  }
  // g has one blank more than kLongestBlankRun, too long to count as a gap. i ends in "Tage", so
  // whole words exclude it. h has a line break in place of a blank.
  static inline const std::vector<Doc> kDocs = {
      {u"T:\\Docs\\a.htm", u"Sie sagte Guten  Tag und ging."},  // Guten&nbsp;&nbsp;Tag
      {u"T:\\Docs\\b.htm", u"Hallo  Welt"},                     // Hallo &nbsp;Welt
      {u"T:\\Docs\\c.htm", u"Guten\tTag"},                      // two table cells
      {u"T:\\Docs\\d.htm", u"Guten\u00A0Tag"},                  // the page's own no-break space
      {u"T:\\Docs\\e.htm", u"Guten Tag"},
      {u"T:\\Docs\\f.htm", u"guten   tag"},                     // the blanks of a <pre>
      {u"T:\\Docs\\g.htm", u"Guten" + std::u16string(search::kLongestBlankRun + 1, u' ') + u"Tag"},
      {u"T:\\Docs\\h.htm", u"Guten\r\nTag"},
      {u"T:\\Docs\\i.htm", u"Guten   Tage"},
  };
};

TEST_F(DatabaseSearchBlankRuns, APhraseWithABlankFindsRunsOfBlanksInBothStores) {
  const struct {
    std::u16string text;
    bool caseSensitive, words;
    std::string found;
  } rows[] = {
      {u"Guten Tag", false, false, "adefi | adefi"},
      {u"Guten Tag", true, false, "adei | adei"},
      {u"Guten Tag", false, true, "adef | adef"},
      {u"Guten Tag", true, true, "ade | ade"},
      {u"Hallo Welt", false, false, "b | b"},
      {u"Guten  Tag", false, false, "afi | afi"},   // two blanks: a run of two or more
      {u"sagte Guten Tag und", false, false, "a | a"},
      {u"Guten\tTag", false, false, "c | c"},       // no blank: as it stands
      {u"Guten\u00A0Tag", false, false, "d | d"},
  };
  // Example: "Guten Tag" ignoring case finds a (two blanks), d (no-break space), e, f (three
  // lower-case blanks) and i. It skips c (TAB), g (run too long) and h (line break). Respecting
  // case drops f; whole words drop i.
  for (const auto& r : rows) {
    session.grossKleinBeachten = r.caseSensitive;
    session.nurGanzeWoerter = r.words;
    ASSERT_TRUE(run.Run(files, r.text));
    EXPECT_EQ(Found(), r.found) << textlib::EncodeUtf8(r.text) << " case " << r.caseSensitive << " words " << r.words;
  }
  // The snippets show the hit's line in both stores (a line without the text would be
  // dropped from an MHT snippet).
  session.grossKleinBeachten = false;
  session.nurGanzeWoerter = false;
  ASSERT_TRUE(run.Run(files, u"hallo welt"));
  // Both stores show the hit's line with its two blanks as they stand.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"T:\\Docs\\b.htm##text##Hallo  Welt<br>",
                                                 "T:\\Docs\\b.mht##text##Hallo  Welt<br>"}));
}

// A text without a blank between two other characters goes the road it always went: a
// blank at its start or end is one blank, a TAB or a no-break space one character. The
// page below is the one the search wrote before runs of blanks counted, byte for byte.
TEST_F(DatabaseSearchBlankRuns, ATextWithoutAnInnerBlankFindsWhatItFoundBefore) {
  const struct {
    std::u16string text;
    bool caseSensitive;
    std::string found;
  } rows[] = {
      {u"Tag", false, "acdefghi | acdefghi"},
      {u" Tag", false, "aefgi | aefgi"},
      {u"Guten ", true, "aegi | aegi"},
      {u"Guten\tTag", false, "c | c"},
      {u"Guten\u00A0Tag", true, "d | d"},
  };
  // Here the texts match as written. " Tag" needs a blank before Tag, so c (TAB), d (no-break
  // space) and h (line break) are not found. "Guten " respecting case also drops f.
  for (const auto& r : rows) {
    session.grossKleinBeachten = r.caseSensitive;
    session.nurGanzeWoerter = false;
    ASSERT_TRUE(run.Run(files, r.text));
    EXPECT_EQ(Found(), r.found) << textlib::EncodeUtf8(r.text);
  }
  session.grossKleinBeachten = false;
  ASSERT_TRUE(run.Run(files, u" Tag"));
  std::string page = drive.ReadFile("Datenbank/Temp/QY_Ergebnis.htm");
  // The temporary root is replaced by "<root>" so the expected page does not depend on where the
  // drive lives.
  for (size_t at = page.find(drive.Root()); at != std::string::npos; at = page.find(drive.Root(), at))
    page.replace(at, drive.Root().size(), "<root>");
  // The found text is in bold, and the snippet keeps its blanks just as the document has them.
  const std::map<char, std::string> snippets = {
      {'a', "Sie sagte Guten  <b>Tag</b> und ging."}, {'e', "Guten <b>Tag</b>"}, {'f', "guten   <b>tag</b>"},
      {'g', "Guten" + std::string(search::kLongestBlankRun + 1, ' ') + "<b>Tag</b>"}, {'i', "Guten   <b>Tag</b>e"}};
  std::vector<std::string> lines = {
      "<html>", "<Head>", "<Title> Quarry-HTML Suchergebnis </Title>",
      "<META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">", "</Head>",
      "<body bgcolor=\"#FFFFFF\" text=\"#000000\" link=\"#669900\" Vlink=\"#999999\" Alink=\"#999999\" > "
      "<font face=\"verdana, arial, helvetica\">",
      "Datenbankname: \"db\"<br>Sucheinstellung: Gross/klein <u>egal</u> und Suchtext <u>auch als Teil</u> in einem "
      "Wort/Satz finden.",
      "<br>Suchbegriff: <font color=\"#cc0000\">\"<u> Tag\"</u><font color=\"#000000\"> wurde in 10 Dateien gefunden."
      "<br>Es wird jeweils nur die erste Fundstelle in der Datei hier aufgelistet:<br>",
      "______________________________________________________<br><br>"};
  // Ten entries, the five UTF-8 hits and then the same five from the MHT store, matching "in 10
  // Dateien" in the header.
  for (const std::string ending : {".htm", ".mht"}) {
    for (const char doc : {'a', 'e', 'f', 'g', 'i'}) {
      const std::string file = doc + ending;
      lines.push_back("<font color=\"#000000\">in: <a href=\"file://<root>/Docs/" + file +
                      "\" target=\"_blank\">T:\\Docs\\" + file + "</a><br><font color=\"#000080\">" + snippets.at(doc) +
                      "<br><br><br>");
    }
  }
  for (const char* line : {"</font>", "</body>", "</html>"}) lines.push_back(line);
  std::string expected;
  // Every page line ends with CR LF, the closing lines included.
  for (const std::string& line : lines) expected += line + "\r\n";
  EXPECT_EQ(page, expected);
}

TEST(Snippet, Rules) {
  // 3000 characters with "Haus" at 0-based 500. The snippet of 350 characters puts the hit at 39,
  // so it starts at 500 - 39 = 461 and ends at 811, inside the b's.
  const std::string line3000 = std::string(500, 'a') + "Haus" + std::string(2496, 'b');
  auto none = [](int64_t) { return std::string("NEXT"); };
  const std::string s = search::SnippetUtf8(line3000, "Haus", true, 500, none);
  EXPECT_EQ(s.size(), 350u);
  EXPECT_EQ(s.find("Haus"), 39u);  // 1-based position 40
  EXPECT_EQ(s.back(), 'b');

  // A short line takes the line at the computed offset, twice when still short.
  int64_t asked = -1;
  const std::string shortLine = search::SnippetUtf8("Ein Haus", "haus", false, 1000, [&](int64_t o) {
    asked = asked < 0 ? o : asked;
    return std::string("weiter");
  });
  EXPECT_EQ(shortLine, "Ein Haus weiter weiter");
  // The first fetch asks at the given offset plus the line's length plus two: 1000 + 8 + 2.
  EXPECT_EQ(asked, 1000 + 8 + 2);
  // ... but stops at the next document's "#" line.
  int calls = 0;
  // The first fetch adds a blank. The second is another record's path line, which is not taken, so
  // the result is "Ein Haus", a joining blank and the fetched blank.
  const std::string lastInRecord = search::SnippetUtf8("Ein Haus", "haus", false, 1000, [&](int64_t) {
    return std::string(++calls == 1 ? " " : "#C:\\Docs\\b.htm");
  });
  EXPECT_EQ(lastInRecord, "Ein Haus  ");
  // ... and past the store's end, where the selection would not move.
  calls = 0;
  // An empty fetch means the end of the store; the snippet stops after the one "weiter".
  const std::string lastInStore = search::SnippetUtf8("Ein Haus", "haus", false, 1000, [&](int64_t) {
    return std::string(++calls == 1 ? "weiter" : "");
  });
  EXPECT_EQ(lastInStore, "Ein Haus weiter");

  // UTF-8 cuts never split a character; CR and LF become blanks.
  std::string cutInside = "z";
  // After "z" the two-byte characters start at odd bytes. With the hit 39 bytes in as above, a
  // start at 201 - 39 = 162 would fall inside a character, so the cut must move to a border.
  for (int i = 0; i < 100; ++i) cutInside += "\xC3\xBC";  // ü
  cutInside += "Haus";
  for (int i = 0; i < 200; ++i) cutInside += "\xC3\xBC";
  const std::string cut = search::SnippetUtf8(cutInside, "Haus", true, 0, none);
  EXPECT_TRUE(platform::PosixUtf8ToWide(cut).has_value()) << cut;
  EXPECT_EQ(cut.substr(0, 2), "\xC3\xBC");
  // CR and LF each become one blank, so the line starts "a b Haus".
  const std::string lines = search::SnippetUtf8("a\rb\nHaus" + std::string(300, 'c'), "Haus", true, 0, none);
  EXPECT_EQ(lines.substr(0, 8), "a b Haus");

  // UTF-16: a line without the term is dropped first.
  const std::u16string wide =
      search::SnippetUnicode(u"anderes", u"Haus", true, 10, [](int64_t) { return std::u16string(u"Haus da"); });
  // "anderes" lacks the term and is dropped. The fetched "Haus da" is taken twice, each time after
  // a blank.
  EXPECT_EQ(wide, u" Haus da Haus da");
}

TEST(PathListPaging, PagesAndLastPage) {
  struct Row {
    int hits;
    int perFile;  // hits added before each AfterFile
    // The count is the total known when the page was written; page 2 of 50 hits reports 50.
    std::vector<std::pair<int, int>> pages;  // entries on each page, and the count reported
    std::vector<bool> more;
  } rows[] = {
      {10, 10, {{10, 10}}, {false}},
      {30, 1, {{25, 30}, {5, 30}}, {true, false}},
      {25, 1, {{25, 25}}, {false}},
      {50, 1, {{25, 25}, {25, 50}}, {true, false}},
      {75, 1, {{25, 25}, {25, 50}, {25, 75}}, {true, true, false}},
      {60, 60, {{25, 25}, {25, 60}, {10, 60}}, {true, true, false}},
      {0, 1, {{0, 0}}, {false}},
  };
  for (const auto& row : rows) {
    testsupport::TempDrive drive;
    app::ResultPageState state;
    NoBrowser host;
    app::TResultPageWriter writer(state, host);
    writer.BaseFolder = drive.Drive();
    textlib::TWideStringList hits;
    search::PathListPaging paging(hits, writer, state);
    std::vector<std::pair<int, int>> pages;
    std::vector<bool> more;
    for (int i = 0; i < row.hits; ++i) {
      // Names run fAa to fZa, then fAb and so on, so each of up to 75 hits has its own name.
      hits.Add(u"T:\\f" + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(1, char16_t(u'a' + i / 26)) +
               u".htm##text##x<br>");
      // With perFile 1 the paging sees each hit as it comes. With 60 at once, all hits arrive
      // before the first AfterFile, so pages 2 and 3 both report 60.
      if ((i + 1) % row.perFile == 0) paging.AfterFile(u"x");
    }
    paging.Finish(u"x");
    const size_t files = writer.WrittenFiles().size();
    EXPECT_EQ(files, row.pages.size()) << row.hits;
    for (size_t p = 0; p < files && p < row.pages.size(); ++p) {
      const std::string name = p == 0 ? "Datenbank/Temp/QY_Ergebnis.htm"
                                      : "Datenbank/Temp/QY_Ergebnis" + std::to_string(p + 1) + ".htm";
      const std::string page = drive.ReadFile(name);
      size_t n = 0;
      for (size_t at = page.find(">in: <a"); at != std::string::npos; at = page.find(">in: <a", at + 1)) ++n;
      EXPECT_EQ(int(n), row.pages[p].first) << row.hits << " page " << p + 1;
      // The count text is looked for only on pages with entries; the one page for 0 hits lists
      // none.
      if (row.pages[p].first > 0) {
        EXPECT_NE(page.find(" " + std::to_string(row.pages[p].second) + " Dateien"), std::string::npos)
            << row.hits << " page " << p + 1;
      }
      EXPECT_EQ(page.find("Zur nächsten") != std::string::npos, row.more[p]) << row.hits << " page " << p + 1;
    }
  }
}

}  // namespace

namespace {

// Index status that never waits and whose tick count is always 0.
class QuietIndexStatus : public app::IndexStatus {
 public:
  void Pause(int) override {}
  int64_t TickCount() const override { return 0; }
};

// The store as the indexer writes it is real UTF-8: characters above U+FFFF are one
// four-byte sequence there, in the search text and in the result page.
TEST_F(DatabaseSearch, StoreRoundTripOfCharactersOutsideTheBasicPlane) {
  // A four-byte UTF-8 character, a named entity and a numeric reference above U+FFFF, all of which
  // must reach the store as UTF-8.
  drive.WriteFile("Docs/lab.htm", "<meta charset=utf-8><p>Labor \xF0\x9F\x94\xAC links &rarr; rechts &#x1F980;</p>");
  drive.WriteFile("Docs/other.htm", "<p>nichts hier</p>");
  QuietIndexStatus status;
  app::IndexSettings settings;
  settings.baseFolder = drive.Drive();
  settings.dbName = u"db";
  app::IndexRun index(settings, status);
  // The store file is opened before the documents are stripped into it. FlushDocumentStore then
  // writes it out.
  index.Store().BeginFile(index.DbFile(u"_UTF8Dokument.txt"));
  index.StripHTML(u"T:\\Docs\\other.htm");
  index.StripHTML(u"T:\\Docs\\lab.htm");  // last: its short snippet takes nothing after it
  ASSERT_TRUE(index.FlushDocumentStore());
  const std::string store = drive.ReadFile("Datenbank/db_UTF8Dokument.txt");
  EXPECT_NE(store.find("Labor \xF0\x9F\x94\xAC links \xE2\x86\x92 rechts \xF0\x9F\xA6\x80"), std::string::npos);
  EXPECT_FALSE(platform::PosixUtf8ToWide(store) == std::nullopt) << "the store is well-formed UTF-8";
  // Title positions are made only after the store is flushed.
  search::TitelPositionenDerDatenbankErstellen(session, files);

  // Each text must find lab.htm only and show the same snippet. The page puts the text in bold as
  // UTF-8 and stays valid UTF-8.
  for (const std::u16string text : {u"\U0001F52C", u"\u2192 rechts", u"\U0001F980"}) {
    ASSERT_TRUE(run.Run(files, text));
    ASSERT_EQ(Entries(), (std::vector<std::string>{"T:\\Docs\\lab.htm##text##Labor \xF0\x9F\x94\xAC links "
                                                   "\xE2\x86\x92 rechts \xF0\x9F\xA6\x80<br>"}));
    const std::string page = drive.ReadFile("Datenbank/Temp/QY_Ergebnis.htm");
    EXPECT_NE(page.find("<b>" + platform::WideToPosixUtf8(text) + "</b>"), std::string::npos) << page;
    EXPECT_TRUE(platform::PosixUtf8ToWide(page).has_value());
  }
}

TEST(Snippet, NeverSplitsACharacter) {
  // Long lines with the hit far in: the cuts land next to multibyte characters.
  for (size_t pad = 0; pad < 8; ++pad) {
    // pad shifts all later bytes by zero to seven, and each block holds 120 four-byte plus
    // two-byte characters. Across the pads, the snippet's cuts land at different offsets inside
    // these characters.
    const std::string before = std::string(pad, 'x') + [] {
      std::string s;
      for (int i = 0; i < 120; ++i) s += "\xF0\x9F\x94\xAC\xC3\xA4";
      return s;
    }();
    const std::string line = before + " Haus " + before + before;
    const std::string s = search::SnippetUtf8(line, "Haus", true, 0, [](int64_t) { return std::string(); });
    EXPECT_TRUE(platform::PosixUtf8ToWide(s).has_value()) << pad;
    std::u16string wide = platform::PosixUtf8ToWide(line).value();
    // The same line in UTF-16, where the four-byte characters are surrogate pairs. The snippet
    // converted back must not contain the replacement character.
    const std::u16string w = search::SnippetUnicode(wide, u"Haus", true, 0, [](int64_t) { return std::u16string(); });
    EXPECT_EQ(platform::WideToPosixUtf8(w).find("\xEF\xBF\xBD"), std::string::npos) << pad;
  }
}

}  // namespace
