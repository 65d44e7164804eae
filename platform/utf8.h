#pragma once
// The one UTF-8 module: the strict sequence reader, the classifiers and the decoders with
// their policies for bytes that are not well-formed UTF-8. The named functions elsewhere
// (PosixUtf8ToWide, DecodeUtf8OrCp1252, ClassifyUtf8, ...) are one-line wrappers that say
// which policy they read by. Header-only and inline, so the hot loops inline their policy
// and the fuzz builds that list their sources one by one need no file more.
//
// Why several policies: the stores were written and have always been read by the older,
// more lenient readers, and their bytes must keep their text; everything that judges new
// input (file names, pages, lists) reads RFC 3629.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace platform::utf8 {

inline bool IsContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// The well-formed sequence (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF) at p: its length, with its value in *value; 0 when none starts there.
inline size_t SequenceAt(const unsigned char* p, size_t left, char32_t* value) {
  const unsigned char b = p[0];
  if (b < 0x80) {
    *value = b;
    return 1;
  }
  auto cont = [&](size_t k) { return k < left && (p[k] & 0xC0) == 0x80; };
  if (b >= 0xC2 && b <= 0xDF) {
    if (!cont(1)) return 0;
    *value = (char32_t{b} & 0x1F) << 6 | (p[1] & 0x3F);
    return 2;
  }
  if (b >= 0xE0 && b <= 0xEF) {
    // No overlong forms (E0 80-9F) and no surrogates (ED A0-BF).
    if (!cont(1) || !cont(2) || (b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] > 0x9F)) return 0;
    *value = (char32_t{b} & 0x0F) << 12 | char32_t{p[1] & 0x3Fu} << 6 | (p[2] & 0x3F);
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3) || (b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] > 0x8F)) return 0;
    *value = (char32_t{b} & 0x07) << 18 | char32_t{p[1] & 0x3Fu} << 12 | char32_t{p[2] & 0x3Fu} << 6 | (p[3] & 0x3F);
    return 4;
  }
  return 0;
}

// The bytes at p that one U+FFFD stands for where SequenceAt finds no sequence: the
// longest start of a well-formed sequence (Unicode's maximal subpart), at least one byte.
inline size_t MaximalSubpart(const unsigned char* p, size_t left) {
  const unsigned char lead = p[0];
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  size_t k = 1;
  for (; k < length && k < left; ++k) {
    const unsigned char next = p[k];
    if (k == 1 ? next < low || next > high : !IsContinuation(next)) break;
  }
  return k;
}

// The first index from i on that holds a byte from 80 up (or length), 32 bytes a step.
inline size_t SkipAscii(const unsigned char* bytes, size_t i, size_t length) {
  while (i + 32 <= length) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16));
    if (_mm_movemask_epi8(_mm_or_si128(a, b))) break;
    i += 32;
  }
  while (i < length && bytes[i] < 0x80) ++i;
  return i;
}

// ---- classifying ------------------------------------------------------------------------

// What a pass over bytes as RFC 3629 UTF-8 found.
struct Census {
  size_t sequences = 0;  // well-formed multibyte sequences
  size_t strays = 0;     // bytes above 0x7F that start no well-formed sequence
  bool WellFormed() const { return strays == 0; }
  // Mostly UTF-8: the well-formed multibyte sequences outnumber the stray bytes. Code page
  // 1252 text forms such a sequence only by chance (a lead byte such as "ß" right before
  // one to three of 80-BF such as "“"), so its high bytes are mostly strays; an editor's
  // stray byte in a UTF-8 page stands beside the page's many real sequences.
  bool MostlyUtf8() const { return sequences > strays; }
};

// The census of RFC 3629 UTF-8 alone, without a text.
inline Census Count(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  Census found;
  while (p < end) {
    while (end - p >= 16 && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0) p += 16;
    if (p == end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    char32_t c = 0;
    const size_t n = SequenceAt(p, static_cast<size_t>(end - p), &c);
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

enum Verdict : int { kAscii = 0, kMultibyte = 1, kIllFormed = 2 };

enum class Rules {
  // RFC 3629, as SequenceAt reads.
  kRfc3629,
  // The older test of the indexer and the direct search: leads C2-F7 followed by their
  // continuation bytes, with only the overlong forms of E0 and F0 refused. Surrogates
  // (ED A0-BF) and F4 90 up to F7 (above U+10FFFF) pass. A sequence cut off by the end is
  // ill-formed.
  kLeadsToF7,
};

// kAscii, kMultibyte (well-formed with at least one multibyte sequence) or kIllFormed.
inline int Classify(const unsigned char* bytes, size_t length, Rules rules) {
  if (rules == Rules::kRfc3629) {
    const Census found = Count(std::string_view(reinterpret_cast<const char*>(bytes), length));
    return !found.WellFormed() ? kIllFormed : found.sequences > 0 ? kMultibyte : kAscii;
  }
  int expected = 0;
  unsigned char lead = 0;
  bool multibyte = false;
  for (size_t i = 0; i < length; ++i) {
    if (expected == 0) i = SkipAscii(bytes, i, length);
    if (i >= length) break;
    const unsigned char c = bytes[i];
    if (expected > 0) {
      if (!IsContinuation(c)) return kIllFormed;
      // The first continuation after E0 / F0 rules out the overlong forms.
      if (lead == 0xE0 && (c & 0x20) == 0) return kIllFormed;
      if (lead == 0xF0 && (c & 0x30) == 0) return kIllFormed;
      lead = 0;
      multibyte = true;
      --expected;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      expected = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      expected = 2;
    } else if (c >= 0xF0 && c <= 0xF7) {
      expected = 3;
    } else {
      return kIllFormed;
    }
    lead = c;
  }
  if (expected > 0) return kIllFormed;
  return multibyte ? kMultibyte : kAscii;
}

// The structural test of the direct search, fed block by block (an unfinished sequence
// carries over): every byte from 80 up starts a sequence of as many bytes as its leading
// one bits (80-BF start none, FF eight) followed only by 80-BF. No value is checked, so
// overlong forms, surrogates and F5-FF leads pass. Fails a text without any byte from 80 up.
class LeadingOnesCheck {
 public:
  void Feed(std::string_view block) {
    if (failed_) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
    for (size_t i = 0; i < block.size(); ++i) {
      if (pending_ == 0) i = SkipAscii(bytes, i, block.size());
      if (i >= block.size()) break;
      const unsigned char c = bytes[i];
      if (pending_ > 0) {
        if (!IsContinuation(c)) {
          failed_ = true;
          return;
        }
        --pending_;
        continue;
      }
      highByteSeen_ = true;
      int ones = 0;
      while (ones < 8 && (c & (0x80 >> ones))) ++ones;
      if (ones == 1) {
        failed_ = true;
        return;
      }
      pending_ = ones - 1;
    }
  }
  bool Result() const { return !failed_ && pending_ == 0 && highByteSeen_; }
  // Decided false whatever follows.
  bool Failed() const { return failed_; }
  // Nothing but bytes below 80 so far.
  bool OnlyAscii() const { return !highByteSeen_; }

 private:
  int pending_ = 0;  // continuation bytes still expected
  bool failed_ = false;
  bool highByteSeen_ = false;
};

// ---- decoding ---------------------------------------------------------------------------

// How bytes become UTF-16. ASCII is itself under every policy.
enum class Policy {
  // RFC 3629 sequences (SequenceAt); a byte that starts none ...
  kStrictOrFail,          // ... fails the whole decoding
  kStrictEscape,          // ... becomes U+DC00 + byte, so a file name comes back unchanged
  kStrictCp1252,          // ... is its code page 1252 character
  kStrictUntilStray,      // ... ends the text there (the census counts it)
  kStrictReplaceByte,     // ... is one U+FFFD, as browsers decode
  kStrictReplaceSubpart,  // ... and the rest of its maximal subpart are one U+FFFD
  // The older readers, kept because the stores and lists were written and read so:
  // continuation bytes are not checked; a stray 80-BF is the unit of its number; leads
  // F8-FD take four and five continuation bytes; a sequence cut off by the end gives
  // U+FFFD and ends the text; values above U+10FFFF give U+FFFD.
  kUnchecked,
  // Leads by their bits (F0-F4 four bytes, else bit 5 set three, clear two: so also 80-BF
  // and F5-FF) followed by continuation bytes; no overlong or surrogate check, but a
  // four-byte value must lie in U+10000-U+10FFFF. Anything else fails the whole decoding.
  kStructuralOrFail,
  // A lead (by bit 5: two or three bytes, any byte from 80 up) with its continuation
  // bytes gives the value's low 16 bits; a lead not followed by one stands for itself
  // (Latin-1); a three-byte lead with one continuation gives that continuation; a lead
  // and one continuation cut off by the end give the lead.
  kLenientLatin1,
  // F0-F4 with three continuation bytes and a value in U+10000-U+10FFFF as a pair, C0-FF
  // with its continuation bytes by bit 5 (no overlong or surrogate check); a byte that
  // starts no complete sequence is its code page 1252 character.
  kLenientCp1252,
};

namespace detail {

struct Step {
  enum Kind : uint8_t { kUnits, kLast, kStop, kFail } kind = kUnits;
  uint8_t count = 1;      // units
  uint8_t consumed = 1;   // bytes
  bool stray = false;     // for the census: no well-formed sequence
  char16_t unit[2] = {0, 0};
};

inline void PutValue(Step& s, char32_t c) {
  if (c >= 0x10000) {
    s.unit[0] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    s.unit[1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    s.count = 2;
  } else {
    s.unit[0] = static_cast<char16_t>(c);
  }
}

// One character from the byte from 80 up at p (left >= 1 bytes there).
template <Policy P>
[[gnu::always_inline]] inline Step ReadAt(const unsigned char* p, size_t left) {
  Step s;
  const unsigned char b = p[0];
  if constexpr (P <= Policy::kStrictReplaceSubpart) {
    char32_t c = 0;
    const size_t n = SequenceAt(p, left, &c);
    if (n != 0) {
      PutValue(s, c);
      s.consumed = static_cast<uint8_t>(n);
      return s;
    }
    s.stray = true;
    if constexpr (P == Policy::kStrictOrFail) s.kind = Step::kFail;
    if constexpr (P == Policy::kStrictEscape) s.unit[0] = static_cast<char16_t>(0xDC00 + b);
    if constexpr (P == Policy::kStrictCp1252) s.unit[0] = Cp1252ToWide(b);
    if constexpr (P == Policy::kStrictUntilStray) s.kind = Step::kStop;
    if constexpr (P == Policy::kStrictReplaceByte) s.unit[0] = 0xFFFD;
    if constexpr (P == Policy::kStrictReplaceSubpart) {
      s.unit[0] = 0xFFFD;
      s.consumed = static_cast<uint8_t>(MaximalSubpart(p, left));
    }
    return s;
  } else if constexpr (P == Policy::kStructuralOrFail) {
    auto cont = [&](size_t at) { return at < left && (p[at] & 0xC0) == 0x80; };
    if (b >= 0xF0 && b <= 0xF4) {
      if (!cont(1) || !cont(2) || !cont(3)) return s.kind = Step::kFail, s;
      const char32_t c = char32_t(b & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 |
                         char32_t(p[3] & 0x3F);
      if (c < 0x10000 || c > 0x10FFFF) return s.kind = Step::kFail, s;
      PutValue(s, c);
      s.consumed = 4;
    } else if (b & 0x20) {
      if (!cont(1) || !cont(2)) return s.kind = Step::kFail, s;
      s.unit[0] = static_cast<char16_t>((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
      s.consumed = 3;
    } else {
      if (!cont(1)) return s.kind = Step::kFail, s;
      s.unit[0] = static_cast<char16_t>((b & 0x3F) << 6 | (p[1] & 0x3F));
      s.consumed = 2;
    }
    return s;
  } else if constexpr (P == Policy::kLenientLatin1) {
    s.unit[0] = b;
    if (left == 1) return s;
    const unsigned char c = p[1];
    if (!(b & 0x20)) {
      if (IsContinuation(c)) {
        s.unit[0] = static_cast<char16_t>(((b & 0x3F) << 6) | (c & 0x3F));
        s.consumed = 2;
      }
      return s;
    }
    if (!IsContinuation(c)) return s;
    s.consumed = 2;
    if (left == 2) return s.kind = Step::kLast, s;  // the cut-off continuation is dropped
    const unsigned char d = p[2];
    if (IsContinuation(d)) {
      s.unit[0] = static_cast<char16_t>(((b & 0x3F) << 12) | ((c & 0x3F) << 6) | (d & 0x3F));
      s.consumed = 3;
    } else {
      s.unit[0] = c;
    }
    return s;
  } else {
    static_assert(P == Policy::kLenientCp1252);
    if (b >= 0xF0 && b <= 0xF4 && left >= 4 && IsContinuation(p[1]) && IsContinuation(p[2]) &&
        IsContinuation(p[3])) {
      const char32_t v = (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
                         char32_t(p[3] & 0x3F);
      if (v >= 0x10000 && v <= 0x10FFFF) {
        PutValue(s, v);
        s.consumed = 4;
        return s;
      }
    }
    if (b >= 0xC0) {
      if (b & 0x20) {
        if (left >= 3 && IsContinuation(p[1]) && IsContinuation(p[2])) {
          s.unit[0] = static_cast<char16_t>(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
          s.consumed = 3;
          return s;
        }
      } else if (left >= 2 && IsContinuation(p[1])) {
        s.unit[0] = static_cast<char16_t>(((b & 0x1F) << 6) | (p[1] & 0x3F));
        s.consumed = 2;
        return s;
      }
    }
    s.stray = true;
    s.unit[0] = Cp1252ToWide(b);
    return s;
  }
}

// Whether a policy's decoding keeps the census (the others leave it empty).
constexpr bool Counts(Policy p) { return p <= Policy::kStrictReplaceSubpart; }

// Decodes [p, end) into o, at most room units (kBounded; else room holds all). Returns the
// units written; false in ok when the policy failed the decoding.
template <Policy P, bool kBounded>
inline size_t DecodeInto(const unsigned char* p, const unsigned char* const end, char16_t* const out, size_t room,
                         Census& found, bool& ok) {
  static_assert(P != Policy::kUnchecked, "kUnchecked decodes whole texts only, through DecodeUnchecked");
  char16_t* o = out;
  char16_t* const oEnd = out + room;
  ok = true;
  const unsigned char* vectorFrom = p;
  while (p < end) {
    // Runs of ASCII, sixteen bytes at a time widened with vector unpacks: most of a text.
    // After a run broke, the next try waits sixteen bytes.
    while (p >= vectorFrom && end - p >= 16 && (!kBounded || oEnd - o >= 16)) {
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
      if (kBounded && o == oEnd) break;
      *o++ = *p++;
      continue;
    }
    const Step s = ReadAt<P>(p, static_cast<size_t>(end - p));
    if constexpr (Counts(P)) {
      if (s.stray) ++found.strays;
      else ++found.sequences;
    }
    if (s.kind == Step::kFail) {
      ok = false;
      break;
    }
    if (s.kind == Step::kStop) break;
    if (kBounded && static_cast<size_t>(oEnd - o) < s.count) break;
    *o++ = s.unit[0];
    if (s.count == 2) *o++ = s.unit[1];
    p += s.consumed;
    if (s.kind == Step::kLast) break;
  }
  return static_cast<size_t>(o - out);
}

// kUnchecked on its own: one pass with no step record, for the callers that decode whole
// texts of any script with it (on mixed text about a tenth faster than the shared loop).
inline std::u16string DecodeUnchecked(std::string_view bytes) {
  static constexpr uint32_t kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                           0x03C82080u, 0xFA082080u, 0x82082080u};
  std::u16string out;
  out.reserve(bytes.size());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0xC0) {  // ASCII, and a stray continuation byte as the unit of its number
      out.push_back(lead);
      ++i;
      continue;
    }
    const size_t extra = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : lead < 0xFC ? 4 : 5;
    if (extra >= n - i) {  // cut off by the end of the input
      out.push_back(0xFFFD);
      break;
    }
    uint32_t value = 0;
    for (size_t k = 0; k < extra; ++k) value = (value + static_cast<unsigned char>(bytes[i + k])) << 6;
    value += static_cast<unsigned char>(bytes[i + extra]);
    value -= kOffsets[extra];
    i += extra + 1;
    if (value <= 0xFFFF) {
      out.push_back(static_cast<char16_t>(value));
    } else if (value <= 0x10FFFF) {
      out.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
    } else {
      out.push_back(0xFFFD);
    }
  }
  return out;
}

}  // namespace detail

// The bytes as UTF-16 under policy P; nullopt where P fails the decoding. The strict
// policies fill the census: the well-formed multibyte sequences and the stray bytes (one
// for each U+FFFD of kStrictReplaceSubpart), up to where the decoding ended.
template <Policy P>
inline std::optional<std::u16string> Decode(std::string_view bytes, Census* census = nullptr) {
  if constexpr (P == Policy::kUnchecked) {
    if (census) *census = Census{};
    return detail::DecodeUnchecked(bytes);
  } else {
    // Never more units than bytes under any policy: a four-byte sequence gives two.
    std::u16string out(bytes.size(), u'\0');
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    Census found;
    bool ok = true;
    out.resize(detail::DecodeInto<P, false>(p, p + bytes.size(), out.data(), out.size(), found, ok));
    if (census) *census = found;
    if (!ok) return std::nullopt;
    return out;
  }
}

// The same into dest, at most room units (a character whose units do not all fit ends
// the text before it); the units written, or nullopt where P fails the decoding.
template <Policy P>
inline std::optional<size_t> DecodeTo(char16_t* dest, size_t room, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  Census found;
  bool ok = true;
  const size_t n = detail::DecodeInto<P, true>(p, p + bytes.size(), dest, room, found, ok);
  if (!ok) return std::nullopt;
  return n;
}

// The streaming reader of the UTF-8 text stream (the kUnchecked family as the stores were
// always streamed): lead bytes by their bits, C0-DF two bytes, F0-F7 four, every other
// byte from 80 up (also a stray 80-BF and F8-FF) three; continuation bytes unchecked.
// Decodes whole sequences of in[0, n) while produced < room, each value handed to put
// (which stores it at produced and returns the units stored). A sequence cut off by the
// end of the chunk stays undecoded, unless atEnd, where it gives U+FFFD and the chunk is
// used up. Returns the bytes consumed.
template <class Put>
inline size_t DecodeStreamChunk(const unsigned char* in, size_t n, int64_t room, int64_t& produced, bool atEnd,
                                Put put) {
  size_t i = 0;
  while (i < n && produced < room) {
    const unsigned char b = in[i];
    const size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF8) == 0xF0 ? 4 : 3;
    if (len > n - i) {
      if (!atEnd) break;
      produced += put(char32_t{0xFFFD});
      return n;
    }
    char32_t c;
    switch (len) {
      case 1: c = b; break;
      case 2: c = ((b & 0x1Fu) << 6) | (in[i + 1] & 0x3Fu); break;
      case 3: c = ((b & 0x0Fu) << 12) | ((in[i + 1] & 0x3Fu) << 6) | (in[i + 2] & 0x3Fu); break;
      default:
        c = ((b & 0x07u) << 18) | ((in[i + 1] & 0x3Fu) << 12) | ((in[i + 2] & 0x3Fu) << 6) | (in[i + 3] & 0x3Fu);
    }
    produced += put(c);
    i += len;
  }
  return i;
}

}  // namespace platform::utf8
