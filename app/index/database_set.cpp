#include "app/index/database_set.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/messagebox.h"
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
  bool lost = false;  // a temporary is gone and its target is not the file it was
};

RollFailure FailureAt(std::string path, bool folder = false) { return {std::move(path), folder, platform::LastError()}; }

// One line of a journal: a temporary, its target and the temporary's inode; journals of
// earlier versions have no inode.
struct JournalEntry {
  std::string temp, target;
  std::optional<uint64_t> inode;
};

std::vector<JournalEntry> ParseJournal(std::string_view lines) {
  std::vector<JournalEntry> entries;
  while (!lines.empty()) {
    const size_t end = std::min(lines.find('\n'), lines.size());
    const std::string_view line = lines.substr(0, end);
    lines.remove_prefix(std::min(end + 1, lines.size()));
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    JournalEntry entry{std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)), std::nullopt};
    if (const size_t second = entry.target.find('\t'); second != std::string::npos) {
      uint64_t inode = 0;
      const std::string digits = entry.target.substr(second + 1);
      const auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
      if (error == std::errc() && rest == digits.data() + digits.size()) entry.inode = inode;
      entry.target.resize(second);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Renames every temporary of the journal that is still there, syncs the folder and
// removes the journal; idempotent, so an interrupted pass is completed by the next. A
// temporary that is gone was renamed before the interruption, unless its target is
// another file: then the set cannot be completed, and the journal stays to say so.
std::optional<RollFailure> RollForwardOnce(const std::string& journal, const std::string& folder) {
  const std::optional<std::string> lines = platform::ReadWholeFile(journal);
  if (!lines) {
    if (platform::LastError() == ENOENT) return std::nullopt;
    return FailureAt(journal);
  }
  std::optional<RollFailure> lost;
  for (const JournalEntry& entry : ParseJournal(*lines)) {
    // Only a temporary of this folder.
    const std::optional<platform::FileStat> st = platform::Stat(entry.temp, false);
    if (st && st->isRegular && entry.temp.starts_with(folder)) {
      if (!platform::RenameFile(entry.temp, entry.target)) return FailureAt(entry.target);
      continue;
    }
    if (!entry.inode || lost) continue;
    const std::optional<platform::FileStat> target = platform::Stat(entry.target, false);
    if (!target || target->inode != *entry.inode) lost = RollFailure{entry.target, false, ENOENT, true};
  }
  if (!platform::SyncDirectory(folder)) return FailureAt(folder, true);
  if (lost) return lost;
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
    if (!failure || failure->lost || pass == kPasses) {
      if (failure) platform::SetLastError(failure->error);
      return failure;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50 * pass));
  }
}

// The temporaries a journal in the folder still names: they wait for its completion.
std::vector<std::string> JournalTemporaries(const std::string& journal) {
  std::vector<std::string> temps;
  if (const std::optional<std::string> lines = platform::ReadWholeFile(journal))
    for (JournalEntry& entry : ParseJournal(*lines)) temps.push_back(std::move(entry.temp));
  return temps;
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
  // Each temporary's inode tells a completion whether a temporary it cannot find was
  // renamed onto its target or is lost.
  std::string lines;
  for (const auto& [temp, target] : renames) {
    const std::optional<platform::FileStat> st = platform::Stat(temp, false);
    if (!st || !st->isRegular) {
      const int error = st ? EINVAL : platform::LastError();
      platform::SetLastError(error);
      return {CommitResult::State::Kept, temp, false, error};
    }
    lines += temp + '\t' + target + '\t' + std::to_string(st->inode) + '\n';
  }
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
  return {failure->lost ? CommitResult::State::Lost : CommitResult::State::Pending, failure->path, failure->folder,
          failure->error};
}

std::u16string IncompleteDatabaseText(const std::u16string& dbName, const std::u16string& file) {
  return u"Die Datenbank \"" + dbName + u"\" ist unvollständig: Die neue Datei " + file +
         u" fehlt. Bitte aktualisieren Sie die Datenbank.";
}

void RollForwardDatabase(const std::u16string& dbFolder, const std::u16string& dbName) {
  const std::string folder = Folder(dbFolder), name = platform::WideToPosixUtf8(dbName);
  if (const std::optional<RollFailure> failure = RollForward(folder + name + ".commit", folder); failure && failure->lost) {
    const std::u16string file =
        platform::DrivePath(failure->path).value_or(platform::PosixUtf8ToWide(failure->path).value_or(u"?"));
    platform::ShowMessageBox(IncompleteDatabaseText(dbName, file), u"Quarry-HTML", platform::mb::IconError);
  }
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
  // What a pending commit still names is the new set, not a leftover.
  const std::vector<std::string> pending = JournalTemporaries(folder + name + ".commit");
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
    if (!isLeftover(entry.name) || std::find(pending.begin(), pending.end(), folder + entry.name) != pending.end()) continue;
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
