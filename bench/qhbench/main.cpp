// qh-bench: the headless driver of benchmarks and end-to-end tests. It runs the engines
// without a display and writes nothing but what the engines write.
//   qh-bench html2text FILE...
//   qh-bench index --base DIR --name DB --folder X:\path --ext "*.htm *.html"
//   qh-bench search --base DIR --name DB [--case] [--words] TEXT
//   qh-bench find [--kind ansi|utf8|unicode] [--case] FILE TEXT
//   qh-bench mht2text [--timing FILE] FILE...
//   qh-bench wordlists --base DIR --name DB [--mode words|phrases|both] [--budget-mb N]
//   qh-bench view [--kind ansi|utf8|unicode] [--mode text|binary|hex|unicode|uhex] [--offset N] [--lines K] [--width W] [--wrap] FILE
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/qhbench/commands.h"
#include "platform/process.h"

namespace {

// The archive command runs as the program beside this one, in this process's place.
int RunMht2Text(int argc, char** argv) {
  const std::string program =
      (std::filesystem::path(platform::OwnExecutablePath()).parent_path() / QHBENCH_MHT2TEXT).string();
  std::vector<char*> args{const_cast<char*>(program.c_str())};
  args.insert(args.end(), argv + 2, argv + argc);
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
  std::fprintf(stderr, "qh-bench: cannot start %s\n", program.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fprintf(stderr, "usage: qh-bench html2text|index|search|find|view|mht2text|wordlists ...\n");
    return 2;
  }
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "html2text") return qhbench::Html2Text(args);
  if (command == "index") return qhbench::Index(args);
  if (command == "search") return qhbench::Search(args);
  if (command == "find") return qhbench::Find(args);
  if (command == "view") return qhbench::View(args);
  if (command == "mht2text") return RunMht2Text(argc, argv);
  if (command == "wordlists") return qhbench::WordLists(args);
  std::fprintf(stderr, "qh-bench: unknown command %s\n", command.c_str());
  return 2;
}
