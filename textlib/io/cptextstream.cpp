/*
 * Converts between UTF-16 text and a byte stream in a code page (an ANSI code page, UTF-8, UTF-16
 * or UTF-32). The constructor settles the code page and then PrepareStream sets up the stream for
 * the access mode: it detects a byte order mark for reading, or truncates the stream and writes a
 * mark for writing. Read and Write take byte counts of the caller's char16_t buffer, apply any
 * held-back seek first, and then dispatch on flags_ and codePage_ to helpers that convert in
 * passes of kChunkUnits through a buffer from AllocBuffer. Bytes read but not converted are put
 * back by seeking the wrapped stream backward. A low surrogate half that found no room is kept in
 * pendingLow_ together with the stream position where it stays valid.
 */
#include "textlib/io/cptextstream.h"

#include <emmintrin.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/codepage.h"
#include "platform/collate.h"
#include "platform/file.h"
#include "platform/utf8.h"

namespace textlib {
namespace {

// Units converted per pass: big texts never need a buffer of their own size.
constexpr int64_t kChunkUnits = 32768;

using Byte = unsigned char;

// Exchanges the two bytes of a unit; used for data flagged SwappedBytes.
char16_t Swap16(char16_t u) { return static_cast<char16_t>((u >> 8) | (u << 8)); }

// Puts a code point into out; a pair that finds only one free place leaves its low half
// in low for the next read. Returns the units stored.
int64_t PutCodePoint(char32_t c, char16_t* out, int64_t room, std::optional<char16_t>& low) {
  if (c > 0x10FFFF) c = 0xFFFD;
  if (c <= 0xFFFF) {
    out[0] = static_cast<char16_t>(c);
    return 1;
  }
  // Example: U+1F600 gives c = 0xF600, so the high half is 0xD800 + 0x3D = 0xD83D and the low half
  // is 0xDC00 + 0x200 = 0xDE00. The caller must give room of at least 1, because out[0] is always
  // written.
  c -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
  const auto second = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  if (room >= 2) {
    out[1] = second;
    return 2;
  }
  low = second;
  return 1;
}

// Decodes whole sequences of in[0, n) into at most room units, continuation bytes
// unchecked as the stores were always read (platform::utf8::DecodeStreamChunk). A sequence
// cut off by the end of the input stays undecoded unless atEnd, where it gives U+FFFD.
// Returns the bytes consumed; produced grows by the units stored.
size_t DecodeUtf8(const Byte* in, size_t n, char16_t* out, int64_t room, int64_t& produced,
                  std::optional<char16_t>& low, bool atEnd) {
  // The callback stores at out + produced, so produced must already count every unit stored
  // earlier in out; room - produced is the space still free.
  return platform::utf8::DecodeStreamChunk(in, n, room, produced, atEnd, [&](char32_t c) {
    return PutCodePoint(c, out + produced, room - produced, low);
  });
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// Unit by unit in one to three bytes, U+0000 and lone surrogate halves included, except
// that a surrogate pair is one four-byte sequence: what every other tool reads as UTF-8.
size_t Utf8Length(char16_t c) { return (c >= 1 && c <= 0x7F) ? 1 : c <= 0x7FF && c != 0 ? 2 : 3; }

size_t EncodeUtf8(const char16_t* in, int64_t units, char* out) {
  size_t o = 0;
  int64_t vectorFrom = 0;  // after a run broke, the next try waits eight units
  for (int64_t i = 0; i < units; ++i) {
    // Runs of ASCII (U+0001..U+007F), eight units at a time narrowed with a vector pack.
    while (i >= vectorFrom && i + 8 <= units) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      const __m128i zero = _mm_setzero_si128();
      // A unit is in U+0000..U+007F when none of its bits in 0xFF80 are set.
      const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
      const __m128i nul = _mm_cmpeq_epi16(v, zero);  // U+0000 takes three bytes
      // The movemask yields two bits per unit, so 0xFFFF means all eight units are in
      // U+0001..U+007F.
      if (_mm_movemask_epi8(_mm_andnot_si128(nul, ascii)) != 0xFFFF) {
        // The eight units that failed are encoded one by one below. The vector is tried again only
        // once i reaches this mark, so a single wide unit does not cost a vector test for every
        // unit that follows it.
        vectorFrom = i + 8;
        break;
      }
      // All eight values are at most 0x7F, so the saturating pack is exact; only the low eight
      // bytes are stored.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + o), _mm_packus_epi16(v, v));
      o += 8;
      i += 8;
    }
    // The vector loop can consume exactly up to the end of the input.
    if (i >= units) break;
    const char16_t c = in[i];
    // The unsigned subtraction makes U+0000 wrap to a huge value, so only U+0001..U+007F take one
    // byte.
    if (static_cast<unsigned>(c) - 1u < 0x7Fu) {
      out[o++] = static_cast<char>(c);
    } else if (c < 0x800 && c != 0) {
      out[o++] = static_cast<char>(0xC0 | (c >> 6));
      out[o++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (IsHighSurrogate(c) && i + 1 < units && IsLowSurrogate(in[i + 1])) {
      // Example: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, which is encoded as the bytes
      // F0 9F 98 80.
      const char32_t v = 0x10000 + ((char32_t{c} - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      out[o++] = static_cast<char>(0xF0 | (v >> 18));
      out[o++] = static_cast<char>(0x80 | ((v >> 12) & 0x3F));
      out[o++] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
      out[o++] = static_cast<char>(0x80 | (v & 0x3F));
      ++i;
    } else {
      // Covers U+0800..U+FFFF, lone surrogate halves and U+0000, which gives E0 80 80.
      out[o++] = static_cast<char>(0xE0 | (c >> 12));
      out[o++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[o++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // Returns the number of bytes stored; the output buffer needs three bytes per input unit.
  return o;
}

ECpTextStream OddCountError(int64_t count) {
  return ECpTextStream(3005, TCpTextStream::ErrorSource() + u":Cannot convert odd number of bytes: " +
                                 NumberText(count));
}

}  // namespace

// ---- TCpStreamWrapper ----

int64_t TCpStreamWrapper::Seek(int64_t offset, SeekOrigin origin) {
  // A position query, Seek(0, Current), is held back rather than sent. A Seek to End that follows
  // it is held too, and a Seek back to the stored position then cancels both. Example: query gives
  // 100, Seek(0, End) gives the size, Seek(100, Begin) gives 100, and the stream never moves.
  if (!seekPending_) {
    if (origin == SeekOrigin::Current && offset == 0) {
      seekPending_ = true;
      pendingOrigin_ = SeekOrigin::Current;
      pendingOffset_ = 0;
      storedPosition_ = GetPosition();
      return storedPosition_;
    }
    return SeekWrapped(offset, origin);
  }
  switch (origin) {
    case SeekOrigin::Current:
      // A relative seek after a held-back move to the end must start from the end.
      if (pendingOrigin_ != SeekOrigin::Current) ApplyDelayedSeek();
      return SeekWrapped(offset, origin);
    case SeekOrigin::End:
      // Reports the position that the seek to end would give, without moving the stream.
      if (pendingOrigin_ == SeekOrigin::Current) {
        pendingOrigin_ = SeekOrigin::End;
        pendingOffset_ = offset;
        return GetSize() + offset;
      }
      seekPending_ = false;
      return SeekWrapped(offset, origin);
    case SeekOrigin::Begin:
      if (pendingOrigin_ == SeekOrigin::End && offset == storedPosition_) {
        seekPending_ = false;
        return storedPosition_;
      }
      // An absolute seek replaces whatever was held back.
      seekPending_ = false;
      return SeekWrapped(offset, origin);
  }
  return -1;
}

// Performs a held seek to end; a held position query alone needs no move. Read and Write call this
// before they touch the stream.
void TCpStreamWrapper::ApplyDelayedSeek() {
  if (!seekPending_) return;
  seekPending_ = false;
  if (!(pendingOrigin_ == SeekOrigin::Current && pendingOffset_ == 0))
    SeekWrapped(pendingOffset_, pendingOrigin_);
}

// ---- TCpTextStream ----

TCpTextStream::TCpTextStream(TStream& stream, TCpAccessMode access, Flags createFlags,
                             uint32_t codePage)
    : TCpStreamWrapper(stream), access_(access) {
  // UnicodeText together with an ANSI code page means UTF-16; UTF-8 and UTF-32 are kept.
  if ((createFlags & UnicodeText) && codePage != kUtf8 && codePage != kUtf32) codePage = kUtf16;
  flags_ = createFlags;
  SetCodepage(codePage);
  workBuffer_.resize(kWorkBufferSize);
  PrepareStream();
}

// Example: "Read" gives "TCpTextStream.Read", and an empty function gives just "TCpTextStream".
std::u16string TCpTextStream::ErrorSource(std::u16string_view function) {
  std::u16string source = u"TCpTextStream";
  if (!function.empty()) source += u"." + std::u16string(function);
  return source;
}

// Code page 0 with UnicodeText set is kept as 0 and the flag stays set. A non-zero ANSI code page
// clears UnicodeText.
void TCpTextStream::SetCodepage(uint32_t cp) {
  if (IsUnicodeCodePage(cp)) {
    codePage_ = cp;
    flags_ |= UnicodeText;
    return;
  }
  if (cp == 0 && !(flags_ & UnicodeText)) {
    // The ANSI code page of the user's keyboard language.
    cp = platform::LocaleDefaultAnsiCodePage(platform::GetUserDefaultLcid());
    if (cp == 0) cp = platform::kCpAnsi;
  }
  codePage_ = cp;
  if (codePage_ != 0 && !IsUnicodeCodePage(codePage_)) flags_ &= static_cast<Flags>(~UnicodeText);
}

void TCpTextStream::PrepareStream() {
  switch (access_) {
    case TCpAccessMode::Read:
      // For reading, the flags given at creation are dropped: only a mark found in the data sets
      // UnicodeText and SwappedBytes.
      flags_ = 0;
      DetectByteOrderMark();
      break;
    case TCpAccessMode::Write:
      if (IsUnicodeCodePage(codePage_)) flags_ |= UnicodeText;
      if ((flags_ & UnicodeText) && (flags_ & SwappedBytes))
        throw ECpTextStream(3004, ErrorSource() + u":Cannot write to reversed Unicode stream.");
      // Writing starts over on an empty stream.
      Wrapped().SetSize(0);
      Wrapped().SetPosition(0);
      if (flags_ & UnicodeText) WriteByteOrderMark();
      break;
    case TCpAccessMode::Append:
      if (IsUnicodeCodePage(codePage_)) flags_ |= UnicodeText;
      if ((flags_ & UnicodeText) && (flags_ & SwappedBytes))
        throw ECpTextStream(3003, ErrorSource() + u":Cannot append reversed Unicode stream.");
      // A mark goes only into an empty stream, so appending never places one in the middle of
      // text.
      if (GetSize() == 0 && (flags_ & UnicodeText)) WriteByteOrderMark();
      break;
    case TCpAccessMode::ReadWrite:
      flags_ = 0;
      DetectByteOrderMark();
      // After the mark is detected, the stream moves to its end so that writes append.
      Wrapped().Seek(0, SeekOrigin::End);
      if (!(flags_ & UnicodeText) && IsUnicodeCodePage(codePage_)) flags_ |= UnicodeText;
      if ((flags_ & UnicodeText) && (flags_ & SwappedBytes))
        throw ECpTextStream(3003, ErrorSource() + u":Cannot append reversed Unicode stream.");
      break;
  }
}

// The four-byte UTF-32 marks are tested before the two-byte UTF-16 marks, because FF FE also
// starts FF FE 00 00. When a mark is found, the position stays just past it (4, 3 or 2 bytes);
// otherwise it goes back to 0. A code page preset to UTF-32 skips the two-byte tests.
void TCpTextStream::DetectByteOrderMark() {
  TStream& s = Wrapped();
  const int64_t size = GetSize();
  bool found = false;
  Byte mark[4] = {};
  if (size >= 4) {
    s.SetPosition(0);
    s.ReadBuffer(mark, 4);
    if (mark[2] == 0 && mark[3] == 0 && ((mark[0] == 0xFF && mark[1] == 0xFE) ||
                                         (mark[0] == 0xFE && mark[1] == 0xFF))) {
      flags_ |= UnicodeText;
      if (mark[0] == 0xFE) flags_ |= SwappedBytes;
      codePage_ = kUtf32;
      found = true;
    }
  }
  if (!found && size >= 2 && codePage_ != kUtf32) {
    s.SetPosition(0);
    s.ReadBuffer(mark, 2);
    if ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF)) {
      flags_ |= UnicodeText;
      if (mark[0] == 0xFE) flags_ |= SwappedBytes;
      codePage_ = kUtf16;
      found = true;
    } else if (mark[0] == 0xEF && mark[1] == 0xBB && size >= 3) {
      s.ReadBuffer(mark + 2, 1);
      if (mark[2] == 0xBF) {
        flags_ |= UnicodeText;
        codePage_ = kUtf8;
        found = true;
      }
    }
  }
  if (!found) {
    s.SetPosition(0);
    if (IsUnicodeCodePage(codePage_)) flags_ = UnicodeText;
  }
}

// The UTF-32 and UTF-16 marks are always little-endian. The UTF-8 mark is written only with
// Utf8Bom. The lengths are explicit because the literals contain NUL bytes.
void TCpTextStream::WriteByteOrderMark() {
  static constexpr char kUtf32Mark[] = "\xFF\xFE\x00\x00";
  static constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
  static constexpr char kUtf16Mark[] = "\xFF\xFE";
  if (codePage_ == kUtf32)
    Wrapped().WriteBuffer(kUtf32Mark, 4);
  else if (codePage_ == kUtf8)
    (flags_ & Utf8Bom) ? Wrapped().WriteBuffer(kUtf8Mark, 3) : void();
  else
    Wrapped().WriteBuffer(kUtf16Mark, 2);
}

// The pointer stays valid until the next larger request; bigBuffer_ only grows. Each helper asks
// for its buffer once per call.
char* TCpTextStream::AllocBuffer(size_t size) {
  if (size <= kWorkBufferSize) return workBuffer_.data();
  if (bigBuffer_.size() < size) bigBuffer_.resize(size);
  return bigBuffer_.data();
}

// Throws code 3001 with the system error text, or 3002 when the last error is 0.
void TCpTextStream::CheckOsResult(bool ok, std::u16string_view function) {
  if (ok) return;
  lastError_ = platform::LastError();
  const std::u16string source = ErrorSource(function);
  if (lastError_ != 0)
    throw ECpTextStream(3001, source + u" failed. " + MakeWin32Error(lastError_).Message());
  throw ECpTextStream(3002, source + u" failed. " + MakeWin32Error(0).Message());
}

// Moves the stream back so that the next read starts at the bytes that were not used.
void TCpTextStream::PushBack(int64_t bytes) {
  if (bytes > 0) SeekWrapped(-bytes, SeekOrigin::Current);
}

// count is the byte size of the caller's UTF-16 buffer, and the result is the bytes stored. An odd
// count is rejected only for ANSI code pages; for UTF-8 and UTF-32 it is rounded down (count 11
// gives 5 units).
int64_t TCpTextStream::Read(void* buffer, int64_t count) {
  ApplyDelayedSeek();
  if (count <= 0) return 0;
  auto* out = static_cast<char16_t*>(buffer);
  if (!(flags_ & UnicodeText)) {
    if (count % 2 != 0) throw OddCountError(count);
    return ReadAnsi(out, count / 2) * 2;
  }
  if (codePage_ == kUtf8) return ReadUtf8(out, count / 2) * 2;
  if (codePage_ == kUtf32) return ReadUtf32(out, count / 2) * 2;
  return ReadUtf16(out, count);
}

// Hands out the low half of a pair that an earlier read split, provided the stream has not moved
// since then.
int64_t TCpTextStream::TakePendingLow(char16_t* out, int64_t capacity) {
  if (!pendingLow_) return 0;
  // Valid only where the read that split the pair ended; any seek or write drops it.
  if (Wrapped().Position() != pendingLowAt_) {
    pendingLow_.reset();
    return 0;
  }
  if (capacity <= 0) return 0;
  out[0] = *pendingLow_;
  pendingLow_.reset();
  return 1;
}

void TCpTextStream::MarkPendingLow() {
  if (pendingLow_) pendingLowAt_ = Wrapped().Position();
}

int64_t TCpTextStream::ReadUtf8(char16_t* out, int64_t capacity) {
  int64_t produced = TakePendingLow(out, capacity);
  if (produced >= capacity) return produced;
  // The carried bytes of a cut sequence (at most 3) sit ahead of each pass's bytes.
  auto* buf = reinterpret_cast<Byte*>(AllocBuffer(static_cast<size_t>(std::min(capacity, kChunkUnits)) + 4));
  size_t carry = 0;
  while (produced < capacity) {
    const int64_t want = std::min(capacity - produced, kChunkUnits);
    // A short read marks the end of the stream, which makes a cut sequence decode as U+FFFD.
    const int64_t n = Wrapped().Read(buf + carry, want);
    const bool atEnd = n < want;
    const size_t total = carry + static_cast<size_t>(std::max<int64_t>(n, 0));
    const size_t used = DecodeUtf8(buf, total, out, capacity, produced, pendingLow_, atEnd);
    // The bytes that were not decoded are moved to the front of the buffer to join the next pass.
    carry = total - used;
    std::memmove(buf, buf + used, carry);
    if (atEnd) break;
  }
  // Bytes read but never decoded, for example when out filled up, go back to the stream.
  PushBack(static_cast<int64_t>(carry));
  MarkPendingLow();
  return produced;
}

int64_t TCpTextStream::ReadUtf32(char16_t* out, int64_t capacity) {
  int64_t produced = TakePendingLow(out, capacity);
  const bool swapped = flags_ & SwappedBytes;
  auto* buf = reinterpret_cast<Byte*>(AllocBuffer(static_cast<size_t>(std::min(capacity, kChunkUnits)) * 4));
  while (produced < capacity) {
    const int64_t want = std::min(capacity - produced, kChunkUnits) * 4;
    const int64_t n = std::max<int64_t>(Wrapped().Read(buf, want), 0);
    int64_t used = 0;
    while (used + 4 <= n && produced < capacity) {
      // Example: the bytes 00 F6 01 00 give lo 0xF600 and hi 0x0001, so the code point is U+1F600.
      // With SwappedBytes the bytes within each half are exchanged, and the halves keep their
      // places.
      auto lo = static_cast<char16_t>(buf[used] | (buf[used + 1] << 8));
      auto hi = static_cast<char16_t>(buf[used + 2] | (buf[used + 3] << 8));
      if (swapped) lo = Swap16(lo), hi = Swap16(hi);
      produced += PutCodePoint(lo | (char32_t{hi} << 16), out + produced, capacity - produced, pendingLow_);
      used += 4;
    }
    // Bytes left over (a partial group, or groups that did not fit in out) return to the stream.
    PushBack(n - used);
    if (n < want) break;
  }
  MarkPendingLow();
  return produced;
}

// Reads straight into the caller's buffer and returns the bytes as they came, even an odd count.
int64_t TCpTextStream::ReadUtf16(char16_t* out, int64_t byteCount) {
  const int64_t n = std::max<int64_t>(Wrapped().Read(out, byteCount), 0);
  if (flags_ & SwappedBytes)
    for (int64_t i = 0; i < n / 2; ++i) out[i] = Swap16(out[i]);
  return n;
}

int64_t TCpTextStream::ReadAnsi(char16_t* out, int64_t capacity) {
  const bool table = codePage_ == platform::kCpAnsi;
  // Other code pages read three bytes ahead, so that a multi-byte character that begins
  // in the last wanted byte is still seen whole.
  const int64_t lookahead = table ? 0 : 3;
  // Code page kCpAnsi is decoded one unit per byte through a table; every other ANSI code page
  // goes through MultiByteToWide.
  char* buf = AllocBuffer(static_cast<size_t>(std::min(capacity, kChunkUnits) + lookahead));
  int64_t produced = 0;
  while (produced < capacity) {
    const int64_t want = std::min(capacity - produced, kChunkUnits) + lookahead;
    const int64_t n = std::max<int64_t>(Wrapped().Read(buf, want), 0);
    const bool atEnd = n < want;
    if (table) {
      for (int64_t i = 0; i < n; ++i) out[produced + i] = platform::Cp1252ToWide(static_cast<Byte>(buf[i]));
      produced += n;
    } else if (n > 0) {
      const int64_t room = capacity - produced;
      int64_t used = n;
      int cutBackoffs = 0;
      std::optional<std::u16string> text;
      while (true) {
        text = platform::MultiByteToWide(codePage_, std::string_view(buf, static_cast<size_t>(used)));
        if (!text) {
          PushBack(n);
          platform::SetLastError(EINVAL);  // the code page is not installed here
          CheckOsResult(false, u"Read");
        }
        const auto units = static_cast<int64_t>(text->size());
        // Too many units: the bytes are cut by the excess and converted again. Example: room 10
        // and 14 units from 20 bytes gives used = 16.
        if (units > room && used > 1) {
          used = std::max<int64_t>(1, used - (units - room));
          continue;
        }
        // A "?" for a last byte that is not one may be a character cut by the end of
        // the bytes at hand; bytes follow, so stop before it (at most three times).
        const bool more = used < n || !atEnd;
        if (more && used > 1 && cutBackoffs < 3 && !text->empty() && text->back() == u'?' &&
            buf[used - 1] != '?') {
          --used;
          ++cutBackoffs;
          continue;
        }
        break;
      }
      const int64_t units = std::min<int64_t>(static_cast<int64_t>(text->size()), room);
      std::copy_n(text->data(), units, out + produced);
      produced += units;
      // Lookahead bytes, and bytes cut off above, go back to the stream. When not all bytes were
      // used, the loop reads again from that point, even at the end of the stream.
      PushBack(n - used);
      if (used < n) continue;
    }
    if (atEnd) break;
  }
  return produced;
}

// count is bytes of UTF-16. The result is the input bytes taken for UTF-8, and the byte count from
// the helper or the stream for the other encodings.
int64_t TCpTextStream::Write(const void* buffer, int64_t count) {
  ApplyDelayedSeek();
  if (count <= 0) return 0;
  const auto* in = static_cast<const char16_t*>(buffer);
  if (!(flags_ & UnicodeText)) {
    if (count % 2 != 0) throw OddCountError(count);
    return WriteAnsi(in, count / 2);
  }
  if (codePage_ == kUtf8) {
    const int64_t units = WriteUtf8(in, count / 2);
    return units == count / 2 ? count : units * 2;
  }
  if (codePage_ == kUtf32) return WriteUtf32(in, count / 2);
  return std::max<int64_t>(Wrapped().Write(buffer, count), 0);
}

int64_t TCpTextStream::WriteUtf8(const char16_t* in, int64_t units) {
  // A pair takes four bytes for two units, so three bytes a unit is still enough.
  char* buf = AllocBuffer(static_cast<size_t>(std::min(units, kChunkUnits)) * 3);
  int64_t done = 0;
  while (done < units) {
    int64_t k = std::min(units - done, kChunkUnits);
    // A pair is never split between two chunks.
    if (k > 1 && done + k < units && IsHighSurrogate(in[done + k - 1]) && IsLowSurrogate(in[done + k])) --k;
    const auto bytes = static_cast<int64_t>(EncodeUtf8(in + done, k, buf));
    const int64_t written = std::max<int64_t>(Wrapped().Write(buf, bytes), 0);
    // Walks the chunk by sequence length and returns the units whose sequences were written
    // completely. Example: for "aé" with 2 bytes written, "a" ends at 1 and "é" ends at 3 > 2, so
    // done + 1 is returned.
    if (written < bytes) {
      // Count the units whose whole sequences made it out.
      int64_t pos = 0;
      for (int64_t i = 0; i < k; ++i) {
        const bool pair = IsHighSurrogate(in[done + i]) && i + 1 < k && IsLowSurrogate(in[done + i + 1]);
        pos += pair ? 4 : static_cast<int64_t>(Utf8Length(in[done + i]));
        if (pos > written) return done + i;
        if (pair) ++i;
      }
      return done + k;
    }
    done += k;
  }
  return done;
}

int64_t TCpTextStream::WriteUtf32(const char16_t* in, int64_t units) {
  char* buf = AllocBuffer(static_cast<size_t>(std::min(units, kChunkUnits)) * 4);
  int64_t total = 0;
  for (int64_t done = 0; done < units;) {
    const int64_t k = std::min(units - done, kChunkUnits);
    for (int64_t i = 0; i < k; ++i) {
      // Each unit becomes its own little-endian group with two zero upper bytes; for example
      // U+20AC gives AC 20 00 00.
      buf[4 * i] = static_cast<char>(in[done + i] & 0xFF);
      buf[4 * i + 1] = static_cast<char>(in[done + i] >> 8);
      buf[4 * i + 2] = 0;
      buf[4 * i + 3] = 0;
    }
    const int64_t written = std::max<int64_t>(Wrapped().Write(buf, k * 4), 0);
    total += written;
    if (written < k * 4) break;
    done += k;
  }
  return total / 2;
}

int64_t TCpTextStream::WriteAnsi(const char16_t* in, int64_t units) {
  int64_t total = 0;
  for (int64_t done = 0; done < units;) {
    int64_t k = std::min(units - done, kChunkUnits);
    // Keep a surrogate pair in one pass.
    if (k > 1 && done + k < units && in[done + k - 1] >= 0xD800 && in[done + k - 1] < 0xDC00) --k;
    auto bytes = platform::WideToMultiByte(codePage_, std::u16string_view(in + done, static_cast<size_t>(k)));
    // The conversion must give at most one byte per unit. Otherwise it fails with ENOBUFS, or with
    // EINVAL when the code page is missing.
    if (!bytes || static_cast<int64_t>(bytes->size()) > k) {
      // Not installed, or more than one byte per character: the target holds one each.
      platform::SetLastError(bytes ? ENOBUFS : EINVAL);
      CheckOsResult(false, u"Write");
    }
    const int64_t written = std::max<int64_t>(Wrapped().Write(bytes->data(), static_cast<int64_t>(bytes->size())), 0);
    total += written;
    if (written < static_cast<int64_t>(bytes->size())) break;
    done += k;
  }
  // Written bytes are counted as two UTF-16 bytes each, matching one byte per unit.
  return total * 2;
}

// True only when the stream accepted every byte. Empty text returns true without touching the
// stream, so a held seek stays pending.
bool TCpTextStream::WriteText(std::u16string_view text) {
  if (text.empty()) return true;
  const auto bytes = static_cast<int64_t>(text.size()) * 2;
  return Write(text.data(), bytes) == bytes;
}

}  // namespace textlib
