/*
 * Tests how DeleteSilently handles a drive-letter mask on a temporary drive. Matching entries go,
 * and real subfolders are emptied too, but a symbolic link is removed rather than followed. A mask
 * whose folder is a link or is missing is refused. The files under "outside" are what the links
 * point to, so reading them back shows that nothing behind a link was touched. EmptyTempFolder
 * spares the result pages while a search holds their lock, and closing the main window empties
 * Temp under the same rules.
 */
#include "app/forms/delete_silently.h"

#include <filesystem>

#include "app/results/result_pages.h"
#include "forms_fixture.h"

namespace formstest {
namespace {

namespace fs = std::filesystem;

// Files outside the emptied folder that links inside it point to.
void PutOutside(const testsupport::TempDrive& drive) {
  // These files are the link targets; ExpectOutsideIntact reading back their exact contents is the
  // proof that no deletion went through a link.
  drive.WriteFile("outside/keep.txt", "keep");
  drive.WriteFile("outside/sub/keep.htm", "keep too");
}

void ExpectOutsideIntact(const testsupport::TempDrive& drive) {
  EXPECT_EQ(drive.ReadFile("outside/keep.txt"), "keep");
  EXPECT_EQ(drive.ReadFile("outside/sub/keep.htm"), "keep too");
}

// A folder with a file, a subfolder and links to a file and a folder outside.
void FillWithLinks(const testsupport::TempDrive& drive, const std::string& folder) {
  drive.WriteFile(folder + "/a.htm", "x");
  drive.WriteFile(folder + "/sub/b.txt", "y");
  // file-link.htm ends in .htm, so the pattern test has a link among the matching names;
  // folder-link and sub/inner-link point at a folder, where following them would empty "outside".
  fs::create_symlink(drive.Posix("outside/keep.txt"), drive.Posix(folder + "/file-link.htm"));
  fs::create_symlink(drive.Posix("outside"), drive.Posix(folder + "/folder-link"));
  fs::create_symlink(drive.Posix("outside"), drive.Posix(folder + "/sub/inner-link"));
}

TEST(DeleteSilently, EmptiesTheFolderRemovingLinksNotWhatTheyPointTo) {
  testsupport::TempDrive drive;
  PutOutside(drive);
  FillWithLinks(drive, "Temp");
  // *.* takes every entry, including the real subfolder sub and the link inside it.
  EXPECT_TRUE(app::DeleteSilently(u"T:\\Temp\\*.*"));
  // Only the contents go; the folder named in the mask stays.
  EXPECT_TRUE(fs::is_directory(drive.Posix("Temp")));
  EXPECT_TRUE(fs::is_empty(drive.Posix("Temp")));
  ExpectOutsideIntact(drive);
}

TEST(DeleteSilently, APatternTakesOnlyMatchingNamesAndALinkAmongThemIsRemovedNotFollowed) {
  testsupport::TempDrive drive;
  PutOutside(drive);
  FillWithLinks(drive, "Temp");
  // The upper-case pattern still takes a.htm and file-link.htm, so names match regardless of case;
  // sub/b.txt and folder-link do not end in .htm and remain.
  EXPECT_TRUE(app::DeleteSilently(u"T:\\Temp\\*.HTM"));
  EXPECT_FALSE(fs::exists(drive.Posix("Temp/a.htm")));
  EXPECT_FALSE(fs::is_symlink(drive.Posix("Temp/file-link.htm")));
  EXPECT_TRUE(fs::exists(drive.Posix("Temp/sub/b.txt")));
  EXPECT_TRUE(fs::is_symlink(drive.Posix("Temp/folder-link")));
  ExpectOutsideIntact(drive);
}

TEST(DeleteSilently, AFolderThatIsALinkOrMissingIsRefused) {
  testsupport::TempDrive drive;
  PutOutside(drive);
  fs::create_symlink(drive.Posix("outside"), drive.Posix("Temp"));
  // Each mask is refused: the first two reach Temp through a link, and the third names a folder
  // that does not exist.
  for (const char16_t* mask : {u"T:\\Temp\\*.*", u"T:\\Temp\\*.htm", u"T:\\missing\\*.*"}) {
    EXPECT_FALSE(app::DeleteSilently(mask));
  }
  EXPECT_TRUE(fs::is_symlink(drive.Posix("Temp")));
  ExpectOutsideIntact(drive);
}

// The result pages of a search that is writing them (of another program too) stay when
// "Temp" is emptied; once it is done they go with the rest.
TEST(DeleteSilently, TheTempFolderKeepsThePagesASearchIsWriting) {
  testsupport::TempDrive drive;
  drive.WriteFile("Datenbank/Temp/QY_Ergebnis.htm", "Seite 1");
  drive.WriteFile("Datenbank/Temp/QY_Ergebnis2.htm", "Seite 2");
  drive.WriteFile("Datenbank/Temp/SplitDokument001.txt", "x");
  // While this lock on the result pages is held, emptying Temp skips the QY_Ergebnis pages but
  // still deletes SplitDokument001.txt.
  std::optional<platform::FileLock> search = app::LockResultPages(u"T:\\", nullptr, nullptr);
  ASSERT_TRUE(search);
  EXPECT_TRUE(app::EmptyTempFolder(u"T:\\Datenbank\\"));
  EXPECT_EQ(drive.ReadFile("Datenbank/Temp/QY_Ergebnis.htm"), "Seite 1");
  EXPECT_EQ(drive.ReadFile("Datenbank/Temp/QY_Ergebnis2.htm"), "Seite 2");
  EXPECT_FALSE(fs::exists(drive.Posix("Datenbank/Temp/SplitDokument001.txt")));
  // Releasing the lock lets a second emptying take the pages as well, and no Ergebnisseiten.lock
  // is left under Datenbank.
  search.reset();
  EXPECT_TRUE(app::EmptyTempFolder(u"T:\\Datenbank\\"));
  EXPECT_TRUE(fs::is_empty(drive.Posix("Datenbank/Temp")));
  EXPECT_FALSE(fs::exists(drive.Posix("Datenbank/Ergebnisseiten.lock")));
}

TEST_F(FormsTest, ClosingEmptiesTempWithoutFollowingLinks) {
  PutOutside(drive_);
  struct Case {
    const char* what;
    bool tempIsLink;
  };
  for (const Case& c : {Case{"a real Temp holding links", false}, Case{"Temp itself a link", true}}) {
    SCOPED_TRACE(c.what);
    // Datenbank is rebuilt for each case so nothing from the previous case remains.
    fs::remove_all(drive_.Posix("base/Datenbank"));
    fs::create_directories(drive_.Posix("base/Datenbank"));
    if (c.tempIsLink) {
      fs::create_symlink(drive_.Posix("outside"), drive_.Posix("base/Datenbank/Temp"));
    } else {
      FillWithLinks(drive_, "base/Datenbank/Temp");
    }
    auto w = Start();
    // Answering Yes to the closing question lets close() go on to empty Temp.
    sink_->Answer(platform::MsgResult::Yes);
    EXPECT_TRUE(w->main->close());
    ExpectOutsideIntact(drive_);
    if (c.tempIsLink) {
      // A Temp that is itself a link is left as a link, and its target is left untouched.
      EXPECT_TRUE(fs::is_symlink(drive_.Posix("base/Datenbank/Temp")));
    } else {
      EXPECT_TRUE(fs::is_empty(drive_.Posix("base/Datenbank/Temp")));
    }
  }
}

}  // namespace
}  // namespace formstest
