/*
 * Converts text between byte code pages and UTF-16 strings. Windows-1252 goes both ways through a
 * fixed 256-unit table, with an SSE2 fast path for runs that need no lookup. UTF-8 and UTF-16 are
 * converted by hand, and every other page goes through iconv with a fresh descriptor per call and
 * "?" for each unit or byte that fails. File names cross to and from POSIX bytes by escaping
 * undecodable bytes as lone low surrogates U+DC80-U+DCFF, which WideToPosixName turns back into
 * the same bytes.
 */
#include "platform/codepage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/utf8.h"

namespace platform {
namespace {

// 0x80-0x9F of Windows-1252; the five undefined bytes map to U+0081, U+008D, U+008F,
// U+0090 and U+009D as the Windows converter does, which makes the table bijective.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Maps the code page numbers this table knows to iconv charset names. Several numbers share one
// name, for example 20932 and 51932 both give "EUC-JP". nullptr sends IconvNameFor to its
// fallbacks.
const char* IconvName(CodePage cp) {
  switch (cp) {
    case 850: return "CP850";
    case 10000: return "MACINTOSH";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28593: return "ISO-8859-3";
    case 28594: return "ISO-8859-4";
    case 28595: return "ISO-8859-5";
    case 28596: return "ISO-8859-6";
    case 28597: return "ISO-8859-7";
    case 28598: return "ISO-8859-8";
    case 28599: return "ISO-8859-9";
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    case 20127: return "ASCII";
    case 20932: case 51932: return "EUC-JP";
    case 51936: return "EUC-CN";
    case 51949: return "EUC-KR";
    case 50220: case 50221: case 50222: return "ISO-2022-JP";
    case 50225: return "ISO-2022-KR";
    case 52936: return "HZ";
    case 54936: return "GB18030";
    case 12000: return "UTF-32LE";
    case 12001: return "UTF-32BE";
    case 65000: return "UTF-7";
    case 708: return "ASMO-708";
    case 10007: return "MAC-CYRILLIC";
    case 10017: return "MAC-UK";
    case 10029: return "MAC-CENTRALEUROPE";
    case 38598: return "ISO-8859-8";  // logical order: the same bytes as the visual one
    case 37: return "IBM037";
    case 500: return "IBM500";
    case 870: return "IBM870";
    case 875: return "IBM875";
    case 1025: return "IBM1025";
    case 1026: return "IBM1026";
    case 1047: return "IBM1047";
    default: return nullptr;
  }
}

// Whether iconv knows the name is found out only later, when iconv_open fails. For example 20273
// gives "IBM273", and 1251, which is not in the table, gives "CP1251".
std::string IconvNameFor(CodePage cp) {
  if (const char* name = IconvName(cp)) return name;
  // The EBCDIC pages 20273 to 21025 are IBM's pages 273 to 1025.
  if (cp >= 20273 && cp <= 20905) return "IBM" + std::to_string(cp - 20000);
  // 21025 lies above the 20273-20905 range, so it is named explicitly.
  if (cp == 21025) return "IBM1025";
  return "CP" + std::to_string(cp);
}

// One converter per call: iconv descriptors carry shift state and are not thread-safe.
class Iconv {
 public:
  // iconv_open returns (iconv_t)-1 on failure, which ok() tests. The destructor closes only a
  // descriptor that opened, and copying is deleted so each descriptor is closed once.
  Iconv(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Builds each unit from a byte pair, low byte first. The loop stops when fewer than two bytes
// remain, so an odd last byte is not taken.
void AppendUtf16LE(std::u16string& out, const char* begin, const char* end) {
  for (const char* p = begin; p + 1 < end; p += 2)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(p[0]) |
                                        (static_cast<unsigned char>(p[1]) << 8)));
}

// Converts into a 4 KB buffer and appends each chunk. Once the input is used up, calls iconv with
// null input to flush any shift state, and stops when that flush writes nothing. E2BIG only means
// the buffer is full and is retried with an empty one. Each other failure adds one '?'.
std::optional<std::u16string> IconvDecode(CodePage cp, std::string_view bytes) {
  Iconv cd("UTF-16LE", IconvNameFor(cp));
  if (!cd.ok()) return std::nullopt;
  std::u16string out;
  // One unit per byte is only a first estimate of the size.
  out.reserve(bytes.size());
  char buffer[4096];
  // iconv takes a non-const char** but only advances the pointer over the input.
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (true) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    size_t r = inLeft ? iconv(cd.get(), &in, &inLeft, &o, &oLeft)
                      : iconv(cd.get(), nullptr, nullptr, &o, &oLeft);
    AppendUtf16LE(out, buffer, o);
    if (r != static_cast<size_t>(-1)) {
      if (inLeft == 0) {
        if (o == buffer) break;  // flushed
        continue;
      }
      continue;
    }
    // After E2BIG, in and inLeft already point past what was converted, so the next pass continues
    // from there.
    if (errno == E2BIG) continue;
    // EILSEQ: an invalid byte; EINVAL: a sequence cut off at the end.
    out.push_back(u'?');
    if (errno == EINVAL) break;
    // After EILSEQ the bad byte is stepped over, so "a\xFFb" in a page where 0xFF is invalid gives
    // u"a?b".
    ++in;
    --inLeft;
  }
  return out;
}

// Lays the text out as UTF-16LE bytes, then runs the same loop as IconvDecode. A unit with no byte
// in the target page adds '?' and sets *usedDefault.
std::optional<std::string> IconvEncode(CodePage cp, std::u16string_view text, bool* usedDefault) {
  Iconv cd(IconvNameFor(cp), "UTF-16LE");
  if (!cd.ok()) return std::nullopt;
  std::string le;
  le.reserve(text.size() * 2);
  for (char16_t u : text) {
    le.push_back(static_cast<char>(u & 0xFF));
    le.push_back(static_cast<char>(u >> 8));
  }
  std::string out;
  char buffer[4096];
  char* in = le.data();
  size_t inLeft = le.size();
  while (true) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    size_t r = inLeft ? iconv(cd.get(), &in, &inLeft, &o, &oLeft)
                      : iconv(cd.get(), nullptr, nullptr, &o, &oLeft);
    out.append(buffer, o);
    if (r != static_cast<size_t>(-1)) {
      // A flush call that still writes bytes, such as a shift back to ASCII, loops again until one
      // writes nothing.
      if (inLeft == 0 && o == buffer) break;
      continue;
    }
    if (errno == E2BIG) continue;
    if (usedDefault) *usedDefault = true;
    out.push_back('?');
    if (errno == EINVAL || inLeft < 2) break;
    // Skip the unit, or the whole pair when it starts a surrogate pair.
    char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(in[0]) |
                                          (static_cast<unsigned char>(in[1]) << 8));
    // For a high surrogate followed by more input, four bytes are skipped. For example D83D DE00
    // becomes a single '?' rather than two.
    size_t skip = (unit >= 0xD800 && unit < 0xDC00 && inLeft >= 4) ? 4 : 2;
    in += skip;
    inLeft -= skip;
  }
  return out;
}

}  // namespace

// The three system code pages are fixed constants, not read from the environment.
CodePage GetACP() { return kCpAnsi; }
CodePage GetOEMCP() { return kCpOem; }
CodePage GetMacCP() { return kCpMac; }

namespace {
// Every byte's unit: only 0x80-0x9F differ from the byte.
constexpr std::array<char16_t, 256> kCp1252Units = [] {
  std::array<char16_t, 256> units{};
  for (size_t b = 0; b < units.size(); ++b)
    units[b] = b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : static_cast<char16_t>(b);
  return units;
}();
}  // namespace

char16_t Cp1252ToWide(unsigned char byte) { return kCp1252Units[byte]; }

// Units below 0x80 or in 0xA0-0xFF are their own byte. Otherwise the 32 entries of kHigh are
// searched in turn, so U+20AC gives 0x80 and U+0100 gives nullopt.
std::optional<unsigned char> WideToCp1252(char16_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<unsigned char>(unit);
  for (size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == unit) return static_cast<unsigned char>(0x80 + i);
  return std::nullopt;
}

std::u16string AnsiToWide(std::string_view bytes) {
  std::u16string out;
  AppendAnsiToWide(out, bytes);
  return out;
}

// Resizes first and then writes through a raw pointer into the new tail of out.
void AppendAnsiToWide(std::u16string& out, std::string_view bytes) {
  const size_t at = out.size(), n = bytes.size();
  out.resize(at + n);
  char16_t* const to = out.data() + at;
  const auto* const from = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
#if defined(__SSE2__)
  // Only the bytes 0x80-0x9F differ from their units: sixteen bytes are widened at once
  // where none of them is one.
  const __m128i zero = _mm_setzero_si128(), top3 = _mm_set1_epi8(static_cast<char>(0xE0)),
                c1 = _mm_set1_epi8(static_cast<char>(0x80));
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    // b & 0xE0 equals 0x80 exactly for 0x80-0x9F. For example 0x85 hits while 0xA0 and 0x7F miss.
    // A block with any hit goes through the table.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top3), c1)) != 0) {
      for (size_t k = i; k < i + 16; ++k) to[k] = kCp1252Units[from[k]];
      continue;
    }
    // Interleaving with zero widens each byte to a 16-bit unit: the low half holds bytes 0-7 and
    // the high half bytes 8-15.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 8), _mm_unpackhi_epi8(v, zero));
  }
#endif
  // Takes the last fewer than 16 bytes, or every byte when SSE2 is absent.
  for (; i < n; ++i) to[i] = kCp1252Units[from[i]];
}

// Writes one byte per unit, so a surrogate pair becomes two '?'. *usedDefaultChar is only ever set
// to true, so the caller starts it at false.
std::string WideToAnsi(std::u16string_view text, bool* usedDefaultChar) {
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    if (u < 0x80) {
      out[i] = static_cast<char>(u);
    } else if (auto b = WideToCp1252(u)) {
      out[i] = static_cast<char>(*b);
    } else {
      out[i] = '?';
      if (usedDefaultChar) *usedDefaultChar = true;
    }
  }
  return out;
}

// The natively handled pages are always installed. Any other page counts as installed when iconv
// opens a converter for it, and that includes 65000 (UTF-7).
bool IsCodePageInstalled(CodePage cp) {
  if (cp == kCpAnsi || cp == kCpUtf8 || cp == kCpUtf16LE || cp == kCpUtf16BE) return true;
  Iconv cd("UTF-16LE", IconvNameFor(cp));
  return cd.ok();
}

std::optional<std::u16string> MultiByteToWide(CodePage cp, std::string_view bytes) {
  switch (cp) {
    case kCpAnsi:
      return AnsiToWide(bytes);
    case kCpUtf8: {
      // For malformed UTF-8, the result is what iconv makes of the name "CP65001", or nullopt when
      // iconv knows no such name.
      if (auto strict = PosixUtf8ToWide(bytes)) return strict;
      return IconvDecode(cp, bytes);
    }
    case kCpUtf16LE:
    case kCpUtf16BE: {
      // An odd last byte is dropped because the size is bytes.size() / 2.
      std::u16string out(bytes.size() / 2, u'\0');
      for (size_t i = 0; i < out.size(); ++i) {
        auto a = static_cast<unsigned char>(bytes[2 * i]);
        auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        out[i] = cp == kCpUtf16LE ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
      }
      return out;
    }
    default:
      return IconvDecode(cp, bytes);
  }
}

std::optional<std::string> WideToMultiByte(CodePage cp, std::u16string_view text,
                                           bool* usedDefaultChar) {
  switch (cp) {
    case kCpAnsi:
      return WideToAnsi(text, usedDefaultChar);
    case kCpUtf8:
      // UTF-8 never sets *usedDefaultChar, because a lone surrogate becomes U+FFFD instead.
      return WideToPosixUtf8(text);
    case kCpUtf16LE:
    case kCpUtf16BE: {
      std::string out;
      out.reserve(text.size() * 2);
      for (char16_t u : text) {
        char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out.push_back(cp == kCpUtf16LE ? lo : hi);
        out.push_back(cp == kCpUtf16LE ? hi : lo);
      }
      return out;
    }
    default:
      return IconvEncode(cp, text, usedDefaultChar);
  }
}

// A unit needs at most three bytes, and a pair needs four bytes for two units, so the buffer sized
// up front never overflows.
std::string WideToPosixUtf8(std::u16string_view text) {
  // Sized for the worst case (three bytes a unit) and written through a pointer: pages
  // and hit lists of a search run go through here, mostly ASCII.
  std::string out(text.size() * 3, '\0');
  char* o = out.data();
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    // Runs of ASCII four units at a time.
    while (i + 4 <= n) {
      uint64_t four;
      std::memcpy(&four, text.data() + i, 8);
      // Every 16-bit lane carries the same mask 0xFF80, so the test does not depend on byte order.
      // Any unit of 0x80 or above ends the run.
      if (four & 0xFF80FF80FF80FF80ull) break;
      for (size_t k = 0; k < 4; ++k) *o++ = static_cast<char>(text[i + k]);
      i += 4;
    }
    if (i >= n) break;
    char32_t c = text[i];
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      continue;
    }
    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as F0 9F
    // 98 80.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | (c >> 6));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (c >> 12));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (c >> 18));
      *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // Shrinks the buffer to the bytes actually written.
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

size_t Utf8SequenceAt(const unsigned char* p, size_t left, char32_t* value) {
  return utf8::SequenceAt(p, left, value);
}

std::optional<std::u16string> PosixUtf8ToWide(std::string_view bytes) {
  return utf8::Decode<utf8::Policy::kStrictOrFail>(bytes);
}

std::u16string PosixNameToWide(std::string_view bytes) { return *utf8::Decode<utf8::Policy::kStrictEscape>(bytes); }

// Example: U+DCE9 gives byte 0xE9. U+DC00-U+DC7F are not escapes, so they reach WideToPosixUtf8
// and become U+FFFD.
std::optional<unsigned char> PosixNameByte(char16_t unit) {
  if (unit >= 0xDC80 && unit <= 0xDCFF) return static_cast<unsigned char>(unit - 0xDC00);
  return std::nullopt;
}

// Each run between escape units is encoded by WideToPosixUtf8, and each escape unit is written as
// its raw byte. For example u"a" U+DCE9 u"b" gives 'a', 0xE9, 'b'.
std::string WideToPosixName(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t from = 0;  // the text since the last escaped byte goes through WideToPosixUtf8
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // A low half right after a high surrogate belongs to the pair and is never read as an escape.
    // For example D800 DCE9 stays one code point, U+100E9, written as four bytes.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      ++i;  // a pair, whatever its low half
      continue;
    }
    if (const std::optional<unsigned char> byte = PosixNameByte(u)) {
      out += WideToPosixUtf8(text.substr(from, i - from));
      out.push_back(static_cast<char>(*byte));
      from = i + 1;
    }
  }
  out += WideToPosixUtf8(text.substr(from));
  return out;
}

}  // namespace platform
