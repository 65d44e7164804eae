/*
 * Exercises the lookup from a byte offset in a document store to the document that holds it.
 * `Load` writes a store and builds its title positions into a second file with
 * `TitelPositionenErstellen`, then reads them into `titles`. `ZeigDieTitelAnText` turns an offset
 * into a hint (the document's path) and a caption (the offset with thousands dots, then the quoted
 * path). `FitCaption` is tested on its own, with a predicate standing in for the width check.
 */
#include "search/forms/title_caption.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "textlib/german_numbers.h"
#include "tests/search/search_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

using app::TitleKind;

class TitleCaption : public ::testing::Test {
 protected:
  // `Load` writes into the Datenbank folder, so the folder must exist before any test runs.
  TitleCaption() { platform::MakeDirectory(drive.Posix("Datenbank")); }
  // The title positions of the store, loaded.
  void Load(const std::string& store, TitleKind kind) {
    drive.WriteFile("Datenbank/s.txt", store);
    ASSERT_TRUE(app::TitelPositionenErstellen(drive.Drive(u"Datenbank\\s.txt"), drive.Drive(u"Datenbank\\t.txt"),
                                              kind, u"#T:\\"));
    ASSERT_TRUE(titles.Load(drive.Drive(u"Datenbank\\t.txt")));
  }
  testsupport::TempDrive drive;
  app::TTitlePositions titles;
};

TEST_F(TitleCaption, OffsetAndPathOfTheTopLinesDocument) {
  const std::string store = searchtest::Utf8Store(
      {{u"T:\\a.htm", u"eins"}, {u"T:\\Bücher\\b.htm", u"zwei\r\ndrei"}, {u"T:\\c.htm", u"vier"}});
  Load(store, TitleKind::Utf8);
  // `b` is the offset of the `#` that opens b's record, so `b + 1` lies inside b's head line.
  const int64_t b = static_cast<int64_t>(store.find("#T:\\B"));
  const auto display = search::ZeigDieTitelAnText(b + 1, titles, TitleKind::Utf8, false);
  EXPECT_EQ(display.hint, u"T:\\Bücher\\b.htm");
  EXPECT_EQ(display.caption, textlib::FormatThousands(b + 1) + u"  \"T:\\Bücher\\b.htm\"");
  // With the last argument true, the caption is the number alone: 1234567 becomes "1.234.567".
  EXPECT_EQ(search::ZeigDieTitelAnText(1234567, titles, TitleKind::Utf8, true).caption, u"1.234.567");
  // A top line among the blank lines that open b's record names b; the last line of a's
  // text still names a.
  EXPECT_EQ(search::ZeigDieTitelAnText(b - 6, titles, TitleKind::Utf8, false).hint, u"T:\\Bücher\\b.htm");
  EXPECT_EQ(search::ZeigDieTitelAnText(b - 3, titles, TitleKind::Utf8, false).hint, u"T:\\Bücher\\b.htm");
  EXPECT_EQ(search::ZeigDieTitelAnText(int64_t(store.rfind("eins")), titles, TitleKind::Utf8, false).hint,
            u"T:\\a.htm");
}

TEST_F(TitleCaption, MhtPathsAreDecodedOnce) {
  Load(searchtest::MhtStore({{u"T:\\ä.mht", u"x"}, {u"T:\\b.mht", u"y"}}), TitleKind::Mht);
  // Offset 20 lies within the first record. Its path comes back with "ä" intact, so it was not
  // decoded a second time.
  EXPECT_EQ(search::ZeigDieTitelAnText(20, titles, TitleKind::Mht, false).hint, u"T:\\ä.mht");
}

TEST(FitCaption, ShortenedInStepsOfSeven) {
  // The predicate accepts at most 10 characters. The 20 characters are cut by seven to 13; with
  // "..." that makes 16, which is too long. Cutting by seven again leaves 6; with "..." that makes
  // 9, which fits.
  const auto fit = search::FitCaption(u"0123456789abcdefghij", [](const std::u16string& s) { return s.size() <= 10; });
  EXPECT_EQ(fit, u"012345...");
  // A text the predicate accepts at once comes back unchanged, without "...".
  EXPECT_EQ(search::FitCaption(u"short", [](const std::u16string&) { return true; }), u"short");
}

}  // namespace
