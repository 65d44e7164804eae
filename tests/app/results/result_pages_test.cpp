/*
 * These tests drive TResultPageWriter::SchreibHTMLDocNeu, which turns the hit lines in
 * UniRichEdit1 into HTML result pages under Datenbank/Temp on a temporary drive, and they check
 * the bytes it writes. Each hit line has the form "path##text##snippet<br>". A fake Host supplies
 * the cancel and opened-path flags and records each browser open, while the writer and the tests
 * share one ResultPageState. ResultPageNo and MorePages pick the page file that is written
 * (QY_Ergebnis.htm, QY_Ergebnis2.htm, and so on) and decide whether it links to the next page. The
 * cases cover the exact layout, the settings sentence, duplicate dropping, escaping and bolding,
 * file URLs, zero characters, paging, cancelling and writing ahead on a worker.
 */
#include "app/results/result_pages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "platform/codepage.h"
#include "platform/file.h"
#include "tests/support/recording_sink.h"
#include "tests/support/temp_dir.h"

namespace {

using app::ResultPageHost;
using app::ResultPageState;
using app::TResultPageWriter;

// The writer reads cancel and pathOpened through SearchCancelRequested and PathOpened, and each
// OpenInBrowser call is kept in order so a test can count the opens.
class Host : public ResultPageHost {
 public:
  bool SearchCancelRequested() const override { return cancel; }
  bool PathOpened() const override { return pathOpened; }
  void StopBusyIndicator() override { ++stopped; }
  void OpenInBrowser(const std::u16string& fileName) override { opened.push_back(fileName); }
  void ProcessMessages() override {}
  bool cancel = false, pathOpened = false;
  int stopped = 0;
  std::vector<std::u16string> opened;
};

// writer is declared after state and host because its constructor takes both, and members are
// initialised in declaration order.
class ResultPages : public ::testing::Test {
 protected:
  ResultPages() : writer(state, host) {
    // Pages land under this drive root, and the database name Archiv appears in every page header.
    writer.BaseFolder = drive.Drive();
    writer.CurrentDbName = u"Archiv";
  }
  // Reads a written page as raw bytes, so UTF-8 encoding and CRLF line ends are compared exactly.
  std::string Page(const char* name) { return drive.ReadFile(std::string("Datenbank/Temp/") + name); }
  // Replaces the whole hit buffer, so no line is left over from the previous call.
  void Lines(std::initializer_list<std::u16string> lines) {
    writer.UniRichEdit1.Clear();
    for (const auto& l : lines) writer.UniRichEdit1.Add(l);
  }
  testsupport::TempDrive drive;
  ResultPageState state;
  Host host;
  TResultPageWriter writer;
};

// The fixed frame each full page starts with; the utf-8 charset it declares is checked against the
// actual bytes in later tests.
const std::string kHead =
    "<html>\r\n<Head>\r\n<Title> Quarry-HTML Suchergebnis </Title>\r\n"
    "<META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n</Head>\r\n"
    "<body bgcolor=\"#FFFFFF\" text=\"#000000\" link=\"#669900\" Vlink=\"#999999\" Alink=\"#999999\" > "
    "<font face=\"verdana, arial, helvetica\">\r\n";
const std::string kTail = "</font>\r\n</body>\r\n</html>\r\n";

// Case is ignored and part words match, so lowercase "haus" in b b.htm is bolded as well. The
// space in "b b.htm" becomes %20 in the href, while the link text keeps the raw path. The rule
// under the header has 54 underscores for this pair of settings.
TEST_F(ResultPages, PageWithTwoHitsHasTheExactLayout) {
  Lines({u"T:\\Docs\\a.htm##text##Das Haus am See<br>", u"T:\\Docs\\b b.htm##text##Ein haus.<br>"});
  writer.SchreibHTMLDocNeu(u"Haus", 2);
  const std::string expected =
      kHead +
      "Datenbankname: \"Archiv\"<br>Sucheinstellung: Gross/klein <u>egal</u> und Suchtext <u>auch als Teil</u> "
      "in einem Wort/Satz finden.\r\n"
      "<br>Suchbegriff: <font color=\"#cc0000\">\"<u>Haus\"</u><font color=\"#000000\"> wurde in 2 Dateien "
      "gefunden.<br>Es wird jeweils nur die erste Fundstelle in der Datei hier aufgelistet:<br>\r\n" +
      std::string(54, '_') + "<br><br>\r\n" +
      "<font color=\"#000000\">in: <a href=\"file://" + drive.Posix("Docs/a.htm") +
      "\" target=\"_blank\">T:\\Docs\\a.htm</a><br><font color=\"#000080\">Das <b>Haus</b> am See<br><br><br>\r\n"
      "<font color=\"#000000\">in: <a href=\"file://" + drive.Posix("Docs/b%20b.htm") +
      "\" target=\"_blank\">T:\\Docs\\b b.htm</a><br><font color=\"#000080\">Ein <b>haus</b>.<br><br><br>\r\n" +
      kTail;
  EXPECT_EQ(Page("QY_Ergebnis.htm"), expected);
  ASSERT_EQ(host.opened.size(), 1u);
  // The first page is opened once, by its backslash path under the drive.
  EXPECT_EQ(host.opened[0], drive.Drive(u"Datenbank\\Temp\\QY_Ergebnis.htm"));
  EXPECT_EQ(state.ResultPageNo, 0);
}

// With both settings on and no hits, the term is escaped in the header, "wurde NICHT gefunden"
// takes the place of the count, the rule is 36 underscores long and no entries follow.
TEST_F(ResultPages, NoHitPage) {
  writer.GrossKleinBeachten = true;
  writer.NurGanzeWoerter = true;
  writer.SchreibHTMLDocNeu(u"<i>x", 0);
  const std::string expected =
      kHead +
      "Datenbankname: \"Archiv\"<br>Sucheinstellung: Gross/Kleinschreibung <u>beachten</u> und nur <u>ganze</u> "
      "Wörter.<br>\r\n"
      "<br>Suchbegriff: <font color=\"#cc0000\">\"<u>&lt;i&gt;x\"</u><font color=\"#000000\"> wurde NICHT "
      "gefunden:<br>\r\n" +
      std::string(36, '_') + "<br><br>\r\n" + kTail;
  EXPECT_EQ(Page("QY_Ergebnis.htm"), expected);
}

// Each of the four setting pairs has its own sentence. With part-word search the rule is as long
// with hits as without (68 or 54). With whole words the rule without hits is shorter (36 or 22).
// Without hits the sentence ends in <br>.
TEST_F(ResultPages, SettingsSentenceAndRuleLength) {
  struct Row {
    bool caseSensitive, wholeWords;
    std::u16string sentence;
    size_t ruleWithHits, ruleWithout;
  } rows[] = {
      {true, true, u"Sucheinstellung: Gross/Kleinschreibung <u>beachten</u> und nur <u>ganze</u> Wörter.", 68, 36},
      {true, false,
       u"Sucheinstellung: Gross/Kleinschreibung <u>beachten</u> und Suchtext <u>auch als Teil</u> in einem "
       u"Wort/Satz finden.",
       68, 68},
      {false, true, u"Sucheinstellung: Gross/klein <u>egal</u> und <u>nur</u> ganze Wörter.", 54, 22},
      {false, false,
       u"Sucheinstellung: Gross/klein <u>egal</u> und Suchtext <u>auch als Teil</u> in einem Wort/Satz finden.", 54,
       54},
  };
  for (const auto& row : rows) {
    writer.GrossKleinBeachten = row.caseSensitive;
    writer.NurGanzeWoerter = row.wholeWords;
    for (const bool hits : {true, false}) {
      Lines({});
      if (hits) writer.UniRichEdit1.Add(u"T:\\a.htm##text##ab<br>");
      // Set before every call so that each pass writes the same page number.
      state.ResultPageNo = 2;
      writer.SchreibHTMLDocNeu(u"ab", hits ? 1 : 0);
      const std::u16string expected = u"\r\nDatenbankname: \"Archiv\"<br>" + row.sentence + (hits ? u"" : u"<br>") +
                                      u"\r\n";
      const std::u16string& page = writer.LastPage();
      // The row's rule length and the hits flag are printed to tell which pass failed.
      EXPECT_NE(page.find(expected), std::u16string::npos) << row.ruleWithHits << hits;
      const std::u16string rule = u"\r\n" + std::u16string(hits ? row.ruleWithHits : row.ruleWithout, u'_') +
                                  u"<br><br>\r\n";
      EXPECT_NE(page.find(rule), std::u16string::npos) << row.ruleWithHits << hits;
    }
  }
}

// a.htm and A.HTM differ only in case, so the second is dropped. Three lines with a count of 3
// therefore read "2 Dateien", and A.HTM never appears. With one hit the singular "Datei" and "Es
// wird nur" wording is used.
TEST_F(ResultPages, DuplicatesIgnoringCaseAreDroppedAndOneHitSaysDatei) {
  Lines({u"T:\\a.htm##text##x ab<br>", u"T:\\A.HTM##text##X AB<br>", u"T:\\b.htm##text##ab<br>"});
  writer.SchreibHTMLDocNeu(u"ab", 3);
  EXPECT_NE(writer.LastPage().find(u"> wurde in 2 Dateien gefunden."), std::u16string::npos);
  EXPECT_EQ(writer.LastPage().find(u"A.HTM"), std::u16string::npos);
  Lines({u"T:\\a.htm##text##x ab<br>"});
  state.ResultPageNo = 1;
  writer.SchreibHTMLDocNeu(u"ab", 1);
  EXPECT_NE(writer.LastPage().find(u"> wurde in 1 Datei gefunden.<br>Es wird nur die erste Fundstelle"),
            std::u16string::npos);
}

// Each row gives a hit line, a term, the case flag and the text that follows the snippet's colour
// tag up to the line end. Markup and quotes in the snippet are escaped, and only its final <br>
// stays as markup. \r\n becomes two blanks and \r becomes one. The last row's two-blank term, with
// case on, bolds neither "Guten Tag" nor "Guten\tTag".
TEST_F(ResultPages, EscapingAndBolding) {
  struct Row {
    std::u16string line, term;
    bool caseSensitive;
    std::u16string entryTail;  // what follows the link's "<font color="#000080">"
  } rows[] = {
      {u"T:\\a.htm##text##<script>alert(1)</script> Haus<br>", u"Haus", false,
       u"&lt;script&gt;alert(1)&lt;/script&gt; <b>Haus</b><br><br><br>"},
      // Only the last occurrence after the link is bold; the path's is not.
      {u"T:\\Haus.htm##text##Haus und Haus<br>", u"Haus", true, u"Haus und <b>Haus</b><br><br><br>"},
      // Case on: the other case is not bold.
      {u"T:\\a.htm##text##HAUS<br>", u"Haus", true, u"HAUS<br><br><br>"},
      // The trimmed term's length, and "&" escaped inside the bold part.
      {u"T:\\a.htm##text##R&D und mehr<br>", u" r&d ", false, u"<b>R&amp;D</b> und mehr<br><br><br>"},
      // A term that matches markup words does not reach into markup.
      {u"T:\\a.htm##text##font<br>", u"font", false, u"<b>font</b><br><br><br>"},
      {u"T:\\a.htm##text##a<br>b\"c'<br>", u"zz", false, u"a&lt;br&gt;b&quot;c&#39;<br><br><br>"},
      {u"T:\\a.htm##text##eins\r\nzwei\rdrei<br>", u"zz", false, u"eins  zwei drei<br><br><br>"},
      // A blank of the term takes a run of blanks, as in the search.
      {u"T:\\a.htm##text##Guten  Tag und Guten\u00A0 Tag<br>", u"guten tag", false,
       u"Guten  Tag und <b>Guten\u00A0 Tag</b><br><br><br>"},
      {u"T:\\a.htm##text##Guten Tag, Guten\tTag<br>", u"Guten  Tag", true, u"Guten Tag, Guten\tTag<br><br><br>"},
  };
  for (const auto& row : rows) {
    Lines({row.line});
    writer.GrossKleinBeachten = row.caseSensitive;
    state.ResultPageNo = 2;
    writer.SchreibHTMLDocNeu(row.term, 1);
    const std::u16string& page = writer.LastPage();
    // 22 is the length of <font color="#000080">, so the substring starts right after it and runs
    // to the entry's CRLF.
    const size_t at = page.find(u"<font color=\"#000080\">");
    ASSERT_NE(at, std::u16string::npos);
    EXPECT_EQ(page.substr(at + 22, page.find(u"\r\n", at) - at - 22), row.entryTail)
        << platform::WideToPosixUtf8(row.line);
  }
  // A line that is no entry is escaped as a whole, with its last occurrence bold.
  Lines({u"<b>Haus</b>##text##"});
  writer.GrossKleinBeachten = false;
  writer.SchreibHTMLDocNeu(u"haus", 1);
  EXPECT_NE(writer.LastPage().find(u"\r\n&lt;b&gt;<b>Haus</b>&lt;/b&gt;##text##\r\n"), std::u16string::npos);
}

// The drive letter is dropped and backslashes become slashes. Non-ASCII is percent-encoded as
// UTF-8 bytes (ü is %C3%BC). #, %, quote, < and > are percent-encoded, so a path cannot end the
// href attribute.
TEST_F(ResultPages, LinksAreRealFileUrls) {
  EXPECT_EQ(app::FileUrl(u"C:\\Docs\\x.htm"), u"file:///Docs/x.htm");
  EXPECT_EQ(app::FileUrl(u"C:\\Bücher\\a#b%c.htm"), u"file:///B%C3%BCcher/a%23b%25c.htm");
  EXPECT_EQ(app::FileUrl(u"C:\\\"><script>"), u"file:///%22%3E%3Cscript%3E");
  EXPECT_EQ(app::HtmlEscape(u"a<b>&\"'"), u"a&lt;b&gt;&amp;&quot;&#39;");
}

// The POSIX path a file:// URL names, its %XX taken back to bytes.
std::string UrlPath(std::string_view url) {
  std::string path;
  for (size_t i = std::string_view("file://").size(); i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      path.push_back(static_cast<char>(std::stoi(std::string(url.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      path.push_back(url[i]);
    }
  }
  return path;
}

// A name on the disk that is no UTF-8 comes from the store as its bytes
// (platform::PosixNameToWide): its link names those very bytes, so it opens the file; the
// page shows them in code page 1252 and stays proper UTF-8. Long paths are linked whole.
TEST_F(ResultPages, LinksOpenNamesThatAreNoUtf8AndLongPaths) {
  // deep becomes 20 segments of 200 'v' plus a slash, 4020 bytes in all, because 19 segments give
  // only 3819.
  std::string deep;
  while (deep.size() < 3900) deep += std::string(200, 'v') + "/";
  // An empty shown skips the link-text check, which the long path uses.
  struct Row {
    std::string onDisk;  // below the drive's root
    std::string urlTail;
    std::string shown;   // the link's text after "T:\", UTF-8
  } rows[] = {
      {"M\xE4rz.htm", "M%E4rz.htm", "M\xC3\xA4rz.htm"},
      {"\xFC" "ber \xE4rger/a.htm", "%FCber%20%E4rger/a.htm", "\xC3\xBC" "ber \xC3\xA4rger\\a.htm"},
      {"caf\xC3\xA9 \xE9.htm", "caf%C3%A9%20%E9.htm", "caf\xC3\xA9 \xC3\xA9.htm"},
      {"\x80\x81.htm", "%80%81.htm", "\xE2\x82\xAC\xC2\x81.htm"},
      {deep + "lang.htm", deep + "lang.htm", ""},
  };
  for (const Row& row : rows) {
    drive.WriteFile(row.onDisk, "x");
    // The hit buffer holds T: paths with backslashes, and PosixNameToWide turns the raw bytes into
    // the wide name the store would give.
    std::string stored = "T:\\" + row.onDisk;
    for (char& c : stored)
      if (c == '/') c = '\\';
    Lines({platform::PosixNameToWide(stored) + u"##text##Haus<br>"});
    state.ResultPageNo = 2;
    writer.SchreibHTMLDocNeu(u"Haus", 1);
    // ResultPageNo 2 writes QY_Ergebnis2.htm, which is the page read back here.
    const std::string page = Page("QY_Ergebnis2.htm");
    // The page must decode as UTF-8 even when the file names on disk do not.
    EXPECT_TRUE(platform::PosixUtf8ToWide(page).has_value()) << row.urlTail;
    const size_t href = page.find("<a href=\"");
    ASSERT_NE(href, std::string::npos);
    const std::string url = page.substr(href + 9, page.find('"', href + 9) - href - 9);
    EXPECT_EQ(url, "file://" + drive.Posix(row.urlTail));
    // The decoded href has to name the regular file written above, which shows that the link
    // reaches the very bytes of the name.
    const auto st = platform::Stat(UrlPath(url));
    EXPECT_TRUE(st && st->isRegular) << row.urlTail;
    if (!row.shown.empty()) {
      EXPECT_NE(page.find("\" target=\"_blank\">T:\\" + row.shown + "</a>"), std::string::npos) << row.shown;
    }
  }
}

// A zero in a snippet, a path or the search text shows as U+FFFD: no zero byte reaches
// the page, and the words on either side stay apart as the document has them.
TEST_F(ResultPages, ZerosShowAsReplacementCharacters) {
  using namespace std::string_literals;
  // A zero character becomes U+FFFD before the remaining characters are escaped.
  EXPECT_EQ(app::HtmlEscape(u"a\0<b"s), u"a\uFFFD&lt;b");
  writer.CurrentDbName = u"Ar\0chiv"s;
  // The second line has no ## path, so it shows as plain escaped text.
  Lines({u"T:\\a\0.htm##text##Rat\0haus und \0\0Haus<br>"s, u"Zeile \0 ohne Pfad"s});
  writer.SchreibHTMLDocNeu(u"haus\0"s, 2);
  const std::string page = Page("QY_Ergebnis.htm");
  EXPECT_EQ(page.find('\0'), std::string::npos);
  // The UTF-8 bytes of U+FFFD, which must stand where each zero was.
  const std::string fffd = "\xEF\xBF\xBD";
  for (const std::string& part : {"Rat" + fffd + "haus und " + fffd + fffd + "<b>Haus</b><br>",
                                  "T:\\a" + fffd + ".htm</a>", "Zeile " + fffd + " ohne Pfad",
                                  "Datenbankname: \"Ar" + fffd + "chiv\"", "\"<u>haus" + fffd + "\"</u>"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
}

// ResultPageNo -1 with MorePages writes identical QY_Ergebnis.htm and QY_Ergebnis2.htm. The page
// ends in a link to page 2, says "bisher" because more pages follow, and leaves ResultPageNo at
// -1.
TEST_F(ResultPages, FirstPageOfAPairIsWrittenTwiceAndPagesLinkOn) {
  Lines({u"T:\\a.htm##text##ab<br>"});
  state.ResultPageNo = -1;
  state.MorePages = true;
  writer.SchreibHTMLDocNeu(u"ab", 30);
  EXPECT_EQ(Page("QY_Ergebnis.htm"), Page("QY_Ergebnis2.htm"));
  const std::string link = "<font color=\"#000000\"><a href=\"file://" + drive.Posix("Datenbank/Temp/QY_Ergebnis2.htm") +
                           "\" target=\"_blank\"><span style=\"font-family:alrial;color:black;text-decoration:none;\">"
                           "Zur nächsten Seite hier klicken</span></a><br><br><br>\r\n";
  EXPECT_NE(Page("QY_Ergebnis.htm").find(link + kTail), std::string::npos);
  EXPECT_NE(Page("QY_Ergebnis.htm").find("> wurde bisher in 30 Dateien gefunden."), std::string::npos);
  EXPECT_EQ(state.ResultPageNo, -1);

  // Page 3 links to QY_Ergebnis4.htm, and the browser is not opened again.
  state.ResultPageNo = 3;
  writer.SchreibHTMLDocNeu(u"ab", 75);
  EXPECT_NE(Page("QY_Ergebnis3.htm").find("QY_Ergebnis4.htm"), std::string::npos);
  EXPECT_EQ(host.opened.size(), 1u);  // only the first page opens the browser

  // Once MorePages is false, page 4 carries no link to a page 5.
  state.MorePages = false;
  state.ResultPageNo = 4;
  writer.SchreibHTMLDocNeu(u"ab", 76);
  EXPECT_EQ(Page("QY_Ergebnis4.htm").find("QY_Ergebnis5"), std::string::npos);
}

TEST_F(ResultPages, NonAsciiIsWrittenAsProperUtf8) {
  // ü and ß must come out as two-byte UTF-8 and the emoji, a surrogate pair in UTF-16, as four
  // bytes, with the bold covering "Grüße".
  Lines({u"T:\\a.htm##text##Grüße \U0001F600<br>"});
  writer.SchreibHTMLDocNeu(u"Grüße", 1);
  const std::string page = Page("QY_Ergebnis.htm");
  EXPECT_NE(page.find("<b>Gr\xC3\xBC\xC3\x9F" "e</b> \xF0\x9F\x98\x80<br>"), std::string::npos);
  EXPECT_TRUE(platform::PosixUtf8ToWide(page).has_value());
}

TEST_F(ResultPages, CancelAndOpenedPath) {
  Lines({u"T:\\a.htm##text##ab<br>"});
  // Cancelling with hit lines writes no file at all.
  host.cancel = true;
  writer.SchreibHTMLDocNeu(u"ab", 1);
  EXPECT_TRUE(writer.WrittenFiles().empty());
  // Without hit lines a cancel still writes the (empty) buffer.
  Lines({});
  writer.SchreibHTMLDocNeu(u"ab", 0);
  EXPECT_EQ(Page("QY_Ergebnis.htm"), "");
  host.cancel = false;
  // With pathOpened set, page 1 is written once and ResultPageNo stays 1.
  host.pathOpened = true;
  state.ResultPageNo = 1;
  Lines({u"T:\\a.htm##text##ab<br>"});
  writer.SchreibHTMLDocNeu(u"ab", 1);
  EXPECT_EQ(writer.WrittenFiles().size(), 1u);
  EXPECT_EQ(state.ResultPageNo, 1);
}

// Pages written ahead by the worker are the pages written at once, in the same order; the
// page buffer may hold entries that the page decodes; a page that cannot be written is
// reported once, when the worker is waited for.
TEST_F(ResultPages, PagesWrittenAheadAreThePagesWrittenAtOnce) {
  // Each run resets the state and writes 12 pages, passing page*3 as the count. On each page the
  // second line repeats the first but for case. Odd pages set LineOfEntry to append "!".
  const auto run = [&](bool ahead, const std::u16string& base) {
    writer.BaseFolder = base;
    writer.WriteAhead(ahead);
    state = ResultPageState{};
    std::vector<std::u16string> texts;
    for (int32_t page = 1; page <= 12; ++page) {
      Lines({u"t:\\a" + std::u16string(1, char16_t(u'a' + page)) + u".htm##text##ab cd<br>",
             u"T:\\A" + std::u16string(1, char16_t(u'A' + page)) + u".HTM##TEXT##AB CD<br>", u"T:\\b.htm##text##x ab<br>"});
      // The unary + turns the captureless lambda into a function pointer, so both arms of ?: have
      // a pointer type.
      writer.LineOfEntry = page % 2 ? +[](const std::u16string& e) { return e + u"!"; } : nullptr;
      state.MorePages = page < 12;
      state.ResultPageNo = page == 1 ? 1 : page;
      writer.SchreibHTMLDocNeu(u"ab", page * 3);
    }
    writer.LineOfEntry = nullptr;
    writer.WriteAhead(false);
    return writer.WrittenFiles();
  };
  const std::vector<std::u16string> atOnce = run(false, drive.Drive());
  std::vector<std::string> pages;
  // The drive root is stripped from the POSIX path, leaving the relative path that ReadFile
  // expects.
  for (const auto& file : atOnce) pages.push_back(drive.ReadFile(platform::PosixPath(file).substr(drive.Posix("").size())));
  ASSERT_EQ(atOnce.size(), 12u);
  // Page 3 is odd, so "!" follows the entry after its <br>, and that <br> is escaped. Nine lines
  // minus the one case duplicate give 8.
  EXPECT_NE(pages[2].find("<b>ab</b> cd&lt;br&gt;!<br><br>"), std::string::npos);  // decoded by the page
  EXPECT_NE(pages[2].find("bisher in 8 Dateien"), std::string::npos);  // one repeated line dropped

  const std::vector<std::u16string> ahead = run(true, drive.Drive());
  // WrittenFiles keeps the first run's 12 entries, and the second run appends its own 12, which
  // must match them in order.
  EXPECT_EQ(std::vector(ahead.begin() + 12, ahead.end()), atOnce);
  for (size_t i = 0; i < atOnce.size(); ++i)
    EXPECT_EQ(drive.ReadFile(platform::PosixPath(atOnce[i]).substr(drive.Posix("").size())), pages[i]) << i;
  // One browser open per run.
  EXPECT_EQ(host.opened.size(), 2u);

  // A folder in the way of page 5: the worker's write fails.
  ASSERT_EQ(std::remove(drive.Posix("Datenbank/Temp/QY_Ergebnis5.htm").c_str()), 0);
  ASSERT_EQ(::mkdir(drive.Posix("Datenbank/Temp/QY_Ergebnis5.htm").c_str(), 0755), 0);
  testsupport::ScopedRecordingSink sink;
  writer.ResetFailure();
  run(true, drive.Drive());
  EXPECT_TRUE(writer.Failed());
  ASSERT_EQ(sink->Boxes().size(), 1u);
  EXPECT_NE(sink->Boxes()[0].text.find(u"kann nicht geschrieben werden"), std::u16string::npos);
}

}  // namespace
