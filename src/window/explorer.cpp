#include "window/explorer.h"

#include <algorithm>
#include <string>

#include "fileio/file_io.h"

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
  line.push_back('"');
  line.append(argument);
  // Backslashes before the closing quotation mark would escape it: doubled.
  for (std::size_t i = argument.size(); i > 0 && argument[i - 1] == '\\'; --i) line.push_back('\\');
  line.push_back('"');
  return line;
}

ExplorerTarget explorer_target(const fileio::FileSystem& fs, const NativeString& folder) {
  NativeString path = folder;
  std::replace(path.begin(), path.end(), static_cast<fileio::NativeChar>('/'), static_cast<fileio::NativeChar>('\\'));
  if (path.size() < kMaxPath) return ExplorerTarget{path, false};
  for (NativeString candidate = path;;) {
    NativeString argument = fs.short_form(candidate);
    if (argument.size() < kMaxPath) return ExplorerTarget{std::move(argument), candidate != path};
    // One folder up; a root ("C:\", "\\server\share") always fits.
    while (!candidate.empty() && candidate.back() == '\\') candidate.pop_back();
    const std::size_t slash = candidate.rfind('\\');
    if (slash == NativeString::npos || slash == 0) return ExplorerTarget{std::move(argument), candidate != path};
    candidate.resize(slash == 2 && candidate[1] == ':' ? slash + 1 : slash);
  }
}

NativeString explorer_argument(const fileio::FileSystem& fs, const NativeString& folder) {
  return explorer_target(fs, folder).argument;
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
  const ExplorerTarget target = explorer_target(fs, folder);
  if (auto error = editor.view.start_process(program, explorer_command_line(program, target.argument))) {
    set_status(editor, std::string(kExplorerFailed) + *error);
  } else if (target.ancestor) {
    set_status(editor, std::string(kExplorerAncestor) + fileio::path_to_text(std::filesystem::path(target.argument)));
  }
}

}  // namespace tb::window
