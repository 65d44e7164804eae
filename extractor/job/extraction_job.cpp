#include "extractor/job/extraction_job.h"

#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/file.h"
#include "platform/job_chain.h"
#include "textlib/german_numbers.h"
#include "textlib/unicode.h"

namespace extractor {
namespace {

using textlib::Decimal;

std::u16string ErrorText(int error) {
  return platform::PosixUtf8ToWide(platform::SystemErrorText(error)).value_or(u"?");
}

std::optional<std::string> ReadBytes(std::u16string_view path) {
  const std::string posix = platform::PosixPath(path);
  if (posix.empty()) return std::nullopt;
  return platform::ReadWholeFile(posix);
}

}  // namespace

ExtractionJob::ExtractionJob(TBrowserHost& browser, JobHost& host) : browser_(browser), host_(host) {
  browser_.OnDocumentComplete = [this](TBrowserControl&, const std::u16string&) { documentDone_ = true; };
  browser_.OnNavigateError = [this](TBrowserControl&, const std::u16string&, int32_t, bool&) {
    navigationFailed_ = true;
    host_.SetCaption(u"NavigateError");
  };
}

ExtractionJob::~ExtractionJob() {
  browser_.OnDocumentComplete = nullptr;
  browser_.OnNavigateError = nullptr;
}

void ExtractionJob::StartNew(std::u16string_view listPath, std::u16string_view outputPath) {
  paths_ = JobPaths::From(listPath, outputPath);
  items_.clear();
  if (const std::optional<std::string> bytes = ReadBytes(paths_.listPath)) items_ = SplitListLines(*bytes);
  chunkCounter_ = 0;
  haveChunks_ = false;
  earlier_.reset();
  notIndexed_.clear();
  // Chunks of an earlier job would be joined into this job's store, and its result would
  // be taken for this one's.
  RemoveStaleChunks(1);
  platform::RemoveFile(platform::PosixPath(paths_.ResultPath()));
  platform::RemoveFile(platform::PosixPath(paths_.NotIndexedPath()));
}

bool ExtractionJob::StartRestarted(std::u16string_view stateFolder) {
  const std::optional<std::string> stateBytes = ClaimStateFile(std::u16string(stateFolder) + u"TempMHTlist.dat");
  if (!stateBytes) return false;
  std::u16string why;
  const std::optional<RestartState> state = ParseStateFile(*stateBytes, &why);
  if (!state) {
    // The class library's conversion error of the number, as the window shows it.
    failure_ = why;
    host_.Report(u"Gleaner: " + std::u16string(stateFolder) + u"TempMHTlist.dat: " + why);
    return false;
  }
  paths_ = JobPaths::From(state->listPath, state->outputPath);
  haveChunks_ = state->haveChunks;
  chunkCounter_ = state->chunkCounter;
  items_.clear();
  if (const std::optional<std::string> bytes = ReadBytes(paths_.RestartListPath())) items_ = SplitListLines(*bytes);
  earlier_.reset();
  notIndexed_.clear();
  if (const std::optional<std::string> bytes = ReadBytes(paths_.NotIndexedPath()))
    for (const std::string& line : SplitListLines(*bytes)) notIndexed_.push_back(textlib::DecodeUtf8(line));
  if (const std::optional<std::string> bytes = ReadBytes(paths_.TotalsPath())) {
    earlier_ = ParseTotalsFile(*bytes);
    if (!earlier_) host_.Report(u"Gleaner: " + paths_.TotalsPath() + u" enthält keine Zahlen; die Summen beginnen bei 0");
  }
  return true;
}

void ExtractionJob::RemoveStaleChunks(uint64_t from) {
  for (const ChunkFile& chunk : ListChunkFiles(paths_))
    if (chunk.number >= from) platform::RemoveFile(platform::PosixPath(chunk.path));
}

bool ExtractionJob::CancelAsked() {
  // The main program's cancel arrives as a file of the job.
  if (!cancelled_ && platform::Stat(platform::PosixPath(paths_.CancelPath()))) RequestCancel();
  return cancelled_;
}

void ExtractionJob::RequestCancel() {
  const bool first = !cancelled_;
  cancelled_ = true;
  if (browser_.Busy()) browser_.Stop();
  // While the job runs it may be handing itself to a successor, which then holds it: the
  // cancel goes where the main program's goes, so whichever process has the job hears it.
  if (first && running_) {
    const std::string cancelFile = platform::PosixPath(paths_.CancelPath());
    if (!platform::Stat(cancelFile)) WriteFileBytes(paths_.CancelPath(), "", false);
  }
}

void ExtractionJob::ZeitTimerTimer() { elapsedSeconds_ = host_.TickCount() / 1000 - startTick_ / 1000; }

Totals ExtractionJob::JobTotals() {
  ZeitTimerTimer();
  Totals totals{elapsedSeconds_, totalBytes_};
  if (earlier_) {
    totals.seconds += earlier_->seconds;
    totals.bytes += earlier_->bytes;
  }
  return totals;
}

void ExtractionJob::Write(std::u16string_view path, std::string_view bytes, bool durable) {
  if (!WriteFileBytes(path, bytes, durable)) throw FileFailure{std::u16string(path), platform::LastError()};
}

void ExtractionJob::WriteStore(std::u16string_view path, bool durable) {
  if (!WriteUtf16LeFile(path, outText_, durable)) throw FileFailure{std::u16string(path), platform::LastError()};
  std::u16string().swap(outText_);
}

void ExtractionJob::Wait() {
  // The cycle ends as soon as the page is done; only a page that never completes uses up
  // all cycles, and that is reported, not passed over in silence.
  const auto settled = [this] { return documentDone_ || navigationFailed_ || cancelled_ || host_.Terminating(); };
  do {
    ++waitCycles_;
    host_.ProcessMessages();
    CancelAsked();
    host_.Pause(kWaitCycleMs, settled);
    if (waitCycles_ >= kWaitCycles) browser_.Stop();
  } while (!(browser_.ReadyState() == kReadyStateComplete || settled() || waitCycles_ >= kWaitCycles));
}

std::u16string ExtractionJob::CaptureText(size_t index, size_t count, std::u16string_view path, bool mail) {
  host_.SetStatusText(u"(" + FormatFileSize(fileSize_) + u")  Datei Nr.: " + Decimal(static_cast<int64_t>(index) + 1) +
                      u" (von " + Decimal(static_cast<int64_t>(count)) + u" Dateien)" + u" : " + std::u16string(path));
  browser_.SelectAll();
  browser_.Copy();
  const TBrowserDocument* page = browser_.Document();
  const bool declared = page == nullptr || page->charsetDeclared;
  // The page has given its text: a large one is not held beside its copy.
  browser_.ReleaseDocument();
  return StoredText(TakeBrowserClipboard(), mail, declared);
}

void ExtractionJob::EndOfItem(size_t index, bool handled) {
  if (!IsFinishedItem(items_[index])) items_[index].insert(0, 1, '*');
  if (handled) totalBytes_ += fileSize_;
}

void ExtractionJob::WriteChunk(uint64_t number) {
  // Chunks live only until the join, which syncs the store: a sync per chunk cost more
  // than the extraction itself.
  WriteStore(paths_.ChunkPath(number), false);
}

void ExtractionJob::SaveRestartState() {
  // Hand-over files are read by the successor at once; none outlives the chain.
  Write(paths_.StatePath(), StateFileBytes({haveChunks_, chunkCounter_, paths_.listPath, paths_.outputPath}), false);
  Write(paths_.RestartListPath(), JoinListLines(items_), false);
  std::vector<std::string> lines;
  for (const std::u16string& line : notIndexed_) lines.push_back(textlib::EncodeUtf8(line));
  Write(paths_.NotIndexedPath(), JoinListLines(lines), false);
}

void ExtractionJob::NotIndexed(const std::u16string& entry, std::u16string_view reason) {
  host_.Report(u"Gleaner: " + entry + u" " + std::u16string(reason) + u"; übersprungen");
  notIndexed_.push_back(entry + u" (" + std::u16string(reason) + u")");
}

bool ExtractionJob::ProgrammNeuStarten() {
  Write(paths_.TotalsPath(), TotalsFileBytes(JobTotals()), false);
  return host_.StartSuccessor(paths_);
}

void ExtractionJob::JoinSplitDocuments() {
  host_.SetStatusText(u"Aufgeteilte Dateien werden zusammengefügt!");
  const std::vector<ChunkFile> chunks = ListChunkFiles(paths_);
  std::vector<std::u16string> parts;
  for (const ChunkFile& chunk : chunks) parts.push_back(chunk.path);
  std::u16string failed;
  const bool ok = JoinFiles(
      parts, paths_.outputPath,
      [this](const std::u16string& part) {
        host_.SetStatusText(u"Aufgeteilte Dateien zusammenfügen:  " + part);
        host_.ProcessMessages();
      },
      &failed);
  if (!ok) throw FileFailure{failed, platform::LastError()};
  // Joined chunks are spent: left behind, a later job would join them a second time.
  for (const ChunkFile& chunk : chunks) platform::RemoveFile(platform::PosixPath(chunk.path));
}

void ExtractionJob::WriteSummaryLog(std::u16string_view path) {
  const Totals totals = JobTotals();
  Write(path, Utf16LeWithMark(SummaryLogText(fileCounter_, totals.seconds, totals.bytes, notIndexed_)));
}

JobEnd ExtractionJob::Ended(JobEnd end) {
  running_ = false;
  if (end == JobEnd::Restarted) return end;
  // A cancel is served once: a job started later in the same folder must not hear it.
  platform::RemoveFile(platform::PosixPath(paths_.CancelPath()));
  platform::chain::Result result;
  result.outcome = end == JobEnd::Finished    ? platform::chain::Outcome::Finished
                   : end == JobEnd::Cancelled ? platform::chain::Outcome::Cancelled
                                              : platform::chain::Outcome::Failed;
  result.text = failure_;
  if (!WriteFileBytes(paths_.ResultPath(), platform::chain::ResultBytes(result))) {
    // Without its result the job counts as failed; the first failure stays the reason.
    const std::u16string text =
        u"Datei " + paths_.ResultPath() + u" kann nicht geschrieben werden: " + ErrorText(platform::LastError());
    host_.Report(u"Gleaner: " + text);
    if (failure_.empty()) failure_ = text;
    return JobEnd::Failed;
  }
  return end;
}

JobEnd ExtractionJob::ExtrahierDenText() {
  if (running_) return JobEnd::Failed;
  running_ = true;
  totalBytes_ = 0;
  fileCounter_ = 0;
  failure_.clear();
  browser_.DialogBoxes().DisableAll = true;
  try {
    const size_t count = items_.size();
    for (size_t i = 0; i < count; ++i) {
      const std::u16string entry = ItemPath(items_[i]);
      ++fileCounter_;
      if (IsFinishedItem(items_[i])) {
        // The text of finished items lies in chunk files or in chunk 0.
        haveChunks_ = true;
        EndOfItem(i, false);
        continue;
      }
      ++filesThisRun_;
      // An item a cancel leaves unfinished is not counted as reached.
      if (CancelAsked()) {
        --fileCounter_;
        break;
      }
      host_.ProcessMessages();
      if (IsHeaderItem(entry)) {
        EndOfItem(i, false);
        continue;
      }
      if (!WideFileExists(entry)) {
        NotIndexed(entry, u"existiert nicht");
        EndOfItem(i, false);
        continue;
      }
      fileSize_ = GetFileSizeByName(entry);
      if (fileSize_ < 0) {
        // A FIFO or a device would block the reader or never end.
        NotIndexed(entry, u"ist keine gewöhnliche Datei");
        EndOfItem(i, false);
        continue;
      }
      const bool mail = textlib::UnicodeLowerCase(WideExtractFileExt(entry)).find(u".eml") != std::u16string::npos;

      // The archive itself is shown: no copy in Temp, so no archive can be read under
      // another's name and nothing is narrowed to a code page on the way.
      host_.SetAddress(entry);
      documentDone_ = false;
      navigationFailed_ = false;
      browser_.Navigate(entry);
      waitCycles_ = 0;
      Wait();
      if (cancelled_) {
        --fileCounter_;
        break;
      }
      if (documentDone_) {
        const std::u16string text = CaptureText(i, count, entry, mail);
        host_.ShowPage(text);
        if (!text.empty()) AppendStoreBlock(outText_, entry, text);
      } else if (navigationFailed_) {
        NotIndexed(entry, u"kann nicht gelesen werden");
      } else {
        NotIndexed(entry, u"wurde nicht rechtzeitig angezeigt");
      }

      const bool restartHere = filesThisRun_ == kFilesPerProcess;
      if (restartHere && CancelAsked()) {
        // A cancel during the last archive of a process ends the job here: a successor
        // would never hear of it.
        EndOfItem(i, true);
        break;
      }
      if (restartHere) {
        EndOfItem(i, true);
        restartNow_ = true;
        Write(paths_.listPath, JoinListLines(items_), false);
      }
      if (outText_.size() >= kChunkUnits || restartNow_) {
        haveChunks_ = true;
        WriteChunk(static_cast<uint64_t>(++chunkCounter_));
      }
      if (!restartHere) {
        EndOfItem(i, true);
        continue;
      }
      SaveRestartState();
      if (ProgrammNeuStarten()) return Ended(JobEnd::Restarted);
      // No successor took the job: this process goes on with it.
      host_.Report(u"Gleaner: der nächste Prozess ist nicht angelaufen; die Arbeit geht in diesem weiter");
      restartNow_ = false;
      filesThisRun_ = 0;
    }

    // A cancel that arrives after the loop (while joining) changes nothing any more.
    cancelledInLoop_ = cancelled_;
    if (haveChunks_ && !outText_.empty()) WriteChunk(static_cast<uint64_t>(chunkCounter_) + 1);
    if (haveChunks_) {
      JoinSplitDocuments();
    } else {
      WriteStore(paths_.outputPath, true);
    }
    // The log describes the store that is in place, and the resume list names as
    // finished only what the store holds.
    WriteSummaryLog(paths_.LogPath());
    if (cancelledInLoop_) Write(paths_.ResumeListPath(), JoinListLines(items_));
  } catch (const FileFailure& f) {
    failure_ = u"Datei " + f.path + u" kann nicht geschrieben werden: " + ErrorText(f.error);
    host_.Report(u"Gleaner: " + failure_);
    host_.SetStatusText(failure_);
    // Nothing of a failed job may be taken for finished: no resume list, no state.
    platform::RemoveFile(platform::PosixPath(paths_.ResumeListPath()));
    platform::RemoveFile(platform::PosixPath(paths_.StatePath()));
    return Ended(JobEnd::Failed);
  }
  // A finished job leaves no resume list and no state for a stray "restart".
  if (!cancelledInLoop_) platform::RemoveFile(platform::PosixPath(paths_.ResumeListPath()));
  platform::RemoveFile(platform::PosixPath(paths_.StatePath()));
  platform::RemoveFile(platform::PosixPath(paths_.RestartListPath()));
  platform::RemoveFile(platform::PosixPath(paths_.TotalsPath()));
  platform::RemoveFile(platform::PosixPath(paths_.NotIndexedPath()));
  return Ended(cancelledInLoop_ ? JobEnd::Cancelled : JobEnd::Finished);
}

}  // namespace extractor
