/*
 * Tests TMyFileReader, which reads a file through mapped windows whose size follows a granularity
 * and hands out lines as UTF-16 strings. Most tests compare its lines against ReferenceLines for
 * the same text. The cases cover 8-bit and UTF-16 files (marked by FF FE), tiny granularities so
 * that breaks fall on window edges, seeking, empty and missing files, sizes past 4 GiB, and a file
 * truncated while it is being read.
 */
#include "textlib/io/filereader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "textlib/errors.h"
#include "tests/support/temp_dir.h"

using textlib::TMyFileReader;

namespace {

// Lines as the reader cuts them: at CR, with the LF of a CR LF dropped.
template <typename Str>
std::vector<Str> ReferenceLines(const Str& text) {
  std::vector<Str> lines;
  size_t i = 0;
  while (i < text.size()) {
    // Only CR ends a line, and a lone LF stays inside it: "a\nb\rc" gives "a\nb" and "c".
    size_t cr = text.find(typename Str::value_type('\r'), i);
    // With no further CR, the rest of the text is the last line.
    if (cr == Str::npos) cr = text.size();
    lines.push_back(text.substr(i, cr - i));
    i = cr + 1;
    // A text ending in CR gives no empty last line, because the loop stops once i reaches the
    // size: "x\r" gives just "x".
    if (i < text.size() && text[i] == '\n') ++i;
  }
  return lines;
}

// The cap of 10000 lines ends the loop if a reader stops advancing, so the test fails instead of
// hanging.
std::vector<std::u16string> ReadAllLines(TMyFileReader& r) {
  std::vector<std::u16string> lines;
  while (r.Position() < r.FileSize() && lines.size() < 10000) lines.push_back(r.ReadNextLine());
  return lines;
}

// Each byte becomes the code unit of the same value, which is how the tests expect 8-bit text to
// be returned.
std::vector<std::u16string> Widen(const std::vector<std::string>& lines) {
  std::vector<std::u16string> out;
  for (const auto& l : lines) {
    std::u16string w;
    for (unsigned char c : l) w.push_back(c);
    out.push_back(w);
  }
  return out;
}

// Low byte first, matching the little-endian FF FE mark.
std::string Utf16Bytes(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return out;
}

}  // namespace

TEST(MyFileReader, SmallFileIsOneWindow) {
  testsupport::TempDrive drive;
  drive.WriteFile("a.txt", "eins\r\nzwei\r\ndrei");
  TMyFileReader r(drive.Drive(u"a.txt"), true);
  // The file is 16 bytes, and a window here covers exactly that.
  EXPECT_EQ(r.WindowSize(), 16);
  EXPECT_FALSE(r.IsUtf16());
  EXPECT_EQ(ReadAllLines(r), (std::vector<std::u16string>{u"eins", u"zwei", u"drei"}));
}

TEST(MyFileReader, EightBitLinesAcrossTinyWindows) {
  testsupport::TempDrive drive;
  // Long lines, empty lines, lone CR and LF, and CR LF pairs at every offset.
  std::string text;
  // i*3 % 11 gives lengths 0,3,6,9,1,4,7,10,2,5,8,0, so lines both empty and long cross window
  // edges.
  for (int i = 0; i < 12; ++i) text += std::string(static_cast<size_t>(i * 3 % 11), 'a' + i) + "\r\n";
  text += "\r\n\r\nlone\rcr\nlf\xE4\xFC\r\n\r";
  // The text is run once ending in a bare CR and once ending in an unterminated line.
  for (const std::string& tail : {std::string(""), std::string("end without break")}) {
    const std::string content = text + tail;
    drive.WriteFile("b.txt", content);
    const std::vector<std::u16string> expected = Widen(ReferenceLines(content));
    for (uint32_t g : {2u, 4u, 6u, 8u, 10u, 16u, 64u, 65536u}) {
      TMyFileReader r(drive.Drive(u"b.txt"), true, g);
      EXPECT_EQ(ReadAllLines(r), expected) << "granularity " << g;
      // After the last line the position must equal the file size exactly.
      EXPECT_EQ(r.Position(), static_cast<int64_t>(content.size()));
    }
  }
}

TEST(MyFileReader, Utf16LinesAcrossTinyWindows) {
  testsupport::TempDrive drive;
  const std::u16string text = u"erste \u20AC Zeile\r\n\r\nz\u00E4hlt\rx\r\nlange Zeile ohne Ende am Schluss";
  drive.WriteFile("u.txt", "\xFF\xFE" + Utf16Bytes(text));
  for (uint32_t g : {2u, 4u, 6u, 8u, 12u, 65536u}) {
    TMyFileReader r(drive.Drive(u"u.txt"), true, g);
    EXPECT_TRUE(r.IsUtf16());
    EXPECT_EQ(ReadAllLines(r), ReferenceLines(text)) << "granularity " << g;
  }
  // Without the mark the same bytes are 8-bit text.
  drive.WriteFile("n.txt", Utf16Bytes(u"ab"));
  TMyFileReader r(drive.Drive(u"n.txt"), true);
  EXPECT_FALSE(r.IsUtf16());
  // Without the mark, the zero bytes stay in the line as code units, giving four units.
  EXPECT_EQ(r.ReadNextLine(), std::u16string(u"a\0b\0", 4));
}

TEST(MyFileReader, SeekAndLateMapping) {
  testsupport::TempDrive drive;
  drive.WriteFile("s.txt", "0123456789\r\nabcdefghij\r\nlast");
  // With false nothing is mapped up front, so the first read yields an empty line until Seek maps
  // a window.
  TMyFileReader r(drive.Drive(u"s.txt"), false, 4);
  EXPECT_EQ(r.ReadNextLine(), u"");  // nothing mapped yet
  // Offset 15 is 'd', three bytes into "abcdefghij", which starts at 12.
  r.Seek(15);
  EXPECT_EQ(r.ReadNextLine(), u"defghij");
  EXPECT_EQ(r.ReadNextLine(), u"last");
  EXPECT_EQ(r.Position(), r.FileSize());
  r.Seek(0);
  EXPECT_EQ(r.ReadNextLine(), u"0123456789");
}

TEST(MyFileReader, EmptyAndMissingFiles) {
  testsupport::TempDrive drive;
  drive.WriteFile("e.txt", "");
  TMyFileReader r(drive.Drive(u"e.txt"), true);
  EXPECT_EQ(r.FileSize(), 0);
  EXPECT_EQ(r.ReadNextLine(), u"");
  try {
    TMyFileReader missing(drive.Drive(u"fehlt\\x.txt"), true);
    FAIL();
  } catch (const textlib::Exception& e) {
    // An rfind at position 0 returning 0 means the message starts with this prefix.
    EXPECT_EQ(e.Message().rfind(u"Es ist ein Fehler aufgetreten:\r\n", 0), 0u);
    // The prefix is 32 characters long, so this requires detail text after it.
    EXPECT_GT(e.Message().size(), 32u);
  }
}

TEST(MyFileReader, MatchesReferenceOnRandomFiles) {
  // Sizes around whole windows (one, sixteen and 224 granularities) and random mixes of
  // CR, LF and letters, so that breaks fall on every window edge.
  testsupport::TempDrive drive;
  // A fixed seed makes the random files the same on every run.
  std::mt19937 rng(5);
  // CR appears twice, so breaks are more frequent than the other letters.
  const char alphabet[] = {'a', 'b', '\r', '\n', '\r', '\xE4'};
  for (uint32_t g : {2u, 4u, 6u, 8u}) {
    for (int64_t size : {int64_t{g} - 1, int64_t{g}, int64_t{g} + 1, 16 * int64_t{g} - 1, 16 * int64_t{g},
                         224 * int64_t{g}, 224 * int64_t{g} + 3, int64_t{777}}) {
      std::string text;
      for (int64_t i = 0; i < size; ++i) text.push_back(alphabet[rng() % sizeof alphabet]);
      drive.WriteFile("r.txt", text);
      TMyFileReader r(drive.Drive(u"r.txt"), true, g);
      EXPECT_EQ(ReadAllLines(r), Widen(ReferenceLines(text))) << "granularity " << g << " size " << size;

      std::u16string wide;
      // Only the first five symbols are used, without E4, and the mask keeps each one in the range
      // 0 to 255 as a UTF-16 unit.
      for (int64_t i = 0; i <= size / 2; ++i) wide.push_back(static_cast<char16_t>(alphabet[rng() % 5] & 0xFF));
      drive.WriteFile("w.txt", "\xFF\xFE" + Utf16Bytes(wide));
      TMyFileReader w(drive.Drive(u"w.txt"), true, g);
      EXPECT_EQ(ReadAllLines(w), ReferenceLines(wide)) << "UTF-16, granularity " << g << " size " << size;
    }
  }
}

TEST(MyFileReader, CrAtWindowEndAndLfAtNextStart) {
  testsupport::TempDrive drive;
  // Granularity 4, file of 20 bytes: window 4; the CR is byte 3, its LF byte 4.
  drive.WriteFile("c.txt", "abc\r\ndefghij\r\nklmnop");
  TMyFileReader r(drive.Drive(u"c.txt"), true, 4);
  EXPECT_EQ(r.ReadNextLine(), u"abc");
  // Position 5 shows that the LF at the start of the next window was consumed along with the CR.
  EXPECT_EQ(r.Position(), 5);
  EXPECT_EQ(r.ReadNextLine(), u"defghij");
  EXPECT_EQ(r.ReadNextLine(), u"klmnop");
  EXPECT_EQ(r.Position(), r.FileSize());
}

TEST(MyFileReader, SeekPastTheEndReadsNothing) {
  testsupport::TempDrive drive;
  drive.WriteFile("p.txt", "abcdef");  // granularity 4: windows [0,4) and [4,6)
  TMyFileReader r(drive.Drive(u"p.txt"), true, 4);
  // Only seeks at or past the end are checked, and each must read nothing. Negative and mid-file
  // seeks must simply not break the next seek.
  for (int64_t p : {4, 7, 6, 100, -3}) {
    r.Seek(p);
    const std::u16string line = r.ReadNextLine();
    if (p >= 6) {
      EXPECT_EQ(line, u"") << p;
    }
  }
  r.Seek(2);
  // From offset 2 the last line runs without a break to the end.
  EXPECT_EQ(r.ReadNextLine(), u"cdef");
}

TEST(MyFileReader, SizesBeyondFourGigabytes) {
  // A sparse file: only the last window holds data.
  testsupport::TempDrive drive;
  // 5 GiB is 5368709120, past the 32-bit range.
  const int64_t size = int64_t{5} << 30;
  const std::string path = drive.Posix("big.txt");
  { std::ofstream(path, std::ios::binary).put('x'); }
  std::error_code ec;
  std::filesystem::resize_file(path, static_cast<uintmax_t>(size), ec);
  if (ec) GTEST_SKIP() << "no sparse files here";
  { std::ofstream(path, std::ios::binary | std::ios::app) << "vor\r\nletzte"; }
  TMyFileReader r(drive.Drive(u"big.txt"), false);
  // The 11 appended bytes "vor\r\nletzte" sit after the resized 5 GiB.
  ASSERT_EQ(r.FileSize(), size + 11);
  r.Seek(size);
  EXPECT_EQ(r.ReadNextLine(), u"vor");
  // Five bytes "vor\r\n" were consumed.
  EXPECT_EQ(r.Position(), size + 5);
  EXPECT_EQ(r.ReadNextLine(), u"letzte");
  EXPECT_EQ(r.Position(), r.FileSize());
}

// A file cut while it is read: the lost bytes are a read error, never SIGBUS and never
// a line of zeros; the reader then stands at the end and reads nothing more.
TEST(MyFileReader, AFileCutWhileReadIsAReadError) {
  // cutTo is the length the file is truncated to after the first line has been read.
  struct Case {
    const char* what;
    int64_t size;
    uint32_t granularity;
    bool utf16;
    int64_t cutTo;
  } cases[] = {
      {"far behind the page being read", 3 << 20, TMyFileReader::kDefaultGranularity, false, 8192},
      {"to nothing", 3 << 20, TMyFileReader::kDefaultGranularity, false, 0},
      {"within the last page", 1000, TMyFileReader::kDefaultGranularity, false, 500},
      {"before the next window is mapped", 20 * 4096, 4096, false, 70000},
      {"far behind, UTF-16", 3 << 20, TMyFileReader::kDefaultGranularity, true, 8192},
  };
  for (const Case& c : cases) {
    testsupport::TempDrive drive;
    std::string bytes = c.utf16 ? "\xFF\xFE" : "";
    std::u16string text;
    // Lines of varying length ("Zeile " plus i % 90 x's) are added until the byte count reaches
    // size.
    for (int i = 0; static_cast<int64_t>(bytes.size()) < c.size; ++i) {
      const std::u16string line = u"Zeile " + std::u16string(static_cast<size_t>(i % 90), u'x') + u"\r\n";
      text += line;
      bytes += c.utf16 ? Utf16Bytes(line) : std::string(line.begin(), line.end());
    }
    drive.WriteFile("cut.txt", bytes);
    const std::vector<std::u16string> expected = ReferenceLines(text);
    TMyFileReader r(drive.Drive(u"cut.txt"), true, c.granularity);
    // Reading one line first makes the reader map the file before it is cut.
    std::vector<std::u16string> lines = {r.ReadNextLine()};
    ASSERT_EQ(::truncate(drive.Posix("cut.txt").c_str(), c.cutTo), 0);
    std::optional<std::u16string> error;
    try {
      while (r.Position() < r.FileSize() && lines.size() <= expected.size()) lines.push_back(r.ReadNextLine());
    } catch (const textlib::Exception& e) {
      error = e.Message();
    }
    // The truncation must surface as an Exception rather than as lines or a crash.
    ASSERT_TRUE(error.has_value()) << c.what;
    EXPECT_EQ(error->rfind(u"Es ist ein Fehler aufgetreten:\r\n", 0), 0u) << c.what;
    EXPECT_GT(error->size(), 32u) << c.what;
    // Every line handed out is a line of the file as it was.
    ASSERT_LE(lines.size(), expected.size()) << c.what;
    // Each line read before the error must match the original text.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << c.what << " line " << i;
    EXPECT_EQ(r.Position(), r.FileSize()) << c.what;
    EXPECT_EQ(r.ReadNextLine(), u"") << c.what;
  }
}
