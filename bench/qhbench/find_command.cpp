// qh-bench find [--kind ansi|utf8|unicode] [--case] FILE TEXT
// Collects the hits of TEXT in FILE as the viewer's in-document search does ("Suchen") and
// prints the byte offset of each, ascending, one per line. The UTF-8 kind is the default.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/qhbench/commands.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "search/engine/in_document_search.h"

namespace qhbench {
namespace {

int Usage() {
  std::fprintf(stderr, "usage: qh-bench find [--kind ansi|utf8|unicode] [--case] FILE TEXT\n");
  return 2;
}

// Writes all of [data, data + n) to standard output; false on an error.
bool WriteAll(const char* data, size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(STDOUT_FILENO, data, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

// Millions of lines, whose formatting took as long as the collection: several threads
// format a section's offsets side by side, each into a buffer of its own, and the
// section goes out in one write per buffer.
void PrintOffsets(const std::vector<int64_t>& offsets) {
  std::fflush(stdout);
  constexpr size_t kSection = size_t{1} << 22;  // offsets: at most 84 MB of text
  constexpr size_t kLine = 21;                  // the longest line, 19 digits and '\n'
  const size_t threads = offsets.size() < (size_t{1} << 16)
                             ? 1
                             : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 6);
  const size_t section = std::min(kSection, offsets.size());
  const size_t per = (section + threads - 1) / threads;
  std::vector<std::unique_ptr<char[]>> buffers(threads);
  std::vector<size_t> used(threads);
  for (auto& b : buffers) b.reset(new char[per * kLine]);
  for (size_t from = 0; from < offsets.size(); from += section) {
    const size_t to = std::min(offsets.size(), from + section);
    auto format = [&](size_t t) {
      char* const begin = buffers[t].get();
      char* at = begin;
      for (size_t i = from + t * per, end = std::min(to, i + per); i < end; ++i) {
        at = std::to_chars(at, at + kLine, offsets[i]).ptr;
        *at++ = '\n';
      }
      used[t] = static_cast<size_t>(at - begin);
    };
    std::vector<std::thread> helpers;
    size_t t = 1;
    try {
      for (; t < threads; ++t) helpers.emplace_back(format, t);
    } catch (const std::system_error&) {
      for (; t < threads; ++t) format(t);  // the slices of the threads not made
    }
    format(0);
    for (std::thread& h : helpers) h.join();
    for (size_t t = 0; t < threads; ++t)
      if (!WriteAll(buffers[t].get(), used[t])) return;
  }
}

}  // namespace

int Find(const std::vector<std::string>& args) {
  search::TInDocumentKind kind = search::TInDocumentKind::Utf8;
  bool caseSensitive = false;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--kind" && i + 1 < args.size()) {
      const std::string& k = args[++i];
      if (k == "ansi") {
        kind = search::TInDocumentKind::Ansi;
      } else if (k == "utf8") {
        kind = search::TInDocumentKind::Utf8;
      } else if (k == "unicode") {
        kind = search::TInDocumentKind::Unicode;
      } else {
        return Usage();
      }
    } else if (a == "--case") {
      caseSensitive = true;
    } else if (a.starts_with("--") && positional.size() < 2) {
      return Usage();
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return Usage();
  const auto text = platform::PosixUtf8ToWide(positional[1]);
  if (!text) {
    std::fprintf(stderr, "qh-bench: the search text must be UTF-8\n");
    return 2;
  }
  const auto drive = DriveFormOf(positional[0]);
  if (!drive) return 1;

  search::TFundstellenSammler collector;
  const search::TFundstellen hits = collector.Sammeln(*drive, *text, kind, !caseSensitive);
  if (!hits.error.empty()) {
    std::fprintf(stderr, "qh-bench: %s\n", platform::WideToPosixUtf8(hits.error).c_str());
    return 1;
  }
  PrintOffsets(hits.offsets);
  if (hits.incomplete) {
    std::fprintf(stderr, "qh-bench: out of memory, only the first %zu hits\n", hits.offsets.size());
    return 1;
  }
  return 0;
}

}  // namespace qhbench
