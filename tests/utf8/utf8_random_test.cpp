// Every UTF-8 classifier and decoder the program names, against plain references over
// random bytes that gather at the edges: ASCII runs long enough for the vector paths,
// well-formed sequences at the ends of their ranges, overlong forms, surrogates, values
// above U+10FFFF, leads F5-FF, lone continuation bytes and sequences cut short.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/index/text_encoding.h"
#include "extractor/mime/charset.h"
#include "platform/codepage.h"
#include "platform/utf8.h"
#include "search/engine/direct_search.h"
#include "search/engine/viewer_layout.h"
#include "textlib/io/cptextstream.h"
#include "textlib/stream.h"
#include "textlib/text_bytes.h"
#include "textlib/unicode.h"
#include "textlib/wide/utf.h"

namespace {

using Bytes = std::string;
// Reads the byte as unsigned so that comparisons with 0x80 and up hold where char is signed.
unsigned char At(const Bytes& s, size_t i) { return static_cast<unsigned char>(s[i]); }
// An index past the end is no continuation, so the references treat a sequence cut by the end like
// one followed by a wrong byte.
bool Cont(const Bytes& s, size_t i) { return i < s.size() && At(s, i) >= 0x80 && At(s, i) <= 0xBF; }

// Writes one unit below U+10000 and a surrogate pair from there up: U+1F600 gives 0xD83D 0xDE00.
void PutUnits(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

// ---- the references ----------------------------------------------------------------------

// Unicode's table of well-formed byte sequences: the lead's range and each later byte's.
struct Row {
  unsigned char lead0, lead1;
  int length;
  unsigned char low[3], high[3];
};
// The narrowed second-byte ranges of E0, ED, F0 and F4 shut out overlong forms, encoded surrogates
// and values above U+10FFFF. C0, C1 and F5-FF appear in no row, so they never start a well-formed
// sequence.
constexpr Row kRows[] = {
    {0xC2, 0xDF, 2, {0x80}, {0xBF}},
    {0xE0, 0xE0, 3, {0xA0, 0x80}, {0xBF, 0xBF}},
    {0xE1, 0xEC, 3, {0x80, 0x80}, {0xBF, 0xBF}},
    {0xED, 0xED, 3, {0x80, 0x80}, {0x9F, 0xBF}},
    {0xEE, 0xEF, 3, {0x80, 0x80}, {0xBF, 0xBF}},
    {0xF0, 0xF0, 4, {0x90, 0x80, 0x80}, {0xBF, 0xBF, 0xBF}},
    {0xF1, 0xF3, 4, {0x80, 0x80, 0x80}, {0xBF, 0xBF, 0xBF}},
    {0xF4, 0xF4, 4, {0x80, 0x80, 0x80}, {0x8F, 0xBF, 0xBF}},
};

// The well-formed bytes at i: their count (0: none) and value; *prefix the bytes that
// match the table before it fails (at least 1).
size_t WellFormedAt(const Bytes& s, size_t i, char32_t* value, size_t* prefix) {
  const unsigned char b = At(s, i);
  *prefix = 1;
  if (b < 0x80) return *value = b, 1;
  for (const Row& row : kRows) {
    if (b < row.lead0 || b > row.lead1) continue;
    // The lead keeps 5, 4 or 3 payload bits, by the sequence's length, and each later byte adds 6.
    char32_t v = b & (row.length == 2 ? 0x1F : row.length == 3 ? 0x0F : 0x07);
    for (int k = 1; k < row.length; ++k) {
      // prefix has counted every byte matched so far, so E2 82 41 returns 0 with *prefix 2.
      if (i + k >= s.size() || At(s, i + k) < row.low[k - 1] || At(s, i + k) > row.high[k - 1]) return 0;
      v = v << 6 | (At(s, i + k) & 0x3F);
      ++*prefix;
    }
    *value = v;
    return static_cast<size_t>(row.length);
  }
  return 0;
}

// What RefStrict makes of a position where no well-formed sequence starts.
enum class Stray { kFail, kEscape, kCp1252, kStop, kReplaceByte, kReplaceSubpart };

// Walks the text with WellFormedAt. The census counts each multi-byte sequence once and each
// failing position as one stray. stray decides the rest: kFail fails the call, kStop ends the
// output, kEscape writes 0xDC00 plus the byte, kCp1252 writes the byte's code page 1252 character,
// and the two replace modes write U+FFFD.
std::optional<std::u16string> RefStrict(const Bytes& s, Stray stray, platform::utf8::Census* census = nullptr) {
  std::u16string out;
  platform::utf8::Census found;
  for (size_t i = 0; i < s.size();) {
    char32_t v = 0;
    size_t prefix = 1;
    if (const size_t n = WellFormedAt(s, i, &v, &prefix)) {
      // ASCII bytes decode but are not counted as sequences.
      found.sequences += n > 1;
      PutUnits(out, v);
      i += n;
      continue;
    }
    ++found.strays;
    if (stray == Stray::kFail) return std::nullopt;
    if (stray == Stray::kStop) break;
    if (stray == Stray::kEscape) out.push_back(static_cast<char16_t>(0xDC00 + At(s, i)));
    if (stray == Stray::kCp1252) out.push_back(platform::Cp1252ToWide(At(s, i)));
    if (stray == Stray::kReplaceByte || stray == Stray::kReplaceSubpart) out.push_back(0xFFFD);
    // kReplaceSubpart skips the whole matched prefix for a single U+FFFD, so E2 82 41 gives U+FFFD
    // 'A'. kReplaceByte gives U+FFFD U+FFFD 'A', since 82 alone is a stray again.
    i += stray == Stray::kReplaceSubpart ? prefix : 1;
  }
  // kFail has returned before this point, so its census is left untouched.
  if (census) *census = found;
  return out;
}

// Leads C2-F7 with their continuation bytes; E0 and F0 refuse their overlong forms.
int RefClassifyLeadsToF7(const Bytes& s) {
  bool multibyte = false;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = At(s, i);
    if (b < 0x80) {
      ++i;
      continue;
    }
    // The length comes from the lead alone, F4-F7 included. 80-BF, C0, C1 and F8-FF as leads make
    // the whole text invalid.
    const int extra = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF7 ? 3 : 0;
    if (extra == 0) return 2;
    for (int k = 1; k <= extra; ++k)
      if (!Cont(s, i + k)) return 2;
    // Only E0 and F0 are checked for overlong forms. ED surrogates and F4-F7 values above U+10FFFF
    // pass here, unlike in kRows.
    if ((b == 0xE0 && At(s, i + 1) < 0xA0) || (b == 0xF0 && At(s, i + 1) < 0x90)) return 2;
    multibyte = true;
    i += static_cast<size_t>(extra) + 1;
  }
  // 0 means ASCII only (empty text too), 1 means at least one multi-byte sequence, and 2 comes
  // from the early returns.
  return multibyte ? 1 : 0;
}

// Every byte from 80 up opens as many bytes as its leading ones, the rest 80-BF.
bool RefLeadingOnes(const Bytes& s) {
  bool high = false;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = At(s, i);
    if (b < 0x80) {
      ++i;
      continue;
    }
    high = true;
    int ones = 0;
    while (ones < 8 && (b & (0x80 >> ones))) ++ones;
    if (ones == 1) return false;
    for (int k = 1; k < ones; ++k)
      if (!Cont(s, i + k)) return false;
    i += static_cast<size_t>(ones);
  }
  // No byte from 80 up, empty text included, gives false. Overlong forms and surrogates pass as
  // long as the shape fits.
  return high;
}

// The older readers, each as it reads byte by byte.
std::u16string RefUnchecked(const Bytes& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = At(s, i);
    // Bytes below C0, continuation bytes included, are copied through as their own value.
    if (b < 0xC0) {
      out.push_back(b);
      ++i;
      continue;
    }
    const size_t extra = b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
    // The test fails when the sequence's last byte would lie past the end. A C3 as the final byte
    // then gives one U+FFFD and ends the text.
    if (i + extra >= s.size()) {
      out.push_back(0xFFFD);
      break;
    }
    // The bytes less their marks (the lead's by the sequence's length, 80 after it),
    // six bits a place, wrapping as 32 bits do.
    static constexpr uint32_t kMark[6] = {0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    uint32_t v = 0;
    // Subtracting the marks rather than masking keeps whatever bits lie above them. A
    // five-continuation lead from FC to FF leaves 0 to 3.
    for (size_t k = 0; k <= extra; ++k) v = v * 64 + (uint32_t{At(s, i + k)} - (k == 0 ? kMark[extra] : 0x80u));
    i += extra + 1;
    // Overlong forms and surrogates pass as decoded; only values above U+10FFFF become U+FFFD.
    if (v <= 0x10FFFF) PutUnits(out, v);
    else out.push_back(0xFFFD);
  }
  return out;
}

// At most room units: a character that does not fit whole ends the text (and what
// follows is not looked at).
std::optional<std::u16string> RefStructural(const Bytes& s, size_t room = SIZE_MAX) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = At(s, i);
    // The length comes from the lead alone. F0-F4 take 4, and other bytes from 80 up take 3 when
    // bit 0x20 is set and 2 otherwise. A lone 85 thus reads as a two-byte lead, and F8 as a
    // three-byte one.
    const size_t n = b < 0x80 ? 1 : b >= 0xF0 && b <= 0xF4 ? 4 : (b & 0x20) ? 3 : 2;
    for (size_t k = 1; k < n; ++k)
      if (!Cont(s, i + k)) return std::nullopt;
    char32_t v = n == 1 ? b : n == 2 ? b & 0x3F : n == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < n; ++k) v = v << 6 | (At(s, i + k) & 0x3F);
    // Only four-byte values are range-checked. Overlong two- and three-byte forms and surrogates
    // decode as they are.
    if (n == 4 && (v < 0x10000 || v > 0x10FFFF)) return std::nullopt;
    // room counts units, and a pair needs 2. With room 1, a text that opens with U+1F600 yields
    // empty text.
    if (out.size() + (n == 4 ? 2 : 1) > room) break;
    PutUnits(out, v);
    i += n;
  }
  return out;
}

std::u16string RefLenientLatin1(const Bytes& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = At(s, i);
    // Bit 0x20 sorts bytes from 80 up into three-byte leads (A0-BF, E0-FF) and two-byte leads
    // (80-9F, C0-DF).
    const bool three = b >= 0x80 && (b & 0x20);
    if (b >= 0x80 && !three && Cont(s, i + 1)) {
      // The two-byte value keeps six bits of the lead: C3 A4 gives (3 << 6) | 0x24 = 0xE4.
      out.push_back(static_cast<char16_t>(((b & 0x3F) << 6) | (At(s, i + 1) & 0x3F)));
      i += 2;
    } else if (three && Cont(s, i + 1) && i + 2 == s.size()) {
      out.push_back(b);  // the cut-off continuation goes
      break;
    } else if (three && Cont(s, i + 1) && Cont(s, i + 2)) {
      // The lead keeps six bits, so for E0-EF its bit 0x20 lands at 0x20000 and the 16-bit cast
      // drops it: E2 82 AC gives 0x220AC, then U+20AC.
      out.push_back(static_cast<char16_t>(((b & 0x3F) << 12) | ((At(s, i + 1) & 0x3F) << 6) | (At(s, i + 2) & 0x3F)));
      i += 3;
    } else if (three && Cont(s, i + 1)) {
      out.push_back(At(s, i + 1));  // the lead goes, its one continuation stays
      i += 2;
    } else {
      out.push_back(b);
      ++i;
    }
  }
  return out;
}

std::u16string RefLenientCp1252(const Bytes& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = At(s, i);
    // Four-byte forms are taken only for F0-F4 leads with three continuations and a value from
    // U+10000 to U+10FFFF. Otherwise the bytes fall through to the three-byte test.
    if (b >= 0xF0 && b <= 0xF4 && Cont(s, i + 1) && Cont(s, i + 2) && Cont(s, i + 3)) {
      const char32_t v = char32_t(b & 0x07) << 18 | char32_t(At(s, i + 1) & 0x3F) << 12 |
                         char32_t(At(s, i + 2) & 0x3F) << 6 | (At(s, i + 3) & 0x3F);
      if (v >= 0x10000 && v <= 0x10FFFF) {
        PutUnits(out, v);
        i += 4;
        continue;
      }
    }
    // Any lead from E0 up, F5-FF included, takes two continuations as a three-byte form with four
    // lead bits: F8 80 80 gives U+8000.
    if (b >= 0xE0 && Cont(s, i + 1) && Cont(s, i + 2)) {
      out.push_back(static_cast<char16_t>(((b & 0x0F) << 12) | ((At(s, i + 1) & 0x3F) << 6) | (At(s, i + 2) & 0x3F)));
      i += 3;
    } else if (b >= 0xC0 && b < 0xE0 && Cont(s, i + 1)) {
      out.push_back(static_cast<char16_t>(((b & 0x1F) << 6) | (At(s, i + 1) & 0x3F)));
      i += 2;
    } else {
      // Every other byte, lone continuations and C0-DF without a continuation included, maps alone
      // through code page 1252.
      out.push_back(platform::Cp1252ToWide(b));
      ++i;
    }
  }
  return out;
}

// The text stream's reader over the whole input at once.
std::u16string RefStream(const Bytes& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = At(s, i);
    // The length comes from the lead's high bits alone. Every byte from 80 up that matches neither
    // 110xxxxx nor 11110xxx reads as a three-byte lead, continuation bytes and F8-FF included. The
    // continuations themselves are never checked.
    const size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF8) == 0xF0 ? 4 : 3;
    // A sequence running past the end gives one U+FFFD and ends the text.
    if (i + n > s.size()) {
      out.push_back(0xFFFD);
      break;
    }
    char32_t v = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < n; ++k) v = v << 6 | (At(s, i + k) & 0x3F);
    // Only values above U+10FFFF are replaced. Surrogates and overlong forms are written as
    // decoded.
    if (v > 0x10FFFF) v = 0xFFFD;
    PutUnits(out, v);
    i += n;
  }
  return out;
}

// ---- the random bytes --------------------------------------------------------------------

Bytes Encode(char32_t c) {
  Bytes b;
  if (c < 0x80) {
    b += static_cast<char>(c);
  } else if (c < 0x800) {
    b += static_cast<char>(0xC0 | (c >> 6));
    b += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    b += static_cast<char>(0xE0 | (c >> 12));
    b += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    b += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    b += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
    b += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    b += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    b += static_cast<char>(0x80 | (c & 0x3F));
  }
  return b;
}

Bytes RandomPiece(std::mt19937& rng) {
  // pick(n) gives a value from 0 to n - 1.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  static constexpr char32_t kEdges[] = {0x7F,   0x80,   0x7FF,   0x800,   0xFFF,    0x1000,  0xD7FF,  0xD800,
                                        0xDBFF, 0xDC00, 0xDFFF,  0xE000,  0xFEFF,   0xFFFD,  0xFFFF,  0x10000,
                                        0x3FFFF, 0x40000, 0xFFFFF, 0x100000, 0x10FFFF, 0x110000, 0x13FFFF, 0x1FFFFF};
  switch (pick(10)) {
    case 0: return Bytes(static_cast<size_t>(1 + pick(40)), static_cast<char>('a' + pick(26)));  // ASCII runs
    case 1: {  // a value at an edge, encoded even where it is no character
      // Each edge is taken one below, at or one above it: 0x7F gives 0x7E, 0x7F or 0x80.
      const char32_t c = kEdges[pick(std::size(kEdges))] + static_cast<char32_t>(pick(3)) - 1;
      return Encode(c);
    }
    case 2: {  // overlong forms
      const char32_t c = static_cast<char32_t>(pick(0x800));
      // Values below 0x40 get a C0 two-byte form. The rest get an E0 form with a second byte of
      // 80-9F. Both forms are overlong.
      Bytes b = c < 0x40 ? Bytes{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))}
                         : Bytes{static_cast<char>(0xE0), static_cast<char>(0x80 | (c >> 6)),
                                 static_cast<char>(0x80 | (c & 0x3F))};
      // Half of them become four bytes behind F0, with a second byte of 80-8F and the last two
      // bytes kept, which is overlong again.
      if (pick(2)) b = Bytes{static_cast<char>(0xF0), static_cast<char>(0x80 | pick(16)), b[b.size() - 2], b.back()};
      return b;
    }
    case 3: {  // a well-formed sequence cut short
      Bytes b = Encode(0x80 + static_cast<char32_t>(rng() % 0x10FF7F));
      // Keeps 1 to size - 1 bytes: the lead always stays and the sequence is never whole. A
      // two-byte value keeps only its lead.
      b.resize(1 + static_cast<size_t>(pick(static_cast<int>(b.size()) - 1 > 0 ? static_cast<int>(b.size()) - 1 : 1)));
      return b;
    }
    case 4: return Bytes(1, static_cast<char>(0x80 + pick(0x40)));  // a lone continuation
    case 5: {  // leads F5-FF and C0, C1 with continuations
      // A lead of C0 or C1, or one of F5 to FF, followed by 0 to 6 continuation bytes.
      Bytes b(1, static_cast<char>(pick(2) ? 0xF5 + pick(11) : 0xC0 + pick(2)));
      for (int k = pick(7); k > 0; --k) b += static_cast<char>(0x80 + pick(0x40));
      return b;
    }
    case 6: return Encode(static_cast<char32_t>(rng() % 0x110000));
    case 7: return Bytes(1, static_cast<char>(pick(256)));
    case 8: return Encode(0x80 + static_cast<char32_t>(pick(0x780)));  // Latin and Greek: most of a page
    default: return Bytes(1, static_cast<char>(0x20 + pick(0x5F)));
  }
}

Bytes RandomBytes(std::mt19937& rng) {
  Bytes s;
  // 0 to 11 pieces, so empty inputs occur too.
  const int pieces = static_cast<int>(rng() % 12);
  for (int k = 0; k < pieces; ++k) s += RandomPiece(rng);
  return s;
}

constexpr int kCases = 40000;

TEST(Utf8Random, EveryClassifierAgreesWithItsReference) {
  // A fixed seed gives every run the same inputs, and the scoped trace prints the failing bytes.
  std::mt19937 rng(20240611);
  for (int n = 0; n < kCases; ++n) {
    const Bytes s = RandomBytes(rng);
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    SCOPED_TRACE(testing::PrintToString(s));
    const int lax = RefClassifyLeadsToF7(s);
    // The app and search classifiers share the lax reference's 0/1/2 verdict, and their validity
    // checks are lax != 2.
    ASSERT_EQ(app::ClassifyUtf8(s), lax);
    ASSERT_EQ(app::IsValidUtf8(s), lax != 2);
    ASSERT_EQ(search::Utf8Klassifizieren(p, s.size()), lax);
    ASSERT_EQ(search::IstGueltigesUtf8(s), lax != 2);
    ASSERT_EQ(search::IstUtf8Streng(s), RefLeadingOnes(s));
    // Fed in two blocks cut anywhere: the same verdict.
    search::Utf8StrengPruefung check;
    // cut ranges from 0 to size, so either block may be empty.
    const size_t cut = s.empty() ? 0 : rng() % (s.size() + 1);
    check.Feed(std::string_view(s).substr(0, cut));
    check.Feed(std::string_view(s).substr(cut));
    ASSERT_EQ(check.Result(), RefLeadingOnes(s));

    platform::utf8::Census census;
    // Only the strict reference's census is used here; its decoded text is dropped.
    RefStrict(s, Stray::kCp1252, &census);
    const textlib::Utf8Census counted = textlib::CountUtf8(s);
    ASSERT_EQ(counted.sequences, census.sequences);
    ASSERT_EQ(counted.strays, census.strays);
    // Under the RFC 3629 rules, Classify follows the table in kRows: any stray gives 2, and
    // otherwise a sequence gives 1.
    ASSERT_EQ(platform::utf8::Classify(p, s.size(), platform::utf8::Rules::kRfc3629),
              census.strays ? 2 : census.sequences ? 1 : 0);
  }
}

TEST(Utf8Random, EveryDecoderAgreesWithItsReference) {
  std::mt19937 rng(7);
  for (int n = 0; n < kCases; ++n) {
    const Bytes s = RandomBytes(rng);
    SCOPED_TRACE(testing::PrintToString(s));
    // RFC 3629 and what becomes of a stray byte.
    ASSERT_EQ(platform::PosixUtf8ToWide(s), RefStrict(s, Stray::kFail));
    ASSERT_EQ(platform::PosixNameToWide(s), *RefStrict(s, Stray::kEscape));
    // The escaped form must turn back into the same bytes: each stray b became 0xDC00 + b.
    ASSERT_EQ(platform::WideToPosixName(platform::PosixNameToWide(s)), s);
    platform::utf8::Census census, expected;
    ASSERT_EQ(textlib::DecodeUtf8OrCp1252(s, &census), *RefStrict(s, Stray::kCp1252, &expected));
    ASSERT_EQ(census.sequences, expected.sequences);
    ASSERT_EQ(census.strays, expected.strays);
    // The stop form must leave the same census as the reference, which also breaks at the first
    // stray.
    ASSERT_EQ(textlib::DecodeUtf8OrCp1252(s, &census, true), *RefStrict(s, Stray::kStop, &expected));
    ASSERT_EQ(census.sequences, expected.sequences);
    ASSERT_EQ(census.strays, expected.strays);
    ASSERT_EQ(extractor::DecodeUtf8Lenient(s), *RefStrict(s, Stray::kReplaceByte));
    // The exclusion list's reading (its decoder is its file's own).
    ASSERT_EQ(*platform::utf8::Decode<platform::utf8::Policy::kStrictReplaceSubpart>(s, &census),
              *RefStrict(s, Stray::kReplaceSubpart, &expected));
    // Both paths must agree on well-formedness, the census's verdict on the whole input.
    ASSERT_EQ(census.WellFormed(), expected.WellFormed());

    // The older readers.
    ASSERT_EQ(textlib::DecodeUtf8(s), RefUnchecked(s));
    const std::optional<std::u16string> structural = RefStructural(s);
    // Utf8ToWide gives empty text where the structural reference refuses the input.
    ASSERT_EQ(textlib::Utf8ToWide(s), structural.value_or(u""));
    // With no buffer, the call returns the units plus one for the terminator, or -1 when the
    // structural reference refuses the input.
    ASSERT_EQ(textlib::Utf8ToWideChars(nullptr, 0, s.data(), s.size()),
              structural ? static_cast<ptrdiff_t>(structural->size() + 1) : -1);
    ASSERT_EQ(app::Utf8ToWideLenient(s), RefLenientLatin1(s));
    ASSERT_EQ(search::LenientUtf8ToWide(s), RefLenientCp1252(s));

    // The buffer forms end before a character that does not fit whole.
    const size_t room = rng() % (s.size() + 2);
    // The 0xAAAA fill makes sure the NUL compared below was written by the call.
    std::u16string buffer(room + 1, u'\xAAAA');
    const ptrdiff_t units = textlib::Utf8ToWideChars(buffer.data(), room + 1, s.data(), s.size());
    // The written text must be the structural reading cut before the first character that does not
    // fit whole in room units.
    const std::optional<std::u16string> fits = RefStructural(s, room);
    ASSERT_EQ(units, fits ? static_cast<ptrdiff_t>(fits->size() + 1) : -1);
    if (fits) {
      ASSERT_EQ(buffer.substr(0, fits->size() + 1), *fits + u'\0');
    }
    // Empty text is left out for the lenient buffer form.
    if (!s.empty()) {
      const std::u16string lenient = RefLenientLatin1(s);
      const size_t n = app::DecodeUtf8LenientBuffer(buffer.data(), room + 1,
                                                    reinterpret_cast<const unsigned char*>(s.data()), s.size());
      const std::u16string head = lenient.substr(0, room);
      // The lenient form cuts the reference's units at room and counts the terminator, so room 0
      // returns 1 and writes only the NUL.
      ASSERT_EQ(n, head.size() + 1);
      ASSERT_EQ(buffer.substr(0, n), head + u'\0');
    }
  }
}

TEST(Utf8Random, TheTextStreamReadsAlikeAcrossItsBufferEdges) {
  std::mt19937 rng(31);
  for (int n = 0; n < kCases / 8; ++n) {
    // A leading "x": no byte-order mark can decide the stream's code page.
    const Bytes s = "x" + RandomBytes(rng) + RandomBytes(rng);
    SCOPED_TRACE(testing::PrintToString(s));
    // 1 to 7 units per call. Read takes a byte count, so each call asks for twice the units.
    const int64_t unitsPerCall = 1 + static_cast<int64_t>(rng() % 7);
    textlib::TMemoryStream memory(s);
    textlib::TCpTextStream stream(memory, textlib::TCpAccessMode::Read, 0, 65001);
    std::u16string read;
    std::vector<char16_t> buffer(static_cast<size_t>(unitsPerCall));
    while (true) {
      const int64_t got = stream.Read(buffer.data(), unitsPerCall * 2);
      // A result of 0 or less ends the read. Whatever the call size, the joined text must equal
      // RefStream over all the bytes.
      if (got <= 0) break;
      read.append(buffer.data(), static_cast<size_t>(got / 2));
    }
    ASSERT_EQ(read, RefStream(s));
  }
}

}  // namespace
