// The browser host: its navigation states and events through the event loop, select-all
// and copy onto the extractor's own clipboard, the option objects and the host answers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "extractor/browser/browser_host.h"
#include "extractor/mime/archive_file.h"
#include "extractor/job/job_files.h"
#include "platform/clipboard.h"
#include "tests/extractor/hidden_archives.h"
#include "tests/support/temp_dir.h"

namespace extractor {
namespace {

// A one-part archive whose HTML part is quoted-printable and declares charset=utf-8; this is why
// the first test expects charsetDeclared and the copy test expects the text "Grüße" from it.
const char kArchive[] =
    "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=B\r\n\r\n--B\r\n"
    "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
    "<html><head><title>T</title></head><body><p>Gr=C3=BC=C3=9Fe</p></body></html>\r\n--B--\r\n";

// Records every event of a host in order.
struct Recorder {
  // One string per event in arrival order; navigation events also carry the ready state at the
  // moment they fired, so tests check order and state together.
  std::vector<std::string> events;
  // Assigns all four handlers, replacing any earlier ones; a test that later assigns a handler
  // itself, as the cancel case does, stops that event from being recorded.
  void Attach(TBrowserControl& browser) {
    // The tests expect 1 here, the same moment at which ReadyState() already compares equal to
    // kReadyStateLoading right after Navigate returns.
    browser.OnBeforeNavigate2 = [this](TBrowserControl& b, const std::u16string&, bool&) {
      events.push_back("before:" + std::to_string(b.ReadyState()));
    };
    browser.OnDownloadBegin = [this](TBrowserControl&) { events.push_back("download"); };
    browser.OnDocumentComplete = [this](TBrowserControl& b, const std::u16string&) {
      events.push_back("complete:" + std::to_string(b.ReadyState()));
    };
    // The tests expect code 404 for a missing file or a folder and 400 for an http address, always
    // with ready state 4.
    browser.OnNavigateError = [this](TBrowserControl& b, const std::u16string&, int32_t code, bool&) {
      events.push_back("error:" + std::to_string(code) + ":" + std::to_string(b.ReadyState()));
    };
  }
};

// Navigation posts its later events through the Qt event loop, so nothing after BeforeNavigate2
// happens until events are processed; five rounds are what these tests rely on to reach completion
// or error.
void Pump() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Each test gets a fresh drive holding a.mht and a host whose handlers are attached before Loaded,
// so no event of the host goes unrecorded.
class BrowserHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_.WriteFile("a.mht", kArchive);
    recorder_.Attach(browser_);
    // Loaded also resets ScriptErrorAction to eaContinue, as ScriptErrorsAndContextMenus shows.
    browser_.Loaded();
  }
  // Declared before browser_, so the drive is destroyed after the host by the reverse order of
  // member destruction.
  testsupport::TempDrive drive_;
  TBrowserHost browser_;
  Recorder recorder_;
};

// Navigate returns having fired only BeforeNavigate2, with the host busy and no document; download
// and completion arrive only after Pump, ending at state 4.
TEST_F(BrowserHostTest, NavigationCompletesOnlyThroughTheEventLoop) {
  browser_.Navigate(drive_.Drive(u"a.mht"));
  EXPECT_EQ(browser_.ReadyState(), kReadyStateLoading);
  EXPECT_TRUE(browser_.Busy());
  EXPECT_EQ(browser_.Document(), nullptr);
  EXPECT_EQ(recorder_.events, std::vector<std::string>{"before:1"});
  Pump();
  EXPECT_EQ(recorder_.events, (std::vector<std::string>{"before:1", "download", "complete:4"}));
  EXPECT_FALSE(browser_.Busy());
  ASSERT_NE(browser_.Document(), nullptr);
  EXPECT_TRUE(browser_.Document()->charsetDeclared);

  // The ready state of the finished page drops at once with the next navigation.
  browser_.Navigate(u"file://" + std::u16string(drive_.Root().begin(), drive_.Root().end()) + u"/a.mht");
  EXPECT_EQ(browser_.ReadyState(), kReadyStateLoading);
  Pump();
  EXPECT_EQ(recorder_.events.back(), "complete:4");
}

// Empty, whitespace-only and line-break-only addresses fire no event and leave the host
// uninitialized and idle.
TEST_F(BrowserHostTest, BlankNavigationDoesNothing) {
  for (const std::u16string& blank : {std::u16string(), std::u16string(u"  \t "), std::u16string(u"\r\n")}) {
    browser_.Navigate(blank);
    Pump();
  }
  EXPECT_TRUE(recorder_.events.empty());
  EXPECT_EQ(browser_.ReadyState(), kReadyStateUninitialized);
  EXPECT_FALSE(browser_.Busy());
}

// A missing file, a folder and an http address each run before, download, error; Document stays
// null because no load ever completes.
TEST_F(BrowserHostTest, NavigationErrorIsNeverFollowedByDocumentComplete) {
  browser_.Navigate(drive_.Drive(u"missing.mht"));
  Pump();
  browser_.Navigate(drive_.Drive());  // a folder
  Pump();
  browser_.Navigate(u"http://example.org/page.mht");
  Pump();
  EXPECT_EQ(recorder_.events, (std::vector<std::string>{"before:1", "download", "error:404:4", "before:1", "download",
                                                        "error:404:4", "before:1", "download", "error:400:4"}));
  EXPECT_EQ(browser_.Document(), nullptr);
}

// Stop right after Navigate drops the queued load, so Pump adds no event and the state reads
// complete at once.
TEST_F(BrowserHostTest, StopAndRenavigationDropThePendingLoad) {
  browser_.Navigate(drive_.Drive(u"a.mht"));
  browser_.Stop();
  EXPECT_FALSE(browser_.Busy());
  EXPECT_EQ(browser_.ReadyState(), kReadyStateComplete);
  Pump();
  EXPECT_EQ(recorder_.events, std::vector<std::string>{"before:1"});

  // Two navigations in a row: the first one's load is dropped, so only the second produces
  // download and complete.
  recorder_.events.clear();
  browser_.Navigate(drive_.Drive(u"missing.mht"));
  browser_.Navigate(drive_.Drive(u"a.mht"));
  Pump();
  EXPECT_EQ(recorder_.events, (std::vector<std::string>{"before:1", "before:1", "download", "complete:4"}));

  recorder_.events.clear();
  // Replaces the recorder's handler, so events stays empty even though the event fires; the
  // cancelled navigation never starts, and the state stays complete from the earlier load.
  browser_.OnBeforeNavigate2 = [](TBrowserControl&, const std::u16string&, bool& cancel) { cancel = true; };
  browser_.Navigate(drive_.Drive(u"a.mht"));
  Pump();
  EXPECT_TRUE(recorder_.events.empty());
  EXPECT_EQ(browser_.ReadyState(), kReadyStateComplete);
}

// What a navigation shows is what the job stores: hidden text left out, the frames of the
// archive in their place, wherever their parts are located.
TEST_F(BrowserHostTest, NavigationShowsWhatTheArchiveShows) {
  // HiddenArchives and HiddenArchiveTexts are parallel lists: text i is the expected result for
  // archive i.
  const std::vector<testsupport::HiddenArchive> archives = testsupport::HiddenArchives();
  for (size_t i = 0; i < archives.size(); ++i) {
    SCOPED_TRACE(archives[i].name);
    drive_.WriteFile(archives[i].name, archives[i].bytes);
    browser_.Navigate(drive_.Drive(std::u16string(archives[i].name.begin(), archives[i].name.end())));
    Pump();
    ASSERT_NE(browser_.Document(), nullptr);
    browser_.SelectAll();
    browser_.Copy();
    // The copied text goes through StoredText, the transform the job applies, with the page's own
    // charsetDeclared, so what the view copies must equal what would be stored.
    EXPECT_EQ(StoredText(TakeBrowserClipboard(), false, browser_.Document()->charsetDeclared),
              testsupport::HiddenArchiveTexts()[i]);
    // The page that gave its text is let go; nothing is left on the clipboard.
    browser_.ReleaseDocument();
    // Releasing the document also empties the private clipboard, as the next check requires.
    EXPECT_EQ(browser_.Document(), nullptr);
    EXPECT_EQ(PasteBrowserClipboard(), u"");
  }
}

TEST_F(BrowserHostTest, CopyUsesThePrivateClipboardOnly) {
  // The user's clipboard is filled first; the checks below show that Copy and failed pages never
  // change it.
  platform::MemoryClipboard& user = static_cast<platform::MemoryClipboard&>(platform::TheClipboard());
  ASSERT_TRUE(user.Open());
  user.Empty();
  user.SetUnicodeText(u"the user's text");
  user.Close();

  browser_.Navigate(drive_.Drive(u"a.mht"));
  Pump();
  browser_.SelectAll();
  browser_.Copy();
  // The paragraph's text followed by two CR LF pairs.
  EXPECT_EQ(PasteBrowserClipboard(), u"Grüße\r\n\r\n");
  EXPECT_EQ(user.unicodeText, u"the user's text");

  // A page that failed leaves no earlier text to paste.
  browser_.Navigate(drive_.Drive(u"missing.mht"));
  Pump();
  browser_.SelectAll();
  browser_.Copy();
  EXPECT_EQ(PasteBrowserClipboard(), u"");
  // Copy without a selection copies nothing either.
  browser_.Navigate(drive_.Drive(u"a.mht"));
  Pump();
  browser_.Copy();
  EXPECT_EQ(PasteBrowserClipboard(), u"");
  EXPECT_EQ(user.unicodeText, u"the user's text");
}

// Qt runs the most recently installed filter first, so counter sees the key before browser_
// swallows it; counter.keys being 1 shows only sendEvent went through the chain.
TEST_F(BrowserHostTest, ControlNIsSwallowed) {
  QObject view;
  view.installEventFilter(&browser_);
  struct Counter : QObject {
    int keys = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::KeyPress) ++keys;
      return false;
    }
  } counter;
  view.installEventFilter(&counter);  // runs first, sees every key
  QKeyEvent ctrlN(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier, "\x0e");
  QKeyEvent plainN(QEvent::KeyPress, Qt::Key_N, Qt::NoModifier, "n");
  QKeyEvent ctrlC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "\x03");
  QCoreApplication::sendEvent(&view, &ctrlN);
  EXPECT_TRUE(ctrlN.isAccepted());
  // Only N with Ctrl gives S_OK, matching ShortCuts.CtrlCharMask of "N"; plain N and Ctrl+C are
  // passed on with S_FALSE.
  EXPECT_EQ(browser_.TranslateAccelerator(Qt::Key_N, true), kS_OK);
  EXPECT_EQ(browser_.TranslateAccelerator(Qt::Key_N, false), kS_FALSE);
  EXPECT_EQ(browser_.TranslateAccelerator(Qt::Key_C, true), kS_FALSE);
  // Direct calls bypass the view's filter chain, so counter does not count them; only the Ctrl+N
  // event is swallowed.
  EXPECT_TRUE(browser_.eventFilter(&view, &ctrlN));
  EXPECT_FALSE(browser_.eventFilter(&view, &plainN));
  EXPECT_FALSE(browser_.eventFilter(&view, &ctrlC));
  EXPECT_EQ(counter.keys, 1);
}

TEST(BrowserOptionsTest, DefaultsAndFlagSums) {
  TBrowserHost host;
  EXPECT_EQ(host.DownloadOptions(), (TDownloadControlOptions{DownloadImages, DownloadVideos, DownloadBGSounds}));
  // The sum for the three default options; DownloadImages alone contributes 0x10 by the table
  // below.
  EXPECT_EQ(host.DownloadControlFlagSum(), 0x70u);
  EXPECT_EQ(host.UserInterfaceFlagSum(), 0u);
  EXPECT_EQ(host.ScriptErrorAction, TScriptErrorAction::eaContinue);
  EXPECT_EQ(host.DropHandlingType, TDragDropHandlingType::ddtMS);
  EXPECT_TRUE(host.DisabledPopupMenus.Empty());
  EXPECT_EQ(host.ShortCuts.CtrlCharMask, u"N");
  EXPECT_TRUE(host.OptionKeyPath.empty());
  EXPECT_EQ(host.About, TBrowserHost::Banner());
  EXPECT_EQ(host.UserAgent, TBrowserHost::Banner());
  EXPECT_TRUE(host.EnableMessageHandler);
  EXPECT_FALSE(host.DialogBoxes().DisableAll);
  EXPECT_TRUE(host.DialogBoxes().ReplaceCaption);
  EXPECT_TRUE(host.DialogBoxes().ReplaceIcon);
  EXPECT_TRUE(host.DisableErrors().EnableDDE);
  EXPECT_TRUE(host.DisableErrors().fpExceptions);
  EXPECT_TRUE(host.DisableErrors().ScriptErrorsSuppressed);
  EXPECT_EQ(host.ProxySettings().Port, 80);
  EXPECT_FALSE(host.ProxySettings().AutoLoadProxy);
  EXPECT_EQ(host.PrintOptions().HTMLHeader, u"<HTML></HTML>");
  EXPECT_FALSE(host.PrintOptions().Enabled);
  EXPECT_EQ(host.VisualEffects().TextSize, 2);
  EXPECT_FALSE(host.VisualEffects().DisableSounds);

  struct FlagCase {
    int member;
    uint32_t flag;
  };
  // Each option maps to one bit; the sums below are plain ORs of these values.
  for (const FlagCase& c : {FlagCase{DownloadImages, 0x10}, FlagCase{DontExecuteScripts, 0x80},
                            FlagCase{EnableUrlIfEncodingUTF8, 0x40000}, FlagCase{ForceOfflineMode, 0x10000000},
                            FlagCase{WorkOffline, 0x80000000}})
    EXPECT_EQ(DownloadControlFlag(static_cast<TDownloadControlOption>(c.member)), c.flag) << c.member;
  for (const FlagCase& c : {FlagCase{DisableTextSelect, 1}, FlagCase{EnableFormsAutoComplete, 1u << 14},
                            FlagCase{EnableInPlaceNavigation, 1u << 16}, FlagCase{EnableActivexInactivateMode, 1u << 29}})
    EXPECT_EQ(UserInterfaceFlag(static_cast<TUserInterfaceOption>(c.member)), c.flag) << c.member;

  host.SetDownloadOptions({DownloadImages, DontExecuteScripts, WorkOffline});
  host.SetUserInterfaceOptions({DisableTextSelect, EnableInPlaceNavigation});
  // 0x10 + 0x80 + 0x80000000 = 0x80000090 for images, no scripts and offline.
  EXPECT_EQ(host.DownloadControlFlagSum(), 0x80000090u);
  // 1 + 0x10000 = 0x10001 for text select and in-place navigation.
  EXPECT_EQ(host.UserInterfaceFlagSum(), 0x10001u);
  // Each Set call counts as one ambient change, whatever the number of options it sets.
  EXPECT_EQ(host.AmbientChanges(), 2);
  int64_t value = 0;
  ASSERT_TRUE(host.AmbientProperty(kDispidAmbientDownloadControl, value));
  // The ambient download property reads back the same sum as DownloadControlFlagSum; an unknown id
  // returns false.
  EXPECT_EQ(value, 0x80000090);
  ASSERT_TRUE(host.AmbientProperty(kDispidAmbientUserMode, value));
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(host.AmbientProperty(-1, value));
  EXPECT_EQ(host.GetHostInfo().cbSize, 20u);
  // dwFlags carries the user-interface sum, 0x10001 here.
  EXPECT_EQ(host.GetHostInfo().dwFlags, 0x10001u);
}

// Command 40 follows ScriptErrorAction: with eaCancel go becomes false, after Loaded it becomes
// true; the other command, or the false form, is not supported.
TEST(BrowserOptionsTest, ScriptErrorsAndContextMenus) {
  TBrowserHost host;
  host.ScriptErrorAction = TScriptErrorAction::eaCancel;  // as the window layout sets it
  bool go = false;
  EXPECT_EQ(host.ExecCommand(true, 40, &go), kS_OK);
  EXPECT_FALSE(go);
  host.Loaded();  // suppressed script errors: eaContinue
  EXPECT_EQ(host.ScriptErrorAction, TScriptErrorAction::eaContinue);
  EXPECT_EQ(host.ExecCommand(true, 40, &go), kS_OK);
  EXPECT_TRUE(go);
  EXPECT_EQ(host.ExecCommand(false, 40, &go), kOLECMDERR_E_NOTSUPPORTED);
  EXPECT_EQ(host.ExecCommand(true, 12, &go), kOLECMDERR_E_NOTSUPPORTED);
  EXPECT_EQ(AnswerScriptError(TScriptErrorAction::eaAskUser).result, kS_FALSE);

  // S_OK when the menu kind, or rcmAll, is in DisabledPopupMenus; S_FALSE otherwise.
  EXPECT_EQ(host.ShowContextMenu(rcmImage), kS_FALSE);
  host.DisabledPopupMenus.Include(rcmImage);
  EXPECT_EQ(host.ShowContextMenu(rcmImage), kS_OK);
  EXPECT_EQ(host.ShowContextMenu(rcmAnchor), kS_FALSE);
  host.DisabledPopupMenus.Include(rcmAll);
  EXPECT_EQ(host.ShowContextMenu(rcmAnchor), kS_OK);
  // The recorded agent is UserAgent with the banner appended, except when UserAgent already equals
  // the banner, which is then not doubled.
  EXPECT_EQ(host.RecordedUserAgent(), TBrowserHost::Banner());
  host.UserAgent = u"Agent ";
  EXPECT_EQ(host.RecordedUserAgent(), u"Agent " + TBrowserHost::Banner());
}

TEST(BrowserDialogTest, CaptionRewriteAndClassification) {
  struct CaptionCase {
    std::u16string caption, newCaption, expected;
  };
  // Known captions are rewritten, a newCaption wins outright, a caption already naming "Web
  // Browser" stays, and the lowercase one is not recognised, so it gets the suffix.
  for (const CaptionCase& c : std::vector<CaptionCase>{
           {u"Microsoft Internet Explorer", u"", u"Web Browser"},
           {u"Windows Internet Explorer", u"", u"Windows Web Browser"},
           {u"Meldung von Webseite", u"", u"Meldung von Webseite:  Web Browser"},
           {u"Microsoft Internet Explorer", u"Gleaner", u"Gleaner"},
           {u"Web Browser Fehler", u"", u"Web Browser Fehler"},
           {u"microsoft internet explorer", u"", u"microsoft internet explorer:  Web Browser"},
       })
    EXPECT_EQ(ReplaceDialogCaption(c.caption, c.newCaption), c.expected) << std::string(c.caption.begin(), c.caption.end());

  // "script" in any case marks a script dialog, "error" an error one; anything else is dvNone.
  EXPECT_EQ(ClassifyDialogCaption(u"Script Error"), TDialogVerdict::dvScript);
  EXPECT_EQ(ClassifyDialogCaption(u"a javascript problem"), TDialogVerdict::dvScript);
  EXPECT_EQ(ClassifyDialogCaption(u"Internal error"), TDialogVerdict::dvError);
  EXPECT_EQ(ClassifyDialogCaption(u"Web Browser"), TDialogVerdict::dvNone);

  TDialogBoxes boxes;
  TDisableErrors errors;
  boxes.DisableAll = true;
  // With DisableAll the plan closes the box and still rewrites its caption; only the classes
  // #32770 and the Trident dialog frame are handled.
  TDialogPlan plan = PlanDialogHandling(u"#32770", u"Microsoft Internet Explorer", boxes, errors);
  EXPECT_TRUE(plan.handled);
  EXPECT_TRUE(plan.close);
  EXPECT_TRUE(plan.setCaption);
  EXPECT_EQ(plan.caption, u"Web Browser");
  EXPECT_EQ(plan.verdict, TDialogVerdict::dvNone);
  plan = PlanDialogHandling(u"Internet Explorer_TridentDlgFrame", u"Script ERROR", boxes, errors);
  EXPECT_EQ(plan.verdict, TDialogVerdict::dvScript);
  errors.ScriptErrorsSuppressed = false;
  // With ScriptErrorsSuppressed off, an error caption is no longer classified, so the verdict
  // depends on the error settings too.
  EXPECT_EQ(PlanDialogHandling(u"#32770", u"Error", boxes, errors).verdict, TDialogVerdict::dvNone);
  EXPECT_FALSE(PlanDialogHandling(u"#32771", u"Error", boxes, errors).handled);
  EXPECT_FALSE(PlanDialogHandling(u"QWidget", u"Microsoft Internet Explorer", boxes, errors).handled);
}

// The name is taken literally, never as a pattern: the file with brackets and wildcards gives 5,
// and a pattern that names no real file gives -1, like a missing file or a folder.
TEST(ArchiveFileTest, SizeOfExactlyThatFileInSixtyFourBits) {
  testsupport::TempDrive drive;
  drive.WriteFile("a[1]*?.mht", "12345");
  drive.WriteFile("a1xy.mht", "1234567890");  // what a pattern "a[1]*?.mht" would match
  EXPECT_EQ(ArchiveFileSize(drive.Drive(u"a[1]*?.mht")), 5);
  EXPECT_EQ(ArchiveFileSize(drive.Drive(u"a?.mht")), -1);
  EXPECT_EQ(ArchiveFileSize(drive.Drive(u"missing.mht")), -1);
  EXPECT_EQ(ArchiveFileSize(drive.Drive()), -1);  // a folder

  // A sparse file beyond 4 GB takes no room.
  const std::string big = drive.Posix("big.mht");
  const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // 5 << 30 is 5 GiB, past any 32-bit size; ftruncate extends the file without writing data.
  ASSERT_EQ(::ftruncate(fd, int64_t{5} << 30), 0);
  ::close(fd);
  EXPECT_EQ(ArchiveFileSize(drive.Drive(u"big.mht")), int64_t{5} << 30);
  EXPECT_EQ(ArchiveFileSize(u"file://" + std::u16string(big.begin(), big.end())), int64_t{5} << 30);
}

}  // namespace
}  // namespace extractor
