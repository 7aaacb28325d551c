// What the comparison window shows: the open save compared with a save the
// user chose, as rows of the shared diff engine, with the texts its filter
// and its sort read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sol/document.h"
#include "sol/nested_diff.h"
#include "sol/save_diff.h"

namespace tb::window {

// Columns of the comparison list, in order.
enum class CompareColumn : std::uint8_t { Change, Path, OldType, OldValue, NewType, NewValue };
inline constexpr int kCompareColumnCount = 6;

struct CompareSort {
  int column = 0;
  bool ascending = true;
  friend bool operator==(const CompareSort&, const CompareSort&) = default;
};

// The old side is the chosen file as it was read when the user chose it;
// the new side is always the open save as it is now, unexported changes
// included.  Rows name nodes of both, so they are made again whenever the
// open save's document is replaced.
struct Comparison {
  std::filesystem::path chosen;
  sol::SolDocument old_doc;
  std::vector<sol::DiffRow> rows;  // the diff engine's order
  // Beside each row: for a value inside a byte array or an XML value that
  // changed, its nested rows (its DiffRow names the byte array or XML
  // value of the save, its op the nested row's); none for any other row.
  std::vector<std::optional<sol::NestedChange>> nested;
  // The lowercased path, old value and new value cells of every row, back
  // to back with U+0000 between them (a filter typed into an edit box never
  // holds one): row i owns keys[key_starts[i], key_starts[i + 1]).  Made
  // once per comparison, so a keystroke of the filter only searches.
  std::string keys;
  std::vector<std::size_t> key_starts;
  // Every row in the order of the chosen column (the engine's order without
  // one), and those of them the filter keeps: item i of the list shows
  // rows[shown[i]].  The filter keeps the sorted order, so a keystroke never
  // sorts again.
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> shown;
  std::optional<CompareSort> sort;
};

}  // namespace tb::window
