#pragma once
// The rule for runs of blanks read plainly, for the references of the matcher tests: in a
// text with a U+0020 between two other characters, every run of blanks (U+0020, U+00A0)
// between two other characters stands for a whole run of blanks of the stream, as long
// as in the text or longer, up to kLongestBlankRun (or as long as in the text, when that
// is longer). A TAB is no blank; any other text matches as it stands.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/engine/text_matcher.h"

namespace searchtest {

inline bool PlainBlank(char32_t c) { return c == 0x20 || c == 0xA0; }

struct PlainRun {
  size_t from, to;  // characters of the text
};

// The runs of a text given as characters (anything with size() and [] of characters).
template <typename Text>
std::vector<PlainRun> PlainRuns(const Text& text) {
  std::vector<PlainRun> runs;
  bool space = false;
  for (size_t i = 0; i < text.size();) {
    if (!PlainBlank(static_cast<char32_t>(text[i]))) {
      ++i;
      continue;
    }
    size_t j = i;
    bool hasSpace = false;
    for (; j < text.size() && PlainBlank(static_cast<char32_t>(text[j])); ++j) hasSpace |= text[j] == 0x20;
    if (i > 0 && j < text.size()) {
      runs.push_back({i, j});
      space |= hasSpace;
    }
    i = j;
  }
  if (!space) runs.clear();
  return runs;
}

// The characters a match at character p of a stream of `length` characters takes, or -1.
// same(h, k): the stream's character h equals the text's character k; blank(h): the
// stream's character h is a blank.
template <typename Same, typename Blank>
int64_t PlainMatchLength(size_t length, size_t p, size_t textLength, const std::vector<PlainRun>& runs,
                         const Same& same, const Blank& blank) {
  size_t h = p, k = 0, r = 0;
  while (k < textLength) {
    if (r < runs.size() && runs[r].from == k) {
      const size_t least = runs[r].to - runs[r].from, most = std::max(least, search::kLongestBlankRun);
      size_t count = 0;
      for (; h < length && blank(h); ++h) ++count;
      if (count < least || count > most) return -1;
      k = runs[r++].to;
      continue;
    }
    if (h >= length || !same(h, k)) return -1;
    ++h;
    ++k;
  }
  return static_cast<int64_t>(h - p);
}

}  // namespace searchtest
