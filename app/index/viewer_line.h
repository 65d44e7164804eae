#pragma once
// The line around an offset as the document viewer selects it, found in bytes already
// read: the title positions take a record's path line from it, the direct search a hit's
// snippet line, so both name what the viewer would show.
#include <cstdint>
#include <cstring>
#include <utility>

namespace app {

// In a window of `end` bytes, the line around `at` (the first byte of a character): back
// to after the last CR or LF, on to before the next, at most `steps` characters each way.
// Characters are `cs` bytes: 1 (8-bit) or 2 (UTF-16 in the byte order given). Returns the
// first byte of the line and the first byte of its last character.
inline std::pair<int64_t, int64_t> ViewerLineAround(const char* data, int64_t end, int64_t at, int64_t steps,
                                                    int64_t cs, bool bigEndian) {
  int64_t first = at, last = at;
  if (cs == 1) {
    const int64_t low = std::max<int64_t>(0, first - steps);
    const auto* before = static_cast<const char*>(memrchr(data + low, '\n', static_cast<size_t>(first - low)));
    const int64_t fromLf = before ? before - data + 1 : low;
    const auto* beforeCr = static_cast<const char*>(memrchr(data + fromLf, '\r', static_cast<size_t>(first - fromLf)));
    first = beforeCr ? beforeCr - data + 1 : fromLf;
    const int64_t high = std::min(last + steps, end - 1);
    if (high > last) {
      const auto* after = static_cast<const char*>(std::memchr(data + last + 1, '\n', static_cast<size_t>(high - last)));
      const int64_t toLf = after ? after - data : high + 1;
      const auto* afterCr =
          static_cast<const char*>(std::memchr(data + last + 1, '\r', static_cast<size_t>(toLf - last - 1)));
      last = (afterCr ? afterCr - data : toLf) - 1;
    }
    return {first, last};
  }
  auto breaksAt = [data, bigEndian](int64_t i) {
    const auto a = static_cast<unsigned char>(data[i]), b = static_cast<unsigned char>(data[i + 1]);
    const unsigned unit = bigEndian ? (a << 8 | b) : (b << 8 | a);
    return unit == 13 || unit == 10;
  };
  for (int64_t step = 0; step < steps && first - cs >= 0 && !breaksAt(first - cs); ++step) first -= cs;
  for (int64_t step = 0; step < steps && last + 2 * cs <= end && !breaksAt(last + cs); ++step) last += cs;
  return {first, last};
}

}  // namespace app
