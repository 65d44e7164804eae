#pragma once
// The programs of this build folder, for tests that run them whole.
#include <unistd.h>

#include <filesystem>
#include <string>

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

}  // namespace testsupport
