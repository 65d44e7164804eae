#include <signal.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/index/index_run.h"
#include "app/index/run_and_wait.h"
#include "bench/qhbench/commands.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/file.h"
#include "platform/messagebox.h"
#include "platform/pump.h"
#include "platform/window_directory.h"
#include "textlib/unicode.h"

namespace qhbench {
namespace {

volatile std::sig_atomic_t gStopRequested = 0;
void RequestStop(int) { gStopRequested = 1; }

void PrintLine(std::u16string_view text) { std::printf("%s\n", platform::WideToPosixUtf8(text).c_str()); }

// Prints the status line as the main window would show it; the pauses only sleep.
class ConsoleStatus : public app::IndexStatus {
 public:
  explicit ConsoleStatus(bool verbose) : verbose_(verbose) {}
  void SetStatusText(std::u16string_view text) override {
    IndexStatus::SetStatusText(text);
    if (!text.empty()) PrintLine(text);
  }
  void SetCaption(std::u16string_view text) override {
    if (verbose_ && !text.empty()) PrintLine(text);
  }

 private:
  bool verbose_;
};

// Message boxes become lines on stderr, answered with their default button.
class StderrSink : public platform::MessageBoxSink {
 public:
  platform::MsgResult Show(const std::u16string& text, const std::u16string&, uint32_t flags) override {
    std::fprintf(stderr, "%s\n", platform::WideToPosixUtf8(text).c_str());
    return platform::DefaultAnswer(flags);
  }
};

// The extension field as the create driver cuts it: words between "*" and "." become the
// slots ".word", at most five.
std::array<std::u16string, 5> SlotsFrom(std::u16string_view field) {
  std::array<std::u16string, 5> slots;
  size_t n = 0;
  std::u16string word;
  auto flush = [&] {
    const std::u16string trimmed = textlib::UnicodeLowerCase(textlib::UnicodeTrim(word));
    if (!trimmed.empty() && n < slots.size()) slots[n++] = u"." + trimmed;
    word.clear();
  };
  for (char16_t c : field) {
    if (c == u'*' || c == u'.') {
      flush();
    } else {
      word += c;
    }
  }
  flush();
  return slots;
}

// The builder given, else the one in the base folder, else the one of this build folder.
// A program given is the only one tried: another would make a list the caller did not ask for.
std::string FindManifester(const std::string& given, const std::string& base) {
  namespace fs = std::filesystem;
  if (!given.empty()) return given;
  std::vector<fs::path> candidates;
  candidates.emplace_back(fs::path(base) / "Manifester");
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(self.parent_path().parent_path() / "platform" / "manifester" / "Manifester");
  for (const fs::path& p : candidates)
    if (access(p.c_str(), X_OK) == 0) return p.string();
  return candidates.front().string();
}

int Usage() {
  std::fprintf(stderr,
               "usage: qh-bench index --base DIR --name DB --folder X:\\path --ext \"*.htm *.html\" "
               "[--manifester PROGRAM] [--verbose] [--path-list]\n");
  return 2;
}

}  // namespace

int Index(const std::vector<std::string>& args) {
  std::string base, name, folder, ext, manifester;
  bool verbose = false, pathList = false;
  for (size_t i = 0; i < args.size(); ++i) {
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    const std::string& a = args[i];
    bool ok = true;
    if (a == "--base") ok = value(base);
    else if (a == "--name") ok = value(name);
    else if (a == "--folder") ok = value(folder);
    else if (a == "--ext") ok = value(ext);
    else if (a == "--manifester") ok = value(manifester);
    else if (a == "--verbose") verbose = true;
    else if (a == "--path-list") pathList = true;
    else ok = false;
    if (!ok) return Usage();
  }
  if (base.empty() || name.empty() || folder.size() < 3 || ext.empty()) return Usage();

  platform::SetMessageBoxSink(std::make_shared<StderrSink>());
  std::error_code ec;
  const std::string baseAbs = std::filesystem::absolute(base, ec).lexically_normal().string();
  std::filesystem::create_directories(std::filesystem::path(baseAbs) / "Datenbank" / "Temp", ec);
  if (ec) {
    std::fprintf(stderr, "qh-bench: cannot create %s/Datenbank/Temp: %s\n", baseAbs.c_str(), ec.message().c_str());
    return 1;
  }
  const std::optional<std::u16string> baseDrive = platform::DrivePath(baseAbs);
  if (!baseDrive) {
    std::fprintf(stderr, "qh-bench: %s lies on no mapped drive\n", baseAbs.c_str());
    return 1;
  }
  // A builder given by a relative name is the caller's, not the base folder's.
  if (!manifester.empty()) manifester = std::filesystem::absolute(manifester, ec).lexically_normal().string();
  // The programs started from here (the file-list builder, the extractor) work in the base folder.
  if (chdir(baseAbs.c_str()) != 0) {
    std::fprintf(stderr, "qh-bench: cannot enter %s\n", baseAbs.c_str());
    return 1;
  }

  app::IndexSettings settings;
  settings.baseFolder = *baseDrive;
  if (settings.baseFolder.back() != u'\\') settings.baseFolder += u'\\';
  settings.dbName = platform::PosixUtf8ToWide(name).value_or(u"");
  settings.folder = platform::PosixUtf8ToWide(folder).value_or(u"");
  settings.slots = SlotsFrom(platform::PosixUtf8ToWide(ext).value_or(u""));
  settings.driveLetter = static_cast<char16_t>(textlib::CharToUpper(settings.folder[0]));
  settings.pathListOnly = pathList;
  if (settings.dbName.empty() || settings.folder.empty()) return Usage();

  ConsoleStatus status(verbose);
  app::IndexRun run(settings, status);
  // SIGINT and SIGTERM stop the build as the cancel button does, so a script can cancel.
  struct sigaction stop {};
  stop.sa_handler = RequestStop;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  platform::SetPumpHook([&run] {
    if (gStopRequested) run.RequestCancel();
  });
  status.SetStatusText(u"Datenbank wird neu erstellt.");
  const std::string listPath = platform::PosixPath(run.DriveListPath());
  if (!platform::Stat(listPath)) {
    // Without its list nothing can be indexed; a builder that fails stops the build.
    const std::string program = FindManifester(manifester, baseAbs);
    int exitCode = 0;
    const std::string letter(1, static_cast<char>(settings.driveLetter));
    const int error = app::RunAndWait({program, {"open", letter}}, app::SW_SHOW, &exitCode);
    if (error != 0 || exitCode != 0) {
      const std::u16string name =
          platform::DrivePath(program).value_or(platform::PosixUtf8ToWide(program).value_or(u"Manifester"));
      platform::ShowMessageBox(app::DriveListBuilderFailureText(name, error, exitCode), u"Quarry-HTML",
                               platform::mb::IconError);
      status.SetStatusText(app::kDriveListBuilderFailedStatus);
      return 1;
    }
  }

  // Exit status: 0 done; 3 the new database is in place, but its commit is completed by
  // the next search or build; 4 the pages are indexed, the web archives are not (their
  // previous texts are kept); 1 nothing was changed (a failure or a cancel).
  const app::BuildOutcome outcome = run.LiesDieListeEin();
  const auto printLog = [&run] {
    textlib::TUniMemoStrings& log = run.LogMemo().Lines();
    for (int i = 0; i < log.Count(); ++i) PrintLine(log[i]);
  };
  switch (outcome) {
    case app::BuildOutcome::Done:
      break;
    case app::BuildOutcome::CommitPending:
      printLog();
      std::fprintf(stderr, "qh-bench: the new database is in place; the next search or build completes its commit\n");
      return 3;
    case app::BuildOutcome::ExtractorNotStarted:
    case app::BuildOutcome::ExtractorFailed:
    case app::BuildOutcome::ExtractorCancelled:
      printLog();
      std::fprintf(stderr, "qh-bench: the pages are indexed, the web archives are not\n");
      return 4;
    case app::BuildOutcome::Cancelled:
      std::fprintf(stderr, "qh-bench: the build run was cancelled\n");
      return 1;
    default:
      std::fprintf(stderr, "qh-bench: the build run failed\n");
      return 1;
  }
  status.SetStatusText(pathList ? u"Fertig mit der Indizierung (nur Pfadliste wurde erstellt)."
                                : u"Fertig mit der Indizierung.");
  printLog();
  return 0;
}

}  // namespace qhbench
