// qh-bench-mht2text FILE...: the mht2text command of qh-bench, which starts this program in
// its place with the same arguments.
#include <string>
#include <vector>

#include "bench/qhbench/commands.h"

int main(int argc, char** argv) { return qhbench::Mht2Text(std::vector<std::string>(argv + 1, argv + argc)); }
