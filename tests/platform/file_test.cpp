/*
 * Tests the file layer: NativeFile at large offsets and its error reporting, the whole-file
 * helpers, the fault hook that counts and fails writes, renames, syncs and opens, atomic writes
 * through temporary files, staging a file beside its target, and removing or emptying folders
 * without following links. The fault hook is armed for one scope with ScopedFaults, or through the
 * QUARRY_FAULT environment variable in a child process. In that second case this same test binary
 * is started again and acts as the child through kChunkWriterChild. Several tests first count the
 * calls of an operation with a ScopedFaults that has no plan, then fail each counted call in turn.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "tests/support/temp_dir.h"

// The child's environment in the exact-byte test is copied from this, less the two variables that
// the test sets itself.
extern char** environ;

namespace platform {
namespace {

// Ten chunks of 1000 bytes make 10000 bytes: the "bytes 10000" of the counts report and the full
// size that the kill cases compare against.
constexpr int kChunks = 10;
constexpr int64_t kChunkBytes = 1000;

// Started again as a child by the tests of QUARRY_FAULT (with QUARRY_TEST_CHUNKS naming a
// file): writes ten chunks of 1000 bytes through the file layer and exits before any test
// runs. Exit 2: a write failed; 3: QUARRY_FAULT was left for the programs it would start.
const bool kChunkWriterChild = [] {
  // This runs during static initialization, before any test starts; without the variable the
  // lambda returns false and the binary runs its tests as usual.
  const char* file = std::getenv("QUARRY_TEST_CHUNKS");
  if (!file) return false;
  NativeFile f = NativeFile::Create(file);
  const std::string chunk(static_cast<size_t>(kChunkBytes), 'x');
  // Each chunk must be written whole. Under "write:4:ENOSPC" the fourth write fails, so the child
  // exits with 2 and leaves 3 × 1000 = 3000 bytes.
  for (int i = 0; i < kChunks; ++i)
    if (f.Write(chunk.data(), kChunkBytes) != kChunkBytes) ::_exit(2);
  // The cases that are not killed expect exit code 0, so by this point the file layer must have
  // taken the variable out of the environment.
  if (std::getenv("QUARRY_FAULT")) ::_exit(3);
  f.Close();
  std::exit(0);  // not _exit: the counts report is written at exit
}();

// Sorted, so that a comparison with an expected vector does not depend on the order in which the
// directory lists its entries.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A killAfterBytes of -1 is what a plan parsed from text holds when the text has no
// kill-after-bytes item; the parser cases compare their results against this default.
FaultPlan Plan(std::vector<FaultRule> rules, int64_t killAfterBytes = -1, std::string countsFile = {}) {
  FaultPlan plan;
  plan.rules = std::move(rules);
  plan.killAfterBytes = killAfterBytes;
  plan.countsFile = std::move(countsFile);
  return plan;
}

// Passing false examines the path itself rather than what a link points to (the same flag reveals
// isSymlink below); 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
// type.
uint32_t ModeOf(const std::string& path) { return Stat(path, false)->mode & 07777; }

class ScopedUmask {
 public:
  // umask sets the new mask and returns the old one, which the destructor puts back, so later
  // tests run under the process's original mask.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(NativeFile, WritesReadsAndSeeksPastFourGigabytes) {
  testsupport::TempDrive drive;
  const std::string path = drive.Posix("big.bin");
  {
    NativeFile f = NativeFile::Create(path);
    ASSERT_TRUE(f.Valid());
    // 5 << 30 is 5368709120 bytes, past the 4294967296 that a 32-bit offset can reach.
    const int64_t far = 5LL << 30;  // sparse: costs no disk space
    ASSERT_EQ(f.Seek(far, SeekOrigin::Begin), far);
    ASSERT_EQ(f.Write("xyz", 3), 3);
    EXPECT_EQ(f.Size(), far + 3);
  }
  NativeFile f = NativeFile::Open(path, FileAccess::Read);
  ASSERT_TRUE(f.Valid());
  // The size is far + 3, so seeking two bytes back from the end lands on far + 1.
  EXPECT_EQ(f.Seek(-2, SeekOrigin::End), (5LL << 30) + 1);
  char buffer[8] = {};
  // The buffer has room for 8 bytes, but only the 2 bytes from far + 1 to the end remain.
  EXPECT_EQ(f.Read(buffer, sizeof buffer), 2);
  EXPECT_EQ(std::string(buffer, 2), "yz");
  auto st = Stat(path);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->size, (5LL << 30) + 3);
  EXPECT_TRUE(st->isRegular);
}

TEST(NativeFile, FailuresSetTheLastError) {
  testsupport::TempDrive drive;
  // Both a missing file and a missing folder on the way to it report ENOENT through LastError.
  EXPECT_FALSE(NativeFile::Open(drive.Posix("missing"), FileAccess::Read).Valid());
  EXPECT_EQ(LastError(), ENOENT);
  EXPECT_FALSE(NativeFile::Create(drive.Posix("no/such/folder/x")).Valid());
  EXPECT_EQ(LastError(), ENOENT);
  EXPECT_FALSE(Stat(drive.Posix("missing")).has_value());
  EXPECT_FALSE(ListDirectory(drive.Posix("missing")).has_value());
  EXPECT_FALSE(SystemErrorText(ENOENT).empty());
}

// The reasons a user reads in the boxes are German whatever the process's locale.
TEST(NativeFile, SystemErrorTextsAreGerman) {
  struct Case {
    int code;
    const char* text;
  } const cases[] = {{ENOENT, "Die Datei oder der Ordner existiert nicht."},
                     {EACCES, "Zugriff verweigert."},
                     {ENOSPC, "Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden."},
                     {EROFS, "Der Datenträger ist schreibgeschützt."},
                     {ENOTDIR, "Ein Teil des Pfades ist kein Ordner."}};
  for (const Case& c : cases) EXPECT_EQ(SystemErrorText(c.code), c.text) << c.code;
  // A rare one keeps its number and the system's own words.
  EXPECT_EQ(SystemErrorText(EHOSTDOWN).rfind("Systemfehler " + std::to_string(EHOSTDOWN) + " (", 0), 0u);
}

TEST(Files, ListRenameRemoveAndAtomicWrite) {
  testsupport::TempDrive drive;
  ASSERT_TRUE(MakeDirectory(drive.Posix("sub")));
  ASSERT_TRUE(WriteFileAtomically(drive.Posix("a.txt"), "one"));
  ASSERT_TRUE(WriteFileAtomically(drive.Posix("a.txt"), "two"));
  EXPECT_EQ(ReadWholeFile(drive.Posix("a.txt")), "two");
  auto entries = ListDirectory(drive.Root());
  ASSERT_TRUE(entries);
  // The two entries are "sub" and "a.txt", even after two atomic writes to the same file.
  EXPECT_EQ(entries->size(), 2u);  // no temporary file left behind
  EXPECT_FALSE(WriteFileAtomically(drive.Posix("missing/a.txt"), "x"));
  ASSERT_TRUE(RenameFile(drive.Posix("a.txt"), drive.Posix("sub/b.txt")));
  // Only the seconds are read back; the third argument is not checked here.
  ASSERT_TRUE(SetModificationTime(drive.Posix("sub/b.txt"), 1000000000, 5));
  EXPECT_EQ(Stat(drive.Posix("sub/b.txt"))->mtimeSeconds, 1000000000);
  EXPECT_TRUE(RemoveFile(drive.Posix("sub/b.txt")));
  EXPECT_TRUE(RemoveDirectory(drive.Posix("sub")));
}

// A page written over an older one, longer or shorter, or over an emptied one, holds
// exactly the new bytes; neither touches a path that is no regular file.
TEST(Files, OverwriteAndTruncateInPlace) {
  testsupport::TempDrive drive;
  const std::string path = drive.Posix("page.htm");
  ASSERT_TRUE(WriteFileAtomically(path, "a much longer old page"));
  // The old page is 22 bytes. The new pages are shorter, empty, longer, and then "same length: 17
  // b" with as many bytes (17) as the one before it, so no tail of an earlier page may survive any
  // of them.
  for (const std::string bytes : {"short", "", "longer than short", "same length: 17 b"}) {
    ASSERT_TRUE(OverwriteExistingFile(path, bytes));
    EXPECT_EQ(ReadWholeFile(path), bytes);
  }
  // Emptying a file that is already empty must also succeed.
  ASSERT_TRUE(TruncateRegularFile(path));
  EXPECT_EQ(ReadWholeFile(path), "");
  ASSERT_TRUE(TruncateRegularFile(path));  // already empty
  ASSERT_TRUE(OverwriteExistingFile(path, "new"));
  EXPECT_EQ(ReadWholeFile(path), "new");
  EXPECT_FALSE(OverwriteExistingFile(drive.Posix("missing.htm"), "x"));
  ASSERT_TRUE(MakeDirectory(drive.Posix("dir")));
  // A folder is no regular file, so truncation is refused.
  EXPECT_FALSE(TruncateRegularFile(drive.Posix("dir")));
}

TEST(FaultHook, CountsWritesRenamesAndSyncsFromArming) {
  testsupport::TempDrive drive;
  NativeFile f = NativeFile::Create(drive.Posix("a"));
  ASSERT_TRUE(f.Valid());
  ASSERT_EQ(f.Write("before", 6), 6);  // not armed yet
  {
    // A ScopedFaults without a plan fails nothing and only counts. FaultCounts lists writes,
    // renames, syncs and bytes, in the order of the counts report. Here: two writes (the empty one
    // is not counted), one rename, two syncs (the file's and the folder's) and 3 + 4 = 7 bytes.
    ScopedFaults counting;
    ASSERT_EQ(f.Write("abc", 3), 3);
    ASSERT_EQ(f.Write("", 0), 0);  // writes nothing, so no write
    ASSERT_EQ(f.Write("defg", 4), 4);
    ASSERT_TRUE(f.Sync());
    ASSERT_TRUE(RenameFile(drive.Posix("a"), drive.Posix("b")));
    ASSERT_TRUE(SyncDirectory(drive.Root()));
    EXPECT_EQ(FaultCounters(), (FaultCounts{2, 1, 2, 7}));
    // Re-arming with an empty plan resets the counters, so the atomic write alone gives one write
    // of 5 bytes, one rename and two syncs.
    ArmFaults({});  // re-arming starts again from zero
    ASSERT_TRUE(WriteFileAtomically(drive.Posix("c"), "12345"));
    EXPECT_EQ(FaultCounters(), (FaultCounts{1, 1, 2, 5}));
  }
  ASSERT_EQ(f.Write("after", 5), 5);  // disarmed: no longer counted
  // Once the scope has ended, the last counts stay readable and no longer grow.
  EXPECT_EQ(FaultCounters(), (FaultCounts{1, 1, 2, 5}));
}

TEST(FaultHook, FailsTheChosenCallsAsARealFailureWould) {
  testsupport::TempDrive drive;
  struct Case {
    FaultRule rule;
    // The fourth field of a rule makes it stick. The Write,2,EIO,true row fails the second call
    // and every later one, as "2+" does in the text form, while Write,2,ENOSPC,false fails only
    // the second.
    bool succeeds[5];  // the first five calls of that kind
  } cases[] = {
      {{FaultOp::Write, 2, ENOSPC, false}, {true, false, true, true, true}},
      {{FaultOp::Write, 2, EIO, true}, {true, false, false, false, false}},
      {{FaultOp::Rename, 1, EXDEV, false}, {false, true, true, true, true}},
      {{FaultOp::Rename, 4, EDQUOT, true}, {true, true, true, false, false}},
      {{FaultOp::Sync, 3, EIO, false}, {true, true, false, true, true}},
      {{FaultOp::Sync, 1, EROFS, true}, {false, false, false, false, false}},
      {{FaultOp::Open, 2, EROFS, false}, {true, false, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.rule.op)) + ":" + std::to_string(c.rule.nth));
    std::string from = drive.Posix("a"), to = drive.Posix("b");
    std::filesystem::remove(to);
    NativeFile f = NativeFile::Create(from);
    ASSERT_TRUE(f.Valid());
    ScopedFaults faults(Plan({c.rule}));
    int64_t size = 0;
    for (bool succeeds : c.succeeds) {
      // Both are cleared first, so a failing call must set errno and LastError to the rule's error
      // itself.
      errno = 0;
      SetLastError(0);
      bool ok = false;
      switch (c.rule.op) {
        case FaultOp::Write:
          ok = f.Write("xy", 2) == 2;
          if (ok) size += 2;
          // The expected size grows only on success, so a failed write must leave the file's size
          // as it was.
          EXPECT_EQ(f.Size(), size);  // a failed write wrote nothing
          break;
        case FaultOp::Rename:
          ok = RenameFile(from, to);
          // After a successful rename, from and to swap, so Stat(from) always checks the place
          // where the file should now be, whether the call succeeded or not.
          if (ok) std::swap(from, to);  // the next call moves it back
          EXPECT_TRUE(Stat(from).has_value());
          break;
        case FaultOp::Sync:
          ok = f.Sync();
          break;
        case FaultOp::Open:
          // Each call creates the same file, "made", again; only the rule's count decides which
          // call fails.
          ok = NativeFile::Create(drive.Posix("made")).Valid();
          break;
      }
      EXPECT_EQ(ok, succeeds);
      if (!succeeds) {
        EXPECT_EQ(errno, c.rule.error);
        EXPECT_EQ(LastError(), c.rule.error);
      }
    }
  }
}

TEST(FaultHook, ParsesThePlanOfTheEnvironment) {
  const struct {
    std::string_view text;
    std::optional<FaultPlan> plan;
  } cases[] = {
      {"write:17:ENOSPC", Plan({{FaultOp::Write, 17, ENOSPC, false}})},
      {"sync:2+:EIO", Plan({{FaultOp::Sync, 2, EIO, true}})},
      {"rename:1:EXDEV", Plan({{FaultOp::Rename, 1, EXDEV, false}})},
      {"write:3:28", Plan({{FaultOp::Write, 3, 28, false}})},
      {"kill-after-bytes:0", Plan({}, 0)},
      {"write:1:EDQUOT,kill-after-bytes:4096,counts:/tmp/a:b",
       Plan({{FaultOp::Write, 1, EDQUOT, false}}, 4096, "/tmp/a:b")},
      {"sync:1:EIO,,sync:5+:EROFS", Plan({{FaultOp::Sync, 1, EIO, false}, {FaultOp::Sync, 5, EROFS, true}})},
      {"", std::nullopt},
      {",", std::nullopt},
      {"write", std::nullopt},
      {"write:17", std::nullopt},
      {"write:0:EIO", std::nullopt},
      {"write:x:EIO", std::nullopt},
      {"write:-1:EIO", std::nullopt},
      {"write:1:ENOSUCH", std::nullopt},
      {"write:1:4", std::nullopt},  // EINTR is retried, it could never fail a call
      {"write:1:0", std::nullopt},
      {"erase:1:EIO", std::nullopt},
      {"kill-after-bytes:", std::nullopt},
      {"kill-after-bytes:-5", std::nullopt},
      {"counts:", std::nullopt},
      {"write:1:EIO,bogus", std::nullopt},
  };
  // Items are separated by commas and empty items between them are skipped. An item is
  // op:nth[+]:error, with the error as a name or a number, or kill-after-bytes:N, or counts:path,
  // where the path keeps its colons. A count below 1, an unknown op or error name, an error of 0
  // or 4, a missing value, a negative byte count or an unknown item makes the whole text fail, and
  // so do an empty text and a lone comma.
  for (const auto& c : cases) EXPECT_EQ(ParseFaultPlan(c.text), c.plan) << c.text;
}

TEST(FaultHook, TheEnvironmentFailsOrKillsAChildAtAnExactByte) {
  testsupport::TempDrive drive;
  const std::string file = drive.Posix("chunks"), counts = drive.Posix("counts");
  // 10 × 1000 = 10000 bytes.
  const int64_t all = kChunks * kChunkBytes;
  const struct {
    std::string fault;
    bool killed;
    int exitCode;
    int64_t size;
  } cases[] = {
      {"kill-after-bytes:0", true, 0, 0},
      {"kill-after-bytes:1", true, 0, 1},
      {"kill-after-bytes:2500", true, 0, 2500},
      {"kill-after-bytes:" + std::to_string(all), true, 0, all},
      {"kill-after-bytes:" + std::to_string(all + 1), false, 0, all},
      {"write:4:ENOSPC", false, 2, 3 * kChunkBytes},
      {"counts:" + counts, false, 0, all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    std::filesystem::remove(file);
    // This case's two variables come first, and any inherited copies are skipped, so the child
    // sees only this case's values.
    std::vector<std::string> env = {"QUARRY_FAULT=" + c.fault, "QUARRY_TEST_CHUNKS=" + file};
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("QUARRY_FAULT=") && !std::string_view(*e).starts_with("QUARRY_TEST_CHUNKS="))
        env.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The binary starts itself again, with a filter that matches no test, so only
    // kChunkWriterChild does any work in the child.
    char self[] = "/proc/self/exe", filter[] = "--gtest_filter=NoTestAtAll";
    char* argv[] = {self, filter, nullptr};
    // If execve returns at all it has failed, and the child leaves with 127 so that the checks
    // below fail.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::execve(self, argv, envp.data());
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The process is killed once the written byte count reaches N. With 2500 that is halfway
    // through the third chunk; with 10000 it is after the last write, so the file is whole yet the
    // process is still killed; with 10001 the limit is never reached and the child exits with 0.
    if (c.killed) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    }
    // The file holds exactly the bytes written before the kill or the failure: 0, 1, 2500, 10000
    // or 3000.
    EXPECT_EQ(Stat(file)->size, c.size);
  }
  // The report comes from the last case only: ten writes, 10000 bytes, and one open for the
  // Create, with no renames or syncs.
  EXPECT_EQ(ReadWholeFile(counts), "writes 10\nrenames 0\nsyncs 0\nbytes 10000\nopens 1\n");
}

// A counting run first finds how many calls of each kind one atomic write makes; each of those
// calls is then failed once, with the old contents in place before each round.
TEST(WriteFileAtomically, EveryFailurePointKeepsTheOldFileAndLeavesNoTemporary) {
  testsupport::TempDrive drive;
  const std::string target = drive.Posix("target.txt");
  FaultCounts counts;
  {
    ScopedFaults counting;
    ASSERT_TRUE(WriteFileAtomically(target, "old"));
    counts = FaultCounters();
  }
  // One write of the 3 bytes of "old", one rename, and two syncs.
  ASSERT_EQ(counts, (FaultCounts{1, 1, 2, 3}));  // file sync, then folder sync
  const struct {
    FaultOp op;
    int64_t calls;
  } ops[] = {{FaultOp::Write, counts.writes}, {FaultOp::Rename, counts.renames}, {FaultOp::Sync, counts.syncs}};
  for (const auto& op : ops) {
    for (int64_t n = 1; n <= op.calls; ++n) {
      SCOPED_TRACE(std::to_string(static_cast<int>(op.op)) + ":" + std::to_string(n));
      ASSERT_TRUE(WriteFileAtomically(target, "old"));
      // Alternating between ENOSPC and EIO means an error value left over from the round before
      // would not match.
      const int error = n % 2 ? ENOSPC : EIO;
      {
        ScopedFaults faults(Plan({{op.op, n, error, false}}));
        EXPECT_FALSE(WriteFileAtomically(target, "new"));
        EXPECT_EQ(LastError(), error);
        EXPECT_EQ(errno, error);
      }
      // Only the sync of the folder comes after the rename; the new file is then in place.
      const bool afterRename = op.op == FaultOp::Sync && n == 2;
      EXPECT_EQ(ReadWholeFile(target), afterRename ? "new" : "old");
      // Whatever step fails, the folder holds only the target afterwards, so the temporary file
      // was removed in each case.
      EXPECT_EQ(NamesIn(drive.Root()), std::vector<std::string>{"target.txt"});
    }
  }
}

TEST(WriteFileAtomically, AFileOrLinkPlantedAtTheTemporaryNameNeverReceivesTheWrite) {
  testsupport::TempDrive drive;
  ASSERT_TRUE(MakeDirectory(drive.Posix("work")));
  ASSERT_TRUE(MakeDirectory(drive.Posix("outside")));
  ASSERT_TRUE(MakeDirectory(drive.Posix("outside/folder")));
  drive.WriteFile("outside/secret", "outside");
  const std::string target = drive.Posix("work/list.txt");
  // The name is built the way CreateExclusiveTemp names its temporaries: the target, ".tmp", the
  // process id, '-' and a suffix, here the suffix "planted".
  const std::string planted = target + ".tmp" + std::to_string(::getpid()) + "-planted";
  const struct {
    const char* what;
    std::string linkTo;  // empty: a regular file
  } cases[] = {
      {"link to a file", drive.Posix("outside/secret")},
      {"dangling link", drive.Posix("outside/created")},
      {"relative dangling link", "../outside/created"},
      {"link to a folder", drive.Posix("outside/folder")},
      {"regular file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    drive.WriteFile("work/list.txt", "old");
    // For the regular-file case, the planted file is written inside work under the planted name's
    // last component.
    if (c.linkTo.empty()) drive.WriteFile("work/" + planted.substr(planted.rfind('/') + 1), "someone's");
    else ASSERT_EQ(::symlink(c.linkTo.c_str(), planted.c_str()), 0);
    int calls = 0;
    // The suffix source first returns the planted suffix, whose name is taken, and then "free", so
    // the write must pass over the existing entry and take a second name.
    SetTempSuffixSourceForTesting([&] { return ++calls == 1 ? std::string("planted") : "free"; });
    const bool written = WriteFileAtomically(target, "new");
    SetTempSuffixSourceForTesting(nullptr);
    EXPECT_TRUE(written);
    EXPECT_EQ(calls, 2);  // the planted name was passed over
    EXPECT_EQ(ReadWholeFile(target), "new");
    EXPECT_EQ(ReadWholeFile(drive.Posix("outside/secret")), "outside");
    // The dangling links must not have been followed into creating their target.
    EXPECT_FALSE(Stat(drive.Posix("outside/created"), false).has_value());
    EXPECT_TRUE(NamesIn(drive.Posix("outside/folder")).empty());
    // The planted entry is still there and keeps its kind: a link stays a link, and a regular file
    // keeps its own contents.
    auto st = Stat(planted, false);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->isSymlink, !c.linkTo.empty());
    if (c.linkTo.empty()) {
      EXPECT_EQ(ReadWholeFile(planted), "someone's");
    }
    EXPECT_EQ(NamesIn(drive.Posix("work")).size(), 2u);  // the target and the planted name
    ASSERT_TRUE(RemoveFile(planted));
  }
  // When every name is taken, nothing is written anywhere.
  ASSERT_EQ(::symlink(drive.Posix("outside/secret").c_str(), planted.c_str()), 0);
  // Every suffix now names the taken entry, so no temporary can be made; the call fails with
  // EEXIST and changes neither the target nor what the link points at.
  SetTempSuffixSourceForTesting([] { return std::string("planted"); });
  EXPECT_FALSE(WriteFileAtomically(target, "newer"));
  EXPECT_EQ(LastError(), EEXIST);
  SetTempSuffixSourceForTesting(nullptr);
  EXPECT_EQ(ReadWholeFile(target), "new");
  EXPECT_EQ(ReadWholeFile(drive.Posix("outside/secret")), "outside");
}

TEST(CreateExclusiveTemp, UniqueNamesBesideTheTargetWithTheTargetsMode) {
  testsupport::TempDrive drive;
  // With the mask at 022, 0640 & ~022 is still 0640, so the mode checked below is the one that was
  // asked for.
  ScopedUmask umask(022);
  const std::string target = drive.Posix("store.txt");
  std::string first, second;
  NativeFile a = CreateExclusiveTemp(target, &first, 0640);
  NativeFile b = CreateExclusiveTemp(target, &second, 0640);
  ASSERT_TRUE(a.Valid() && b.Valid());
  const std::string prefix = target + ".tmp" + std::to_string(::getpid()) + "-";
  EXPECT_TRUE(first.starts_with(prefix)) << first;
  EXPECT_GE(first.size(), prefix.size() + 12);  // and an unguessable part
  EXPECT_NE(first, second);
  EXPECT_EQ(ModeOf(first), 0640u);  // no target yet: the given mode
  // A rewrite keeps the permission bits of the file it replaces.
  for (uint32_t mode : {0600u, 0640u, 0604u, 0755u, 0444u}) {
    drive.WriteFile("store.txt", "old");
    ASSERT_TRUE(SetPermissions(target, mode));
    ASSERT_TRUE(WriteFileAtomically(target, "new"));
    EXPECT_EQ(ModeOf(target), mode) << std::oct << mode;
  }
  // Written in pieces, then committed.
  std::string temp;
  NativeFile piecewise = CreateExclusiveTemp(target, &temp);
  ASSERT_TRUE(piecewise.Valid());
  ASSERT_EQ(piecewise.Write("one ", 4), 4);
  ASSERT_EQ(piecewise.Write("two", 3), 3);
  // Committing through the open file uses up the handle, which is no longer valid afterwards, and
  // moves the temporary onto the target.
  ASSERT_TRUE(CommitTempFile(piecewise, temp, target));
  EXPECT_FALSE(piecewise.Valid());
  EXPECT_EQ(ReadWholeFile(target), "one two");
  EXPECT_FALSE(Stat(temp).has_value());
  // Or written and closed by a stream that owns the descriptor, then committed by name.
  {
    NativeFile stream = CreateExclusiveTemp(target, &temp);
    ASSERT_EQ(stream.Write("three", 5), 5);
    ASSERT_TRUE(stream.Close());
  }
  {
    ScopedFaults counting;
    ASSERT_TRUE(CommitTempFile(temp, target));
    // No writes, one rename and two syncs: the rename and syncs of the atomic write, without its
    // write.
    EXPECT_EQ(FaultCounters(), (FaultCounts{0, 1, 2, 0}));  // the file was synced too
  }
  EXPECT_EQ(ReadWholeFile(target), "three");
  EXPECT_FALSE(Stat(temp).has_value());
  EXPECT_FALSE(CommitTempFile(temp, target));  // gone: nothing to put in place
  EXPECT_EQ(LastError(), ENOENT);
  EXPECT_EQ(ReadWholeFile(target), "three");
  // A target name at the length limit still gets a temporary beside it.
  const std::string longName = drive.Posix(std::string(NAME_MAX, 'n'));
  ASSERT_TRUE(WriteFileAtomically(longName, "long"));
  EXPECT_EQ(ReadWholeFile(longName), "long");
  // The target's folder does not exist, so no temporary can be made beside it.
  EXPECT_FALSE(CreateExclusiveTemp(drive.Posix("missing/x"), &temp).Valid());
  EXPECT_EQ(LastError(), ENOENT);
}

// StageBeside moves the source into a temporary beside the target and leaves the target itself
// alone. It tries a rename first; only EXDEV makes it copy instead, and any other failure, whether
// of a rename, a write or a sync, fails the whole stage.
TEST(StageBeside, MovesTheSourceBesideItsTargetByRenameOrElseByCopy) {
  testsupport::TempDrive drive;
  const std::string target = drive.Posix("db/store.txt");
  drive.WriteFile("db/store.txt", "old");
  const struct {
    const char* what;
    std::string fault;  // of the first rename, the move
    bool staged;
    bool sameFile;  // renamed, not copied
  } cases[] = {
      {"one file system", "", true, true},
      {"another file system", "rename:1:EXDEV", true, false},
      {"a failing rename", "rename:1:EIO", false, false},
      {"a failing copy", "rename:1:EXDEV,write:1:ENOSPC", false, false},
      {"a failing sync of the copy", "rename:1:EXDEV,sync:1:EIO", false, false},
      {"a failing sync of the renamed file", "sync:1:EIO", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = drive.Posix("job/out.txt");
    // 3 << 20 is 3145728 bytes of 'x', followed by "end".
    drive.WriteFile("job/out.txt", std::string(3 << 20, 'x') + "end");  // more than one buffer
    // The inode is kept so that staging can be told apart: the same inode means the file was
    // renamed, and a new one means it was copied.
    const uint64_t inode = Stat(source)->inode;
    std::string temp;
    bool staged;
    {
      // The plan applies only while staging; a case with no fault gets an empty plan, which only
      // counts.
      ScopedFaults faults(c.fault.empty() ? FaultPlan{} : *ParseFaultPlan(c.fault));
      staged = StageBeside(source, target, &temp);
    }
    EXPECT_EQ(staged, c.staged);
    // The target keeps "old" in every case, whether the stage succeeded or failed.
    EXPECT_EQ(ReadWholeFile(target), "old");
    const std::vector<std::string> beside = NamesIn(drive.Posix("db"));
    if (!c.staged) {
      EXPECT_NE(LastError(), 0);
      EXPECT_EQ(ReadWholeFile(source)->size(), (3u << 20) + 3);  // the source stays
      EXPECT_EQ(beside, std::vector<std::string>{"store.txt"});  // no temporary is left
      continue;
    }
    EXPECT_FALSE(Stat(source).has_value());
    EXPECT_TRUE(temp.starts_with(target + ".tmp")) << temp;
    EXPECT_EQ(beside.size(), 2u);
    // The part after the first 3145728 bytes must be "end", so a copy carried the last buffer too.
    EXPECT_EQ(ReadWholeFile(temp)->substr(3 << 20), "end");
    EXPECT_EQ(Stat(temp)->inode == inode, c.sameFile);
    RemoveFile(temp);
  }
}

TEST(RemoveTreeNoFollow, EmptiesAFolderAndNeverFollowsALink) {
  testsupport::TempDrive drive;
  std::filesystem::create_directories(drive.Posix("outside/folder/deep"));
  drive.WriteFile("outside/file", "keep");
  drive.WriteFile("outside/folder/deep/inner", "keep too");
  std::filesystem::create_directories(drive.Posix("work/sub/deeper"));
  drive.WriteFile("work/a.txt", "a");
  drive.WriteFile("work/sub/b.txt", "b");
  drive.WriteFile("work/sub/deeper/c.txt", "c");
  const struct {
    const char* link;
    std::string to;
  } links[] = {
      {"work/to-file", drive.Posix("outside/file")},
      {"work/to-folder", drive.Posix("outside/folder")},
      {"work/sub/to-folder", "../../outside/folder"},
      {"work/sub/deeper/to-parent", drive.Posix("outside")},
      {"work/to-root", "/"},
      {"work/dangling", drive.Posix("outside/none")},
  };
  // Links to a file, to folders, to the parent, to "/" and to nothing, both absolute and relative,
  // plus a fifo, all of them inside the folder that is to be emptied.
  for (const auto& l : links) ASSERT_EQ(::symlink(l.to.c_str(), drive.Posix(l.link).c_str()), 0) << l.link;
  ASSERT_EQ(::mkfifo(drive.Posix("work/sub/fifo").c_str(), 0600), 0);

  EXPECT_TRUE(RemoveTreeContentsNoFollow(drive.Posix("work")));
  EXPECT_TRUE(IsRealDirectory(drive.Posix("work")));
  // The folder itself stays and is now empty; everything outside it is untouched.
  EXPECT_TRUE(NamesIn(drive.Posix("work")).empty());
  EXPECT_EQ(drive.ReadFile("outside/file"), "keep");
  EXPECT_EQ(drive.ReadFile("outside/folder/deep/inner"), "keep too");
  EXPECT_EQ(NamesIn(drive.Posix("outside")), (std::vector<std::string>{"file", "folder"}));

  // One entry at a time: a link goes, its target stays; a real folder goes as a whole.
  std::filesystem::create_directories(drive.Posix("work/tree/sub"));
  drive.WriteFile("work/tree/sub/x", "x");
  ASSERT_EQ(::symlink(drive.Posix("outside/folder").c_str(), drive.Posix("work/link").c_str()), 0);
  EXPECT_TRUE(RemoveTreeNoFollow(drive.Posix("work/link")));
  // A real folder given with a trailing slash is removed as a whole.
  EXPECT_TRUE(RemoveTreeNoFollow(drive.Posix("work/tree/")));
  EXPECT_TRUE(NamesIn(drive.Posix("work")).empty());
  EXPECT_EQ(drive.ReadFile("outside/folder/deep/inner"), "keep too");
  // A name that does not exist fails with ENOENT.
  EXPECT_FALSE(RemoveTreeNoFollow(drive.Posix("work/none")));
  EXPECT_EQ(LastError(), ENOENT);
}

TEST(RemoveTreeNoFollow, AFolderPathThatIsALinkIsRefused) {
  testsupport::TempDrive drive;
  std::filesystem::create_directories(drive.Posix("outside/sub"));
  drive.WriteFile("outside/file", "keep");
  drive.WriteFile("plain", "plain");
  ASSERT_EQ(::symlink(drive.Posix("outside").c_str(), drive.Posix("link").c_str()), 0);
  ASSERT_EQ(::symlink("outside", drive.Posix("relative-link").c_str()), 0);
  const struct {
    std::string path;
    bool isRealFolder;
    // Either ELOOP or ENOTDIR is accepted for a link, depending on which one the refusal meets
    // first.
    std::vector<int> errors;  // what emptying it may fail with
  } cases[] = {
      {drive.Posix("outside"), true, {}},
      {drive.Posix("outside/"), true, {}},
      {drive.Posix("link"), false, {ELOOP, ENOTDIR}},
      {drive.Posix("link/"), false, {ELOOP, ENOTDIR}},  // a trailing "/" would follow it
      {drive.Posix("relative-link//"), false, {ELOOP, ENOTDIR}},
      {drive.Posix("plain"), false, {ENOTDIR}},
      {drive.Posix("missing"), false, {ENOENT}},
      {"", false, {ENOENT}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // IsRealDirectory is false for a link to a folder, even with a trailing slash or two, and also
    // for a plain file, a missing path and the empty path.
    EXPECT_EQ(IsRealDirectory(c.path), c.isRealFolder);
    if (c.isRealFolder) continue;  // emptied below, after the links were tried
    EXPECT_FALSE(RemoveTreeContentsNoFollow(c.path));
    EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), LastError()), c.errors.end()) << LastError();
  }
  EXPECT_EQ(drive.ReadFile("outside/file"), "keep");
  EXPECT_EQ(NamesIn(drive.Posix("outside")), (std::vector<std::string>{"file", "sub"}));
  EXPECT_EQ(drive.ReadFile("plain"), "plain");
  EXPECT_TRUE(RemoveTreeContentsNoFollow(drive.Posix("outside/")));
  EXPECT_TRUE(NamesIn(drive.Posix("outside")).empty());
  // Emptying the folder through its real path leaves the link that pointed at it in place.
  EXPECT_TRUE(Stat(drive.Posix("link"), false)->isSymlink);
}

// The emptiers that take some entries only: what each leaves, never reaching outside.
TEST(EmptyFolderNoFollow, TakesThePickedEntriesOnlyAndNeverFollowsALink) {
  // Each case empties a fresh copy of work, holding files, folders, a link to a file, a link to a
  // folder and a fifo, and lists the entries that must remain.
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> empty;
    std::vector<std::string> left;  // of the folder's entries, sorted
    std::vector<std::string> leftInSub;
  } cases[] = {
      {"files only: the folders stay as they are", [](const std::string& f) { return RemoveFilesNoFollow(f); },
       {"jobs", "sub"}, {"b.txt"}},
      {"all but a real folder of a name",
       [](const std::string& f) {
         // The predicate returns true for each entry to be removed; here everything goes except a
         // real folder named jobs, and sub is removed as a whole.
         return EmptyFolderNoFollow(f, [](const std::string& name, bool realFolder) {
           return !(name == "jobs" && realFolder);
         });
       },
       {"jobs"}, {}},
      {"by name, a link among them removed",
       [](const std::string& f) {
         // Only the two links start with "to-"; they are removed, while the file and the folder
         // they point to stay.
         return EmptyFolderNoFollow(f, [](const std::string& name, bool) { return name.starts_with("to-"); });
       },
       {"a.txt", "fifo", "jobs", "sub"}, {"b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new drive for each case, because each case leaves work in a different state.
    testsupport::TempDrive drive;
    std::filesystem::create_directories(drive.Posix("outside/folder"));
    drive.WriteFile("outside/file", "keep");
    drive.WriteFile("outside/folder/inner", "keep too");
    drive.WriteFile("work/a.txt", "a");
    drive.WriteFile("work/sub/b.txt", "b");
    drive.WriteFile("work/jobs/job.txt", "j");
    ASSERT_EQ(::symlink(drive.Posix("outside/file").c_str(), drive.Posix("work/to-file").c_str()), 0);
    ASSERT_EQ(::symlink(drive.Posix("outside/folder").c_str(), drive.Posix("work/to-folder").c_str()), 0);
    ASSERT_EQ(::mkfifo(drive.Posix("work/fifo").c_str(), 0600), 0);

    EXPECT_TRUE(c.empty(drive.Posix("work")));
    EXPECT_EQ(NamesIn(drive.Posix("work")), c.left);
    // The folders that were kept must still hold their contents.
    if (std::filesystem::exists(drive.Posix("work/sub"))) {
      EXPECT_EQ(NamesIn(drive.Posix("work/sub")), c.leftInSub);
    }
    if (std::filesystem::exists(drive.Posix("work/jobs"))) {
      EXPECT_EQ(drive.ReadFile("work/jobs/job.txt"), "j");
    }
    EXPECT_EQ(drive.ReadFile("outside/file"), "keep");
    EXPECT_EQ(drive.ReadFile("outside/folder/inner"), "keep too");

    // A folder that is itself a link is refused, and nothing behind it is touched.
    ASSERT_EQ(::symlink(drive.Posix("outside").c_str(), drive.Posix("link").c_str()), 0);
    // The link is refused by every emptier, so nothing inside "outside" changes.
    EXPECT_FALSE(c.empty(drive.Posix("link")));
    EXPECT_EQ(NamesIn(drive.Posix("outside")), (std::vector<std::string>{"file", "folder"}));
  }
}

}  // namespace
}  // namespace platform
