// The list readers and the mapped line reader on names that are no regular file: a named
// pipe, a device and a folder are refused at once, with the failure a missing file gives,
// and the list keeps its items.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <typeinfo>

#include "tests/support/temp_dir.h"
#include "textlib/errors.h"
#include "textlib/io/filereader.h"
#include "textlib/io/unistrings.h"
#include "textlib/wide/widefile.h"
#include "textlib/widestrings.h"

namespace {

// A named pipe whose writing end the test holds open, with bytes waiting in it: a reader
// that opened it would read those instead of waiting for a writer, so a wrong open fails
// the test rather than hanging it.
class Fifo {
 public:
  explicit Fifo(const std::string& path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    writer_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    EXPECT_GE(writer_, 0);
    const std::string waiting(4096, 'x');
    EXPECT_EQ(::write(writer_, waiting.data(), waiting.size()), static_cast<ssize_t>(waiting.size()));
  }
  ~Fifo() {
    if (writer_ >= 0) ::close(writer_);
  }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

 private:
  int writer_ = -1;
};

struct Failure {
  std::string type;  // empty: nothing was raised
  std::u16string message;
};

Failure FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const textlib::Exception& e) {
    return {typeid(e).name(), e.Message()};
  }
  return {};
}

TEST(SpecialFiles, ReadersRefuseWhatIsNoRegularFileAsAMissingFile) {
  testsupport::TempDrive drive;
  Fifo fifo(drive.Posix("rohr.txt"));
  std::filesystem::create_symlink("/dev/zero", drive.Posix("null.txt"));
  std::filesystem::create_directory(drive.Posix("ordner.txt"));

  textlib::TWideStringList wide;
  textlib::TUniStringList uni;
  struct Reader {
    const char* name;
    std::function<void(const std::u16string&)> load;
    std::function<int()> count;  // the items a failed load must leave
  } readers[] = {
      {"TWideStringList", [&](const std::u16string& f) { wide.LoadFromFile(f); }, [&] { return wide.Count(); }},
      {"TUniStringList", [&](const std::u16string& f) { uni.LoadFromFile(f); }, [&] { return uni.Count(); }},
      {"TMyFileReader", [](const std::u16string& f) { textlib::TMyFileReader reader(f, true); }, [] { return 1; }},
  };
  wide.Add(u"bleibt");
  uni.Add(u"bleibt");
  for (const Reader& reader : readers) {
    const Failure missing = FailureOf([&] { reader.load(drive.Drive(u"fehlt.txt")); });
    ASSERT_FALSE(missing.type.empty()) << reader.name;
    for (const std::string special : {"rohr.txt", "null.txt", "ordner.txt"}) {
      const std::u16string name = drive.Drive(std::u16string(special.begin(), special.end()));
      const Failure failure = FailureOf([&] { reader.load(name); });
      EXPECT_EQ(failure.type, missing.type) << reader.name << " " << special;
      EXPECT_FALSE(failure.message.empty());
      EXPECT_EQ(reader.count(), 1) << reader.name << " " << special;
    }
  }
  // The mapped reader's message is the one its callers know, with the system's reason.
  const Failure pipe = FailureOf([&] { textlib::TMyFileReader reader(drive.Drive(u"rohr.txt"), true); });
  EXPECT_EQ(pipe.message.rfind(u"Es ist ein Fehler aufgetreten:\r\n", 0), 0u);
  EXPECT_GT(pipe.message.size(), 32u);
  // Beneath them, an existing name opens only as a regular file, in every mode.
  for (const uint32_t mode : {textlib::fmOpenRead, textlib::fmOpenWrite, textlib::fmOpenReadWrite}) {
    for (const char16_t* special : {u"rohr.txt", u"null.txt"}) {
      EXPECT_FALSE(textlib::WideFileOpen(drive.Drive(special), mode).Valid()) << mode;
      EXPECT_EQ(platform::LastError(), EINVAL) << mode;
    }
  }
  // A link to a regular file still opens.
  drive.WriteFile("echt.txt", "eins\r\nzwei\r\n");
  std::filesystem::create_symlink(drive.Posix("echt.txt"), drive.Posix("verweis.txt"));
  wide.LoadFromFile(drive.Drive(u"verweis.txt"));
  uni.LoadFromFile(drive.Drive(u"verweis.txt"));
  EXPECT_EQ(wide.Count(), 2);
  EXPECT_EQ(uni.Count(), 2);
}

}  // namespace
