// The component sequence of a path as one string, so that two spellings of
// the same directory compare equal and paths order component by component.
//
// Backslash and slash are one separator; repeated separators, a trailing
// separator and "." components do not count; names compare exactly.  A path
// that starts with a separator keeps the fact as an empty first component
// (two for a UNC path), so "\a" (from the drive's root) and "a" (from the
// current directory) stay apart.  Components are joined by a NUL, which no
// name contains and which is below every other unit, so comparing two keys
// unit by unit compares the paths component by component, a path whose
// components are a prefix of the other's first.
#pragma once

#include <string>
#include <string_view>

namespace tb::scan {

template <typename Char>
[[nodiscard]] std::basic_string<Char> path_key(std::basic_string_view<Char> path) {
  const auto separator = [](Char c) { return c == Char('\\') || c == Char('/'); };
  std::basic_string<Char> key;
  key.reserve(path.size());
  std::size_t i = 0;
  std::size_t leading = 0;
  while (i < path.size() && separator(path[i])) {
    ++i;
    ++leading;
  }
  if (leading > 0) key.push_back(Char(0));
  if (leading > 1) key.push_back(Char(0));
  bool first = true;
  while (i < path.size()) {
    std::size_t end = i;
    while (end < path.size() && !separator(path[end])) ++end;
    const std::basic_string_view<Char> component = path.substr(i, end - i);
    if (!component.empty() && !(component.size() == 1 && component[0] == Char('.'))) {
      if (!first) key.push_back(Char(0));
      key.append(component);
      first = false;
    }
    i = end;
    while (i < path.size() && separator(path[i])) ++i;
  }
  return key;
}

}  // namespace tb::scan
