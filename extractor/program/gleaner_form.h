#pragma once
// The program Gleaner around its extraction job: the main window TForm1 with the cancel
// button, the address line and the status bar, the start timer, the elapsed-time timer and
// the pop-up closer, the command line (two paths, or "restart"), and the hand-over of the
// job to the next process. The window is registered in the window directory as an
// extractor window, so the main program and the next process find exactly this kind.
#include <QMainWindow>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extractor/browser/browser_host.h"
#include "extractor/job/extraction_job.h"
#include "platform/job_chain.h"
#include "platform/window_directory.h"

class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTimer;
class QSocketNotifier;

namespace widgets {
class TUniEdit;
class TUniMemo;
}

namespace extractor {

inline constexpr char16_t kGleanerCaption[] = u"Gleaner - Extrahiert Text von MHT/EML-Dateien";
inline constexpr char16_t kCancelCaption[] = u"Abbruch durch Benutzer! Bitte Geduld, Programm Gleaner wird beendet!";
// How long a process waits for its successor's start-up notice before it ends anyway.
inline constexpr int kSuccessorNoticeMs = 30000;
// The page area before the first archive of a process is shown.
inline constexpr char16_t kWaitingForFirst[] = u"Warte auf die erste Datei …";
inline constexpr char16_t kWaitingForNext[] = u"Warte auf die nächste Datei …";

// What the window shows of the archive taken last: its address, its status line and the
// beginning of its text. A process hands it to its successor, which shows it until it has
// taken an archive of its own, so the window never stands empty between two processes.
struct ShownArchive {
  std::u16string address, status, page;
  bool operator==(const ShownArchive&) const = default;
};
// How much of the page goes to the successor: more than its window shows at first.
inline constexpr size_t kHandedOverPageUnits = 4096;
// The environment variables that carry it to the successor (UTF-8; the page cut to
// kHandedOverPageUnits, a zero, which no variable can hold, as a blank).
std::vector<std::pair<std::string, std::string>> ShownArchiveVariables(const ShownArchive& shown);
// What the predecessor handed over; nullopt without it (the first process of a job, a
// restart by hand).
std::optional<ShownArchive> HandedOverArchive();

// The command line as the program reads it (UTF-8 arguments, one path each).
struct GleanerArguments {
  std::vector<std::u16string> args;
  static GleanerArguments FromArgv(int argc, char** argv);
  bool TwoPaths() const { return args.size() == 2; }
  bool Restarted() const { return args.size() == 1; }
};

// The start-up notice: message 5735 to the window of the process that started this one
// (and to no other: an idle extractor window or another job's never hears it), with 99
// when the first argument without its "/" is exactly "restart", else 0. A process
// without a predecessor sends none. true when posted.
bool SendStartupNotice(const platform::WindowDirectory& directory, const GleanerArguments& arguments,
                       const std::optional<platform::WindowHandle>& predecessor);

// What a process of a chain has beside its command line: the locks it passes on, its own
// window (the successor's addressee), and why it may not work at all.
struct GleanerContext {
  platform::chain::Inheritance chain;
  platform::WindowHandle self;
  std::u16string refusal;  // not empty: the window folder cannot be used; no job runs
  std::optional<ShownArchive> shown;  // the predecessor's last archive (HandedOverArchive)
};

class TForm1 : public QMainWindow, private JobHost {
 public:
  // listener: this process's registration (nullptr: none, then no notice can reach it).
  TForm1(GleanerArguments arguments, platform::WindowListener* listener, GleanerContext context = {},
         QWidget* parent = nullptr);
  ~TForm1() override;

  // Status of the process when the event loop has ended: 0, or 1 after a failed job.
  int ExitCode() const { return exitCode_; }
  ExtractionJob& Job() { return *job_; }
  TBrowserHost& BrowserHost1() { return *browser_; }
  QPushButton* BitBtn1() const { return bitBtn1_; }
  QTimer* ExtrahierDenTextTimer() const { return startTimer_; }
  // The folder whose "TempMHTlist.dat" a restarted process reads (drive form).
  static std::u16string RestartStateFolder();
  QPlainTextEdit* PageView() const { return page_; }
  // The address line, the status bar and the page area as they stand.
  ShownArchive Shown() const;

  // Handlers.
  void FormShow();
  void ExtrahierDenTextTimerTimer();
  void BitBtn1Click();
  void ZeitTimerTimer();
  void MachDieUnnoetigenFensterWegTimer();
  void OnWindowMessage(const platform::WindowMessage& message);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // JobHost
  void ProcessMessages() override;
  void Pause(int milliseconds, const std::function<bool()>& done) override;
  bool Terminating() const override;
  void SetStatusText(std::u16string_view text) override;
  void SetCaption(std::u16string_view text) override;
  void SetAddress(std::u16string_view text) override;
  void ShowPage(std::u16string_view text) override;
  void Report(std::u16string_view line) override;
  int64_t TickCount() const override;
  bool StartSuccessor(const JobPaths& paths) override;

  void Refuse();
  // The failure of a restarted process that cannot take its job, where the main program
  // looks for the job's result.
  void WriteChainResult(const std::u16string& stateFolder, const std::u16string& why);
  GleanerArguments arguments_;
  platform::WindowListener* listener_;
  GleanerContext context_;
  std::unique_ptr<TBrowserHost> browser_;
  std::unique_ptr<ExtractionJob> job_;
  QWidget* pnlAddressBar_ = nullptr;
  QPushButton* bitBtn1_ = nullptr;
  widgets::TUniEdit* edUrl_ = nullptr;
  QPlainTextEdit* page_ = nullptr;
  QStatusBar* statusBar1_ = nullptr;
  widgets::TUniMemo* uniMemo1_ = nullptr;
  widgets::TUniMemo* uniMemo2_ = nullptr;
  QTimer* startTimer_ = nullptr;
  QTimer* popupTimer_ = nullptr;
  QTimer* zeitTimer_ = nullptr;
  QTimer* timer1_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
  bool firstShow_ = true;
  bool jobRunning_ = false;
  bool jobOver_ = false;
  bool successorAnnounced_ = false;
  int exitCode_ = 0;
  // The job names an archive before it is shown and shows its text once taken: the
  // address waits for its page, so address, status and page always name one archive.
  std::u16string pendingAddress_;
};

}  // namespace extractor
