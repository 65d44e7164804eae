// Searches a generated 1 GB UTF-8 document store the way a database search run does (find
// the term, then the next document's "#" line, so one hit per document) and a plain
// one-pass scan for a rare term, and times ripgrep on the same file for the same kind of
// query. Hot cache: every query runs once before it is timed.
//   bench_stream_search [STORE_FILE] [SIZE_MB]     (QH_BLOCK=bytes sets the block size of the scans)
//   bench_stream_search --generate STORE_FILE SIZE_MB   (only makes the store, when it is missing or stale)
//
// The store has 20,000 documents of the same size. Besides the filler words (each of them in
// nearly every document) some words stand in fixed shares of the documents, so that the
// number of documents holding them is known at every size:
//   0.1 % Basaltbruch / basaltbruch (half each)
//   1 %   Quellwasserleitung, QUELLWASSERLEITUNG, Quellwasserleitungen (2:1:1)
//   10 %  Müllabfuhrgebühren, MÜLLABFUHRGEBÜHREN, Müllabfuhrgebührenbescheid (1:1:1)
// and Quarzsandgrube in a handful of documents.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/codepage.h"
#include "search/engine/stream_search.h"

namespace {

const char* kWords[] = {"und", "der", "die", "das", "Haus", "Straße", "Gemeinde", "Bürger", "über",
                        "Verwaltung", "Schule", "groß", "Wasser", "Jahr", "Stadt", "Kirche", "Weg",
                        "Müller", "Zeitung", "Bahnhof", "Wald", "Feld", "mit", "für", "nicht",
                        "Rathaus", "Brücke", "Ärger", "öffentlich", "Geschichte"};

// Bumped whenever the generated text changes: a store made by another version is made anew.
constexpr const char* kStoreVersion = "shares-2";

// The word that document D holds at a known share, or nullptr.
const char* ShareWord(int d) {
  if (d % 1000 == 3) return (d / 1000) % 2 ? " Basaltbruch" : " basaltbruch";
  if (d % 100 == 5) {
    static const char* forms[] = {" Quellwasserleitung", " Quellwasserleitung", " QUELLWASSERLEITUNG",
                                  " Quellwasserleitungen"};
    return forms[(d / 100) % 4];
  }
  if (d % 10 == 1) {
    static const char* forms[] = {" M\xC3\xBCllabfuhrgeb\xC3\xBChren", " M\xC3\x9CLLABFUHRGEB\xC3\x9CHREN",
                                  " M\xC3\xBCllabfuhrgeb\xC3\xBChrenbescheid"};
    return forms[(d / 10) % 3];
  }
  return nullptr;
}

void Generate(const std::string& path, int64_t bytes, int documents) {
  // Written beside and renamed: a store searched before keeps its inode and so cannot be
  // taken for the new one together with its old title positions.
  const std::string temporary = path + ".part";
  std::ofstream out(temporary, std::ios::binary);
  std::mt19937 rng(1);
  const int64_t perDoc = bytes / documents;
  // Well inside every document: a word with its blank takes 8 bytes on average.
  const int64_t wordsPerDoc = std::max<int64_t>(1, perDoc / 16);
  std::string text;
  for (int d = 0; d < documents; ++d) {
    const std::string name = "C:\\Daten\\Archiv\\Seite" + std::to_string(d) + ".htm";
    text = "\r\n\r\n#" + name + "\r\n" + std::string(name.size() / 2, '=') + "\r\n";
    const char* share = ShareWord(d);
    const int64_t shareAt = (static_cast<int64_t>(d) * 7919) % wordsPerDoc;
    int64_t column = 0;
    for (int64_t word = 0; static_cast<int64_t>(text.size()) < perDoc; ++word) {
      const char* w = kWords[rng() % (sizeof kWords / sizeof *kWords)];
      text += w;
      if (d % 2000 == 7 && rng() % 5000 == 0) text += " Quarzsandgrube";  // rare
      if (share && word == shareAt) text += share;
      column += 8;
      text += column > 70 ? (column = 0, "\r\n") : " ";
    }
    out << text;
  }
  out.close();
  if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::ofstream(path + ".version") << kStoreVersion << ' ' << bytes << '\n';
}

// The store is there, of this generator's version and size.
bool StoreCurrent(const std::string& path, int64_t bytes) {
  std::ifstream in(path + ".version");
  std::string version;
  int64_t size = 0;
  struct stat st;
  return in >> version >> size && version == kStoreVersion && size == bytes && stat(path.c_str(), &st) == 0;
}

class RunSource : public search::FindNextSource {
 public:
  bool GrossKleinBeachten() const override { return caseSensitive; }
  bool NurGanzeWoerter() const override { return words; }
  const std::u16string& CurrentSearchText() const override { return current; }
  const std::u16string& Dokumentmarke() const override { return marker; }
  bool QuietFlag() const override { return true; }
  bool caseSensitive = false, words = false;
  std::u16string current, marker = u"#C:\\";
};

// Documents holding the term: find it, then skip to the next document's marker.
int64_t DocumentsWith(const std::string& path, const std::u16string& term, uint8_t options) {
  search::TStreamSearch s;
  s.OpenSearchFile(platform::AnsiToWide(path.c_str()));  // a POSIX path below C: = "/"
  RunSource source;
  source.caseSensitive = options & search::kSearchCaseSensitive;
  source.words = options & search::kSearchWholeWords;
  s.NextSource = &source;
  s.TextIsUtf8 = true;
  int64_t hits = 0;
  source.current = term;
  if (!s.FindFirst(term, search::vEncANSI, options, 0)) return 0;
  while (true) {
    ++hits;
    source.current = source.marker;
    if (!s.FindNext(false)) break;
    source.current = term;
    if (!s.FindNext(false)) break;
  }
  return hits;
}

template <typename F>
double Seconds(F f) {
  f();  // hot cache
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const bool generateOnly = argc > 1 && std::string(argv[1]) == "--generate";
  if (generateOnly) {
    --argc;
    ++argv;
  }
  const std::string path = argc > 1 ? argv[1] : "/tmp/qh-bench-store.txt";
  const int64_t megabytes = argc > 2 ? std::atoll(argv[2]) : 1024;
  if (!StoreCurrent(path, megabytes * 1048576)) {
    std::printf("generating %lld MB store at %s ...\n", static_cast<long long>(megabytes), path.c_str());
    std::fflush(stdout);
    Generate(path, megabytes * 1048576, 20000);
  }
  if (generateOnly) return 0;
  struct stat st;
  stat(path.c_str(), &st);
  const double gb = static_cast<double>(st.st_size) / 1e9;
  const std::string posix = path.substr(1);
  const std::string drivePath = "C:\\" + [&] { std::string p = posix; for (char& c : p) if (c == '/') c = '\\'; return p; }();
  const bool haveRg = std::system("command -v rg > /dev/null") == 0;

  struct Query {
    const char* name;
    std::string term;  // UTF-8 bytes, searched as 8-bit text
    uint8_t options;
    const char* rgFlags;
    bool run;  // one hit per document (the search run) or a one-pass scan
    // ripgrep's pattern where it is not the term: a blank of a phrase stands for a run of blanks.
    const char* rgPattern = nullptr;
  } queries[] = {
      {"rare, case-sensitive", "Quarzsandgrube", 1, "", false},
      {"rare, ignore case", "quarzsandgrube", 0, "-i", false},
      {"rare, ignore case, words", "quarzsandgrube", 2, "-i -w", false},
      {"1 %, ignore case", "quellwasserleitung", 0, "-i", false},
      {"10 % non-ASCII, ignore case", "m\xC3\xBCllabfuhrgeb\xC3\xBChren", 0, "-i", false},
      {"frequent, case-sensitive (run)", "Rathaus", 1, "", true},
      {"frequent, ignore case (run)", "rathaus", 0, "-i", true},
      {"frequent, ignore case, words (run)", "rathaus", 2, "-i -w", true},
      {"absent phrase, ignore case", "quarzsandgrube haus", 0, "-i", false, "quarzsandgrube[ \\x{A0}]+haus"},
      {"phrase, ignore case (run)", "rathaus und", 0, "-i", true, "rathaus[ \\x{A0}]+und"},
  };
  std::printf("%-36s %10s %8s %10s %8s %7s\n", "query", "ours s", "GB/s", "rg s", "GB/s", "ratio");
  for (const auto& q : queries) {
    const std::u16string term = platform::AnsiToWide(q.term);
    int64_t hits = 0;
    const double ours = Seconds([&] {
      if (q.run) {
        hits = DocumentsWith(drivePath, term, q.options);
      } else {
        search::TStreamSearch s;
        if (const char* b = std::getenv("QH_BLOCK")) s.BlockSize = std::atoll(b);
        s.TextIsUtf8 = true;
        s.OpenSearchFile(platform::AnsiToWide(drivePath));
        hits = s.FindFirst(term, search::vEncANSI, q.options | 0, 0) ? 1 : 0;
        // A full pass: continue to the end.
        while (hits && s.FindNext(false)) ++hits;
      }
    });
    double rg = 0;
    if (haveRg) {
      const std::string pattern = q.rgPattern ? q.rgPattern : q.term;
      const std::string cmd = std::string("rg -c ") + q.rgFlags + " '" + pattern + "' '" + path + "' > /dev/null";
      rg = Seconds([&] { if (std::system(cmd.c_str()) < 0) std::perror("rg"); });
    }
    std::printf("%-36s %10.3f %8.2f %10.3f %8.2f %7.2f   (%lld hits)\n", q.name, ours, gb / ours, rg,
                rg > 0 ? gb / rg : 0.0, rg > 0 ? ours / rg : 0.0, static_cast<long long>(hits));
  }
  return 0;
}
