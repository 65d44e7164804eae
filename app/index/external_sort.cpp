/*
 * Creates an exclusive temporary beside the given path and unlinks it at once, keeping only the
 * open file.
 */
#include "app/index/external_sort.h"

namespace app::external_sort {

std::optional<platform::NativeFile> AnonymousTemp(const std::string& beside) {
  std::string temp;
  platform::NativeFile file = platform::CreateExclusiveTemp(beside, &temp, 0600);
  if (!file.Valid()) return std::nullopt;
  // A name that cannot be removed fails the call rather than leave a file a killed run would
  // strand.
  if (!platform::RemoveFile(temp)) return std::nullopt;
  return file;
}

}  // namespace app::external_sort
