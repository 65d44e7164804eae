#include "search/engine/stream_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>

#include "platform/codepage.h"
#include "search/engine/store_pass.h"
#include "search/engine/text_matcher.h"
#include "tests/search/blank_runs_reference.h"
#include "tests/support/temp_dir.h"
#include "textlib/unicode.h"

namespace search {
namespace {

using textlib::TMemoryStream;

// Word characters read plainly from the Unicode tables: letters, digits, marks and "_";
// a stray byte (beyond Unicode here) or a lone surrogate counts as one.
bool PlainWordCharacter(char32_t c) {
  if (c == '_') return true;
  if (c >= 0x110000 || (c >= 0xD800 && c < 0xE000)) return true;
  for (int cat : {textlib::kCatLu, textlib::kCatLl, textlib::kCatLt, textlib::kCatLm, textlib::kCatLo,
                  textlib::kCatMn, textlib::kCatMc, textlib::kCatMe, textlib::kCatNd})
    if (textlib::IsInCategory(c, cat)) return true;
  return false;
}

// A UTF-16 character ending before p or starting at p, surrogates paired.
char32_t WideBefore(const std::u16string& hay, int64_t p) {
  const char16_t u = hay[p - 1];
  if (u >= 0xDC00 && u < 0xE000 && p >= 2 && hay[p - 2] >= 0xD800 && hay[p - 2] < 0xDC00)
    return 0x10000 + ((char32_t(hay[p - 2]) - 0xD800) << 10) + (u - 0xDC00);
  return u;
}
char32_t WideAt(const std::u16string& hay, int64_t p) {
  const char16_t u = hay[p];
  if (u >= 0xD800 && u < 0xDC00 && p + 1 < static_cast<int64_t>(hay.size()) && hay[p + 1] >= 0xDC00 && hay[p + 1] < 0xE000)
    return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (hay[p + 1] - 0xDC00);
  return u;
}

// The rules read plainly over the whole stream at once: the first (forward) or last
// (backward) character position from the start on whose characters equal the text, under
// the options and the rule for runs of blanks, with whole words tested against the real
// neighbours in the stream. *found gets the match's length in bytes.
int64_t Reference(const std::string& stream, const std::u16string& text, TViewerEncoding enc,
                  uint8_t options, int64_t start, int64_t* found = nullptr) {
  const int64_t cs = EncodingCharSize(enc);
  if (text.empty() || static_cast<int64_t>(stream.size()) < cs) return -1;
  const bool forward = !(options & kSearchBackward);
  const bool caseSensitive = options & kSearchCaseSensitive, words = options & kSearchWholeWords;
  std::u16string hay, needle;
  if (cs == 2) {
    for (size_t i = 0; i + 1 < stream.size(); i += 2) {
      const auto a = static_cast<unsigned char>(stream[i]), b = static_cast<unsigned char>(stream[i + 1]);
      hay.push_back(enc == vEncUnicodeBE ? char16_t(a << 8 | b) : char16_t(a | b << 8));
    }
    needle = text;
  } else {
    const auto* table = EncodingToAnsiTable(enc);
    for (unsigned char c : stream) hay.push_back(platform::Cp1252ToWide((*table)[c]));
    needle = platform::AnsiToWide(platform::WideToAnsi(text));
  }
  auto lower = [&](char16_t c) -> char16_t {
    if (caseSensitive) return c;
    if (cs == 1) return platform::Cp1252ToWide(AnsiLowerTable()[*platform::WideToCp1252(c)]);
    return static_cast<char16_t>(textlib::CharToLower(c));
  };
  const int64_t n = static_cast<int64_t>(hay.size());
  const std::vector<searchtest::PlainRun> runs = searchtest::PlainRuns(needle);
  int64_t len = 0;
  auto matches = [&](int64_t p) {
    if (p < 0) return false;
    len = searchtest::PlainMatchLength(
        hay.size(), static_cast<size_t>(p), needle.size(), runs,
        [&](size_t h, size_t k) { return lower(hay[h]) == lower(needle[k]); },
        [&](size_t h) { return searchtest::PlainBlank(hay[h]); });
    if (len < 0) return false;
    if (words) {
      if (p > 0 && PlainWordCharacter(WideBefore(hay, p))) return false;
      if (p + len < n && PlainWordCharacter(WideAt(hay, p + len))) return false;
    }
    if (found) *found = len * cs;
    return true;
  };
  int64_t s = start / cs;
  if (!forward && start == 0) s = n - 1;
  if (s > n - 1) {
    if (forward) return -1;
    s = n - 1;
  }
  if (s < 0) {
    if (!forward) return -1;
    s = 0;
  }
  if (forward) {
    for (int64_t p = s; p < n; ++p)
      if (matches(p)) return p * cs;
  } else {
    for (int64_t p = s; p >= 0; --p)  // the match ends with the character at s
      if (matches(p) && p + len - 1 <= s) return p * cs;
  }
  return -1;
}

std::string Utf16(std::u16string_view s, bool bigEndian = false) {
  std::string out;
  for (char16_t c : s) {
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out.push_back(bigEndian ? hi : lo);
    out.push_back(bigEndian ? lo : hi);
  }
  return out;
}

int64_t Search(const std::string& data, const std::u16string& text, TViewerEncoding enc, uint8_t options,
               int64_t start, int64_t blockSize = TStreamSearch::kDefaultBlockSize) {
  TMemoryStream stream(data);
  TStreamSearch search;
  search.BlockSize = blockSize;
  search.AssignSearchStream(&stream);
  search.FindFirst(text, enc, options, start);
  return search.FoundStart();
}

TEST(StreamSearch, AgreesWithTheReferenceOnRandomStreamsAndBlockSizes) {
  std::mt19937 rng(11);
  // German quotes and dashes, Cyrillic and Greek letters, the capital I with dot, the
  // Kelvin sign, the long s and a surrogate pair (split at random) beside plain letters.
  const std::u16string plain = u"abAB _.\u00E4\u00C4x\u00A0\t";
  const std::u16string wider = plain + u"\u201E\u201C\u00BB\u00AB\u2013\u2014\u0416\u03B1\u0130\u212A\u017Fiks\u00DF\U00010400";
  const TViewerEncoding encodings[] = {vEncANSI, vEncUnicodeLE, vEncUnicodeBE, vEncWEuroDOS};
  for (int round = 0; round < 6000; ++round) {
    const TViewerEncoding enc = encodings[rng() % 4];
    const std::u16string& alphabet = enc == vEncWEuroDOS ? plain : wider;
    std::u16string content;
    for (int i = 0, n = int(rng() % (round % 3 ? 60 : 300)); i < n; ++i)
      content.push_back(alphabet[rng() % 5 == 0 ? rng() % alphabet.size() : rng() % 4]);
    std::u16string text;
    for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i) text.push_back(alphabet[rng() % alphabet.size()]);
    std::string data;
    if (enc == vEncANSI) data = platform::WideToAnsi(content);
    else if (enc == vEncWEuroDOS) data = *platform::WideToMultiByte(850, content);
    else data = Utf16(content, enc == vEncUnicodeBE) + (rng() % 2 ? "\x41" : "");  // odd sizes too
    const uint8_t options = static_cast<uint8_t>(rng() % 8);
    const int64_t start = static_cast<int64_t>(rng() % (data.size() + 3));
    const int64_t blockSize = std::array<int64_t, 4>{1, 6, 16, 65536}[rng() % 4];
    ASSERT_EQ(Search(data, text, enc, options, start, blockSize), Reference(data, text, enc, options, start))
        << "round " << round << " enc " << int(enc) << " options " << int(options) << " start " << start
        << " block " << blockSize;
  }
}

// UTF-8 without case, read plainly: the stream as characters (a byte that starts no
// well-formed sequence is a character of its own), each lowered with the simple mapping.
struct Utf8Char {
  char32_t folded, raw;
  int64_t offset, length;
};
std::vector<Utf8Char> FoldPlainly(const std::string& bytes) {
  std::vector<Utf8Char> out;
  std::u16string wide;
  for (size_t i = 0; i < bytes.size();) {
    size_t n = 1;
    char32_t c = 0x110000 + static_cast<unsigned char>(bytes[i]);
    for (size_t len : {2, 3, 4}) {
      if (i + len > bytes.size()) break;
      if (auto w = platform::PosixUtf8ToWide(bytes.substr(i, len)); w && !w->empty() &&
          w->size() == (len == 4 ? 2u : 1u) && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0xC0) {
        c = w->size() == 2 ? 0x10000 + ((char32_t((*w)[0]) - 0xD800) << 10) + ((*w)[1] - 0xDC00) : (*w)[0];
        n = len;
        break;
      }
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) c = static_cast<unsigned char>(bytes[i]);
    const char32_t raw = c;
    if (c < 0x110000) c = textlib::CharToLower(c);
    out.push_back({c, raw, static_cast<int64_t>(i), static_cast<int64_t>(n)});
    i += n;
  }
  return out;
}

// The matches at or after start, in order: offset and length in bytes; the first only
// unless all. With case the characters compare as they are.
std::vector<std::pair<int64_t, int64_t>> Utf8ReferenceMatches(const std::string& stream, const std::string& text,
                                                              bool words, int64_t start, bool caseSensitive,
                                                              bool all) {
  std::vector<std::pair<int64_t, int64_t>> matches;
  const std::vector<Utf8Char> hay = FoldPlainly(stream), needle = FoldPlainly(text);
  if (needle.empty()) return matches;
  std::vector<char32_t> characters;
  for (const Utf8Char& c : needle) characters.push_back(c.folded);
  const std::vector<searchtest::PlainRun> runs = searchtest::PlainRuns(characters);
  for (size_t p = 0; p < hay.size(); ++p) {
    if (hay[p].offset < start) continue;
    const int64_t taken = searchtest::PlainMatchLength(
        hay.size(), p, needle.size(), runs,
        [&](size_t h, size_t k) {
          return caseSensitive ? hay[h].raw == needle[k].raw : hay[h].folded == needle[k].folded;
        },
        [&](size_t h) { return searchtest::PlainBlank(hay[h].folded); });
    if (taken < 0) continue;
    const size_t after = p + static_cast<size_t>(taken);
    const int64_t end = hay[after - 1].offset + hay[after - 1].length;
    if (words) {
      if (p > 0 && PlainWordCharacter(hay[p - 1].raw)) continue;
      if (after < hay.size() && PlainWordCharacter(hay[after].raw)) continue;
    }
    matches.emplace_back(hay[p].offset, end - hay[p].offset);
    if (!all) break;
  }
  return matches;
}

// The first match at or after start, {-1, 0} without one.
std::pair<int64_t, int64_t> Utf8Reference(const std::string& stream, const std::string& text, bool words,
                                          int64_t start, bool caseSensitive = false) {
  const auto matches = Utf8ReferenceMatches(stream, text, words, start, caseSensitive, false);
  return matches.empty() ? std::pair<int64_t, int64_t>{-1, 0} : matches.front();
}

// Half the rounds read a file by name: far from its end, such a search goes on in blocks
// read and scanned ahead, and must find the same first match.
TEST(StreamSearch, Utf8FoldingAgreesWithThePlainReference) {
  testsupport::TempDrive drive;
  std::mt19937 rng(5);
  const char* pieces[] = {"a", "A", "k", "K", "\xE2\x84\xAA" /* Kelvin sign */, "\xC3\xB6", "\xC3\x96", "\xC3\x9F",
                          "\xC2\xA0" /* no-break space */, "   ", "\t",
                          "ss", "i", "I", "\xC4\xB0" /* I with dot */, "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8",
                          "\xD0\x9F", "\xD0\xBF", " ", ".", "_", "s", "S", "\xC5\xBF" /* long s */,
                          "\xE2\x80\x9E" /* low quote */, "\xE2\x80\x9C", "\xE2\x80\x93" /* en dash */,
                          "\xC2\xBB", "\xE4\xB8\xAD", "\xCC\x88" /* combining diaeresis */, "7",
                          "q" /* rare enough to be scanned alone */, "Q", "\xC3" /* stray */, "\xFF"};
  for (int round = 0; round < 8000; ++round) {
    std::string content, text;
    for (int i = 0, n = int(rng() % (round % 3 ? 40 : 200)); i < n; ++i) content += pieces[rng() % std::size(pieces)];
    for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i) text += pieces[rng() % (std::size(pieces) - 2)];
    const bool words = rng() % 2;
    // With case, the bytes compare as they are (U+00A0 is a blank of two bytes).
    const bool caseSensitive = round % 5 == 4;
    const int64_t start = static_cast<int64_t>(rng() % (content.size() + 2));
    const int64_t blockSize = std::array<int64_t, 4>{1, 5, 16, 65536}[rng() % 4];
    TMemoryStream stream(content);
    TStreamSearch search;
    search.BlockSize = blockSize;
    search.TextIsUtf8 = true;
    if (round % 2) {
      drive.WriteFile("store.txt", content);
      search.OpenSearchFile(drive.Drive(u"store.txt"));
    } else {
      search.AssignSearchStream(&stream);
    }
    search.FindFirst(platform::AnsiToWide(text), vEncANSI,
                     (words ? kSearchWholeWords : 0) | (caseSensitive ? kSearchCaseSensitive : 0), start);
    const auto [offset, length] = Utf8Reference(content, text, words, start, caseSensitive);
    ASSERT_EQ(search.FoundStart(), offset) << "round " << round << " block " << blockSize << " from " << start;
    ASSERT_EQ(search.FoundLength(), length) << "round " << round;
  }
}

TEST(StreamSearch, Utf8FoldingTable) {
  const struct {
    const char* text;
    const char* store;
    uint8_t options;
    int64_t at;
  } rows[] = {
      {"\xC3\xB6l", "Das \xC3\x96l", 0, 4},                                        // öl finds Öl
      {"\xC3\xB6l", "\xC3\x96lpreis", 0, 0},                                       // ... and Ölpreis
      {"\xC3\xB6l", "\xC3\x96lpreis", kSearchWholeWords, -1},                      // not as a word
      {"\xC3\xB6l", "Das \xC3\x96l.", kSearchWholeWords, 4},
      {"\xC3\xB6l", "Das \xC3\x96l", kSearchCaseSensitive, -1},                    // case stays byte-exact
      {"\xC3\xA4rger", "viel \xC3\x84rger", 0, 5},                                 // ärger finds Ärger
      {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82!", 0, 0},
      {"\xCE\xB1\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", "in \xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", 0, 3},
      {"STRASSE", "Stra\xC3\x9F" "e", 0, -1},                                      // simple mapping only
      {"stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", 0, 0},                              // ß stays ß
      {"M\xC3\x9CLLABFUHRGEB\xC3\x9CHREN", "die M\xC3\xBCllabfuhrgeb\xC3\xBChren", 0, 4},
      {"\xF0\x9F\x94\xAC", "Labor \xF0\x9F\x94\xAC", 0, 6},
      // "i" also folds from the two-byte capital I with dot: the fixed-length "stre" in
      // front of it is scanned for, past the width of a vector compare.
      {"streifen", "Ein Zebra mit Streifen ist ein Zebra mit Streifen, ja", 0, 14},
      {"streifen", "................................................STRE\xC4\xB0" "FEN und Streifen", 0, 48},
      {"streifen", "................................................xSTRE\xC4\xB0" "FEN Streif Streifen", kSearchWholeWords, 66},
      // Words beginning or ending with letters of three and more forms: the capital I with
      // dot and the Kelvin sign lower to i and k; the long s is a lower-case letter of its
      // own and stays one.
      {"iterator", "Der ........................................................ \xC4\xB0TERATOR", 0, 61},
      {"kirche", "....................................................... \xE2\x84\xAAIRCHE", 0, 56},
      {"ist", "Das .................................................... \xC4\xB0ST es", kSearchWholeWords, 57},
      {"ist", "Das .................................................... IST", 0, 57},
      {"kosten", "...................................................... Kosten, \xE2\x84\xAAosten", 0, 55},
      {"haus", "........................................................ HAU\xC5\xBF", 0, -1},
      {"ha\xC5\xBF", "........................................................ HAU\xC5\xBF HA\xC5\xBF", 0, 63},
  };
  for (const auto& r : rows) {
    TMemoryStream stream(std::string(r.store));
    TStreamSearch search;
    search.TextIsUtf8 = true;
    search.AssignSearchStream(&stream);
    search.FindFirst(platform::AnsiToWide(r.text), vEncANSI, r.options, 0);
    EXPECT_EQ(search.FoundStart(), r.at) << r.text << " in " << r.store;
  }
}

// A whole word beside quotes and dashes is a word in every store; beside a letter of any
// script, a digit, a mark or "_" it is not.
TEST(StreamSearch, WholeWordsBesideQuotesDashesAndLetters) {
  const struct {
    std::u16string store;
    bool found;
  } rows[] = {
      {u"\u201EBahn\u201C", true},  {u"Bahn\u2013Strecke", true}, {u"\u00BBBahn\u00AB", true},
      {u"\u2014Bahn\u2014", true},  {u"(Bahn)", true},            {u"Bahn", true},
      {u"\u00DCBahn", false},        {u"Bahn\u00DF", false},       {u"\u0416Bahn", false},
      {u"Bahn\u03B1", false},        {u"Bahn_", false},             {u"7Bahn", false},
      {u"Bahn\u0308", false},        {u"Stra\u00DFenBahn", false}, {u"\u00E9Bahn \u201EBahn", true},
  };
  for (const auto& r : rows) {
    for (int store = 0; store < 4; ++store) {
      const bool utf8 = store >= 2, caseSensitive = store == 3;
      std::string data;
      TViewerEncoding enc = vEncANSI;
      if (store == 0) {
        data = platform::WideToAnsi(r.store);
        if (platform::AnsiToWide(data) != r.store) continue;  // not in code page 1252
      } else if (store == 1) {
        data = Utf16(r.store);
        enc = vEncUnicodeLE;
      } else {
        data = textlib::EncodeUtf8(r.store);
      }
      TMemoryStream stream(data);
      TStreamSearch search;
      search.TextIsUtf8 = utf8;
      search.AssignSearchStream(&stream);
      const uint8_t options = kSearchWholeWords | (caseSensitive ? kSearchCaseSensitive : 0);
      EXPECT_EQ(search.FindFirst(u"Bahn", enc, options, 0), r.found)
          << textlib::EncodeUtf8(r.store) << " store " << store;
    }
  }
}

TEST(StreamSearch, BlockBoundaries) {
  for (int64_t cs : {1, 2}) {
    const TViewerEncoding enc = cs == 1 ? vEncANSI : vEncUnicodeLE;
    for (int64_t at = 65536 - 8 * cs; at <= 65536 + 8 * cs; at += cs) {
      std::u16string content(static_cast<size_t>(70000), u'x');
      content.replace(static_cast<size_t>(at / cs), 4, u"Wort");
      const std::string data = cs == 1 ? platform::WideToAnsi(content) : Utf16(content);
      for (uint8_t options : {0, 1, 2, 3}) {
        // "xWortx" is not a whole word; the same text between blanks is.
        EXPECT_EQ(Search(data, u"wort", enc, options, 0), (options & 2) ? -1 : ((options & 1) ? -1 : at));
        EXPECT_EQ(Search(data, u"Wort", enc, options, 0), (options & 2) ? -1 : at);
        std::u16string spaced = content;
        spaced[at / cs - 1] = u' ';
        spaced[at / cs + 4] = u'.';
        const std::string d2 = cs == 1 ? platform::WideToAnsi(spaced) : Utf16(spaced);
        EXPECT_EQ(Search(d2, u"wORT", enc, options, 0), (options & 1) ? -1 : at);
        EXPECT_EQ(Search(d2, u"Wort", enc, options | kSearchBackward, 0), at);
      }
    }
  }
}

TEST(StreamSearch, EdgeCases) {
  EXPECT_EQ(Search("ab ab ab", u"ab", vEncANSI, kSearchBackward, 0), 6);
  EXPECT_EQ(Search("ab ab ab", u"ab", vEncANSI, kSearchBackward, 4), 3);  // ends with the character at 4
  EXPECT_EQ(Search("wort_ wort.", u"wort", vEncANSI, kSearchWholeWords, 0), 6);
  EXPECT_EQ(Search("", u"a", vEncANSI, 0, 0), -1);
  EXPECT_EQ(Search("a", u"a", vEncUnicodeLE, 0, 0), -1);  // shorter than one character
  EXPECT_EQ(Search(Utf16(u"xa") + "a", u"a", vEncUnicodeLE, kSearchBackward, 0), 2);  // odd byte ignored
  EXPECT_EQ(Search("abc", u"", vEncANSI, 0, 0), -1);
  EXPECT_EQ(Search("abc", u"c", vEncANSI, 0, 3), -1);
  EXPECT_EQ(Search("abc", u"a", vEncANSI, kSearchBackward, -1), -1);
  EXPECT_EQ(Search("\x84rger", u"Ärger", vEncWEuroDOS, 0, 0), 0);  // IBM-850 bytes, ANSI text
  // A text longer than half a block still ends the loop and is found.
  const std::string longText(50, 'q');
  EXPECT_EQ(Search("zz" + longText + "zz", platform::AnsiToWide(longText), vEncANSI, 0, 0, 16), 2);
  EXPECT_EQ(Search(std::string(5000, 'z') + longText, platform::AnsiToWide(longText), vEncANSI, kSearchBackward, 0, 16), 5000);
}

class Source : public FindNextSource {
 public:
  bool GrossKleinBeachten() const override { return caseChecked; }
  bool NurGanzeWoerter() const override { return wordsChecked; }
  const std::u16string& CurrentSearchText() const override { return current; }
  const std::u16string& Dokumentmarke() const override { return marker; }
  bool QuietFlag() const override { return quiet; }
  bool caseChecked = false, wordsChecked = false, quiet = false;
  std::u16string current, marker = u"#C:\\";
};

TEST(StreamSearch, FindNextTakesTheWindowsChoices) {
  TMemoryStream stream(std::string("Haus #C:\\a haus Hausboot #C:\\b haus"));
  TStreamSearch search;
  search.AssignSearchStream(&stream);
  Source source;
  search.NextSource = &source;
  ASSERT_TRUE(search.FindFirst(u"haus", vEncANSI, 0, 0));
  EXPECT_EQ(search.FoundStart(), 0);
  EXPECT_EQ(search.FoundLength(), 4);
  source.wordsChecked = true;
  ASSERT_TRUE(search.FindNext(false));
  EXPECT_EQ(search.FoundStart(), 11);
  ASSERT_TRUE(search.FindNext(false));  // "Hausboot" is no whole word
  EXPECT_EQ(search.FoundStart(), 31);
  EXPECT_FALSE(search.FindNext(false));
  EXPECT_EQ(search.FoundStart(), -1);
  EXPECT_EQ(search.FoundLength(), 0);
  ASSERT_TRUE(search.FindNext(false));  // after a miss: from the beginning again
  EXPECT_EQ(search.FoundStart(), 0);

  // In a run the window alternates between the marker and the term; the marker is never
  // a whole-word search.
  source.quiet = true;
  source.current = u"#C:\\";
  ASSERT_TRUE(search.FindNext(false));
  EXPECT_EQ(search.FoundStart(), 5);
  source.current = u"haus";
  source.caseChecked = true;
  ASSERT_TRUE(search.FindNext(false));
  EXPECT_EQ(search.FoundStart(), 11);
}

TEST(StreamSearch, ProgressCanCancelAndReadErrorsRaise) {
  const std::string data(300000, 'x');
  TMemoryStream stream(data);
  TStreamSearch search;
  search.AssignSearchStream(&stream);
  std::vector<int64_t> positions;
  search.OnProgress = [&](int64_t pos, int64_t max, bool& go) {
    EXPECT_EQ(max, 300000);
    positions.push_back(pos);
    go = positions.size() < 3;
  };
  EXPECT_FALSE(search.FindFirst(u"y", vEncANSI, 0, 0));
  // A forward search starts with a 4 KB block, overlapping the next by two characters.
  EXPECT_EQ(positions, (std::vector<int64_t>{0, 0, 4094}));

  class Broken : public TMemoryStream {
   public:
    using TMemoryStream::TMemoryStream;
    int64_t Read(void*, int64_t) override { return -1; }
  } broken(std::string(100000, 'x'));
  TStreamSearch s2;
  s2.AssignSearchStream(&broken);
  try {
    s2.FindFirst(u"y", vEncANSI, kSearchBackward, 0);
    FAIL() << "no error";
  } catch (const EStreamSearchReadError& e) {
    EXPECT_EQ(e.Message(), u"Read error at offset " + textlib::NumberText(100000 - 65536));
  }
}

// Hits far apart in a file of megabytes, searched with the default blocks: the scan goes
// on in blocks read ahead, and every hit is found once, in order, wherever it meets a
// block's edge (a long text meets many).
TEST(StreamSearch, HitsFarApartInALargeFileAreAllFound) {
  testsupport::TempDrive drive;
  std::mt19937 rng(23);
  std::string data(6 << 20, ' ');
  for (char& c : data) c = "abc \r\n"[rng() % 6];
  std::string tail(1500, ' ');
  for (char& c : tail) c = "abc "[rng() % 4];
  const std::string lower = "quarz" + tail, upper = "QUARZ" + tail;
  std::vector<size_t> hits, exact;
  for (size_t at = 100; at + 2 * lower.size() < data.size(); at += lower.size() + rng() % (rng() % 2 ? 3000 : 1500000)) {
    const bool up = rng() % 2;
    data.replace(at, lower.size(), up ? upper : lower);
    hits.push_back(at);
    if (!up) exact.push_back(at);
  }
  drive.WriteFile("store.txt", data);
  const std::u16string text = platform::AnsiToWide(lower);
  for (const bool folding : {false, true}) {
    TStreamSearch search;
    search.TextIsUtf8 = folding;
    search.OpenSearchFile(drive.Drive(u"store.txt"));
    for (const uint8_t options : {uint8_t{0}, kSearchCaseSensitive}) {
      std::vector<size_t> found;
      for (bool more = search.FindFirst(text, vEncANSI, options, 0); more; more = search.FindNext(false))
        found.push_back(static_cast<size_t>(search.FoundStart()));
      EXPECT_EQ(found, options ? exact : hits) << "folding " << folding;
    }
    // From anywhere: the blocks meet the hits at other places each time.
    for (int round = 0; round < 300; ++round) {
      const size_t from = rng() % data.size();
      const auto next = std::lower_bound(hits.begin(), hits.end(), from);
      const int64_t want = next == hits.end() ? -1 : static_cast<int64_t>(*next);
      ASSERT_EQ(search.FindFirst(text, vEncANSI, 0, static_cast<int64_t>(from)) ? search.FoundStart() : -1, want)
          << "from " << from << " folding " << folding;
    }
  }
}

// A phrase with blanks far apart in a file of megabytes, its words between runs of
// blanks of every length up to the longest that counts: the blocks read ahead (some hits
// lie megabytes after the one before) find every one with its length, and none whose run
// is longer or holds a TAB.
TEST(StreamSearch, RunsOfBlanksFarApartInALargeFileAreAllFound) {
  testsupport::TempDrive drive;
  std::mt19937 rng(31);
  std::string data(16 << 20, ' ');
  for (char& c : data) c = "abc\r\n"[rng() % 5];
  auto run = [&](size_t blanks) {
    std::string r;
    for (size_t i = 0; i < blanks; ++i) r += rng() % 4 ? " " : "\xC2\xA0";
    return r;
  };
  std::vector<std::pair<int64_t, int64_t>> hits;  // start and length
  const size_t gaps[] = {3000, 1500000, 4000000};
  for (size_t at = 100; at + 400 < data.size(); at += 300 + rng() % gaps[rng() % 3]) {
    const size_t first = 1 + rng() % kLongestBlankRun, second = 1 + rng() % kLongestBlankRun;
    std::string phrase = (rng() % 2 ? "Quarz" : "QUARZ") + run(first) + "und" + run(second) + "Sand";
    const int spoil = static_cast<int>(rng() % 6);
    if (spoil == 0) phrase = "Quarz" + run(kLongestBlankRun + 1) + "und Sand";
    if (spoil == 1) phrase = "Quarz\tund Sand";
    data.replace(at, phrase.size(), phrase);
    if (spoil > 1) hits.emplace_back(static_cast<int64_t>(at), static_cast<int64_t>(phrase.size()));
  }
  drive.WriteFile("store.txt", data);
  const std::u16string text = u"quarz und sand";
  for (const bool folding : {false, true}) {
    TStreamSearch search;
    search.TextIsUtf8 = true;  // with case the bytes compare, a U+00A0 is two of them
    search.OpenSearchFile(drive.Drive(u"store.txt"));
    const uint8_t options = folding ? 0 : kSearchCaseSensitive;
    const std::u16string searched = folding ? text : u"Quarz und Sand";
    std::vector<std::pair<int64_t, int64_t>> found;
    for (bool more = search.FindFirst(searched, vEncANSI, options, 0); more; more = search.FindNext(false))
      found.emplace_back(search.FoundStart(), search.FoundLength());
    std::vector<std::pair<int64_t, int64_t>> expected = hits;
    if (!folding)
      std::erase_if(expected, [&](const auto& h) { return data.compare(static_cast<size_t>(h.first), 5, "Quarz") != 0; });
    EXPECT_EQ(found, expected) << "folding " << folding;
    // From anywhere: the blocks meet the runs at other places each time.
    for (int round = 0; round < 100; ++round) {
      const int64_t from = static_cast<int64_t>(rng() % data.size());
      const auto next = std::lower_bound(expected.begin(), expected.end(), std::make_pair(from, int64_t{0}));
      const int64_t want = next == expected.end() ? -1 : next->first;
      ASSERT_EQ(search.FindFirst(searched, vEncANSI, options, from) ? search.FoundStart() : -1, want)
          << "from " << from << " folding " << folding;
    }
  }
}

// A forward scan of a UTF-8 store file goes on in blocks read and scanned ahead by reader
// threads once its first blocks found nothing. Random stores of record lines, umlauts and
// near misses, the text's forms mostly far apart (past the blocks a scan reads alone) and
// at times near, searched on with FindNext and from random places, most of them a random
// distance before a match: every match and its length is the plain reference's, wherever
// the blocks' edges meet it. The blocks are small, so the readers take over early and
// meet many matches at their edges.
TEST(StreamSearch, ReadAheadAgreesWithThePlainReferenceOnUtf8Stores) {
  testsupport::TempDrive drive;
  std::mt19937 rng(41);
  const struct {
    const char* text;
    uint8_t options;
    int64_t blockSize;
    std::vector<const char*> forms;  // put into the store, matches and near misses
  } rows[] = {
      {"m\xC3\xBCller", 0, 256, {"M\xC3\xBCller", "M\xC3\x9CLLER", "m\xC3\xBCllers", "M\xC3\xBClle r"}},
      {"M\xC3\x9CLLER", kSearchCaseSensitive, 512, {"M\xC3\x9CLLER", "M\xC3\xBCller", "xM\xC3\x9CLLER\xC3\xA4"}},
      {"gro\xC3\x9F", kSearchWholeWords, 300,
       {"gro\xC3\x9F", "GRO\xC3\x9F", "gro\xC3\x9F" "e", "\xC3\xBCgro\xC3\x9F", "gro\xC3\x9F.", "_gro\xC3\x9F"}},
      {"#c:\\daten", 0, 1024, {"\r\n#C:\\Daten\\Seite1.htm\r\n", "#c:\\DATEN", "#C:\\Date"}},
      {"#C:\\Daten", kSearchCaseSensitive, 200, {"\r\n#C:\\Daten\\Seite2.htm\r\n", "#c:\\Daten"}},
      {"kirche \xC3\xBC" "ber", kSearchWholeWords, 400,
       {"Kirche \xC3\xBC" "ber", "KIRCHE   \xC3\x9C" "BER", "\xE2\x84\xAA" "irche\xC2\xA0\xC3\xBC" "ber",
        "Kirche\t\xC3\xBC" "ber", "Kirche \xC3\xBC" "berall"}},
      {"stra\xC3\x9F" "e", kSearchCaseSensitive | kSearchWholeWords, 700,
       {"Stra\xC3\x9F" "e", "stra\xC3\x9F" "e", "stra\xC3\x9F" "en", "_stra\xC3\x9F" "e", "stra\xC3\x9F" "e\xE2\x80\x9C"}},
  };
  const char* filler[] = {"und ", "Haus ", "B\xC3\xBCrger ", "\xC3\x84rger ", "\xC3\xB6" "ffentlich ", "Weg ",
                          "M\xC3\xBCll ", "gro", "Kirche, ", "Stra", "\xC2\xA0", "   ", "\r\n", "#", ". ",
                          "\r\n\r\n#C:\\Archiv\\Seite7.htm\r\n=====\r\n", "\xE2\x80\x9EZitat\xE2\x80\x9C "};
  for (const auto& row : rows) {
    const bool words = row.options & kSearchWholeWords, caseSensitive = row.options & kSearchCaseSensitive;
    const std::u16string text = platform::AnsiToWide(row.text);
    for (int store = 0; store < 12; ++store) {
      std::string content;
      const size_t size = 20000 + rng() % 60000;
      while (content.size() < size) {
        const size_t block = static_cast<size_t>(row.blockSize);
        const size_t gap = rng() % 4 ? block * (8 + rng() % 40) : rng() % (2 * block);
        for (const size_t end = content.size() + gap; content.size() < end;)
          content += filler[rng() % std::size(filler)];
        content += row.forms[rng() % row.forms.size()];
      }
      drive.WriteFile("store.txt", content);
      const std::vector<std::pair<int64_t, int64_t>> matches =
          Utf8ReferenceMatches(content, row.text, words, 0, caseSensitive, true);
      TStreamSearch search;
      search.BlockSize = row.blockSize;
      search.TextIsUtf8 = true;
      search.OpenSearchFile(drive.Drive(u"store.txt"));
      std::vector<std::pair<int64_t, int64_t>> found;
      for (bool more = search.FindFirst(text, vEncANSI, row.options, 0); more; more = search.FindNext(false))
        found.emplace_back(search.FoundStart(), search.FoundLength());
      ASSERT_EQ(found, matches) << row.text << " store " << store;
      for (int round = 0; round < 30; ++round) {
        int64_t from = static_cast<int64_t>(rng() % (content.size() + 1));
        if (round % 2 && !matches.empty())
          from = std::max<int64_t>(0, matches[rng() % matches.size()].first - static_cast<int64_t>(rng() % (16 * row.blockSize)));
        const auto next = std::lower_bound(matches.begin(), matches.end(), std::make_pair(from, int64_t{0}));
        const bool any = next != matches.end();
        ASSERT_EQ(search.FindFirst(text, vEncANSI, row.options, from), any)
            << row.text << " store " << store << " from " << from;
        if (!any) continue;
        ASSERT_EQ(search.FoundStart(), next->first) << row.text << " store " << store << " from " << from;
        ASSERT_EQ(search.FoundLength(), next->second) << row.text << " store " << store << " from " << from;
      }
    }
  }
}

// A file cut after it was opened: what the search reads of the lost part is no match
// but a read error.
TEST(StreamSearch, AFileCutWhileOpenIsAReadError) {
  testsupport::TempDrive drive;
  drive.WriteFile("store.txt", std::string(65536, 'x') + "y");
  TStreamSearch search;
  search.OpenSearchFile(drive.Drive(u"store.txt"));
  ASSERT_EQ(::truncate(drive.Posix("store.txt").c_str(), 100), 0);
  EXPECT_THROW(search.FindFirst(u"y", vEncANSI, kSearchBackward, 0), EStreamSearchReadError);
  // Cut where the blocks are read ahead by other threads.
  drive.WriteFile("big.txt", std::string(8 << 20, 'x'));
  search.OpenSearchFile(drive.Drive(u"big.txt"));
  ASSERT_EQ(::truncate(drive.Posix("big.txt").c_str(), 3 << 20), 0);
  EXPECT_THROW(search.FindFirst(u"y", vEncANSI, 0, 0), EStreamSearchReadError);
  // A store pass.
  drive.WriteFile("big.txt", std::string(8 << 20, 'x'));
  search.OpenSearchFile(drive.Drive(u"big.txt"));
  ASSERT_EQ(::truncate(drive.Posix("big.txt").c_str(), 3 << 20), 0);
  EXPECT_THROW(search.FindInPass(u"y", vEncANSI, 0, 0), EStreamSearchReadError);
}

TEST(StreamSearch, OpensFilesByDriveName) {
  TStreamSearch search;
  EXPECT_THROW(search.OpenSearchFile(u"C:\\no\\such\\file.txt"), textlib::EFOpenError);
  search.OpenSearchFile(u"");
  EXPECT_FALSE(search.FindFirst(u"a", vEncANSI, 0, 0));
}

}  // namespace
}  // namespace search

namespace search {
namespace {

// A file opened by name is read through the search's buffer: the same results as the
// plain reference, whatever the block size and however the blocks meet the buffer.
TEST(StreamSearch, OpenedFilesAgreeWithTheReference) {
  testsupport::TempDrive drive;
  std::mt19937 rng(17);
  // "Q", "q" and "x" are rare enough to be scanned alone.
  const std::u16string alphabet = u"abAB _.\u00E4\u00C4xQq";
  for (int round = 0; round < 200; ++round) {
    const TViewerEncoding enc = round % 2 ? vEncUnicodeLE : vEncANSI;
    std::u16string content;
    for (int i = 0, n = int(rng() % 30000); i < n; ++i) content.push_back(alphabet[rng() % alphabet.size()]);
    const std::string data = enc == vEncANSI ? platform::WideToAnsi(content) : Utf16(content);
    drive.WriteFile("store.txt", data);
    std::u16string text;
    for (int i = 0, n = 1 + int(rng() % 4); i < n; ++i) text.push_back(alphabet[rng() % alphabet.size()]);
    TStreamSearch search;
    search.BlockSize = std::array<int64_t, 4>{16, 1000, 8192, 65536}[rng() % 4];
    search.OpenSearchFile(drive.Drive(u"store.txt"));
    const uint8_t options = static_cast<uint8_t>(rng() % 4);
    int64_t start = static_cast<int64_t>(rng() % (data.size() + 1));
    bool found = search.FindFirst(text, enc, options, start);
    for (int step = 0; step < 5; ++step) {
      const int64_t expected = Reference(data, text, enc, options, start);
      ASSERT_EQ(found ? search.FoundStart() : -1, expected) << "round " << round << " step " << step;
      if (!found) break;
      start = search.FoundStart() + EncodingCharSize(enc);
      found = search.FindNext(false);
    }
  }
}

// Stores of short words between runs of blanks (U+0020 and U+00A0 mixed, some longer
// than kLongestBlankRun, TABs and line breaks among them), searched for phrases whose
// words stand apart by one or two blanks, in every kind of store, from anywhere and on
// with FindNext: start and length as the plain reference has them, wherever the block
// edges fall into the runs.
TEST(StreamSearch, BlankRunsAgreeWithTheReferenceAtEveryBlockEdge) {
  testsupport::TempDrive drive;
  std::mt19937 rng(29);
  const std::u16string words[] = {u"ab", u"AB", u"b", u"\u00E4b", u"Ab_", u"a"};
  auto run = [&](size_t longest) {
    std::u16string r;
    for (size_t i = 0, n = 1 + rng() % longest; i < n; ++i) r += rng() % 4 ? u' ' : u'\u00A0';
    return r;
  };
  // 0 ANSI, 1 UTF-16LE, 2 UTF-16BE, 3 code page 850, 4 UTF-8 without case, 5 UTF-8 with case
  for (int round = 0; round < 1500; ++round) {
    const int kind = round % 6;
    std::u16string content;
    for (size_t i = 0, n = 20 + rng() % 400; i < n; ++i) {
      content += words[rng() % std::size(words)];
      switch (rng() % 8) {
        case 0: content += run(kLongestBlankRun + 4); break;
        case 1: content += std::u16string(kLongestBlankRun - 1 + rng() % 3, u' '); break;
        case 2: content += u"\t"; break;
        case 3: content += u" \r\n"; break;
        case 4: content += u"."; break;
        default: content += run(3);
      }
    }
    std::u16string text = words[rng() % std::size(words)];
    for (size_t i = 0, n = 1 + rng() % 2; i < n; ++i)
      text += (rng() % 5 ? std::u16string(1 + rng() % 2, u' ') : u" \u00A0") + words[rng() % std::size(words)];
    if (rng() % 6 == 0) text = u" " + text;
    if (rng() % 6 == 0) text += u" ";
    const bool utf8 = kind >= 4;
    std::string data;
    TViewerEncoding enc = vEncANSI;
    switch (kind) {
      case 0: data = platform::WideToAnsi(content); break;
      case 1: data = Utf16(content); enc = vEncUnicodeLE; break;
      case 2: data = Utf16(content, true); enc = vEncUnicodeBE; break;
      case 3: data = *platform::WideToMultiByte(850, content); enc = vEncWEuroDOS; break;
      default: data = textlib::EncodeUtf8(content);
    }
    const std::u16string searched = utf8 ? platform::AnsiToWide(textlib::EncodeUtf8(text)) : text;
    uint8_t options = static_cast<uint8_t>(rng() % (utf8 ? 4 : 8));
    if (kind == 4) options &= ~kSearchCaseSensitive;
    if (kind == 5) options |= kSearchCaseSensitive;
    const int64_t cs = EncodingCharSize(enc);
    auto expected = [&](int64_t from, int64_t* length) {
      if (!utf8) return Reference(data, searched, enc, options, from, length);
      const auto [at, bytes] = Utf8Reference(data, textlib::EncodeUtf8(text), options & kSearchWholeWords, from,
                                             options & kSearchCaseSensitive);
      *length = bytes;
      return at;
    };
    TMemoryStream stream(data);
    TStreamSearch search;
    search.BlockSize = std::array<int64_t, 6>{1, 7, 64, 200, 1000, 65536}[rng() % 6];
    search.TextIsUtf8 = utf8;
    if (round % 2) {
      drive.WriteFile("store.txt", data);
      search.OpenSearchFile(drive.Drive(u"store.txt"));
    } else {
      search.AssignSearchStream(&stream);
    }
    int64_t start = rng() % 3 ? 0 : static_cast<int64_t>(rng() % (data.size() + 1));
    bool found = search.FindFirst(searched, enc, options, start);
    for (int step = 0; step < 6; ++step) {
      int64_t length = 0;
      const int64_t want = expected(start, &length);
      ASSERT_EQ(found ? search.FoundStart() : -1, want)
          << "round " << round << " kind " << kind << " step " << step << " options " << int(options) << " block "
          << search.BlockSize << " text \"" << textlib::EncodeUtf8(text) << "\"";
      if (!found) break;
      ASSERT_EQ(search.FoundLength(), length) << "round " << round << " step " << step;
      if (options & kSearchBackward) break;
      start = search.FoundStart() + cs;
      found = search.FindNext(false);
    }
  }
}

// One match moved across the blocks byte by byte: every block edge meets every place of
// its run of blanks once, and the run counts up to kLongestBlankRun blanks, no more.
TEST(StreamSearch, ARunOfBlanksFoundAcrossEveryBlockEdge) {
  for (int kind = 0; kind < 4; ++kind) {  // ANSI, UTF-16LE, UTF-8 without and with case
    const TViewerEncoding enc = kind == 1 ? vEncUnicodeLE : vEncANSI;
    const bool utf8 = kind >= 2;
    for (const size_t blanks : {size_t{1}, size_t{2}, kLongestBlankRun, kLongestBlankRun + 1}) {
      for (const bool noBreak : {false, true}) {
        std::u16string run(blanks, u' ');
        if (noBreak) run[blanks / 2] = u'\u00A0';
        for (size_t pad = 0; pad < 300; pad += 1) {
          const std::u16string content = std::u16string(pad, u'x') + u".Guten" + run + u"Tag. Guten";
          const std::string data = kind == 1 ? Utf16(content) : utf8 ? textlib::EncodeUtf8(content)
                                                                      : platform::WideToAnsi(content);
          const int64_t cs = kind == 1 ? 2 : 1;
          const int64_t runBytes = kind == 1 ? 2 * static_cast<int64_t>(blanks)
                                             : static_cast<int64_t>(blanks) + (utf8 && noBreak ? 1 : 0);
          TMemoryStream stream(data);
          TStreamSearch search;
          search.BlockSize = 16;
          search.TextIsUtf8 = utf8;
          search.AssignSearchStream(&stream);
          const uint8_t options = kSearchWholeWords | (kind == 3 ? kSearchCaseSensitive : 0);
          const bool found = search.FindFirst(utf8 ? u"Guten Tag" : u"guten tag", enc, options, 0);
          const bool counts = blanks <= kLongestBlankRun;
          ASSERT_EQ(found, counts) << "kind " << kind << " blanks " << blanks << " pad " << pad;
          if (!counts) continue;
          EXPECT_EQ(search.FoundStart(), static_cast<int64_t>(pad + 1) * cs) << "kind " << kind << " pad " << pad;
          EXPECT_EQ(search.FoundLength(), 8 * cs + runBytes) << "kind " << kind << " pad " << pad;
          // Backward from the end it is the same match.
          ASSERT_TRUE(search.FindFirst(utf8 ? u"Guten Tag" : u"guten tag", enc, options | kSearchBackward, 0));
          EXPECT_EQ(search.FoundStart(), static_cast<int64_t>(pad + 1) * cs) << "kind " << kind << " pad " << pad;
        }
      }
    }
  }
}

TEST(StreamSearch, BlankRunsTable) {
  const struct {
    std::u16string text, store;
    uint8_t options;
    int64_t at, length;  // characters of an ANSI store
  } rows[] = {
      {u"Guten Tag", u"Guten  Tag", 0, 0, 10},                 // &nbsp;&nbsp;
      {u"Hallo Welt", u"x Hallo  Welt", 0, 2, 11},             // " &nbsp;"
      {u"Guten Tag", u"Guten\u00A0Tag", 0, 0, 9},              // a page's own no-break space
      {u"Guten Tag", u"Guten \u00A0 Tag", 0, 0, 11},
      {u"Guten Tag", u"Guten\tTag", 0, -1, 0},                 // a TAB stands between cells
      {u"Guten Tag", u"Guten\r\nTag", 0, -1, 0},
      {u"Guten Tag", u"GutenTag", 0, -1, 0},
      {u"Guten  Tag", u"Guten Tag, Guten   Tag", 0, 11, 11},     // two blanks: two or more
      {u"guten tag", u"GUTEN    TAG", 0, 0, 12},
      {u"guten tag", u"GUTEN    TAG", kSearchCaseSensitive, -1, 0},
      {u"Guten Tag", u"Guten   Tage, Guten  Tag!", kSearchWholeWords, 14, 10},
      {u"Guten Tag", u"Guten   Tag", kSearchBackward, 0, 11},
      {u"a b c", u"a  b   c", 0, 0, 8},
      {u" Tag", u"Guten   Tag", 0, 7, 4},                       // a leading blank is one blank
      {u"Guten ", u"Guten   Tag", 0, 0, 6},                     // ... and so is a trailing one
      {u"Guten\u00A0Tag", u"Guten  Tag", 0, -1, 0},            // no blank in the text: as it stands
      {u"Guten\u00A0Tag", u"Guten\u00A0Tag", 0, 0, 9},
  };
  for (const auto& r : rows) {
    for (const TViewerEncoding enc : {vEncANSI, vEncUnicodeLE}) {
      const int64_t cs = EncodingCharSize(enc);
      const std::string data = enc == vEncANSI ? platform::WideToAnsi(r.store) : Utf16(r.store);
      TMemoryStream stream(data);
      TStreamSearch search;
      search.AssignSearchStream(&stream);
      const bool found = search.FindFirst(r.text, enc, r.options, 0);
      const std::string what = textlib::EncodeUtf8(r.text) + " in " + textlib::EncodeUtf8(r.store);
      EXPECT_EQ(found ? search.FoundStart() : -1, r.at < 0 ? -1 : r.at * cs) << what;
      EXPECT_EQ(search.FoundLength(), r.length * cs) << what;
    }
    // The UTF-8 store: U+00A0 is two bytes there.
    const std::string utf8 = textlib::EncodeUtf8(r.store);
    TMemoryStream stream(utf8);
    TStreamSearch search;
    search.TextIsUtf8 = true;
    search.AssignSearchStream(&stream);
    const int64_t noBreaks = static_cast<int64_t>(std::count(r.store.begin(), r.store.end(), u'\u00A0'));
    const bool found = search.FindFirst(platform::AnsiToWide(textlib::EncodeUtf8(r.text)), vEncANSI, r.options, 0);
    EXPECT_EQ(found ? search.FoundStart() : -1, r.at) << textlib::EncodeUtf8(r.text) << " in UTF-8";
    if (found) {
      EXPECT_EQ(search.FoundLength(), r.length + noBreaks) << textlib::EncodeUtf8(r.text) << " in UTF-8";
    }
  }
}

// A store search's road: from a hit on to the "#" after it, in one pass over the file,
// with the marker expected there; each answer is what a search from that place finds, with
// blocks of every size.
TEST(StreamSearch, OnePassFindsWhatASearchFromEachPlaceFinds) {
  std::mt19937 rng(29);
  testsupport::TempDrive drive;
  const std::u16string pieces[] = {u"#T:\\", u"#t:\\", u"#", u"Haus", u"haus", u"HAUS", u"H\u00E4", u"h\u00E4",
                                   u" ",     u"   ",   u"\r\n", u"x", u"\u00E4", u"\U0001F52C", u"\u212A", u"#T:\\Haus"};
  const std::u16string terms[] = {u"haus", u"h\u00E4", u"haus h\u00E4", u"#t:\\", u"\U0001F52C", u"s"};
  const std::u16string marker = u"#T:\\";
  for (int round = 0; round < 400; ++round) {
    const bool wide = round % 2;
    const int64_t cs = wide ? 2 : 1;
    std::u16string content;
    for (int n = static_cast<int>(rng() % 60); n > 0; --n) content += pieces[rng() % std::size(pieces)];
    const std::string data = wide ? Utf16(content) : textlib::EncodeUtf8(content);
    drive.WriteFile("store.txt", data);
    const std::u16string& term = terms[rng() % std::size(terms)];
    const std::u16string text = wide ? term : platform::AnsiToWide(textlib::EncodeUtf8(term));
    const TViewerEncoding enc = wide ? vEncUnicodeLE : vEncANSI;
    const uint8_t options = static_cast<uint8_t>(rng() % 4);
    TStreamSearch pass, plain;
    pass.BlockSize = std::array<int64_t, 6>{1, 3, 8, 16, 64, 65536}[rng() % 6];
    for (TStreamSearch* s : {&pass, &plain}) {
      s->TextIsUtf8 = !wide;
      s->OpenSearchFile(drive.Drive(u"store.txt"));
    }
    std::optional<ExpectedMarker> expected;
    int64_t from = 0;
    for (int step = 0; step < 200; ++step) {
      const bool held = !expected || HoldsMarker(std::string_view(data).substr(expected->at, marker.size() * cs),
                                                 *expected, static_cast<int>(cs));
      const bool found = plain.FindFirst(text, enc, options, from);
      const TStreamSearch::StepResult result = pass.FindInPass(text, enc, options, from, expected ? &*expected : nullptr);
      const auto want = !held ? TStreamSearch::StepResult::MarkerMissing
                        : found ? TStreamSearch::StepResult::Found
                                : TStreamSearch::StepResult::NotFound;
      ASSERT_EQ(result, want) << "round " << round << " from " << from << " block " << pass.BlockSize << " opt " << int(options) << " term " << textlib::EncodeUtf8(term) << " found at " << pass.FoundStart() << " data [" << textlib::EncodeUtf8(content) << "]";
      if (result != TStreamSearch::StepResult::Found) break;
      ASSERT_EQ(pass.FoundStart(), plain.FoundStart()) << "round " << round << " from " << from;
      ASSERT_EQ(pass.FoundLength(), plain.FoundLength()) << "round " << round << " from " << from;
      // Mostly on to the next "#", at times a little further on from the match instead.
      size_t next = plain.FoundStart() + cs;
      while (next + cs <= data.size() && !(data[next] == '#' && (cs == 1 || data[next + 1] == 0))) next += cs;
      if (next + cs > data.size()) break;
      expected.reset();
      if (rng() % 4 == 0) {
        from = plain.FoundStart() + cs * static_cast<int64_t>(1 + rng() % 3);
      } else {
        expected = ExpectedMarker{static_cast<int64_t>(next), marker, (options & kSearchCaseSensitive) != 0};
        from = static_cast<int64_t>(next) + cs;
      }
    }
  }
}

}  // namespace
}  // namespace search
