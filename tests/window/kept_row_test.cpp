// A list's focused row known again by its key after the rows changed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window/kept_row.h"

namespace tb::window {
namespace {

TEST(KeptRowTest, TheKeyOfTheFocusedRowIsTakenOnlyFromARowThatIsThere) {
  const std::vector<std::string_view> rows = {"a", "b", "c"};
  const auto key = [&rows](std::size_t row) { return rows.at(row); };
  struct Case {
    std::optional<std::size_t> focused;
    std::size_t count;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {std::nullopt, 3, std::nullopt},
      {0, 3, "a"},
      {2, 3, "c"},
      {3, 3, std::nullopt},  // one past the rows
      {1, 1, std::nullopt},  // the list still shows rows that are gone
      {0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_of_row<std::string>(c.focused, c.count, key), c.key)
        << "focused " << c.focused.value_or(99) << " of " << c.count;
  }
}

TEST(KeptRowTest, TheKeptRowIsFoundWhereverItWentElseTheFirstRowWhenAskedElseNone) {
  struct Case {
    const char* what;
    std::vector<std::string_view> rows;
    std::optional<std::string> kept;
    bool first;
    std::optional<std::size_t> focus;
  };
  const Case cases[] = {
      {"moved by a sort", {"c", "a", "b"}, "b", false, 2},
      {"the first of equal keys", {"x", "b", "b"}, "b", false, 1},
      {"filtered away, no first", {"a", "c"}, "b", false, std::nullopt},
      {"filtered away, the first", {"a", "c"}, "b", true, 0},
      {"nothing kept, the first", {"a", "c"}, std::nullopt, true, 0},
      {"nothing kept, none", {"a", "c"}, std::nullopt, false, std::nullopt},
      {"no rows", {}, "a", true, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto key = [&c](std::size_t row) { return c.rows.at(row); };
    EXPECT_EQ(row_to_focus(c.kept, c.rows.size(), key, c.first), c.focus) << c.what;
  }
}

}  // namespace
}  // namespace tb::window
