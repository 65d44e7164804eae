#include "search/engine/viewer_files.h"

#include <unistd.h>

#include <string_view>

#include "platform/drives.h"

namespace search {

bool FileExistsInfo(const std::u16string& fileName, bool& isDirectory) {
  isDirectory = false;
  auto st = platform::Stat(platform::PosixPath(fileName));
  if (!st) return false;
  isDirectory = st->isDirectory;
  return true;
}

bool FileExistsNotDirectory(const std::u16string& fileName) {
  bool isDirectory = false;
  return FileExistsInfo(fileName, isDirectory) && !isDirectory;
}

platform::NativeFile OpenFileShared(const std::u16string& fileName) {
  // Only regular files: a pipe would wait for a writer for ever, a device read without
  // end; folders are no files to read either.
  return platform::NativeFile::OpenRegularForReading(platform::PosixPath(fileName));
}

int64_t FileSizeOfHandle(const platform::NativeFile& file) { return file.Valid() ? file.Size() : -1; }

namespace {
bool StartsWith(const platform::NativeFile& file, std::string_view mark) {
  if (!file.Valid()) return false;
  char buffer[4] = {};
  const ssize_t n = ::pread(file.Fd(), buffer, mark.size(), 0);
  return n == static_cast<ssize_t>(mark.size()) && std::string_view(buffer, mark.size()) == mark;
}
}  // namespace

bool IsFileUnicode(const platform::NativeFile& file) {
  return StartsWith(file, "\xFF\xFE") || StartsWith(file, "\xFE\xFF");
}

bool IsFileUTF8(const platform::NativeFile& file) { return StartsWith(file, "\xEF\xBB\xBF"); }

}  // namespace search
