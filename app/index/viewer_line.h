#pragma once
// The line around an offset as the document viewer selects it, found in bytes already
// read: the viewer's own selection, the title positions (a record's path line) and the
// direct search (a hit's snippet line) all take it from here, so all name the same line.
#include <string.h>  // memrchr

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace app {

// The viewer's walk in a window of `end` bytes: from `at` (the first byte of a character)
// back while the character before is no break, on while the one after is none, at most
// `steps` characters of `cs` bytes each way. Returns the first byte of the first character
// and the first byte of the last.
template <class IsBreak>
std::pair<int64_t, int64_t> WalkToBreaks(int64_t end, int64_t at, int64_t steps, int64_t cs, IsBreak isBreak) {
  int64_t first = at, last = at;
  for (int64_t step = 0; step < steps && first - cs >= 0 && !isBreak(first - cs); ++step) first -= cs;
  for (int64_t step = 0; step < steps && last + 2 * cs <= end && !isBreak(last + cs); ++step) last += cs;
  return {first, last};
}

// The walk with CR and LF as the breaks. Characters are `cs` bytes: 1 (8-bit) or 2 (UTF-16
// in the byte order given).
inline std::pair<int64_t, int64_t> ViewerLineAround(const char* data, int64_t end, int64_t at, int64_t steps,
                                                    int64_t cs, bool bigEndian) {
  if (cs == 1) {
    // A line of 8-bit characters, the common case of a store search's every hit: the
    // nearest CR or LF on either side, looked for a vector at a time. The line begins
    // after the last break in [at - steps, at) and ends before the first one in
    // (at, at + steps], within the window's bytes.
    int64_t first = at, last = at;
    const int64_t low = std::max<int64_t>(0, first - steps);
    const auto* before = static_cast<const char*>(memrchr(data + low, '\n', static_cast<size_t>(first - low)));
    const int64_t fromLf = before ? before - data + 1 : low;
    const auto* beforeCr = static_cast<const char*>(memrchr(data + fromLf, '\r', static_cast<size_t>(first - fromLf)));
    first = beforeCr ? beforeCr - data + 1 : fromLf;
    const int64_t high = std::min(last + steps, end - 1);  // the last byte that may end it
    if (high > last) {
      const auto* after = static_cast<const char*>(std::memchr(data + last + 1, '\n', static_cast<size_t>(high - last)));
      const int64_t toLf = after ? after - data : high + 1;
      const auto* afterCr =
          static_cast<const char*>(std::memchr(data + last + 1, '\r', static_cast<size_t>(toLf - last - 1)));
      last = (afterCr ? afterCr - data : toLf) - 1;
    }
    return {first, last};
  }
  return WalkToBreaks(end, at, steps, cs, [data, bigEndian](int64_t i) {
    const auto a = static_cast<unsigned char>(data[i]), b = static_cast<unsigned char>(data[i + 1]);
    const unsigned unit = bigEndian ? (a << 8 | b) : (b << 8 | a);
    return unit == 13 || unit == 10;
  });
}

}  // namespace app
