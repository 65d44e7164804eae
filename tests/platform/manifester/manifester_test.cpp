/*
 * Tests the drive manifester, which walks the folder behind a drive letter and writes a byte-exact
 * list of its regular files under Datenbank in a base folder, plus a side file ending in
 * ".ausgelassen" for names the list cannot hold. Runs go either in-process through RunManifester
 * with a chosen thread count, or through the real program, spawned with QUARRY_DRIVES mapping
 * letters to folders. BuildFixture makes a tree with awkward entries, and kFixtureList and
 * kFixtureUnlisted hold the exact bytes expected from it. Other tests cover the side-file line
 * encoding, injected write, sync and rename faults, stale temporaries, bad arguments, and a random
 * tree checked against a plain recursive reference.
 */
#include "platform/manifester/manifester.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "gtest/gtest.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/file.h"
#include "tests/support/temp_dir.h"
#include "textlib/widestrings.h"

// Read by RunProgram to copy the test's own environment into the child.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::TempDrive;

// Relative to the base folder, with '/' as TempDrive's Posix and ReadFile take it.
const std::string kList = "Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt";

void MakeDirs(const TempDrive& drive, const std::string& relative) {
  fs::create_directories(drive.Posix(relative));
}

// A small tree with every kind of entry the builder must judge.
void BuildFixture(const TempDrive& t) {
  t.WriteFile("a.htm", "a");
  t.WriteFile("B.htm", "b");
  t.WriteFile("docs.htm", "d");
  // A backslash cannot appear inside a drive path, so this file only shows up in the side file, as
  // %5C.
  t.WriteFile("back\\slash.htm", "no drive form");
  t.WriteFile("bad\xff.htm", "not UTF-8: listed as its bytes");
  // A raw newline in the list would start a new line that reads as the path T:\evil.htm; the side
  // file writes it as %0A instead.
  t.WriteFile("line\nT:\\evil.htm", "would forge a path line");
  MakeDirs(t, "docs/sub/deep");
  t.WriteFile("docs/x.htm", "x");
  t.WriteFile("docs/y.html", "y");
  t.WriteFile("docs/\xc3\x9c.htm", "non-ASCII");
  t.WriteFile("docs/sub/deep/z.htm", "z");
  // Links to a file, to a folder (a loop back to docs) and to the file system root; none of them
  // is listed or entered.
  fs::create_symlink("x.htm", t.Posix("docs/link.htm"));
  fs::create_symlink("../docs", t.Posix("docs/loop"));
  fs::create_symlink("/", t.Posix("up"));
  // A folder with no files gives no line at all.
  MakeDirs(t, "empty");
  MakeDirs(t, "only/sub");
  t.WriteFile("only/sub/!x.htm", "1");
  // The name starts with the same two bytes as the continuation marker, yet reads back correctly
  // because it is written after that marker.
  t.WriteFile("only/sub/\" q.htm", "2");
  t.WriteFile("only/sub/f.htm", "3");
  // A folder name that is not UTF-8 is still listable; its file appears with the raw byte in its
  // path.
  MakeDirs(t, "bad\xfe dir");
  t.WriteFile("bad\xfe dir/inner.htm", "below a folder whose name is not UTF-8");
  // A folder without a drive form sends every file below it to the side file.
  MakeDirs(t, "weird\\dir");
  t.WriteFile("weird\\dir/inner.htm", "below a name without drive form");
  // A FIFO with an .htm name is not a regular file and appears in neither list.
  ASSERT_EQ(::mkfifo(t.Posix("pipe.htm").c_str(), 0600), 0);
}

// Files first, names by their bytes, then the subfolders in the same order.
const std::string kFixtureList =
    "T:\\B.htm\r\n"
    "\" a.htm\r\n"
    "\" bad\xff.htm\r\n"
    "\" docs.htm\r\n"
    "T:\\bad\xfe dir\\inner.htm\r\n"
    "T:\\docs\\x.htm\r\n"
    "\" y.html\r\n"
    "\" \xc3\x9c.htm\r\n"
    "T:\\docs\\sub\\deep\\z.htm\r\n"
    "T:\\only\\sub\\!x.htm\r\n"
    "\" \" q.htm\r\n"
    "\" f.htm\r\n";
// What the list cannot hold, in the list's order, for the build run to count.
const std::string kFixtureUnlisted =
    "T:\\back%5Cslash.htm\r\n"
    "T:\\line%0AT:%5Cevil.htm\r\n"
    "T:\\weird%5Cdir\\inner.htm\r\n";
// Byte order explains kFixtureList: 'B' (0x42) sorts before 'a' (0x61), and 0xC3 sorts after 'y',
// so Ü.htm ends the docs files; only the first file of a folder carries the full path.
const std::string kUnlisted = kList + ".ausgelassen";

// status stays -1 when a spawn fails or the child does not exit normally; message is only filled
// by in-process runs.
struct Outcome {
  int status = -1;
  std::string message;
};

// threads is passed to DriveListOptions unchanged; tests that do not care leave it at 0.
Outcome RunInProcess(const std::string& base, std::vector<std::string> args, unsigned threads = 0) {
  Outcome run;
  platform::DriveListOptions options;
  options.threads = threads;
  run.status = platform::RunManifester(args, base, &run.message, options);
  return run;
}

// Runs the real program in `cwd` with QUARRY_DRIVES and `extraEnv` set; stderr goes to
// `errFile`.
Outcome RunProgram(const std::string& cwd, const std::string& drives, std::vector<std::string> args,
               const std::string& errFile, const std::vector<std::string>& extraEnv = {}) {
  std::vector<std::string> env;
  // Drops any inherited QUARRY_DRIVES, 14 bytes long with its '=', so the mapping given here is
  // the only one the child sees.
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 14) != "QUARRY_DRIVES=") env.emplace_back(*e);
  env.push_back("QUARRY_DRIVES=" + drives);
  // Extra variables such as QUARRY_FAULT go after the mapping.
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp, argv;
  // envp and argv point into env, program and args, which must stay alive until posix_spawn has
  // returned.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = MANIFESTER_PATH;
  argv.push_back(program.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child starts in cwd, which the program uses as its base folder.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // Descriptor 2 is opened on errFile and truncated, so each run's stderr can be compared on its
  // own.
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  Outcome run;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  // A child killed by a signal counts as -1, never as a success.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return run;
}

TEST(Manifester, FixtureTreeGivesExactList) {
  TempDrive tree('T');
  TempDrive base('U');
  BuildFixture(tree);
  // The same bytes for 1, 2 and 8 threads show that output order does not depend on how the walk
  // is split; later runs overwrite the lists of earlier ones.
  for (unsigned threads : {1u, 2u, 8u}) {
    Outcome run = RunInProcess(base.Root(), {"open", "T"}, threads);
    ASSERT_EQ(run.status, 0) << run.message;
    EXPECT_EQ(base.ReadFile(kList), kFixtureList) << threads << " threads";
    EXPECT_EQ(base.ReadFile(kUnlisted), kFixtureUnlisted) << threads << " threads";
  }
  // Only the finished lists are left behind, no temporary file.
  std::vector<std::string> left;
  // Nothing but the two finished lists may remain; a leftover temporary would show up here.
  for (const auto& e : fs::directory_iterator(base.Posix("Datenbank")))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Haupt_Dateinamen_Liste_Laufwerk_T.txt",
                                            "Haupt_Dateinamen_Liste_Laufwerk_T.txt.ausgelassen"}));
  // A walk that lists every file leaves no side file of an earlier one.
  fs::remove_all(tree.Posix("line\nT:\\evil.htm"));
  fs::remove_all(tree.Posix("back\\slash.htm"));
  fs::remove_all(tree.Posix("weird\\dir"));
  ASSERT_EQ(RunInProcess(base.Root(), {"open", "T"}).status, 0);
  // Unchanged, because the removed entries never appeared in the list.
  EXPECT_EQ(base.ReadFile(kList), kFixtureList);
  EXPECT_FALSE(fs::exists(base.Posix(kUnlisted)));
}

TEST(Manifester, UnlistedLinesReadBackAsTheirFolderAndName) {
  const struct {
    std::string rel, line, folder, name;
  } cases[] = {
      {"/a\\b.htm", "T:\\a%5Cb.htm", "T:\\", "a\\b.htm"},
      {"/x/a\nb.htm", "T:\\x\\a%0Ab.htm", "T:\\x\\", "a\nb.htm"},
      {"/d\r\\e/100%.htm", "T:\\d%0D%5Ce\\100%25.htm", "T:\\d\r\\e\\", "100%.htm"},
      {"/\x7f\v\f\t\xff.htm", "T:\\%7F%0B%0C%09\xff.htm", "T:\\", "\x7f\v\f\t\xff.htm"},
  };
  // Control bytes, backslash and '%' become %XX in uppercase hex while '/' becomes '\\'; e.g.
  // "/d\r\\e/100%.htm" gives %0D, %5C and %25. Tab is escaped here even though a tab alone keeps a
  // name listable, and 0xFF stays a raw byte.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(platform::UnlistedLine('T', c.rel), c.line);
    // The line is split at its last backslash, so the folder keeps the trailing separator and the
    // name comes back decoded.
    const auto back = platform::ParseUnlistedLine(c.line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->folder, c.folder);
    EXPECT_EQ(back->name, c.name);
  }
  // Refused: empty lines, no name after the drive, a bare root, cut-off or non-hex escapes, lines
  // without a drive, and list continuation lines.
  for (const char* bad : {"", "T:", "T:\\", "T:\\a%", "T:\\a%4", "T:\\a%G0.htm", "a.htm", "\" a.htm"})
    EXPECT_FALSE(platform::ParseUnlistedLine(bad)) << bad;
}

TEST(Manifester, ListReadsBackAsTheBuildRunReadsIt) {
  TempDrive tree('T');
  TempDrive base('U');
  BuildFixture(tree);
  ASSERT_EQ(RunInProcess(base.Root(), {"open", "T"}).status, 0);

  // As the build run does: 8-bit lines, a full path sets the folder, '" ' adds a name;
  // names are bytes, which need not be UTF-8.
  textlib::TWideStringList lines;
  // Loaded the way the build run loads it, as wide strings that WideToAnsi turns back into the
  // file's bytes.
  lines.LoadFromFile(base.Drive(u"Datenbank\\Haupt_Dateinamen_Liste_Laufwerk_T.txt"));
  std::set<std::string> listed;
  std::u16string folder;
  for (int i = 0; i < lines.GetCount(); ++i) {
    const std::string bytes = platform::WideToAnsi(lines.Get(i));
    std::u16string path;
    // A continuation adds its name to the folder of the last full path.
    if (bytes.rfind("\" ", 0) == 0) {
      path = folder + platform::PosixNameToWide(bytes.substr(2));
    } else {
      path = platform::PosixNameToWide(bytes);
      // Keeps the trailing backslash; e.g. T:\docs\x.htm sets the folder to T:\docs\.
      folder = path.substr(0, path.rfind(u'\\') + 1);
    }
    // Mapped back to the tree's own path so the set can be compared with tree.Posix results.
    listed.insert(platform::PosixPath(path));
  }
  // Links, the FIFO and the three side-file entries are absent; files below the non-UTF-8 folder
  // are present.
  const std::set<std::string> expected = {
      tree.Posix("a.htm"),          tree.Posix("B.htm"),           tree.Posix("docs.htm"),
      tree.Posix("docs/x.htm"),     tree.Posix("docs/y.html"),     tree.Posix("docs/\xc3\x9c.htm"),
      tree.Posix("docs/sub/deep/z.htm"), tree.Posix("only/sub/!x.htm"),
      tree.Posix("only/sub/\" q.htm"),   tree.Posix("only/sub/f.htm"),     tree.Posix("bad\xff.htm"),
      tree.Posix("bad\xfe dir/inner.htm")};
  EXPECT_EQ(listed, expected);
}

TEST(Manifester, ProgramWritesTheListInItsCurrentFolder) {
  TempDrive tree('T');
  TempDrive base('U');
  BuildFixture(tree);
  const std::string err = base.Posix("stderr.txt");
  Outcome run = RunProgram(base.Root(), "T=" + tree.Root(), {"open", "T"}, err);
  // With the base as current folder, the relative list path lands in base.
  ASSERT_EQ(run.status, 0) << base.ReadFile("stderr.txt");
  EXPECT_EQ(base.ReadFile(kList), kFixtureList);
  EXPECT_EQ(base.ReadFile("stderr.txt"), "");
}

// An unmapped letter must fail with a message naming QUARRY_DRIVES and create no list.
TEST(Manifester, ProgramFailsClearlyOnAnUnknownDrive) {
  TempDrive tree('T');
  TempDrive base('U');
  const std::string err = base.Posix("stderr.txt");
  Outcome run = RunProgram(base.Root(), "T=" + tree.Root(), {"open", "Q"}, err);
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(base.ReadFile("stderr.txt"),
            "Manifester: Laufwerk Q: ist nicht zugeordnet (QUARRY_DRIVES).\n");
  EXPECT_FALSE(fs::exists(base.Posix("Datenbank/Haupt_Dateinamen_Liste_Laufwerk_Q.txt")));
}

// Sorted so comparisons do not depend on the order a directory is read in.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Manifester, AFailedWriteSyncOrRenameKeepsThePreviousListAndSaysWhy) {
  TempDrive tree('T');
  TempDrive base('U');
  BuildFixture(tree);
  MakeDirs(base, "Datenbank");
  const std::string old = "T:\\old.htm\r\n", oldUnlisted = "T:\\old%5C.htm\r\n";
  const std::string list = base.Posix(kList), side = base.Posix(kUnlisted);
  // The list is written while the tree is walked; then the side file is written and put in
  // place, then the list.
  const struct {
    const char* what;
    platform::FaultOp op;
    // Which call of that operation fails, counted from 1 over the whole run; with the order in the
    // comment above, the third sync is the list's and the fourth the folder's.
    int64_t nth;
    int error;
    // Refers to the locals list and side, which outlive the array.
    const std::string& path;
    std::string message;
    // Whether the failed run still leaves new contents in place; the list can only be replaced in
    // the last case, after its own rename.
    bool listReplaced, sideReplaced;
  } cases[] = {
      {"write", platform::FaultOp::Write, 1, ENOSPC, list, "kann nicht geschrieben werden", false, false},
      {"write of the side file", platform::FaultOp::Write, 2, ENOSPC, side, "kann nicht sicher gespeichert werden", false, false},
      {"sync of the side file", platform::FaultOp::Sync, 1, EIO, side, "kann nicht sicher gespeichert werden", false, false},
      {"rename of the side file", platform::FaultOp::Rename, 1, EROFS, side, "kann nicht sicher gespeichert werden", false, false},
      {"sync of the list", platform::FaultOp::Sync, 3, EIO, list, "kann nicht sicher gespeichert werden", false, true},
      {"rename", platform::FaultOp::Rename, 2, EROFS, list, "kann nicht sicher gespeichert werden", false, true},
      // In place, but it may not survive a power cut: still no success.
      {"sync of the folder", platform::FaultOp::Sync, 4, EIO, list, "kann nicht sicher gespeichert werden", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same old files so it can tell what was replaced.
    base.WriteFile(kList, old);
    base.WriteFile(kUnlisted, oldUnlisted);
    platform::FaultPlan plan;
    plan.rules.push_back({c.op, c.nth, c.error, false});
    Outcome run;
    {
      // Faults are armed only for the run; the scope ends before the checks read any file.
      platform::ScopedFaults armed(plan);
      run = RunInProcess(base.Root(), {"open", "T"});
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.message, "Manifester: Die Liste \"" + c.path + "\" " + c.message + ": " +
                               platform::SystemErrorText(c.error));
    EXPECT_EQ(base.ReadFile(kList), c.listReplaced ? kFixtureList : old);
    EXPECT_EQ(base.ReadFile(kUnlisted), c.sideReplaced ? kFixtureUnlisted : oldUnlisted);
    // Whatever fails, no temporary file is left beside the lists.
    EXPECT_EQ(Names(base.Posix("Datenbank")), (std::vector<std::string>{"Haupt_Dateinamen_Liste_Laufwerk_T.txt",
                                                                        "Haupt_Dateinamen_Liste_Laufwerk_T.txt.ausgelassen"}));
  }
}

TEST(Manifester, ProgramExitsNonZeroWhenItsListCannotBeWritten) {
  TempDrive tree('T');
  TempDrive base('U');
  tree.WriteFile("a.htm", "a");
  MakeDirs(base, "Datenbank");
  base.WriteFile(kList, "T:\\old.htm\r\n");
  // QUARRY_FAULT takes the same plan as text, operation, count and error, for the real program.
  Outcome run = RunProgram(base.Root(), "T=" + tree.Root(), {"open", "T"}, base.Posix("stderr.txt"),
                           {"QUARRY_FAULT=write:1:ENOSPC"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(base.ReadFile("stderr.txt"),
            "Manifester: Die Liste \"./Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt\" kann nicht geschrieben "
            "werden: " + platform::SystemErrorText(ENOSPC) + "\n");
  EXPECT_EQ(base.ReadFile(kList), "T:\\old.htm\r\n");
  // The failed write of the list stops the run before any side file appears.
  EXPECT_EQ(Names(base.Posix("Datenbank")), std::vector<std::string>{"Haupt_Dateinamen_Liste_Laufwerk_T.txt"});
}

TEST(Manifester, StaleTemporariesOfItsListAreRemovedButNothingElse) {
  TempDrive tree('T');
  TempDrive base('U');
  tree.WriteFile("a.htm", "a");
  MakeDirs(base, "Datenbank");
  base.WriteFile("outside.txt", "target of a link");
  enum class Kind { File, Link, Folder };
  // Process 1 always lives; no process has a number above the system's limit.
  const struct {
    std::string name;
    Kind kind;
    // Only plain files of this list whose number names no live process, or that carry no number,
    // are removed; links and folders stay even when their number is dead.
    bool removed;
  } entries[] = {
      {"Haupt_Dateinamen_Liste_Laufwerk_T.txt.tmp2147483647-0a1b2c", Kind::File, true},
      {"Haupt_Dateinamen_Liste_Laufwerk_T.txt.tmp2147483646", Kind::File, true},  // as earlier runs named it
      {"Haupt_Dateinamen_Liste_Laufwerk_T.txt.tmpx", Kind::File, true},
      {"Haupt_Dateinamen_Liste_Laufwerk_T.txt.tmp1-0a1b2c", Kind::File, false},  // a run still writing
      {"Haupt_Dateinamen_Liste_Laufwerk_T.txt.tmp2147483645-ab", Kind::Link, false},
      {"Haupt_Dateinamen_Liste_Laufwerk_T.txt.tmp2147483644-ab", Kind::Folder, false},
      {"Haupt_Dateinamen_Liste_Laufwerk_U.txt.tmp2147483647-0a1b2c", Kind::File, false},
      {"Haupt_Dateinamen_Liste_Laufwerk_T.txt.bak", Kind::File, false},
      {"web_UTF8Dokument.txt.tmp2147483647-0a1b2c", Kind::File, false},
  };
  for (const auto& e : entries) {
    const std::string path = base.Posix("Datenbank/" + e.name);
    if (e.kind == Kind::File) base.WriteFile("Datenbank/" + e.name, "stale");
    if (e.kind == Kind::Link) fs::create_symlink(base.Posix("outside.txt"), path);
    if (e.kind == Kind::Folder) MakeDirs(base, "Datenbank/" + e.name + "/inner");
  }
  Outcome run = RunInProcess(base.Root(), {"open", "T"});
  ASSERT_EQ(run.status, 0) << run.message;
  EXPECT_EQ(base.ReadFile(kList), "T:\\a.htm\r\n");
  for (const auto& e : entries) {
    EXPECT_EQ(fs::exists(fs::symlink_status(base.Posix("Datenbank/" + e.name))), !e.removed) << e.name;
  }
  // The link was removed, if at all, without touching what it points to.
  EXPECT_EQ(base.ReadFile("outside.txt"), "target of a link");
  EXPECT_TRUE(fs::exists(base.Posix("Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt.tmp2147483644-ab/inner")));
}

// Wrong count, a letter that is not one character, a digit or a different verb each give status 2
// and the usage text.
TEST(Manifester, BadArgumentsAreRefused) {
  TempDrive base('U');
  const std::vector<std::vector<std::string>> cases = {
      {}, {"open"}, {"open", "TT"}, {"open", "1"}, {"close", "T"}, {"open", "T", "extra"}};
  for (const auto& args : cases) {
    Outcome run = RunInProcess(base.Root(), args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.message, "Aufruf: Manifester open <Laufwerksbuchstabe>");
  }
  // Arguments are refused before anything is created on disk.
  EXPECT_FALSE(fs::exists(base.Posix("Datenbank")));
}

TEST(Manifester, MissingRootFailsAndKeepsThePreviousList) {
  TempDrive tree('T');
  TempDrive base('U');
  MakeDirs(base, "Datenbank");
  base.WriteFile(kList, "T:\\old.htm\r\n");
  platform::DriveMap map = platform::Drives();
  map.Set('T', tree.Posix("missing"));
  // Points T at a folder that does not exist, so the walk fails at its root.
  platform::SetDrivesForTesting(map);
  Outcome run = RunInProcess(base.Root(), {"open", "T"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.message.find("kann nicht gelesen werden"), std::string::npos) << run.message;
  EXPECT_EQ(base.ReadFile(kList), "T:\\old.htm\r\n");
  // The old list is the only entry left: no temporary and no side file.
  EXPECT_EQ(std::distance(fs::directory_iterator(base.Posix("Datenbank")), fs::directory_iterator()), 1);
}

TEST(Manifester, DatabaseFolderIsCreatedWhenMissingButNotOverAFile) {
  TempDrive tree('T');
  tree.WriteFile("a.htm", "a");
  {
    TempDrive base('U');
    ASSERT_EQ(RunInProcess(base.Root(), {"open", "T"}).status, 0);
    EXPECT_EQ(base.ReadFile(kList), "T:\\a.htm\r\n");
  }
  {
    TempDrive base('U');
    base.WriteFile("Datenbank", "a file in the way");
    Outcome run = RunInProcess(base.Root(), {"open", "T"});
    EXPECT_EQ(run.status, 1);
    // The message shows the full path, because the base is given as an absolute folder.
    EXPECT_EQ(run.message, "Manifester: \"" + base.Root() + "/Datenbank\" ist kein Ordner.");
  }
}

// The base lies inside the walked tree, so the run's own temporary file is present during the walk
// but is left out.
TEST(Manifester, OwnTemporaryFileIsNotListedWhenTheBaseLiesInTheTree) {
  TempDrive tree('T');
  tree.WriteFile("a.htm", "a");
  ASSERT_EQ(RunInProcess(tree.Root(), {"open", "T"}).status, 0);
  EXPECT_EQ(tree.ReadFile(kList), "T:\\a.htm\r\n");
  // The finished list of the run before is a file like any other.
  ASSERT_EQ(RunInProcess(tree.Root(), {"open", "T"}).status, 0);
  // Two lines with full paths, because a.htm and the first run's list lie in different folders.
  EXPECT_EQ(tree.ReadFile(kList),
            "T:\\a.htm\r\nT:\\Datenbank\\Haupt_Dateinamen_Liste_Laufwerk_T.txt\r\n");
}

TEST(Manifester, EmptyDriveGivesAnEmptyList) {
  TempDrive tree('T');
  TempDrive base('U');
  MakeDirs(tree, "a/b/c");
  ASSERT_EQ(RunInProcess(base.Root(), {"open", "T"}).status, 0);
  // Folders without files produce nothing, not even their paths.
  EXPECT_EQ(base.ReadFile(kList), "");
}

TEST(Manifester, LetterIsKeptAsGiven) {
  TempDrive tree('T');
  TempDrive base('U');
  tree.WriteFile("a.htm", "a");
  // A lowercase letter is used as given in the file name and in every path.
  ASSERT_EQ(RunInProcess(base.Root(), {"open", "t"}).status, 0);
  EXPECT_EQ(base.ReadFile("Datenbank/Haupt_Dateinamen_Liste_Laufwerk_t.txt"), "t:\\a.htm\r\n");
}

TEST(Manifester, ListableNames) {
  // Only backslash and \n, \r, \v and \f make a name unlistable; invalid UTF-8 such as 0xFF, a
  // lone 0xC3 or an encoded surrogate, and tab, are allowed.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a.htm", true},           {"\" q", true},           {"\xc3\xbc.htm", true},
      {"\xf0\x9f\x98\x80", true}, {"a\\b", false},         {"\xff", true},
      {"\xc3", true},            {"\xed\xa0\x80", true},   {"a\nb", false},
      {"a\rb", false},           {"a\vb", false},          {"a\fb", false},
      {"tab\there", true}};
  for (const auto& [name, listable] : cases) EXPECT_EQ(platform::IsListableName(name), listable) << name;
}

// Plain reference straight from the rules: regular files that are not links, names
// with a drive form, files by their bytes, then subfolders by their bytes.
void ReferenceList(const fs::path& dir, const std::string& prefix, std::string* out) {
  std::vector<std::string> files, folders;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!platform::IsListableName(name)) continue;
    // Checked before is_regular_file and is_directory, which follow links and would count a link
    // to a file or folder.
    if (e.is_symlink()) continue;
    if (e.is_regular_file()) files.push_back(name);
    if (e.is_directory()) folders.push_back(name);
  }
  // std::string compares through char_traits<char>, which orders bytes as unsigned char, so 0xC3
  // sorts after 'z' as in the list.
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  // The first file gets the folder's full path, each later one the continuation marker.
  for (size_t i = 0; i < files.size(); ++i) *out += (i ? "\" " : prefix) + files[i] + "\r\n";
  // The prefix grows per level; e.g. folder a0 under the root gets "T:\\a0\\".
  for (const auto& f : folders) ReferenceList(dir / f, prefix + f + "\\", out);
}

TEST(Manifester, GeneratedTreeMatchesThePlainReferenceForAnyThreadCount) {
  TempDrive tree('T');
  const std::vector<std::string> names = {"a", "B", "z9", "\xc3\xa4rger", "\xe2\x82\xac", "_x",
                                          "a b", "A", "\xf0\x9f\x93\x81", "x.y", "~", "0"};
  // A fixed seed makes the same tree on every run.
  uint32_t seed = 12345;
  // A linear congruential step returning 15 bits of the new state.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  std::vector<std::string> folders = {""};
  for (int i = 0; i < 120; ++i) {
    const std::string parent = folders[next() % folders.size()];
    const std::string dir = (parent.empty() ? "" : parent + "/") + names[next() % names.size()] +
                            std::to_string(next() % 3);
    // A folder that already exists is skipped, so folders holds each path once.
    if (fs::exists(tree.Posix(dir))) continue;
    MakeDirs(tree, dir);
    folders.push_back(dir);
  }
  for (int i = 0; i < 1500; ++i) {
    const std::string& dir = folders[next() % folders.size()];
    const std::string name = names[next() % names.size()] + std::to_string(next() % 50) + ".htm";
    if (!fs::is_directory(tree.Posix(dir.empty() ? name : dir + "/" + name)))
      tree.WriteFile(dir.empty() ? name : dir + "/" + name, "");
  }
  std::string expected;
  ReferenceList(tree.Root(), "T:\\", &expected);
  // Guards against a seed that builds too small a tree to prove anything.
  ASSERT_GT(expected.size(), 1000u);
  for (unsigned threads : {1u, 3u, 16u}) {
    std::string got;
    platform::DriveListOptions options;
    options.threads = threads;
    platform::DriveListStats stats;
    std::string error;
    ASSERT_TRUE(platform::WriteDriveList(
        'T', tree.Root(), [&got](std::string_view b) { return got += b, true; }, options, &stats,
        &error))
        << error;
    EXPECT_EQ(got, expected) << threads << " threads";
    // folders starts with the root as "", so the count includes the root folder.
    EXPECT_EQ(stats.folders, static_cast<int64_t>(folders.size()));
  }
}

TEST(Manifester, FailingSinkStopsTheWalk) {
  TempDrive tree('T');
  for (int i = 0; i < 50; ++i) MakeDirs(tree, "d" + std::to_string(i));
  for (int i = 0; i < 50; ++i) tree.WriteFile("d" + std::to_string(i) + "/f.htm", "");
  std::string error;
  // A sink that returns false must end the walk with failure and the write message, across 50
  // folders that could otherwise keep workers busy.
  EXPECT_FALSE(platform::WriteDriveList(
      'T', tree.Root(), [](std::string_view) { return false; }, {}, nullptr, &error));
  EXPECT_NE(error.find("Die Liste kann nicht geschrieben werden"), std::string::npos) << error;
}

}  // namespace
