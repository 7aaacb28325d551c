#include "fileio/long_path.h"

namespace tb::fileio {

namespace {

bool starts_with_ascii(NativeStringView text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (text[i] != static_cast<NativeChar>(prefix[i])) return false;
  }
  return true;
}

bool is_ascii_letter(NativeChar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_drive_absolute(NativeStringView path) {
  return path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' && path[2] == '\\';
}

}  // namespace

bool has_verbatim_prefix(NativeStringView path) {
  return starts_with_ascii(path, "\\\\?\\") || starts_with_ascii(path, "\\\\.\\");
}

NativeString long_path_form(NativeStringView path, NativeStringView full) {
  if (has_verbatim_prefix(path) || full.size() < kLongPathThreshold) return NativeString(path);
  if (is_drive_absolute(full)) return ascii_native("\\\\?\\").append(full);
  if (starts_with_ascii(full, "\\\\") && !has_verbatim_prefix(full)) {
    return ascii_native("\\\\?\\UNC\\").append(full.substr(2));
  }
  // Anything else (a full form that is itself verbatim, or a form the
  // system made that is neither) is given as it came.
  return NativeString(path);
}

NativeString without_extended_prefix(NativeStringView path) {
  if (starts_with_ascii(path, "\\\\?\\UNC\\")) return ascii_native("\\\\").append(path.substr(8));
  if (starts_with_ascii(path, "\\\\?\\") && is_drive_absolute(path.substr(4))) return NativeString(path.substr(4));
  return NativeString(path);
}

}  // namespace tb::fileio
