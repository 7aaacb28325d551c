#include "fileio/file_system.h"

namespace tb::fileio {

NativeString join_path(const NativeString& base, std::basic_string_view<NativeChar> fragment) {
  NativeString joined;
  joined.reserve(base.size() + 1 + fragment.size());
  joined = base;
  if (!joined.empty() && !is_separator(joined.back())) joined.push_back('\\');
  joined.append(fragment);
  return joined;
}

}  // namespace tb::fileio
