#include "cli/cli.h"

#include <iostream>

namespace tb::cli {

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  (void)args;
  (void)out;
  err << "用法：tallowbrook-cli check FILE [--json]\n";
  return 2;
}

int main_utf8(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return run(args, std::cout, std::cerr);
}

}  // namespace tb::cli
