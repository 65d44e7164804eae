/*
 * Maps the wide file interface onto POSIX. Each drive-form name becomes a POSIX path through the
 * drive map before any file call, and errors are reported as errno values through the platform's
 * last-error slot. WideFileCreate, WideFileCreateReadWrite and WideFileOpen all go through
 * WideCreateFile, each passing its own access, share and disposition values. WideFindFirst lists
 * the folder once and keeps the matching names, sorted, in a FindState owned by the record;
 * MatchingStep then hands them out one by one and skips entries with excluded attributes. The
 * program's parameters are filled once, by SetWideParams or lazily from /proc/self/cmdline, under
 * a single mutex.
 */
#include "textlib/wide/widefile.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "textlib/unicode.h"
#include "textlib/wide/wide.h"

namespace textlib {

using platform::FileAccess;

// The state of one search: the POSIX folder prefix that each entry name is appended to for Stat,
// the matching entries in sorted order, and the position of the next one to hand out.
struct FindState {
  std::string folder;  // POSIX, ends with "/" unless empty (the current folder)
  std::vector<std::pair<std::u16string, std::string>> entries;  // drive-form name, POSIX name
  // MatchingStep advances this past every entry it looks at, skipped ones included, so no entry is
  // handed out twice.
  size_t next = 0;
};

TSearchRecW::TSearchRecW() = default;
TSearchRecW::~TSearchRecW() = default;
TSearchRecW::TSearchRecW(TSearchRecW&&) noexcept = default;
TSearchRecW& TSearchRecW::operator=(TSearchRecW&&) noexcept = default;

// The code is read from the platform's last-error slot, so a caller with its own code sets it
// first, as WideGetModuleFileName does.
void RaiseLastSystemError() { throw MakeWin32Error(platform::LastError()); }

// Zero counts as failure: 5 comes back unchanged, while 0 raises the thread's last error.
long long CheckWin32Result(long long value) {
  if (value == 0) RaiseLastSystemError();
  return value;
}

// The find functions report ENOENT when no name matches the mask, and ENODATA when a search has
// run past its last entry.
int ErrorFileNotFound() { return ENOENT; }
int ErrorNoMoreFiles() { return ENODATA; }

namespace {

// Records the code as the last error and returns the same code, so a find function can do both in
// one step.
int Failure(int code) {
  platform::SetLastError(code);
  return code;
}

// The POSIX form, or empty with ENOENT set for a name that has none (an unknown drive).
std::string ToPosix(std::u16string_view name) {
  // An empty name is not passed to the drive map; it fails like an unknown drive.
  std::string posix = name.empty() ? std::string() : platform::PosixPath(name);
  if (posix.empty()) platform::SetLastError(ENOENT);
  return posix;
}

// The size test excludes "." and the comparison excludes "..", so ".git" is hidden but "." and
// ".." are not.
bool IsHiddenName(std::string_view name) {
  return name.size() > 1 && name.front() == '.' && name != "..";
}

// Trailing slashes are stripped first, keeping a lone "/": "/a/b/" gives "b", "/" gives an empty
// name, and a name without a slash is returned whole.
std::string_view LastComponent(std::string_view posix) {
  while (posix.size() > 1 && posix.back() == '/') posix.remove_suffix(1);
  size_t slash = posix.rfind('/');
  return slash == std::string_view::npos ? posix : posix.substr(slash + 1);
}

// A dangling link still exists as an entry: it is described by the link itself.
std::optional<platform::FileStat> StatEntry(const std::string& posix) {
  // The first Stat follows links. When it fails, the call with false describes the link itself.
  if (auto st = platform::Stat(posix)) return st;
  return platform::Stat(posix, false);
}

// Directory takes precedence over system, and anything neither regular nor a link is system.
// Read-only and hidden combine with either. NORMAL comes back only when no other bit is set: a
// writable regular ".bashrc" gives HIDDEN (0x02), while a writable "a.txt" gives NORMAL (0x80).
uint32_t AttributesOf(const platform::FileStat& st, std::string_view name) {
  uint32_t attr = 0;
  if (st.isDirectory) attr |= FILE_ATTRIBUTE_DIRECTORY;
  else if (!st.isRegular && !st.isSymlink) attr |= FILE_ATTRIBUTE_SYSTEM;
  if (st.readOnly) attr |= FILE_ATTRIBUTE_READONLY;
  if (IsHiddenName(name)) attr |= FILE_ATTRIBUTE_HIDDEN;
  return attr == 0 ? FILE_ATTRIBUTE_NORMAL : attr;
}

// Both the mask literal and the name unit are upper-cased, so "A" in a mask matches "a" in a name.
char32_t Fold(char16_t c) { return CharToUpper(c); }

// A mask in the file system's own wildcard forms. "*" before a "." stops short of the
// name's last dot, a "." before "*", "?" or the end also matches the end of a name
// without one, and "?" also matches nothing before a dot or at the end: so "*.*" and
// "name.*" take names without an extension, "*." takes only those, and "??.txt" takes
// "a.txt" as well.
enum class MaskToken : uint8_t { Literal, Star, StarBeforeDot, AnyChar, Dot };

struct MaskPart {
  MaskToken token;
  char16_t c;
};

// Each mask unit becomes one part, and its token depends on the unit that follows. "*.*" parses as
// StarBeforeDot, Dot, Star, because the dot precedes "*".
std::vector<MaskPart> ParseMask(std::u16string_view mask) {
  std::vector<MaskPart> parts;
  for (size_t i = 0; i < mask.size(); ++i) {
    const char16_t c = mask[i];
    const bool last = i + 1 == mask.size();
    const char16_t next = last ? u'\0' : mask[i + 1];
    MaskToken token = MaskToken::Literal;
    if (c == u'*') token = next == u'.' ? MaskToken::StarBeforeDot : MaskToken::Star;
    else if (c == u'?') token = MaskToken::AnyChar;
    else if (c == u'.' && (last || next == u'*' || next == u'?')) token = MaskToken::Dot;
    parts.push_back({token, c});
  }
  return parts;
}

// Dynamic programming from the ends backwards, one row per name position, so any mask
// and name take time proportional to their product and no backtracking can explode.
bool MatchMask(std::u16string_view name, const std::vector<MaskPart>& mask) {
  // row[k] tells whether mask parts k onward match the name from position p, and next holds the
  // same answer for p + 1. row[m] is true only at the end of the name, because an exhausted mask
  // matches only an exhausted name.
  const size_t n = name.size(), m = mask.size();
  // For a name without a dot lastDot is npos, so StarBeforeDot never has to stop early.
  const size_t lastDot = name.rfind(u'.');
  std::vector<char> next(m + 1, 0), row(m + 1, 0);  // next: matches from name position p + 1
  // p runs from n, the position past the last unit, down to 0.
  for (size_t p = n + 1; p-- > 0;) {
    const bool atEnd = p == n;
    row[m] = atEnd;
    for (size_t k = m; k-- > 0;) {
      const MaskPart& part = mask[k];
      bool ok = false;
      switch (part.token) {
        case MaskToken::Literal:
          ok = !atEnd && Fold(part.c) == Fold(name[p]) && next[k + 1];
          break;
        case MaskToken::Star:
          // The star either matches nothing (part k + 1 at this position) or consumes one unit and
          // stays at part k.
          ok = row[k + 1] || (!atEnd && next[k]);
          break;
        case MaskToken::StarBeforeDot:
          // This works like Star but may not consume the name's last dot. With "*.*" and "a.b.c",
          // the star consumes "a.b", the Dot part meets the last ".", and the final star consumes
          // "c".
          ok = row[k + 1] || (!atEnd && p != lastDot && next[k]);
          break;
        case MaskToken::AnyChar:
          ok = atEnd || name[p] == u'.' ? row[k + 1] : next[k + 1];
          break;
        case MaskToken::Dot:
          // At the end of the name the dot matches nothing, so "name.*" takes "name": the trailing
          // Star then also stands at the end.
          ok = atEnd ? row[k + 1] : name[p] == u'.' && next[k + 1];
          break;
      }
      row[k] = ok;
    }
    std::swap(next, row);
  }
  // After the final swap, next holds the row for position 0.
  return next[0];
}

// Skips excluded entries and fills the record from the first one left.
int MatchingStep(TSearchRecW& rec) {
  // The state must exist: WideFindFirst sets it before the first call, and WideFindNext checks for
  // it.
  FindState& state = *rec.FindHandle;
  while (state.next < state.entries.size()) {
    const auto& [wide, posixName] = state.entries[state.next++];
    // Each entry is examined again when handed out, so its attributes, size and time are current
    // rather than taken from the listing.
    auto st = StatEntry(state.folder + posixName);
    if (!st) continue;  // vanished since the listing
    uint32_t attr = AttributesOf(*st, posixName);
    // An entry carrying any excluded bit is skipped, for example a folder when the search did not
    // ask for FILE_ATTRIBUTE_DIRECTORY.
    if (attr & static_cast<uint32_t>(rec.ExcludeAttr)) continue;
    rec.FindData.dwFileAttributes = attr;
    rec.FindData.lastWriteSeconds = st->mtimeSeconds;
    rec.FindData.lastWriteNanos = st->mtimeNanos;
    // Directories report size 0.
    rec.FindData.nFileSize = st->isDirectory ? 0 : st->size;
    rec.FindData.cFileName = wide;
    rec.Time = UnixTimeToDosDateTime(st->mtimeSeconds);
    rec.Size = rec.FindData.nFileSize;
    rec.Attr = static_cast<int32_t>(attr);
    rec.Name = wide;
    return 0;
  }
  // Running past the last entry sets and returns ENODATA; the search stays open until
  // WideFindClose.
  return Failure(ErrorNoMoreFiles());
}

NativeFile Invalid(int code) {
  platform::SetLastError(code);
  return NativeFile();
}

}  // namespace

NativeFile WideCreateFile(std::u16string_view name, uint32_t access, uint32_t shareMode,
                          uint32_t creationDisposition) {
  (void)shareMode;  // no share locks on POSIX
  const bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
  if (!read && !write) return Invalid(EINVAL);
  // Read and write together give ReadWrite; otherwise the single bit that is set decides.
  const FileAccess fa = read && write ? FileAccess::ReadWrite : read ? FileAccess::Read : FileAccess::Write;
  std::string posix = ToPosix(name);
  if (posix.empty()) return NativeFile();
  // Stat follows links, so a link to a folder is refused as a folder too.
  const std::optional<platform::FileStat> st = platform::Stat(posix);
  if (st && st->isDirectory) return Invalid(EISDIR);
  if (creationDisposition == OPEN_EXISTING) {
    // Opening a pipe waits for the other end and a device reads without end: an existing
    // file is a regular one, checked on the open handle when it is read.
    if (fa == FileAccess::Read) return NativeFile::OpenRegularForReading(posix);
    // For writing, an existing target that is not regular is refused before any open; a name that
    // does not exist yet is not refused here.
    if (st && !st->isRegular) return Invalid(EINVAL);
    return NativeFile::Open(posix, fa);
  }
  if (creationDisposition != CREATE_ALWAYS) return Invalid(EINVAL);
  NativeFile created = NativeFile::Create(posix);
  // The platform creates read-write; narrow the handle to what was asked for.
  if (!created.Valid() || fa == FileAccess::ReadWrite) return created;
  // For read-only or write-only access the file is opened a second time with just that access, and
  // this second handle is returned.
  return NativeFile::Open(posix, fa);
}

NativeFile WideFileCreate(std::u16string_view name) {
  return WideCreateFile(name, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
}

NativeFile WideFileCreateReadWrite(std::u16string_view name) {
  return WideCreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
}

NativeFile WideFileOpen(std::u16string_view name, uint32_t mode) {
  // kAccess is indexed by fmOpenRead, fmOpenWrite and fmOpenReadWrite. kShare runs from
  // fmShareCompat to fmShareDenyNone, shifted down four bits.
  static constexpr uint32_t kAccess[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  static constexpr uint32_t kShare[] = {0, 0, FILE_SHARE_READ, FILE_SHARE_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE};
  // fmOpenReadWrite | fmShareDenyWrite (0x22) gives access 2 and share 2, that is GENERIC_READ |
  // GENERIC_WRITE with FILE_SHARE_READ.
  const uint32_t access = mode & 3, share = (mode & 0xF0) >> 4;
  // Indices past the tables are refused rather than read.
  if (access >= std::size(kAccess) || share >= std::size(kShare)) return Invalid(EINVAL);
  return WideCreateFile(name, kAccess[access], kShare[share], OPEN_EXISTING);
}

int32_t WideFileGetAttr(std::u16string_view name) {
  std::string posix = ToPosix(name);
  if (posix.empty()) return faInvalid;
  auto st = StatEntry(posix);
  if (!st) return faInvalid;
  // The hidden bit follows the dot-name rule applied to the POSIX path's last component.
  return static_cast<int32_t>(AttributesOf(*st, LastComponent(posix)));
}

bool WideFileExists(std::u16string_view name) {
  int32_t attr = WideFileGetAttr(name);
  // faInvalid has every bit set, so it must be ruled out before the directory bit is tested.
  return attr != faInvalid && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool WideDirectoryExists(std::u16string_view name) {
  int32_t attr = WideFileGetAttr(name);
  return attr != faInvalid && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int WideFindFirst(std::u16string_view path, int32_t attributes, TSearchRecW& rec) {
  // Any earlier search held by the record is dropped first.
  WideFindClose(rec);
  // Only bits inside 0x1E can exclude an entry, so read-only (0x01) and normal (0x80) entries
  // always pass. Attributes 0x10 give ~0x10 & 0x1E = 0x0E: hidden and system entries are skipped,
  // folders are kept.
  rec.ExcludeAttr = ~attributes & 0x1E;
  const std::u16string folder = WideExtractFilePath(path);
  const std::vector<MaskPart> maskParts = ParseMask(WideExtractFileName(path));
  auto state = std::make_unique<FindState>();
  // An empty folder part means the current folder. It is listed as ".", and entry names are then
  // used relative to it.
  if (!folder.empty()) {
    state->folder = ToPosix(folder);
    if (state->folder.empty()) return Failure(ENOENT);
    // The trailing slash lets each entry name be appended directly.
    if (state->folder.back() != '/') state->folder.push_back('/');
  }
  auto listing = platform::ListDirectory(state->folder.empty() ? "." : state->folder);
  if (!listing) return Failure(platform::LastError());
  for (auto& entry : *listing) {
    auto wide = platform::PosixUtf8ToWide(entry.name);
    // Names without a drive form cannot be handed out.
    if (!wide || wide->find(u'\\') != std::u16string::npos) continue;
    // Matching uses the drive-form name and the mask's case-insensitive rules.
    if (MatchMask(*wide, maskParts)) state->entries.emplace_back(std::move(*wide), std::move(entry.name));
  }
  // No match at all gives ENOENT. If there are matches but all are excluded, the first step gives
  // ENODATA instead.
  if (state->entries.empty()) return Failure(ErrorFileNotFound());
  // Sorting the pairs orders them by the wide name first.
  std::sort(state->entries.begin(), state->entries.end());  // stable order, as NTFS gives
  rec.FindHandle = std::move(state);
  int result = MatchingStep(rec);
  if (result != 0) WideFindClose(rec);
  return result;
}

int WideFindNext(TSearchRecW& rec) {
  // Without an open search, EBADF is set and returned.
  if (!rec.FindHandle) return Failure(EBADF);
  return MatchingStep(rec);
}

void WideFindClose(TSearchRecW& rec) { rec.FindHandle.reset(); }

int32_t UnixTimeToDosDateTime(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (!localtime_r(&t, &local)) return 0;
  int year = local.tm_year + 1900;
  // Years before 1980 clamp to the smallest DOS value: date 1 << 5 | 1 (month 1, day 1) and time
  // 0.
  if (year < 1980) return (1 << 5 | 1) << 16;  // 1980-01-01 00:00:00
  // Years after 2107 clamp to 2107-12-31 23:59:58. The seconds field counts two-second steps, so
  // 29 stands for 58 seconds.
  if (year > 2107) return static_cast<int32_t>(((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u));
  // The year offset sits in bits 9-15, the month in 5-8 and the day in 0-4. For example,
  // 2024-03-15 gives 44 << 9 | 3 << 5 | 15 = 22639.
  uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  // The seconds are halved, so odd seconds round down: 10:30:45 gives 10 << 11 | 30 << 5 | 22 =
  // 21462.
  uint32_t time = static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return static_cast<int32_t>(date << 16 | time);
}

// "C:\a\b.txt" with delimiters "\" and ":" gives 5, which splits it into path "C:\a\" and name
// "b.txt".
size_t WideLastDelimiter(std::u16string_view delimiters, std::u16string_view text) {
  size_t i = text.find_last_of(delimiters);
  return i == std::u16string_view::npos ? 0 : i + 1;
}

std::u16string WideExtractFilePath(std::u16string_view name) {
  return std::u16string(name.substr(0, WideLastDelimiter(u"\\:", name)));
}

std::u16string WideExtractFileName(std::u16string_view name) {
  return std::u16string(name.substr(WideLastDelimiter(u"\\:", name)));
}

std::u16string WideExtractFileExt(std::u16string_view name) {
  // A dot is also a delimiter, so an extension exists only when the last delimiter found is a dot:
  // "c.tar.gz" gives ".gz", while "C:\a.b\c" gives none.
  size_t i = WideLastDelimiter(u".\\:", name);
  if (i > 0 && name[i - 1] == u'.') return std::u16string(name.substr(i - 1));
  return {};
}

std::u16string WideGetModuleFileName() {
  std::error_code ec;
  // The executable path is read from the /proc/self/exe link. A failed read, or a path with no
  // drive form, sets the last error and raises it.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    platform::SetLastError(ec.value());
    RaiseLastSystemError();
  }
  auto drive = platform::DrivePath(exe.string());
  if (!drive) {
    platform::SetLastError(ENOENT);
    RaiseLastSystemError();
  }
  return *drive;
}

namespace {

// The mutex and the parameter cache are function-local statics, created on first use.
std::mutex& ParamsMutex() {
  static std::mutex m;
  return m;
}

std::optional<std::vector<std::u16string>>& Params() {
  // This stays empty until filled by SetWideParams or by the first LockedParams call. Once filled,
  // LockedParams never reads /proc again, but SetWideParams can replace the list at any time.
  static std::optional<std::vector<std::u16string>> params;
  return params;
}

void AddParam(std::vector<std::u16string>& out, std::string_view arg) {
  // Empty arguments are dropped here, whichever source they come from.
  if (arg.empty()) return;
  auto wide = platform::PosixUtf8ToWide(arg);
  // When the UTF-8 conversion gives nothing, the ANSI code page conversion is used instead.
  out.push_back(wide ? std::move(*wide) : platform::AnsiToWide(arg));
}

// Arguments after the program's own name.
const std::vector<std::u16string>& LockedParams() {
  // Must be called with ParamsMutex held.
  auto& params = Params();
  if (!params) {
    params.emplace();
    std::string cmdline = platform::ReadWholeFile("/proc/self/cmdline").value_or(std::string());
    // The first NUL ends the program's own name, and each later NUL-separated piece is one
    // argument. "prog\0a\0\0b\0" gives "a" and "b", because AddParam drops the empty piece.
    size_t start = cmdline.find('\0');
    while (start != std::string::npos && start + 1 < cmdline.size()) {
      size_t end = cmdline.find('\0', start + 1);
      AddParam(*params, std::string_view(cmdline).substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
      start = end;
    }
  }
  return *params;
}

}  // namespace

void SetWideParams(int argc, const char* const* argv) {
  std::lock_guard lock(ParamsMutex());
  auto& params = Params();
  // emplace replaces any list filled earlier, so this call may come after parameters were already
  // read.
  params.emplace();
  for (int i = 1; i < argc; ++i)
    if (argv[i]) AddParam(*params, argv[i]);
}

std::u16string WideParamStr(int index) {
  // Index 0 takes no lock and reads the executable path again on each call.
  if (index == 0) return WideGetModuleFileName();
  std::lock_guard lock(ParamsMutex());
  const auto& params = LockedParams();
  // Valid indices run from 1 to the count, and argument i sits at params[i - 1]. With two
  // arguments, index 3 gives an empty text.
  if (index < 0 || static_cast<size_t>(index) > params.size()) return {};
  return params[static_cast<size_t>(index - 1)];
}

int WideParamCount() {
  std::lock_guard lock(ParamsMutex());
  return static_cast<int>(LockedParams().size());
}

}  // namespace textlib
