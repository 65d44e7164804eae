#pragma once
// A database's files change as one set. A build writes the description, the store and the
// archive list under exclusive temporary names and commits them together through a small
// journal, so a kill at any moment leaves either the old or the new set; a build holds an
// advisory lock on the database, and a search takes a shared one.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"

namespace app {

// How a commit ended, and what failed when it did not end well.
struct CommitResult {
  enum class State {
    Committed,  // the new set is in place
    Kept,       // the journal could not be written: nothing changed, the previous set stays
    Pending,    // the journal is written, so the new set is the database, but a rename or
                // the folder's sync failed even when tried again; the next reader or build
                // completes it (RollForwardDatabase)
    Lost,       // the journal is written, but a temporary it names is gone (removed by
                // someone else): failedPath, its target, is not the new file, and the set
                // stays incomplete until the next build
  };
  State state = State::Committed;
  std::string failedPath;     // POSIX: the journal, a file renamed into place, or the folder
  bool failedFolder = false;  // the folder's sync failed
  int error = 0;              // the system's reason
};

// Puts every temporary in place of its target as one step: the list of renames is written
// to the journal first (synced), then the renames are made in order, then the journal is
// removed. What fails after the journal is tried again a few times; a kill in between
// leaves the journal, and RollForwardDatabase completes it.
CommitResult CommitDatabaseFiles(const std::string& journal, const std::vector<std::pair<std::string, std::string>>& renames);
// Completes an interrupted commit of the database (drive-form folder ending in "\").
// Every reader and writer of a database calls it first. A set that cannot be completed
// (a temporary the journal names is gone) is told in a message box every time, and its
// journal stays until a build replaces it. It also puts back an archive store that an
// extraction of an earlier version left moved aside.
void RollForwardDatabase(const std::u16string& dbFolder, const std::u16string& dbName);
// What the user is told of a set whose new `file` (drive form) is missing.
std::u16string IncompleteDatabaseText(const std::u16string& dbName, const std::u16string& file);
// Removes the temporaries that killed runs left in the database's folder: every file of
// the database with a temporary's ending, temporaries of temporaries too, whose writers
// are all gone (a running process's are kept, and so are other databases' files).
void RemoveDatabaseLeftovers(const std::u16string& dbFolder, const std::u16string& dbName);

// The endings of a database's files after its name, as the program names them; the
// deletion of a database removes them all.
const std::vector<std::u16string_view>& DatabaseFileSuffixes();
// What stands after a file's name while a writer replaces it: ".schreiben", the older
// ".quarry-tmp", or an exclusive temporary's ".tmp" + process id + "-" + letters and
// digits; a writer of such a temporary adds an ending of its own, so endings may follow
// one another.
bool IsTemporaryEnding(std::string_view tail);
// The process ids that such an ending names, one per ".tmp" ending (none for the older
// names); nullopt when the tail is no temporary's ending.
std::optional<std::vector<int64_t>> TemporaryEndingProcesses(std::string_view tail);

// The database's lock file "<db>.lock" in its folder: exclusive for a build, shared for a
// search; nullopt when the other side holds it (or a build waits for it). The file goes
// with its last holder.
std::optional<platform::FileLock> LockDatabase(const std::u16string& dbFolder, const std::u16string& dbName,
                                               platform::FileLock::Kind kind);
// A build's lock: the searches that run now are waited for (keepWaiting is called between
// tries and gives the wait up by answering false, LastError() ECANCELED); another build is
// not (nullopt, EWOULDBLOCK).
std::optional<platform::FileLock> LockDatabaseForBuild(const std::u16string& dbFolder, const std::u16string& dbName,
                                                       const std::function<bool()>& keepWaiting);

}  // namespace app
