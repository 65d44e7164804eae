// A rebuild with web archives, run as a user runs it: `qh-bench index` with the real
// Gleaner, then `qh-bench search`. Wherever the working folder lies (another file system,
// reached through a mount or a link) and whatever rename or sync fails, the exit status
// says which set the next search sees, and that set is whole.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/built_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testsupport::BuiltProgram;
using testsupport::Outcome;

constexpr int kOldPages = 2, kNewPages = 6, kOldArchives = 2, kNewArchives = 3;

std::string Archive(const std::string& words) {
  return "MIME-Version: 1.0\r\nContent-Type: text/html; charset=\"utf-8\"\r\n\r\n<p>" + words + "</p>\r\n";
}

// The index log is UTF-16.
std::string Utf16Le(std::string_view ascii) {
  std::string bytes;
  for (const char c : ascii) bytes += {c, '\0'};
  return bytes;
}

// One folder mapped as drive T for the programs it runs: "docs" to index, "base" with
// Gleaner and the database, "run" for the programs' window entries.
class Site {
 public:
  Site(std::string root, std::string bench) : root_(std::move(root)), bench_(std::move(bench)) {}

  std::string Posix(std::string_view relative) const { return root_ + "/" + std::string(relative); }
  void Write(std::string_view relative, std::string_view bytes) const {
    fs::create_directories(fs::path(Posix(relative)).parent_path());
    std::ofstream(Posix(relative), std::ios::binary) << bytes;
  }
  std::string Read(std::string_view relative) const { return testsupport::ReadWhole(Posix(relative)); }
  void Prepare(const std::string& gleaner) const {
    fs::create_directories(Posix("run"));
    fs::permissions(Posix("run"), fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(Posix("base/Datenbank"));
    fs::copy_file(gleaner, Posix("base/Gleaner"), fs::copy_options::overwrite_existing);
  }

  Outcome Run(const std::vector<std::string>& args, const std::string& fault = "") const {
    const testsupport::ProgramEnvironment env(root_, fault, Posix("run"));
    return testsupport::RunProgram(bench_, args, env.Get(), root_);
  }
  Outcome Index(const std::string& fault = "") const {
    return Run({"index", "--base", Posix("base"), "--name", "web", "--folder", "T:\\docs", "--ext", "*.htm *.mht"}, fault);
  }
  // The documents a search in a process of its own finds; -1 when it failed.
  int64_t Hits(const std::string& word) const {
    const Outcome found = Run({"search", "--base", Posix("base"), "--name", "web", word});
    if (found.exitCode != 0 || found.out.find(" hits\n") == std::string::npos) {
      ADD_FAILURE() << found.out << found.err;
      return -1;
    }
    return std::stoll(found.out);
  }

  // The old database: old pages and archives, built; then the folder holds only new ones.
  void BuildOldThenPlaceNew() const {
    for (int i = 0; i < kOldPages; ++i) Write("docs/alt" + std::to_string(i) + ".htm", "<p>Die alte Kirche</p>");
    for (int i = 0; i < kOldArchives; ++i) Write("docs/alt" + std::to_string(i) + ".mht", Archive("Ein altes Stadtarchiv"));
    const Outcome built = Index();
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
    ASSERT_EQ(Hits("Kirche"), kOldPages);
    ASSERT_EQ(Hits("Stadtarchiv"), kOldArchives);
    fs::remove(Posix("base/Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt"));
    fs::remove_all(Posix("docs"));
    for (int i = 0; i < kNewPages; ++i) Write("docs/neu" + std::to_string(i) + ".htm", "<p>Das neue Rathaus</p>");
    for (int i = 0; i < kNewArchives; ++i) Write("docs/neu" + std::to_string(i) + ".mht", Archive("Eine neue Wetterkarte"));
  }

  // The database's files (not its lock, not the drive's list, not the working folder).
  std::map<std::string, std::string> DatabaseFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(Posix("base/Datenbank"))) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name != "web.lock" && !name.starts_with("Haupt_"))
        files[name] = Read("base/Datenbank/" + name);
    }
    return files;
  }
  void Restore(const std::map<std::string, std::string>& files) const {
    for (const auto& [name, bytes] : DatabaseFiles())
      if (!files.count(name)) fs::remove(Posix("base/Datenbank/" + name));
    for (const auto& [name, bytes] : files) Write("base/Datenbank/" + name, bytes);
  }

  void ExpectWholeNewSet() const {
    EXPECT_EQ(Hits("Rathaus"), kNewPages);
    EXPECT_EQ(Hits("Wetterkarte"), kNewArchives);
    EXPECT_EQ(Hits("Kirche"), 0);
    EXPECT_EQ(Hits("Stadtarchiv"), 0);
  }
  void ExpectWholeOldSet() const {
    EXPECT_EQ(Hits("Rathaus"), 0);
    EXPECT_EQ(Hits("Wetterkarte"), 0);
    EXPECT_EQ(Hits("Kirche"), kOldPages);
    EXPECT_EQ(Hits("Stadtarchiv"), kOldArchives);
  }

 private:
  std::string root_, bench_;
};

class ArchiveCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    bench_ = BuiltProgram("bench/qh-bench");
    gleaner_ = BuiltProgram("extractor/Gleaner");
    if (bench_.empty() || gleaner_.empty()) GTEST_SKIP() << "qh-bench or Gleaner is not built in this build folder";
  }
  void TearDown() override {
    if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
    if (!elsewhere_.empty()) fs::remove_all(elsewhere_);
  }
  Site MakeSite(const std::string& name) {
    Site site(drive_.Posix(name), bench_);
    site.Prepare(gleaner_);
    return site;
  }

  // "Datenbank/Temp" as a link to a folder on another file system; false where none is.
  bool TempLinkedElsewhere(const Site& site) {
    struct stat here {}, shm {};
    if (::stat(site.Posix("base").c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
      return false;
    char name[] = "/dev/shm/quarry-temp-XXXXXX";
    if (!::mkdtemp(name)) return false;
    elsewhere_ = name;
    fs::create_directory_symlink(elsewhere_, site.Posix("base/Datenbank/Temp"));
    return true;
  }
  // "Datenbank/Temp" as a mount of a tmpfs; false where this process may not mount.
  bool TempMounted(const Site& site) {
    const std::string temp = site.Posix("base/Datenbank/Temp");
    fs::create_directories(temp);
    if (::mount("quarry-test", temp.c_str(), "tmpfs", 0, "size=64m") != 0) return false;
    mounted_ = temp;
    return true;
  }

  testsupport::TempDrive drive_;
  std::string bench_, gleaner_;
  std::string elsewhere_, mounted_;
};

TEST_F(ArchiveCommit, AWorkingFolderOnAnotherFileSystemCommitsTheArchiveTextsWithTheRest) {
  const struct {
    const char* what;
    std::function<bool(const Site&)> place;
  } cases[] = {{"link", [this](const Site& site) { return TempLinkedElsewhere(site); }},
               {"mount", [this](const Site& site) { return TempMounted(site); }}};
  int tried = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Site site = MakeSite(c.what);
    if (!c.place(site)) continue;
    ++tried;
    site.BuildOldThenPlaceNew();
    const Outcome built = site.Index();
    EXPECT_EQ(built.exitCode, 0) << built.out << built.err;
    EXPECT_EQ(built.err.find("Quarry-HTML"), std::string::npos) << built.err;  // no message box
    site.ExpectWholeNewSet();
    EXPECT_NE(site.Read("base/Datenbank/web.log").find(Utf16Le("Dateien insgesamt: 9\r\nKonnten nicht indiziert werden: 0\r\n")),
              std::string::npos);
  }
  if (tried == 0) GTEST_SKIP() << "no other file system to put the working folder on";
}

TEST_F(ArchiveCommit, EveryRenameAndSyncFaultOfARebuildEndsInTheSetItsExitStatusPromises) {
  const Site first = MakeSite("w0");
  first.BuildOldThenPlaceNew();
  const auto before = first.DatabaseFiles();
  // A run without faults counts the renames and syncs of the build's own process.
  const Outcome counted = first.Index("counts:" + first.Posix("counts"));
  ASSERT_EQ(counted.exitCode, 0) << counted.out << counted.err;
  first.ExpectWholeNewSet();
  const std::string counts = first.Read("counts");
  const int64_t renames = std::stoll(counts.substr(counts.find("renames ") + 8));
  const int64_t syncs = std::stoll(counts.substr(counts.find("syncs ") + 6));
  ASSERT_GE(renames, 8);

  std::vector<std::string> faults;
  for (int64_t n = 1; n <= renames; ++n) {
    faults.push_back("rename:" + std::to_string(n) + "+:EIO");
    faults.push_back("rename:" + std::to_string(n) + "+:EXDEV");
  }
  for (int64_t n = 1; n <= syncs; ++n) faults.push_back("sync:" + std::to_string(n) + "+:EIO");

  // The cases run side by side, each worker on a copy of the site.
  std::vector<Site> sites{first};
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
  for (unsigned w = 1; w < workers; ++w) {
    sites.push_back(MakeSite("w" + std::to_string(w)));
    fs::copy(first.Posix("docs"), sites.back().Posix("docs"), fs::copy_options::recursive);
    fs::copy_file(first.Posix("base/Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt"),
                  sites.back().Posix("base/Datenbank/Haupt_Dateinamen_Liste_Laufwerk_T.txt"));
  }
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::map<int, int> endings;
  const auto work = [&](const Site& site) {
    for (size_t i = next++; i < faults.size(); i = next++) {
      SCOPED_TRACE(faults[i]);
      site.Restore(before);
      const Outcome built = site.Index(faults[i]);
      const std::string told = built.out + built.err;
      {
        std::lock_guard lock(mutex);
        ++endings[built.exitCode];
      }
      switch (built.exitCode) {
        case 0:
        case 3:
          site.ExpectWholeNewSet();
          break;
        case 1:
          EXPECT_NE(told.find("Die Datenbank bleibt wie sie war."), std::string::npos) << told;
          site.ExpectWholeOldSet();
          break;
        case 4:
          // The pages are new; the archives were not indexed, and the status says so.
          EXPECT_NE(told.find("Die MHT/EML-Dateien wurden nicht"), std::string::npos) << told;
          EXPECT_EQ(site.Hits("Rathaus"), kNewPages);
          EXPECT_EQ(site.Hits("Kirche"), 0);
          EXPECT_EQ(site.Hits("Wetterkarte"), 0);
          break;
        default:
          ADD_FAILURE() << "exit " << built.exitCode << ": " << told;
      }
      // After the next search the folder holds the database's set alone.
      for (const auto& [name, bytes] : site.DatabaseFiles()) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " is left";
        EXPECT_NE(name, "web.commit");
      }
    }
  };
  std::vector<std::thread> threads;
  for (const Site& site : sites) threads.emplace_back(work, std::cref(site));
  for (std::thread& thread : threads) thread.join();
  std::printf("[ %zu faults; exit status: count", faults.size());
  for (const auto& [exit, count] : endings) std::printf(", %d: %d", exit, count);
  std::printf(" ]\n");
  // The sweep reached both sides of the commit's decision.
  EXPECT_GT(endings[1], 0);
  EXPECT_GT(endings[3], 0);
}

}  // namespace
