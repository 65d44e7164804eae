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
#include <vector>

#include "tests/support/temp_dir.h"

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

// Runs the program with the environment `envp` and its output and errors in files of the
// folder (stdout.txt, stderr.txt), and waits for it.
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args, char* const* envp,
                          const std::string& outputFolder) {
  std::vector<std::string> copies = args;
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string out = outputFolder + "/stdout.txt", err = outputFolder + "/stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  Outcome outcome;
  if (started != 0) return outcome;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return outcome;
  outcome.exitCode = WEXITSTATUS(status);
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  outcome.out = read(out);
  outcome.err = read(err);
  return outcome;
}

// The same with the output in files of the drive.
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args, char* const* envp,
                          const TempDrive& drive) {
  return RunProgram(program, args, envp, drive.Root());
}

}  // namespace testsupport
