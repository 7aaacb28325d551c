#include "cli/cli.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return tb::cli::main_wide(argc, argv); }
#else
int main(int argc, char** argv) { return tb::cli::main_utf8(argc, argv); }
#endif
