#pragma once
// Bytes as text where no charset decides: UTF-8 with stray code page 1252 bytes, and
// UTF-16 without a byte-order mark. The indexer and the extractor read undeclared pages
// through these same functions, so both store the same text of the same bytes. Defined
// here, so the fuzz builds that list their sources one by one need no file more.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace textlib {

// What a pass over bytes as UTF-8 found.
struct Utf8Census {
  size_t sequences = 0;  // well-formed multibyte sequences
  size_t strays = 0;     // bytes above 0x7F that start no well-formed sequence
  bool WellFormed() const { return strays == 0; }
  // Mostly UTF-8: the well-formed multibyte sequences outnumber the stray bytes. Code page
  // 1252 text forms such a sequence only by chance (a lead byte such as "ß" right before
  // one to three of 80-BF such as "“"), so its high bytes are mostly strays; an editor's
  // stray byte in a UTF-8 page stands beside the page's many real sequences.
  bool MostlyUtf8() const { return sequences > strays; }
};

enum class Utf16Order { kNone, kLittleEndian, kBigEndian };

namespace text_bytes_detail {

// Whether the sixteen bytes at p are all ASCII.
inline bool AsciiBlock(const unsigned char* p) {
  return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0;
}

inline bool IsAsciiText(unsigned char b) { return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r'; }

}  // namespace text_bytes_detail

// UTF-8 where the bytes form it (RFC 3629), every other byte its code page 1252 character.
// stopAtStray gives up at the first stray byte: the text is then cut there and the census
// counts up to it, for callers that read such bytes another way.
inline std::u16string DecodeUtf8OrCp1252(std::string_view bytes, Utf8Census* census = nullptr,
                                         bool stopAtStray = false) {
  // Never more units than bytes: a four-byte sequence gives two.
  std::u16string out(bytes.size(), u'\0');
  char16_t* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  Utf8Census found;
  const unsigned char* vectorFrom = p;
  while (p < end) {
    // Runs of ASCII, sixteen bytes at a time widened with vector unpacks: most of a page.
    // After a run broke, the next try waits sixteen bytes.
    while (p >= vectorFrom && end - p >= 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(block)) {
        vectorFrom = p + 16;
        break;
      }
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(block, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(block, zero));
      o += 16;
      p += 16;
    }
    if (p == end) break;
    if (*p < 0x80) {
      *o++ = *p++;
      continue;
    }
    char32_t c = 0;
    const size_t n = platform::Utf8SequenceAt(p, static_cast<size_t>(end - p), &c);
    if (n == 0) {
      ++found.strays;
      if (stopAtStray) break;
      *o++ = platform::Cp1252ToWide(*p++);
      continue;
    }
    ++found.sequences;
    if (c >= 0x10000) {
      *o++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(c);
    }
    p += n;
  }
  out.resize(static_cast<size_t>(o - out.data()));
  if (census) *census = found;
  return out;
}

// The census alone, without a text.
inline Utf8Census CountUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  Utf8Census found;
  while (p < end) {
    while (end - p >= 16 && text_bytes_detail::AsciiBlock(p)) p += 16;
    if (p == end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    char32_t c = 0;
    const size_t n = platform::Utf8SequenceAt(p, static_cast<size_t>(end - p), &c);
    if (n == 0) {
      ++found.strays;
      ++p;
    } else {
      ++found.sequences;
      p += n;
    }
  }
  return found;
}

// UTF-16 without a byte-order mark by its zero bytes: in the first 4 KB at least three
// units in four are ASCII text (TAB, CR, LF, blank to "~") with a zero high byte, in the
// same byte order, and hardly any unit is zero (UTF-32 text is one zero unit in two).
inline Utf16Order GuessUtf16Order(std::string_view bytes) {
  const size_t units = std::min<size_t>(bytes.size(), 4096) / 2;
  // One unit says nothing about an order.
  if (units < 2) return Utf16Order::kNone;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t little = 0, big = 0, zero = 0;
  for (size_t i = 0; i < units; ++i) {
    const unsigned char first = p[2 * i], second = p[2 * i + 1];
    if (first == 0 && second == 0) ++zero;
    else if (second == 0 && text_bytes_detail::IsAsciiText(first)) ++little;
    else if (first == 0 && text_bytes_detail::IsAsciiText(second)) ++big;
  }
  if (zero * 16 > units) return Utf16Order::kNone;
  if (little * 4 >= units * 3) return Utf16Order::kLittleEndian;
  if (big * 4 >= units * 3) return Utf16Order::kBigEndian;
  return Utf16Order::kNone;
}

}  // namespace textlib
