#include <gtest/gtest.h>

#include <random>

#include "search/engine/document_model.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(DocumentModel, SelectsLinesAndKeepsTheSelectionOnInvalidOffsets) {
  testsupport::TempDrive drive;
  drive.WriteFile("d.txt", "abc\r\ndef ghi\r\n\r\nxyz");
  search::TDocumentModel model;
  ASSERT_TRUE(model.Open(drive.Drive(u"d.txt")));
  struct Row {
    int kind;
    int64_t offset;
    std::string text;
  } rows[] = {{0, 0, "abc"}, {0, 2, "abc"}, {0, 6, "def ghi"}, {1, 6, "def"}, {0, 3, "abc\r"},
              {0, 4, "\ndef ghi"}, {0, 18, "xyz"}, {1, 10, "ghi"}};
  for (const auto& row : rows) {
    model.SelectAt(row.kind, row.offset);
    EXPECT_EQ(model.SelText(), row.text) << row.offset;
  }
  model.SelectAt(0, 19);
  model.SelectAt(0, 99);
  model.SelectAt(0, -1);
  EXPECT_EQ(model.SelText(), "ghi");
  // Reopening the same name reads the rewritten file.
  drive.WriteFile("d.txt", "neu");
  ASSERT_TRUE(model.Open(drive.Drive(u"d.txt")));
  model.SelectAt(0, 1);
  EXPECT_EQ(model.SelText(), "neu");
}

// A line is found within kMaxLineSteps characters on either side of the offset, and CR
// and LF both end it: checked against a plain byte-by-byte walk on random text with
// lines short, long and longer than the limit, at the file's start and end too.
TEST(DocumentModel, LinesOfAnyLengthAreTheWalksLines) {
  constexpr int64_t K = search::TDocumentModel::kMaxLineSteps;
  std::mt19937 random(7);
  testsupport::TempDrive drive;
  for (const int64_t lineScale : {int64_t{8}, int64_t{300}, 3 * K}) {
    std::string text;
    while (text.size() < static_cast<size_t>(8 * K)) {
      text.append(std::uniform_int_distribution<int64_t>(0, lineScale)(random), 'a');
      text += "\r\n\n\r"[random() % 4];
    }
    drive.WriteFile("lines.txt", text);
    search::TDocumentModel model;
    ASSERT_TRUE(model.Open(drive.Drive(u"lines.txt")));
    const auto size = static_cast<int64_t>(text.size());
    auto isBreak = [&](int64_t i) { return text[static_cast<size_t>(i)] == '\r' || text[static_cast<size_t>(i)] == '\n'; };
    for (int n = 0; n < 400; ++n) {
      const int64_t offset = n < 4 ? std::vector<int64_t>{0, 1, size - 2, size - 1}[n]
                                   : std::uniform_int_distribution<int64_t>(0, size - 1)(random);
      const int64_t low = std::max<int64_t>(0, offset - K), end = std::min(size, offset + K + 1);
      int64_t first = offset, last = offset;
      for (int64_t step = 0; step < K && first - 1 >= low && !isBreak(first - 1); ++step) --first;
      for (int64_t step = 0; step < K && last + 2 <= end && !isBreak(last + 1); ++step) ++last;
      model.SelectAt(0, offset);
      ASSERT_EQ(model.SelStart(), first) << lineScale << " at " << offset;
      ASSERT_EQ(model.SelLength(), last - first + 1) << lineScale << " at " << offset;
    }
  }
}

}  // namespace
