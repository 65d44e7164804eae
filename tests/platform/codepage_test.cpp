#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Cp1252, EveryByteRoundTripsAndTheTableIsBijective) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::u16string wide = AnsiToWide(all);
  ASSERT_EQ(wide.size(), 256u);
  bool lossy = false;
  EXPECT_EQ(WideToAnsi(wide, &lossy), all);
  EXPECT_FALSE(lossy);
  EXPECT_EQ(wide[0x80], u'\u20AC');
  for (unsigned char b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(wide[b], char16_t(b));
  EXPECT_EQ(wide[0x9F], u'\u0178');
}

// Long text goes through in chunks, ASCII ones widened as they stand: a high byte
// anywhere, in the first chunk, the last or the tail after them, is mapped.
TEST(Cp1252, LongTextIsMappedByteForByteWhereverItsHighBytesLie) {
  for (const size_t length : {31u, 32u, 33u, 64u, 100u}) {
    for (size_t at = 0; at < length; at += 7) {
      std::string text(length, 'x');
      text[at] = '\x80';
      text[length - 1] = '\x9F';
      std::u16string want;
      for (const char c : text) want += Cp1252ToWide(static_cast<unsigned char>(c));
      EXPECT_EQ(AnsiToWide(text), want) << length << " " << at;
      std::u16string appended = u"ab";
      AppendAnsiToWide(appended, text);
      EXPECT_EQ(appended, u"ab" + want);
    }
  }
}

TEST(Cp1252, UnmappedUnitsBecomeQuestionMarks) {
  bool lossy = false;
  EXPECT_EQ(WideToAnsi(u"a\u03A9\U0001F600b", &lossy), "a???b");
  EXPECT_TRUE(lossy);
}

TEST(CodePages, OemMacAndIconvPages) {
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 850u);
  EXPECT_EQ(GetMacCP(), 10000u);
  EXPECT_EQ(MultiByteToWide(850, "\x84\x81"), u"äü");
  EXPECT_EQ(MultiByteToWide(10000, "\x8A"), u"ä");
  EXPECT_EQ(WideToMultiByte(1251, u"Жx"), "\xC6x");
  EXPECT_EQ(MultiByteToWide(65001, "\xE2\x82\xAC"), u"€");
  EXPECT_EQ(MultiByteToWide(1200, std::string("a\0b\0", 4)), u"ab");
  EXPECT_FALSE(IsCodePageInstalled(12345));
  EXPECT_FALSE(MultiByteToWide(12345, "x").has_value());
}

TEST(CodePages, UnconvertibleInputGivesQuestionMarks) {
  bool lossy = false;
  EXPECT_EQ(WideToMultiByte(1251, u"a€\U0001F600b", &lossy), "a\x88?b");  // € exists in 1251
  EXPECT_TRUE(lossy);
  EXPECT_EQ(MultiByteToWide(932, "a\x81"), u"a?");  // lead byte cut off at the end
}

TEST(PosixUtf8, CombinesPairsAndRejectsMalformedInput) {
  EXPECT_EQ(WideToPosixUtf8(u"ä\U0001F600"), "\xC3\xA4\xF0\x9F\x98\x80");
  EXPECT_EQ(WideToPosixUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(PosixUtf8ToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
  for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xE4zz"})
    EXPECT_FALSE(PosixUtf8ToWide(bad).has_value()) << bad;
}

// Names that are no UTF-8 travel as wide text and come back byte for byte; well-formed
// UTF-8 reads as it always did.
TEST(PosixNames, AnyBytesComeBackUnchanged) {
  struct Row {
    std::string bytes;
    std::u16string wide;
  } rows[] = {
      {"M\xE4rz.htm", u"M\xDCE4rz.htm"},
      {"\xC3\xA4\xF0\x9F\x98\x80", u"\u00E4\U0001F600"},
      {"\xE4zz", u"\xDCE4zz"},
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},    // an encoded surrogate half is no UTF-8
      {"\xC0\x80\xFF", u"\xDCC0\xDC80\xDCFF"},    // overlong form, a byte never in UTF-8
      {"\xF0\x9F\x98", u"\xDCF0\xDC9F\xDC98"},    // a sequence cut off
      {"a\xC3", u"a\xDCC3"},
      {std::string("\0x", 2), std::u16string(u"\0x", 2)},
      {"", u""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(PosixNameToWide(row.bytes), row.wide) << row.bytes;
    EXPECT_EQ(WideToPosixName(row.wide), row.bytes) << row.bytes;
  }
  // Every byte string, not just these: random names of bytes that favour the edges.
  uint32_t seed = 7;
  const unsigned char picks[] = {'a', '/', 0x7F, 0x80, 0xBF, 0xC2, 0xC3, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xA4, 0x9F};
  for (int n = 0; n < 2000; ++n) {
    std::string bytes;
    for (int i = n % 13; i > 0; --i) {
      seed = seed * 1103515245u + 12345u;
      bytes.push_back(static_cast<char>(picks[(seed >> 16) % sizeof picks]));
    }
    const std::u16string wide = PosixNameToWide(bytes);
    ASSERT_EQ(WideToPosixName(wide), bytes);
    if (const auto strict = PosixUtf8ToWide(bytes)) {
      EXPECT_EQ(wide, *strict);
    }
  }
  // Escaped units stand for their bytes; other text encodes as WideToPosixUtf8 does.
  EXPECT_EQ(PosixNameByte(u'\xDCE4'), std::optional<unsigned char>(0xE4));
  EXPECT_FALSE(PosixNameByte(u'\xDC7F').has_value());
  EXPECT_FALSE(PosixNameByte(u'\u00E4').has_value());
  for (const std::u16string& text : {std::u16string(1, char16_t(0xD800)), std::u16string(u"\xDC7Fx"),
                                     std::u16string(u"\U00010080"), std::u16string(u"Grüße")})
    EXPECT_EQ(WideToPosixName(text), WideToPosixUtf8(text));
}

}  // namespace
}  // namespace platform
