#pragma once
// Bytes as text where no charset decides: UTF-8 with stray code page 1252 bytes, and
// UTF-16 without a byte-order mark. The indexer and the extractor read undeclared pages
// through these same functions, so both store the same text of the same bytes. Defined
// here, so the fuzz builds that list their sources one by one need no file more.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace textlib {

// What a pass over bytes as UTF-8 found.
using Utf8Census = platform::utf8::Census;

enum class Utf16Order { kNone, kLittleEndian, kBigEndian };

namespace text_bytes_detail {

inline bool IsAsciiText(unsigned char b) { return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r'; }

}  // namespace text_bytes_detail

// UTF-8 where the bytes form it (RFC 3629), every other byte its code page 1252 character.
// stopAtStray gives up at the first stray byte: the text is then cut there and the census
// counts up to it, for callers that read such bytes another way.
inline std::u16string DecodeUtf8OrCp1252(std::string_view bytes, Utf8Census* census = nullptr,
                                         bool stopAtStray = false) {
  using platform::utf8::Policy;
  return stopAtStray ? *platform::utf8::Decode<Policy::kStrictUntilStray>(bytes, census)
                     : *platform::utf8::Decode<Policy::kStrictCp1252>(bytes, census);
}

// The census alone, without a text.
inline Utf8Census CountUtf8(std::string_view bytes) { return platform::utf8::Count(bytes); }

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
