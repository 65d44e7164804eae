#include "app/index/word_lists.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

#include "app/index/write_to_stream.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "app/index/title_positions.h"
#include "tests/support/temp_dir.h"
#include "textlib/german_numbers.h"
#include "textlib/unicode.h"

namespace app {
namespace {

using textlib::FormatThousands;

std::u16string W(std::string_view utf8) { return platform::PosixUtf8ToWide(utf8).value(); }
std::string U(std::u16string_view text) { return platform::WideToPosixUtf8(text); }

std::string Utf16Le(std::u16string_view text, bool mark = true) {
  std::string out = mark ? "\xFF\xFE" : "";
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// The store's bytes for a text given in UTF-8.
std::string StoreBytes(std::string_view utf8, StoreKind kind) {
  return kind == StoreKind::Utf8 ? std::string(utf8) : Utf16Le(W(utf8));
}

std::optional<StoreLists> ListsOfBytes(const std::string& bytes, StoreKind kind, WordListMode mode,
                                       size_t blockBytes = size_t{1} << 20, std::u16string_view marker = u"T") {
  testsupport::TempDrive drive;
  drive.WriteFile("store.txt", bytes);
  StoreProgress progress;
  const bool cancel = false;
  return CollectStoreLists(drive.Posix("store.txt"), kind, mode, marker, progress, cancel, {blockBytes});
}

// Buckets 1-5 as "[a|b][c]..." and the paths after them, each behind a blank.
std::string Render(const StoreLists& lists) {
  std::string out;
  for (size_t b = 0; b < 5; ++b) {
    out += "[";
    for (size_t i = 0; i < lists.lists[b].size(); ++i) out += (i ? "|" : "") + U(lists.lists[b][i]);
    out += "]";
  }
  for (const auto& path : lists.lists[5]) out += " " + U(path);
  return out;
}

std::string ListsOf(std::string_view text, StoreKind kind, WordListMode mode) {
  const auto lists = ListsOfBytes(StoreBytes(text, kind), kind, mode);
  return lists ? Render(*lists) : "(none)";
}

constexpr auto kUtf8 = StoreKind::Utf8;
constexpr auto kMht = StoreKind::Mht;
constexpr auto kWords = WordListMode::Words;
constexpr auto kPhrases = WordListMode::Phrases;
constexpr auto kBoth = WordListMode::Both;

TEST(WordLists, TokensAndBuckets) {
  const std::string x120(120, 'x');
  const std::string x119lt = std::string(119, 'x') + "<";
  struct Case {
    std::string line;
    StoreKind kind;
    WordListMode mode;
    std::string lists;
  } cases[] = {
      {"Das Haus, der Garten.", kMht, kBoth, "[Das|Das Haus|der|der Garten][Garten.|Haus][][][]"},
      {"Das Haus, der Garten.", kUtf8, kBoth, "[Das|Das Haus|der|der Garten][Garten.|Haus][][][]"},
      {"Über ähnlich 1999 éclair", kMht, kWords, "[ähnlich][][][Über][1999|éclair]"},
      // The UTF-8 store decides by the first byte: every non-ASCII letter is "other".
      {"Über ähnlich 1999 éclair", kUtf8, kWords, "[][][][][1999|éclair|ähnlich|Über]"},
      {"Öl Ölkanne Mädchen", kMht, kWords, "[][][Mädchen|Ölkanne][][]"},
      {x120 + " " + x119lt, kMht, kWords, "[][][][" + x119lt + "][]"},
      {x120 + " " + x119lt, kUtf8, kWords, "[][][][" + x119lt + "][]"},
      {"ab abc;abcd:Garten\tTor,Tür", kMht, kWords, "[abc|abcd][Garten][][Tor|Tür][]"},
      {"Einleitung, ab c, x y", kMht, kPhrases, "[ab c][][][][]"},
      {"haus Haus HAUS", kMht, kWords, "[][haus][][][]"},
      {"Was?? Haus", kMht, kWords, "[][][][][]"},
      {"Was?? Haus", kMht, kBoth, "[][Haus][][Was??|Was?? Haus][]"},
      {"Haus und ---- Garten", kMht, kBoth, "[][][][][]"},
      {"Haus und ____ Garten", kUtf8, kBoth, "[][][][][]"},
      {"Haus und **** Garten", kMht, kBoth, "[][][][][]"},
      {"Haus und ========== Garten", kUtf8, kBoth, "[][][][][]"},
      {"#T:\\Daten\\a.htm", kMht, kBoth, "[][][][][] #T:\\Daten\\a.htm"},
      {"#T:\\Daten\\b.htm  ", kUtf8, kBoth, "[][][][][] #T:\\Daten\\b.htm"},
      // A page line the store escaped with one blank is text, never a document path.
      {" #T:\\Daten\\c.htm", kUtf8, kBoth, "[][][][][\\Daten\\c.htm]"},
      {" #T:\\Daten\\c.htm Haus und Tor", kMht, kBoth, "[][Haus|htm Haus und Tor][][Tor|und][\\Daten\\c.htm]"},
      {"Haus --- Garten, Haus –––– Garten, a --            --          -- b, Haus und Garten", kMht, kPhrases,
       "[][Haus und Garten][][][]"},
      {"Haus --- Garten, Haus –––– Garten, a --            --          -- b, Haus und Garten", kUtf8, kPhrases,
       "[][Haus und Garten][][][]"},
      {"''Zitat hier'', ''ab cd", kMht, kPhrases, "[][][][Zitat hier'']['ab cd]"},
      // The first character goes whole, never a byte of it.
      {"„Zitat hier''", kUtf8, kPhrases, "[][itat hier''][][][]"},
      {"„Zitat hier''", kMht, kPhrases, "[][itat hier''][][][]"},
      // Trimming takes whole characters: "à" ends in byte A0 and "Á" in 81, both kept.
      {"voilà xyÁ \u00A0Haus\u00A0", kUtf8, kWords, "[][Haus][][voilà|xyÁ][]"},
      // A TAB separates words, but a phrase needs a real blank in either mode.
      {"Haus\tGarten, Haus Tor", kMht, kPhrases, "[][Haus Tor][][][]"},
      {"Haus\tGarten, Haus Tor", kMht, kBoth, "[][Garten|Haus|Haus Tor][][Tor][]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ListsOf(c.line, c.kind, c.mode), c.lists)
        << c.line << (c.kind == kUtf8 ? " (UTF-8)" : " (MHT)") << " mode " << static_cast<int>(c.mode);
}

TEST(WordLists, FirstFormIsKept) {
  struct Case {
    std::string text;
    StoreKind kind;
    std::string lists;
  } cases[] = {
      {"haus\r\nHaus\r\nHAUS Haus\r\n", kMht, "[][haus][][][]"},
      {"HAUS\r\nhaus\r\n", kUtf8, "[][HAUS][][][]"},
      {"Über\r\nüber ÜBER\r\n", kMht, "[][][][Über][]"},
      // Bytes one per character: "Ü" (C3 9C) and "ü" (C3 BC) differ, so both stay.
      {"über\r\nÜber\r\n", kUtf8, "[][][][][über|Über]"},
  };
  for (const Case& c : cases) EXPECT_EQ(ListsOf(c.text, c.kind, kWords), c.lists) << c.text;
}

// Any block size gives the lists of the whole file: lines, CR LF pairs, UTF-16 units and
// UTF-8 characters cut at a block end are joined again.
TEST(WordLists, BlockEndsCutNothing) {
  const std::string text =
      " \r\n \r\n#T:\\a\\Übung.htm\r\n===========\r\nÄrger über Größe\rFußball, Straße; Öl:Tür\n"
      "„Zitat“ und Brötchen. Mädchen im Garten\r\n\r\n#T:\\b.htm\r\nüberall Ärger\u2028Ende";
  for (StoreKind kind : {kUtf8, kMht}) {
    const auto whole = ListsOfBytes(StoreBytes(text, kind), kind, kBoth);
    ASSERT_TRUE(whole);
    if (kind == kMht) {
      EXPECT_EQ(Render(*whole),
                "[Ärger|Ärger über Größe|Brötchen.|Ende|Fußball][Garten|Größe][Mädchen|Mädchen im Garten]"
                "[Straße|Straße; Öl:Tür|Tür|über|überall|überall Ärger|und][„Zitat“|„Zitat“ und Brötchen]"
                " #T:\\a\\Übung.htm #T:\\b.htm");
    }
    for (size_t block = 4; block <= 41; ++block) {
      const auto cut = ListsOfBytes(StoreBytes(text, kind), kind, kBoth, block);
      ASSERT_TRUE(cut);
      EXPECT_EQ(Render(*cut), Render(*whole)) << "block " << block << (kind == kUtf8 ? " UTF-8" : " MHT");
    }
  }
}

// Stores larger than the 20,000,000-byte pieces they were once cut into: "Ärger" across
// that position (its UTF-8 "Ä" split by it; in UTF-16 starting a piece that would have no
// byte-order mark) and the last word of the store arrive whole.
TEST(WordLists, StoresLargerThanAPiece) {
  constexpr size_t kPiece = 20000000;
  for (StoreKind kind : {kUtf8, kMht}) {
    // Units before "Ä", so that it starts one byte before the piece end (UTF-8) or at it
    // (UTF-16: the mark FF FE, then two bytes per unit).
    const size_t before = kind == kUtf8 ? kPiece - 1 : (kPiece - 2) / 2;
    std::string text;
    while (text.size() + 64 < before) text += " \r\n#T:\\x.htm\r\nHaus Garten Wort\r\n";
    text.append(before - text.size(), ' ');
    text += "Ärger\r\nZebraschluss";
    const std::string bytes = StoreBytes(text, kind);
    ASSERT_GT(bytes.size(), kPiece);
    ASSERT_EQ(bytes.substr(kPiece - 1, 2), kind == kUtf8 ? "\xC3\x84" : std::string("\x00\xC4", 2));
    const auto lists = ListsOfBytes(bytes, kind, kWords);
    ASSERT_TRUE(lists);
    const std::vector<std::u16string> aerger = {u"Ärger"}, none;
    EXPECT_EQ(lists->lists[0], kind == kMht ? aerger : none);
    EXPECT_EQ(lists->lists[1], (std::vector<std::u16string>{u"Garten", u"Haus"}));
    EXPECT_EQ(lists->lists[2], none);
    EXPECT_EQ(lists->lists[3], (std::vector<std::u16string>{u"Wort", u"Zebraschluss"}));
    EXPECT_EQ(lists->lists[4], kind == kUtf8 ? aerger : none);
    EXPECT_EQ(lists->lists[5], (std::vector<std::u16string>{u"#T:\\x.htm"}));
  }
}

TEST(WordLists, UnicodeStoreWithoutMarkIsReadAsAnsi) {
  const auto lists = ListsOfBytes("Gr\xF6\xDF" "e Haus", kMht, kWords);
  ASSERT_TRUE(lists);
  EXPECT_EQ(Render(*lists), "[][Größe|Haus][][][]");
}

// ---- Lines longer than a piece ----

std::optional<StoreLists> ListsWith(const std::string& bytes, StoreKind kind, WordListMode mode,
                                    const StoreReadOptions& options, StoreListStats* stats = nullptr,
                                    std::u16string_view marker = u"T") {
  testsupport::TempDrive drive;
  drive.WriteFile("store.txt", bytes);
  StoreProgress progress;
  const bool cancel = false;
  return CollectStoreLists(drive.Posix("store.txt"), kind, mode, marker, progress, cancel, options, stats);
}

StoreReadOptions Pieces(size_t pieceUnits, size_t blockBytes = size_t{1} << 20) {
  StoreReadOptions options;
  options.pieceUnits = pieceUnits;
  options.blockBytes = blockBytes;
  return options;
}

// A line longer than a piece is read in pieces of it. Where the cuts fall at a "," (or
// nothing of the line is filed) its lists are those of the line read whole, at any block
// size; what decides about the line as a whole (where its text starts, "==========",
// "----", "****", "??") holds for every piece, also where it stands across a cut.
TEST(WordLists, ALongLineInPiecesHoldsWhatTheWholeLineHolds) {
  std::string commas;  // a "," in the second half of every piece of 64 units
  for (int i = 0; i < 40; ++i) commas += "Haus und Garten " + std::to_string(i) + ", ";
  const std::string x60(60, 'x');  // no delimiter: the first cut falls at unit 64
  const struct {
    std::string what, line;
    WordListMode mode;
    bool filesNothing;
  } cases[] = {
      {"commas", commas, kBoth, false},
      {"commas, words only", commas, kWords, false},
      {"commas, phrases only", commas, kPhrases, false},
      {"four dashes at its end", commas + "----", kBoth, true},
      {"ten equals across a cut", x60 + "==========" + commas, kBoth, true},
      {"four stars across a cut", x60 + "xx****" + commas, kBoth, true},
      {"question marks at its end, words only", commas + "Was??", kWords, true},
      {"question marks at its end, both", commas + "Was??", kBoth, false},
      {"the database's marker behind one blank", " #T:\\a.htm " + commas, kBoth, false},
      {"the database's marker behind blanks longer than a piece", std::string(150, ' ') + "#T:\\a.htm " + commas,
       kBoth, false},
      {"text behind blanks and TABs longer than a piece",
       std::string(100, ' ') + "\t\t" + std::string(50, ' ') + commas, kBoth, false},
  };
  const std::string after = "\r\nTor Ende\r\n";
  for (StoreKind kind : {kUtf8, kMht}) {
    const std::string only = Render(ListsWith(StoreBytes(after, kind), kind, kBoth, {}).value());
    for (const auto& c : cases) {
      const std::string label = c.what + (kind == kUtf8 ? " (UTF-8)" : " (MHT)");
      const std::string bytes = StoreBytes(c.line + after, kind);
      const auto whole = ListsWith(bytes, kind, c.mode, {});
      ASSERT_TRUE(whole) << label;
      if (c.filesNothing) {
        EXPECT_EQ(Render(*whole), Render(ListsWith(StoreBytes(after, kind), kind, c.mode, {}).value())) << label;
      } else {
        EXPECT_NE(Render(*whole), only) << label;
      }
      for (const size_t block : {size_t{7}, size_t{64}, size_t{1} << 20}) {
        const auto cut = ListsWith(bytes, kind, c.mode, Pieces(64, block));
        ASSERT_TRUE(cut) << label;
        EXPECT_EQ(Render(*cut), Render(*whole)) << label << ", block " << block;
      }
    }
  }
}

// Cut at a blank, a phrase across the cut becomes the phrases on either side of it; the
// words are the same.
TEST(WordLists, APhraseAcrossACutIsTheOnlyDifference) {
  std::string line;  // "w00 w01 ... w29": words of 3 units, each blank at 4i + 3
  for (int i = 0; i < 30; ++i) line += (i ? " w" : "w") + std::string(i < 10 ? "0" : "") + std::to_string(i);
  for (StoreKind kind : {kUtf8, kMht}) {
    const std::string bytes = StoreBytes(line + "\r\n", kind);
    EXPECT_EQ(Render(ListsWith(bytes, kind, kWords, Pieces(64)).value()),
              Render(ListsWith(bytes, kind, kWords, {}).value()));
    // The last blank before unit 64 is the one at 63, after "w15".
    const auto whole = ListsWith(bytes, kind, kPhrases, {}).value();
    const auto cut = ListsWith(bytes, kind, kPhrases, Pieces(64)).value();
    EXPECT_EQ(whole.lists[3], (std::vector<std::u16string>{W(line)}));
    EXPECT_EQ(cut.lists[3], (std::vector<std::u16string>{W(line.substr(0, 63)), W(line.substr(64))}));
  }
}

// A run of more than a piece without any delimiter is cut at a character boundary: no
// UTF-8 sequence and no surrogate pair is parted.
TEST(WordLists, ACutNeverPartsACharacter) {
  std::string umlauts = "x";  // then "ä" at odd bytes, so byte 64 continues one
  for (int i = 0; i < 50; ++i) umlauts += "ä";
  const auto utf8 = ListsWith(umlauts + "\r\n", kUtf8, kWords, Pieces(64)).value();
  // Pieces of 63 and 38 bytes: "x" and 31 "ä", then 19 "ä" (filed under "other").
  std::u16string first = u"x", second;
  for (int i = 0; i < 31; ++i) first += u"ä";
  for (int i = 0; i < 19; ++i) second += u"ä";
  EXPECT_EQ(utf8.lists[3], (std::vector<std::u16string>{first}));
  EXPECT_EQ(utf8.lists[4], (std::vector<std::u16string>{second}));

  std::u16string faces = u"x";
  for (int i = 0; i < 40; ++i) faces += u"\U0001F600";  // pairs at units 1-2, ..., 63-64
  const auto mht = ListsWith(Utf16Le(faces + u"\r\n"), kMht, kWords, Pieces(64)).value();
  EXPECT_EQ(mht.lists[3], (std::vector<std::u16string>{faces.substr(0, 63)}));
  EXPECT_EQ(mht.lists[4], (std::vector<std::u16string>{faces.substr(63)}));
}

// No document path is longer than a piece: such a line is text, and it is not filed when
// it starts with the database's marker.
TEST(WordLists, ALineLongerThanAPieceIsNoDocument) {
  std::string longPath;
  for (int i = 0; i < 20; ++i) longPath += "Ordner, ";
  for (StoreKind kind : {kUtf8, kMht}) {
    for (std::u16string_view marker : {u"T", u"Q"}) {
      StoreListStats stats;
      const std::string store = StoreBytes("#T:\\a.htm\r\n#T:\\" + longPath + "\r\n", kind);
      const auto lists = ListsWith(store, kind, kBoth, Pieces(64), &stats, marker);
      ASSERT_TRUE(lists);
      EXPECT_EQ(lists->lists[5], (std::vector<std::u16string>{u"#T:\\a.htm"})) << U(marker);
      EXPECT_EQ(stats.documents, 1);
      EXPECT_EQ(lists->lists[2].empty(), marker == u"T") << U(marker);  // "Ordner"
    }
  }
}

// However long a line, the reader holds a piece and a block of it: a line of 1 MB read
// with pieces and blocks of 4 KB gives the lists of the line read whole.
TEST(WordLists, TheReaderHoldsAPieceOfALongLine) {
  std::string line;
  while (line.size() < (size_t{1} << 20)) line += "Haus und Garten " + std::to_string(line.size() % 997) + ", ";
  for (StoreKind kind : {kUtf8, kMht}) {
    const std::string bytes = StoreBytes(line + "\r\nEnde\r\n", kind);
    StoreListStats whole, cut;
    const auto inOne = ListsWith(bytes, kind, kBoth, Pieces(size_t{4} << 20), &whole);
    StoreReadOptions small = Pieces(4096, 4096);
    small.memoryBudget = 256 * 1024;
    const auto inPieces = ListsWith(bytes, kind, kBoth, small, &cut);
    ASSERT_TRUE(inOne && inPieces);
    EXPECT_EQ(Render(*inPieces), Render(*inOne));
    const int64_t unit = kind == kUtf8 ? 1 : 2;
    EXPECT_GT(whole.lineBytes, int64_t{1} << 20);
    EXPECT_LE(cut.lineBytes, 4096 + unit * (4096 + 4096 + 64)) << (kind == kUtf8 ? "UTF-8" : "MHT");
    EXPECT_LE(cut.peakBytes, int64_t(small.memoryBudget));
  }
}

// Only a line that starts with the marker is a document path. Page text with blanks or
// other white space before a marker (the store escapes such a line with one, a page may
// bring more of its own) is filed as text, and the run counts no document for it.
TEST(WordLists, WhiteSpaceBeforeAMarkerMakesPageText) {
  class Counting : public StoreProgress {
   public:
    void Counted(int64_t total) override { counted = total; }
    int64_t counted = -1;
  };
  const struct {
    std::string line;
    bool path;
  } cases[] = {
      {"#T:\\Daten\\c.htm", true},
      {"#T:\\Daten\\c.htm  \t", true},
      {" #T:\\Daten\\c.htm", false},
      {"  #T:\\Daten\\c.htm", false},
      {"       #T:\\Daten\\c.htm", false},
      {"\t#T:\\Daten\\c.htm", false},
      {" \t  #T:\\Daten\\c.htm  ", false},
      {"\u00A0\u00A0#T:\\Daten\\c.htm", false},
      {"  #Q:\\Daten\\c.htm", false},
  };
  for (StoreKind kind : {kUtf8, kMht}) {
    for (const auto& c : cases) {
      const std::string label = c.line + (kind == kUtf8 ? " (UTF-8)" : " (MHT)");
      testsupport::TempDrive drive;
      drive.WriteFile("store.txt", StoreBytes(" \r\n#T:\\echt.htm\r\n==========\r\n" + c.line + "\r\nHaus\r\n", kind));
      Counting progress;
      StoreListStats stats;
      const bool cancel = false;
      const auto lists = CollectStoreLists(drive.Posix("store.txt"), kind, kBoth, u"T", progress, cancel, {}, &stats);
      ASSERT_TRUE(lists) << label;
      std::vector<std::u16string> paths = {u"#T:\\echt.htm"};
      if (c.path) paths.insert(paths.begin(), u"#T:\\Daten\\c.htm");
      EXPECT_EQ(lists->lists[5], paths) << label;
      EXPECT_EQ(stats.documents, c.path ? 2 : 1) << label;
      EXPECT_EQ(progress.counted, c.path ? 2 : 1) << label;
      const std::vector<std::u16string> text = {u"\\Daten\\c.htm"}, none;
      EXPECT_EQ(lists->lists[4], c.path ? none : text) << label;
    }
  }
}

TEST(WordLists, CollationKeysOrderAsTheListCompares) {
  std::vector<std::u16string> words = {u"Haus", u"haus", u"HAUS", u"Häuser", u"Hauser", u"Straße", u"Strasse",
                                       u"Öl", u"Ol", u"oel", u"Zebra", u"ähnlich", u"ahnlich", u"1999", u"éclair",
                                       u"eclair", u"a-b", u"ab", u"a b", u" ", u"#C:\\x", u"", u"Ärger", u"ärger"};
  std::mt19937 rng(7);
  std::shuffle(words.begin(), words.end(), rng);
  for (const auto& a : words) {
    for (const auto& b : words) {
      const int byCompare = textlib::CompareTextProc(a, b, platform::GetUserDefaultLcid());
      const std::string ka = CollationKey(a), kb = CollationKey(b);
      const int byKey = ka < kb ? -1 : ka == kb ? 0 : 1;
      EXPECT_EQ(byKey, byCompare) << U(a) << " vs " << U(b);
    }
  }
}

// ---- The whole run over a database ----

class RecordingStatus : public WordListStatus {
 public:
  void SetCaption(std::u16string_view text) override { captions.emplace_back(text); }
  void SetLabel(std::u16string_view text) override { labels.emplace_back(text); }
  void SetProgressMax(int64_t max) override { progressMax = max; }
  void SetDocumentButtons(bool ansi, bool utf8, bool mht) override { buttons = {ansi, utf8, mht}; }
  void SetRelocationDrive(std::u16string_view drive) override { relocation = std::u16string(drive); }
  void ShowInformation(std::u16string_view text) override { boxes.emplace_back(text); }
  void ShowError(std::u16string_view text) override { boxes.emplace_back(text); }
  void ProcessMessages() override {
    ++pumps;
    if (cancelAtPump && pumps >= cancelAtPump) SortAbbrechen(*this, cancel);
  }

  std::vector<std::u16string> captions, labels, boxes;
  int64_t progressMax = -1;
  std::array<bool, 3> buttons = {false, false, false};
  std::optional<std::u16string> relocation;
  int pumps = 0, cancelAtPump = 0;
  bool cancel = false;
};

class Database {
 public:
  Database() { std::filesystem::create_directories(drive.Posix("Datenbank/Temp")); }
  void Write(std::string_view relative, std::string_view bytes) { drive.WriteFile(relative, bytes); }
  std::string Read(std::string_view relative) const { return drive.ReadFile(relative); }
  bool Exists(std::string_view relative) const { return std::filesystem::exists(drive.Posix(relative)); }
  WordListOutcome Run(RecordingStatus& status, WordListMode mode = kBoth) {
    return SortierteListenErstellen(drive.Drive(), u"db", mode, status, status.cancel);
  }
  testsupport::TempDrive drive;
};

TEST(WordLists, WritesBothListsByteForByte) {
  Database db;
  db.Write("a.htm", "x");
  db.Write("Datenbank/db.dat", "PFAD_UND_ENDUNGEN= T:\\ *.htm\r\nT:\\a.htm\r\n");
  db.Write("Datenbank/db_UTF8Dokument.txt", " \r\n \r\n#T:\\a.htm\r\n====\r\nÄrger im Garten, über alles.\r\n");
  db.Write("Datenbank/db_MHTtext.txt",
           Utf16Le(u" \r\n#T:\\m\\b.mht\r\n=====\r\n \r\nÄrger im Garten\r\n \r\n#T:\\m\\a.mht\r\n=====\r\n"));
  db.Write("Datenbank/Temp/SplitDokument001.txt", "old piece");
  RecordingStatus status;
  ASSERT_EQ(db.Run(status), WordListOutcome::Done);
  EXPECT_EQ(db.Read("Datenbank/db_Phrasen_Woerter_Utf8Liste.txt"),
            "alles.\r\nGarten\r\n====\r\n\xC3\x84rger\r\n\xC3\x84rger im Garten\r\n\xC3\xBC" "ber\r\n\xC3\xBC" "ber alles\r\n"
            " \r\n#T:\\a.htm\r\n");
  EXPECT_EQ(db.Read("Datenbank/db_Phrasen_Woerter_MHTListe.txt"),
            Utf16Le(u"Ärger\r\nÄrger im Garten\r\nGarten\r\n=====\r\n#T:\\m\\a.mht\r\n#T:\\m\\b.mht\r\n"));
  EXPECT_FALSE(db.Exists("Datenbank/Temp/SplitDokument001.txt"));
  EXPECT_EQ(status.labels, (std::vector<std::u16string>{u"Sortierte Liste von: db_UTF8Dokument.txt",
                                                        u"Sortierte Liste von: db_MHTtext.txt", u"Fertig"}));
  EXPECT_EQ(status.captions.front(), u"Sortierung von: \"db\" läuft.");
  EXPECT_EQ(status.captions.back(), u"");
  EXPECT_EQ(status.progressMax, 2);  // the MHT store's documents
  EXPECT_EQ(status.buttons, (std::array<bool, 3>{false, true, true}));
  EXPECT_FALSE(status.relocation);  // the first listed path exists
  EXPECT_TRUE(status.boxes.empty());
}

std::string ManyDocuments() {
  std::string store;
  for (int i = 1; i <= 3000; ++i)
    store += " \r\n#T:\\d" + std::to_string(i) + ".htm\r\nHaus Garten Wort Nummer " + std::to_string(i) + "\r\n";
  return store;
}

TEST(WordLists, CaptionShowsTheDocumentUnderWay) {
  Database db;
  db.Write("Datenbank/db_UTF8Dokument.txt", ManyDocuments());
  RecordingStatus status;
  ASSERT_EQ(db.Run(status), WordListOutcome::Done);
  EXPECT_EQ(status.progressMax, 3000);
  const auto shown = std::find_if(status.captions.begin(), status.captions.end(),
                                  [](const std::u16string& c) { return c.starts_with(u"UTF8 "); });
  ASSERT_NE(shown, status.captions.end());
  std::string numberText = U(shown->substr(5, shown->find(u' ', 5) - 5));
  std::erase(numberText, '.');
  const int64_t number = std::stoll(numberText);
  EXPECT_EQ(*shown, u"UTF8 " + FormatThousands(number) + u" von 3.000 T:\\d" + W(std::to_string(number)) + u".htm");
}

TEST(WordLists, ACancelledRunWritesNothing) {
  for (int cancelAt : {1, 3}) {
    Database db;
    db.Write("Datenbank/db_UTF8Dokument.txt", ManyDocuments());
    db.Write("Datenbank/db_Phrasen_Woerter_Utf8Liste.txt", "old list");
    RecordingStatus status;
    status.cancelAtPump = cancelAt;
    EXPECT_EQ(db.Run(status), WordListOutcome::Cancelled);
    EXPECT_EQ(db.Read("Datenbank/db_Phrasen_Woerter_Utf8Liste.txt"), "old list");
    EXPECT_FALSE(db.Exists("Datenbank/db_Phrasen_Woerter_MHTListe.txt"));
    EXPECT_EQ(status.captions.back(), kSortCancelText);
    EXPECT_NE(status.labels.back(), u"Fertig");
  }
}

TEST(WordLists, NoStoreShowsTheBox) {
  Database db;
  RecordingStatus status;
  EXPECT_EQ(db.Run(status), WordListOutcome::NoDocuments);
  EXPECT_EQ(status.boxes, (std::vector<std::u16string>{
                              u"Für die Datenbank \"db\" existieren keine Dokumente, die sortiert werden könnten!"}));
}

// A database of web archives only lists no path in its description: the run takes the
// drive under which the description is found and builds the MHT list.
TEST(WordLists, ArchivesOnlyDatabase) {
  Database db;
  db.Write("Datenbank/db.dat", "PFAD_UND_ENDUNGEN= T:\\ *.mht\r\n");
  db.Write("Datenbank/db_UTF8Dokument.txt", "");
  db.Write("Datenbank/db_MHTtext.txt", Utf16Le(u" \r\n#T:\\a.mht\r\n=====\r\n \r\nHaus\r\n"));
  RecordingStatus status;
  ASSERT_EQ(db.Run(status), WordListOutcome::Done);
  EXPECT_EQ(status.relocation, u"T");  // the description is found under T:
  EXPECT_EQ(db.Read("Datenbank/db_Phrasen_Woerter_MHTListe.txt"), Utf16Le(u"Haus\r\n=====\r\n#T:\\a.mht\r\n"));
  EXPECT_FALSE(db.Exists("Datenbank/db_Phrasen_Woerter_Utf8Liste.txt"));
}

TEST(WordLists, AnUnwritableListIsReported) {
  Database db;
  db.Write("Datenbank/db_UTF8Dokument.txt", "Haus und Garten\r\n");
  std::filesystem::create_directories(db.drive.Posix("Datenbank/db_Phrasen_Woerter_Utf8Liste.txt"));
  RecordingStatus status;
  EXPECT_EQ(db.Run(status), WordListOutcome::WriteFailed);
  ASSERT_EQ(status.boxes.size(), 1u);
  EXPECT_TRUE(status.boxes[0].starts_with(u"Die Datei T:\\Datenbank\\db_Phrasen_Woerter_Utf8Liste.txt kann nicht"));
  EXPECT_NE(status.labels.back(), u"Fertig");
}

// A store of a few MB in the form a build writes it: documents, page text with words in
// several cases and with umlauts, phrases, repeats near and far, and escaped page lines.
std::string GeneratedStore(StoreKind kind, size_t bytes) {
  std::mt19937 rng(4711);
  const std::vector<std::string> syllables = {"haus", "Gar", "ten", "über", "Ärger", "öl", "Stra", "ße", "mäd",
                                              "chen", "tür", "Zeit", "ung", "Berg", "a", "e", "lich", "Fuß"};
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 20000; ++i) {
    std::string word;
    for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) word += syllables[rng() % syllables.size()];
    if (rng() % 4 == 0) word = U(textlib::UnicodeUpperCase(W(word)));
    vocabulary.push_back(word);
  }
  const char* separators[] = {" ", " ", " ", " ", ", ", ". ", "; ", ": "};
  std::string text;
  for (int doc = 1; text.size() < bytes; ++doc) {
    text += " \r\n \r\n#T:\\docs\\Seite " + std::to_string(doc % 700) + ".htm\r\n==========\r\n";
    for (int line = 0, lines = 3 + static_cast<int>(rng() % 8); line < lines; ++line) {
      if (rng() % 50 == 0) text += " #T:\\forged\\" + std::to_string(rng() % 9) + ".htm steht da\r\n";
      for (int w = 0, words = 4 + static_cast<int>(rng() % 20); w < words; ++w) {
        // Skewed: a few words very often, most of them rarely.
        const size_t pick = static_cast<size_t>(std::pow(static_cast<double>(rng() % 10000) / 10000.0, 3) * 20000);
        text += vocabulary[pick] + separators[rng() % 8];
      }
      text += "\r\n";
    }
  }
  return StoreBytes(text, kind);
}

// Sorting in runs on disk gives byte for byte the list of today's sort in memory, in any
// number of runs and merge passes, and keeps within its budget.
TEST(WordLists, RunsOnDiskGiveTheListOfOneSortInMemory) {
  for (StoreKind kind : {kUtf8, kMht}) {
    testsupport::TempDrive drive;
    drive.WriteFile("store.txt", GeneratedStore(kind, size_t{3} << 20));
    const std::string store = drive.Posix("store.txt");
    for (WordListMode mode : {kPhrases, kBoth}) {
      const std::string label = std::string(kind == kUtf8 ? "UTF-8" : "MHT") + " mode " + std::to_string(int(mode));
      StoreProgress progress;
      const bool cancel = false;
      const auto inMemory = CollectStoreLists(store, kind, mode, u"T", progress, cancel);
      ASSERT_TRUE(inMemory) << label;
      ASSERT_TRUE(WriteToStream(WordListText(*inMemory, kind), drive.Drive(u"today.txt"), kind == kUtf8 ? 65001 : 1200));
      const std::string today = drive.ReadFile("today.txt");

      StoreListStats whole;
      ASSERT_EQ(WriteStoreList(store, kind, mode, u"T", progress, cancel, drive.Posix("whole.txt"), {}, &whole),
                StoreListResult::Done);
      EXPECT_EQ(whole.runs, 0) << label;
      EXPECT_EQ(drive.ReadFile("whole.txt"), today) << label;

      for (const size_t fanIn : {size_t{64}, size_t{3}}) {
        StoreReadOptions small;
        small.memoryBudget = 256 * 1024;
        small.mergeFanIn = fanIn;
        StoreListStats stats;
        ASSERT_EQ(WriteStoreList(store, kind, mode, u"T", progress, cancel, drive.Posix("runs.txt"), small, &stats),
                  StoreListResult::Done);
        EXPECT_GT(stats.runs, int64_t(fanIn == 3 ? 6 : 3)) << label;
        EXPECT_LE(stats.peakBytes, int64_t(small.memoryBudget)) << label;
        EXPECT_EQ(stats.documents, inMemory->documents) << label;
        EXPECT_TRUE(drive.ReadFile("runs.txt") == today) << label << " fan-in " << fanIn;
      }
    }
    // Nothing is left beside the lists: the runs never had a name.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(drive.Posix())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"runs.txt", "store.txt", "today.txt", "whole.txt"}));
  }
}

// A run that cannot be written, a cancel during the merge, each keeps the old list and
// leaves no temporary.
TEST(WordLists, AFailedOrCancelledRunKeepsTheOldList) {
  testsupport::TempDrive drive;
  drive.WriteFile("store.txt", GeneratedStore(kUtf8, size_t{1} << 20));
  drive.WriteFile("list.txt", "old list");
  StoreReadOptions small;
  small.memoryBudget = 128 * 1024;
  StoreProgress progress;
  bool cancel = false;
  for (const int64_t nth : {1, 5, 40}) {
    platform::ScopedFaults full(*platform::ParseFaultPlan("write:" + std::to_string(nth) + ":ENOSPC"));
    EXPECT_EQ(WriteStoreList(drive.Posix("store.txt"), kUtf8, kBoth, u"T", progress, cancel, drive.Posix("list.txt"),
                             small),
              StoreListResult::WriteFailed)
        << nth;
    EXPECT_EQ(platform::LastError(), ENOSPC);
  }
  // Cancelled while the runs are merged, at the run's last tick of the progress.
  class Ticks : public StoreProgress {
   public:
    explicit Ticks(bool& cancel, int cancelAt = 0) : cancel_(cancel), cancelAt_(cancelAt) {}
    void Tick(int64_t, int64_t, std::u16string_view) override {
      if (++ticks == cancelAt_) cancel_ = true;
    }
    int ticks = 0;

   private:
    bool& cancel_;
    int cancelAt_;
  };
  Ticks counting(cancel);
  ASSERT_EQ(WriteStoreList(drive.Posix("store.txt"), kUtf8, kBoth, u"T", counting, cancel, drive.Posix("counted.txt"),
                           small),
            StoreListResult::Done);
  std::filesystem::remove(drive.Posix("counted.txt"));
  Ticks late(cancel, counting.ticks);
  EXPECT_EQ(WriteStoreList(drive.Posix("store.txt"), kUtf8, kBoth, u"T", late, cancel, drive.Posix("list.txt"), small),
            StoreListResult::Cancelled);
  EXPECT_TRUE(drive.ReadFile("list.txt") == "old list");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(drive.Posix()), {}), 2);
}

// The temporaries a killed list build left are removed by the next one: only those of
// this database's list, and only those whose process is gone.
TEST(WordLists, TheNextBuildRemovesTheLeftoversOfAKilledOne) {
  Database db;
  db.Write("Datenbank/db_UTF8Dokument.txt", "Haus und Garten\r\n");
  // Beyond any process number the system gives.
  const std::string gone = ".tmp2147483646-a1b2c3";
  const std::string alive = ".tmp" + std::to_string(::getppid()) + "-a1b2c3";
  const std::vector<std::string> kept = {"Datenbank/db_Phrasen_Woerter_Utf8Liste.txt" + alive,
                                         "Datenbank/dbx_Phrasen_Woerter_Utf8Liste.txt" + gone,
                                         "Datenbank/db_Phrasen_Woerter_MHTListe.txt" + gone,
                                         "Datenbank/db_Phrasen_Woerter_Utf8Liste.txt.tmpx-1"};
  for (const auto& name : kept) db.Write(name, "x");
  db.Write("Datenbank/db_Phrasen_Woerter_Utf8Liste.txt" + gone, std::string(4096, 'x'));
  RecordingStatus status;
  ASSERT_EQ(db.Run(status), WordListOutcome::Done);
  EXPECT_FALSE(db.Exists("Datenbank/db_Phrasen_Woerter_Utf8Liste.txt" + gone));
  for (const auto& name : kept) EXPECT_TRUE(db.Exists(name)) << name;
  EXPECT_EQ(db.Read("Datenbank/db_Phrasen_Woerter_Utf8Liste.txt"), "Garten\r\nHaus\r\nHaus und Garten\r\nund\r\n");
}

// ---- Lists belong to their store ----

constexpr std::string_view kUtf8List = "Datenbank/db_Phrasen_Woerter_Utf8Liste.txt";
constexpr std::string_view kUtf8Stamp = "Datenbank/db_Utf8Liste_Speicherstand.txt";
constexpr std::string_view kUtf8Store = "Datenbank/db_UTF8Dokument.txt";
constexpr std::string_view kMhtList = "Datenbank/db_Phrasen_Woerter_MHTListe.txt";
constexpr std::string_view kMhtStamp = "Datenbank/db_MHTListe_Speicherstand.txt";
constexpr std::string_view kMhtStore = "Datenbank/db_MHTtext.txt";

// Beside each list a stamp file records the store it was made from, in the form and with
// the stamp of the title positions' first line; the list file itself stays plain text. A
// store that changes afterwards (a rebuild makes it anew, an update lets it grow) no
// longer owns the list that stays beside it.
TEST(WordLists, AListRecordsTheStoreItWasMadeFrom) {
  const std::string utf8 = "Haus und Garten\r\n";
  const std::string mht = Utf16Le(u" \r\n#T:\\a.mht\r\n=====\r\n \r\nHaus\r\n");
  const struct {
    std::string what;
    std::optional<std::string> store;  // the UTF-8 store afterwards; nullopt: removed
    bool stampThere;
    std::string stamp;  // the stamp file afterwards, when not empty
    bool belongs;
  } cases[] = {
      {"unchanged", utf8, true, "", true},
      {"written again, the same bytes", utf8, true, "", true},
      {"the same size, another text", "Haus und Gurten\r\n", true, "", false},
      {"grown at its end", utf8 + "Tor\r\n", true, "", false},
      {"made anew, smaller", "Tor\r\n", true, "", false},
      {"removed", std::nullopt, true, "", false},
      {"the stamp file removed", utf8, false, "", false},
      {"a stamp file of another form", utf8, true, "Speicherstand 17\r\n", false},
  };
  for (const auto& c : cases) {
    Database db;
    db.Write(kUtf8Store, utf8);
    db.Write(kMhtStore, mht);
    RecordingStatus status;
    ASSERT_EQ(db.Run(status), WordListOutcome::Done) << c.what;
    EXPECT_EQ(db.Read(kUtf8List), "Garten\r\nHaus\r\nHaus und Garten\r\nund\r\n");
    for (const auto& [store, stamp] : {std::pair{kUtf8Store, kUtf8Stamp}, std::pair{kMhtStore, kMhtStamp}}) {
      const auto expected = app::StoreStampOf(db.drive.Drive(W(std::string(store))));
      ASSERT_TRUE(expected);
      char hash[17];
      std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(expected->hash));
      EXPECT_EQ(db.Read(stamp), "Speicherstand " + std::to_string(expected->size) + " " + hash + "\r\n") << stamp;
    }
    EXPECT_TRUE(WordListBelongsToStore(db.drive.Drive(), u"db", kUtf8));

    if (c.store) {
      db.Write(kUtf8Store, *c.store);
    } else {
      std::filesystem::remove(db.drive.Posix(kUtf8Store));
    }
    if (!c.stampThere) std::filesystem::remove(db.drive.Posix(kUtf8Stamp));
    if (!c.stamp.empty()) db.Write(kUtf8Stamp, c.stamp);
    EXPECT_EQ(WordListBelongsToStore(db.drive.Drive(), u"db", kUtf8), c.belongs) << c.what;
    EXPECT_TRUE(WordListBelongsToStore(db.drive.Drive(), u"db", kMht)) << c.what;
    EXPECT_EQ(db.Read(kUtf8List), "Garten\r\nHaus\r\nHaus und Garten\r\nund\r\n") << c.what;
  }
}

// The commit of a build killed after its journal was written is completed before the
// lists are made, so they are made of the new store.
TEST(WordLists, ARunCompletesTheCommitOfAKilledBuildFirst) {
  Database db;
  db.Write(kUtf8Store, "Altes Haus\r\n");
  const std::string temp = std::string(kUtf8Store) + ".tmp2147483646-abc";
  db.Write(temp, "Neuer Garten\r\n");
  db.Write("Datenbank/db.commit", db.drive.Posix(temp) + "\t" + db.drive.Posix(kUtf8Store) + "\n");
  RecordingStatus status;
  ASSERT_EQ(db.Run(status), WordListOutcome::Done);
  EXPECT_FALSE(db.Exists("Datenbank/db.commit"));
  EXPECT_EQ(db.Read(kUtf8Store), "Neuer Garten\r\n");
  EXPECT_EQ(db.Read(kUtf8List), "Garten\r\nNeuer\r\nNeuer Garten\r\n");
  EXPECT_TRUE(WordListBelongsToStore(db.drive.Drive(), u"db", kUtf8));
}

// A completed run drops the list and stamp of a store that holds no documents any more;
// a database without stores loses both lists.
TEST(WordLists, TheListOfAStoreWithoutDocumentsIsDropped) {
  const struct {
    std::string what;
    std::optional<std::string> utf8, mht;  // the stores; nullopt: none
    WordListOutcome outcome;
  } cases[] = {
      {"an MHT store of its mark alone", "Haus und Garten\r\n", std::string("\xFF\xFE"), WordListOutcome::Done},
      {"no MHT store", "Haus und Garten\r\n", std::nullopt, WordListOutcome::Done},
      {"an empty UTF-8 store", "", Utf16Le(u"Haus und Garten\r\n"), WordListOutcome::Done},
      {"no store", std::nullopt, std::nullopt, WordListOutcome::NoDocuments},
  };
  for (const auto& c : cases) {
    Database db;
    for (std::string_view file : {kUtf8List, kUtf8Stamp, kMhtList, kMhtStamp}) db.Write(file, "of an older store");
    if (c.utf8) db.Write(kUtf8Store, *c.utf8);
    if (c.mht) db.Write(kMhtStore, *c.mht);
    RecordingStatus status;
    ASSERT_EQ(db.Run(status), c.outcome) << c.what;
    const bool utf8Kept = c.utf8 && c.utf8->size() > 4, mhtKept = c.mht && c.mht->size() > 4;
    EXPECT_EQ(db.Exists(kUtf8List), utf8Kept) << c.what;
    EXPECT_EQ(db.Exists(kUtf8Stamp), utf8Kept) << c.what;
    EXPECT_EQ(db.Exists(kMhtList), mhtKept) << c.what;
    EXPECT_EQ(db.Exists(kMhtStamp), mhtKept) << c.what;
    EXPECT_EQ(WordListBelongsToStore(db.drive.Drive(), u"db", kUtf8), utf8Kept) << c.what;
    EXPECT_EQ(WordListBelongsToStore(db.drive.Drive(), u"db", kMht), mhtKept) << c.what;
  }
}

// A list whose stamp cannot be written, or that cannot be put in place once the old stamp
// is gone, is paired with no store; the box names the file that failed.
TEST(WordLists, AFailedStampPairsNoListWithTheStore) {
  const struct {
    int rename;  // of the run's renames: 1 the list's, 2 the stamp's
    std::string failedFile;
    std::string list;
  } cases[] = {
      {1, "Datenbank\\db_Phrasen_Woerter_Utf8Liste.txt", "Garten\r\nHaus\r\nHaus und Garten\r\nund\r\n"},
      {2, "Datenbank\\db_Utf8Liste_Speicherstand.txt", "Tor\r\nTor und Zaun\r\nund\r\nZaun\r\n"},
  };
  for (const auto& c : cases) {
    Database db;
    db.Write(kUtf8Store, "Haus und Garten\r\n");
    RecordingStatus first;
    ASSERT_EQ(db.Run(first), WordListOutcome::Done);
    db.Write(kUtf8Store, "Tor und Zaun\r\n");
    RecordingStatus status;
    {
      platform::ScopedFaults failing(*platform::ParseFaultPlan("rename:" + std::to_string(c.rename) + ":EIO"));
      EXPECT_EQ(db.Run(status), WordListOutcome::WriteFailed) << c.rename;
    }
    ASSERT_EQ(status.boxes.size(), 1u) << c.rename;
    EXPECT_TRUE(status.boxes[0].starts_with(u"Die Datei T:\\" + W(c.failedFile) + u" kann nicht geschrieben werden"))
        << U(status.boxes[0]);
    EXPECT_EQ(db.Read(kUtf8List), c.list) << c.rename;
    EXPECT_FALSE(db.Exists(kUtf8Stamp)) << c.rename;
    EXPECT_FALSE(WordListBelongsToStore(db.drive.Drive(), u"db", kUtf8)) << c.rename;
  }
}

}  // namespace
}  // namespace app
