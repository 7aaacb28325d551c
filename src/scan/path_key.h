// Paths as sequences of components, for telling two spellings of one
// directory apart from two directories, and for ordering paths.
//
// Backslash and slash are one separator; repeated separators, a trailing
// separator and "." components do not count; names compare exactly.  A path
// that starts with a separator keeps the fact as an empty first component
// (two for a UNC path), so "\a" (from the drive's root) and "a" (from the
// current directory) stay apart.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>

namespace tb::scan {

template <typename Char>
[[nodiscard]] constexpr bool is_path_separator(Char c) {
  return c == Char('\\') || c == Char('/');
}

// Yields the components of a path one after the other.
template <typename Char>
class PathComponents {
 public:
  explicit PathComponents(std::basic_string_view<Char> path) : path_(path) {
    while (at_ < path_.size() && is_path_separator(path_[at_])) ++at_;
    roots_ = at_ > 1 ? 2 : at_;
  }

  bool next(std::basic_string_view<Char>& component) {
    if (roots_ > 0) {
      --roots_;
      component = {};
      return true;
    }
    while (at_ < path_.size()) {
      std::size_t end = at_;
      while (end < path_.size() && !is_path_separator(path_[end])) ++end;
      component = path_.substr(at_, end - at_);
      at_ = end;
      while (at_ < path_.size() && is_path_separator(path_[at_])) ++at_;
      if (!component.empty() && !(component.size() == 1 && component[0] == Char('.'))) return true;
    }
    return false;
  }

 private:
  std::basic_string_view<Char> path_;
  std::size_t at_ = 0;
  std::size_t roots_ = 0;
};

// Appends the component sequence as one string, components joined by a NUL
// (which no name contains): equal keys, equal sequences; and since the NUL is
// below every other unit, comparing two keys unit by unit (unsigned)
// compares the paths component by component.
template <typename Char>
void append_path_key(std::basic_string_view<Char> path, std::basic_string<Char>& out) {
  PathComponents<Char> components(path);
  std::basic_string_view<Char> c;
  for (bool first = true; components.next(c); first = false) {
    if (!first) out.push_back(Char(0));
    out.append(c);
  }
}

template <typename Char>
[[nodiscard]] std::basic_string<Char> path_key(std::basic_string_view<Char> path) {
  std::basic_string<Char> key;
  key.reserve(path.size());
  append_path_key(path, key);
  return key;
}

// The rank of a code unit in code point order: UTF-8 bytes as unsigned
// bytes; UTF-16 units with the surrogates moved above U+E000…U+FFFF, so that
// a character beyond the BMP sorts after every BMP character, as its UTF-8
// bytes would.
template <typename Char>
[[nodiscard]] constexpr std::uint32_t code_point_rank(Char c) {
  if constexpr (sizeof(Char) == 1) {
    return static_cast<unsigned char>(c);
  } else {
    const auto u = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
    if (u >= 0xE000 && u <= 0xFFFF) return u - 0x800;
    if (u >= 0xD800 && u <= 0xDFFF) return u + 0x2000;
    return u;
  }
}

// Component by component: the first unequal component decides (compared in
// code point order), and a path whose components are a prefix of the
// other's comes first.  Negative, zero or positive.
template <typename Char>
[[nodiscard]] int compare_components(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  PathComponents<Char> ca(a);
  PathComponents<Char> cb(b);
  std::basic_string_view<Char> x;
  std::basic_string_view<Char> y;
  for (;;) {
    const bool more_a = ca.next(x);
    const bool more_b = cb.next(y);
    if (!more_a || !more_b) return static_cast<int>(more_a) - static_cast<int>(more_b);
    const std::size_t common = x.size() < y.size() ? x.size() : y.size();
    for (std::size_t i = 0; i < common; ++i) {
      const std::uint32_t rx = code_point_rank(x[i]);
      const std::uint32_t ry = code_point_rank(y[i]);
      if (rx != ry) return rx < ry ? -1 : 1;
    }
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  }
}

// Where a path's final component starts, and the length of its directory:
// the part before the final separator, none without a separator.  A drive
// or the root keeps its separator ("C:\", "\"), so that it still names the
// root rather than the drive's current directory.
struct FinalSplit {
  std::size_t name_start = 0;
  std::optional<std::size_t> directory_length;
};

template <typename Char>
[[nodiscard]] FinalSplit split_final(std::basic_string_view<Char> path) {
  std::size_t i = path.size();
  while (i > 0 && !is_path_separator(path[i - 1])) --i;
  if (i == 0) return {0, std::nullopt};
  const std::size_t sep = i - 1;
  const bool root = sep == 0 || path[sep - 1] == Char(':');
  return {i, root ? sep + 1 : sep};
}

}  // namespace tb::scan
