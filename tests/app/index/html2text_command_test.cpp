// `qh-bench html2text` run as a program: it reads each page's bytes as the build run does
// (marks, UTF-16 by its zero bytes, the declared charset, UTF-8 with stray bytes), so what
// it prints is the text the store gets.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/built_program.h"
#include "tests/support/temp_dir.h"

// The child gets this process's environment, so the bench program runs with the same settings as
// the test.
extern char** environ;

namespace {

using testsupport::BuiltProgram;
using testsupport::Outcome;

// Wraps testsupport::RunProgram with the current environment and the temporary drive, so each call
// passes only the program and its arguments.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args, const testsupport::TempDrive& drive) {
  return testsupport::RunProgram(program, args, environ, drive);
}

TEST(Html2TextCommand, DecodesEachPageAsTheBuildRunDoes) {
  const std::string bench = BuiltProgram("bench/qh-bench");
  // The test is skipped rather than failed when the bench program was not built.
  if (bench.empty()) GTEST_SKIP() << "qh-bench is not built in this build folder";
  // Each row pairs raw page bytes with the exact UTF-8 stdout expected, which ends in two CRLFs
  // after the paragraph. The UTF-16 rows give explicit lengths of 16 and 14 because their embedded
  // zero bytes would otherwise end the string early.
  const struct {
    const char* what;
    std::string bytes;
    std::string text;  // UTF-8
  } rows[] = {
      {"windows-1252 declared", "<meta charset=\"windows-1252\"><p>M\xE4rz \x80 \x84Zitat\x93 \x96 Ende</p>",
       "M\xC3\xA4rz \xE2\x82\xAC \xE2\x80\x9EZitat\xE2\x80\x9C \xE2\x80\x93 Ende\r\n\r\n"},
      {"windows-1251 declared", "<meta http-equiv=Content-Type content='text/html; charset=windows-1251'>"
       "<p>\xCF\xF0\xE8\xE2\xE5\xF2</p>",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n\r\n"},
      {"UTF-8 with a stray dash", "<p>Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \x96 Dom</p>",
       "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x80\x93 Dom\r\n\r\n"},
      {"UTF-16LE with its mark", std::string("\xFF\xFE<\0p\0>\0\xFC\0b\0e\0r\0", 16), "\xC3\xBC" "ber\r\n\r\n"},
      {"UTF-16BE without a mark", std::string("\0<\0p\0>\0\xFC\0b\0e\0r", 14), "\xC3\xBC" "ber\r\n\r\n"},
  };
  testsupport::TempDrive drive;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The same page.htm is overwritten for each row, so every run reads only that row's bytes.
    drive.WriteFile("page.htm", row.bytes);
    const Outcome run = RunProgram(bench, {"html2text", drive.Posix("page.htm")}, drive);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, row.text);
  }
}

// The missing file comes first, so the exit code 1 and the stderr message must not keep the
// readable a.htm from being printed afterwards.
TEST(Html2TextCommand, AMissingFileIsReportedAndTheOthersArePrinted) {
  const std::string bench = BuiltProgram("bench/qh-bench");
  if (bench.empty()) GTEST_SKIP() << "qh-bench is not built in this build folder";
  testsupport::TempDrive drive;
  drive.WriteFile("a.htm", "<p>K\xC3\xB6ln</p>");
  const Outcome run = RunProgram(bench, {"html2text", drive.Posix("missing.htm"), drive.Posix("a.htm")}, drive);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "K\xC3\xB6ln\r\n\r\n");
  EXPECT_NE(run.err.find("cannot read"), std::string::npos) << run.err;
}

}  // namespace
