/*
 * Maps drive letters to POSIX root directories and converts paths between the drive form and POSIX
 * form. Set and AddFromText fill the map, ToPosix resolves a drive path under its root, and
 * ToDrive picks the longest root that holds a POSIX path. Drives() builds the process-wide map
 * once under a mutex, reading QUARRY_DRIVES then, and PosixPath and DrivePath go through it.
 */
#include "platform/drives.h"

#include <cstdlib>
#include <mutex>

#include "platform/codepage.h"

namespace platform {
namespace {

// Returns '\0' for anything that is not an ASCII letter. No key is ever '\0', so such a letter
// finds nothing.
char UpperLetter(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return (c >= 'A' && c <= 'Z') ? c : '\0';
}

// "/a/b//" becomes "/a/b", while "/" stays "/" because at least one character is kept.
std::string NormalizeRoot(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::mutex& DrivesMutex() {
  static std::mutex m;
  return m;
}

DriveMap*& DrivesInstance() {
  static DriveMap* instance = nullptr;
  return instance;
}

}  // namespace

DriveMap::DriveMap() : roots_{{'C', std::string(1, '/')}} {}

// Rejects a non-letter and an empty or relative root, and replaces any earlier root of the letter.
// For example Set('t', "/tmp/q/") stores T as "/tmp/q".
void DriveMap::Set(char letter, std::string root) {
  char l = UpperLetter(letter);
  if (l && !root.empty() && root.front() == '/') roots_[l] = NormalizeRoot(std::move(root));
}

void DriveMap::AddFromText(std::string_view text) {
  while (!text.empty()) {
    size_t end = text.find(';');
    std::string_view entry = text.substr(0, end);
    // "T=tmp" is passed on and then rejected by Set. "TT=/x" and "x" are skipped here.
    if (entry.size() >= 3 && entry[1] == '=') Set(entry[0], std::string(entry.substr(2)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::optional<std::string> DriveMap::Root(char letter) const {
  auto it = roots_.find(UpperLetter(letter));
  if (it == roots_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> DriveMap::ToPosix(std::u16string_view path) const {
  std::string result;
  std::u16string_view rest = path;
  if (path.size() >= 2 && path[1] == u':' && path[0] < 0x80) {
    auto root = Root(static_cast<char>(path[0]));
    if (!root) return std::nullopt;
    result = *root;
    rest = path.substr(2);
    while (!rest.empty() && (rest.front() == u'\\' || rest.front() == u'/')) rest.remove_prefix(1);
    if (rest.empty()) return result;
    // Only the root "/" already ends in '/', so after this step result always ends in one.
    if (result.back() != '/') result.push_back('/');
  }
  // A name kept from the disk as bytes that are no UTF-8 gets those bytes back.
  std::string tail = WideToPosixName(rest);
  for (char& c : tail)
    if (c == '\\') c = '/';
  if (result.empty()) return tail;
  // As on a real drive, ".." never climbs above the drive's root.
  std::string joined = result.substr(0, result.size() - 1);
  size_t start = 0;
  while (start <= tail.size()) {
    size_t end = tail.find('/', start);
    if (end == std::string::npos) end = tail.size();
    std::string_view name(tail.data() + start, end - start);
    if (name == "..") {
      if (joined.size() > result.size() - 1) joined.erase(joined.rfind('/'));
    } else if (!name.empty() && name != ".") {
      joined += '/';
      joined += name;
    }
    start = end + 1;
  }
  // Under the root "/" every name may be removed, for example "C:\a\.." leaves joined empty.
  if (joined.empty()) return std::string("/");
  if (!tail.empty() && tail.back() == '/') joined += '/';
  return joined;
}

std::optional<std::u16string> DriveMap::ToDrive(std::string_view posix) const {
  if (posix.empty() || posix.front() != '/') return std::nullopt;
  const std::pair<const char, std::string>* best = nullptr;
  for (const auto& entry : roots_) {
    const std::string& root = entry.second;
    bool matches = root == "/" ||
                   (posix.substr(0, root.size()) == root &&
                    (posix.size() == root.size() || posix[root.size()] == '/'));
    // "/" matches every path and so serves as the fallback. With T = "/tmp/q", "/tmp/q/a/b" gives
    // "T:\a\b", and "/tmp/qx" falls to C.
    if (matches && (!best || root.size() > best->second.size())) best = &entry;
  }
  if (!best) return std::nullopt;
  std::string_view rest = posix.substr(best->second == "/" ? 0 : best->second.size());
  if (rest.find('\\') != std::string_view::npos) return std::nullopt;
  auto wide = PosixUtf8ToWide(rest);
  if (!wide) return std::nullopt;
  while (!wide->empty() && wide->front() == u'/') wide->erase(0, 1);
  for (char16_t& c : *wide)
    if (c == u'/') c = u'\\';
  std::u16string out;
  out.push_back(static_cast<char16_t>(best->first));
  out += u":\\";
  return out + *wide;
}

const DriveMap& Drives() {
  // The lock covers only the first creation, and the reference is used afterwards without it.
  std::lock_guard lock(DrivesMutex());
  DriveMap*& instance = DrivesInstance();
  if (!instance) {
    instance = new DriveMap();  // lives until the process ends
    if (const char* text = std::getenv("QUARRY_DRIVES")) instance->AddFromText(text);
  }
  return *instance;
}

void SetDrivesForTesting(const DriveMap& map) {
  std::lock_guard lock(DrivesMutex());
  DriveMap*& instance = DrivesInstance();
  // A reference got from Drives() before this call names the deleted map afterwards, so callers
  // take it anew.
  delete instance;
  instance = new DriveMap(map);
}

std::string PosixPath(std::u16string_view drivePath) {
  return Drives().ToPosix(drivePath).value_or(std::string());
}

std::optional<std::u16string> DrivePath(std::string_view posixPath) {
  return Drives().ToDrive(posixPath);
}

std::u16string FindDriveOfPath(std::u16string_view rest, const std::function<bool(const std::u16string&)>& holds) {
  std::u16string found;
  for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
    if (letter == u'C') continue;
    // holds gets, for example, u"D:\a\b" for rest u":\a\b". A later letter overwrites an earlier
    // hit, so the last one wins.
    if (holds(std::u16string(1, letter) + std::u16string(rest))) found = std::u16string(1, letter);
  }
  return found;
}

}  // namespace platform
