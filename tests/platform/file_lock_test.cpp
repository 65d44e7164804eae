// The lock of a database's readers and writer: readers share it, a writer waits for the
// readers it finds and keeps later ones out meanwhile, a second writer is refused at once,
// and the lock file goes with its last holder.
#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/file.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using Kind = FileLock::Kind;

class Locks : public ::testing::Test {
 protected:
  std::optional<FileLock> Take(Kind kind) {
    std::optional<FileLock> lock = FileLock::Try(path, kind);
    if (lock) lock->RemoveFileOnRelease(path);
    return lock;
  }
  std::optional<FileLock> Wait(const std::function<bool()>& keepWaiting) {
    std::optional<FileLock> lock = FileLock::WaitExclusive(path, keepWaiting);
    if (lock) lock->RemoveFileOnRelease(path);
    return lock;
  }
  bool FileThere() const { return std::filesystem::exists(path); }

  testsupport::TempDrive drive;
  std::string path = drive.Posix("db.lock");
};

TEST_F(Locks, ReadersShareAWriterExcludesEveryoneElse) {
  const struct {
    const char* what;
    Kind held, wanted;
    bool granted;
  } cases[] = {
      {"reader beside reader", Kind::Shared, Kind::Shared, true},
      {"writer beside reader", Kind::Shared, Kind::Exclusive, false},
      {"reader beside writer", Kind::Exclusive, Kind::Shared, false},
      {"writer beside writer", Kind::Exclusive, Kind::Exclusive, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<FileLock> held = Take(c.held);
    ASSERT_TRUE(held);
    const std::optional<FileLock> wanted = Take(c.wanted);
    EXPECT_EQ(wanted.has_value(), c.granted);
    if (!c.granted) {
      EXPECT_EQ(LastError(), EWOULDBLOCK);
    }
  }
  EXPECT_FALSE(FileThere());
}

TEST_F(Locks, AReaderThatMayNotWriteTheLockFileSharesTheOneThereAndMakesNone) {
  // Every open for writing fails as on a read-only file system.
  FaultPlan readOnly;
  readOnly.rules.push_back({FaultOp::Open, 1, EROFS, true});
  {
    ScopedFaults faults(readOnly);
    EXPECT_FALSE(Take(Kind::Shared));
    EXPECT_EQ(LastError(), EROFS);
    EXPECT_FALSE(FileThere());
  }
  std::optional<FileLock> writer = Take(Kind::Exclusive);
  ASSERT_TRUE(writer);
  {
    ScopedFaults faults(readOnly);
    // Read-only, the file is locked all the same: a writer holding it keeps the reader out.
    EXPECT_FALSE(Take(Kind::Shared));
    EXPECT_EQ(LastError(), EWOULDBLOCK);
  }
  writer.reset();
  std::optional<FileLock> reader = Take(Kind::Shared);
  ASSERT_TRUE(reader);
  std::optional<FileLock> readOnlyReader;
  {
    ScopedFaults faults(readOnly);
    readOnlyReader = Take(Kind::Shared);
    EXPECT_TRUE(readOnlyReader);
  }
  reader.reset();
  EXPECT_FALSE(Take(Kind::Exclusive)) << "the read-only reader's lock counts";
  readOnlyReader.reset();
  EXPECT_TRUE(Take(Kind::Exclusive));
}

TEST_F(Locks, AWriterWaitsForTheReadersItFindsAndKeepsLaterOnesOut) {
  std::optional<FileLock> readers[] = {Take(Kind::Shared), Take(Kind::Shared)};
  ASSERT_TRUE(readers[0] && readers[1]);
  int tries = 0;
  bool laterReaderRefused = false, secondWriterRefused = false, fileKept = true;
  const std::optional<FileLock> writer = Wait([&] {
    ++tries;
    if (tries == 1) {
      laterReaderRefused = !Take(Kind::Shared) && LastError() == EWOULDBLOCK;
      // Another writer does not queue behind the first; it is told at once.
      secondWriterRefused = !Wait([] { return true; }) && LastError() == EWOULDBLOCK;
      readers[0].reset();
      fileKept = FileThere();  // a reader's going must not pull the file from under the writer
    }
    if (tries == 2) readers[1].reset();
    return true;
  });
  ASSERT_TRUE(writer);
  EXPECT_EQ(tries, 2);
  EXPECT_TRUE(laterReaderRefused);
  EXPECT_TRUE(secondWriterRefused);
  EXPECT_TRUE(fileKept);
  EXPECT_TRUE(FileThere());
  EXPECT_FALSE(Take(Kind::Shared));
}

TEST_F(Locks, AWriterThatGivesUpLetsTheReadersGoOn) {
  const std::optional<FileLock> reader = Take(Kind::Shared);
  ASSERT_TRUE(reader);
  int tries = 0;
  EXPECT_FALSE(Wait([&] { return ++tries < 3; }));
  EXPECT_EQ(LastError(), ECANCELED);
  EXPECT_EQ(tries, 3);
  EXPECT_TRUE(Take(Kind::Shared));
  EXPECT_TRUE(FileThere());
}

TEST_F(Locks, AWriterIsNotKeptWaitingByAnotherWriter) {
  const std::optional<FileLock> writer = Take(Kind::Exclusive);
  ASSERT_TRUE(writer);
  int tries = 0;
  EXPECT_FALSE(Wait([&] { return ++tries < 100; }));
  EXPECT_EQ(LastError(), EWOULDBLOCK);
  EXPECT_EQ(tries, 0);
}

TEST_F(Locks, TheLockFileGoesWithItsLastHolder) {
  {
    const std::optional<FileLock> first = Take(Kind::Shared);
    {
      const std::optional<FileLock> second = Take(Kind::Shared);
      ASSERT_TRUE(first && second);
    }
    EXPECT_TRUE(FileThere());
  }
  EXPECT_FALSE(FileThere());

  // A writer's lock handed to a child stays, with its file and its turn, while the child runs.
  std::optional<FileLock> writer = Take(Kind::Exclusive);
  ASSERT_TRUE(writer);
  StartOptions options;
  options.passFiles = {writer->Fd()};
  const StartResult child = StartProgram("sleep", {"30"}, options);
  ASSERT_TRUE(child.Ok());
  writer.reset();
  EXPECT_TRUE(FileThere());
  EXPECT_FALSE(Take(Kind::Shared));
  EXPECT_FALSE(Wait([] { return true; }));
  EXPECT_EQ(LastError(), EWOULDBLOCK);
  ::kill(static_cast<pid_t>(child.pid), SIGKILL);
  WaitForProcess(child.pid);
  EXPECT_TRUE(Take(Kind::Shared));
  EXPECT_FALSE(FileThere());
}

}  // namespace
}  // namespace platform
