#include "app/index/database_set.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/process.h"

namespace app {
namespace {

std::string Folder(const std::u16string& dbFolder) {
  std::string posix = platform::PosixPath(dbFolder);
  if (!posix.empty() && posix.back() != '/') posix += '/';
  return posix;
}

struct RollFailure {
  std::string path;
  bool folder = false;
  int error = 0;
};

RollFailure FailureAt(std::string path, bool folder = false) { return {std::move(path), folder, platform::LastError()}; }

// Renames every temporary of the journal that is still there, syncs the folder and
// removes the journal; idempotent, so an interrupted pass is completed by the next.
std::optional<RollFailure> RollForwardOnce(const std::string& journal, const std::string& folder) {
  const std::optional<std::string> lines = platform::ReadWholeFile(journal);
  if (!lines) {
    if (platform::LastError() == ENOENT) return std::nullopt;
    return FailureAt(journal);
  }
  size_t start = 0;
  while (start < lines->size()) {
    size_t end = lines->find('\n', start);
    if (end == std::string::npos) end = lines->size();
    const std::string line = lines->substr(start, end - start);
    start = end + 1;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string temp = line.substr(0, tab), target = line.substr(tab + 1);
    // Only a temporary of this folder that is still there; the ones renamed before the
    // interruption are gone.
    const std::optional<platform::FileStat> st = platform::Stat(temp, false);
    if (st && st->isRegular && temp.starts_with(folder) && !platform::RenameFile(temp, target)) return FailureAt(target);
  }
  if (!platform::SyncDirectory(folder)) return FailureAt(folder, true);
  // A reader may have completed it meanwhile.
  if (!platform::RemoveFile(journal) && platform::LastError() != ENOENT) return FailureAt(journal);
  return std::nullopt;
}

// A rename or sync that failed once may pass a moment later (a busy or briefly absent
// disk), so a few passes are made before the completion is left to the next reader.
std::optional<RollFailure> RollForward(const std::string& journal, const std::string& folder) {
  constexpr int kPasses = 3;
  for (int pass = 1;; ++pass) {
    std::optional<RollFailure> failure = RollForwardOnce(journal, folder);
    if (!failure || pass == kPasses) {
      if (failure) platform::SetLastError(failure->error);
      return failure;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50 * pass));
  }
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

const std::vector<std::u16string_view>& DatabaseFileSuffixes() {
  // "_MHT.log" is the extractor's log; without it a new database of the same name would
  // show an old extraction's log.
  // ".commit" is a build's journal of renames; it belongs to the database's set.
  static const std::vector<std::u16string_view> suffixes = {u".log",
                                                            u"_MHT.log",
                                                            u".dat",
                                                            u"_mht.dat",
                                                            u"_mht_temp.dat",
                                                            u"_AnsiDokument.txt",
                                                            u"_UTF8Dokument.txt",
                                                            u"_MHTtext.txt",
                                                            u"_Ansi_TitelPositionen.txt",
                                                            u"_Utf8_TitelPositionen.txt",
                                                            u"_MHT_TitelPositionen.txt",
                                                            u"_Phrasen_Woerter_AnsiListe.txt",
                                                            u"_Phrasen_Woerter_MHTListe.txt",
                                                            u"_Phrasen_Woerter_Utf8Liste.txt",
                                                            u"_MHTListe_Speicherstand.txt",
                                                            u"_Utf8Liste_Speicherstand.txt",
                                                            u".commit"};
  return suffixes;
}

std::optional<std::vector<int64_t>> TemporaryEndingProcesses(std::string_view tail) {
  if (tail.empty()) return std::nullopt;
  std::vector<int64_t> processes;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto letterOrDigit = [&](char c) { return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  while (!tail.empty()) {
    if (tail.starts_with(".schreiben")) {
      tail.remove_prefix(10);
      continue;
    }
    if (tail.starts_with(".quarry-tmp")) {
      tail.remove_prefix(11);
      continue;
    }
    if (!tail.starts_with(".tmp")) return std::nullopt;
    tail.remove_prefix(4);
    size_t at = 0;
    int64_t pid = 0;
    // More digits than any process id has would overflow; such a name is no temporary of ours.
    while (at < tail.size() && digit(tail[at]) && at < 18) pid = pid * 10 + (tail[at++] - '0');
    if (at == 0 || at >= tail.size() || tail[at] != '-') return std::nullopt;
    tail.remove_prefix(at + 1);
    const size_t letters = std::find_if_not(tail.begin(), tail.end(), letterOrDigit) - tail.begin();
    if (letters == 0 || (letters < tail.size() && tail[letters] != '.')) return std::nullopt;
    tail.remove_prefix(letters);
    processes.push_back(pid);
  }
  return processes;
}

bool IsTemporaryEnding(std::string_view tail) { return TemporaryEndingProcesses(tail).has_value(); }

CommitResult CommitDatabaseFiles(const std::string& journal, const std::vector<std::pair<std::string, std::string>>& renames) {
  std::string lines;
  for (const auto& [temp, target] : renames) lines += temp + '\t' + target + '\n';
  // Nothing has changed until the journal is on the disk; from then on the new set is
  // committed, and what fails now is completed by another pass or the next reader.
  // (A journal whose folder alone could not be synced is in place all the same.)
  if (!platform::WriteFileAtomically(journal, lines)) {
    const int error = platform::LastError();
    const bool inPlace = platform::Stat(journal, false).has_value();
    platform::SetLastError(error);
    if (!inPlace) return {CommitResult::State::Kept, journal, false, error};
  }
  const std::optional<RollFailure> failure = RollForward(journal, FolderOf(journal));
  if (!failure) return {};
  return {CommitResult::State::Pending, failure->path, failure->folder, failure->error};
}

void RollForwardDatabase(const std::u16string& dbFolder, const std::u16string& dbName) {
  const std::string folder = Folder(dbFolder), name = platform::WideToPosixUtf8(dbName);
  RollForward(folder + name + ".commit", folder);
  // Earlier versions moved the archive store aside while the extractor ran; a kill then
  // left it there. Alone it is the database's store; beside a store it is the older one.
  const std::string store = folder + name + "_MHTtext.txt", aside = store + ".vorher";
  const std::optional<platform::FileStat> asideStat = platform::Stat(aside, false);
  if (!asideStat || !asideStat->isRegular) return;
  if (platform::Stat(store, false)) {
    platform::RemoveFile(aside);
  } else {
    platform::RenameFile(aside, store);
  }
}

void RemoveDatabaseLeftovers(const std::u16string& dbFolder, const std::u16string& dbName) {
  const std::string folder = Folder(dbFolder), name = platform::WideToPosixUtf8(dbName);
  if (folder.empty() || !platform::IsRealDirectory(folder)) return;
  const auto entries = platform::ListDirectory(folder);
  if (!entries) return;
  std::vector<std::string> suffixes;
  for (std::u16string_view suffix : DatabaseFileSuffixes()) suffixes.push_back(platform::WideToPosixUtf8(suffix));
  // A temporary is left over when every process its endings name is gone; the older
  // endings name none, and no running program writes them any more.
  auto isLeftover = [&](std::string_view file) {
    if (!file.starts_with(name)) return false;
    file.remove_prefix(name.size());
    for (const std::string& suffix : suffixes) {
      if (!file.starts_with(suffix)) continue;
      const std::optional<std::vector<int64_t>> writers = TemporaryEndingProcesses(file.substr(suffix.size()));
      if (writers && std::none_of(writers->begin(), writers->end(), platform::IsProcessAlive)) return true;
    }
    return false;
  };
  for (const auto& entry : *entries) {
    if (!isLeftover(entry.name)) continue;
    const std::optional<platform::FileStat> st = platform::Stat(folder + entry.name, false);
    if (st && !st->isDirectory) platform::RemoveFile(folder + entry.name);
  }
}

namespace {

std::string LockPath(const std::u16string& dbFolder, const std::u16string& dbName) {
  return Folder(dbFolder) + platform::WideToPosixUtf8(dbName) + ".lock";
}

}  // namespace

std::optional<platform::FileLock> LockDatabase(const std::u16string& dbFolder, const std::u16string& dbName,
                                               platform::FileLock::Kind kind) {
  const std::string path = LockPath(dbFolder, dbName);
  std::optional<platform::FileLock> lock = platform::FileLock::Try(path, kind);
  if (lock) lock->RemoveFileOnRelease(path);
  return lock;
}

std::optional<platform::FileLock> LockDatabaseForBuild(const std::u16string& dbFolder, const std::u16string& dbName,
                                                       const std::function<bool()>& keepWaiting) {
  const std::string path = LockPath(dbFolder, dbName);
  std::optional<platform::FileLock> lock = platform::FileLock::WaitExclusive(path, keepWaiting);
  if (lock) lock->RemoveFileOnRelease(path);
  return lock;
}

}  // namespace app
