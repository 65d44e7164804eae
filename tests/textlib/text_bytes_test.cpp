/*
 * Table-driven checks of the byte-level text helpers: DecodeUtf8OrCp1252 with the counts it leaves
 * in its Utf8Census, CountUtf8 against those same counts, the MostlyUtf8 verdict, and
 * GuessUtf16Order on the zero bytes of the first units. Each row carries its bytes and the
 * expected result. Every row runs in a loop under a scoped trace or a streamed label, so a failure
 * names its row.
 */
#include "textlib/text_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace textlib {
namespace {

// A literal with its zero bytes.
template <size_t N>
std::string Raw(const char (&bytes)[N]) {
  // N counts the literal's terminating NUL, so N - 1 keeps embedded zero bytes that a const char*
  // constructor would stop at; Raw("x\0") gives two bytes.
  return std::string(bytes, N - 1);
}

TEST(DecodeUtf8OrCp1252, SequencesAsUtf8AndEveryStrayByteAsCp1252) {
  const std::string ascii32(32, 'a');  // runs the vector path before and after the bytes
  const struct {
    const char* what;
    std::string bytes;
    std::u16string text;
    size_t sequences, strays;
  } rows[] = {
      {"empty", "", u"", 0, 0},
      {"ASCII", "Dom", u"Dom", 0, 0},
      {"well-formed", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", u"Grüße € \U0001F600", 4, 0},
      {"a stray dash", "K\xC3\xB6ln \x96 Dom", u"Köln – Dom", 1, 1},
      {"a lone E4", "M\xE4rz in K\xC3\xB6ln", u"März in Köln", 1, 1},
      {"a sequence cut by the end", "K\xC3\xB6ln \xE2\x82", u"Köln \u00E2\u201A", 1, 2},
      {"an encoded surrogate", "\xED\xA0\xBD", u"\u00ED\u00A0\u00BD", 0, 3},
      {"C1 bytes of the table", "\x81\x8D", u"\u0081\u008D", 0, 2},
      {"long runs around the bytes", ascii32 + "\xC3\xA4\x96" + ascii32,
       std::u16string(32, u'a') + u"ä–" + std::u16string(32, u'a'), 1, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Utf8Census census;
    // The decoder and CountUtf8 must count alike. In "a sequence cut by the end", E2 82 is no
    // whole sequence, so both bytes count as strays and each decodes as its own code page 1252
    // character: 1 sequence and 2 strays.
    EXPECT_EQ(DecodeUtf8OrCp1252(row.bytes, &census), row.text);
    EXPECT_EQ(census.sequences, row.sequences);
    EXPECT_EQ(census.strays, row.strays);
    const Utf8Census counted = CountUtf8(row.bytes);
    EXPECT_EQ(counted.sequences, row.sequences);
    EXPECT_EQ(counted.strays, row.strays);
  }
}

TEST(DecodeUtf8OrCp1252, StopsAtTheFirstStrayWhenAsked) {
  Utf8Census census;
  // With the stop flag set, decoding ends at the first stray, 96, so only "Köln " comes back. The
  // census still holds the one sequence before it and that one stray.
  EXPECT_EQ(DecodeUtf8OrCp1252("K\xC3\xB6ln \x96 Dom \xC3\xA4", &census, true), u"Köln ");
  EXPECT_EQ(census.sequences, 1u);
  EXPECT_EQ(census.strays, 1u);
  EXPECT_FALSE(census.WellFormed());
}

// The rows show that a tie is not enough: one sequence and one stray reads false. Plain ASCII,
// with no sequence at all, also reads false.
TEST(Utf8Census, MostlyUtf8WhereTheSequencesOutnumberTheStrayBytes) {
  const struct {
    const char* what;
    std::string bytes;
    bool mostly;
  } rows[] = {
      {"UTF-8 with a stray dash", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \x96 Dom", true},
      {"UTF-8 with a lone E4", "Gr\xC3\xBC\xC3\x9F" "e, M\xE4rz", true},
      {"well-formed UTF-8", "K\xC3\xB6ln", true},
      {"ASCII", "Dom", false},
      {"code page 1252", "Stra\xDF" "e, M\xE4rz, \x84Zitat\x93", false},
      // "ß“" forms a sequence by chance; the text's other bytes are strays.
      {"code page 1252 with a chance sequence", "\x84Spa\xDF\x93 mit \xD6l", false},
      {"as many strays as sequences", "K\xC3\xB6ln \x96 Dom", false},
  };
  for (const auto& row : rows) EXPECT_EQ(CountUtf8(row.bytes).MostlyUtf8(), row.mostly) << row.what;
}

TEST(GuessUtf16Order, ByTheZeroBytesOfTheFirstUnits) {
  const std::string ascii = "<html><body><p>Hallo</p></body></html>";
  std::string little, big, little32, big32;
  for (char c : ascii) {
    little += std::string{c, '\0'};
    big += std::string{'\0', c};
    little32 += std::string{c, '\0', '\0', '\0'};
    big32 += std::string{'\0', '\0', '\0', c};
  }
  // Past the first 4 KB nothing counts: units that are no ASCII text behind them.
  std::string longLittle;
  while (longLittle.size() < 4096) longLittle += little;
  // Cutting at exactly 4096 keeps whole two-byte units, because little has an even length. The E4
  // bytes behind the cut contain no zero byte, so only the first 4 KB can make the guess.
  longLittle.resize(4096);
  longLittle += std::string(8192, '\xE4');
  const struct {
    const char* what;
    std::string bytes;
    Utf16Order order;
  } rows[] = {
      {"UTF-16LE", little, Utf16Order::kLittleEndian},
      {"UTF-16BE", big, Utf16Order::kBigEndian},
      {"UTF-16LE of odd size", little + "x", Utf16Order::kLittleEndian},
      {"UTF-16LE with umlauts", Raw("<\0p\0>\0G\0r\0\xFC\0\xDF\0" "e\0<\0/\0p\0>\0"), Utf16Order::kLittleEndian},
      {"UTF-16LE, only the first 4 KB looked at", longLittle, Utf16Order::kLittleEndian},
      {"an ASCII page", ascii, Utf16Order::kNone},
      {"a page with a few NULs", Raw("<p>a\0b</p>\0\0<p>c\0</p>"), Utf16Order::kNone},
      {"UTF-32LE", little32, Utf16Order::kNone},
      {"UTF-32BE", big32, Utf16Order::kNone},
      {"zero bytes only", std::string(64, '\0'), Utf16Order::kNone},
      {"binary", Raw("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0\x10\x10\0\0\0\0\0\0"),
       Utf16Order::kNone},
      {"one unit", Raw("x\0"), Utf16Order::kNone},
      {"empty", "", Utf16Order::kNone},
  };
  // The rows without a two-byte zero pattern (UTF-32, all zeros, binary, a single unit, empty)
  // must all give kNone rather than a byte order.
  for (const auto& row : rows) EXPECT_EQ(GuessUtf16Order(row.bytes), row.order) << row.what;
}

}  // namespace
}  // namespace textlib
