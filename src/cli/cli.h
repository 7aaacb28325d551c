// tallowbrook-cli: the portable command-line companion.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace tb::cli {

// Runs the CLI with UTF-8 arguments (without the program name); output goes to
// out and err.  Returns the exit code.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same with an explicit standard input (apply reads edits from it for "-").
int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

int main_utf8(int argc, char** argv);
#ifdef _WIN32
int main_wide(int argc, wchar_t** argv);
#endif

}  // namespace tb::cli
