#include "fileio/file_system.h"

namespace tb::fileio {

NativeString join_path(const NativeString& base, std::basic_string_view<NativeChar> fragment, NativeChar separator) {
  NativeString joined;
  joined.reserve(base.size() + 1 + fragment.size());
  joined = base;
  // With the Windows separator either one ends a base; elsewhere only the separator itself does.
  const bool ends_in_separator =
      !joined.empty() && (separator == '\\' ? is_separator(joined.back()) : joined.back() == separator);
  if (!joined.empty() && !ends_in_separator) joined.push_back(separator);
  joined.append(fragment);
  return joined;
}

}  // namespace tb::fileio
