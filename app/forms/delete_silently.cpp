#include "app/forms/delete_silently.h"

#include <fnmatch.h>

#include <cerrno>
#include <optional>
#include <string>

#include "app/results/result_pages.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/file.h"
#include "platform/job_chain.h"

namespace app {

bool DeleteSilently(std::u16string_view mask) {
  const size_t slash = mask.rfind(u'\\');
  if (slash == std::u16string_view::npos) return false;
  const std::string folder = platform::PosixPath(mask.substr(0, slash + 1));
  const std::string pattern = platform::WideToPosixUtf8(mask.substr(slash + 1));
  // A "Temp" swapped for a link to another folder would otherwise be emptied there.
  if (folder.empty() || !platform::IsRealDirectory(folder)) return false;
  if (pattern == "*.*" || pattern == "*") return platform::RemoveTreeContentsNoFollow(folder);
  return platform::EmptyFolderNoFollow(folder, [&pattern](const std::string& name, bool) {
    return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
  });
}

bool EmptyTempFolder(std::u16string_view dbFolder) {
  const std::string folder = platform::PosixPath(std::u16string(dbFolder) + u"Temp\\");
  if (folder.empty() || !platform::IsRealDirectory(folder)) return false;
  const std::string jobs = platform::WideToPosixUtf8(platform::chain::kJobsFolderName);
  // The result pages a search (of this program or another) is writing stay; held for the
  // emptying, the pages' lock keeps a search from beginning to write meanwhile.
  const std::string pagesLock = platform::PosixPath(std::u16string(dbFolder) + kResultPagesLockName);
  std::optional<platform::FileLock> pages = platform::FileLock::Try(pagesLock, platform::FileLock::Kind::Exclusive);
  if (pages) pages->RemoveFileOnRelease(pagesLock);
  const bool pagesInUse = !pages && platform::LastError() == EWOULDBLOCK;
  return platform::EmptyFolderNoFollow(folder, [&](const std::string& name, bool realFolder) {
    if (name == jobs && realFolder) return false;
    return !(pagesInUse && IsResultPageName(name));
  });
}

}  // namespace app
