#include "window/explorer.h"

#include <algorithm>
#include <string>

namespace tb::window {

using fileio::NativeString;

namespace {
// MAX_PATH: the longest path, with its terminating NUL, that a program
// without long-path support takes.
constexpr std::size_t kMaxPath = 260;
}  // namespace

NativeString explorer_command_line(const NativeString& program, const NativeString& argument) {
  NativeString line;
  line.reserve(program.size() + argument.size() + 8);
  line.push_back('"');
  line.append(program);
  line.push_back('"');
  line.push_back(' ');
  const bool quoted = argument.empty() || argument.find_first_of(fileio::ascii_native(" \t")) != NativeString::npos;
  if (!quoted) {
    line.append(argument);
    return line;
  }
  line.push_back('"');
  line.append(argument);
  // Backslashes before the closing quotation mark would escape it: doubled.
  for (std::size_t i = argument.size(); i > 0 && argument[i - 1] == '\\'; --i) line.push_back('\\');
  line.push_back('"');
  return line;
}

NativeString explorer_argument(const fileio::FileSystem& fs, const NativeString& folder) {
  NativeString argument = folder;
  std::replace(argument.begin(), argument.end(), static_cast<fileio::NativeChar>('/'),
               static_cast<fileio::NativeChar>('\\'));
  if (argument.size() >= kMaxPath) argument = fs.short_form(argument);
  return argument;
}

void start_explorer(Editor& editor, const fileio::FileSystem& fs, const NativeString& folder) {
  const std::optional<NativeString> system_root = fs.environment("SystemRoot");
  // An empty value would make the relative "explorer.exe", which process
  // creation looks for in the current directory first: treated as unset.
  if (!system_root || system_root->empty()) {
    set_status(editor, kNoExplorer);
    return;
  }
  const NativeString program = fileio::join_path(*system_root, fileio::ascii_native("explorer.exe"));
  if (auto error = editor.view.start_process(program, explorer_command_line(program, explorer_argument(fs, folder)))) {
    set_status(editor, std::string(kExplorerFailed) + *error);
  }
}

}  // namespace tb::window
