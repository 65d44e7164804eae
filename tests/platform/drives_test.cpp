/*
 * Tests DriveMap, which maps drive letters to POSIX roots and translates paths both ways, and
 * FindDriveOfPath, which probes drive letters through a caller's predicate. Each test builds its
 * map from one semicolon-separated list through TestMap. The tests check which entries of that
 * list survive, that drive-form paths resolve against their root and never climb above it, that
 * POSIX paths take the longest root made of whole folder names, and the order in which letters are
 * probed.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace platform {
namespace {

DriveMap TestMap() {
  DriveMap map;
  // "bogus" has no '=', and "X=relative" names a root that is not absolute; the tests expect
  // neither to make a drive, and T's trailing slash to be dropped ("/tmp/q").
  map.AddFromText("T=/tmp/q/;d=/data;bogus;X=relative");
  return map;
}

TEST(DriveMap, ParsesTheListIgnoringBadEntries) {
  DriveMap map = TestMap();
  // C is not in the list, yet it still maps to "/"; a lower-case letter finds the same drive as
  // its capital.
  EXPECT_EQ(map.Root('C'), "/");
  EXPECT_EQ(map.Root('t'), "/tmp/q");
  EXPECT_EQ(map.Root('D'), "/data");
  EXPECT_FALSE(map.Root('X').has_value());
}

TEST(DriveMap, DriveFormToPosix) {
  DriveMap map = TestMap();
  struct Case {
    std::u16string in;
    std::optional<std::string> out;
  } cases[] = {
      {u"C:\\home\\anna\\a.htm", "/home/anna/a.htm"},
      {u"c:\\", "/"},
      {u"T:\\a\\b", "/tmp/q/a/b"},
      {u"T:\\", "/tmp/q"},
      {u"T:", "/tmp/q"},
      {u"T:\\a\\..\\..\\..\\etc", "/tmp/q/etc"},  // never above the drive's root
      {u"C:\\..\\x\\.\\y\\", "/x/y/"},
      {u"D:\\Grüße\U0001F600.txt", "/data/Grüße\xF0\x9F\x98\x80.txt"},
      {u"T:\\M\xDCE4rz\\\xDCFF.htm", "/tmp/q/M\xE4rz/\xFF.htm"},  // names kept as their bytes
      {u"Q:\\a", std::nullopt},
      {u"Datenbank\\x.dat", "Datenbank/x.dat"},
  };
  for (const auto& c : cases) EXPECT_EQ(map.ToPosix(c.in), c.out) << std::string(c.in.begin(), c.in.end());
}

TEST(DriveMap, PosixToDriveFormByLongestRoot) {
  DriveMap map = TestMap();
  struct Case {
    std::string in;
    std::optional<std::u16string> out;
  } cases[] = {
      {"/home/anna/a.htm", u"C:\\home\\anna\\a.htm"},
      {"/", u"C:\\"},
      {"/tmp/q/a/b", u"T:\\a\\b"},
      {"/tmp/q", u"T:\\"},
      {"/tmp/qq/a", u"C:\\tmp\\qq\\a"},  // only whole folder names match a root
      {"/data/Grüße", u"D:\\Grüße"},
      {"/tmp/q/back\\slash", std::nullopt},
      {"/tmp/q/\xFF", std::nullopt},
      {"relative", std::nullopt},
  };
  // "/tmp/q/a/b" lies under both C's root "/" and T's root "/tmp/q"; the longer root wins, so it
  // gives "T:\a\b".
  for (const auto& c : cases) EXPECT_EQ(map.ToDrive(c.in), c.out) << c.in;
}

TEST(FindDriveOfPath, TakesTheLastLetterThatHoldsThePathAndNeverC) {
  struct Case {
    const char* what;
    std::set<std::u16string> files;
    std::u16string drive;
  } cases[] = {
      {"one drive", {u"E:\\Daten\\a.dat"}, u"E"},
      {"the last of two", {u"B:\\Daten\\a.dat", u"X:\\Daten\\a.dat"}, u"X"},
      {"C: does not count", {u"C:\\Daten\\a.dat"}, u""},
      {"none", {}, u""},
  };
  for (const Case& c : cases) {
    std::vector<std::u16string> asked;
    const auto holds = [&](const std::u16string& path) {
      asked.push_back(path);
      return c.files.count(path) > 0;
    };
    // The path starts with ':' so that each probe puts one letter before it, for example "E" +
    // ":\Daten\a.dat".
    EXPECT_EQ(FindDriveOfPath(u":\\Daten\\a.dat", holds), c.drive) << c.what;
    // 26 letters less C make 25 probes, so asked[2] is D: A and B come first, and C is passed
    // over.
    ASSERT_EQ(asked.size(), 25u) << c.what;  // every letter but C, in order
    EXPECT_EQ(asked.front(), u"A:\\Daten\\a.dat");
    EXPECT_EQ(asked[2], u"D:\\Daten\\a.dat");
    EXPECT_EQ(asked.back(), u"Z:\\Daten\\a.dat");
  }
}

}  // namespace
}  // namespace platform
