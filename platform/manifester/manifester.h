#pragma once
// The drive file-list builder: walks the mapped root of one drive and writes the drive
// file list that the build run reads ("Haupt_Dateinamen_Liste_Laufwerk_X.txt", UTF-8 without
// byte-order mark, names that are no UTF-8 as their bytes, CR LF lines: a full drive-form
// path starts a folder, '" ' + name adds a further file of that folder). Files whose path
// the list cannot hold go to a side file beside it (UnlistedFileName), so the build run
// can count them. Folders are read
// in parallel by a pool of threads, but the list is emitted in one fixed order (names
// sorted by their bytes, a folder's files before its subfolders), so two runs over the
// same tree give the same bytes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DriveListStats {
  int64_t files = 0;              // listed files
  int64_t folders = 0;            // folders read
  int64_t skippedNames = 0;       // names without a drive form, and what they held
  int64_t unreadableFolders = 0;  // folders that could not be opened or read
  int64_t unlistedFiles = 0;      // files of the side file
};

// Receives the list in pieces, in order; false stops the walk (write failure).
using DriveListSink = std::function<bool(std::string_view bytes)>;

struct DriveListOptions {
  unsigned threads = 0;  // 0: one per processor
  // A file left out of the list: the builder's own temporary output, which would
  // otherwise make the list depend on the moment it was looked at.
  std::string skipPosixFile;
};

// Streams the list of every regular file below posixRoot, written with the drive letter
// `letter`, into sink. Symbolic links are neither followed nor listed, so nothing outside
// the tree is reached and nothing is listed twice; /proc, /sys, /dev and /run are left out.
// false: the root cannot be read, or the sink failed; *error then says why.
// Each regular file whose name, or the name of a folder above it, cannot stand in the list
// is one line (UnlistedLine) of *unlisted when it is given, in the list's order.
bool WriteDriveList(char letter, const std::string& posixRoot, const DriveListSink& sink,
                    const DriveListOptions& options, DriveListStats* stats, std::string* error,
                    std::string* unlisted = nullptr);

// "Haupt_Dateinamen_Liste_Laufwerk_" + letter + ".txt"
std::string DriveListFileName(char letter);

// DriveListFileName(letter) + kUnlistedSuffix: the files the list cannot hold, one CR LF
// line each. A side file keeps the list itself as every reader of it knows it.
inline constexpr std::string_view kUnlistedSuffix = ".ausgelassen";
std::string UnlistedFileName(char letter);
// A line of that file: the drive-form path ("T:\a\b.htm"), where "%", "\" within a
// name and the control characters stand as "%" + two upper-case hex digits.
std::string UnlistedLine(char letter, std::string_view relPosix);
// A line of that file back as the folder (drive form, up to and including the last "\"
// between names) and the name, both as their bytes; nullopt for a line of another form.
struct UnlistedFile {
  std::string folder, name;
};
std::optional<UnlistedFile> ParseUnlistedLine(std::string_view line);

// True when `name` can stand in the list: no "\" (no drive form) and no line break the
// reader would split at (a name with a line break could forge a path line). A name that
// is no UTF-8 is listed as its bytes; platform::PosixNameToWide reads it back.
bool IsListableName(std::string_view name);

// The program: args are the command-line arguments after the program name ("open", "X").
// Writes "Datenbank/" + DriveListFileName(X) below baseFolder through an exclusive
// temporary beside it (platform::CreateExclusiveTemp), committed only when every write
// and sync succeeded, so a failed or killed run keeps the previous list. The side file is
// committed first, or removed when every file was listed, so that a list never goes
// with the side file of an earlier walk. Temporaries of
// that list left by killed runs are removed first. Returns the exit status; on failure
// *message holds the text for stderr.
int RunManifester(const std::vector<std::string>& args, const std::string& baseFolder,
                  std::string* message, const DriveListOptions& options = {});

}  // namespace platform
