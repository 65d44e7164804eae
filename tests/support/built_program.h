#pragma once
// The programs of this build folder, for tests that run them whole.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace testsupport {

// <build>/<relative>, beside <build>/tests; empty when it is not built there.
inline std::string BuiltProgram(const std::filesystem::path& relative) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const std::filesystem::path program = self.parent_path().parent_path() / relative;
  return access(program.c_str(), X_OK) == 0 ? program.string() : std::string();
}

// How a run ended: the exit status (-1 when it did not end normally) and its output.
struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

// This process's environment for a program of ours: drive T mapped to `driveRoot` instead
// of any mapping of ours, the fault plan `fault` (none when empty), and the window
// entries' folder `runtimeDir` (this process's when empty).
class ProgramEnvironment {
 public:
  ProgramEnvironment(const std::string& driveRoot, const std::string& fault, const std::string& runtimeDir = "") {
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      if (!entry.starts_with("QUARRY_DRIVES=") && !entry.starts_with("QUARRY_FAULT=") &&
          !(entry.starts_with("QUARRY_RUNTIME_DIR=") && !runtimeDir.empty()))
        entries_.emplace_back(entry);
    }
    entries_.push_back("QUARRY_DRIVES=T=" + driveRoot);
    if (!fault.empty()) entries_.push_back("QUARRY_FAULT=" + fault);
    if (!runtimeDir.empty()) entries_.push_back("QUARRY_RUNTIME_DIR=" + runtimeDir);
    for (std::string& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }
  char* const* Get() const { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// A program started and not yet waited for; its output and errors go to files of a folder
// named after `tag`.
struct Started {
  pid_t pid = -1;
  std::string out, err;
};

inline Started StartProgram(const std::string& program, const std::vector<std::string>& args, char* const* envp,
                            const std::string& outputFolder, const std::string& tag = "") {
  std::vector<std::string> copies = args;
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Started started{-1, outputFolder + "/stdout" + tag + ".txt", outputFolder + "/stderr" + tag + ".txt"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, started.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp) == 0) started.pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

inline Started StartProgram(const std::string& program, const std::vector<std::string>& args, char* const* envp,
                            const TempDrive& drive, const std::string& tag = "") {
  return StartProgram(program, args, envp, drive.Root(), tag);
}

// What a file holds; empty when it cannot be read.
inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline Outcome WaitProgram(const Started& started) {
  Outcome outcome;
  if (started.pid < 0) return outcome;
  int status = 0;
  if (waitpid(started.pid, &status, 0) != started.pid || !WIFEXITED(status)) return outcome;
  outcome.exitCode = WEXITSTATUS(status);
  outcome.out = ReadWhole(started.out);
  outcome.err = ReadWhole(started.err);
  return outcome;
}

inline Outcome WaitProgram(const Started& started, const TempDrive& /*drive*/) { return WaitProgram(started); }

// Runs the program with the environment `envp` and its output and errors in files of the
// folder (stdout.txt, stderr.txt), and waits for it.
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args, char* const* envp,
                          const std::string& outputFolder) {
  return WaitProgram(StartProgram(program, args, envp, outputFolder));
}

// The same with the output in files of the drive.
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args, char* const* envp,
                          const TempDrive& drive) {
  return RunProgram(program, args, envp, drive.Root());
}

}  // namespace testsupport
