// Texts keyed by kind: a table of {kind, text} pairs that the compiler
// checks to list every kind of an enumeration once, in the enumeration's
// order, so that a kind added, removed or moved without its text does not
// build.  "{}" in a text is where an error's detail goes.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tb::base {

template <typename Kind>
struct KindText {
  Kind kind;
  std::string_view text;
};

// Whether table names every kind once, each at the place of its value.  The
// enumeration ends with `Count`, which is no kind but the number of kinds, so
// that a kind added at the end without its text is refused as well.
template <typename Kind, std::size_t N>
[[nodiscard]] constexpr bool names_every_kind(const std::array<KindText<Kind>, N>& table) {
  if (N != static_cast<std::size_t>(Kind::Count)) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(table[i].kind) != i || table[i].text.empty()) return false;
  }
  return true;
}

// The text of a kind in a table that names_every_kind approved.
template <typename Kind, std::size_t N>
[[nodiscard]] constexpr std::string_view text_of(const std::array<KindText<Kind>, N>& table, Kind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < N ? table[i].text : std::string_view{};
}

}  // namespace tb::base
